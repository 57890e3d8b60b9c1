// The screens a board's error reaches, with the engine in this process, the program's own screens
// and wiring, and the touch panel: after the error every screen has a way on. The first-use
// guide's LCD step ended by a board error goes back to the step's start; a main board that goes
// silent refuses the screen actions that drive the hardware and ends those that run, their
// light off and their image black; and the Z-axis page unlocks once the homing is reported,
// however late the board's state report comes.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

#include "app/wiring.h"
#include "base/text_fill.h"
#include "base/worker_threads.h"
#include "calibration/leveling_pressure.h"
#include "calibration/manual_leveling.h"
#include "calibration/smart_leveling.h"
#include "calibration/ui_z_axis.h"
#include "calibration/vat_cleaning.h"
#include "machine/board/board_replies.h"  // devState
#include "platform/spi_link.h"
#include "printing/print_notices.h"
#include "printing/ui_mainpage.h"
#include "settings/lcd_test.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"
#include "support/touch_device.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/theme.h"
#include "ui/ui_record.h"

namespace {
constexpr int kLimitMs = 180000;

class BoardErrorScreens : public InProcessPrint {
  public:
    bool wait(const std::function<bool()> &done, int step_ms = 10) {
        return pump_until(done, kLimitMs, step_ms);
    }
    static void on_ui(const std::function<void()> &f) {
        pthread_mutex_lock(&mutex);
        f();
        pthread_mutex_unlock(&mutex);
    }
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    static bool current(screen_id_t id) { return ui_get_current_screen_id() == id; }
    static void click(lv_obj_t *o) {
        on_ui([o] { lv_event_send(o, LV_EVENT_CLICKED, nullptr); });
    }
    // The vat cleaning's time, as its slider sets it.
    static void vat_cleaning_time(int seconds) {
        on_ui([seconds] {
            lv_obj_t *s = g_ui_vat_cleaning.screen_Vat_Cleaning_slider_1;
            lv_slider_set_value(s, seconds, LV_ANIM_OFF);
            lv_event_send(s, LV_EVENT_VALUE_CHANGED, nullptr);
        });
    }
    static void load(screen_id_t id) {
        on_ui([id] { ui_LoadScreen(id, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    }
    // A finger on the middle of `o` for a moment, through the touch panel.
    void tap(lv_obj_t *o) {
        lv_area_t a{};
        on_ui([&] {
            lv_obj_update_layout(o);
            lv_obj_get_coords(o, &a);
        });
        ASSERT_TRUE(touch_.fifo->press((a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2));
        run_program_ms(60, 1);
        ASSERT_TRUE(touch_.fifo->release());
        run_program_ms(60, 1);
    }
    // The slot of the open box whose info is the phrase `info`, -1 when none.
    static int box(const char *info) {
        int slot = -1;
        on_ui([&] { slot = message_box_find_by_info(lv_i18n_get_text(info)); });
        return slot;
    }
    // Taps the only (left) button of the box with the phrase `info` once it is open.
    void box_ok(const char *info) {
        ASSERT_TRUE(wait([&] { return box(info) >= 0; })) << info << "\n" << log();
        tap(guider_ui.msgbox[box(info)].btn_left);
        ASSERT_TRUE(wait([&] { return box(info) < 0; })) << info << " still open\n" << log();
    }
    // The main board goes silent and the program has noticed (its heartbeat check).
    void board_goes_silent() {
        boards_->mcu_silent = true;
        ASSERT_TRUE(wait([] { return mcu_silent.load(); })) << log();
    }
    // The board and FPGA commands of the put-back reached the simulators; the printer is free.
    void expect_put_back(const std::string &name) {
        ASSERT_TRUE(wait([] {
            return hw_owner_holder() == HW_NONE &&
                   worker_threads_running("hardware put back") == 0 &&
                   worker_threads_running("lcd test") == 0 &&
                   worker_threads_running("vat cleaning") == 0;
        })) << "held by "
            << hw_holder_name(hw_owner_holder()) << "\n"
            << log();
        if (!boards_->mcu_silent.load()) {
            ASSERT_TRUE(board_caught_up()) << log();
        }
        expect_hardware_put_back(*boards_, *fpga_, before_, name);
    }
    int log_count(const std::string &text) {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
        return n;
    }
    // The FPGA shows `kind` now (the last image it received).
    bool fpga_shows(FpgaPattern::Kind kind) {
        std::vector<FpgaPattern> p = fpga_->patterns();
        return !p.empty() && p.back().kind == kind;
    }

  protected:
    // How far apart the board's reports come, ms.
    virtual int report_ms() const { return 40; }
    void SetUp() override {
        InProcessPrint::SetUp();
        std::ofstream(root_ + "/customer/config.txt")
            << "cfg_version=1\nfirst_use=0\nvat_stir=0\nfile_check=0\n";
        start_sims(report_ms(), 200);
        ASSERT_TRUE(boards_->control("leveling-ms=300"));
        start_engine();
        on_ui([] {
            ui_title_layout_init();
            Main_InitTheme();
            app_wire_events();
            app_register_screens();
        });
        touch_.open(root_);
        Config.first_use = 0;
        before_ = {fan_state, Config.Heater};
        load(SCREEN_MAINPAGE);
        boards_->clear_received();
        fpga_->clear_patterns();
    }
    void TearDown() override {
        boards_->mcu_silent = false;
        on_ui([] {
            for (ui_msgbox_t &b : guider_ui.msgbox)
                if (b.box_shade && lv_obj_is_valid(b.box_shade)) lv_obj_del(b.box_shade);
            ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
        if (engine_) engine_->pump_for(50);
        on_ui([] {
            leveling_pressure_stop();
            for (lv_obj_t *s : {g_ui_z_axis.Control, manual_leveling.screen, smart_leveling.screen,
                                g_ui_lcdtest.screen, g_ui_vat_cleaning.screen})
                if (s && lv_obj_is_valid(s) && s != lv_scr_act()) lv_obj_del(s);
        });
        on_ui([this] { touch_.close(); });
        InProcessPrint::TearDown();
    }

    TouchDevice touch_;
    HardwareBefore before_;
};

// ---- the first-use guide's LCD step -----------------------------------------------------------

enum class Ends { MotorFault, OverPressure, SilentBoard };
struct GuideRow {
    const char *name;
    int step;  // the guide's stage of the run the error ends: 1 white, 2 grid, 3 black
    Ends ends;
};

class GuideLcdStep : public BoardErrorScreens, public ::testing::WithParamInterface<GuideRow> {};

// The error ends the step's run (the image black, the light off, the printer free); once the
// error's box is answered the guide stands at the step's start, whose Next and Skip take their
// taps: the step runs again.
TEST_P(GuideLcdStep, ABoardErrorLeadsBackToTheStepsStart) {
    const GuideRow &r = GetParam();
    Config.first_use = 1;
    load(SCREEN_LCDTEST);
    ASSERT_TRUE(wait([] { return shown(g_ui_lcdtest.cont_Initial_Setup); })) << log();
    tap(g_ui_lcdtest.btn_9);  // Next: the LCD step's page
    ASSERT_TRUE(shown(g_ui_lcdtest.cont_LCD_Test)) << log();
    tap(g_ui_lcdtest.btn_10);  // Next: the white step
    ASSERT_TRUE(hw_owner_holds(HW_LCD_TEST)) << log();
    // The run of the step the error ends shows its image.
    const FpgaPattern::Kind kinds[] = {FpgaPattern::WHITE, FpgaPattern::WHITE, FpgaPattern::IMAGE,
                                       FpgaPattern::BLACK};
    // Small steps: the FPGA shows the step's image in real time, within the step's 10 s.
    ASSERT_TRUE(wait(
        [&] {
            return Config.first_use == r.step && fpga_shows(kinds[r.step]) &&
                   shown(g_ui_lcdtest.LCD_test_screen) &&
                   log_count("[ lcd test ] worker start") == r.step;
        },
        2))
        << log();
    const char *info = "mcu_error_info";
    switch (r.ends) {
        case Ends::MotorFault:
            info = "motor_error_info";
            ASSERT_TRUE(boards_->control("board-error=motor"));
            break;
        case Ends::OverPressure:
            info = "overpressure_info";
            ASSERT_TRUE(boards_->control("board-error=over-pressure"));
            break;
        case Ends::SilentBoard:
            ASSERT_NO_FATAL_FAILURE(board_goes_silent());
            break;
    }
    ASSERT_TRUE(wait([] {
        return hw_owner_holder() == HW_NONE && worker_threads_running("lcd test") == 0;
    })) << "held by "
        << hw_holder_name(hw_owner_holder()) << "\n"
        << log();
    EXPECT_EQ(smart_leveling.main_shade, nullptr) << "the guide went on to the check";
    EXPECT_TRUE(fpga_shows(FpgaPattern::BLACK));
    if (r.ends == Ends::SilentBoard) boards_->mcu_silent = false;
    ASSERT_NO_FATAL_FAILURE(expect_put_back(r.name));
    ASSERT_NO_FATAL_FAILURE(box_ok(info));
    // The step's start: the guide's introduction, its Next and Skip there to take taps.
    ASSERT_TRUE(wait([] { return shown(g_ui_lcdtest.cont_Initial_Setup); })) << log();
    EXPECT_FALSE(shown(g_ui_lcdtest.LCD_test_screen));
    EXPECT_EQ(Config.first_use, 1);
    EXPECT_TRUE(current(SCREEN_LCDTEST));
    tap(g_ui_lcdtest.btn_8);  // Skip: its question
    EXPECT_TRUE(shown(g_ui_lcdtest.Notice_shade)) << log();
    tap(g_ui_lcdtest.btn_11);  // No
    EXPECT_FALSE(shown(g_ui_lcdtest.Notice_shade));
    tap(g_ui_lcdtest.btn_9);
    ASSERT_TRUE(shown(g_ui_lcdtest.cont_LCD_Test)) << log();
    if (r.ends == Ends::SilentBoard) {
        // Heard again: the board's reports came back before the retry.
        ASSERT_TRUE(wait([] { return !mcu_silent.load(); }));
    }
    tap(g_ui_lcdtest.btn_10);
    EXPECT_TRUE(hw_owner_holds(HW_LCD_TEST)) << log();
    EXPECT_TRUE(wait([&] { return fpga_shows(FpgaPattern::WHITE); })) << log();
    // Left, the run ends and its status light comes back a second later.
    load(SCREEN_MAINPAGE);
    ASSERT_TRUE(wait([] {
        return hw_owner_holder() == HW_NONE && worker_threads_running("lcd test") == 0;
    })) << log();
    run_program_ms(1500);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuideLcdStep,
    ::testing::Values(GuideRow{"MotorFaultInTheGridStep", 2, Ends::MotorFault},
                      GuideRow{"OverPressureInTheWhiteStep", 1, Ends::OverPressure},
                      GuideRow{"MotorFaultInTheBlackStep", 3, Ends::MotorFault},
                      GuideRow{"SilentBoardInTheWhiteStep", 1, Ends::SilentBoard}),
    CaseName());

// ---- a silent main board ----------------------------------------------------------------------

struct RefusedRow {
    const char *name;
    screen_id_t screen;                    // opened first (SCREEN_MAINPAGE: the home page)
    void (*start)(BoardErrorScreens &fx);  // the start, as the user makes it
    int first_use;                         // the guide's stage on the screen
    const char *named;                     // the run's name in the box
};

class SilentRefused : public BoardErrorScreens, public ::testing::WithParamInterface<RefusedRow> {};

// On a main board that answers nothing a screen action that drives the hardware does not start:
// a box says the board does not answer and names the run (not a print), nothing is held and
// nothing is sent.
TEST_P(SilentRefused, AStartIsRefusedWithABoxThatSaysSo) {
    const RefusedRow &r = GetParam();
    Config.first_use = r.first_use;
    if (r.screen != SCREEN_MAINPAGE) load(r.screen);
    if (r.first_use == 1) tap(g_ui_lcdtest.btn_9);
    ASSERT_NO_FATAL_FAILURE(board_goes_silent());
    ASSERT_NO_FATAL_FAILURE(box_ok("mcu_error_info"));  // the silence's own box first
    const screen_id_t before = ui_get_current_screen_id();
    boards_->clear_received();
    fpga_->clear_patterns();
    r.start(*this);
    ASSERT_FALSE(HasFatalFailure());
    engine_->pump_for(300);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    const std::string said =
        text_fill(lv_i18n_get_text("busy_board_silent_action"), {lv_i18n_get_text(r.named)});
    int slot = -1;
    on_ui([&] { slot = message_box_find_by_info(said.c_str()); });
    EXPECT_GE(slot, 0) << log();
    EXPECT_LT(box("busy_board_silent"), 0) << "refused as a print";
    EXPECT_EQ(ui_get_current_screen_id(), before);
    EXPECT_TRUE(fpga_->patterns().empty());
    int commands = 0;
    for (const SimFrame &f : boards_->received())
        if (f.channel() == 0 && f.kind() != 0xFF &&
            (f.group() == 0x70 || f.group() == 0x71 || f.group() == 0x61 || f.group() == 0x62))
            ++commands;
    EXPECT_EQ(commands, 0) << "a command of the refused action went out";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SilentRefused,
    ::testing::Values(
        RefusedRow{"VatCleaning", SCREEN_VAT_CLEANING,
                   [](BoardErrorScreens &fx) { fx.tap(g_ui_vat_cleaning.vat_cleaning_btn_start); },
                   0, "Vat_Cleaning"},
        RefusedRow{"LcdTestRun", SCREEN_LCDTEST,
                   [](BoardErrorScreens &fx) { fx.tap(g_ui_lcdtest.LCD_test_btn_full_on); }, 0,
                   "LCD_Test"},
        RefusedRow{"TheGuidesLcdStep", SCREEN_LCDTEST,
                   [](BoardErrorScreens &fx) { fx.tap(g_ui_lcdtest.btn_10); }, 1, "LCD_Test"},
        // The home page's tools (on a tab of their own) are clicked.
        RefusedRow{
            "ZAxisTile", SCREEN_MAINPAGE,
            [](BoardErrorScreens &fx) { fx.click(g_ui_mainpage.screen_tool_btn_z_axis_control); },
            0, "Z-Axis_Control"},
        RefusedRow{
            "ManualLevelingTile", SCREEN_MAINPAGE,
            [](BoardErrorScreens &fx) { fx.click(g_ui_mainpage.screen_tool_btn_manual_leveling); },
            0, "manual_leveling"},
        RefusedRow{"LevelingCheck", SCREEN_MAINPAGE,
                   [](BoardErrorScreens &fx) { fx.on_ui([] { smart_leveling_start(0); }); }, 0,
                   "leveling_check"}),
    CaseName());

struct SilentRunRow {
    const char *name;
    screen_id_t screen;
    void (*longest)(BoardErrorScreens &fx);  // chooses the run's longest time
    lv_obj_t *(*start)();
    const char *running;  // the log line of the run under way
    const char *ended;    // the log line of the run's early end
    const char *not_logged;
};

class SilentEndsRun : public BoardErrorScreens,
                      public ::testing::WithParamInterface<SilentRunRow> {};

// A run under way when the main board goes silent ends as a print does: at once, its image black
// and its light off, the printer free, with the board's box and no word of a run done.
TEST_P(SilentEndsRun, TheRunEndsAtTheSilenceItsImageBlack) {
    const SilentRunRow &r = GetParam();
    load(r.screen);
    // Longer than the heartbeat check takes to find the silence (15 to 30 s).
    r.longest(*this);
    lv_obj_t *button = nullptr;
    on_ui([&] { button = r.start(); });
    tap(button);
    ASSERT_TRUE(wait([&] { return engine_->log_has(r.running) && fpga_shows(FpgaPattern::WHITE); }))
        << log();
    const uint64_t silent_at = mono_ms();
    ASSERT_NO_FATAL_FAILURE(board_goes_silent());
    ASSERT_TRUE(wait([&] { return engine_->log_has(r.ended); })) << log();
    boards_->mcu_silent = false;
    ASSERT_NO_FATAL_FAILURE(expect_put_back(r.name));
    // Well before its countdown's end (60 s, 180 s), the board's check included.
    EXPECT_LT(mono_ms() - silent_at, 40000u) << "the run waited out its countdown";
    EXPECT_TRUE(fpga_shows(FpgaPattern::BLACK));
    EXPECT_FALSE(engine_->log_has(r.not_logged)) << log();
    EXPECT_TRUE(wait([] { return box("mcu_error_info") >= 0; })) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SilentEndsRun,
    ::testing::Values(
        SilentRunRow{"VatCleaning", SCREEN_VAT_CLEANING,
                     [](BoardErrorScreens &fx) { fx.vat_cleaning_time(VAT_CLEAN_MAX_S); },
                     [] { return g_ui_vat_cleaning.vat_cleaning_btn_start; },
                     "[ tankclean ] start,", "[ tankclean ] stopped", "exposure done"},
        SilentRunRow{"LcdTestWhite", SCREEN_LCDTEST,
                     [](BoardErrorScreens &fx) { fx.tap(g_ui_lcdtest.LCD_test_btn_180_sec); },
                     [] { return g_ui_lcdtest.LCD_test_btn_full_on; }, "[ lcd test ] worker start",
                     "[ lcd test ] stopped", "countdown done"}),
    CaseName());

// ---- an FPGA that stops answering -------------------------------------------------------------

struct HungRunRow {
    const char *name;
    screen_id_t screen;
    void (*shortest)(BoardErrorScreens &fx);  // chooses the run's shortest time
    lv_obj_t *(*start)();
    const char *running;  // the log line of the run under way
    lv_obj_t *(*stop)();  // the button that stops it; null: the run ends by itself
};

class LcdLinkEndsRun : public BoardErrorScreens, public ::testing::WithParamInterface<HungRunRow> {
  protected:
    void SetUp() override {
        BoardErrorScreens::SetUp();
        spi_link_set_limit_ms(1000);
    }
    void TearDown() override {
        fpga_->set_frozen(false);
        spi_link_set_limit_ms(0);
        BoardErrorScreens::TearDown();
    }
    bool uv_off() {
        std::vector<uint8_t> uv = last_board_command(*boards_, 0, 0x71, 0x02);
        return !uv.empty() && uv[0] == 0;
    }
};

// A run that lights the UV while the FPGA stops answering: at its end or its stop the UV goes off
// before the black image is asked for, so the light does not wait for the FPGA; the image's
// transfer passes the link's limit, the box names the LCD, and the printer is free.
TEST_P(LcdLinkEndsRun, TheUvGoesOffWhileTheFpgaHangsAndTheBoxNamesTheLcd) {
    const HungRunRow &r = GetParam();
    load(r.screen);
    r.shortest(*this);
    lv_obj_t *button = nullptr;
    on_ui([&] { button = r.start(); });
    tap(button);
    ASSERT_TRUE(wait([&] {
        std::vector<uint8_t> uv = last_board_command(*boards_, 0, 0x71, 0x02);
        return engine_->log_has(r.running) && !uv.empty() && uv[0] == 1;
    })) << log();
    fpga_->set_frozen(true);
    if (r.stop) {
        lv_obj_t *stop = nullptr;
        on_ui([&] { stop = r.stop(); });
        tap(stop);
    }
    ASSERT_TRUE(wait([&] { return uv_off(); })) << "the UV waited for the FPGA\n" << log();
    ASSERT_TRUE(wait([] { return box("lcd_link_error_info") >= 0; })) << log();
    ASSERT_TRUE(wait([] { return hw_owner_holder() == HW_NONE; }))
        << "held by " << hw_holder_name(hw_owner_holder()) << "\n"
        << log();
    EXPECT_TRUE(uv_off());
    EXPECT_FALSE(boards_->moving());
    fpga_->set_frozen(false);
    ASSERT_NO_FATAL_FAILURE(box_ok("lcd_link_error_info"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LcdLinkEndsRun,
    ::testing::Values(
        HungRunRow{"LcdTestEnds", SCREEN_LCDTEST,
                   [](BoardErrorScreens &fx) { fx.tap(g_ui_lcdtest.LCD_test_btn_15_sec); },
                   [] { return g_ui_lcdtest.LCD_test_btn_full_on; }, "[ lcd test ] worker start",
                   nullptr},
        HungRunRow{"LcdTestStopped", SCREEN_LCDTEST,
                   [](BoardErrorScreens &fx) { fx.tap(g_ui_lcdtest.LCD_test_btn_180_sec); },
                   [] { return g_ui_lcdtest.LCD_test_btn_full_on; }, "[ lcd test ] worker start",
                   [] { return g_ui_lcdtest.btn_7; }},
        HungRunRow{"TheGuidesWhiteStepEnds", SCREEN_MAINPAGE,
                   [](BoardErrorScreens &fx) {
                       Config.first_use = 1;
                       BoardErrorScreens::load(SCREEN_LCDTEST);
                       ASSERT_TRUE(fx.wait([] {
                           return BoardErrorScreens::shown(g_ui_lcdtest.cont_Initial_Setup);
                       }));
                       fx.tap(g_ui_lcdtest.btn_9);  // Next: the LCD step's page
                   },
                   [] { return g_ui_lcdtest.btn_10; }, "[ lcd test ] worker start", nullptr},
        HungRunRow{"VatCleaningEnds", SCREEN_VAT_CLEANING,
                   [](BoardErrorScreens &fx) { fx.vat_cleaning_time(VAT_CLEAN_MIN_S); },
                   [] { return g_ui_vat_cleaning.vat_cleaning_btn_start; }, "[ tankclean ] start,",
                   nullptr},
        HungRunRow{"VatCleaningStopped", SCREEN_VAT_CLEANING,
                   [](BoardErrorScreens &fx) { fx.vat_cleaning_time(VAT_CLEAN_MAX_S); },
                   [] { return g_ui_vat_cleaning.vat_cleaning_btn_start; }, "[ tankclean ] start,",
                   [] { return g_ui_vat_cleaning.vat_cleaning_ing_btn_stop; }}),
    CaseName());

// ---- each silence of the main board -----------------------------------------------------------

// A LAN start, as the LAN server makes it: false when refused. One that was accepted lets the
// printer go again, so that the test goes on from where it was.
bool lan_start_accepted() {
    const bool accepted =
        std::async(std::launch::async, [] { return print_start_accept("the LAN"); }).get();
    if (accepted) print_start_abandon("the test");
    return accepted;
}

// Every silence after the last box was answered is told by a box of its own, which holds the
// starts until it is answered, also once the board is heard again.
TEST_F(BoardErrorScreens, EachSilenceAfterTheLastBoxWasAnsweredIsToldByABoxThatHoldsStarts) {
    for (int silence = 1; silence <= 3; ++silence) {
        SCOPED_TRACE(silence);
        ASSERT_NO_FATAL_FAILURE(board_goes_silent());
        ASSERT_TRUE(wait([] { return box("mcu_error_info") >= 0; })) << log();
        EXPECT_EQ(print_start_hold(), lv_i18n_get_text("mcu_error"));
        boards_->mcu_silent = false;
        ASSERT_TRUE(wait([] { return !mcu_silent.load(); })) << log();
        EXPECT_FALSE(lan_start_accepted()) << "the box was left unanswered\n" << log();
        ASSERT_NO_FATAL_FAILURE(box_ok("mcu_error_info"));
        EXPECT_EQ(print_start_hold(), "");
    }
}

// A print that a second silence ends: its error box is the silence's box and holds the starts,
// so a LAN start with the board back cannot close it unanswered.
TEST_F(BoardErrorScreens, ASecondSilenceThatEndsAPrintHoldsStartsUntilItsBoxIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(board_goes_silent());
    boards_->mcu_silent = false;
    ASSERT_NO_FATAL_FAILURE(box_ok("mcu_error_info"));
    ASSERT_TRUE(wait([] { return !mcu_silent.load(); })) << log();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 1; }, kLimitMs)) << log();
    ASSERT_NO_FATAL_FAILURE(board_goes_silent());
    ASSERT_TRUE(wait([] { return !zvq_dlp_print_is_active() && hw_owner_holder() == HW_NONE; }))
        << log();
    boards_->mcu_silent = false;
    ASSERT_TRUE(wait([] { return !mcu_silent.load(); })) << log();
    ASSERT_TRUE(wait([] { return box("mcu_error_info") >= 0; })) << log();
    EXPECT_EQ(print_start_hold(), lv_i18n_get_text("mcu_error"));
    EXPECT_FALSE(lan_start_accepted()) << log();
    EXPECT_GE(box("mcu_error_info"), 0) << "the box went unanswered";
    ASSERT_NO_FATAL_FAILURE(box_ok("mcu_error_info"));
    EXPECT_EQ(print_start_hold(), "");
}

// The print's own box for a board that answers nothing holds the starts as the silence's box
// does, whichever opens first; one box tells both.
TEST_F(BoardErrorScreens, ThePrintsBoxForASilentBoardHoldsStarts) {
    on_ui([] {
        print_events.print_error_box(lv_i18n_get_text("mcu_error"),
                                     lv_i18n_get_text("mcu_error_info"));
    });
    ASSERT_GE(box("mcu_error_info"), 0);
    EXPECT_EQ(print_start_hold(), lv_i18n_get_text("mcu_error"));
    EXPECT_FALSE(lan_start_accepted()) << log();
    ASSERT_NO_FATAL_FAILURE(board_goes_silent());
    run_program_ms(100);
    int boxes = 0;
    on_ui([&] {
        for (const ui_msgbox_t &b : guider_ui.msgbox)
            if (b.box_shade && lv_obj_is_valid(b.box_shade)) ++boxes;
    });
    EXPECT_EQ(boxes, 1) << log();
    boards_->mcu_silent = false;
    ASSERT_NO_FATAL_FAILURE(box_ok("mcu_error_info"));
    EXPECT_EQ(print_start_hold(), "");
}

// ---- the heartbeat ----------------------------------------------------------------------------

// A main board that goes silent is found so within 15 s of its last frame, wherever the silence
// falls between the checks; before that, from a few of its heartbeats into the silence on, no
// start is accepted. The clock moves a millisecond a pass, no faster than the simulators' time.
TEST_F(BoardErrorScreens, ASilentBoardIsFoundWithinFifteenSecondsAndTakesNoStartBefore) {
    for (int silence = 1; silence <= 2; ++silence) {
        SCOPED_TRACE(silence);
        // The second silence starts at another point between the checks.
        if (silence == 2) run_program_ms(5300, 1);
        const uint64_t silent_at = mono_ms();
        boards_->mcu_silent = true;
        run_program_ms(4000, 1);
        EXPECT_FALSE(lan_start_accepted()) << "a start on a board unheard for 4 s\n" << log();
        ASSERT_TRUE(pump_until([] { return mcu_silent.load(); }, kLimitMs, 1)) << log();
        EXPECT_LE(mono_ms() - silent_at, 15000u) << log();
        boards_->mcu_silent = false;
        ASSERT_TRUE(wait([] { return !mcu_silent.load(); })) << log();
        ASSERT_NO_FATAL_FAILURE(box_ok("mcu_error_info"));
    }
}

// ---- a motor fault during the completion page's dripping countdown ---------------------------

// The countdown's end lifts the plate after a completed print, but not while a motor fault the
// board reported stands: a faulty motor is driven by nothing the printer does on its own.
TEST_F(BoardErrorScreens, TheDrippingCountdownsEndDrivesNoPlateAfterAMotorFault) {
    on_ui([] { resin_dripping_notice_create(); });
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait([this] { return engine_->log_has("[ dripping ] countdown shown"); })) << log();
    ASSERT_TRUE(wait([] { return hw_owner_holder() == HW_NONE; })) << log();
    ASSERT_TRUE(boards_->control("board-error=motor"));
    ASSERT_TRUE(wait([] { return box("motor_error_info") >= 0; })) << log();
    const int moves = boards_->count(0, 0x70, 0x13);
    // The countdown's five minutes, 20 ms a pass: heartbeats still come often enough.
    run_program_ms((DRIPPING_SECONDS + 2) * 1000, 20);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(boards_->count(0, 0x70, 0x13), moves) << "the plate was driven\n" << log();
    EXPECT_FALSE(shown(g_dripbox.shade));
    EXPECT_GE(box("motor_error_info"), 0);
}

// ---- the Z-axis page after a homing
// --------------------------------------------------------------

// The page's slider asks to home first; the board reports the homing done, and its state report
// (Z homed) comes well after that: the page unlocks and shows the height once it comes, and the
// next tap on the slider moves instead of asking again.
class ZAxisLateReport : public BoardErrorScreens {
  protected:
    // The state report comes this long after its request, far past the homing report's look.
    int report_ms() const override { return 400; }
};

TEST_F(ZAxisLateReport, ThePageUnlocksWhenTheStateReportSaysHomed) {
    devState.homingCpt[0] = 0;
    click(g_ui_mainpage.screen_tool_btn_z_axis_control);
    ASSERT_TRUE(wait([] { return current(SCREEN_CONTROL); })) << log();
    ASSERT_TRUE(
        wait([] { return lv_obj_has_state(g_ui_z_axis.Control_slider_1, LV_STATE_CHECKED); }));
    tap(g_ui_z_axis.Control_slider_1);
    ASSERT_TRUE(shown(g_ui_z_axis.notice_calibrate_shade)) << log();
    tap(g_ui_z_axis.notice_calibrate_btn_auto_leveling);  // Yes: home
    ASSERT_TRUE(wait([this] { return engine_->log_has("[ mcu ] 归零完成"); })) << log();
    ASSERT_TRUE(wait([] {
        return !lv_obj_has_state(g_ui_z_axis.Control_slider_1, LV_STATE_CHECKED) &&
               std::string(lv_label_get_text(g_ui_z_axis.Control_label_location)) != "---";
    })) << "the page stays locked after the homing\n"
        << log();
    EXPECT_EQ(boards_->count(0, 0x70, 0x00), 1);
    tap(g_ui_z_axis.Control_slider_1);
    EXPECT_FALSE(shown(g_ui_z_axis.notice_calibrate_shade)) << "asked to home again";
    EXPECT_EQ(boards_->count(0, 0x70, 0x00), 1);
}
}  // namespace
