// The Z-axis screen: slider moves and the offset, the board's position answers and the button
// limits, the one ignore-query timer, the Z-offset spin box and its limits, the common 120 s
// limit of the board waits, and the screen's two waits ending with Cancel and with the screen.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calibration/cal_fixture.h"
#include "support/case_name.h"
#include "support/touch_device.h"

namespace {
// The helpers look the widgets up in g_ui_z_axis at each call, so they can be used only while
// SCREEN_CONTROL is open; after leaving it the page's pointer Control is null. location() copies
// the label's text into a string, which lets a test compare it with == instead of comparing
// pointers.
class ZAxis : public CalFixture {
  protected:
    static lv_obj_t *slider() { return g_ui_z_axis.Control_slider_1; }
    static std::string location() { return lv_label_get_text(g_ui_z_axis.Control_label_location); }
    // Plays the board's position answer, one big-endian float in millimetres. The height is in the
    // board's frame, and the page adds the offset before showing it: with an offset of 0.5, an
    // answer of 99.5 reads "100.0".
    static void location_answer(float mm) { report(0x70, 0x80, be_float(mm)); }
};

TEST_F(ZAxis, SliderReleaseMovesToTheSliderHeightLessTheOffset) {
    Config.Z_offset = 0.5f;
    open(SCREEN_CONTROL);
    // The slider counts tenths of a millimetre, so 1234 is 123.4 mm on the page, and less the
    // offset of 0.5 the board must be sent 122.9.
    lv_slider_set_value(slider(), 1234, LV_ANIM_OFF);
    // Opening the page has already sent frames, the position query among them; dropping them
    // leaves only what the release sends.
    clear_sent();
    lv_event_send(slider(), LV_EVENT_RELEASED, nullptr);
    auto moves = sent(0x70, 0x13);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(moves[0].f32(0), 122.9f, 1e-4f);
}

TEST_F(ZAxis, ANegativeOffsetStartsTheSliderAtTwoAndShowsMinusZeroPointTwo) {
    // 0.25 mm is 2.5 tenths. Both the slider's lower end and the text lose the half: the slider
    // starts at 2, not 3, and the text is "-000.2", not "-000.3".
    Config.Z_offset = -0.25f;
    open(SCREEN_CONTROL);
    EXPECT_EQ(lv_slider_get_min_value(slider()), 2);
    EXPECT_EQ(lv_slider_get_max_value(slider()), ZAXIS_SLIDER_TOP);
    char text[16];
    zaxis_offset_height_text(-0.25f, text, sizeof text);
    EXPECT_STREQ(text, "-000.2");

    // The same from the board's offset answer, through the setters.
    lv_slider_set_range(slider(), 0, 100);
    // The range was set to 0..100 just before, so the 2 and 3140 expected below can come only from
    // the handling of this answer and not from the opening of the page.
    report(0x70, 0x81, be_float(-0.25f));
    EXPECT_EQ(lv_slider_get_min_value(slider()), 2);
    EXPECT_EQ(lv_slider_get_max_value(slider()), 3140);
    EXPECT_STREQ(lv_label_get_text(g_ui_z_axis.Control_label_location_min), "-000.2");
    // The snapshot has its own copy of the slider's lower end, which must follow the widget.
    EXPECT_EQ(ui_zaxis_snapshot().slider_min, 2);
}

TEST_F(ZAxis, TheFirstPositionComesByTimerAndIsGivenUpAfterTenSeconds) {
    open(SCREEN_CONTROL);
    EXPECT_EQ(sent(0x70, 0x80).size(), 1u);  // asked, not waited for
    EXPECT_EQ(location(), "---");
    // 31 polls in 3100 ms make one poll every 100 ms. The second query appears on the last of
    // them.
    run_ms(3100);
    EXPECT_EQ(sent(0x70, 0x80).size(), 2u);  // asked again after 31 polls
    // Now 3100 + 7000 = 10100 ms have passed since the page opened, just over the ten seconds. The
    // number of queries read below is therefore final, and five more seconds must not add to it.
    run_ms(7000);
    EXPECT_EQ(location(), "---");
    size_t asked = sent(0x70, 0x80).size();
    run_ms(5000);
    EXPECT_EQ(sent(0x70, 0x80).size(), asked);  // given up
}

TEST_F(ZAxis, TheFirstPositionAnswerIsShownWhenItComes) {
    Config.Z_offset = 0.5f;
    open(SCREEN_CONTROL);
    // The answer is planted in the variables the poll reads instead of being sent as a frame: the
    // value first, then the flag that announces it. The 200 ms that follow cover two polls. 99.5 +
    // 0.5 gives "100.0" on the label and 1000 tenths on the slider.
    motor_Location = 99.5f;
    motor_Location_flag = 1;
    run_ms(200);
    EXPECT_EQ(location(), "100.0");
    EXPECT_EQ(lv_slider_get_value(slider()), 1000);
}

struct LimitCase {
    const char *name;
    // The page's height for a row is this value plus 0.5, so 313.5 stands for 314.0 mm on the
    // page.
    float position;  // board frame, offset 0.5
    bool top_disabled, bottom_disabled;
};
class ZAxisLimits : public ZAxis, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ZAxisLimits, ThePositionAnswerSetsTheToTopAndToBottomButtons) {
    const LimitCase &c = GetParam();
    Config.Z_offset = 0.5f;
    open(SCREEN_CONTROL);
    location_answer(c.position);
    // The snapshot and the widgets' own states are held against the same row, so a change that
    // updates one and forgets the other fails here.
    ui_zaxis_mirror_t m = ui_zaxis_snapshot();
    EXPECT_EQ(m.btn_to_top_disabled, c.top_disabled);
    EXPECT_EQ(m.btn_to_bottom_disabled, c.bottom_disabled);
    EXPECT_EQ(lv_obj_has_state(g_ui_z_axis.z_axis_btn_to_top, LV_STATE_DISABLED), c.top_disabled);
    EXPECT_EQ(lv_obj_has_state(g_ui_z_axis.z_axis_btn_to_bottom, LV_STATE_DISABLED),
              c.bottom_disabled);
}

// The top row is 313.5 + 0.5 = 314.0 mm, the slider's upper end of 3140 tenths; 312.5 is a
// millimetre short of it and leaves to-top enabled. The bottom is judged at board height 0, and
// anything below counts as the bottom too, while 0.25 already frees to-bottom.
INSTANTIATE_TEST_SUITE_P(Table, ZAxisLimits,
                         ::testing::Values(LimitCase{"AtTheBottom", 0.0f, false, true},
                                           LimitCase{"BelowTheBottom", -0.5f, false, true},
                                           LimitCase{"JustAboveTheBottom", 0.25f, false, false},
                                           LimitCase{"InTheMiddle", 150.0f, false, false},
                                           LimitCase{"JustBelowTheTop", 312.5f, false, false},
                                           LimitCase{"AtTheTop", 313.5f, true, false}),
                         CaseName());

TEST_F(ZAxis, APositionAnswerWithinASecondOfAPressIsIgnoredButTheButtonsFollowIt) {
    Config.Z_offset = 0.5f;
    open(SCREEN_CONTROL);
    // A known text is planted so that an ignored answer shows as "050.0" left standing; 313.5
    // would have turned it into the top height.
    lv_label_set_text(g_ui_z_axis.Control_label_location, "050.0");
    lv_event_send(slider(), LV_EVENT_PRESSED, nullptr);
    location_answer(313.5f);
    EXPECT_EQ(location(), "050.0");
    // Only the display ignores the answer. The button limits still follow it, because the plate
    // really is at the top whatever the finger is doing.
    EXPECT_TRUE(ui_zaxis_snapshot().btn_to_top_disabled);

    // One timer, restarted by each press: 1000 ms after the last one.
    run_ms(600);
    // This second press comes 600 ms after the first. At 1200 ms the first press's second is over,
    // but only 600 ms have passed since this one, so the flag must still be 1. At 1700 ms it is
    // 1100 ms old and the flag must be 0. Two separate timers would have cleared the flag too
    // early.
    lv_event_send(slider(), LV_EVENT_PRESSED, nullptr);
    run_ms(600);
    EXPECT_EQ(set_location_ignore_query.load(), 1);
    run_ms(500);
    EXPECT_EQ(set_location_ignore_query.load(), 0);
    // With the flag cleared, the next answer is shown again: 99.5 + 0.5 = 100.0.
    location_answer(99.5f);
    EXPECT_EQ(location(), "100.0");
}

TEST_F(ZAxis, ALockedSliderAsksForHomingInsteadOfMoving) {
    // Element 0 tells whether Z is homed. It is set before the page opens because the slider must
    // come up already locked, which the page marks with LV_STATE_CHECKED.
    devState.homingCpt[0] = 0;
    open(SCREEN_CONTROL);
    ASSERT_TRUE(lv_obj_has_state(slider(), LV_STATE_CHECKED));
    clear_sent();
    // A release is what moves an unlocked slider, so it is sent alone first: locked, it must send
    // no move. The notice belongs to the click that follows.
    lv_event_send(slider(), LV_EVENT_RELEASED, nullptr);
    EXPECT_TRUE(sent(0x70, 0x13).empty());
    click(slider());
    EXPECT_TRUE(shown(g_ui_z_axis.notice_calibrate_shade));
    click(g_ui_z_axis.notice_calibrate_btn_auto_leveling);
    // The homing command goes out once, and the notice closes by itself without waiting for the
    // homing to end.
    EXPECT_EQ(sent(0x70, 0x00).size(), 1u);
    EXPECT_FALSE(shown(g_ui_z_axis.notice_calibrate_shade));
}

// The board reports the homing done first and its state report (which says Z is homed) a moment
// later, after the homing's own look: the page unlocks and shows the height once that report
// comes, whichever way the homing was asked for.
struct HomingCase {
    const char *name;
    // A plain function pointer, so the table's lambdas can capture nothing; they reach the widgets
    // through the global g_ui_z_axis, and must run only once the page is open.
    void (*home)();  // asks for the homing on the open page
};
class HomedLate : public ZAxis, public ::testing::WithParamInterface<HomingCase> {
  protected:
    // The main board's state report: Z homed or not, the rest at rest.
    static void state_report(bool z_homed) {
        // The report has a payload of 44 bytes, and byte 13 says whether Z is homed. The others
        // stay zero so that nothing but the homing changes between two reports.
        std::vector<uint8_t> p(44, 0);
        p[13] = z_homed ? 1 : 0;
        report(0x51, 0x00, p);
    }
};

TEST_P(HomedLate, TheSliderUnlocksAndTheHeightShowsWhenTheStateReportComes) {
    Config.Z_offset = 0.5f;
    // Set before opening, so that the page starts locked and the unlocking seen later is the work
    // of the state report.
    devState.homingCpt[0] = 0;
    open(SCREEN_CONTROL);
    ASSERT_TRUE(lv_obj_has_state(slider(), LV_STATE_CHECKED));
    GetParam().home();
    ASSERT_EQ(sent(0x70, 0x00).size(), 1u);
    // The board's word that the homing is done. It must not unlock the slider by itself, since
    // homingCpt still says that Z is not homed.
    report(0x70, 0x01, {2, 0, 0});
    run_ms(1100);  // past the second a tap's own move ignores the position answers
    EXPECT_TRUE(lv_obj_has_state(slider(), LV_STATE_CHECKED)) << "unlocked before Z is known homed";
    // Cleared just before the state report, so a position query counted below was caused by that
    // report and not by the opening or the homing.
    clear_sent();
    state_report(true);
    run_ms(20);
    EXPECT_FALSE(lv_obj_has_state(slider(), LV_STATE_CHECKED));
    EXPECT_GE(sent(0x70, 0x80).size(), 1u) << "the height is not asked for";
    location_answer(99.5f);
    EXPECT_EQ(location(), "100.0");
    // A later state report changes nothing more.
    clear_sent();
    // The page acts on the change from not homed to homed. Repeating the same report must not ask
    // for the height again, or each state report would add a query.
    state_report(true);
    EXPECT_TRUE(sent(0x70, 0x80).empty());
    // The slider moves now instead of asking for a homing again.
    click(slider());
    EXPECT_FALSE(shown(g_ui_z_axis.notice_calibrate_shade));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HomedLate,
    ::testing::Values(HomingCase{"TheSlidersNotice",
                                 [] {
                                     // This way takes two events: the locked slider's click opens
                                     // the notice, and the notice's button sends the homing. The
                                     // other rows need a single click.
                                     lv_event_send(g_ui_z_axis.Control_slider_1, LV_EVENT_CLICKED,
                                                   nullptr);
                                     lv_event_send(g_ui_z_axis.notice_calibrate_btn_auto_leveling,
                                                   LV_EVENT_CLICKED, nullptr);
                                 }},
                      HomingCase{"TheToBottomButton",
                                 [] {
                                     lv_event_send(g_ui_z_axis.z_axis_btn_to_bottom,
                                                   LV_EVENT_CLICKED, nullptr);
                                 }},
                      HomingCase{"TheZOffsetButton",
                                 [] {
                                     // Unlike the other two, this button also shows homing_shade
                                     // and starts the page's own homing wait, so the unlocking
                                     // must work with that wait about.
                                     lv_event_send(g_ui_z_axis.Control_btn_goto_set_offset,
                                                   LV_EVENT_CLICKED, nullptr);
                                 }}),
    CaseName());

TEST_F(ZAxis, TheSpinBoxStopsAtMinusThirtyAndFifty) {
    open(SCREEN_CONTROL);
    lv_obj_t *sb = g_ui_z_axis.offset_spinbox;
    // Picks the 0.01 mm step. The spin box counts hundredths, so one click now changes the value
    // by 1 and can stop exactly on a limit: 49 becomes 50, which is 0.50 mm.
    lv_event_send(g_ui_z_axis.offset_btn_step_2, LV_EVENT_PRESSED, nullptr);
    lv_spinbox_set_value(sb, 49);
    click(g_ui_z_axis.offset_spinbox_btn_up);
    EXPECT_EQ(lv_spinbox_get_value(sb), 50);
    EXPECT_TRUE(lv_obj_has_state(g_ui_z_axis.offset_spinbox_btn_up, LV_STATE_DISABLED));
    // A click on the disabled button must not go past the limit.
    click(g_ui_z_axis.offset_spinbox_btn_up);
    EXPECT_EQ(lv_spinbox_get_value(sb), 50);
    // Jumps close to the other end instead of clicking 79 times; the click itself then has to
    // reach -30 and disable the arrow.
    lv_spinbox_set_value(sb, -29);
    click(g_ui_z_axis.offset_spinbox_btn_down);
    EXPECT_EQ(lv_spinbox_get_value(sb), -30);
    EXPECT_TRUE(lv_obj_has_state(g_ui_z_axis.offset_spinbox_btn_down, LV_STATE_DISABLED));
    // The up arrow was disabled at 50. Leaving that end has to enable it again, or the value could
    // never be raised.
    EXPECT_FALSE(lv_obj_has_state(g_ui_z_axis.offset_spinbox_btn_up, LV_STATE_DISABLED));
}

struct LimitTicksCase {
    const char *name;
    uint32_t period_ms;
    // The first tick past the limit, 120000 / period_ms + 1: with 500 ms there are 240 ticks in
    // the 120 s, and the warning comes on tick 241.
    int warning_tick;
};
class WaitLimit : public ZAxis, public ::testing::WithParamInterface<LimitTicksCase> {};

TEST_P(WaitLimit, TheWarningComesOnTheTickPastOneHundredTwentySeconds) {
    const LimitTicksCase &c = GetParam();
    // leveling_wait_limit_ticks gives the last tick that is still allowed, hence the + 1.
    EXPECT_EQ(int(leveling_wait_limit_ticks(c.period_ms)) + 1, c.warning_tick);
    // The timer's callback does nothing. The test calls leveling_wait_tick itself, as a wait's own
    // callback would, so two minutes of ticks pass without running the clock.
    lv_timer_t *t = lv_timer_create([](lv_timer_t *) {}, c.period_ms, nullptr);
    int count = 0;
    for (int i = 1; i < c.warning_tick; ++i) ASSERT_FALSE(leveling_wait_tick(t, count)) << i;
    EXPECT_FALSE(box_open("WARNING"));
    // After this call returns true, t points to a deleted timer and must not be used again.
    EXPECT_TRUE(leveling_wait_tick(t, count));  // the timer is deleted
    EXPECT_TRUE(box_open("WARNING"));
    EXPECT_EQ(sent(0x73, 0x03).size(), 1u);  // the alarm light
}

// The rows cover the different periods at which waits poll. At 50 ms the limit is 120000 / 50 =
// 2400 ticks and the warning comes on 2401; at 200 ms it is 600 and 601. A fixed tick count shared
// by all would give each wait a different time.
INSTANTIATE_TEST_SUITE_P(Table, WaitLimit,
                         ::testing::Values(LimitTicksCase{"SetZero500ms", 500, 241},
                                           LimitTicksCase{"Homing200ms", 200, 601},
                                           LimitTicksCase{"Detecting1000ms", 1000, 121},
                                           LimitTicksCase{"ScreenHoming400ms", 400, 301},
                                           LimitTicksCase{"ScreenSet50ms", 50, 2401}),
                         CaseName());

TEST_F(ZAxis, HomingThenTheDialogThenSetParksAtOneHundred) {
    open(SCREEN_CONTROL);
    click(g_ui_z_axis.Control_btn_goto_set_offset);
    EXPECT_TRUE(shown(g_ui_z_axis.homing_shade));
    EXPECT_EQ(sent(0x70, 0x00).size(), 1u);
    ASSERT_NE(Z_axis_homing_timer, nullptr);
    // Stands in for the board's answer. The wait polls every 400 ms, so one period is enough for
    // it to see the flag, end itself and swap the homing shade for the dialog.
    leveling_reset_done = true;
    run_ms(400);
    EXPECT_EQ(Z_axis_homing_timer, nullptr);
    EXPECT_FALSE(shown(g_ui_z_axis.homing_shade));
    EXPECT_TRUE(shown(g_ui_z_axis.offset_shade));

    click(g_ui_z_axis.offset_btn_set);
    EXPECT_EQ(sent(0x70, 0x04).size(), 1u);
    ASSERT_NE(after_offset_set_timer, nullptr);
    // Drops the homing, Set and earlier move frames, so the only absolute move counted below is
    // the one that parks the plate.
    clear_sent();
    // The result of Set, read by a wait that polls every 50 ms. It has to be planted after the
    // click, while after_offset_set_timer is running.
    g_set_zero_result = 1;
    run_ms(50);
    EXPECT_EQ(after_offset_set_timer, nullptr);
    auto moves = sent(0x70, 0x13);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_FLOAT_EQ(moves[0].f32(0), 100.0f);
    EXPECT_FALSE(shown(g_ui_z_axis.offset_shade));
}

// The dialog opens at the offset in use (the tile's value), with the plate moved from home to
// where that offset puts the zero: Set without a change keeps the offset. An offset beyond the
// spin box's range opens at its end.
struct OpenAtCase {
    const char *name;
    float offset;
    int shown;  // hundredths
};
class DialogOpensAt : public ZAxis, public ::testing::WithParamInterface<OpenAtCase> {};

TEST_P(DialogOpensAt, TheOffsetInUseWithThePlateThere) {
    const OpenAtCase &c = GetParam();
    Config.Z_offset = c.offset;
    open(SCREEN_CONTROL);
    click(g_ui_z_axis.Control_btn_goto_set_offset);
    // Removes the homing frame and whatever opening sent. The move made when the dialog opens is
    // then the only 0x12 frame left.
    clear_sent();
    leveling_reset_done = true;
    run_ms(400);
    ASSERT_TRUE(shown(g_ui_z_axis.offset_shade));
    EXPECT_EQ(lv_spinbox_get_value(g_ui_z_axis.offset_spinbox), c.shown);
    // This command carries a distance from where the plate is, not a height. After homing the
    // plate is at zero, so the distance equals the offset shown.
    auto moves = sent(0x70, 0x12);
    // At zero the plate is already in place, and no move of length 0 is sent.
    if (c.shown == 0) {
        EXPECT_TRUE(moves.empty());
    } else {
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_NEAR(moves[0].f32(0), float(c.shown) / 100.0f, 1e-6f);
    }
    click(g_ui_z_axis.offset_btn_set);
    // Set stores what the dialog shows. For 0.5, -0.25 and 0 that is the offset it opened with;
    // 0.126 is shown as 13 and stored as 0.13, and 0.8 is held at 50 and stored as 0.50.
    EXPECT_NEAR(Config.Z_offset, float(c.shown) / 100.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, DialogOpensAt,
                         ::testing::Values(OpenAtCase{"HalfAMillimetre", 0.5f, 50},
                                           OpenAtCase{"Negative", -0.25f, -25},
                                           OpenAtCase{"Zero", 0.0f, 0},
                                           OpenAtCase{"RoundsToHundredths", 0.126f, 13},
                                           OpenAtCase{"BeyondTheRange", 0.8f, 50}),
                         CaseName());

// The offset, its steps, the page's jog steps and its heights read with the language's decimal
// mark, as the tile beside them does, also after the arrows changed the value and after the
// board's answers.
struct MarkCase {
    const char *name;
    int language;
    // opened and after_down are the spin box before and after one 0.1 step down from 0.05; lowest
    // is the label at the slider's low end for an offset of 0.5; height is the location label for
    // an answer of 100.0.
    const char *opened, *after_down, *step, *fine_step, *jog, *lowest, *height;
};
class DecimalMark : public ZAxis, public ::testing::WithParamInterface<MarkCase> {
  protected:
    // The language and the loaded texts are global and outlive the test. Without this reset, tests
    // run later in the same program would read decimal commas.
    void TearDown() override {
        Config.language = I18N_EN_GB;
        lv_i18n_init(lv_i18n_language_pack);
        ZAxis::TearDown();
    }
};

TEST_P(DecimalMark, TheDialogAndTheStepsReadInTheLanguageShown) {
    const MarkCase &c = GetParam();
    // The language is chosen and loaded before the page opens, because the page's labels get their
    // texts while it is built.
    Config.language = c.language;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    // Small enough that a single 0.1 step down crosses zero, so the sign is tested together with
    // the decimal mark.
    Config.Z_offset = 0.05f;
    open(SCREEN_CONTROL);
    EXPECT_STREQ(lv_label_get_text(g_ui_z_axis.Control_label_3), c.jog);
    location_answer(100.0f);
    // 100.0 + 0.05 is expected as 100.0: the second decimal is dropped, not rounded up.
    EXPECT_EQ(location(), c.height);
    click(g_ui_z_axis.Control_btn_goto_set_offset);
    leveling_reset_done = true;
    run_ms(400);
    ASSERT_TRUE(shown(g_ui_z_axis.offset_shade));
    auto text = [] { return std::string(lv_textarea_get_text(g_ui_z_axis.offset_spinbox)); };
    // A step button has no text of its own; its label is its first child. A widget put in front of
    // that label would break this lookup.
    auto step_text = [](lv_obj_t *b) {
        return std::string(lv_label_get_text(lv_obj_get_child(b, 0)));
    };
    EXPECT_EQ(text(), c.opened);
    click(g_ui_z_axis.offset_spinbox_btn_down);
    EXPECT_EQ(text(), c.after_down);
    EXPECT_EQ(step_text(g_ui_z_axis.offset_btn_step_1), c.step);
    EXPECT_EQ(step_text(g_ui_z_axis.offset_btn_step_2), c.fine_step);
    EXPECT_EQ(lv_spinbox_get_value(g_ui_z_axis.offset_spinbox), -5);  // one step, across zero

    // The offset answer arrives while the dialog is open and has to rewrite the page's low-end
    // label, again with the right mark.
    report(0x70, 0x81, be_float(0.5f));
    EXPECT_STREQ(lv_label_get_text(g_ui_z_axis.Control_label_location_min), c.lowest);
}

INSTANTIATE_TEST_SUITE_P(Table, DecimalMark,
                         ::testing::Values(MarkCase{"English", I18N_EN_GB, "+0.05", "-0.05", "0.1",
                                                    "0.01", "0.1", "000.5", "100.0"},
                                           MarkCase{"German", I18N_EN_DE, "+0,05", "-0,05", "0,1",
                                                    "0,01", "0,1", "000,5", "100,0"},
                                           MarkCase{"Portuguese", I18N_EN_PT, "+0,05", "-0,05",
                                                    "0,1", "0,01", "0,1", "000,5", "100,0"},
                                           MarkCase{"Japanese", I18N_EN_JA, "+0.05", "-0.05", "0.1",
                                                    "0.01", "0.1", "000.5", "100.0"}),
                         CaseName());

// The arrows move one step at a time across zero: -0.25 up in 0.1 steps reads -0.15, -0.05,
// +0.05, each a 0.1 mm move of the plate; and back down the same way.
TEST_F(ZAxis, TheArrowsStepAcrossZeroOneStepAtATime) {
    Config.Z_offset = -0.25f;
    open(SCREEN_CONTROL);
    click(g_ui_z_axis.Control_btn_goto_set_offset);
    leveling_reset_done = true;
    run_ms(400);
    ASSERT_TRUE(shown(g_ui_z_axis.offset_shade));
    ASSERT_EQ(lv_spinbox_get_value(g_ui_z_axis.offset_spinbox), -25);
    // The dialog has just moved the plate by -0.25 with the same command the arrows use; without
    // this the count below would be seven.
    clear_sent();
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        click(g_ui_z_axis.offset_spinbox_btn_up);
        seen.push_back(lv_spinbox_get_value(g_ui_z_axis.offset_spinbox));
    }
    for (int i = 0; i < 3; ++i) {
        click(g_ui_z_axis.offset_spinbox_btn_down);
        seen.push_back(lv_spinbox_get_value(g_ui_z_axis.offset_spinbox));
    }
    // No step button is pressed, so the step is the 0.1 mm the dialog opens with, 10 hundredths.
    // From -5 the next value is 5: zero is crossed without stopping on it and without the sign
    // being lost.
    EXPECT_EQ(seen, (std::vector<int>{-15, -5, 5, -5, -15, -25}));
    std::vector<SentFrame> moves = sent(0x70, 0x12);
    ASSERT_EQ(moves.size(), 6u);
    // Three moves go up and three go down, so only their size is compared.
    for (size_t i = 0; i < moves.size(); ++i)
        EXPECT_NEAR(std::fabs(moves[i].f32(0)), 0.1f, 1e-4f) << "move " << i;
}

TEST_F(ZAxis, HomingWithoutAnAnswerEndsWithTheWarningAfterTwoMinutes) {
    open(SCREEN_CONTROL);
    click(g_ui_z_axis.Control_btn_goto_set_offset);
    // One second short of the limit, the wait must still be running and silent. Two more seconds
    // make 121 s, past its warning on tick 301, which falls at 301 x 0.4 = 120.4 s.
    run_ms(119 * 1000);
    EXPECT_NE(Z_axis_homing_timer, nullptr);
    EXPECT_FALSE(box_open("WARNING"));
    run_ms(2000);
    EXPECT_EQ(Z_axis_homing_timer, nullptr);
    EXPECT_TRUE(box_open("WARNING"));
}

TEST_F(ZAxis, SetWithoutAnAnswerEndsWithTheWarningAndTheDialogStaysUsable) {
    open(SCREEN_CONTROL);
    // The dialog is uncovered directly, which leaves out the homing that normally comes before it.
    lv_obj_clear_flag(g_ui_z_axis.offset_shade, LV_OBJ_FLAG_HIDDEN);
    click(g_ui_z_axis.offset_btn_set);
    EXPECT_TRUE(lv_obj_has_state(g_ui_z_axis.offset_btn_set, LV_STATE_DISABLED));
    // The wait gives up on its tick 2401, at 120.05 s, so 121 s are enough.
    run_ms(121 * 1000);
    EXPECT_EQ(after_offset_set_timer, nullptr);
    EXPECT_TRUE(box_open("WARNING"));
    // Set was disabled for the length of the wait; it has to come back after the warning so that
    // the user can try again.
    EXPECT_FALSE(lv_obj_has_state(g_ui_z_axis.offset_btn_set, LV_STATE_DISABLED));
}

TEST_F(ZAxis, CancelEndsTheHomingWaitAndNothingFollowsTheLateAnswer) {
    open(SCREEN_CONTROL);
    click(g_ui_z_axis.Control_btn_goto_set_offset);
    click(g_ui_z_axis.homing_btn_cancel);
    EXPECT_EQ(Z_axis_homing_timer, nullptr);
    // Cancel not only stops the waiting, it also sends the board one command.
    EXPECT_EQ(sent(0x70, 0x07).size(), 1u);
    // The answer comes after the timer is gone. Had the timer survived, a poll within the next
    // 1000 ms would open the dialog the user has just refused.
    leveling_reset_done = true;
    run_ms(1000);
    EXPECT_FALSE(shown(g_ui_z_axis.offset_shade));
}

TEST_F(ZAxis, CancelEndsTheSetWaitAndTheLateAnswerMovesNothing) {
    open(SCREEN_CONTROL);
    lv_obj_clear_flag(g_ui_z_axis.offset_shade, LV_OBJ_FLAG_HIDDEN);
    click(g_ui_z_axis.offset_btn_set);
    click(g_ui_z_axis.offset_btn_skip);
    EXPECT_EQ(after_offset_set_timer, nullptr);
    clear_sent();
    // The late result would make a surviving wait park the plate at 100 within 50 ms; the absence
    // of both the move and an offset query shows that nobody reads it any more.
    g_set_zero_result = 1;
    run_ms(1000);
    EXPECT_TRUE(sent(0x70, 0x13).empty());
    EXPECT_TRUE(sent(0x70, 0x81).empty());
}

TEST_F(ZAxis, LeavingTheScreenEndsBothWaitsAndNothingIsSentAfterwards) {
    open(SCREEN_CONTROL);
    click(g_ui_z_axis.Control_btn_goto_set_offset);
    // Both waits are made to run at once. The homing is still pending, so the dialog is uncovered
    // by hand to make its Set button usable.
    lv_obj_clear_flag(g_ui_z_axis.offset_shade, LV_OBJ_FLAG_HIDDEN);
    click(g_ui_z_axis.offset_btn_set);
    ASSERT_NE(Z_axis_homing_timer, nullptr);
    ASSERT_NE(after_offset_set_timer, nullptr);
    // Loading another screen removes the page. Timers left behind would go on working with widgets
    // that no longer exist, so both have to end here.
    open(SCREEN_MAINPAGE);
    EXPECT_EQ(g_ui_z_axis.Control, nullptr);
    EXPECT_EQ(Z_axis_homing_timer, nullptr);
    EXPECT_EQ(after_offset_set_timer, nullptr);
    clear_sent();
    leveling_reset_done = true;
    g_set_zero_result = 1;
    // Longer than the 120 s limit, so a surviving wait would give itself away either by acting on
    // the planted answers or by its warning.
    run_ms(130 * 1000);
    EXPECT_TRUE(sent(0x70, 0x13).empty());
    EXPECT_FALSE(box_open("WARNING"));
}

TEST_F(ZAxis, TheWarningsOkInTheGuideSavesTheEndOfTheGuide) {
    // Any warning is opened as it would be during the first-use guide, where its OK has an extra
    // duty: to record that the guide is over.
    Config.first_use = 3;
    z_axis_timeout_warning_show();
    ui_msgbox_t *box = nullptr;
    // The guide keeps several message boxes, and the open one is recognised by its shade.
    for (ui_msgbox_t &m : guider_ui.msgbox)
        if (m.box_shade) box = &m;
    ASSERT_NE(box, nullptr);
    click(box->btn_left);
    // Read back from the stored settings and not from Config, since the end of the guide has to
    // survive a restart.
    EXPECT_EQ(first_use_on_file(), 0);
}
}  // namespace

namespace {
// The touch panel as the program has it: the driver reads the FIFO below the test root.
class ZAxisTouch : public ZAxis {
  protected:
    void SetUp() override {
        // The base class goes first because the touch device is opened below root_, which has to
        // be set up by then.
        ZAxis::SetUp();
        touch_.open(root_);
    }
    void tap(lv_obj_t *o) {
        // LVGL works out positions lazily; without a forced layout the coordinates of something
        // just shown could be stale and the tap would land elsewhere.
        lv_obj_update_layout(lv_scr_act());
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        ASSERT_TRUE(touch_.fifo->press((a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2));
        // Time for LVGL to read the press before the release follows, and then to read the
        // release; a tap needs both to be seen. A failed ASSERT in this helper leaves only the
        // helper, and the test itself goes on.
        run_ms(50);
        ASSERT_TRUE(touch_.fifo->release());
        run_ms(50);
    }
    TouchDevice touch_;
};

// The slider's wide click area leaves the to-top and to-bottom buttons beside its ends their
// taps: not homed, to-bottom homes at once and to-top asks to home first; homed, each moves the
// plate to its end.
struct EndTapCase {
    const char *name;
    bool homed;
    bool to_top;
    float moved_to;  // the absolute move (board frame, offset 0.5); NAN: none
    bool homes;
    bool notice;
};
class EndButtonTaps : public ZAxisTouch, public ::testing::WithParamInterface<EndTapCase> {};

TEST_P(EndButtonTaps, TheButtonTakesItsTap) {
    const EndTapCase &c = GetParam();
    Config.Z_offset = 0.5f;
    devState.homingCpt[0] = c.homed ? 1 : 0;
    open(SCREEN_CONTROL);
    clear_sent();
    lv_obj_t *btn = c.to_top ? g_ui_z_axis.z_axis_btn_to_top : g_ui_z_axis.z_axis_btn_to_bottom;
    // Static because an LVGL callback is a plain function pointer and its lambda cannot capture a
    // local. It keeps its value between rows, hence the reset.
    static int clicks;
    clicks = 0;
    lv_obj_add_event_cb(
        btn, [](lv_event_t *) { ++clicks; }, LV_EVENT_CLICKED, nullptr);
    // A tap through the panel lets LVGL choose the widget under the finger. An event sent straight
    // to the button would pass even if the slider's click area covered it.
    tap(btn);
    EXPECT_EQ(clicks, 1) << "the tap went elsewhere";
    auto moves = sent(0x70, 0x13);
    // NAN is equal to nothing, itself included, so it can only be recognised with isnan.
    if (std::isnan(c.moved_to)) {
        EXPECT_TRUE(moves.empty());
    } else {
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_NEAR(moves[0].f32(0), c.moved_to, 1e-4f);
    }
    EXPECT_EQ(sent(0x70, 0x00).size(), c.homes ? 1u : 0u);
    EXPECT_EQ(shown(g_ui_z_axis.notice_calibrate_shade), c.notice);
}

// The ends are the page's heights less the offset: 0 - 0.5 = -0.5 at the bottom and 314.0 - 0.5 =
// 313.5 at the top.
INSTANTIATE_TEST_SUITE_P(
    Table, EndButtonTaps,
    ::testing::Values(EndTapCase{"ToBottomNotHomedHomesAtOnce", false, false, NAN, true, false},
                      EndTapCase{"ToTopNotHomedAsksToHome", false, true, NAN, false, true},
                      EndTapCase{"ToBottomHomedMovesToTheBottom", true, false, -0.5f, false, false},
                      EndTapCase{"ToTopHomedMovesToTheTop", true, true, 313.5f, false, false}),
    CaseName());

// Tapped, the Z-offset button homes and then opens the dialog over the whole row of move
// buttons (no strip of them shows under its edge); its Cancel, tapped, closes it.
TEST_F(ZAxisTouch, TheZOffsetDialogCoversTheMoveRowAndItsCancelClosesIt) {
    open(SCREEN_CONTROL);
    tap(g_ui_z_axis.Control_btn_goto_set_offset);
    ASSERT_TRUE(shown(g_ui_z_axis.homing_shade));
    leveling_reset_done = true;
    run_ms(400);
    ASSERT_TRUE(shown(g_ui_z_axis.offset_shade));
    // The dialog has only just been shown, so the layout is brought up to date before its
    // coordinates are read directly.
    lv_obj_update_layout(lv_scr_act());
    const lv_area_t &box = g_ui_z_axis.offset_block->coords;
    for (lv_obj_t *b : {g_ui_z_axis.Control_btn_down, g_ui_z_axis.Control_btn_stop,
                        g_ui_z_axis.Control_btn_up, g_ui_z_axis.Control_btn_goto_set_offset}) {
        const lv_area_t &c = b->coords;
        // A button passes if it ends at or above the box's lower edge, or if it lies wholly below
        // it. With the edge at y 300, a button from 280 to 310 fails because its last 10 rows
        // stick out, while one from 305 to 340 passes.
        EXPECT_TRUE(c.y2 <= box.y2 || c.y1 > box.y2)
            << "a strip of " << (c.y2 - box.y2) << " px under the box at (" << c.x1 << "," << c.y1
            << ")";
    }
    tap(g_ui_z_axis.offset_btn_skip);
    EXPECT_FALSE(shown(g_ui_z_axis.offset_shade));
}
}  // namespace
