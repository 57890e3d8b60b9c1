// The printing screen without a print: its setters with and without the screen (cuts, ids out
// of range, setters from another thread), the overlays by status, the stopping-shade watchdog on
// the test tick, editing of the job parameters, the zonal text, the completion page's ways out
// and the print-options panel.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/print_state.h"
#include "core/ui_thread.h"
#include "files/print_handoff.h"  // first_print_test
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // box
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"  // print_time_used
#include "machine/print/print_zonal.h"
#include "machine/print/print_record.h"
#include "calibration/zonal_exposure.h"
#include "pictures.h"
#include "printing/print_options.h"
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "ui/shared_handlers.h"  // anim_opa_cb
#include "support/ui_fixture.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/value_text.h"
#include "ui/msgbox.h"

namespace {

// Fixture that starts each case with the printing model idle: no file, no zonal data, an empty
// print state. SetUp does not build the screen. A case calls build() when it wants widgets, so the
// same setters can be run against the model alone, against a live screen, or first one and then
// the other. shown() and text() read the widgets, stored() reads the model, and tap() and
// in_language() drive them.
class PrintingScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        // These are process-wide globals that outlive a fixture object. Without the reset, a case
        // would begin with the status, file path or zonal flag that the case before it left
        // behind.
        g_print_state = print_state_t{};
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        printFilePath[0] = '\0';
        first_print_test = 0;
        zonal_exposure_data = ui_zonal_exposure_data_t{};
        g_zonal_exposure_test = 0;
    }
    // The screen is deleted before g_ui_printing is cleared, because that structure holds the
    // pointer the deletion needs. A case that deletes the screen and clears the structure itself
    // leaves a null pointer here, which skips a second deletion. The locale goes back to English
    // for the cases that changed it, and the base class tears down last.
    void TearDown() override {
        lv_i18n_set_locale("en-GB");
        if (g_ui_printing.screen_Printing) lv_obj_del(g_ui_printing.screen_Printing);
        g_ui_printing = ui_printing_t{};
        UiFixture::TearDown();
    }
    // The fatal assertion returns from build() and not from the case that called it: after a
    // failure here the case is marked failed but still runs its next lines.
    static void build() {
        setup_scr_screen_Printing();
        ASSERT_TRUE(ui_printing_exists());
    }
    // A null or already deleted widget counts as not shown, so callers can pass a field of
    // g_ui_printing without checking it. The test reads the object's own hidden flag and not its
    // parents': a child of a hidden panel still counts as shown.
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    static std::string text(lv_obj_t *label) { return lv_label_get_text(label); }
    // LVGL ends a real short press with these two events in this order, so a handler bound to
    // either one runs. Sending them directly skips hit testing: the handler is reached even when
    // the widget is hidden, covered or disabled.
    static void tap(lv_obj_t *o) {
        lv_event_send(o, LV_EVENT_SHORT_CLICKED, nullptr);
        lv_event_send(o, LV_EVENT_CLICKED, nullptr);
    }
    // The texts of the language at `Config.language` index `language`; English again after.
    static void in_language(int language) {
        // The index is set before the init, so that the init already sees the new language. Cases
        // call this before build(), so that the texts written while the screen is built are in
        // that language too.
        Config.language = language;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    }
    // Reads from a snapshot of the model, so it works with no screen built. The index is not
    // checked here; callers must pass a valid parameter id, which is why ParamLabel::run replaces
    // an invalid one before it asks.
    static std::string stored(int which) {
        print_state_t s = print_state_snapshot();
        return s.param_text[which];
    }
};

// ---- setters ----

struct ParamCase {
    const char *name;
    // The id handed to the setter. It may lie outside 0 to UI_PRINT_PARAM_MAX - 1 on purpose, to
    // show that such a call is ignored.
    int which;
    const char *text;  // null: a null text
    const char *want;  // what the model holds afterwards (it starts as "old")
};

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The table below keeps c_str() pointers into these four strings. They have to stay constants at
// namespace scope, alive and unchanged for the whole run; temporaries would leave the cases
// pointing at freed text.
const std::string LONG_ASCII = repeat("x", 70);
// One byte plus 30 times 3 is 91 bytes, well over the 63 that are kept. The leading "a" matters:
// 63 is exactly 21 three-byte characters, so without it a plain byte cut would land between two
// characters and the case would prove nothing.
const std::string LONG_CJK = "a" + repeat("\xE4\xB8\xAD", 30);  // "a" and 30 x U+4E2D
const std::string CUT_ASCII = repeat("x", 63);
// After "a" and 20 characters, 61 bytes are used; a 21st character would end at byte 64, past the
// limit of 63, so it is dropped whole.
const std::string CUT_CJK = "a" + repeat("\xE4\xB8\xAD", 20);  // 61 bytes: never half a glyph

class ParamLabel : public PrintingScreen, public ::testing::WithParamInterface<ParamCase> {
  protected:
    // Writes "old" first and the case's text second, so an ignored call shows up as "old" still
    // being there. The model is compared in both modes. The label is compared just when the screen
    // is built and the id is one mapped to a label here; for other ids the pointer stays null and
    // the check is skipped.
    void run(bool with_screen) {
        const ParamCase &c = GetParam();
        if (with_screen) build();
        // An id out of range has no slot to read back, so slot 1 is watched instead: it must keep
        // "old" when the call with the bad id is made.
        int slot = c.which >= 0 && c.which < UI_PRINT_PARAM_MAX ? c.which : 1;
        ui_printing_set_param_label(slot, "old");
        ui_printing_set_param_label(c.which, c.text);
        EXPECT_EQ(stored(slot), c.want);
        if (with_screen && slot != UI_PRINT_PARAM_LIFT_SPEED) {
            // Id 2 has no label of its own; the others show what the model holds.
            static lv_obj_t *ui_printing_t::*const label_of[] = {
                &ui_printing_t::label_file_name, &ui_printing_t::label_bt_Lifting_Distance};
            // The two-entry table is indexed by the id itself, so its order must follow ids 0 and
            // 1. The next two lines add the labels of two higher ids.
            lv_obj_t *label = slot < 2 ? g_ui_printing.*label_of[slot] : nullptr;
            if (slot == UI_PRINT_PARAM_LABEL_88) label = g_ui_printing.label_88;
            if (slot == UI_PRINT_PARAM_EXPOSURE_TIME) label = g_ui_printing.label_Exposure_Time;
            // A label cut with dots shows only the start of what it holds.
            if (label && lv_label_get_long_mode(label) == LV_LABEL_LONG_DOT) {
                // In this mode LVGL writes the dots into the label's own text, so reading it back
                // gives the shortened form. Ten bytes are a fair prefix for the Chinese name as
                // well: "a" and three whole characters.
                EXPECT_EQ(text(label).substr(0, 10), std::string(c.want).substr(0, 10));
            } else if (label) {
                EXPECT_EQ(text(label), c.want);
            }
        }
    }
};

TEST_P(ParamLabel, WithoutTheScreen) {
    run(false);
}
TEST_P(ParamLabel, WithTheScreen) {
    run(true);
}

// Each row runs twice, once per TEST_P above. UI_PRINT_PARAM_MAX is the first id past the end and
// -1 the last one before the start, so the two ignored ids cover both edges of the range. The null
// row shows that a null text leaves the old one in place.
INSTANTIATE_TEST_SUITE_P(
    Table, ParamLabel,
    ::testing::Values(ParamCase{"FileName", UI_PRINT_PARAM_FILE_NAME, "part.vxm", "part.vxm"},
                      ParamCase{"LongNameCutAt63", UI_PRINT_PARAM_FILE_NAME, LONG_ASCII.c_str(),
                                CUT_ASCII.c_str()},
                      ParamCase{"ChineseNameCutOnACharacter", UI_PRINT_PARAM_LABEL_88,
                                LONG_CJK.c_str(), CUT_CJK.c_str()},
                      ParamCase{"ExposureTime", UI_PRINT_PARAM_EXPOSURE_TIME, "2.50 s", "2.50 s"},
                      ParamCase{"IdWithoutALabelIsStored", UI_PRINT_PARAM_LIFT_SPEED, "1 + 2",
                                "1 + 2"},
                      ParamCase{"Id22Ignored", UI_PRINT_PARAM_MAX, "new", "old"},
                      ParamCase{"NegativeIdIgnored", -1, "new", "old"},
                      ParamCase{"NullIgnored", UI_PRINT_PARAM_FILE_NAME, nullptr, "old"}),
    CaseName());

TEST_F(PrintingScreen, AddressIsCutAt31AndNullIgnored) {
    build();
    ui_printing_set_ip_label("IP 192.168.100.200");
    // A null address must leave the label as it was, which the next check shows by still finding
    // the first address.
    ui_printing_set_ip_label(nullptr);
    EXPECT_EQ(text(g_ui_printing.label_file_name_val), "IP 192.168.100.200");
    std::string long_ip = repeat("9", 40);
    ui_printing_set_ip_label(long_ip.c_str());
    // The exact length of 31 is checked in the model; the label is compared by its first ten
    // characters alone.
    EXPECT_EQ(std::string(print_state_snapshot().ip_text), repeat("9", 31));
    EXPECT_EQ(text(g_ui_printing.label_file_name_val).substr(0, 10), repeat("9", 10));
}

// The first two calls come before build(), when there are no widgets to change. After it, 140 is
// held to 100 on the bar and in its text, and -3 is held to 0.
TEST_F(PrintingScreen, ProgressIsClampedAndAScreenBuiltLaterShowsTheModel) {
    ui_printing_set_layer(12, 340);
    ui_printing_set_progress(140);
    build();
    ui_printing_set_progress(140);
    EXPECT_EQ(lv_bar_get_value(g_ui_printing.bar_1), 100);
    EXPECT_EQ(text(g_ui_printing.label_5), "100");
    ui_printing_set_progress(-3);
    EXPECT_EQ(lv_bar_get_value(g_ui_printing.bar_1), 0);
    ui_printing_set_layer(13, 340);
    EXPECT_EQ(text(g_ui_printing.label_layer), "13 / 340");
}

TEST_F(PrintingScreen, TheProgressBarGrowsToItsValueInOneSecond) {
    build();
    lv_obj_t *bar = g_ui_printing.bar_1;
    EXPECT_EQ(lv_obj_get_style_anim_time(bar, LV_PART_MAIN), 1000u);
    // The running animations are counted before the change, so the endless ones already on the
    // screen do not disturb the result; the bar's own animation is the one that comes and goes on
    // top of that count.
    uint16_t before = lv_anim_count_running();
    ui_printing_set_progress(40);
    // LVGL reports the target of a running bar animation as the bar's value, so 40 is read at once
    // although the drawn bar is still growing. The end is seen through the animation count: still
    // running at 500 ms, gone at 500 + 600 = 1100 ms.
    EXPECT_EQ(lv_bar_get_value(bar), 40);
    EXPECT_EQ(lv_anim_count_running(), before + 1);  // the bar's value animation
    run_ms(500);
    EXPECT_EQ(lv_anim_count_running(), before + 1);
    run_ms(600);
    EXPECT_EQ(lv_anim_count_running(), before);
}

TEST_F(PrintingScreen, ThePreheatAndStirTextsBreatheEveryTwoSeconds) {
    build();
    for (lv_obj_t *label : {g_ui_printing.preheat_info, g_ui_printing.stir_info}) {
        // An animation is looked up by its object and its callback, so the breathing must be
        // driven through anim_opa_cb for this to find it.
        lv_anim_t *a = lv_anim_get(label, anim_opa_cb);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->time + a->playback_delay + a->playback_time, 2100u);
        EXPECT_EQ(a->repeat_cnt, LV_ANIM_REPEAT_INFINITE);
    }
    // Half a breath in, the text has faded out.
    run_ms(1000);
    EXPECT_LT(lv_obj_get_style_opa(g_ui_printing.preheat_info, LV_PART_MAIN), 10);
    // 1000 + 1100 = 2100 ms is one full cycle of the times summed above, so the text is close to
    // full opacity again, which is 255 in LVGL.
    run_ms(1100);
    EXPECT_GT(lv_obj_get_style_opa(g_ui_printing.preheat_info, LV_PART_MAIN), 245);
    // The animations go with the screen.
    lv_obj_t *pre = g_ui_printing.preheat_info;
    lv_obj_del(g_ui_printing.screen_Printing);
    g_ui_printing = ui_printing_t{};
    // The label is freed by now, and its address serves purely as a search key: lv_anim_get
    // compares pointers without following them, and a null callback matches any animation on that
    // object.
    EXPECT_EQ(lv_anim_get(pre, nullptr), nullptr);
}

// The print thread calls the setters while the UI thread draws: every widget change happens
// under `mutex` (this runs under ThreadSanitizer in the tsan build).
TEST_F(PrintingScreen, SettersFromThePrintThreadTakeTheUiLock) {
    build();
    // The second thread stands where the print thread would and calls the setters without locking
    // anything itself, because taking the lock is the setters' part. The case would report a race
    // or a broken widget tree if one of them changed a widget outside it.
    std::thread printer([] {
        for (int i = 0; i < 200; ++i) {
            ui_printing_set_layer(i, 200);
            ui_printing_set_progress(i / 2);
            ui_printing_set_param_label(UI_PRINT_PARAM_EXPOSURE_TIME, i % 2 ? "2.00 s" : "3.00 s");
            ui_printing_invalidate_slice_img();
        }
    });
    for (int i = 0; i < 50; ++i) {
        // This thread draws, so it holds the same mutex around the LVGL handler. It is released
        // between rounds to let the setters in.
        pthread_mutex_lock(&mutex);
        lv_timer_handler();
        pthread_mutex_unlock(&mutex);
    }
    // The join comes before the label is read: after it no other thread touches the widgets, and
    // the loop's last round, i = 199, has surely been written, which gives "199 / 200".
    printer.join();
    EXPECT_EQ(text(g_ui_printing.label_layer), "199 / 200");
}

// ---- overlays and the watchdog ----

TEST_F(PrintingScreen, StoppingShadeOnceThenTheCompletionPage) {
    build();
    ui_printing_t &u = g_ui_printing;
    ui_printing_set_status(UI_PRINT_STATUS_PRINTING);
    EXPECT_FALSE(shown(u.stopping_shade));
    ui_printing_set_status(UI_PRINT_STATUS_STOPPING);
    EXPECT_TRUE(shown(u.stopping_shade));
    EXPECT_NE(stopping_shade_timeout_timer, nullptr);
    // The timer's address is kept to show that a second STOPPING status leaves the armed timer in
    // place and does not put another one next to it. The FINISHED status below must then remove
    // both the shade and the timer, or the watchdog would later fire over the completion page.
    lv_timer_t *armed = stopping_shade_timeout_timer;
    ui_printing_set_status(UI_PRINT_STATUS_STOPPING);
    EXPECT_TRUE(shown(u.stopping_shade));
    EXPECT_EQ(stopping_shade_timeout_timer, armed);
    ui_printing_set_status(UI_PRINT_STATUS_FINISHED);
    EXPECT_FALSE(shown(u.stopping_shade));
    EXPECT_EQ(stopping_shade_timeout_timer, nullptr);
    EXPECT_TRUE(shown(u.cont_Print_Completed));
    EXPECT_FALSE(shown(u.cont_Error));
}

TEST_F(PrintingScreen, ErrorStatusShowsTheErrorBox) {
    build();
    ui_printing_set_status(UI_PRINT_STATUS_ERROR);
    EXPECT_TRUE(shown(g_ui_printing.cont_Error));
    // A change of status also takes down the overlay of the status before it, so the error box
    // must not stay up under the stopping shade.
    ui_printing_set_status(UI_PRINT_STATUS_STOPPING);
    EXPECT_FALSE(shown(g_ui_printing.cont_Error));
}

TEST_F(PrintingScreen, WatchdogReArmedAt100sGoesHomeAfterItsFullPeriod) {
    build();
    ui_LoadScreen(SCREEN_PRINTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    ui_printing_show_stopping_shade();
    run_ms(100000);
    // Arming again restarts the whole period. Had this call been ignored, the timer set with the
    // shade would have fired before the check at 200 s; as it is, the shade is still up 100 s
    // after the re-arm and the home page is loaded by 120.1 s after it.
    ui_printing_start_stopping_shade_timeout();
    run_ms(100000);  // 200 s after the shade, 100 s after the re-arm
    EXPECT_TRUE(shown(g_ui_printing.stopping_shade));
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    run_ms(20100);
    EXPECT_EQ(stopping_shade_timeout_timer, nullptr);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

TEST_F(PrintingScreen, WatchdogFiringAfterTheShadeIsGoneDoesNothing) {
    build();
    ui_LoadScreen(SCREEN_PRINTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    ui_printing_show_stopping_shade();
    // Hides the shade directly, leaving the timer armed. When it fires it has to look at the shade
    // first: with the shade gone it clears itself and stays on the printing screen, so a print
    // that has moved on is not thrown back to the main page.
    lv_obj_add_flag(g_ui_printing.stopping_shade, LV_OBJ_FLAG_HIDDEN);
    run_ms(STOPPING_SHADE_TIMEOUT_MS + 100);
    EXPECT_EQ(stopping_shade_timeout_timer, nullptr);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

TEST_F(PrintingScreen, DeletingTheScreenDeletesTheWatchdog) {
    build();
    ui_printing_show_stopping_shade();
    ASSERT_NE(stopping_shade_timeout_timer, nullptr);
    lv_obj_del(g_ui_printing.screen_Printing);
    EXPECT_EQ(stopping_shade_timeout_timer, nullptr);
    EXPECT_FALSE(ui_printing_exists());
    // Runs past the time at which the watchdog would have fired, so a timer that survived the
    // deletion would show itself by acting on freed widgets.
    run_ms(STOPPING_SHADE_TIMEOUT_MS + 100);
}

// ---- editing ----

struct EditCase {
    const char *name;
    // The row and the parameter are pointers to members, so one test body can tap any row of the
    // live screen and read any field of a copy of the parameters.
    lv_obj_t *ui_printing_t::*row;
    const char *typed;
    float PrintParaSt::*field;
    float want;  // the old value is 7 (exposure), 35 (bottom) or 1 (rests)
};

class Editing : public PrintingScreen, public ::testing::WithParamInterface<EditCase> {};

// Walks one edit from end to end: a tap on the row opens the editor, the text goes into its field,
// and Enter closes it and stores or rejects the value. The editor closes in both outcomes, so the
// stored number is what tells them apart.
TEST_P(Editing, TypedValue) {
    const EditCase &c = GetParam();
    build();
    {
        // The parameters are shared, so they are written under their mutex. The inner braces
        // release it before the tap, since the edit that follows writes the same structure and
        // this mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara.exposureTime = 7.0f;
        printPara.bottomExposureTime = 35.0f;
        printPara.restTimeBeforeLift = printPara.restTimeAfterLift =
            printPara.restTimeAfterRetract = 1.0f;
    }
    tap(g_ui_printing.*c.row);
    EXPECT_TRUE(shown(g_ui_printing.cont_setting_key));
    lv_textarea_set_text(g_ui_printing.ta_1, c.typed);
    // The Enter key acts on the press, so no release or click is sent after it.
    lv_event_send(kb_number_enter_btn(g_ui_printing.kb), LV_EVENT_PRESSED, nullptr);
    EXPECT_FALSE(shown(g_ui_printing.cont_setting_key));
    EXPECT_FLOAT_EQ(print_para_copy().*c.field, c.want);
    run_ms(1500);  // the acknowledgement wait gives up without a board
    EXPECT_FALSE(printing_params_ack_pending());
}

// The rows sit on the edges of the accepted ranges: 120 is still taken as an exposure while 0 and
// 999 keep the old 7, and a rest may be 0 but not 61. A bottom exposure of 3 is neither refused
// nor stored as typed: with a normal exposure of 7 it is raised to 7.
INSTANTIATE_TEST_SUITE_P(
    Table, Editing,
    ::testing::Values(EditCase{"Exposure", &ui_printing_t::btn_Exposure_Time, "2.5",
                               &PrintParaSt::exposureTime, 2.5f},
                      EditCase{"ExposureAt120", &ui_printing_t::btn_Exposure_Time, "120",
                               &PrintParaSt::exposureTime, 120.0f},
                      EditCase{"ExposureZeroKept", &ui_printing_t::btn_Exposure_Time, "0",
                               &PrintParaSt::exposureTime, 7.0f},
                      EditCase{"Exposure999Kept", &ui_printing_t::btn_Exposure_Time, "999",
                               &PrintParaSt::exposureTime, 7.0f},
                      EditCase{"EmptyKept", &ui_printing_t::btn_Exposure_Time, "",
                               &PrintParaSt::exposureTime, 7.0f},
                      EditCase{"LettersKept", &ui_printing_t::btn_Exposure_Time, "abc",
                               &PrintParaSt::exposureTime, 7.0f},
                      EditCase{"BottomExposure", &ui_printing_t::btn_bt_Exposure_Time, "30",
                               &PrintParaSt::bottomExposureTime, 30.0f},
                      EditCase{"BottomBelowNormalRaisedToNormal",
                               &ui_printing_t::btn_bt_Exposure_Time, "3",
                               &PrintParaSt::bottomExposureTime, 7.0f},
                      EditCase{"RestBeforeLift", &ui_printing_t::btn_Rest_Time_Before_Lift, "0.5",
                               &PrintParaSt::restTimeBeforeLift, 0.5f},
                      EditCase{"RestZero", &ui_printing_t::btn_Rest_Time_After_Lift, "0",
                               &PrintParaSt::restTimeAfterLift, 0.0f},
                      EditCase{"Rest61Kept", &ui_printing_t::btn_Rest_Time_After_Retract, "61",
                               &PrintParaSt::restTimeAfterRetract, 1.0f}),
    CaseName());

// The open message box's title and info, or empty texts when none is open.
struct OpenBox {
    std::string title, info;
};
// Returns the first slot whose box is still alive. The validity check is needed because a slot can
// keep the pointer of a box that has been deleted. Returning empty texts lets callers compare with
// "" to state that no box is open.
OpenBox open_box() {
    for (const ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade && lv_obj_is_valid(m.box_shade))
            return {lv_label_get_text(m.title), lv_label_get_text(m.info)};
    return {};
}

// Types `typed` into the editor of `row` and presses its Enter.
void type_into(lv_obj_t *row, const char *typed) {
    lv_event_send(row, LV_EVENT_CLICKED, nullptr);
    // Setting the text replaces whatever value the editor opened with, so nothing has to be erased
    // first.
    lv_textarea_set_text(g_ui_printing.ta_1, typed);
    lv_event_send(kb_number_enter_btn(g_ui_printing.kb), LV_EVENT_PRESSED, nullptr);
}

struct RefusedCase {
    const char *name;
    lv_obj_t *ui_printing_t::*row;
    const char *typed;
    float PrintParaSt::*field;
    // The caption is a text id that is looked up in the test, while the info below is the finished
    // sentence, compared letter by letter.
    const char *caption;  // the row's caption, the box's title
    const char *info;     // why, in English
};

class RefusedValue : public PrintingScreen, public ::testing::WithParamInterface<RefusedCase> {};

// The counterpart of Editing for rejected input: the value stays, the board is sent nothing, and a
// box titled with the row's caption gives the range. English is set first because the expected
// sentence is written out in English.
TEST_P(RefusedValue, KeepsTheOldValueAndSaysWhy) {
    const RefusedCase &c = GetParam();
    in_language(I18N_EN_GB);
    build();
    {
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara.exposureTime = 7.0f;
        printPara.bottomExposureTime = 35.0f;
        printPara.restTimeBeforeLift = printPara.restTimeAfterLift =
            printPara.restTimeAfterRetract = 1.0f;
    }
    // The old value is read back instead of written as a number, since it differs by row: 7, 35 or
    // 1.
    float before = print_para_copy().*c.field;
    type_into(g_ui_printing.*c.row, c.typed);
    EXPECT_FLOAT_EQ(print_para_copy().*c.field, before);
    EXPECT_FALSE(printing_params_ack_pending()) << "nothing is sent to the board";
    OpenBox box = open_box();
    EXPECT_EQ(box.title, lv_i18n_get_text(c.caption));
    EXPECT_EQ(box.info, c.info);
}

// The lower bound of 0.01 is the smallest step that two decimals can show. That is why 0.001 is
// refused although it is above zero: it would read as 0.00.
constexpr const char *kExposureRange = "Please enter a value from 0.01 to 120.";
constexpr const char *kRestRange = "Please enter a value from 0 to 60.";
// Besides numbers out of range, the rows hold input that is no number at all: an empty field, a
// lone point and two points in a row. They end in the same box, so the user sees the range either
// way.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedValue,
    ::testing::Values(
        RefusedCase{"Exposure150", &ui_printing_t::btn_Exposure_Time, "150",
                    &PrintParaSt::exposureTime, "sentence_61", kExposureRange},
        RefusedCase{"ExposureEmpty", &ui_printing_t::btn_Exposure_Time, "",
                    &PrintParaSt::exposureTime, "sentence_61", kExposureRange},
        RefusedCase{"ExposureZero", &ui_printing_t::btn_Exposure_Time, "0",
                    &PrintParaSt::exposureTime, "sentence_61", kExposureRange},
        RefusedCase{"ExposureBelowWhatIsShown", &ui_printing_t::btn_Exposure_Time, "0.001",
                    &PrintParaSt::exposureTime, "sentence_61", kExposureRange},
        RefusedCase{"ExposureOnlyAPoint", &ui_printing_t::btn_Exposure_Time, ".",
                    &PrintParaSt::exposureTime, "sentence_61", kExposureRange},
        RefusedCase{"BottomExposure150", &ui_printing_t::btn_bt_Exposure_Time, "150",
                    &PrintParaSt::bottomExposureTime, "sentence_61", kExposureRange},
        RefusedCase{"BottomExposureZero", &ui_printing_t::btn_bt_Exposure_Time, "0",
                    &PrintParaSt::bottomExposureTime, "sentence_61", kExposureRange},
        RefusedCase{"RestBeforeLiftOver60", &ui_printing_t::btn_Rest_Time_Before_Lift, "60.5",
                    &PrintParaSt::restTimeBeforeLift, "Rst_Before_lift", kRestRange},
        RefusedCase{"RestAfterLiftOver60", &ui_printing_t::btn_Rest_Time_After_Lift, "99",
                    &PrintParaSt::restTimeAfterLift, "sentence_59", kRestRange},
        RefusedCase{"RestAfterRetractEmpty", &ui_printing_t::btn_Rest_Time_After_Retract, "",
                    &PrintParaSt::restTimeAfterRetract, "sentence_60", kRestRange},
        RefusedCase{"RestTwoPoints", &ui_printing_t::btn_Rest_Time_After_Retract, "1..5",
                    &PrintParaSt::restTimeAfterRetract, "sentence_60", kRestRange}),
    CaseName());

// The reason reads in the language shown, its numbers in place.
TEST_F(PrintingScreen, ARefusedValueSaysWhyInTheLanguageShown) {
    in_language(I18N_EN_DE);
    build();
    // 75 is over the limit of 60 for a rest, so the box opens; its sentence must have both bounds
    // filled in and not show placeholders.
    type_into(g_ui_printing.btn_Rest_Time_Before_Lift, "75");
    EXPECT_EQ(open_box().info, "Bitte geben Sie einen Wert von 0 bis 60 ein.");
}

// An exposure row reads as the number alone (its caption names the unit), in the language's
// decimal mark, as the print's start wrote it, before and after an edit.
struct UnitCase {
    const char *name;
    int language;
    lv_obj_t *ui_printing_t::*row;
    // The model slot behind the row. After the edit both this text and the label must hold the new
    // value in the same style.
    int which;
    const char *typed;
    const char *before, *after;
};

class ExposureUnit : public PrintingScreen, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(ExposureUnit, ReadsInOneStyleBeforeAndAfterAnEdit) {
    const UnitCase &c = GetParam();
    in_language(c.language);
    build();
    {
        std::lock_guard<std::mutex> lock(printPara_mutex);
        // Both exposures start at 3, so the bottom edit to 35.5 stays above the normal one and is
        // not raised by the rule that keeps it from falling below.
        printPara.exposureTime = 3.0f;
        printPara.bottomExposureTime = 3.0f;
    }
    ui_printing_set_param_label(c.which, c.before);  // as the print's start writes it
    type_into(g_ui_printing.*c.row, c.typed);
    EXPECT_EQ(stored(c.which), c.after);
    lv_obj_t *label = c.which == UI_PRINT_PARAM_EXPOSURE_TIME
                          ? g_ui_printing.label_Exposure_Time
                          : g_ui_printing.label_bt_Exposure_Time;
    EXPECT_EQ(text(label), c.after);
    EXPECT_EQ(open_box().info, "") << "an accepted value opens no box";
}

// Each accepted value is padded to two decimals: "2" becomes "2.00" and "35.5" becomes "35.50".
// German both takes and shows the comma, "2,5" to "2,50", while Japanese keeps the point.
INSTANTIATE_TEST_SUITE_P(
    Table, ExposureUnit,
    ::testing::Values(UnitCase{"Exposure", I18N_EN_GB, &ui_printing_t::btn_Exposure_Time,
                               UI_PRINT_PARAM_EXPOSURE_TIME, "2", "3.00", "2.00"},
                      UnitCase{"BottomExposure", I18N_EN_GB, &ui_printing_t::btn_bt_Exposure_Time,
                               UI_PRINT_PARAM_BT_EXPOSURE_TIME, "35.5", "3.00", "35.50"},
                      UnitCase{"ExposureInJapanese", I18N_EN_JA, &ui_printing_t::btn_Exposure_Time,
                               UI_PRINT_PARAM_EXPOSURE_TIME, "2.5", "3.00", "2.50"},
                      UnitCase{"ExposureInGermanTakesTheComma", I18N_EN_DE,
                               &ui_printing_t::btn_Exposure_Time, UI_PRINT_PARAM_EXPOSURE_TIME,
                               "2,5", "3,00", "2,50"}),
    CaseName());

// ---- the editor's decimal mark ----

// The keyboard editor's keys, pressed as the matrix reports them (the printing screen is not
// loaded here: its load starts a print).
class EditorKeys : public PrintingScreen {
  protected:
    // Finds a key by the text it shows, looking at the first 16 ids. A missing key is recorded as
    // a failure that does not stop the case; the 0 returned then is the mark key, so the checks
    // that follow may fail as well.
    static uint16_t key_of(const char *label) {
        for (uint16_t id = 0; id < 16; ++id) {
            const char *t = lv_btnmatrix_get_btn_text(g_ui_printing.kb, id);
            if (t && strcmp(t, label) == 0) return id;
        }
        ADD_FAILURE() << "no key " << label;
        return 0;
    }
    static void press_key(uint16_t id) {
        // The events below carry no key of their own, so the keyboard learns which one was pressed
        // from the matrix's selected button. It must be set before they are sent.
        lv_btnmatrix_set_selected_btn(g_ui_printing.kb, id);
        lv_event_send(g_ui_printing.kb, LV_EVENT_PRESSED, nullptr);
        lv_event_send(g_ui_printing.kb, LV_EVENT_RELEASED, nullptr);
    }
    // Digits by their keys; '.' is the keypad's mark key, whatever it reads.
    static void press_keys(const char *keys) {
        // Since '.' stands for key 0 and not for a character, one string serves each language:
        // "2.5" types 2.5 in English and 2,5 in German.
        for (const char *k = keys; *k; ++k)
            press_key(*k == '.' ? 0 : key_of(std::string(1, *k).c_str()));
    }
};

struct MarkCase {
    const char *name;
    int language;
    // The tab that holds the row. It has to match the row below, because the test opens the tab
    // before it taps the row.
    lv_obj_t *ui_printing_t::*tab;
    lv_obj_t *ui_printing_t::*row;
    int which;
    float PrintParaSt::*field;  // 1 before the edit
    const char *mark;           // what the mark key reads
    const char *opened;         // the field as the editor opens on the row's 1
    const char *keys;           // typed into the emptied field ('.' the mark key)
    const char *typed;          // the field then
    float stored;               // the job's value after Enter
    const char *refusal;        // the box's text, empty when the value is taken
};

class EditorMark : public EditorKeys, public ::testing::WithParamInterface<MarkCase> {};

// In a language with the decimal comma, the field, its key and the refusal's bounds use the
// comma as the row above does; the job keeps the number.
TEST_P(EditorMark, TheFieldItsKeyAndTheRefusalUseTheLanguagesMark) {
    const MarkCase &c = GetParam();
    in_language(c.language);
    build();
    {
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara.exposureTime = printPara.bottomExposureTime = 1.0f;
        printPara.restTimeBeforeLift = printPara.restTimeAfterLift =
            printPara.restTimeAfterRetract = 1.0f;
    }
    // Gives the row the text that belongs to the value 1 set above, in the current language:
    // "1.00" or "1,00". This is the text the editor is expected to open with.
    ui_printing_set_param_label(c.which, ui_decimal_text(1.0, 2).c_str());
    ui_printing_t &u = g_ui_printing;
    tap(u.btn_parameters);
    tap(u.*c.tab);
    tap(u.*c.row);
    ASSERT_TRUE(shown(u.cont_setting_key));
    EXPECT_EQ(text(u.func_val), c.opened) << "the row's value over the field";
    EXPECT_STREQ(lv_textarea_get_text(u.ta_1), c.opened);
    EXPECT_STREQ(lv_btnmatrix_get_btn_text(u.kb, 0), c.mark);
    // The opened field holds four characters, such as "1,00", so five presses empty it and the
    // last one falls on an empty field, which must do no harm.
    for (int i = 0; i < 5; ++i) press_key(key_of(LV_SYMBOL_BACKSPACE));
    press_keys(c.keys);
    EXPECT_STREQ(lv_textarea_get_text(u.ta_1), c.typed);
    lv_event_send(kb_number_enter_btn(u.kb), LV_EVENT_PRESSED, nullptr);
    EXPECT_FLOAT_EQ(print_para_copy().*c.field, c.stored);
    EXPECT_EQ(open_box().info, c.refusal);
}

// Short names that keep the table readable. The rows use them in fixed pairs: the exposure goes
// with the kNormal tab and the rest after lift with kGeneral, each with its own slot and field.
constexpr auto kGeneral = &ui_printing_t::cont_btn_Layers;
constexpr auto kNormal = &ui_printing_t::cont_btn_Normal;
constexpr auto kExposure = &ui_printing_t::btn_Exposure_Time;
constexpr auto kRestAfterLift = &ui_printing_t::btn_Rest_Time_After_Lift;
constexpr int kExposureSlot = UI_PRINT_PARAM_EXPOSURE_TIME;
constexpr int kRestSlot = UI_PRINT_PARAM_REST_TIME_AFTER_LIFT;
constexpr auto kExposureField = &PrintParaSt::exposureTime;
constexpr auto kRestField = &PrintParaSt::restTimeAfterLift;
// Refused rows keep the starting 1 and name the range with the language's own mark, as in "0,01".
// A missing leading digit is accepted, ",5" giving 0.5, but a second mark is not: "1,,5" and
// "1,2,3" are refused and not cut down to their first valid part.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorMark,
    ::testing::Values(MarkCase{"EnglishExposure", I18N_EN_GB, kNormal, kExposure, kExposureSlot,
                               kExposureField, ".", "1.00", "2.5", "2.5", 2.5f, ""},
                      MarkCase{"EnglishRefusal", I18N_EN_GB, kNormal, kExposure, kExposureSlot,
                               kExposureField, ".", "1.00", "150", "150", 1.0f,
                               "Please enter a value from 0.01 to 120."},
                      MarkCase{"GermanExposure", I18N_EN_DE, kNormal, kExposure, kExposureSlot,
                               kExposureField, ",", "1,00", "2.5", "2,5", 2.5f, ""},
                      MarkCase{"GermanRefusal", I18N_EN_DE, kNormal, kExposure, kExposureSlot,
                               kExposureField, ",", "1,00", "150", "150", 1.0f,
                               "Bitte geben Sie einen Wert von 0,01 bis 120 ein."},
                      MarkCase{"GermanThreeGroupsRefused", I18N_EN_DE, kGeneral, kRestAfterLift,
                               kRestSlot, kRestField, ",", "1,00", "1.2.3", "1,2,3", 1.0f,
                               "Bitte geben Sie einen Wert von 0 bis 60 ein."},
                      MarkCase{"GermanTwoMarksRefused", I18N_EN_DE, kGeneral, kRestAfterLift,
                               kRestSlot, kRestField, ",", "1,00", "1..5", "1,,5", 1.0f,
                               "Bitte geben Sie einen Wert von 0 bis 60 ein."},
                      MarkCase{"FrenchRest", I18N_EN_BE, kGeneral, kRestAfterLift, kRestSlot,
                               kRestField, ",", "1,00", ".5", ",5", 0.5f, ""},
                      MarkCase{"FrenchRefusal", I18N_EN_BE, kNormal, kExposure, kExposureSlot,
                               kExposureField, ",", "1,00", "0", "0", 1.0f,
                               "Veuillez saisir une valeur entre 0,01 et 120."},
                      MarkCase{"PortugueseExposure", I18N_EN_PT, kNormal, kExposure, kExposureSlot,
                               kExposureField, ",", "1,00", "12.25", "12,25", 12.25f, ""},
                      MarkCase{"JapaneseExposure", I18N_EN_JA, kNormal, kExposure, kExposureSlot,
                               kExposureField, ".", "1.00", "2.5", "2.5", 2.5f, ""}),
    CaseName());

struct DecrementCase {
    const char *name;
    uint32_t bottom_ms, normal_ms, layers;
    float want;
};

class TransitionDecrement : public ::testing::TestWithParam<DecrementCase> {};

// The expected numbers fit a difference in milliseconds divided by the layers plus one. For the
// first row that is 28000 / 6 = 4666 whole milliseconds, or 4.666 s and not 4.667, so the division
// drops the fraction before the change to seconds.
TEST_P(TransitionDecrement, Step) {
    const DecrementCase &c = GetParam();
    EXPECT_FLOAT_EQ(transition_time_decrement(c.bottom_ms, c.normal_ms, c.layers), c.want);
}

// The edge rows guard unsigned arithmetic. With no transition layers the divisor is 1 and the step
// is the full 28 s. A normal time above the bottom one would wrap to a huge difference and must
// give 0. The largest layer count would wrap to 0 when one is added, and must not end in a
// division by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, TransitionDecrement,
    ::testing::Values(DecrementCase{"FiveLayers", 35000, 7000, 5, 4.666f},
                      DecrementCase{"NoTransitionLayers", 35000, 7000, 0, 28.0f},
                      DecrementCase{"EqualTimes", 7000, 7000, 5, 0.0f},
                      DecrementCase{"NormalAboveBottomClampedAtZero", 3000, 7000, 5, 0.0f},
                      DecrementCase{"HugeLayerCount", 35000, 7000, 0xFFFFFFFFu, 0.0f}),
    CaseName());

TEST_F(PrintingScreen, BottomCountStaysWithinZeroAndTheLayers) {
    build();
    // Sets the upper limit for the count. Starting at 1, three minus clicks would reach -2 and
    // five plus clicks would then pass 2, so both ends are overrun.
    VXM_Main_Obj.FileHead.totalLayers = 2;
    ui_printing_t &u = g_ui_printing;
    lv_label_set_text(u.label_Bottom_Layers_Count, "1");
    tap(u.btn_Bottom_Layers_Count);
    EXPECT_TRUE(shown(u.set_table));
    for (int i = 0; i < 3; ++i) lv_event_send(u.btn_minus, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(text(u.label_value), "0");
    // The disabled state alone would not stop the clicks sent here, because lv_event_send reaches
    // the handler regardless. The count stays at 0 because the handler itself holds it there.
    EXPECT_TRUE(lv_obj_has_state(u.btn_minus, LV_STATE_DISABLED));
    for (int i = 0; i < 5; ++i) lv_event_send(u.btn_plus, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(text(u.label_value), "2");
    EXPECT_TRUE(lv_obj_has_state(u.btn_plus, LV_STATE_DISABLED));
    lv_event_send(u.btn_enter, LV_EVENT_CLICKED, nullptr);
    EXPECT_FALSE(shown(u.set_table));
    // Enter has to reach two places: the job parameter that the print uses and the model text that
    // the row shows.
    EXPECT_EQ(print_para_copy().BottomLayerCount, 2u);
    EXPECT_EQ(stored(UI_PRINT_PARAM_BOTTOM_LAYERS_COUNT), "2");
}

// ---- zonal text ----

TEST(ZonalText, EightLongTimesStayWithin127Characters) {
    // This case uses no fixture, so it clears the shared zonal record itself before filling it.
    zonal_exposure_data = ui_zonal_exposure_data_t{};
    zonal_exposure_data.number_select_index = 3;
    // As a float this number becomes 123456792, which takes 12 characters with two decimals; eight
    // of them and seven slashes make 103, within the limit of 127.
    for (float &t : zonal_exposure_data.time_data) t = 123456789.0f;
    char out[200];
    printing_zonal_text(out, sizeof out);
    EXPECT_LE(strlen(out), 127u);
    EXPECT_GT(strlen(out), 0u);
    zonal_exposure_data.number_select_index = 0;
    zonal_exposure_data.time_data[0] = 2.0f;
    zonal_exposure_data.time_data[1] = 2.5f;
    printing_zonal_text(out, sizeof out);
    EXPECT_STREQ(out, "2.00/2.50");
    // Five characters and the terminator fit here, so "2.00/" would have room. The result is
    // "2.00": a time that does not fit is dropped whole, together with the slash before it.
    char small[6];
    printing_zonal_text(small, sizeof small);
    EXPECT_STREQ(small, "2.00");
}

// ---- texts a user reads ----

// One unit style: the start of a print and the 5 s refresh write an exposure the same way.
TEST_F(PrintingScreen, ExposureReadsTheSameFromTheStartAndFromTheRefresh) {
    in_language(I18N_EN_GB);
    build();
    // The times are in milliseconds, the normal layer first and the bottom layers second: 1500
    // reads as "1.50 s" and 35150 as "35.15 s". The refresh then writes the same labels again from
    // the model and must not change a character.
    ui_printing_set_exposure_times(1500, 35150);
    EXPECT_EQ(text(g_ui_printing.label_Normal_Layer_Exposure_Time_val), "1.50 s");
    EXPECT_EQ(text(g_ui_printing.label_Bottom_Layer_Exposure_Time_val), "35.15 s");
    ui_printing_refresh_print_params();
    EXPECT_EQ(text(g_ui_printing.label_Normal_Layer_Exposure_Time_val), "1.50 s");
    EXPECT_EQ(text(g_ui_printing.label_Bottom_Layer_Exposure_Time_val), "35.15 s");
}

TEST_F(PrintingScreen, TimesAndUnitsReadInTheLanguageShown) {
    in_language(I18N_EN_DE);
    build();
    EXPECT_EQ(text(g_ui_printing.label_Remaining), "-- Std. -- Min.");
    // 3700 s used is 1 h 1 min 40 s, and the seconds are dropped once there are hours. The used
    // time is beyond the estimate of 3600 s, so the remaining time would be -100 s and is held at
    // "0 s".
    print_state_set_time(3700, 3600);
    print_state_set_exposure_times(2000, 30000);
    print_state_set_height(2.5f, 10.0f);
    ui_printing_refresh_print_params();
    EXPECT_EQ(text(g_ui_printing.label_Print_Time), "1 Std. 1 Min.");
    EXPECT_EQ(text(g_ui_printing.label_Remaining), "0 s");
    EXPECT_EQ(text(g_ui_printing.label_Normal_Layer_Exposure_Time_val), "2,00 s");
    EXPECT_EQ(text(g_ui_printing.label_printing_height_val), "2,50 mm");
    // The screen is not built again for the second language; the refresh alone has to write the
    // values in the new style.
    in_language(I18N_EN_JA);
    ui_printing_refresh_print_params();
    EXPECT_EQ(text(g_ui_printing.label_Bottom_Layer_Exposure_Time_val),
              "30.00\xE7\xA7\x92");  // 秒, joined to its number
    EXPECT_EQ(text(g_ui_printing.label_Model_Height_val), "10.00 mm");
}

// The Tools page's heater row says its state in the language shown from the first frame.
TEST_F(PrintingScreen, HeaterStateReadsInTheLanguageShown) {
    in_language(I18N_EN_PT);
    build();
    EXPECT_EQ(text(g_ui_printing.label_heater_state), "Desligado");
}

TEST_F(PrintingScreen, ZonalFrontMarkReadsInTheLanguageShown) {
    in_language(I18N_EN_DE);
    g_zonal_exposure_test = 1;
    build();
    EXPECT_EQ(text(g_ui_printing.label_front), "Vorne");
}

// ---- boxes ----

// The pause question (a message box) and the stop question (the screen's own) look alike, and
// in both the action, Confirm, is the one orange button.
TEST_F(PrintingScreen, PauseAndStopBoxesLookAlikeWithTheActionOrange) {
    build();
    tap(g_ui_printing.btn_pause);
    run_ms(20);  // the box as it is first drawn
    int slot = message_box_find_by_info(lv_i18n_get_text("sentence_49"));
    ASSERT_GE(slot, 0);
    const ui_msgbox_t &pause = guider_ui.msgbox[slot];
    const ui_printing_t &u = g_ui_printing;
    // A button counts as orange when it has the colour and also a fully opaque background, since
    // the colour of a transparent background is never seen. This is what separates the action from
    // the button beside it.
    auto orange = [](lv_obj_t *b) {
        return lv_color_to32(lv_obj_get_style_bg_color(b, LV_PART_MAIN)) ==
                   lv_color_to32(lv_color_hex(UI_COLOR_ORANGE)) &&
               lv_obj_get_style_bg_opa(b, LV_PART_MAIN) == LV_OPA_COVER;
    };
    EXPECT_TRUE(orange(pause.btn_right));
    EXPECT_FALSE(orange(pause.btn_left));
    EXPECT_TRUE(orange(u.btn_confirm_stop));
    EXPECT_FALSE(orange(u.btn_13));
    // Positions and sizes are stale until LVGL has laid the widgets out. The two boxes hang in
    // different trees, one on the top layer and one on the printing screen, so each tree is
    // updated before they are compared.
    lv_obj_update_layout(lv_layer_top());
    lv_obj_update_layout(u.screen_Printing);
    // Pairs the matching parts of both boxes. Positions are relative to the parent, so equal
    // numbers mean the parts sit alike inside their own box.
    struct {
        lv_obj_t *pause, *stop;
    } pairs[] = {{pause.box, u.block_end},
                 {pause.title, u.label_78},
                 {pause.info, u.label_77},
                 {pause.btn_left, u.btn_13},
                 {pause.btn_right, u.btn_confirm_stop}};
    for (const auto &p : pairs) {
        EXPECT_EQ(lv_obj_get_style_text_font(p.pause, LV_PART_MAIN),
                  lv_obj_get_style_text_font(p.stop, LV_PART_MAIN));
        EXPECT_EQ(lv_color_to32(lv_obj_get_style_bg_color(p.pause, LV_PART_MAIN)),
                  lv_color_to32(lv_obj_get_style_bg_color(p.stop, LV_PART_MAIN)));
        EXPECT_EQ(lv_obj_get_y(p.pause), lv_obj_get_y(p.stop));
        // Texts of other lengths centre elsewhere; the box and its buttons stand alike.
        if (lv_obj_check_type(p.pause, &lv_label_class)) continue;
        EXPECT_EQ(lv_obj_get_x(p.pause), lv_obj_get_x(p.stop));
        EXPECT_EQ(lv_obj_get_width(p.pause), lv_obj_get_width(p.stop));
    }
}

// ---- the completion page ----

TEST_F(PrintingScreen, ShowingTheCompletionTwiceBindsOkOnce) {
    build();
    snprintf(printFilePath, sizeof printFilePath, "/mnt/path/part.vxm");
    Printing_complete_show();
    Printing_complete_show();
    int bound = 0;
    // LVGL removes one matching handler per call and returns false when none is left, so the
    // number of successful removals is the number of bindings. A second binding would run the
    // closing twice on one tap.
    while (lv_obj_remove_event_cb(g_ui_printing.PrintComplete_btn_ok,
                                  PrintComplete_close_event_handler))
        ++bound;
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(text(g_ui_printing.label_88), "part.vxm");
    EXPECT_TRUE(shown(g_ui_printing.print_complete_vat_clean_btn));
}

// The completion page names the print as its history row does, else by the file's name.
struct CompletedName {
    const char *name;
    const char *history_name, *path, *want;
};
class CompletionFileName : public PrintingScreen,
                           public ::testing::WithParamInterface<CompletedName> {};

TEST_P(CompletionFileName, Shown) {
    const CompletedName &c = GetParam();
    build();
    // Writes the name into the history record through its edit function. An empty name is the case
    // in which the page has to fall back on the path.
    his_file_edit(
        [&](FileRecord &r) { snprintf(r.fileName, sizeof r.fileName, "%s", c.history_name); });
    snprintf(printFilePath, sizeof printFilePath, "%s", c.path);
    Printing_complete_show();
    // SetUp does not touch the history record, so the name is emptied here; otherwise later cases
    // that expect the file's name on the page would find this one.
    his_file_edit([](FileRecord &r) { r.fileName[0] = '\0'; });
    EXPECT_EQ(text(g_ui_printing.label_88), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, CompletionFileName,
                         ::testing::Values(CompletedName{"TheHistoryNameFirst", "bracket v2.vxm",
                                                         "/mnt/path/part.vxm", "bracket v2.vxm"},
                                           CompletedName{"ThePathsLastElementWithoutOne", "",
                                                         "/mnt/path/part.vxm", "part.vxm"},
                                           CompletedName{"AWholePathWithoutSlash", "", "part.vxm",
                                                         "part.vxm"}),
                         CaseName());

TEST_F(PrintingScreen, TheZoneTimeLabelsAreKeptInTheZonalRecordWhileTheyLive) {
    g_zonal_exposure_test = 1;
    zonal_exposure_data.number_select_index = 1;  // 4 zones
    // The times are 1.00, 1.25, 1.50 and 1.75. A float holds them exactly, so the text made from
    // the same numbers as doubles below is identical.
    for (int i = 0; i < 4; ++i) zonal_exposure_data.time_data[i] = 1.0f + 0.25f * float(i);
    build();
    for (int i = 0; i < 4; ++i) {
        lv_obj_t *l = zonal_exposure.data_label[i];
        ASSERT_TRUE(l && lv_obj_is_valid(l)) << i;
        EXPECT_EQ(text(l), ui_seconds_text(1.0 + 0.25 * i, 2)) << i;
    }
    for (int i = 4; i < 8; ++i) EXPECT_EQ(zonal_exposure.data_label[i], nullptr) << i;
    // The zonal record outlives the screen. Its label pointers must become null when the labels
    // are deleted, or a later update through the record would write to freed widgets.
    lv_obj_del(g_ui_printing.screen_Printing);
    g_ui_printing = ui_printing_t{};
    for (lv_obj_t *l : zonal_exposure.data_label) EXPECT_EQ(l, nullptr);
}

// A short print's file estimate is not what it took: the page shows the print's own time.
TEST_F(PrintingScreen, CompletionShowsTheTimeThePrintTook) {
    in_language(I18N_EN_GB);
    build();
    snprintf(printFilePath, sizeof printFilePath, "/mnt/path/part.vxm");
    print_state_set_time(60, 5220);  // the last refresh: 60 s used, the file's 1 h 27 min
    ui_printing_refresh_print_params();
    // 68 s is 1 min 8 s and shows as "1 min", the seconds dropped. The estimate of 5220 s set
    // above must not appear.
    print_time_used = 68;
    Printing_complete_show();
    EXPECT_EQ(text(g_ui_printing.label_total_time_val), "1 min");
    print_time_used = 38;  // under a minute: not "0 h 0 min"
    Printing_complete_show();
    EXPECT_EQ(text(g_ui_printing.label_total_time_val), "38 s");
    // SetUp does not reset this global, so it is cleared here for the cases that follow.
    print_time_used = 0;
}

TEST_F(PrintingScreen, OkEndsIdleAtHome) {
    build();
    ui_LoadScreen(SCREEN_PRINTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    snprintf(printFilePath, sizeof printFilePath, "/mnt/path/part.vxm");
    // The status is put at COMPLETE as a finished print leaves it. The tap on OK must both bring
    // it to IDLE and load the main page; a status left at COMPLETE would keep the printer from
    // counting as idle.
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    Printing_complete_show();
    tap(g_ui_printing.PrintComplete_btn_ok);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

TEST_F(PrintingScreen, VatCleaningWayFirstEndsThePrint) {
    build();
    ui_LoadScreen(SCREEN_PRINTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    ShowPreviewThread_stop = 0;
    lv_obj_t *button = lv_obj_create(lv_scr_act());
    // The handler is bound to every event, so it has to pick out the click itself. Any object can
    // carry it; the completion page's own button is not needed here.
    lv_obj_add_event_cb(button, print_vat_clean_cb, LV_EVENT_ALL, nullptr);
    lv_event_send(button, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    // The flag was lowered before the click, so finding it raised shows that this way out also
    // tells the preview thread to stop.
    EXPECT_EQ(ShowPreviewThread_stop.load(), 1);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_VAT_CLEANING);
}

TEST_F(PrintingScreen, FirstUseChainLeadsThroughTheHelpPagesAndEndsIdle) {
    build();
    ui_LoadScreen(SCREEN_PRINTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    snprintf(printFilePath, sizeof printFilePath, "/mnt/firstprint/Tremmix_TVK.vxm");
    first_print_test = 1;
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    ui_printing_t &u = g_ui_printing;
    Printing_complete_show();
    // The flag is used up by showing the page once, so the next finished print gets the normal
    // completion page with its vat cleaning button.
    EXPECT_EQ(first_print_test, 0);
    EXPECT_FALSE(shown(u.print_complete_vat_clean_btn));
    EXPECT_TRUE(shown(u.complete_btn_to_vxm_page));
    tap(u.PrintComplete_btn_ok);
    EXPECT_TRUE(shown(u.test_print_complete));
    EXPECT_TRUE(shown(u.dripping_teaching_cont));
    // The first OK just moves on to the help pages. The status stays COMPLETE through them and
    // becomes IDLE with the last OK, so the print is not ended while the user is still reading.
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), COMPLETE);
    tap(u.dripping_btn_ok);
    run_ms(20);
    EXPECT_EQ(u.dripping_teaching_cont, nullptr);
    tap(u.test_print_complete_btn_ok);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

// Without the dripping film on the printer the page plays its own drawn sequence, looping.
TEST_F(PrintingScreen, DrippingPagePlaysItsPictureSequence) {
    build();
    lv_obj_t *panel = g_ui_printing.dripping_panel;
    ASSERT_TRUE(panel && lv_obj_is_valid(panel));
    lv_obj_t *frames = nullptr;
    // A std::function because the search calls itself, which a plain lambda held in auto cannot do
    // by name. It walks the whole tree under the panel for the image that shows the first frame,
    // so it has to run before time passes and the picture changes.
    std::function<void(lv_obj_t *)> find = [&](lv_obj_t *o) {
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); ++i) {
            lv_obj_t *c = lv_obj_get_child(o, int32_t(i));
            if (lv_obj_check_type(c, &lv_img_class) && lv_img_get_src(c) == &drip_frame_1)
                frames = c;
            find(c);
        }
    };
    find(panel);
    ASSERT_NE(frames, nullptr) << "no dripping picture on the page";
    // Collects the distinct pictures seen in 20 samples taken 100 ms apart, two seconds in all. A
    // frame shown for less than 100 ms could slip between two samples.
    std::set<const void *> seen;
    for (int step = 0; step < 20; ++step) {
        run_ms(100);
        seen.insert(lv_img_get_src(frames));
    }
    EXPECT_EQ(seen.size(), 8u) << "every frame shows within two seconds";
    EXPECT_TRUE(seen.count(&drip_frame_1)) << "the sequence starts again";
}

// ---- print options ----

TEST_F(PrintingScreen, OptionsPanelHidesOnEveryScreenLoad) {
    print_option_create();
    // Any clickable object can carry the show handler; this one opens the panel without the page
    // that normally does it.
    lv_obj_t *probe = lv_obj_create(lv_scr_act());
    lv_obj_add_event_cb(probe, print_option_show_event, LV_EVENT_CLICKED, nullptr);
    lv_event_send(probe, LV_EVENT_CLICKED, nullptr);
    EXPECT_TRUE(shown(guider_ui.print_options_shade));
    ui_LoadScreen(SCREEN_FILE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    EXPECT_FALSE(shown(guider_ui.print_options_shade));
}

TEST_F(PrintingScreen, OptionsBoxesFollowTheSettings) {
    // Gives the temporary root the directory in which the settings are kept, since this case saves
    // them and reads them back.
    root_.mkdir("/customer");
    Config.File_Check = true;
    Config.VatStir = false;
    print_option_create();
    EXPECT_TRUE(lv_obj_has_state(guider_ui.print_options_chkbox_file_check, LV_STATE_CHECKED));
    EXPECT_FALSE(lv_obj_has_state(guider_ui.print_options_chkbox_vat_stir, LV_STATE_CHECKED));
    lv_obj_clear_state(guider_ui.print_options_chkbox_file_check, LV_STATE_CHECKED);
    // Clearing the state from code does not send this event in LVGL, so it is sent by hand, as a
    // user's tap would have caused it.
    lv_event_send(guider_ui.print_options_chkbox_file_check, LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_FALSE(Config.File_Check);
    // Written at once: a fresh read of the file keeps the choice.
    Config.File_Check = true;
    // The value in memory was just turned to the opposite of the choice, so the false found below
    // can only have come from the saved settings.
    Configuration_read();
    EXPECT_FALSE(Config.File_Check);
}

}  // namespace
