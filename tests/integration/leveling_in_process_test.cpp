// The levelling screens end to end in this process against the board simulator: the wizard
// from its first page to the done page in both flows with scripted strain readings, the
// levelling check ending level and not level, and the Z-axis page, the check and the wizard as
// holders of the printer: each start refused while another holds it, and every way out of each
// (the program's exit and the board's errors among them) leaving the plate still (a designed park
// let finish, the lift after the board's over-pressure too) and the printer free.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "base/worker_threads.h"
#include "calibration/leveling_pressure.h"
#include "calibration/manual_leveling.h"
#include "calibration/smart_leveling.h"
#include "calibration/ui_z_axis.h"
#include "printing/ui_mainpage.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/theme.h"
#include "ui/ui_record.h"

namespace {
// The fixture that puts the real screens on top of the engine and the board simulator in one
// process. The tests act on the UI as its event handlers would be reached, by sending LVGL events
// under the global `mutex`, and then pump until the screens or the simulator show the result.
class LevelingInProcess : public InProcessPrint {
  protected:
    // Not in SetUp: the check and wizard tests call it first in their bodies, LevelingHolders from
    // its own SetUp. The board is given its levelling time before the engine starts, and the
    // events are wired and the screens registered before a test loads one. An ASSERT that fails in
    // here leaves this function alone, so a caller that must not go on wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void start_ui() {
        start_sims(40, 200);
        ASSERT_TRUE(boards_->control("leveling-ms=300"));
        start_engine();
        on_ui([] {
            ui_title_layout_init();
            Main_InitTheme();
            app_wire_events();
            app_register_screens();
        });
    }
    void TearDown() override {
        // Each test starts from the home page with none of these screens left over.
        on_ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
        // There is no engine if start_ui failed before start_engine, yet TearDown runs all the
        // same. The pump gives what the change of screen set off a moment to run before the
        // leftovers are deleted.
        if (engine_) engine_->pump_for(50);
        // The pressure reading is stopped before the screens it may report to go. The three
        // globals can still point at a screen already deleted, so lv_obj_is_valid looks the
        // pointer up among the living objects before it is used. The active screen is left alone,
        // as LVGL must keep one.
        on_ui([] {
            leveling_pressure_stop();
            for (lv_obj_t *s : {g_ui_z_axis.Control, manual_leveling.screen, smart_leveling.screen})
                if (s && lv_obj_is_valid(s) && s != lv_scr_act()) lv_obj_del(s);
        });
        // Last, because the steps above still use the engine and the UI that the base fixture
        // owns.
        InProcessPrint::TearDown();
    }
    // Runs `f` under the UI's lock and returns when it has run, so a lambda may capture the
    // caller's locals by reference. `click` and `load` take the lock through here themselves: code
    // already inside `f` calls lv_event_send or ui_LoadScreen directly instead.
    static void on_ui(const std::function<void()> &f) {
        pthread_mutex_lock(&mutex);
        f();
        pthread_mutex_unlock(&mutex);
    }
    // lv_event_send calls the handlers before it returns. What a handler does itself is therefore
    // done when `click` returns, which is why the helpers below can assert the screen and the
    // holder right after a click without a wait.
    static void click(lv_obj_t *o) {
        on_ui([o] { lv_event_send(o, LV_EVENT_CLICKED, nullptr); });
    }
    // Null and already deleted objects count as not shown, so a wait for `!shown(...)` also ends
    // when the object is deleted. Just the object's own hidden flag is read: a child of a hidden
    // parent still counts as shown.
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
};

// `zones` is what the simulator is told to answer to the detection, one figure for each of four
// zones, and `good` is the verdict the result page must give. A single 0 is enough for not level:
// "1,1,0,1" gives false.
struct CheckCase {
    const char *name;
    const char *zones;
    bool good;
};
class LevelingCheckInProcess : public LevelingInProcess,
                               public ::testing::WithParamInterface<CheckCase> {};

// The board's answer is scripted before the check starts, then three clicks lead to the detection.
// The good icon and the button to the manual wizard must exclude each other: "1,1,1,1" shows the
// icon and no button, "1,1,0,1" the button and no icon.
TEST_P(LevelingCheckInProcess, TheCheckShowsTheBoardsVerdict) {
    start_ui();
    ASSERT_TRUE(boards_->control(std::string("detect=") + GetParam().zones));
    on_ui([] { ui_LoadScreen(SCREEN_CONTROL, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    on_ui([] { smart_leveling_start(0); });
    click(smart_leveling.start_btn_right);
    click(smart_leveling.page_lock_carrier_btn_next);
    click(smart_leveling.page_btn_next);
    ASSERT_TRUE(pump_until([] { return shown(smart_leveling.result_page); }, 180000, 10)) << log();
    EXPECT_EQ(shown(smart_leveling.result_icon_good), GetParam().good);
    EXPECT_EQ(shown(smart_leveling.result_btn_manual), !GetParam().good);
    // The result page ends the detection: its timer must be gone by then, or it could still fire
    // over the result.
    EXPECT_EQ(smart_leveling_detect_timer(), nullptr);
    // Exactly one such frame, so the verdict came from one request and not from a repeated one.
    EXPECT_EQ(boards_->count(0, 0x61, 0x08), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, LevelingCheckInProcess,
                         ::testing::Values(CheckCase{"Level", "1,1,1,1", true},
                                           CheckCase{"NotLevel", "1,1,0,1", false}),
                         CaseName());

// The pages at which a flow needs something other than a plain Next. `carrier_down` is the page on
// which the set zero and the homing run, `lock` the page whose Next asks the torque question, and
// `last` the done page. The two flows have different page counts, hence a row for each.
struct WizardCase {
    const char *name;
    bool og;
    int carrier_down, lock, last;
};
class WizardInProcess : public LevelingInProcess,
                        public ::testing::WithParamInterface<WizardCase> {};

// Walks one flow from page 0 to the done page, with clicks where the user acts and waits where the
// wizard moves on by itself after an answer of the board. The strain readings and the board's
// levelling result are scripted first.
TEST_P(WizardInProcess, FromTheFirstPageToTheDonePage) {
    const WizardCase &c = GetParam();
    start_ui();
    ASSERT_TRUE(boards_->control("pressure=50,50,50,50;1500,1500,1500,1500"));
    ASSERT_TRUE(boards_->control("auto-leveling=good"));
    // Set before the screen is loaded, as the page numbers of the row hold for this flow alone.
    Config.Manual_Leveling_OG_Mode = c.og;
    on_ui([] {
        ui_LoadScreen(SCREEN_MANUAL_LEVELING, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        manual_leveling_switch_to_page(0);
    });
    while (manual_leveling.page_index < c.carrier_down) click(manual_leveling.btn_next);
    // Set zero, homing, then the page after it with the evaluation running. The limits only
    // bound a failed run: a board answer lost under load costs the wait its own time-out.
    ASSERT_TRUE(
        pump_until([&] { return manual_leveling.page_index == c.carrier_down + 1; }, 180000, 10))
        << log();
    // The evaluation must really be reading the strain before the wizard is moved on; the page
    // index alone would not show that.
    ASSERT_TRUE(pump_until([&] { return boards_->pressure_reads() >= 3; }, 180000, 10)) << log();
    // From the page after the homing to the lock page: three steps in the normal flow (7 to 10),
    // one in the OG flow (3 to 4). The pump between the clicks lets the engine and the page's own
    // work run.
    while (manual_leveling.page_index < c.lock) {
        click(manual_leveling.btn_next);
        engine_->pump_for(50);
    }
    click(manual_leveling.btn_next);  // the torque question
    // The question is found as the box that is open (its shade is set), not by its text. The null
    // check below stops the test if Next opened none, before a click is sent to nothing.
    lv_obj_t *yes = nullptr;
    for (ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade) yes = m.btn_right;
    ASSERT_NE(yes, nullptr);
    click(yes);
    // The index moves first, then the page is shown.
    ASSERT_TRUE(pump_until(
        [&] {
            return manual_leveling.page_index == c.last && shown(manual_leveling.page_done_cont);
        },
        180000, 10))
        << log();
    // One set zero and one levelling command over the whole walk: a step the wizard sent twice
    // would show here even though the done page was reached.
    EXPECT_EQ(boards_->count(0, 0x70, 0x04), 1);  // the set zero
    EXPECT_EQ(boards_->count(0, 0x61, 0x06), 1);  // the levelling command
}

INSTANTIATE_TEST_SUITE_P(Table, WizardInProcess,
                         ::testing::Values(WizardCase{"Normal", false, 6, 10, 12},
                                           WizardCase{"OgMode", true, 2, 4, 6}),
                         CaseName());
}  // namespace

// ---- the screens as holders of the printer ---------------------------------------------------

namespace {
// Longer than the 120 s after which the check's detection gives up, so the rows that wait for that
// time-out see its box before this limit ends them.
constexpr int kLimitMs = 180000;

// The helpers are public: the table rows' roads use them.
class LevelingHolders : public LevelingInProcess {
  public:
    using LevelingInProcess::click;
    using LevelingInProcess::log;
    using LevelingInProcess::on_ui;
    using LevelingInProcess::shown;

    // The step sets how finely the time is cut. Most waits use 10 ms; the time-out rows use 100 ms
    // to get through a long stretch, and the offset dialog's row 1 ms, to act while the park it
    // started still moves.
    bool wait(const std::function<bool()> &done, int step_ms = 10) {
        return pump_until(done, kLimitMs, step_ms);
    }
    // With SCREEN_MAINPAGE this is also how the roads take a holder's screen away without any of
    // its own buttons, so that the screen's deletion has to do the clean-up.
    static void load(screen_id_t id) {
        on_ui([id] { ui_LoadScreen(id, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    }
    static bool current(screen_id_t id) { return ui_get_current_screen_id() == id; }
    // Clicks the right (or left) button of the box whose info text is the phrase `info`, once
    // it is open.
    void answer_box(const char *info, bool right) {
        // The box is looked up anew at each step under the UI's lock, by the text of the current
        // language; a negative slot means that it is not open yet. Its slot then gives the
        // buttons. If it does not open within the limit, the ASSERT leaves before the array is
        // indexed with -1.
        int slot = -1;
        ASSERT_TRUE(wait([&] {
            on_ui([&] { slot = message_box_find_by_info(lv_i18n_get_text(info)); });
            return slot >= 0;
        })) << info
            << "\n"
            << log();
        ui_msgbox_t &m = guider_ui.msgbox[slot];
        click(right ? m.btn_right : m.btn_left);
    }
    void board(const char *line) { ASSERT_TRUE(boards_->control(line)) << line; }
    // A board error while the screen holds the printer: the screen is left for the home page.
    void board_error(const char *line) {
        // Two waits, for two things: the log line shows that the holder was ended by the board's
        // error and not by some other road, and the home page shows that its screen was left.
        board(line);
        ASSERT_TRUE(wait([this] { return engine_->log_has("ended by the board's"); })) << log();
        ASSERT_TRUE(wait([] { return current(SCREEN_MAINPAGE); })) << log();
    }
    // The program's exit as the shutdown runs it: the workers leave and are joined, the exit puts
    // the hardware back, then the UI's teardown deletes the screens.
    void program_exit() {
        thread_exit_request();
        // The exit's put-back must find no worker still at work, so they are waited for before
        // hw_owner_end_at_exit.
        ASSERT_TRUE(wait([] { return worker_threads_running() == 0; })) << log();
        hw_owner_end_at_exit();
        // Read without a wait: at the exit nothing is left to finish the release later, so the
        // printer must be free when the call returns.
        ASSERT_EQ(hw_owner_holder(), HW_NONE);
        load(SCREEN_MAINPAGE);
    }
    // The stop and the homing commands of the plate that the board got. SetUp clears what the
    // board received, so the count covers the test itself and not the start-up.
    int stops() { return boards_->count(0, 0x70, 0x07); }
    int homings() { return boards_->count(0, 0x70, 0x00); }
    // The Z-axis page from its home tile.
    void enter_z_axis() {
        click(g_ui_mainpage.screen_tool_btn_z_axis_control);
        ASSERT_TRUE(current(SCREEN_CONTROL));
        ASSERT_TRUE(hw_owner_holds(HW_Z_AXIS));
    }
    // The check from the Z-axis page, or (the guide's) from the home page, up to its detection.
    void check_to_detecting(bool guide = false) {
        // The guide's check is started straight from the home page with the guide at step 3 and
        // takes the free printer. The other one is opened from the Z-axis page, and the printer
        // passes from HW_Z_AXIS to HW_LEVELING_CHECK. From there both take the same three clicks.
        // It returns after the last click and does not wait for the board's verdict, so a road can
        // cut in during the detection.
        if (guide) {
            Config.first_use = 3;
            on_ui([] { smart_leveling_start(1); });
        } else {
            ASSERT_NO_FATAL_FAILURE(enter_z_axis());
            click(g_ui_z_axis.Control_btn_smart_leveling);
        }
        ASSERT_TRUE(hw_owner_holds(HW_LEVELING_CHECK));
        click(smart_leveling.start_btn_right);
        click(smart_leveling.page_lock_carrier_btn_next);
        click(smart_leveling.page_btn_next);
    }
    // Which verdict the page shows depends on the "detect=" line the road sent before; either one
    // ends the wait.
    void check_to_result(bool guide) {
        ASSERT_NO_FATAL_FAILURE(check_to_detecting(guide));
        ASSERT_TRUE(wait([] { return shown(smart_leveling.result_page); })) << log();
    }
    // The wizard from its home tile, on `page`.
    void enter_wizard(int page) {
        // Page 0 means no jump: the wizard stays where it opened. Any other page is switched to
        // directly, so what the pages before it would have done, such as the set zero or the
        // homing, has not happened.
        click(g_ui_mainpage.screen_tool_btn_manual_leveling);
        ASSERT_TRUE(current(SCREEN_MANUAL_LEVELING));
        ASSERT_TRUE(hw_owner_holds(HW_MANUAL_LEVELING));
        if (page) on_ui([page] { manual_leveling_switch_to_page(page); });
    }

  protected:
    void SetUp() override {
        LevelingInProcess::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_ui());
        // Config is shared by the tests of this process, and the wizard's OG row and the guide's
        // roads change it. Each test here starts outside the guide and in the normal flow, whose
        // page numbers the rows use (5 for the page before the set zero).
        Config.first_use = 0;
        Config.Manual_Leveling_OG_Mode = false;
        // Taken before any holder is entered: this is the state expect_put_back compares the
        // hardware with.
        before_ = {fan_state, Config.Heater};
        load(SCREEN_MAINPAGE);
        boards_->clear_received();
    }
    // The printer let go, its put-back done, read back from the simulators.
    void expect_put_back(const std::string &name) {
        // A free holder alone does not end the wait: the put-back and the levelling park run in
        // workers of their own, and both must have ended. The board must then have caught up
        // before it is read, or a command still on its way would be missed.
        ASSERT_TRUE(wait([] {
            return hw_owner_holder() == HW_NONE &&
                   worker_threads_running("hardware put back") == 0 &&
                   worker_threads_running("leveling park") == 0;
        })) << "held by "
            << hw_holder_name(hw_owner_holder()) << "\n"
            << log();
        ASSERT_TRUE(board_caught_up()) << log();
        expect_hardware_put_back(*boards_, *fpga_, before_, name);
    }
    // The plate and levelling commands the board got (position and offset queries left out).
    int plate_frames() {
        // Counts group 0x70 without its subs 0x80 and 0x81, and the whole of groups 0x61 and 0x62,
        // on channel 0. A stop (0x70/0x07) counts, for example, while 0x70/0x80 does not, so
        // queries sent in the background do not spoil an expected 0.
        int n = 0;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.kind() != 0xFF &&
                ((f.group() == 0x70 && f.sub() != 0x80 && f.sub() != 0x81) || f.group() == 0x61 ||
                 f.group() == 0x62))
                ++n;
        return n;
    }
    // The box is found by the text made for this holder, so a busy box that names another one does
    // not count.
    static bool busy_box(hw_holder_t holder) {
        bool open = false;
        on_ui([&] { open = message_box_find_by_info(hw_busy_text(holder).c_str()) >= 0; });
        return open;
    }
    HardwareBefore before_;
};

// A way out of a holder: what the test does, and the stops of the plate the board gets in all
// (-1: any; a designed park let finish is never stopped).
struct Road {
    const char *name;
    // A plain function pointer, so the roads capture nothing and get the fixture as an argument. A
    // failed ASSERT in a road returns from the road alone, which is why the tests ask
    // HasFatalFailure right after it.
    void (*road)(LevelingHolders &fx);
    int stops;
};
constexpr int kAny = -1;

// ---- refused starts ---------------------------------------------------------------------------

struct RefusedStart {
    // `start` runs inside on_ui, with the lock already held, so the rows send the event themselves
    // and do not use `click`.
    const char *name;
    void (*start)();
    screen_id_t not_opened;
};
class HolderRefused : public LevelingHolders, public ::testing::WithParamInterface<RefusedStart> {};

// The test takes the printer as HW_PRINT itself, with no print running, so whatever reaches the
// plate can come from the refused start alone. The start must open the busy box, build neither the
// check nor the wizard, and leave the holder as it was.
TEST_P(HolderRefused, WhileAnotherHoldsThePrinterNothingOpensAndNothingIsSent) {
    const RefusedStart &r = GetParam();
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    on_ui(r.start);
    engine_->pump_for(50);
    EXPECT_TRUE(busy_box(HW_PRINT));
    EXPECT_FALSE(current(r.not_opened));
    EXPECT_EQ(smart_leveling.main_shade, nullptr);
    EXPECT_EQ(manual_leveling.main_cont, nullptr);
    // Without this the 0 below could just mean that a command had not arrived yet.
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(plate_frames(), 0);
    EXPECT_TRUE(hw_owner_holds(HW_PRINT));
    // The holder and the box are global state: both are cleared here so that the next row starts
    // with a free printer and no box.
    hw_owner_release(HW_PRINT);
    on_ui([] { message_box_close_by_info(hw_busy_text(HW_PRINT).c_str()); });
}

INSTANTIATE_TEST_SUITE_P(
    Table, HolderRefused,
    ::testing::Values(RefusedStart{"ZAxisTile",
                                   [] {
                                       lv_event_send(g_ui_mainpage.screen_tool_btn_z_axis_control,
                                                     LV_EVENT_CLICKED, nullptr);
                                   },
                                   SCREEN_CONTROL},
                      RefusedStart{"ManualLevelingTile",
                                   [] {
                                       lv_event_send(g_ui_mainpage.screen_tool_btn_manual_leveling,
                                                     LV_EVENT_CLICKED, nullptr);
                                   },
                                   SCREEN_MANUAL_LEVELING},
                      RefusedStart{"LevelingCheckOfTheGuide", [] { smart_leveling_start(1); },
                                   SCREEN_LEVEL_DETECT}),
    CaseName());

// ---- the Z-axis page ----------------------------------------------------------------------------

class ZAxisEnds : public LevelingHolders, public ::testing::WithParamInterface<Road> {};

// The entry is shared; the row's road is the one part that differs. The stops are counted after
// expect_put_back, so those that the put-back itself sends are included.
TEST_P(ZAxisEnds, EveryWayOutPutsThePlateBackAndFreesThePrinter) {
    ASSERT_NO_FATAL_FAILURE(enter_z_axis());
    GetParam().road(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait([] { return !current(SCREEN_CONTROL); }));
    expect_put_back(GetParam().name);
    if (GetParam().stops != kAny) {
        EXPECT_EQ(stops(), GetParam().stops);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZAxisEnds,
    ::testing::Values(
        Road{"Back", [](LevelingHolders &fx) { fx.click(g_ui_z_axis.Control_imgbtn_4); }, kAny},
        Road{"BackWhileAJogMoves",
             [](LevelingHolders &fx) {
                 // The two clicks follow each other with no pump between them, so Back comes while
                 // the jog has had no time to end.
                 fx.click(g_ui_z_axis.Control_btn_up);
                 fx.click(g_ui_z_axis.Control_imgbtn_4);
             },
             kAny},
        Road{"DeletedWhileAJogMoves",
             [](LevelingHolders &fx) {
                 fx.click(g_ui_z_axis.Control_btn_up);
                 fx.load(SCREEN_MAINPAGE);
             },
             kAny},
        Road{"DeletedWhileTheOffsetDialogsParkMoves",
             [](LevelingHolders &fx) {
                 fx.click(g_ui_z_axis.Control_btn_goto_set_offset);
                 ASSERT_TRUE(
                     fx.wait([] { return LevelingHolders::shown(g_ui_z_axis.offset_shade); }));
                 fx.click(g_ui_z_axis.offset_btn_set);
                 // Polled every 1 ms, so that the page is deleted as soon as the dialog has
                 // closed, with its park still under way. The row's 0 stops then say that this
                 // park ran to its end although its page was gone.
                 ASSERT_TRUE(
                     fx.wait([] { return !LevelingHolders::shown(g_ui_z_axis.offset_shade); }, 1));
                 fx.load(SCREEN_MAINPAGE);
             },
             0},
        Road{"MotorFaultWhileAJogMoves",
             [](LevelingHolders &fx) {
                 fx.click(g_ui_z_axis.Control_btn_up);
                 fx.board_error("board-error=motor");
             },
             kAny},
        Road{"ProgramExitWhileAJogMoves",
             [](LevelingHolders &fx) {
                 fx.click(g_ui_z_axis.Control_btn_up);
                 fx.program_exit();
             },
             kAny},
        Road{"TheCheckHandsItBackThenBack",
             [](LevelingHolders &fx) {
                 // The printer goes from the Z-axis page to the check, back to the page when the
                 // check's exit is confirmed, and is freed by the page's Back. The page must hold
                 // it again in between, or its jogs would run without a holder.
                 fx.click(g_ui_z_axis.Control_btn_smart_leveling);
                 ASSERT_TRUE(hw_owner_holds(HW_LEVELING_CHECK));
                 fx.on_ui(
                     [] { lv_obj_clear_flag(smart_leveling.main_btn_exit, LV_OBJ_FLAG_HIDDEN); });
                 fx.click(smart_leveling.main_btn_exit);
                 fx.answer_box("smart_leveling_cancel_info", true);
                 ASSERT_TRUE(fx.current(SCREEN_CONTROL));
                 ASSERT_TRUE(hw_owner_holds(HW_Z_AXIS));
                 fx.click(g_ui_z_axis.Control_imgbtn_4);
             },
             kAny}),
    CaseName());

// ---- the levelling check
// --------------------------------------------------------------------------

class CheckEnds : public LevelingHolders, public ::testing::WithParamInterface<Road> {};

// Unlike the Z-axis test there is no shared entry: some roads script the board before the check
// opens, and others start it from the guide. The end common to them is the check's shade being
// gone.
TEST_P(CheckEnds, EveryWayOutPutsThePlateBackAndFreesThePrinter) {
    GetParam().road(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait([] { return smart_leveling.main_shade == nullptr; })) << log();
    expect_put_back(GetParam().name);
    if (GetParam().stops != kAny) {
        EXPECT_EQ(stops(), GetParam().stops);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckEnds,
    ::testing::Values(Road{"DoneBackToTheZAxisPageThenItsDeletion",
                           [](LevelingHolders &fx) {
                               fx.check_to_result(false);
                               fx.click(smart_leveling.result_btn_next);
                               ASSERT_TRUE(fx.current(SCREEN_CONTROL));
                               ASSERT_TRUE(hw_owner_holds(HW_Z_AXIS));
                               fx.load(
                                   SCREEN_MAINPAGE);  // the page's end lets the check's park finish
                           },
                           0},
                      Road{"DoneInTheGuide",
                           [](LevelingHolders &fx) {
                               // In the guide there is no Z-axis page to hand the printer back to:
                               // the one click on the result page must free it.
                               fx.check_to_result(true);
                               fx.click(smart_leveling.result_btn_next);
                           },
                           0},
                      Road{"ExitInTheGuide",
                           [](LevelingHolders &fx) {
                               Config.first_use = 3;
                               fx.on_ui([] { smart_leveling_start(1); });
                               ASSERT_TRUE(hw_owner_holds(HW_LEVELING_CHECK));
                               fx.on_ui([] {
                                   lv_obj_clear_flag(smart_leveling.main_btn_exit,
                                                     LV_OBJ_FLAG_HIDDEN);
                               });
                               fx.click(smart_leveling.main_btn_exit);
                               // The guide's check asks with a text of its own; outside the guide
                               // the same button opens "smart_leveling_cancel_info".
                               fx.answer_box("sentence_20", true);
                           },
                           kAny},
                      Road{"NoPlateBox",
                           [](LevelingHolders &fx) {
                               fx.board("detect=noplate");
                               fx.check_to_detecting();
                               // No load of the home page follows, so this answer must itself end
                               // in a free printer. After the time-out box in the next row the
                               // Z-axis page holds it again and has to be deleted.
                               fx.answer_box("Install_Build_Plate_Retry", false);
                           },
                           0},
                      Road{"TimeoutBoxBackToTheZAxisPageThenItsDeletion",
                           [](LevelingHolders &fx) {
                               fx.board("detect=none");
                               fx.check_to_detecting();
                               // The detecting timer gives up after 120 s of program time.
                               ASSERT_TRUE(fx.wait(
                                   [] {
                                       return message_box_find_by_info(
                                                  lv_i18n_get_text("smart_leveling_timeout")) >= 0;
                                   },
                                   100));
                               fx.answer_box("smart_leveling_timeout", false);
                               ASSERT_TRUE(fx.current(SCREEN_CONTROL));
                               ASSERT_TRUE(hw_owner_holds(HW_Z_AXIS));
                               fx.load(SCREEN_MAINPAGE);
                           },
                           0},
                      Road{"DeletedWhileDetecting",
                           [](LevelingHolders &fx) {
                               fx.check_to_detecting();
                               fx.load(SCREEN_MAINPAGE);
                           },
                           kAny},
                      Road{"OverPressureWhileDetecting",
                           [](LevelingHolders &fx) {
                               fx.check_to_detecting();
                               fx.board_error("board-error=over-pressure");
                           },
                           kAny},
                      Road{"ProgramExitWhileDetecting",
                           [](LevelingHolders &fx) {
                               fx.check_to_detecting();
                               fx.program_exit();
                           },
                           kAny},
                      Road{"HandedToTheWizardThenItsCancel",
                           [](LevelingHolders &fx) {
                               // One zone at 0 makes the verdict not level, the one on which the
                               // result page offers the manual wizard. The printer then passes
                               // straight from the check to the wizard.
                               fx.board("detect=1,1,0,1");
                               fx.check_to_result(false);
                               fx.click(smart_leveling.result_btn_manual);
                               ASSERT_TRUE(fx.current(SCREEN_MANUAL_LEVELING));
                               ASSERT_TRUE(hw_owner_holds(HW_MANUAL_LEVELING));
                               // What btn_cancel does depends on the page: on page 0 it leaves the
                               // wizard, on the last page it opens the Z-offset dialog.
                               fx.on_ui([] { manual_leveling_switch_to_page(0); });
                               fx.click(manual_leveling.btn_cancel);
                           },
                           kAny}),
    CaseName());

// ---- the manual levelling wizard
// ------------------------------------------------------------------

class WizardEnds : public LevelingHolders, public ::testing::WithParamInterface<Road> {};

// Each road opens the wizard itself, as several must script the board first. The wizard counts as
// ended once its container is gone; its park may still be moving then, and expect_put_back waits
// for that.
TEST_P(WizardEnds, EveryWayOutPutsThePlateBackAndFreesThePrinter) {
    GetParam().road(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait([] { return manual_leveling.main_cont == nullptr; })) << log();
    expect_put_back(GetParam().name);
    if (GetParam().stops != kAny) {
        EXPECT_EQ(stops(), GetParam().stops);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WizardEnds,
    ::testing::Values(
        Road{"CancelOnTheFirstPage",
             [](LevelingHolders &fx) {
                 fx.enter_wizard(0);
                 fx.click(manual_leveling.btn_cancel);
             },
             kAny},
        Road{"ExitConfirmedOnAPage",
             [](LevelingHolders &fx) {
                 fx.enter_wizard(3);
                 fx.click(manual_leveling.btn_exit);
                 fx.answer_box("manual_leveling_cancel_info", true);
             },
             0},
        Road{"ExitConfirmedWhileHoming",
             [](LevelingHolders &fx) {
                 fx.board("home-ms=-1");  // the homing after the set zero never ends
                 fx.enter_wizard(5);
                 fx.click(manual_leveling.btn_next);
                 // The exit has to meet a homing that the board has already begun. Without this
                 // wait it could come first, and the single stop the row expects would not be
                 // certain.
                 ASSERT_TRUE(fx.wait([&fx] { return fx.homings() >= 1; })) << fx.log();
                 fx.click(manual_leveling.btn_exit);
                 fx.answer_box("manual_leveling_cancel_info", true);
             },
             1},  // the exit's own stop of the homing; the park after it runs to its end
        Road{"DoneOnTheLastPage",
             [](LevelingHolders &fx) {
                 fx.enter_wizard(ML_LAST_PAGE);
                 fx.click(manual_leveling.btn_next);
             },
             0},
        Road{"ZOffsetConfirmed",
             [](LevelingHolders &fx) {
                 fx.enter_wizard(ML_LAST_PAGE);
                 fx.click(manual_leveling.btn_cancel);  // the Z-offset dialog
                 fx.click(manual_leveling.z_offset_btn_set);
             },
             0},
        Road{"NoPlateBox",
             [](LevelingHolders &fx) {
                 fx.board("pressure=0,0,0,0");
                 fx.enter_wizard(0);
                 // Page 7 is where the normal flow evaluates the strain after the homing. The row
                 // jumps there and starts the reading itself, both under one hold of the lock, and
                 // so skips the set zero and the homing. With readings of 0 the wizard asks about
                 // the missing contact.
                 fx.on_ui([] {
                     manual_leveling_start_pressure_detect();
                     manual_leveling_switch_to_page(7);
                 });
                 fx.answer_box("build_plate_not_contact_lcd_info", false);
             },
             0},
        Road{"OverpressureBox",
             [](LevelingHolders &fx) {
                 // This over-pressure is found by the wizard from the strain readings, with no
                 // error from the board, so the wizard stays open until its box is answered. The
                 // board's own over-pressure, in the rows further down, ends it at once.
                 fx.board("pressure=7000,7000,7000,7000");
                 fx.enter_wizard(0);
                 fx.on_ui([] {
                     manual_leveling_start_pressure_detect();
                     manual_leveling_switch_to_page(8);
                 });
                 fx.answer_box("overpressure_info", false);
             },
             0},
        Road{"TimeoutBoxOfTheSetZero",
             [](LevelingHolders &fx) {
                 // The board leaves the set zero unanswered, so the wizard stays on its wait until
                 // its own time-out opens the box.
                 fx.board("set-zero=none");
                 fx.enter_wizard(5);
                 fx.click(manual_leveling.btn_next);
                 ASSERT_TRUE(fx.wait(
                     [] {
                         return message_box_find_by_info(
                                    lv_i18n_get_text("smart_leveling_timeout")) >= 0;
                     },
                     100));
                 fx.answer_box("smart_leveling_timeout", false);
             },
             0},
        Road{"DeletedOnAPage",
             [](LevelingHolders &fx) {
                 fx.enter_wizard(3);
                 fx.load(SCREEN_MAINPAGE);
             },
             kAny},
        Road{"MotorFaultWhileHoming",
             [](LevelingHolders &fx) {
                 fx.board("home-ms=-1");  // the homing after the set zero never ends
                 fx.enter_wizard(5);
                 fx.click(manual_leveling.btn_next);
                 ASSERT_TRUE(fx.wait([&fx] { return fx.homings() >= 1; })) << fx.log();
                 fx.board_error("board-error=motor");
             },
             kAny},
        Road{"OverPressureOnAPage",
             [](LevelingHolders &fx) {
                 fx.enter_wizard(3);
                 fx.board_error("board-error=over-pressure");
                 // The wizard's end lifted the plate: its OK moves nothing more.
                 fx.answer_box("overpressure_info", false);
             },
             kAny},
        Road{"ProgramExitWhileHoming",
             [](LevelingHolders &fx) {
                 fx.board("home-ms=-1");
                 fx.enter_wizard(5);
                 fx.click(manual_leveling.btn_next);
                 ASSERT_TRUE(fx.wait([&fx] { return fx.homings() >= 1; })) << fx.log();
                 fx.program_exit();
             },
             kAny}),
    CaseName());

// ---- the board's errors: the plate lifted clear or left still ---------------------------------

// The board's over-pressure ends the wizard and the check at once; the plate, pressed on the
// LCD, is lifted 150 mm by that end, which lets the lift run to its end before the printer is let
// go, and the error box's OK moves nothing more. A motor fault ends them with nothing driven.
struct BoardErrorRow {
    // `enter` brings a holder to the point where the error strikes, `line` makes the simulator
    // raise it, `info` is the text key of the error box, and `lifted` says whether one 150 mm lift
    // must follow or no relative move at all.
    const char *name;
    void (*enter)(LevelingHolders &fx);
    const char *line, *info;
    bool lifted;
};
class BoardErrorEnds : public LevelingHolders, public ::testing::WithParamInterface<BoardErrorRow> {
  protected:
    // The relative moves of the plate the board got, in mm.
    std::vector<float> lifts() {
        std::vector<float> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x70 && f.sub() == 0x02 && f.kind() != 0xFF &&
                f.len() >= 4) {
                const uint8_t *p = f.payload();
                // The distance comes as a 32-bit float, highest byte first: 43 16 00 00 gives
                // 0x43160000, which is 150.0. The casts come before the shifts because a byte of
                // 0x80 or more, promoted to int, would overflow when shifted by 24. memcpy then
                // takes the bits over as a float unchanged.
                uint32_t b =
                    uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                float mm;
                memcpy(&mm, &b, 4);
                out.push_back(mm);
            }
        return out;
    }
};

// The moves are counted twice, once after the printer was let go and once after the box's OK, so a
// second lift from the box would show as a count of 2, or as 1 after a motor fault.
TEST_P(BoardErrorEnds, OverPressureLiftsThePlateClearAMotorFaultMovesNothing) {
    const BoardErrorRow &r = GetParam();
    r.enter(*this);
    ASSERT_FALSE(HasFatalFailure());
    // Moves made on the way in are dropped, so that `lifts` holds what the error caused.
    boards_->clear_received();
    board_error(r.line);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(wait([] {
        return manual_leveling.main_cont == nullptr && smart_leveling.main_shade == nullptr;
    })) << log();
    expect_put_back(r.name);
    if (r.lifted) {
        // Compared as a whole vector: exactly one move of exactly this length. 150 has an exact
        // float value, so no tolerance is needed.
        EXPECT_EQ(lifts(), std::vector<float>{150.0f}) << log();
        // Let go once the lift had ended: the put-back stopped no lift.
        EXPECT_EQ(log().find("its last move reported no end"), std::string::npos) << log();
    } else {
        EXPECT_TRUE(lifts().empty()) << log();
    }
    answer_box(r.info, false);
    // The second count needs the board caught up as well, or a move sent by the OK could arrive
    // after it.
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(lifts().size(), r.lifted ? 1u : 0u) << "the box's OK moved the plate";
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardErrorEnds,
    ::testing::Values(BoardErrorRow{"OverPressureInTheWizard",
                                    [](LevelingHolders &fx) { fx.enter_wizard(3); },
                                    "board-error=over-pressure", "overpressure_info", true},
                      BoardErrorRow{"OverPressureOnTheWizardsPressurePage",
                                    [](LevelingHolders &fx) {
                                        // Here the wizard's own pressure reading is running when
                                        // the board reports its error. The row still expects a
                                        // single lift, so the two ways of finding over-pressure
                                        // must not both move the plate.
                                        fx.enter_wizard(0);
                                        fx.on_ui([] {
                                            manual_leveling_start_pressure_detect();
                                            manual_leveling_switch_to_page(8);
                                        });
                                    },
                                    "board-error=over-pressure", "overpressure_info", true},
                      BoardErrorRow{"MotorFaultInTheWizard",
                                    [](LevelingHolders &fx) { fx.enter_wizard(3); },
                                    "board-error=motor", "motor_error_info", false},
                      BoardErrorRow{"OverPressureWhileTheCheckDetects",
                                    [](LevelingHolders &fx) { fx.check_to_detecting(); },
                                    "board-error=over-pressure", "overpressure_info", true},
                      BoardErrorRow{"MotorFaultWhileTheCheckDetects",
                                    [](LevelingHolders &fx) { fx.check_to_detecting(); },
                                    "board-error=motor", "motor_error_info", false}),
    CaseName());
}  // namespace
