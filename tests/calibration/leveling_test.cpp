// The levelling wizard and check: the pressure evaluation alone (windows, band, steps, paired
// tiles, overpressure, no plate, Next gating, non-finite readings, no allocation per tick), the
// wizard's pages with the commands they send in both flows, the detecting timer's outcomes, and
// the guide state read back from the file after each way out.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "calibration/cal_fixture.h"
#include "calibration/overpressure_notice.h"
#include "support/case_name.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"

namespace {
// ---- the evaluation alone ------------------------------------------------------------------

struct EvalCase {
    // One row of the evaluation table. The readings and the count of earlier runs go in, and the
    // other fields are what a single call must give back. State and tile codes are 0 for too
    // light, 1 for fine and 2 for too heavy.
    const char *name;
    float p[4];
    // The number of earlier runs picks the step. The band keeps its half-width of 250 through run
    // 360 and widens after that, so a row can test a late run without making all the earlier ones.
    int runs_before;  // evaluations already done (360 and more: the wide step)
    int state[4];
    // Before the wide step a tile shows its own zone's state. In the wide step zones 0 and 1 share
    // one result, and so do zones 2 and 3: a 2 in the pair wins, otherwise a 0 does. States {2, 0,
    // 1, 0} therefore give tiles {2, 2, 0, 0}.
    int tile[4];
    // The centre of the band and its two ends, as whole numbers. The lower end may be negative:
    // four zero readings give a centre of 0 and a band from -250 to 250.
    int mid, band_lo, band_hi;
    bool all_fine;
};
class PressureEval : public ::testing::TestWithParam<EvalCase> {};

TEST_P(PressureEval, JudgesEachZoneAsTheCaseSays) {
    const EvalCase &c = GetParam();
    // The state is built as if runs_before evaluations had already happened, with the step that
    // belongs to that count. The four -1 entries mean that no tile has been drawn yet, so this
    // first call reports a value for each tile instead of "unchanged".
    pressure_eval_state_t st{
        c.runs_before, c.runs_before >= PRESSURE_STRICT_RUNS ? 1 : 0, 0, {-1, -1, -1, -1}};
    // Starts false, so a reading above the limit would be raised here. The highest reading in the
    // table is 2700, far below 6000, which is why over_zone is expected to be -1 for each row.
    bool over = false;
    pressure_eval_t r = pressure_evaluate(c.p, st, over);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.state[i], c.state[i]) << "zone " << i;
        EXPECT_EQ(r.tile[i], c.tile[i]) << "tile " << i;
    }
    EXPECT_EQ(r.mid, c.mid);
    EXPECT_EQ(r.band_lo, c.band_lo);
    EXPECT_EQ(r.band_hi, c.band_hi);
    EXPECT_EQ(r.all_fine, c.all_fine);
    EXPECT_EQ(r.over_zone, -1);
    // One call counts as one run. The widening of the band rests on this count, so a call that
    // counted twice or not at all would shift the run at which the band starts to grow.
    EXPECT_EQ(st.g_pressure_times, c.runs_before + 1);
}

// The centre lies midway between the lowest and the highest reading, not at the mean: 1150 and
// 1950 give 1550, while the mean of that row is 1525. After run 360 the half-width grows by 2 a
// run: 252 on run 361, 250 + 41 * 2 = 332 on run 401, and 500 on run 485. A zero reading is light
// even though 0 lies inside its band of -250 to 250.
INSTANTIATE_TEST_SUITE_P(Table, PressureEval,
                         ::testing::Values(EvalCase{"AllFifteenHundredAreFine",
                                                    {1500, 1500, 1500, 1500},
                                                    0,
                                                    {1, 1, 1, 1},
                                                    {1, 1, 1, 1},
                                                    1500,
                                                    1250,
                                                    1750,
                                                    true},
                                           EvalCase{"SpreadAroundTheCentre",
                                                    {1150, 1950, 1500, 1500},
                                                    0,
                                                    {0, 2, 1, 1},
                                                    {0, 2, 1, 1},
                                                    1550,
                                                    1300,
                                                    1800,
                                                    false},
                                           EvalCase{"UpperEndExcludedLowerIncluded",
                                                    {1100, 1500, 1500, 2000},
                                                    0,
                                                    {1, 1, 1, 2},
                                                    {1, 1, 1, 2},
                                                    1550,
                                                    1300,
                                                    1800,
                                                    false},
                                           EvalCase{"TheThreeHundredSixtyFirstWidens",
                                                    {1500, 1500, 1500, 1500},
                                                    360,
                                                    {1, 1, 1, 1},
                                                    {1, 1, 1, 1},
                                                    1500,
                                                    1248,
                                                    1752,
                                                    true},
                                           EvalCase{
                                               "FromTheFourHundredEightyFifthTheBandIsFiveHundred",
                                               {1500, 1500, 1500, 1500},
                                               484,
                                               {1, 1, 1, 1},
                                               {1, 1, 1, 1},
                                               1500,
                                               1000,
                                               2000,
                                               true},
                                           EvalCase{"WideStepPairsOverWinsLessOtherwise",
                                                    {2700, 900, 1500, 900},
                                                    400,
                                                    {2, 0, 1, 0},
                                                    {2, 2, 0, 0},
                                                    1800,
                                                    1468,
                                                    2132,
                                                    false},
                                           EvalCase{"ZeroReadingsAreLight",
                                                    {0, 0, 0, 0},
                                                    0,
                                                    {0, 0, 0, 0},
                                                    {0, 0, 0, 0},
                                                    0,
                                                    -250,
                                                    250,
                                                    false}),
                         CaseName());

// The state keeps what each tile showed last, and a tile value of -1 tells the caller to leave
// that tile alone. The shown number is filled in on each run, whether or not the tile changes.
TEST(PressureEvalOnce, AStep0TileIsRedrawnOnlyWhenItsStateChanges) {
    pressure_eval_state_t st{0, 0, 0, {-1, -1, -1, -1}};
    bool over = false;
    float p[4] = {1500, 1500, 1500, 1500};
    pressure_evaluate(p, st, over);
    pressure_eval_t r = pressure_evaluate(p, st, over);
    for (int t : r.tile) EXPECT_EQ(t, -1);
    EXPECT_EQ(r.shown[0], 15);
    // The reading is cut to 1999. With 1500 as the lowest, the centre is 1749 and the upper end
    // 1999; a reading on the upper end is already outside, so the zone turns to 2. The number
    // shown is hundreds cut down, 19 and not a rounded 20.
    p[2] = 1999.7f;
    r = pressure_evaluate(p, st, over);
    EXPECT_EQ(r.tile[2], 2);
    EXPECT_EQ(r.shown[2], 19);
}

// The limit itself is allowed: 6000 passes and 6000.5 is raised. The caller's flag remembers that
// it was raised, so neither a second evaluation nor the separate zone check reports the same
// over-pressure again.
TEST(PressureEvalOnce, OverpressureIsRaisedAboveSixThousandOnce) {
    pressure_eval_state_t st{0, 0, 0, {-1, -1, -1, -1}};
    bool over = false;
    float at[4] = {6000, 1500, 1500, 1500};
    EXPECT_EQ(pressure_evaluate(at, st, over).over_zone, -1);
    float above[4] = {1500, 1500, 6000.5f, 1500};
    pressure_eval_t r = pressure_evaluate(above, st, over);
    EXPECT_EQ(r.over_zone, 2);
    // The evaluation stops at the zone that is over. Zones 0 and 1 were judged before zone 2 ended
    // the run, hence two zones done.
    EXPECT_EQ(r.zones_done, 2);
    EXPECT_TRUE(over);
    EXPECT_EQ(pressure_evaluate(above, st, over).over_zone, -1);
    EXPECT_EQ(pressure_overpressure_zone(above, over), -1);
}

// Empty means that no zone reads above 100: exactly 100 still counts as empty, while 100.5 in one
// zone makes a touch. A touch does not reset the count. The empty runs here are 0, 1, 3, 5 and 6,
// so the fifth comes at index 6.
TEST(PressureEvalOnce, NoPlateOnTheFifthEmptyRunSinceTheStartNotNecessarilyInARow) {
    pressure_eval_state_t st{0, 0, 0, {-1, -1, -1, -1}};
    float none[4] = {100, 50, 0, 100};
    float touch[4] = {100.5f, 0, 0, 0};
    bool seen[8];
    const float *runs[8] = {none, none, touch, none, touch, none, none, none};
    for (int i = 0; i < 8; ++i) seen[i] = pressure_no_plate_check(runs[i], st);
    EXPECT_FALSE(seen[3]);
    EXPECT_TRUE(seen[6]);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(seen[i]) << i;
}

// pressure_read is the step between the board's values and the evaluation. It turns NaN and both
// infinities into 0, so the later arithmetic and the conversion to whole numbers work on finite
// values.
TEST(PressureEvalOnce, NonFiniteReadingsCountAsZero) {
    devState.mcu_pressure[0] = NAN;
    devState.mcu_pressure[1] = INFINITY;
    devState.mcu_pressure[2] = -INFINITY;
    devState.mcu_pressure[3] = 1234.5f;
    float p[4];
    pressure_read(p);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(p[3], 1234.5f);
    // devState is shared by the whole test program, so the readings go back to zero for the tests
    // that follow.
    for (auto &v : devState.mcu_pressure) v = 0.0f;
    // Huge finite readings stay defined through the truncation.
    pressure_eval_state_t st{0, 0, 0, {-1, -1, -1, -1}};
    // With the flag already set the over-pressure exit is not taken, and the evaluation goes on to
    // judge all the zones, the huge values included.
    bool over = true;
    float big[4] = {3e38f, -3e38f, 0, 0};
    pressure_eval_t r = pressure_evaluate(big, st, over);
    EXPECT_EQ(r.state[0], 2);
    EXPECT_EQ(r.state[1], 0);
}

// The gate takes this run's verdict, the button's present state and a running count, and returns
// whether Next is to be disabled. The first poor run disables the button and starts the count at
// 0.
TEST(PressureEvalOnce, NextOpensOnTheTenthFineRunCountedWhileDisabled) {
    int passed = 0;
    bool disabled = pressure_next_gate(false, false, passed);  // disables, count 0
    ASSERT_TRUE(disabled);
    int fine_runs = 0;
    // The fine runs fall on i = 0, 2, 4 and so on, so the tenth comes at i = 18 and ends the loop.
    // The limit of 40 keeps a gate that stays shut from looping forever; the checks below would
    // then fail.
    for (int i = 0; i < 40 && disabled; ++i) {
        bool fine = i % 2 == 0;  // alternating: the poor runs do not reset the count
        if (fine) ++fine_runs;
        disabled = pressure_next_gate(fine, disabled, passed);
    }
    EXPECT_FALSE(disabled);
    EXPECT_EQ(fine_runs, 10);
    EXPECT_FALSE(pressure_next_gate(true, false, passed));  // enabled stays enabled
}

// ---- the wizard ----------------------------------------------------------------------------

class Wizard : public CalFixture {
  protected:
    // The mode is written to Config before the screen opens, because the wizard takes it over into
    // is_OG at that point. Page 0 is then drawn explicitly, so each test starts from the same
    // page.
    void start(bool og) {
        Config.Manual_Leveling_OG_Mode = og;
        open(SCREEN_MANUAL_LEVELING);
        ASSERT_NE(manual_leveling.main_cont, nullptr);
        manual_leveling_switch_to_page(0);
    }
    static void next() { click(manual_leveling.btn_next); }
    // Returns the open box in the highest slot, which is not necessarily the one opened last. A
    // slot counts as open while it has a shade. The result is nullptr when no box is open, so
    // check it before use where a box is not certain.
    static ui_msgbox_t *last_box() {
        ui_msgbox_t *box = nullptr;
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade) box = &m;
        return box;
    }
    // Homing after the set zero, up to the page after it.
    void home_after_set_zero() {
        // The answer to the set zero is written straight into the flag that the wizard polls. One
        // 500 ms tick is enough for it to be seen, and the homing command must then go out exactly
        // once. After that leveling_reset_done reports the end of homing, and the wizard turns the
        // page on its own.
        g_set_zero_result = 1;
        run_ms(500);
        ASSERT_EQ(sent(0x70, 0x00).size(), 1u);
        leveling_reset_done = true;
        run_ms(200);
    }
};

// The page numbers at which one flow does something: where the set zero goes out, where the wizard
// lands after homing, the page on which Next asks about the torque, and the done page. The board's
// run sits between the last two, on page lock + 1.
struct FlowCase {
    const char *name;
    bool og;
    int carrier_down, after_homing, lock, last;
};
class WizardFlow : public Wizard, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(WizardFlow, PagesAndTheCommandsTheySend) {
    const FlowCase &c = GetParam();
    start(c.og);
    EXPECT_EQ(is_OG, c.og);
    EXPECT_EQ(manual_leveling_last_page(), c.last);
    for (int page = 1; page <= c.carrier_down; ++page) {
        // Page 4 of the normal flow holds Next for four seconds while its picture plays. The OG
        // flow has its set zero on page 2 and does not stop there.
        if (manual_leveling.page_index == 4 && !c.og) run_ms(4000);  // the picture's wait
        next();
        ASSERT_EQ(manual_leveling.page_index, page);
    }
    // From here the board's answers move the wizard on, not the user, so Next is hidden until the
    // homing is done.
    EXPECT_FALSE(shown(manual_leveling.btn_next));
    auto zero = sent(0x70, 0x04);
    // The count is asserted before the frame is read. A missing command then ends the test here
    // instead of reading past an empty list.
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].payload, (std::vector<uint8_t>{2, 2, 2, 0}));

    home_after_set_zero();
    EXPECT_EQ(manual_leveling.page_index, c.after_homing);
    // Two timers work together: one asks the board for the pressures and the other judges the
    // answers. Both start when the homing ends and must be gone on the lock page.
    EXPECT_NE(read_pressure_timer, nullptr);
    EXPECT_NE(leveling_timer, nullptr);
    run_ms(250);
    EXPECT_FALSE(sent(0x62, 0x01).empty());
    for (auto &v : devState.mcu_pressure) v = 1500.0f;

    // The loop ends when the lock page is reached, not after a fixed number of clicks. The 10 ms
    // in each turn let the timers run, and the readings of 1500 set above are what lets the
    // evaluation open Next on the pressure page.
    while (manual_leveling.page_index < c.lock) {
        next();
        run_ms(10);
    }
    EXPECT_EQ(read_pressure_timer, nullptr);  // the evaluation stopped on the lock page
    EXPECT_EQ(leveling_timer, nullptr);

    // Drops the earlier frames, so that the command found after the answer belongs to the torque
    // question alone.
    clear_sent();
    next();  // the torque question
    // The question opens on top of the lock page. The page must not turn, and the board must not
    // be told to start, before the user has said yes.
    EXPECT_EQ(manual_leveling.page_index, c.lock);
    ui_msgbox_t *box = last_box();
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(lv_label_get_text(box->info), lv_i18n_get_text("check_torque_screw_tightened"));
    // "Yes", the question's action, is the orange button.
    EXPECT_EQ(lv_color_to32(lv_obj_get_style_bg_color(box->btn_right, LV_PART_MAIN)),
              lv_color_to32(lv_color_hex(UI_COLOR_ORANGE)));
    // An opacity of 51 out of 255 is one fifth, so the other answer stays faint beside the orange
    // one.
    EXPECT_EQ(lv_obj_get_style_bg_opa(box->btn_left, LV_PART_MAIN), 51);
    click(box->btn_right);
    EXPECT_EQ(manual_leveling.page_index, c.lock + 1);
    auto sw = sent(0x61, 0x06);
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(sw[0].payload[0], 1);
    EXPECT_FLOAT_EQ(sw[0].f32(1), 2500.0f);

    // The board's levelling report draws the done page.
    report(0x61, 0x07, {1});
    EXPECT_EQ(manual_leveling.page_index, c.last);
    EXPECT_TRUE(shown(manual_leveling.page_done_cont));
}

// The normal flow sets zero on page 6, lands on 7 after homing, asks about the torque on 10, runs
// on 11 and is done on 12. The OG flow does the same on pages 2, 3, 4, 5 and 6.
INSTANTIATE_TEST_SUITE_P(Table, WizardFlow,
                         ::testing::Values(FlowCase{"Normal", false, 6, 7, 10, 12},
                                           FlowCase{"OgMode", true, 2, 3, 4, 6}),
                         CaseName());

TEST_F(Wizard, ThePictureWaitHoldsNextForFourSecondsAndGoesWithTheWizard) {
    start(false);
    for (int i = 0; i < 4; ++i) next();
    ASSERT_EQ(manual_leveling.page_index, 4);
    EXPECT_TRUE(lv_obj_has_state(manual_leveling.btn_next, LV_STATE_DISABLED));
    // 3900 ms is just short of the four seconds, and the next 200 ms carry the clock to 4100, just
    // past them.
    run_ms(3900);
    EXPECT_TRUE(lv_obj_has_state(manual_leveling.btn_next, LV_STATE_DISABLED));
    run_ms(200);
    EXPECT_FALSE(lv_obj_has_state(manual_leveling.btn_next, LV_STATE_DISABLED));

    // Back and forth: the wait runs again until it was seen once; leaving deletes it.
    next();
    // Cancel acts as the way back from page 5 to page 4. The wait has been seen by then, so no new
    // timer may start.
    click(manual_leveling.btn_cancel);
    EXPECT_EQ(wait_anim_done_timer, nullptr);
    // Clearing the flag makes page 4 count as unseen, so entering it starts the wait again. The
    // test needs a running timer at this point to show that leaving the wizard deletes it.
    manual_leveling.release_anim_seen = false;
    manual_leveling_switch_to_page(4);
    ASSERT_NE(wait_anim_done_timer, nullptr);
    open(SCREEN_MAINPAGE);
    EXPECT_EQ(wait_anim_done_timer, nullptr);
    EXPECT_FALSE(leveling_waits_running());
}

TEST_F(Wizard, OverpressureIsCaughtOnTheContactPageWhereThePressurePageIsHidden) {
    start(false);
    manual_leveling_switch_to_page(6);
    // The detection is started on page 6 and keeps running through the turn to page 7. The judging
    // does not depend on the page that shows the tiles.
    manual_leveling_start_pressure_detect();
    manual_leveling_switch_to_page(7);
    ASSERT_FALSE(shown(manual_leveling.leveling_pressure_main));
    for (auto &p : devState.mcu_pressure) p = 1500.0f;
    devState.mcu_pressure[1] = 7000.0f;
    // The first request goes out at 250 ms; its answer is judged at the next tick.
    run_ms(500);
    EXPECT_TRUE(box_open("overpressure"));
    // An over-pressure ends the detection for good: the judging timer is deleted, so the box
    // cannot open a second time on the next tick.
    EXPECT_EQ(leveling_timer, nullptr);
    EXPECT_TRUE(manual_leveling.overpressure_detect);
}

// A wizard started again after one that ended by over-pressure judges only the readings that
// came after its own request, not the last wizard's that still stand.
TEST_F(Wizard, ANewWizardJudgesOnlyReadingsThatCameAfterItsOwnRequest) {
    start(false);
    manual_leveling_switch_to_page(6);
    for (auto &p : devState.mcu_pressure) p = 1500.0f;
    devState.mcu_pressure[1] = 7000.0f;  // the last wizard's over-pressure
    // The 7000 is still in devState, but the flag says that no answer has come since this wizard
    // asked. Without that distinction the old value would open the box on the first evaluation.
    g_cal_pressure_answered = false;
    manual_leveling_start_pressure_detect();
    manual_leveling_switch_to_page(7);
    // Four ticks pass with requests sent and none answered. Neither box may open: the old readings
    // are not judged, and the silence is not taken for a missing plate.
    run_ms(250 * 4);
    ASSERT_FALSE(sent(0x62, 0x01).empty());
    EXPECT_FALSE(box_open("overpressure"));
    EXPECT_FALSE(box_open("Build_Plate_Not_Detected"));
    EXPECT_FALSE(manual_leveling.overpressure_detect);
    EXPECT_NE(leveling_timer, nullptr);
    // The board's answer to this wizard: the plate rests fine.
    std::vector<uint8_t> fine;
    // The answer carries four floats one after the other, high byte first, 16 bytes in all. Going
    // through report() takes the same path as a real frame, so the stale 7000 is replaced and the
    // wizard learns that an answer came.
    for (int i = 0; i < 4; ++i)
        for (uint8_t b : be_float(1500.0f)) fine.push_back(b);
    report(0x62, 0x01, fine);
    run_ms(250 * 4);
    EXPECT_FALSE(box_open("overpressure"));
    EXPECT_NE(leveling_timer, nullptr);
    // A real over-pressure after it is caught.
    devState.mcu_pressure[2] = 7000.0f;
    // The reading is written straight to devState here, past the report path, so the flag has to
    // be set by hand as well.
    g_cal_pressure_answered = true;
    run_ms(250 * 2);
    EXPECT_TRUE(box_open("overpressure"));
    EXPECT_EQ(leveling_timer, nullptr);
}

namespace {
// With the top bar built, hidden as the first-use guide and the levelling keep it.
class OverpressureOk : public Wizard {
  protected:
    // The base set-up comes first because the bar needs a running toolkit. The struct is emptied
    // before the build, so that no pointer from an earlier test's bar is left in it.
    void SetUp() override {
        Wizard::SetUp();
        g_ui_topbar = ui_status_bar_t{};
        setup_top_bar();
        status_bar_show(0);
    }
    // The pointers are cleared before the base class takes the toolkit down, so that nothing
    // reaches for the bar's objects once they are gone.
    void TearDown() override {
        g_ui_topbar = ui_status_bar_t{};
        Wizard::TearDown();
    }
    // Opens the over-pressure box and presses its OK. The box is found by its title and not by its
    // slot, since other boxes may be open. Being a void helper, a failed ASSERT here leaves the
    // helper but not the test that called it.
    static void answer_the_box() {
        overpressure_error_msgbox();
        run_ms(20);
        ASSERT_TRUE(box_open("overpressure"));
        for (const ui_msgbox_t &m : guider_ui.msgbox) {
            // The order of these conditions matters. The slot must be in use, then the title must
            // exist and still be valid, and after that its text can be read.
            if (!m.box_shade || !m.title || !lv_obj_is_valid(m.title) ||
                std::string(lv_label_get_text(m.title)) != lv_i18n_get_text("overpressure"))
                continue;
            // A box with one button has it on the left. The right button is pressed when there is
            // one, otherwise the left.
            click(m.btn_right && lv_obj_is_valid(m.btn_right) ? m.btn_right : m.btn_left);
            break;
        }
        run_ms(20);
        EXPECT_FALSE(box_open("overpressure"));
    }
    static bool bar_shown() { return !lv_obj_has_flag(g_ui_topbar.main_bar, LV_OBJ_FLAG_HIDDEN); }
};
}  // namespace

// The OK brings the top bar back as it leaves the levelling for the home page; over a screen
// that keeps the bar hidden itself (the first-use guide's pages) the bar stays hidden.
TEST_F(OverpressureOk, ShowsTheTopBarOnlyAsItLeavesTheLevelling) {
    // The first answer is given outside the levelling and the second inside the wizard. The same
    // OK must leave the bar hidden the first time and show it the second.
    answer_the_box();
    EXPECT_FALSE(bar_shown()) << "over a screen without the bar";
    start(false);
    answer_the_box();
    EXPECT_TRUE(bar_shown()) << "leaving the levelling wizard";
}

// The readings stay at zero, so each evaluation counts as empty and the fifth opens the box. Its
// OK ends the guide, which the file shows as first_use 0, and lifts the plate by one command with
// 150.
TEST_F(Wizard, NoPlateOnTheContactPageOpensTheBoxAndItsOkSavesTheGuideEnd) {
    Config.first_use = 3;
    start(false);
    manual_leveling_switch_to_page(7);
    manual_leveling_start_pressure_detect();
    run_ms(250 * 6);  // five evaluations, from the tick after the first request
    EXPECT_TRUE(box_open("Build_Plate_Not_Detected"));
    EXPECT_EQ(leveling_timer, nullptr);
    clear_sent();
    click(last_box()->btn_left);
    EXPECT_EQ(first_use_on_file(), 0);
    auto up = sent(0x70, 0x02);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_FLOAT_EQ(up[0].f32(0), 150.0f);
}

// The coloured word joins the particle after it: no blank in "초록색이".
TEST_F(Wizard, ThePressurePagesColouredWordJoinsWhatFollows) {
    // The language has to be set before lv_i18n_init, and both before the wizard opens, because
    // the page's text is put together when it is built.
    Config.language = I18N_EN_IS;  // Korean
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    start(false);
    std::string text = lv_label_get_text(manual_leveling.lock_2_5mm_tips_info);
    // The label's text is already copied, so the locale can go back to English before the check.
    // The language is global and would otherwise reach the tests that follow.
    lv_i18n_set_locale("en-GB");
    // The bytes are the UTF-8 form of the coloured word, the # that closes LVGL's colour markup,
    // and the particle. They must follow one another with no blank on either side of the #.
    EXPECT_NE(text.find("\xEC\xB4\x88\xEB\xA1\x9D\xEC\x83\x89#\xEC\x9D\xB4"), std::string::npos)
        << text;
}

TEST_F(Wizard, ThePressurePageColoursTheTilesAndGatesNext) {
    start(false);
    manual_leveling_start_pressure_detect();
    manual_leveling_switch_to_page(8);
    // The centre is (1150 + 1950) / 2 = 1550 and the band runs from 1300 to 1800. Zone 0 is too
    // light, zone 1 too heavy, and the other two are fine.
    float p[4] = {1150, 1950, 1500, 1500};
    for (int i = 0; i < 4; ++i) devState.mcu_pressure[i] = p[i];
    run_ms(500);  // the first request's answer, judged at the tick after it
    // The tile's colour is carried by an LVGL state: disabled for too light, pressed for too heavy
    // and hovered for fine. The number beside it is the reading in hundreds, cut down, so 1950
    // shows as 19.
    EXPECT_TRUE(lv_obj_has_state(manual_leveling.leveling_zone[0], LV_STATE_DISABLED));
    EXPECT_TRUE(lv_obj_has_state(manual_leveling.leveling_zone[1], LV_STATE_PRESSED));
    EXPECT_TRUE(lv_obj_has_state(manual_leveling.leveling_zone[2], LV_STATE_HOVERED));
    EXPECT_TRUE(lv_obj_has_state(manual_leveling.btn_next, LV_STATE_DISABLED));
    EXPECT_STREQ(lv_label_get_text(manual_leveling.leveling_pressure_val[1]), "19");
    for (auto &v : devState.mcu_pressure) v = 1500.0f;
    // The poor run above shut the gate. Nine fine runs are not enough to open it, and the tenth,
    // 250 ms later, is.
    run_ms(250 * 9);
    EXPECT_TRUE(lv_obj_has_state(manual_leveling.btn_next, LV_STATE_DISABLED));
    run_ms(250);
    EXPECT_FALSE(lv_obj_has_state(manual_leveling.btn_next, LV_STATE_DISABLED));
}

TEST_F(Wizard, SteadyEvaluationsAllocateNothing) {
    start(false);
    manual_leveling_start_pressure_detect();
    manual_leveling_switch_to_page(8);
    for (auto &v : devState.mcu_pressure) v = 1500.0f;
    // The first ticks send the request and draw the tiles, which may take memory. The measurement
    // starts after that, when nothing on the page changes any more.
    run_ms(250 * 3);
    lv_mem_monitor_t before, after;
    lv_mem_monitor(&before);
    // The callback is called directly, so no time passes and no other timer can disturb the count.
    // Fifty more runs also stay well below 360, where the band would start to widen.
    for (int i = 0; i < 50; ++i) leveling_update_timer(leveling_timer);
    lv_mem_monitor(&after);
    EXPECT_EQ(after.used_cnt, before.used_cnt);
    EXPECT_EQ(after.free_size, before.free_size);
}

TEST_F(Wizard, TheFifthTapOnThePageCounterTogglesTheDiagnosticLine) {
    start(false);
    manual_leveling_switch_to_page(8);
    lv_obj_t *line = manual_leveling.leveling_pressure_threshold;
    // One tap fewer than needed must leave the line hidden, and the click after the loop is the
    // one that shows it.
    for (int i = 0; i < PRESSURE_INFO_TAPS - 1; ++i) click(manual_leveling.label_page);
    EXPECT_FALSE(shown(line));
    click(manual_leveling.label_page);
    EXPECT_TRUE(shown(line));
}

// One way out of the wizard during the first-use guide, with the guide state expected in the file.
// 0 means that the guide is over, and 4 is the step that follows the levelling.
struct ExitCase {
    const char *name;
    int page;  // where the user leaves
    bool through_exit;
    int first_use_after;
};
class WizardExit : public Wizard, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(WizardExit, LeavingTheGuideSavesItsStateAtOnce) {
    const ExitCase &c = GetParam();
    Config.first_use = 3;
    // Step 3 is put on file first. A later value of 0 or 4 then shows that leaving wrote the file,
    // not just that Config changed in memory.
    ASSERT_EQ(Configuration_write(), 0);
    start(false);
    manual_leveling_switch_to_page(c.page);
    // Exit asks first and needs its right button pressed. On page 0 the Cancel button leaves at
    // once, and on the last page Next does.
    if (c.through_exit) {
        click(manual_leveling.btn_exit);
        click(last_box()->btn_right);
    } else if (c.page == 0) {
        click(manual_leveling.btn_cancel);
    } else {
        next();
    }
    EXPECT_EQ(first_use_on_file(), c.first_use_after);
}

INSTANTIATE_TEST_SUITE_P(Table, WizardExit,
                         ::testing::Values(ExitCase{"CancelOnTheFirstPage", 0, false, 0},
                                           ExitCase{"ExitOnAPage", 3, true, 0},
                                           ExitCase{"DoneOnTheLastPage", 12, false, 4}),
                         CaseName());

TEST_F(Wizard, TheZOffsetConfirmationSavesTheGuideStepAndGoesHome) {
    Config.first_use = 3;
    start(false);
    manual_leveling_switch_to_page(12);
    // On the done page Cancel opens the Z-offset box instead of going back. Its Set sends one set
    // zero, and the wizard goes home only after the answer has been seen.
    click(manual_leveling.btn_cancel);
    EXPECT_TRUE(shown(manual_leveling.z_offset_shade));
    click(manual_leveling.z_offset_btn_set);
    EXPECT_EQ(sent(0x70, 0x04).size(), 1u);
    g_set_zero_result = 1;
    run_ms(1000);
    EXPECT_EQ(first_use_on_file(), 4);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

// The box reads with the language's decimal mark from the moment it opens, as the Z-axis page's.
TEST_F(Wizard, TheZOffsetBoxReadsWithTheLanguagesDecimalMark) {
    Config.language = I18N_EN_DE;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    start(false);
    manual_leveling_switch_to_page(12);
    click(manual_leveling.btn_cancel);
    ASSERT_TRUE(shown(manual_leveling.z_offset_shade));
    // The text is copied because the label's buffer changes with the next click. One press of the
    // up button adds 0.10, so the box goes from +0,00 to +0,10.
    std::string opened = lv_textarea_get_text(manual_leveling.z_offset_spinbox);
    click(manual_leveling.z_offset_spinbox_btn_up);
    std::string after_up = lv_textarea_get_text(manual_leveling.z_offset_spinbox);
    // The language goes back to English before the comparisons, since it is global and the texts
    // needed are already copied.
    Config.language = I18N_EN_GB;
    lv_i18n_init(lv_i18n_language_pack);
    EXPECT_EQ(opened, "+0,00");
    EXPECT_EQ(after_up, "+0,10");
}

// No answer is set, so the wait runs out. It ticks every 500 ms: 240 ticks are 120 seconds without
// a warning, and tick 241 opens it and ends the wait.
TEST_F(Wizard, ASetZeroWithoutAnswerEndsInTheWarningOnTick241) {
    start(false);
    manual_leveling_switch_to_page(5);
    next();
    run_ms(500 * 240);
    EXPECT_FALSE(box_open("WARNING"));
    run_ms(500);
    EXPECT_TRUE(box_open("WARNING"));
    EXPECT_FALSE(leveling_waits_running());
}

// A move the levelling makes on its own (a lift, a park) is not made while the board reports its
// motor fault: the plate would be driven by a motor the board says has failed.
enum class AutoMove { NoPlateOk, ZOffsetSet, LastPage };
struct FaultLiftCase {
    const char *name;
    AutoMove move;
};
class WizardMotorFault : public Wizard, public ::testing::WithParamInterface<FaultLiftCase> {
  protected:
    // The fault flag is global. Clearing it here and not at the end of the test also covers a test
    // that a failed ASSERT ends early.
    void TearDown() override {
        board_motor_fault = false;
        Wizard::TearDown();
    }
};

TEST_P(WizardMotorFault, NoAutomaticMoveIsMade) {
    start(false);
    // The fault is raised after the wizard is open and the frames are cleared after that. The
    // checks below therefore see only what the chosen step sends.
    board_motor_fault = true;
    clear_sent();
    switch (GetParam().move) {
        case AutoMove::NoPlateOk:
            manual_leveling_switch_to_page(7);
            manual_leveling_start_pressure_detect();
            run_ms(250 * 6);
            ASSERT_TRUE(box_open("Build_Plate_Not_Detected"));
            click(last_box()->btn_left);
            break;
        case AutoMove::ZOffsetSet:
            manual_leveling_switch_to_page(12);
            click(manual_leveling.btn_cancel);
            click(manual_leveling.z_offset_btn_set);
            // The zero is answered as usual, so the flow goes on to the point where it would move
            // the plate. The fault must hold back that move alone; the set zero itself is not
            // checked here.
            g_set_zero_result = 1;
            run_ms(1000);
            break;
        case AutoMove::LastPage:
            manual_leveling_switch_to_page(manual_leveling_last_page());
            next();
            break;
    }
    // Both kinds of move are checked for each case, so a case fails whichever of the two commands
    // goes out.
    EXPECT_TRUE(sent(0x70, 0x02).empty()) << "a lift went out";
    EXPECT_TRUE(sent(0x70, 0x13).empty()) << "a park went out";
}

INSTANTIATE_TEST_SUITE_P(Table, WizardMotorFault,
                         ::testing::Values(FaultLiftCase{"TheNoPlateBoxsOk", AutoMove::NoPlateOk},
                                           FaultLiftCase{"TheZOffsetsSetZeroAnswered",
                                                         AutoMove::ZOffsetSet},
                                           FaultLiftCase{"TheWizardsLastPage", AutoMove::LastPage}),
                         CaseName());

// ---- the levelling check -------------------------------------------------------------------

class Check : public CalFixture {
  protected:
    // The check from the Z-axis page (0), or from the home page as the guide's (1), which
    // comes from the LCD test.
    void to_detecting(int type = 0) {
        // The type says where the check was started from and has to match the screen below it: 0
        // for the Z-axis page, 1 for the guide. Three clicks then lead to page 3, where the
        // detection is asked for and its timer runs.
        open(type == 0 ? SCREEN_CONTROL : SCREEN_MAINPAGE);
        smart_leveling_start(type);
        ASSERT_NE(smart_leveling.main_shade, nullptr);
        click(smart_leveling.start_btn_right);
        click(smart_leveling.page_lock_carrier_btn_next);
        click(smart_leveling.page_btn_next);
        ASSERT_EQ(smart_leveling.page_index, 3);
        ASSERT_NE(smart_leveling_detect_timer(), nullptr);
    }
    // Fills in the four zone results and the overall one, but leaves g_detect_step alone. The
    // caller sets the step itself, and it is the step that tells the detecting timer that there is
    // something to read.
    static void zones(uint8_t whole, std::array<uint8_t, 4> z) {
        for (int i = 0; i < 4; ++i) g_detect_part_result[i] = z[size_t(i)];
        g_detect_whole_result = whole;
    }
};

TEST_F(Check, TheDetectionIsAskedWithItsLimits) {
    to_detecting();
    auto det = sent(0x61, 0x08);
    ASSERT_EQ(det.size(), 1u);
    EXPECT_EQ(det[0].payload[0], 1);
    EXPECT_FLOAT_EQ(det[0].f32(1), 800.0f);
    EXPECT_FLOAT_EQ(det[0].f32(2), 200.0f);
}

// One end of the detection. Step 1 means that results are there, 3 that no plate was found, and 0
// that the board has not answered. The four flags say what the user must then see.
struct DetectCase {
    const char *name;
    int answer_after_ticks;  // the report arrives after this many ticks; -1 never
    uint8_t step, whole;
    std::array<uint8_t, 4> zones;
    bool result_shown, good, no_plate_box, warning;
};
class CheckDetect : public Check, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(CheckDetect, TheDetectingTimerEndsAsTheBoardSays) {
    const DetectCase &c = GetParam();
    to_detecting();
    if (c.answer_after_ticks >= 0) {
        // The extra 500 ms place the answer halfway between two ticks, so the tick that first sees
        // it is known. With 0 it is tick 1; with 120 the answer comes at 120.5 seconds and is seen
        // on tick 121.
        run_ms(1000 * uint32_t(c.answer_after_ticks) + 500);
        zones(c.whole, c.zones);
        g_detect_step = c.step;
    }
    // After an answer one more second holds exactly one tick. Without an answer the clock runs to
    // half a second past tick 121, the one that gives up.
    run_ms(c.answer_after_ticks >= 0 ? 1000 : 121 * 1000 + 500);
    EXPECT_EQ(shown(smart_leveling.result_page), c.result_shown);
    if (c.result_shown) {
        EXPECT_EQ(shown(smart_leveling.result_icon_good), c.good);
        // The button to the manual levelling is offered only for a poor result, so it must be the
        // opposite of the good icon.
        EXPECT_EQ(shown(smart_leveling.result_btn_manual), !c.good);
    }
    EXPECT_EQ(box_open("Build_Plate_Not_Detected"), c.no_plate_box);
    EXPECT_EQ(box_open("WARNING"), c.warning);
    // Each outcome ends the timer, whether it is a result, a missing plate or the warning. If it
    // kept running, it could open a second box over the first.
    EXPECT_EQ(smart_leveling_detect_timer(), nullptr);
}

// The verdict comes from the overall result: four fine zones with an overall 0 still count as
// poor. On tick 121 an answer that has arrived is read before the time limit is applied, so the
// last case shows the result and no warning.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckDetect,
    ::testing::Values(
        DetectCase{"GoodOnTheFirstTick", 0, 1, 1, {1, 1, 1, 1}, true, true, false, false},
        DetectCase{"BadZoneOnTheFirstTick", 0, 1, 0, {1, 0, 1, 1}, true, false, false, false},
        DetectCase{"JudgedFromTheWholeResultNotTheTiles",
                   0,
                   1,
                   0,
                   {1, 1, 1, 1},
                   true,
                   false,
                   false,
                   false},
        DetectCase{"NoPlate", 0, 3, 0, {0, 0, 0, 0}, false, false, true, false},
        DetectCase{"WarningOnTick121", -1, 0, 0, {0, 0, 0, 0}, false, false, false, true},
        DetectCase{"ResultsOnTick121", 120, 1, 1, {1, 1, 1, 1}, true, true, false, false}),
    CaseName());

TEST_F(Check, StillWaitingOnTick120) {
    to_detecting();
    // 120.5 seconds hold 120 ticks, so this is the last moment at which the check must still be
    // waiting.
    run_ms(120 * 1000 + 500);
    EXPECT_NE(smart_leveling_detect_timer(), nullptr);
    EXPECT_FALSE(box_open("WARNING"));
}

TEST_F(Check, TheBoardsDetectingAndDoneReportsShowTheResult) {
    to_detecting();
    // A first byte of 2 says that the board has begun. The check moves to page 4 and covers the
    // screen while the plate is being measured.
    report(0x61, 0x09, {2, 0, 0, 0, 0, 0});
    run_ms(1000);
    EXPECT_EQ(smart_leveling.page_index, 4);
    EXPECT_TRUE(shown(smart_leveling.block_above));
    report(0x61, 0x09, {1, 0, 1, 1, 1, 1});
    report(0x61, 0x07, {1});
    // 100 ms is much shorter than the timer's one-second tick, so the result has to appear from
    // the reports without waiting for the next tick.
    run_ms(100);
    EXPECT_TRUE(shown(smart_leveling.result_page));
    EXPECT_TRUE(shown(smart_leveling.result_icon_good));
    EXPECT_EQ(smart_leveling_detect_timer(), nullptr);
}

// One way out of the guide's check, with the guide state expected on file. A good result goes on
// to step 4, while a poor one and Exit both end the guide with 0.
struct CheckExitCase {
    const char *name;
    bool good;
    bool through_exit;
    int first_use_after;
};
class CheckExit : public Check, public ::testing::WithParamInterface<CheckExitCase> {};

TEST_P(CheckExit, TheGuideStateIsOnFileAfterTheCheck) {
    const CheckExitCase &c = GetParam();
    Config.first_use = 3;
    ASSERT_EQ(Configuration_write(), 0);
    if (c.through_exit) {
        open(SCREEN_MAINPAGE);
        smart_leveling_start(1);
        // The flag is cleared by hand so that Exit can be pressed straight from the first page,
        // whatever that page shows. Exit asks first, and the right button confirms.
        lv_obj_clear_flag(smart_leveling.main_btn_exit, LV_OBJ_FLAG_HIDDEN);
        click(smart_leveling.main_btn_exit);
        ui_msgbox_t *box = nullptr;
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade) box = &m;
        ASSERT_NE(box, nullptr);
        click(box->btn_right);
    } else {
        to_detecting(1);
        // For the poor case zone 1 and the overall result are both 0, so the zones and the verdict
        // agree. The step is set after them, and the next tick shows the result page.
        zones(c.good ? 1 : 0, {1, uint8_t(c.good ? 1 : 0), 1, 1});
        g_detect_step = 1;
        run_ms(1000);
        ASSERT_TRUE(shown(smart_leveling.result_btn_next));
        click(smart_leveling.result_btn_next);
    }
    EXPECT_EQ(first_use_on_file(), c.first_use_after);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckExit,
                         ::testing::Values(CheckExitCase{"GoodResult", true, false, 4},
                                           CheckExitCase{"BadResult", false, false, 0},
                                           CheckExitCase{"Exit", false, true, 0}),
                         CaseName());
// The check's result page lifts the plate on its own: not while the board reports its motor fault.
TEST_F(Check, TheResultsLiftIsNotMadeWhileTheMotorFaultStands) {
    to_detecting();
    zones(1, {1, 1, 1, 1});
    g_detect_step = 1;
    run_ms(1000);
    ASSERT_TRUE(shown(smart_leveling.result_btn_next));
    // The fault is set for this one click. No ASSERT stands between setting and clearing it, so
    // the global flag cannot stay set for the tests that follow.
    board_motor_fault = true;
    clear_sent();
    click(smart_leveling.result_btn_next);
    board_motor_fault = false;
    EXPECT_TRUE(sent(0x70, 0x02).empty()) << "a lift went out";
}
}  // namespace
