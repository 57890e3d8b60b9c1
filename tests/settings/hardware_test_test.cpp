// The hardware-testing screen headless, with the board's frames captured: the fan switch on
// entry, the hidden gesture and the factory panel, the back button's order, the limit poll's
// pauses, the refusals while something else holds the printer, the jog's travel and its hold.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "calibration/smart_leveling.h"
#include "calibration/ui_z_axis.h"  // ZAXIS_SLIDER_TOP
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_status.h"
#include "printing/ui_mainpage.h"
#include "settings/connection_check.h"
#include "settings/factory_test.h"
#include "settings/hardware_test.h"
#include "support/case_name.h"
#include "support/fpga_worker_settle.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/msgbox.h"

namespace {

// Drives the hardware-testing screen through LVGL click events, with the UART send hook replaced
// so that outgoing board frames are recorded instead of sent. No simulator answers here: a test
// plays the board by setting globals such as motor_Location or by calling the notify functions
// itself. The usual path is to set the state, open the screen, click, then count the recorded
// frames by group and sub-command. A jog also takes the printer's hold, which a worker gives back
// in real time, so tests wait for that before they jog again or finish.
struct Sent {
    uint8_t group, sub;
    std::vector<uint8_t> payload;
};
// Kept at file scope because the send hook that fills it is a lambda without captures. Tests that
// need a fresh count clear it or compare with an earlier count.
std::vector<Sent> g_sent;

// Looks at the object's own hidden flag only, so a child of a hidden parent still counts as shown.
// The validity check comes first because a pointer can outlive its object once the screen is
// deleted.
bool shown(lv_obj_t *o) {
    return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}

// Hidden rows stay children of the list, so the child count alone would not change on a reveal;
// the flag of each direct child has to be read.
int visible_rows() {
    lv_obj_t *list = g_ui_hardware_test.screen_Hardware_Testing_list;
    int n = 0;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(list); ++i)
        if (!lv_obj_has_flag(lv_obj_get_child(list, int32_t(i)), LV_OBJ_FLAG_HIDDEN)) ++n;
    return n;
}

// The pointer alone does not prove the panel is open, as it may still name a deleted object;
// lv_obj_is_valid looks it up among the live ones.
bool factory_open() {
    return guider_ui.factorytest.main_shade && lv_obj_is_valid(guider_ui.factorytest.main_shade);
}

bool connection_check_open() {
    return self_ui.cont_main && lv_obj_is_valid(self_ui.cont_main);
}

class HardwareTestScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        lv_thread_register_main();
        root_.mkdir("/customer");
        UartContext_init();
        // Goes in after UartContext_init has set up the context. Returning true tells the sender
        // that the frame went out.
        sUC.UartContext_Send = [](const BYTE *d, UINT n) {
            // The length check keeps the reads of the group and sub-command bytes and the payload
            // range inside the frame. The payload runs from the end of the head up to, but
            // without, the last byte.
            if (n >= UINT(FRAME_OVERHEAD))
                g_sent.push_back({d[8], d[9], {d + FRAME_HEAD_LEN, d + n - 1}});
            return true;
        };
        // Cleared after the hook is in place, so a test counts only frames sent from here on. The
        // globals below are reset too, because they outlive a fixture and would carry one test's
        // homing or position into the next.
        g_sent.clear();
        fan_state = 0;
        light_state = 0;
        devState.limitZ0 = 0;
        devState.homingCpt[0] = 0;
        motor_Location = 0.0f;
        motor_Location_flag = 0;
        Config.Z_offset = 0.0f;
        goto_camera_test = 0;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        board_motion_forget();
        ui_screen_register(SCREEN_HARDWARE_TESTING, setup_scr_screen_Hardware_Testing,
                           &g_ui_hardware_test.screen);
    }
    void TearDown() override {
        // A jog's hold lets go once its move has ended: no put-back may outlive the test.
        board_motion_forget();
        // Only a hold under the jog's own name is waited for. The release runs on another thread,
        // which must not still be busy while the state it uses is reset below.
        if (hw_owner_holder() == HW_Z_AXIS) {
            EXPECT_TRUE(let_go());
        }
        // A test may have parented this object to the screen deleted just below; dropping the
        // pointer first keeps it from dangling into the next test.
        smart_leveling.main_shade = nullptr;
        if (g_ui_hardware_test.screen && lv_obj_is_valid(g_ui_hardware_test.screen))
            ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        devState.homingCpt[0] = 0;
        fpga_worker_settle();  // the factory panel's closing blank
        UartContext_init();
        UiFixture::TearDown();
        // Cleared last, since the steps above still read the screen pointer to decide whether
        // there is a screen to delete.
        g_ui_hardware_test = ui_hardware_test_t{};
        self_ui = self_test_ui{};
    }
    // The short run after the load lets LVGL's timers work before a test looks at the widgets.
    // State that the screen reads while it is built, such as fan_state, must be set before this
    // call.
    static void open() {
        ui_LoadScreen(SCREEN_HARDWARE_TESTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    static void click(lv_obj_t *o) { lv_event_send(o, LV_EVENT_CLICKED, nullptr); }
    static void tap_icon(int times) {
        for (int i = 0; i < times; ++i) click(g_ui_hardware_test.screen_Hardware_Testing_imgbtn_1);
    }
    static int sent(uint8_t group, uint8_t sub) {
        int n = 0;
        for (const Sent &s : g_sent)
            if (s.group == group && s.sub == sub) ++n;
        return n;
    }
    // Finds the box by its text, so it also proves that the box names the right holder, not just
    // that some box is up.
    static bool busy_box_open(hw_holder_t holder) {
        return message_box_find_by_info(hw_busy_text(holder).c_str()) >= 0;
    }
    // Nobody holds the printer any more (its put-back runs on a worker of its own).
    static bool let_go() {
        // Sleeps in real time without running the UI, because the release happens on a worker
        // thread. It gives up after 20000 sleeps of 1 ms, at least 20 seconds, and the final
        // comparison then reports failure rather than hanging. With no holder it returns true at
        // once.
        for (int i = 0; i < 20000 && hw_owner_holder() != HW_NONE; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return hw_owner_holder() == HW_NONE;
    }
    // The board reports the jog's move done: its hold lets go.
    static bool move_ended() {
        motor_move_done_notify();
        return let_go();
    }
};

TEST_F(HardwareTestScreen, EnteringWithTheFansOnShowsTheSwitchOnAndItsLabelOn) {
    fan_state = 1;
    open();
    EXPECT_TRUE(
        lv_obj_has_state(g_ui_hardware_test.screen_Hardware_Testing_sw_1, LV_STATE_CHECKED));
    EXPECT_STREQ(lv_label_get_text(g_ui_hardware_test.screen_Hardware_Testing_label_4), "ON");
}

// The taps add up across the check in between: one short of the count, then one more. The extra
// taps at the end show that the reveal does not toggle and that tapping the icon alone never opens
// the factory panel here.
TEST_F(HardwareTestScreen, FewerIconTapsThanTheRevealCountShowNothingAndTheCountShowsAllThree) {
    open();
    ASSERT_EQ(visible_rows(), 6);
    EXPECT_FALSE(shown(g_ui_hardware_test.factory_test_entry));
    tap_icon(HW_TEST_REVEAL_TAPS - 1);
    EXPECT_EQ(visible_rows(), 6);
    tap_icon(1);
    EXPECT_EQ(visible_rows(), 9);
    EXPECT_TRUE(shown(g_ui_hardware_test.factory_test_entry));
    tap_icon(5);  // later taps keep what is shown
    EXPECT_EQ(visible_rows(), 9);
    EXPECT_FALSE(factory_open());
}

struct IndicatorCase {
    const char *name;
    int taps;
    bool opens;
};

class FactoryFromIndicator : public HardwareTestScreen,
                             public ::testing::WithParamInterface<IndicatorCase> {};

// The indicator looks at the taps made before it. Zero is a multiple of any count and so needs its
// own refusal, one tap over fails, and twice the count works again.
TEST_P(FactoryFromIndicator, OpensOnlyAfterANonZeroMultipleOfTheFactoryCount) {
    open();
    tap_icon(GetParam().taps);
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_7);
    EXPECT_EQ(factory_open(), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(
    Taps, FactoryFromIndicator,
    ::testing::Values(IndicatorCase{"None", 0, false},
                      IndicatorCase{"OneShort", HW_TEST_FACTORY_TAPS - 1, false},
                      IndicatorCase{"Once", HW_TEST_FACTORY_TAPS, true},
                      IndicatorCase{"OneOver", HW_TEST_FACTORY_TAPS + 1, false},
                      IndicatorCase{"Twice", 2 * HW_TEST_FACTORY_TAPS, true}),
    CaseName());

// With a count of N, the first indicator tap comes after N - 1 icon taps and fails. One more icon
// tap would make N in total, so the second failure shows that the first indicator tap set the
// count back to zero. A full N afterwards opens the panel.
TEST_F(HardwareTestScreen, EveryIndicatorTapStartsTheCountAgain) {
    open();
    tap_icon(HW_TEST_FACTORY_TAPS - 1);
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_7);
    tap_icon(1);  // would make the count without the reset
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_7);
    EXPECT_FALSE(factory_open());
    tap_icon(HW_TEST_FACTORY_TAPS);
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_7);
    EXPECT_TRUE(factory_open());
}

TEST_F(HardwareTestScreen, TheRevealedFactoryRowOpensThePanelOnce) {
    open();
    tap_icon(HW_TEST_REVEAL_TAPS);
    click(g_ui_hardware_test.factory_test_entry);
    ASSERT_TRUE(factory_open());
    lv_obj_t *panel = guider_ui.factorytest.main_shade;
    click(g_ui_hardware_test.factory_test_entry);
    // The same pointer means the second click built no second panel over the first, which would
    // have lost track of the first one.
    EXPECT_EQ(guider_ui.factorytest.main_shade, panel);
}

// Both layers are opened so that each press of back can be seen to remove just one. The config
// file must be absent after the second press and present after the third: saving belongs to
// leaving the screen, not to closing a layer. Z_Axis_Calibration_flag is set beforehand to show
// that it is 0 once the screen is left.
TEST_F(HardwareTestScreen, BackClosesTheFactoryPanelThenTheConnectionCheckThenLeaves) {
    open();
    lv_event_send(g_ui_hardware_test.screen_Hardware_Testing_btn_Connection_Check,
                  LV_EVENT_SHORT_CLICKED, nullptr);
    ASSERT_TRUE(connection_check_open());
    tap_icon(HW_TEST_FACTORY_TAPS);
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_7);
    ASSERT_TRUE(factory_open());
    Z_Axis_Calibration_flag = 1;
    lv_obj_t *back = g_ui_hardware_test.screen_Hardware_Testing_imgbtn_2;

    click(back);
    EXPECT_FALSE(factory_open());
    EXPECT_TRUE(connection_check_open());
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING);

    click(back);
    EXPECT_FALSE(connection_check_open());
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING);
    EXPECT_FALSE(root_.exists("/customer/config.txt"));

    click(back);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(g_ui_hardware_test.screen, nullptr);
    EXPECT_EQ(Z_Axis_Calibration_flag, 0);
    EXPECT_TRUE(root_.exists("/customer/config.txt"));
}

TEST_F(HardwareTestScreen, TheHomeTileOpensTheScreenAndKeepsTheHomePage) {
    ui_LoadScreen(SCREEN_MAINPAGE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    lv_obj_t *home = lv_scr_act();
    g_ui_mainpage.screen_btn_Hardware_Testing = lv_btn_create(home);
    // Called once the tile exists and is stored in g_ui_mainpage, as the click below relies on the
    // handler being attached to it.
    ui_hardware_test_entry_register();
    click(g_ui_mainpage.screen_btn_Hardware_Testing);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING);
    EXPECT_TRUE(lv_obj_is_valid(home));
    // The tile belongs to this test's home page, so the pointer is dropped before that page goes.
    g_ui_mainpage = ui_mainpage_t{};
}

// Walks through the combinations in turn, each over 3 s of program time, in which a running poll
// sends two queries. A visible levelling check stops the poll, and a hidden one does not. A hidden
// one with the factory panel open stops it again.
TEST_F(HardwareTestScreen, TheLimitPollPausesForAShownLevellingCheckAndItsFactoryPanel) {
    open();
    auto queries_in_3s = [] {
        int before = sent(0x50, 0x00);
        run_ms(3000);
        return sent(0x50, 0x00) - before;
    };
    EXPECT_EQ(queries_in_3s(), 2);

    smart_leveling.main_shade = lv_obj_create(g_ui_hardware_test.screen);
    EXPECT_EQ(queries_in_3s(), 0);
    lv_obj_add_flag(smart_leveling.main_shade, LV_OBJ_FLAG_HIDDEN);
    EXPECT_EQ(queries_in_3s(), 2);
    tap_icon(HW_TEST_FACTORY_TAPS);
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_7);
    ASSERT_TRUE(factory_open());
    EXPECT_EQ(queries_in_3s(), 0);
    // The global still holds the deleted object's address afterwards, so the poll resumes only
    // because a non-null pointer is not taken as proof of a levelling check.
    lv_obj_del(smart_leveling.main_shade);
    EXPECT_EQ(queries_in_3s(), 2);  // no levelling check: asked also with the panel open
}

TEST_F(HardwareTestScreen, TheLimitPollEndsWithTheScreen) {
    open();
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    int before = sent(0x50, 0x00);
    // Longer than the 3 s in which a live poll sends two queries, so a timer that survived the
    // screen would show up here.
    run_ms(4000);
    EXPECT_EQ(sent(0x50, 0x00), before);
}

struct BusyCase {
    const char *name;
    hw_holder_t holder;
};

class RefusedWhileHeld : public HardwareTestScreen,
                         public ::testing::WithParamInterface<BusyCase> {};

// The plate is homed and at 100 mm, well inside the travel, so the hold is the only reason left
// for a refusal. The HW_Z_AXIS case matters because a jog takes the hold under that same name: an
// equal holder must be refused as well, not let in as its owner.
TEST_P(RefusedWhileHeld, JogAndTheLcdTestShowTheBusyBoxAndDoNothing) {
    const hw_holder_t holder = GetParam().holder;
    devState.homingCpt[0] = 1;
    motor_Location = 100.0f;
    open();
    ASSERT_TRUE(hw_owner_take(holder, 0));
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_9);
    EXPECT_EQ(sent(0x70, 0x02), 0);
    EXPECT_TRUE(busy_box_open(holder));
    const int resets = fpga_reset_pending.load();
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_LCD_Test);
    run_ms(20);
    EXPECT_EQ(fpga_reset_pending.load(), resets);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING);
    EXPECT_EQ(hw_owner_holder(), holder);
    // No move is running that would end this hold, so the test gives it back itself.
    hw_owner_release(holder);
}

INSTANTIATE_TEST_SUITE_P(Holders, RefusedWhileHeld,
                         ::testing::Values(BusyCase{"APrint", HW_PRINT},
                                           BusyCase{"VatCleaning", HW_VAT_CLEANING},
                                           BusyCase{"TheZAxisScreen", HW_Z_AXIS}),
                         CaseName());

// A print status of COMPLETE does not count as a print holding the printer, although it differs
// from IDLE.
TEST_F(HardwareTestScreen, AFinishedPrintLetsTheJogGo) {
    devState.homingCpt[0] = 1;
    motor_Location = 100.0f;
    open();
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    EXPECT_EQ(sent(0x70, 0x02), 1);
    EXPECT_FALSE(busy_box_open(HW_PRINT));
}

// The travel limits apply to the height above the plate's zero, which is position plus z_offset.
// At position -1.5 with offset 1.5 the height is 0, so down is refused even though the board's
// number is not zero.
struct JogCase {
    const char *name;
    bool homed;
    float position;  // board frame, mm
    float z_offset;
    bool up_sent, down_sent;
};

class JogTravel : public HardwareTestScreen, public ::testing::WithParamInterface<JogCase> {};

TEST_P(JogTravel, MovesOnlyAHomedPlateAndStaysInsideTheTravel) {
    const JogCase &c = GetParam();
    devState.homingCpt[0] = c.homed ? 1 : 0;
    Config.Z_offset = c.z_offset;
    open();
    // A jog goes 10 mm and is refused, not shortened, when its target lies outside the travel.
    // Five below the top, up would end 5 mm too high and sends nothing; at 10 mm, down ends
    // exactly at 0 and is allowed, so the ends themselves belong to the travel.
    motor_Location = c.position;
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    EXPECT_EQ(sent(0x70, 0x02), c.up_sent ? 1 : 0);
    // Drops the up move, so the count after the down arrow stands for that arrow alone.
    g_sent.clear();
    // A finished move and its position answer: the next jog counts from the board's word.
    ASSERT_TRUE(move_ended());
    motor_Location = c.position;
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_9);
    EXPECT_EQ(sent(0x70, 0x02), c.down_sent ? 1 : 0);
}

// The slider counts in tenths of a millimetre. The cast comes before the division so that no
// fraction is cut off.
constexpr float kTop = float(ZAXIS_SLIDER_TOP) / 10.0f;

INSTANTIATE_TEST_SUITE_P(
    Positions, JogTravel,
    ::testing::Values(JogCase{"Unhomed", false, 100.0f, 0.0f, false, false},
                      JogCase{"Middle", true, 100.0f, 0.0f, true, true},
                      JogCase{"AtTheBottom", true, 0.0f, 0.0f, true, false},
                      JogCase{"TenAboveTheBottom", true, 10.0f, 0.0f, true, true},
                      JogCase{"BottomWithOffset", true, -1.5f, 1.5f, true, false},
                      JogCase{"AtTheTop", true, kTop, 0.0f, false, true},
                      JogCase{"FiveBelowTheTop", true, kTop - 5.0f, 0.0f, false, true},
                      JogCase{"TopWithOffset", true, kTop - 1.5f, 1.5f, false, true}),
    CaseName());

struct UnhomedCase {
    const char *name;
    bool up;   // which arrow
    bool yes;  // the answer to the notice
};

class UnhomedJog : public HardwareTestScreen, public ::testing::WithParamInterface<UnhomedCase> {};

// The arrows of an unhomed axis do not look dead: the home-first notice of the Z-axis screen
// comes up, and only its Yes moves anything (homing).
TEST_P(UnhomedJog, AnArrowShowsTheHomeFirstNoticeAndOnlyYesHomes) {
    const UnhomedCase &c = GetParam();
    open();
    EXPECT_FALSE(shown(g_ui_hardware_test.home_notice.shade));
    click(c.up ? g_ui_hardware_test.screen_Hardware_Testing_btn_8
               : g_ui_hardware_test.screen_Hardware_Testing_btn_9);
    EXPECT_EQ(sent(0x70, 0x02), 0);
    ASSERT_TRUE(shown(g_ui_hardware_test.home_notice.shade));
    click(c.yes ? g_ui_hardware_test.home_notice.btn_yes
                : g_ui_hardware_test.home_notice.btn_cancel);
    EXPECT_FALSE(shown(g_ui_hardware_test.home_notice.shade));
    // Sub-command 0x00 of group 0x70 is the homing and 0x02 the move. The check after this one
    // shows that the refused jog is not made up for once Yes has been pressed.
    EXPECT_EQ(sent(0x70, 0x00), c.yes ? 1 : 0);
    EXPECT_EQ(sent(0x70, 0x02), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, UnhomedJog,
                         ::testing::Values(UnhomedCase{"UpThenYes", true, true},
                                           UnhomedCase{"UpThenCancel", true, false},
                                           UnhomedCase{"DownThenYes", false, true},
                                           UnhomedCase{"DownThenCancel", false, false}),
                         CaseName());

// The hold is taken within the click itself, so the second arrow already meets it. Nothing reports
// the move's end until move_ended is called, which keeps the first move under way for as long as
// the test needs.
TEST_F(HardwareTestScreen, AJogWhileTheLastMoveRunsShowsTheBusyBoxAndSendsNothing) {
    devState.homingCpt[0] = 1;
    motor_Location = 100.0f;
    open();
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    EXPECT_EQ(hw_owner_holder(), HW_Z_AXIS);
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_9);
    EXPECT_EQ(sent(0x70, 0x02), 1);
    EXPECT_TRUE(busy_box_open(HW_Z_AXIS));
    ASSERT_TRUE(move_ended());
    EXPECT_EQ(sent(0x70, 0x07), 0) << "a move let finish is not stopped";
}

// The first jog goes from kTop - 15 to kTop - 5, while motor_Location still reads kTop - 15.
// Counted from that old value, a second up would seem to end at kTop - 5 and be sent; counted from
// the target it would end at kTop + 5 and is refused. Down from the target is fine and makes the
// second move.
TEST_F(HardwareTestScreen, AJogBeforeThePositionAnswerCountsFromTheLastTarget) {
    devState.homingCpt[0] = 1;
    open();
    motor_Location = kTop - 15.0f;
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    EXPECT_EQ(sent(0x70, 0x02), 1);
    // The move's end came, the position answer after it not yet.
    ASSERT_TRUE(move_ended());
    // The value 2 marks a position query still waiting for its answer, during which motor_Location
    // cannot be relied on.
    motor_Location_flag = 2;
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    EXPECT_EQ(sent(0x70, 0x02), 1) << "counted from the old position";
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_9);
    EXPECT_EQ(sent(0x70, 0x02), 2);
}

// Leaving deletes the screen, and that must send exactly one stop frame, 0x70/0x07. The hold is
// not given up by the deletion alone: it goes once the board has confirmed the stop, so nothing
// else can take the printer while the plate may still be moving.
TEST_F(HardwareTestScreen, DeletingTheScreenStopsAJogStillUnderWay) {
    devState.homingCpt[0] = 1;
    motor_Location = 100.0f;
    open();
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_8);
    ASSERT_EQ(hw_owner_holder(), HW_Z_AXIS);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    run_ms(20);
    EXPECT_EQ(sent(0x70, 0x07), 1);
    // The board's answer to the stop ends the move: the hold lets go.
    board_motion_stopped();
    EXPECT_TRUE(let_go());
}

}  // namespace
