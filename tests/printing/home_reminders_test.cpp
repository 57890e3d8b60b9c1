// The storage gauge and the maintenance reminders headless: the gauge's share and colour at the
// limits, full and unreadable volumes, one refresh timer however often the page loads; each
// wear counter's icon at its limit, its dialog only after growth beyond its step since the last
// one, a counter going down, a refused box retried, and what the confirmations reset.
#include <gtest/gtest.h>

// Before the board headers, whose global `status` its parameter would shadow.
#include "support/fake_command_runner.h"

#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_update.h"  // update_flags
#include "platform/storage.h"
#include "printing/home_fixture.h"
#include "printing/home_reminders.h"
#include "printing/sent_frames.h"
#include "support/case_name.h"
#include "ui/lv_i18n.h"
#include "ui/value_text.h"
#include "ui/msgbox.h"

namespace {

// The gauge counts in binary units: it prints 100 * kGiB as "100.0 G", where a unit of 10^9 bytes
// would give "93.1 G".
constexpr uint64_t kGiB = 1ull << 30;

// Fixture for the gauge and the wear reminders. Each test sets the volume through s_total, s_used
// and s_fail, and the wear through the device record and Config.Total_Runtime, then runs the check
// itself and looks at the icons, the open boxes and the marks.
class Reminders : public HomePage {
  protected:
    // The counters and marks are globals shared by the whole test process, so they are zeroed
    // here: a mark left by an earlier test would hide growth or look like a counter that went
    // down.
    void SetUp() override {
        HomePage::SetUp();
        clock_install(&clock_);
        // The "Maintained" test reads its saved config file back from this directory.
        root_.mkdir("/customer");
        storage_update_timer_forget();
        device_record_store(0, 0);
        release_film_cnt = 0;
        lcd_cnt = 0;
        z_axis_cnt = 0;
        s_total = 100 * kGiB;
        s_used = 0;
        s_fail = false;
        // Swapped in before a test loads the page, because the load already fills the gauge.
        home_storage_read = fake_read;
    }
    // The page goes first, while the fake reader and the test clock are still in place. The clock
    // must be uninstalled because clock_ dies with the fixture and the installed pointer would
    // dangle.
    void TearDown() override {
        HomePage::TearDown();
        storage_update_timer_forget();
        home_storage_read = storage_read;
        device_record_store(0, 0);
        clock_install(nullptr);
        update_flags = 0;
    }
    // Stands in for storage_read behind a plain function pointer, so it can't reach the fixture
    // object and takes its figures from static members. The path is ignored and the fourth
    // argument is left unwritten. A failure reports zero sizes along with -1.
    static int fake_read(const char *, uint64_t *total, uint64_t *used, uint64_t *) {
        if (s_fail) {
            *total = *used = 0;
            return -1;
        }
        *total = s_total;
        *used = s_used;
        return 0;
    }
    // A message box slot counts as open while its box_shade is set.
    static int open_boxes() {
        int n = 0;
        for (const ui_msgbox_t &m : guider_ui.msgbox) n += m.box_shade ? 1 : 0;
        return n;
    }
    // Takes the first open slot that has an info label, so a test comparing texts must have just
    // one box open. With none open it gives "", which fails the comparison instead of reading a
    // null label.
    static std::string info_of_open_box() {
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && m.info) return lv_label_get_text(m.info);
        return "";
    }
    // Deletes only the shade. open_boxes() then relies on the deletion clearing the slot's
    // pointer.
    static void close_boxes() {
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade) lv_obj_del(m.box_shade);
    }
    // The mask drops the alpha byte, leaving 0xRRGGBB.
    static uint32_t indicator_colour() {
        return lv_color_to32(
                   lv_obj_get_style_bg_color(g_ui_mainpage.screen_bar_1, LV_PART_INDICATOR)) &
               0xFFFFFF;
    }
    static inline uint64_t s_total, s_used;
    static inline bool s_fail;
    TestClock clock_;
    FakeCommandRunner runner_;
    SentFrames sent_;
};

struct GaugeCase {
    const char *name;
    uint64_t used_percent;  // of 100 GiB
    bool unreadable;
    // The bar's value, which stops at 100 even when the text shows more.
    int32_t value;
    uint32_t colour;
    const char *text;
};

class Gauge : public Reminders, public ::testing::WithParamInterface<GaugeCase> {};

TEST_P(Gauge, ShowsTheShareUsedInItsColour) {
    const GaugeCase &c = GetParam();
    load_home();
    // The total is 100 GiB, so a percentage is also a number of GiB: 74 gives 74 * kGiB and the
    // text "74.0 / 100.0 G".
    s_used = c.used_percent * kGiB;
    s_fail = c.unreadable;
    storage_update(nullptr);
    EXPECT_EQ(lv_bar_get_value(g_ui_mainpage.screen_bar_1), c.value);
    // The expected colour takes the same trip through lv_color_t, so any rounding at the display's
    // colour depth affects both sides alike.
    EXPECT_EQ(indicator_colour(), lv_color_to32(lv_color_hex(c.colour)) & 0xFFFFFF);
    EXPECT_STREQ(lv_label_get_text(g_ui_mainpage.screen_label_18), c.text);
}

// Yellow runs from 75 to 90 inclusive, with green below and red above. At 120 the bar stays at 100
// while the text keeps the real figure. In the unreadable row the 50 is never used: both sizes
// come back as 0, and a total of 0 must give an empty green bar.
INSTANTIATE_TEST_SUITE_P(
    Table, Gauge,
    ::testing::Values(GaugeCase{"Green74", 74, false, 74, 0x48B88A, "74.0 / 100.0 G"},
                      GaugeCase{"Yellow75", 75, false, 75, 0xFAFF45, "75.0 / 100.0 G"},
                      GaugeCase{"Yellow90", 90, false, 90, 0xFAFF45, "90.0 / 100.0 G"},
                      GaugeCase{"Red91", 91, false, 91, 0xEA5959, "91.0 / 100.0 G"},
                      GaugeCase{"Full", 100, false, 100, 0xEA5959, "100.0 / 100.0 G"},
                      GaugeCase{"OverFull", 120, false, 100, 0xEA5959, "120.0 / 100.0 G"},
                      GaugeCase{"Unreadable", 50, true, 0, 0x48B88A, "0.0 / 0.0 G"}),
    CaseName());

// The first frame of the home page shows the figures, not a placeholder or a zero.
TEST_F(Reminders, TheGaugeShowsItsFiguresWithTheFirstFrame) {
    // Set before the load, and followed by only a few milliseconds of running, so the figures have
    // to be there almost at once.
    s_used = 25 * kGiB;
    load_home();
    lv_tick_inc(10);
    lv_timer_handler();
    EXPECT_STREQ(lv_label_get_text(g_ui_mainpage.screen_label_18), "25.0 / 100.0 G");
}

TEST_F(Reminders, TheGaugeRefreshesOnlyWhileThePrintWindowShowsWithOneTimer) {
    load_home();
    load(SCREEN_SYSTEM);
    load_home();
    int timers = 0;
    // Walks LVGL's own timer list and counts by callback, so a second timer left by the repeated
    // load would be found even if nothing kept its handle.
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t))
        timers += t->timer_cb == storage_update ? 1 : 0;
    EXPECT_EQ(timers, 1);
    s_used = 80 * kGiB;
    run_ms(1000);
    EXPECT_STREQ(lv_label_get_text(g_ui_mainpage.screen_label_18), "80.0 / 100.0 G");
    home_select_tab(HOME_TAB_TOOLS, false);
    s_used = 10 * kGiB;
    run_ms(1000);
    EXPECT_STREQ(lv_label_get_text(g_ui_mainpage.screen_label_18), "80.0 / 100.0 G");
    // With the Print window selected again, only the other screen on top can hold the refresh
    // back. The label must keep 80.0 although the volume now reports 10.
    home_select_tab(HOME_TAB_PRINT, false);
    load(SCREEN_SYSTEM);
    run_ms(1000);
    EXPECT_STREQ(lv_label_get_text(g_ui_mainpage.screen_label_18), "80.0 / 100.0 G")
        << "not refreshed under another screen";
}

// The icon depends on the counter alone, the dialog also on its growth since film_mark, the count
// at which the last dialog opened. The marks are 64-bit so that they hold counters above 2^31.
struct CheckCase {
    const char *name;
    uint32_t releases;
    int64_t film_mark;
    bool icon;
    bool dialog;
    int64_t mark_after;
};

class FilmCheck : public Reminders, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FilmCheck, OpensTheDialogOnlyPastTheStepSinceTheLastOne) {
    const CheckCase &c = GetParam();
    load_home();
    close_boxes();
    // Counter and mark are set only after the load, so a check made during the load finds both at
    // zero.
    device_record_store(c.releases, 0);
    release_film_cnt = c.film_mark;
    Out_Of_Use_popup();
    EXPECT_EQ(shown(g_ui_mainpage.HomePrint_release_film_warn), c.icon);
    EXPECT_EQ(open_boxes(), c.dialog ? 1 : 0);
    EXPECT_EQ(release_film_cnt.load(), c.mark_after);
    if (c.dialog) {
        EXPECT_EQ(info_of_open_box(), ui_label_value_text(lv_i18n_get_text("sentence_114"),
                                                          std::to_string(c.releases)));
    }
    // The first check has left the mark either at the counter or within the step of it, so the
    // growth is now too small for another dialog.
    close_boxes();
    Out_Of_Use_popup();
    EXPECT_EQ(open_boxes(), 0) << "a second check right after opens nothing";
}

// The limit itself is still good: 50000 shows nothing, 50001 shows the icon. A growth of 60000 -
// 59000 = 1000 stays quiet, 61001 - 59000 = 2001 opens the dialog. A counter below its mark pulls
// the mark down to 60000 without a dialog, so later growth counts from there. 0x80000001 would be
// negative as a signed 32-bit number and fall below the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, FilmCheck,
    ::testing::Values(CheckCase{"AtTheLimit", 50000, 0, false, false, 0},
                      CheckCase{"PastTheLimitAfterStart", 50001, 0, true, true, 50001},
                      CheckCase{"WithinTheStep", 60000, 59000, true, false, 59000},
                      CheckCase{"PastTheStep", 61001, 59000, true, true, 61001},
                      CheckCase{"CounterWentDown", 60000, 70000, true, false, 60000},
                      CheckCase{"Above2To31", 0x80000001u, 0, true, true, 0x80000001ll}),
    CaseName());

TEST_F(Reminders, TheLcdAndZAxisDialogsShowWholeHours) {
    load_home();
    // The expected texts are literal English, so the language is fixed first.
    Config.language = I18N_EN_GB;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    close_boxes();
    // Seconds: 7776001 / 3600 is just over 2160, and the fraction is dropped. The mark keeps the
    // full seconds.
    device_record_store(0, 7776001);
    Out_Of_Use_popup();
    EXPECT_TRUE(shown(g_ui_mainpage.HomePrint_lcd_warn));
    EXPECT_EQ(info_of_open_box(), "Usage time (hours): 2160");
    EXPECT_EQ(lcd_cnt.load(), 7776001);
    close_boxes();
    // The LCD counter goes back to zero so that the Z axis box is the only one open. Its time
    // comes from Config.Total_Runtime: 6912000 / 3600 = 1920 hours.
    device_record_store(0, 0);
    Config.Total_Runtime = 6912000;
    Out_Of_Use_popup();
    EXPECT_FALSE(shown(g_ui_mainpage.HomePrint_lcd_warn));
    EXPECT_TRUE(shown(g_ui_mainpage.HomePrint_Z_Axis_warn));
    EXPECT_EQ(info_of_open_box(), "Usage time (hours): 1920");  // as the LCD's, one style
}

struct DialogCase {
    const char *name;
    // Returns whether the box was opened.
    bool (*open)();
    const char *confirm;  // phrase id of the button that resets the counter
};

class ReminderDialog : public Reminders, public ::testing::WithParamInterface<DialogCase> {};

// The box's action is the confirmation, so it is the orange button on the right, where every
// box has its action; "Not now" is the pale one on the left.
TEST_P(ReminderDialog, MakesItsConfirmationTheOrangeButtonOnTheRight) {
    const DialogCase &c = GetParam();
    load_home();
    close_boxes();
    ASSERT_TRUE(c.open());
    const ui_msgbox_t *box = nullptr;
    for (const ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade) box = &m;
    ASSERT_NE(box, nullptr);
    auto colour = [](lv_obj_t *o) {
        return lv_color_to32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)) & 0xFFFFFF;
    };
    EXPECT_STREQ(lv_label_get_text(box->label_right), lv_i18n_get_text(c.confirm));
    EXPECT_EQ(colour(box->btn_right), UI_COLOR_ORANGE);
    EXPECT_EQ(lv_obj_get_style_bg_opa(box->btn_right, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_STREQ(lv_label_get_text(box->label_left), lv_i18n_get_text("Not_now"));
    EXPECT_NE(colour(box->btn_left), UI_COLOR_ORANGE);
    EXPECT_LT(lv_obj_get_style_bg_opa(box->btn_left, LV_PART_MAIN), LV_OPA_COVER);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReminderDialog,
    ::testing::Values(DialogCase{"ReleaseFilm", show_release_film_replace_dialog, "Replaced"},
                      DialogCase{"Lcd", show_lcd_replace_dialog, "Replaced"},
                      DialogCase{"ZAxis", show_z_axis_maintenance_dialog, "Maintained"}),
    CaseName());

// A box refused (here: an update runs) keeps the mark, so the next check opens it.
TEST_F(Reminders, ARefusedDialogIsTriedAgainAtTheNextCheck) {
    load_home();
    close_boxes();
    device_record_store(50001, 0);
    update_flags = UPDATE_FLAG_IN_PROGRESS;
    Out_Of_Use_popup();
    EXPECT_EQ(open_boxes(), 0);
    // The mark moves only when a box really opens. Had it moved to 50001 here, the next check
    // would see no growth and the reminder would be lost.
    EXPECT_EQ(release_film_cnt.load(), 0);
    update_flags = 0;
    Out_Of_Use_popup();
    EXPECT_EQ(open_boxes(), 1);
    EXPECT_EQ(release_film_cnt.load(), 50001);
}

TEST_F(Reminders, ReplacedResetsTheBoardCounterAndReadsItAgain) {
    load_home();
    close_boxes();
    device_record_store(52000, 0);
    Out_Of_Use_popup();
    ASSERT_EQ(open_boxes(), 1);
    // Forgets the frames sent so far, so the counts below belong to the tap alone.
    SentFrames::clear();
    lv_obj_t *replaced = nullptr;
    for (const ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade) replaced = m.btn_right;
    lv_event_send(replaced, LV_EVENT_CLICKED, nullptr);
    auto resets = SentFrames::of(CH_MCU, 0x50, 0x02);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(FrameView::at(resets[0].data(), 0).u8(0), 0) << "the film counter";
    EXPECT_EQ(SentFrames::of(CH_MCU, 0x50, 0x01).size(), 1u) << "read again";
    // The test feeds in no reply from the board, so the tap itself has to reset the mark and hide
    // the icon.
    EXPECT_EQ(release_film_cnt.load(), 0);
    EXPECT_FALSE(shown(g_ui_mainpage.HomePrint_release_film_warn));
    EXPECT_EQ(open_boxes(), 0);
}

TEST_F(Reminders, MaintainedZeroesTheRunTimeInTheFileAtOnce) {
    load_home();
    close_boxes();
    Config.Total_Runtime = 7000000;
    Out_Of_Use_popup();
    ASSERT_EQ(open_boxes(), 1);
    lv_obj_t *maintained = nullptr;
    for (const ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade) maintained = m.btn_right;
    lv_event_send(maintained, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(Config.Total_Runtime, 0);
    // The newlines on both sides make this match a whole line, not the tail of a longer key or the
    // start of a longer number.
    EXPECT_NE(root_.read("/customer/config.txt").find("\ntotal_runtime=0\n"), std::string::npos)
        << root_.read("/customer/config.txt");
    EXPECT_FALSE(shown(g_ui_mainpage.HomePrint_Z_Axis_warn));
    // A fresh check works from the zeroed run time and must not bring the icon back.
    Out_Of_Use_popup();
    EXPECT_FALSE(shown(g_ui_mainpage.HomePrint_Z_Axis_warn));
}

TEST_F(Reminders, AnIconTapOpensItsDialogWithoutTouchingTheMark) {
    load_home();
    close_boxes();
    device_record_store(0, 7776001);
    // With the mark equal to the counter the growth is 0, so the check shows the icon but opens no
    // box. The box counted after the tap can then only come from the tap.
    lcd_cnt = 7776001;
    Out_Of_Use_popup();
    ASSERT_EQ(open_boxes(), 0);
    lv_event_send(g_ui_mainpage.HomePrint_lcd_warn, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(open_boxes(), 1);
    EXPECT_EQ(lcd_cnt.load(), 7776001);
}
}  // namespace
