// The notices around a print headless: the foreign-object warning's Ignore gate, the stop
// buttons that act only while a print runs, the questions that close when the print ends, the
// chamber temperature-drop check, the dripping countdown and its lift, and closing boxes after a
// language change.

#include <gtest/gtest.h>

// Before the board headers, whose global `status` its parameter would shadow.
#include "support/fake_command_runner.h"

#include <cmath>
#include <string>

#include "base/log.h"
#include "core/print_state.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_job.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "printing/machine_boxes.h"
#include "printing/print_controls.h"
#include "printing/print_notices.h"
#include "printing/sent_frames.h"
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {
// The tests here set the global print status, call the functions that open or start a notice, and
// then send LVGL events or advance its tick by hand, so minutes of countdown take no real time.
// They judge the result by the slots in guider_ui.msgbox, the global status and cancel flags, the
// print history state and the frames sent to the MCU. Those globals outlive a test, so the Notices
// fixture resets them around each test that uses it. Most behaviour is checked through tables of
// cases whose fixtures derive from Notices; the plain temperature rule needs no UI and is tested
// without it.
int g_spawned;

class Notices : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        lv_thread_register_main();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        foreign_Cancel_flag = 0;
        g_spawned = 0;
        // The real function must be saved before the pointer is overwritten, because TearDown puts
        // it back for whatever runs next in this process.
        real_spawn_ = foreign_ignore_thread_spawn;
        // The stub counts the request and returns 0 without running the routine it is given, so no
        // thread starts. It captures nothing, as a lambda must to convert to a plain function
        // pointer, which is why the counter lives at namespace scope.
        foreign_ignore_thread_spawn = [](void *(*)(void *)) {
            ++g_spawned;
            return 0;
        };
    }
    void TearDown() override {
        foreign_ignore_thread_spawn = real_spawn_;
        // NoticeClose switches the locale, and lookups by text depend on it, so each test hands
        // back English.
        lv_i18n_set_locale("en-GB");
        UiFixture::TearDown();
        // Their objects went with the toolkit heap.
        g_dripbox = ui_drip_box_t{};
        // temperature_check_timer_create keeps a check that is already running, so a pointer left
        // from a dead toolkit could pass for a live timer in the next test.
        temperature_drop_timer = nullptr;
        g_ui_printing = ui_printing_t{};
        stopping_shade_timeout_timer = nullptr;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        print_state_clear_error();
    }
    // Advances n seconds in steps of one. LVGL runs a due timer once per handler pass however late
    // it is, so a single jump of n * 1000 ms would give a one-second countdown one tick instead of
    // n.
    static void run_seconds(int n) {
        for (int i = 0; i < n; ++i) {
            lv_tick_inc(1000);
            lv_timer_handler();
        }
    }
    // Counts the slots whose shade still exists. A slot can hold a pointer to a deleted object,
    // and lv_obj_is_valid searches the live object tree for the address rather than reading
    // through it.
    static int open_boxes() {
        int n = 0;
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade)) ++n;
        return n;
    }
    // Looks a box up by its info text, translated into the current locale. The result is negative
    // when no box matches, and a box opened before a language change may not be found this way.
    static int slot_of(const char *phrase) {
        return message_box_find_by_info(lv_i18n_get_text(phrase));
    }
    // Runs the object's handlers at once, before returning. It bypasses LVGL's input handling, so
    // only the one event code given is delivered, and a disabled button would receive it too.
    static void click(lv_obj_t *obj, lv_event_code_t code = LV_EVENT_CLICKED) {
        lv_event_send(obj, code, nullptr);
    }
    // The null and validity tests must come before the flag test, which reads the object. Only the
    // object's own hidden flag counts, not that of a parent.
    static bool shown(lv_obj_t *obj) {
        return obj && lv_obj_is_valid(obj) && !lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN);
    }
    static std::string time_text() { return lv_label_get_text(g_dripbox.time); }
    // Counts the frames sent on CH_MCU with 0x70 and 0x13, which the dripping tests expect once at
    // the end of a full countdown and not before.
    static size_t lifts() { return SentFrames::of(CH_MCU, 0x70, 0x13).size(); }

    SentFrames sent_;
    int (*real_spawn_)(void *(*)(void *)) = nullptr;
};

// The dripping overlay's Skip: title, info, hourglass, then the button.
lv_obj_t *skip_button() {
    // The index counts from 0, so a child added ahead of the button in the overlay would shift it.
    return lv_obj_get_child(g_dripbox.box, 3);
}

// The "thick_resin" check box: the last child of the box.
lv_obj_t *thick_resin_box(int slot) {
    lv_obj_t *box = guider_ui.msgbox[slot].box;
    // The count is unsigned, so it is cast before the subtraction; with 5 children the index is 4.
    return lv_obj_get_child(box, int32_t(lv_obj_get_child_cnt(box)) - 1);
}
}  // namespace

TEST_F(Notices, ForeignIgnoreIsEnabledOnlyWhileThickResinIsChecked) {
    // Starts as true so that the change made by Ignore can be seen further down.
    Config.Residue_Detection = true;
    foreign_notice_create();
    int slot = slot_of("sentence_51");
    ASSERT_GE(slot, 0);
    lv_obj_t *ignore = guider_ui.msgbox[slot].btn_left;
    lv_obj_t *cb = thick_resin_box(slot);
    EXPECT_STREQ(lv_checkbox_get_text(cb), lv_i18n_get_text("thick_resin"));
    EXPECT_TRUE(lv_obj_has_state(ignore, LV_STATE_DISABLED));
    // The button is greyed out but stays visible, so the user can see that the choice exists.
    EXPECT_FALSE(lv_obj_has_flag(ignore, LV_OBJ_FLAG_HIDDEN));

    // Setting the state from code does not raise LV_EVENT_VALUE_CHANGED in LVGL, so the event that
    // the gate listens to is sent by hand.
    lv_obj_add_state(cb, LV_STATE_CHECKED);
    lv_event_send(cb, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_FALSE(lv_obj_has_state(ignore, LV_STATE_DISABLED));
    // Unchecking must lock the button again; the gate follows the box both ways rather than
    // opening once.
    lv_obj_clear_state(cb, LV_STATE_CHECKED);
    lv_event_send(cb, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_TRUE(lv_obj_has_state(ignore, LV_STATE_DISABLED));

    lv_obj_add_state(cb, LV_STATE_CHECKED);
    lv_event_send(cb, LV_EVENT_VALUE_CHANGED, nullptr);
    // An error is set first, so that PRINT_CAUSE_OK after the click proves that Ignore cleared it.
    print_state_set_error_cause(PRINT_CAUSE_FOREIGN_BODY);
    // With the directory in place a stray save of the configuration would have somewhere to land,
    // and the comparison with the text read before the click would catch it. A missing file
    // compares the same as an empty one.
    root_.mkdir("/customer");
    std::string before =
        root_.exists("/customer/config.txt") ? root_.read("/customer/config.txt") : "";
    click(ignore);
    run_ms(20);
    EXPECT_FALSE(Config.Residue_Detection);  // in memory only
    EXPECT_EQ(root_.exists("/customer/config.txt") ? root_.read("/customer/config.txt") : "",
              before);
    EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_OK);
    EXPECT_EQ(g_spawned, 1);
    EXPECT_EQ(open_boxes(), 0);
}

// A stop button of a notice, pressed while the print is in `status` (a box opened while its
// print ran may still be open when it has ended).
struct StopCase {
    const char *name;
    int status;
    int which;  // 0 high failure risk, 1 pressure sensor, 2 the stop box's Confirm
    bool stops;
    // Compared only when stops is true; the 0 in the other rows is not checked.
    int history_state;
};

class NoticeStop : public Notices, public ::testing::WithParamInterface<StopCase> {};

// Attaches each handler to a bare button instead of opening its box, so the handler's own status
// check is tested whatever the box would have offered. For example, PAUSED with which 0 must end
// with the cancel flag at 1, the status STOP_HAND and the history ePRINT_CANCEL.
TEST_P(NoticeStop, StopsOnlyARunningPrint) {
    const StopCase &c = GetParam();
    G_EnumZVQDLPPrintPrintStatus = c.status;
    // A known starting value that tells the handlers apart: the risk and stop-box handlers must
    // replace it with ePRINT_CANCEL, while the pressure handler must leave ePRINT_ERROR standing.
    his_file_set_state(ePRINT_ERROR);
    if (c.which == 0) {
        lv_obj_t *btn = lv_btn_create(lv_scr_act());
        lv_obj_add_event_cb(btn, high_fail_risk_stop_event_handler, LV_EVENT_ALL, nullptr);
        click(btn);
    } else if (c.which == 2) {
        lv_obj_t *btn = lv_btn_create(lv_scr_act());
        lv_obj_add_event_cb(btn, printing_confirm_stop_event_handler, LV_EVENT_ALL, nullptr);
        click(btn);
    } else {
        lv_obj_t *btn = lv_btn_create(lv_scr_act());
        lv_obj_add_event_cb(btn, pressure_sensor_error_btn_event, LV_EVENT_ALL, nullptr);
        click(btn, LV_EVENT_CLICKED);  // only the short click counts
        EXPECT_EQ(G_PrintingCancel.load(), 0);
        click(btn, LV_EVENT_SHORT_CLICKED);
    }
    EXPECT_EQ(G_PrintingCancel.load(), c.stops ? 1 : 0);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), c.stops ? int(STOP_HAND) : c.status);
    if (c.stops) {
        EXPECT_EQ(his_file.fileState, c.history_state);
    }
    // The pressure-sensor stop also records its cause, so the print ends as an error and not as a
    // user's cancel.
    if (c.stops && c.which == 1) {
        EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_SG_OFFLINE);
    }
}

// In the row where a stop is already under way, the status is STOP_HAND whether or not the handler
// acts. Only the cancel flag staying at 0 shows that the second press was ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, NoticeStop,
    ::testing::Values(StopCase{"RiskWhilePrinting", PRINTING, 0, true, ePRINT_CANCEL},
                      StopCase{"RiskWhilePaused", PAUSED, 0, true, ePRINT_CANCEL},
                      StopCase{"RiskAfterThePrintEnded", IDLE, 0, false, 0},
                      StopCase{"RiskOnTheCompletionPage", COMPLETE, 0, false, 0},
                      StopCase{"RiskWhileTheStopIsUnderWay", STOP_HAND, 0, false, 0},
                      StopCase{"PressureWhilePrinting", PRINTING, 1, true, ePRINT_ERROR},
                      StopCase{"PressureAfterThePrintEnded", IDLE, 1, false, 0},
                      StopCase{"PressureWhileThePrintEnds", STOPING, 1, false, 0},
                      StopCase{"StopBoxWhilePrinting", PRINTING, 2, true, ePRINT_CANCEL},
                      StopCase{"StopBoxOnTheCompletionPage", COMPLETE, 2, false, 0},
                      StopCase{"StopBoxWhileThePrintEnds", STOPPED, 2, false, 0}),
    CaseName());

// The boxes that act on a print, opened in `status`: Ignore and Stop Printing (the action, right
// and orange, which stops the print) only while a print is under way; else only OK, which
// closes the box and leaves the print's end as it is.
struct ActionBoxCase {
    const char *name;
    int which;  // 0 high failure risk, 1 pressure sensor
    int status;
    // True when the box must offer Ignore and Stop Printing, false when it must offer OK alone.
    bool action;
};

class PrintActionBox : public Notices, public ::testing::WithParamInterface<ActionBoxCase> {};

// Opens the real box in the given status, checks its buttons, then presses the one that matters
// and checks the print and its history. It complements NoticeStop, which tests the handlers
// without their boxes.
TEST_P(PrintActionBox, OffersItsPrintActionOnlyWhileAPrintRuns) {
    const ActionBoxCase &c = GetParam();
    G_EnumZVQDLPPrintPrintStatus = c.status;
    // Chosen so that a wrong write shows: with an action, the risk stop must turn ePRINT_ERROR
    // into ePRINT_CANCEL; without one, ePRINT_COMPLETE must survive the OK.
    const int end_before = c.action ? ePRINT_ERROR : ePRINT_COMPLETE;
    his_file_set_state(end_before);
    const char *info = c.which == 0 ? "sentence_52" : "pressure_sensor_error_info";
    if (c.which == 0)
        print_high_fail_risk_msgbox_create();
    else
        pressure_sensor_error_box(1);  // the report was raised while a print ran
    int slot = slot_of(info);
    ASSERT_GE(slot, 0);
    // A copy of the slot, so the pointers read here stay at hand even if closing the box changes
    // the slot.
    const ui_msgbox_t m = guider_ui.msgbox[slot];
    if (c.action) {
        // The two boxes use different translation keys for the same button, "Ignore" and "ignore".
        EXPECT_STREQ(lv_label_get_text(m.label_left),
                     lv_i18n_get_text(c.which == 0 ? "Ignore" : "ignore"));
        ASSERT_TRUE(m.btn_right && lv_obj_is_valid(m.btn_right));
        EXPECT_STREQ(lv_label_get_text(m.label_right), lv_i18n_get_text("Stop_Printing"));
        EXPECT_EQ(lv_color_to32(lv_obj_get_style_bg_color(m.btn_right, LV_PART_MAIN)),
                  lv_color_to32(lv_color_hex(UI_COLOR_ORANGE)));
        // A real short tap in LVGL delivers SHORT_CLICKED and then CLICKED. Both are sent because
        // the boxes act on different ones: the pressure stop on the first, the risk stop on the
        // second.
        click(m.btn_right, LV_EVENT_SHORT_CLICKED);
        click(m.btn_right);
        EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), int(STOP_HAND));
        EXPECT_EQ(G_PrintingCancel.load(), 1);
        EXPECT_EQ(his_file_state(), c.which == 0 ? ePRINT_CANCEL : ePRINT_ERROR);
    } else {
        EXPECT_FALSE(m.btn_right && lv_obj_is_valid(m.btn_right)) << "no print to act on";
        EXPECT_STREQ(lv_label_get_text(m.label_left), lv_i18n_get_text("OK"));
        click(m.btn_left, LV_EVENT_SHORT_CLICKED);
        click(m.btn_left);
        EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), c.status);
        EXPECT_EQ(G_PrintingCancel.load(), 0);
        EXPECT_EQ(his_file_state(), end_before);
    }
    EXPECT_LT(slot_of(info), 0) << "every button closes its box";
}

// Preparing, paused and resuming count as a print under way; a stop in progress does not, since
// there is nothing left to stop.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintActionBox,
    ::testing::Values(ActionBoxCase{"RiskWhilePrinting", 0, PRINTING, true},
                      ActionBoxCase{"RiskWhilePaused", 0, PAUSED, true},
                      ActionBoxCase{"RiskWhilePreparing", 0, PREPARE_PRINT, true},
                      ActionBoxCase{"RiskWhileTheStopIsUnderWay", 0, STOP_HAND, false},
                      ActionBoxCase{"RiskWhileThePrintEnds", 0, STOPING, false},
                      ActionBoxCase{"RiskOnTheCompletionPage", 0, COMPLETE, false},
                      ActionBoxCase{"RiskWhileIdle", 0, IDLE, false},
                      ActionBoxCase{"PressureWhilePrinting", 1, PRINTING, true},
                      ActionBoxCase{"PressureWhileResuming", 1, RESUMING, true},
                      ActionBoxCase{"PressureWhileTheStopIsUnderWay", 1, STOP_HAND, false},
                      ActionBoxCase{"PressureWhileThePrintEnds", 1, STOPPED, false},
                      ActionBoxCase{"PressureOnTheCompletionPage", 1, COMPLETE, false}),
    CaseName());

// A pressure-sensor box opened while the print ran keeps only its OK once the print has ended;
// its error stays told.
TEST_F(Notices, PressureSensorBoxLosesItsStopWhenThePrintEnds) {
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    pressure_sensor_error_box(1);
    int slot = slot_of("pressure_sensor_error_info");
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(lv_obj_is_valid(guider_ui.msgbox[slot].btn_right));
    // The status changes before the close call, as it does when a print ends, so the box is judged
    // against a print that is already over.
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    ui_async_close_print_questions();
    // Looked up again because the box that remains need not be in the same slot as before.
    slot = slot_of("pressure_sensor_error_info");
    ASSERT_GE(slot, 0);
    const ui_msgbox_t m = guider_ui.msgbox[slot];
    EXPECT_FALSE(m.btn_right && lv_obj_is_valid(m.btn_right));
    EXPECT_STREQ(lv_label_get_text(m.label_left), lv_i18n_get_text("OK"));
    EXPECT_EQ(open_boxes(), 1);
    // A second pass must neither remove the remaining OK box nor add another.
    print_questions_close();  // once is enough
    EXPECT_EQ(open_boxes(), 1);
    click(m.btn_left);
    EXPECT_EQ(open_boxes(), 0);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), int(COMPLETE));
}

// A question about the running print, open when the print ends.
struct QuestionCase {
    const char *name;
    bool (*open)();  // opens it; true when it shows
};

// Each case supplies a function that opens one kind of question, so a single test body covers
// questions of quite different make.
class PrintEndQuestion : public Notices, public ::testing::WithParamInterface<QuestionCase> {
  protected:
    void TearDown() override {
        g_ui_printing = ui_printing_t{};
        Notices::TearDown();
    }
};

// Goes through the pause button's real handler on a bare button, which must answer with a message
// box.
bool open_pause_question() {
    lv_obj_t *pause = lv_btn_create(lv_scr_act());
    lv_obj_add_event_cb(pause, screen_Printing_imgbtn_3_event_handler, LV_EVENT_ALL, nullptr);
    lv_event_send(pause, LV_EVENT_CLICKED, nullptr);
    return message_box_find_by_info(lv_i18n_get_text("sentence_49")) >= 0;
}
// The stop question is a container on the printing screen, not a message box. It is created
// hidden, so finding it visible afterwards proves that the handler showed it.
bool open_stop_question() {
    g_ui_printing.cont_End = lv_obj_create(lv_scr_act());
    lv_obj_add_flag(g_ui_printing.cont_End, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t *stop = lv_btn_create(lv_scr_act());
    lv_obj_add_event_cb(stop, screen_Printing_imgbtn_4_event_handler, LV_EVENT_ALL, nullptr);
    lv_event_send(stop, LV_EVENT_CLICKED, nullptr);
    return !lv_obj_has_flag(g_ui_printing.cont_End, LV_OBJ_FLAG_HIDDEN);
}
// From 22 down to 10 is a drop of 12 and ends below 15, so the check must warn. The inclusive loop
// runs one second past the period: a period of 300000 ms gives 301 steps. It steps by hand because
// the fixture's run_seconds is protected.
bool open_temperature_drop() {
    Config.LowTemp_Alert = true;
    start_temperature = 22.0f;
    temper_val = 10.0f;
    temperature_check_timer_create();
    for (uint32_t ms = 0; ms <= TEMPERATURE_CHECK_MS; ms += 1000) {
        lv_tick_inc(1000);
        lv_timer_handler();
    }
    return message_box_find_by_info(lv_i18n_get_text("temp_drop_info")) >= 0;
}

TEST_P(PrintEndQuestion, ClosesWhenThePrintEndsAndLeavesOtherBoxesOpen) {
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    // An unrelated box that must outlive the print, so closing everything would fail the test as
    // surely as closing nothing.
    ASSERT_GE(message_box_create("Other", "unrelated", nullptr, "OK", nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              0);
    ASSERT_TRUE(GetParam().open());
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    ui_async_close_print_questions();
    EXPECT_EQ(open_boxes(), 1);
    EXPECT_GE(message_box_find_by_info("unrelated"), 0);
    // Only the stop case creates this container; in the others the pointer is null, which shown
    // also reports as not visible.
    EXPECT_FALSE(shown(g_ui_printing.cont_End));
    print_questions_close();  // nothing left to close
    EXPECT_EQ(open_boxes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PrintEndQuestion,
                         ::testing::Values(QuestionCase{"Pause", open_pause_question},
                                           QuestionCase{"Stop", open_stop_question},
                                           QuestionCase{"TemperatureDrop", open_temperature_drop}),
                         CaseName());

struct DropCase {
    const char *name;
    float start, now;
    bool warns;
};

class TemperatureDrop : public ::testing::TestWithParam<DropCase> {};

// Both conditions must hold: the reading is at most 15 and the drop is at least 8. So 23 to 15
// warns, 23.1 to 15.1 does not because the reading is above 15, and 15 to 7.1 does not because the
// drop is 7.9. A reading of -20.5 and a NaN on either side give no warning however large the drop
// seems.
TEST_P(TemperatureDrop, WarnsAtFifteenOrBelowAfterADropOfEight) {
    const DropCase &c = GetParam();
    EXPECT_EQ(temperature_drop_warns(c.start, c.now), c.warns);
}

INSTANTIATE_TEST_SUITE_P(Table, TemperatureDrop,
                         ::testing::Values(DropCase{"FifteenAfterADropOfEight", 23.0f, 15.0f, true},
                                           DropCase{"FifteenPointOne", 23.1f, 15.1f, false},
                                           DropCase{"DropOfEightAtSeven", 15.0f, 7.0f, true},
                                           DropCase{"DropOfSevenPointNine", 15.0f, 7.1f, false},
                                           DropCase{"BelowMinusTwentyIsNoReading", 0.0f, -20.5f,
                                                    false},
                                           DropCase{"CurrentNaN", 30.0f, NAN, false},
                                           DropCase{"StartNaN", NAN, 5.0f, false}),
                         CaseName());

// The 5-minute check during a print with the chamber 12 °C colder than at the start.
struct CheckCase {
    const char *name;
    bool alert_on;
    int status;
    // timer_made and warns differ when the print has ended or is ending: the timer is still
    // created, and the status is looked at when it fires.
    bool timer_made, warns;
};

class TemperatureCheck : public Notices, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(TemperatureCheck, WarnsOnceThenEnds) {
    const CheckCase &c = GetParam();
    Config.LowTemp_Alert = c.alert_on;
    start_temperature = 22.0f;
    temper_val = 10.0f;
    G_EnumZVQDLPPrintPrintStatus = c.status;
    temperature_check_timer_create();
    ASSERT_EQ(temperature_drop_timer != nullptr, c.timer_made);
    // Stops 100 ms short of the period, where no box may be open yet; the next 200 ms cross it.
    run_ms(TEMPERATURE_CHECK_MS - 100);
    EXPECT_EQ(slot_of("temp_drop_info"), -1);
    run_ms(200);
    EXPECT_EQ(slot_of("temp_drop_info") >= 0, c.warns);
    // Null in each row, whether the check warned, ended silently or was never started.
    EXPECT_EQ(temperature_drop_timer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemperatureCheck,
    ::testing::Values(CheckCase{"Printing", true, PRINTING, true, true},
                      CheckCase{"SwitchedOff", false, PRINTING, false, false},
                      CheckCase{"PrintEndedSilently", true, COMPLETE, true, false},
                      CheckCase{"PrintEndingSilently", true, STOPING, true, false},
                      CheckCase{"PrintStoppingSilently", true, STOP_HAND, true, false}),
    CaseName());

TEST_F(Notices, TemperatureCheckKeepsRunningWhileTheChamberIsWarm) {
    Config.LowTemp_Alert = true;
    start_temperature = 22.0f;
    // 20 is above 15 and only 2 below the start, so the first check passes without a warning and
    // the timer must live on.
    temper_val = 20.0f;
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    temperature_check_timer_create();
    lv_timer_t *first = temperature_drop_timer;
    temperature_check_timer_create();  // a second start keeps the running check
    EXPECT_EQ(temperature_drop_timer, first);
    run_ms(TEMPERATURE_CHECK_MS + 100);
    EXPECT_NE(temperature_drop_timer, nullptr);
    // 14 is exactly 8 below 22 and under 15, so the next check must warn and then end the timer.
    temper_val = 14.0f;
    run_ms(TEMPERATURE_CHECK_MS);
    EXPECT_GE(slot_of("temp_drop_info"), 0);
    EXPECT_EQ(temperature_drop_timer, nullptr);
}

// The dripping countdown after a completed print.
struct DripCase {
    const char *name;
    int skip_at;         // seconds into the countdown; -1 never
    int print_start_at;  // a new print begins; -1 never
    // The status set just before the last tick; -1 keeps whatever the countdown left, such as
    // PRINTING when a new print began.
    int status_at_end;
    bool lifts;
    // Has a default so that the rows that never leave the screen can omit it.
    int leave_at = -1;  // the screen it showed on is left; -1 never
};

class Dripping : public Notices, public ::testing::WithParamInterface<DripCase> {};

// Runs the countdown second by second, with the row's event in the middle, and checks that the
// lift is sent on the last tick, not earlier and not twice.
TEST_P(Dripping, LiftsAfterExactlyThreeHundredTicks) {
    const DripCase &c = GetParam();
    resin_dripping_notice_create();
    ASSERT_FALSE(shown(g_dripbox.shade));
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    // The overlay belongs to the screen it appears on, so the printing screen is loaded before the
    // countdown starts.
    ui_LoadScreen(SCREEN_PRINTING, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    dripping_timer_show_start();
    EXPECT_TRUE(shown(g_dripbox.shade));
    EXPECT_EQ(time_text(), "05:00");
    run_seconds(1);
    EXPECT_EQ(time_text(), "04:59");
    // One second has passed already and s counts the seconds gone. With 300 seconds the loop adds
    // 298, which makes 299, so the tick that may lift is left for after the status change below.
    for (int s = 1; s < DRIPPING_SECONDS - 1; ++s) {
        if (s == c.skip_at) click(skip_button(), LV_EVENT_SHORT_CLICKED);
        if (s == c.print_start_at) G_EnumZVQDLPPrintPrintStatus = PRINTING;
        if (s == c.leave_at) {
            ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
            // Leaving the screen must hide the overlay at once, before another tick runs.
            EXPECT_FALSE(shown(g_dripbox.shade)) << "left over the next screen";
        }
        run_seconds(1);
    }
    EXPECT_EQ(lifts(), 0u);
    G_EnumZVQDLPPrintPrintStatus =
        c.status_at_end == -1 ? G_EnumZVQDLPPrintPrintStatus.load() : c.status_at_end;
    run_seconds(1);
    EXPECT_EQ(lifts(), c.lifts ? 1u : 0u);
    // Each lift must carry 314.0 as its first value; the loop has nothing to check in the rows
    // without a lift.
    for (const auto &f : SentFrames::of(CH_MCU, 0x70, 0x13)) {
        EXPECT_EQ(SentFrames::float_at(f, 0), 314.0f);
    }
    EXPECT_FALSE(shown(g_dripbox.shade));
    // Further seconds must not send a second lift, so the countdown has to end after its last
    // tick.
    run_seconds(5);
    EXPECT_EQ(lifts(), c.lifts ? 1u : 0u);
}

// COMPLETE and IDLE at the end allow the lift. A new print, a stop in progress, a Skip or leaving
// the screen prevents it, because the plate is no longer free to move or the user has declined.
INSTANTIATE_TEST_SUITE_P(
    Table, Dripping,
    ::testing::Values(DripCase{"Completed", -1, -1, COMPLETE, true},
                      DripCase{"BackToIdle", -1, -1, IDLE, true},
                      DripCase{"SkipNeverLifts", 120, -1, COMPLETE, false},
                      DripCase{"APrintStartedMeanwhile", -1, 100, -1, false},
                      DripCase{"AnotherPrintStopping", -1, -1, STOP_HAND, false},
                      DripCase{"ItsScreenLeftNeverLifts", -1, -1, COMPLETE, false, 120}),
    CaseName());

// After 42 seconds the display would stand at 04:18. The pause of 1000 seconds is longer than the
// whole countdown, so one that kept running unseen would have expired; the restart must show the
// full five minutes.
TEST_F(Notices, ANewCountdownStartsFromFiveMinutes) {
    resin_dripping_notice_create();
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    dripping_timer_show_start();
    run_seconds(42);
    click(skip_button(), LV_EVENT_SHORT_CLICKED);
    run_seconds(1000);  // paused
    dripping_timer_show_start();
    EXPECT_EQ(time_text(), "05:00");
    run_seconds(1);
    EXPECT_EQ(time_text(), "04:59");
}

// The boxes the print end closes, opened in one language and closed in another.
struct CloseCase {
    const char *name;
    int which;  // 0 high failure risk, 1 foreign object
    // Null means that the language stays the same between opening and closing.
    const char *locale_between;
};

class NoticeClose : public Notices, public ::testing::WithParamInterface<CloseCase> {};

// Searching for the notice by its translated text could miss it after the language changed, as the
// search would use the new language's words. The notice therefore has to be closed by its
// remembered slot.
TEST_P(NoticeClose, ClosedByTheSlotItOpenedIn) {
    const CloseCase &c = GetParam();
    // Another box stays: only the notice goes.
    message_box_create("Other", "other", nullptr, "OK", nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    if (c.which == 0)
        print_high_fail_risk_msgbox_create();
    else
        foreign_notice_create();
    ASSERT_EQ(open_boxes(), 2);
    if (c.locale_between) {
        // Zero means the locale was found; otherwise the case would run on without the switch it
        // is meant to test.
        ASSERT_EQ(lv_i18n_set_locale(c.locale_between), 0);
    }
    if (c.which == 0)
        print_high_fail_risk_msgbox_destroy();
    else
        ui_async_close_foreign_notice();
    // No timer runs between the close and this count, so the notice must be gone when the call
    // returns.
    EXPECT_EQ(open_boxes(), 1);
    EXPECT_GE(message_box_find_by_info("other"), 0);
    // Closing again finds nothing to close.
    if (c.which == 0)
        print_high_fail_risk_msgbox_destroy();
    else
        foreign_notice_destroy();
    EXPECT_EQ(open_boxes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, NoticeClose,
                         ::testing::Values(CloseCase{"RiskSameLanguage", 0, nullptr},
                                           CloseCase{"RiskAfterSwitchToJapanese", 0, "en-JA"},
                                           CloseCase{"ForeignSameLanguage", 1, nullptr},
                                           CloseCase{"ForeignAfterSwitchToGerman", 1, "en-DE"}),
                         CaseName());

TEST_F(Notices, AClosedNoticeLeavesALaterBoxInItsSlotAlone) {
    foreign_notice_create();
    int slot = slot_of("sentence_51");
    ASSERT_GE(slot, 0);
    // Deletes the box directly instead of through foreign_notice_destroy, so the notice's own
    // record of its slot is not cleared by that call.
    lv_obj_del(guider_ui.msgbox[slot].box_shade);  // answered by the user
    int other = message_box_create("Other", "other", nullptr, "OK", nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    // The new box must land in the freed slot, or the test would pass without having tried the
    // mix-up it is about.
    ASSERT_EQ(other, slot);
    // Must notice that its own box is gone and leave the slot's new owner open.
    foreign_notice_destroy();
    EXPECT_EQ(open_boxes(), 1);
}
