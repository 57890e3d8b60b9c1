// The zonal exposure test's data rules: the zone times each resin and zone count give, what the
// engine then takes for the board and the FPGA, the keypad's checks (order of the zones, the
// "Custom" parameters, ranges, text that is no plain number) and the stores behind Enter, the
// bottom exposure steps and the test file's path.

#include "calibration/zonal_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/zonal_print_para.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_params.h"
#include "support/case_name.h"

namespace {
ui_zonal_exposure_data_t fresh() {
    ui_zonal_exposure_data_t d{};
    zonal_print_para_load(d.resin_printPara);
    for (int i = 0; i < 4; ++i) zonal_print_para_default(&d.resin_printPara[i], i);
    zonal_data_reset(d);
    return d;
}
// Returns the zones in use only, while time_data has room for eight. The braces hold two pointers,
// which cannot convert to float, so the vector takes them as a range and not as two elements.
std::vector<float> zones(const ui_zonal_exposure_data_t &d) {
    return {d.time_data, d.time_data + zonal_zone_count(d)};
}
// What the engine programs for zone i: the increase over the zone before, truncated.
int fpga_ms(const ui_zonal_exposure_data_t &d, int i) {
    // Zone 1 has no zone before it, so its whole time counts. The subtraction is done in float
    // before the scaling, as the lost millisecond of a 0.2 s step depends on that order.
    return int((i == 0 ? d.time_data[0] : d.time_data[i] - d.time_data[i - 1]) * 1000.0f);
}

TEST(ZonalData, TheScreenStartsAtOneSecondInStepsOfPointTwo) {
    ui_zonal_exposure_data_t d{};
    // Set to something other than 0, so that the check below proves the reset clears the
    // selection.
    d.resin_select_index = 2;
    zonal_data_reset(d);
    EXPECT_EQ(d.resin_select_index, 0);
    EXPECT_FLOAT_EQ(d.base_exposure, 1.0f);
    EXPECT_FLOAT_EQ(d.increment, 0.2f);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(d.time_data[i], 1.0f + 0.2f * float(i), 1e-6f) << i;
}

// number_index is the position of the zone count, 0 to 3 for 2, 4, 6 and 8 zones. times lists the
// zones in use only, so its length also states the zone count expected.
struct ResinCase {
    const char *name;
    int resin, number_index;
    float base;
    std::vector<float> times;
};
class ZonalResinNext : public ::testing::TestWithParam<ResinCase> {};

TEST_P(ZonalResinNext, GivesTheBaseLessPointTwoPerStepAndTheIncrementTimes) {
    const ResinCase &c = GetParam();
    ui_zonal_exposure_data_t d = fresh();
    // Has to store the zone count as well as the times: fresh() leaves the index at 0, and zones()
    // takes its length from the data.
    zonal_apply_resin(d, c.resin, c.number_index);
    EXPECT_NEAR(d.base_exposure, c.base, 1e-6f);
    std::vector<float> got = zones(d);
    // Stops the test on a wrong count, since the loop would otherwise index past the end of the
    // expected times.
    ASSERT_EQ(got.size(), c.times.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.times[i], 1e-5f) << i;
}

// The Custom row starts from the 1.0 s that fresh() leaves: 1.0 - 0.2 = 0.8 for zone 1, then three
// increments of 0.2 up to 1.4 for zone 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ZonalResinNext,
    ::testing::Values(
        ResinCase{"TwoZonesResin0", 0, 0, 0.8f, {0.8f, 1.0f}},
        ResinCase{"EightZonesResin1", 1, 3, 0.6f, {0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f}},
        ResinCase{"SixZonesResin2", 2, 2, 0.6f, {0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f}},
        ResinCase{"FourZonesCustomFromTheCurrentBase", 3, 1, 0.8f, {0.8f, 1.0f, 1.2f, 1.4f}}),
    CaseName());

TEST(ZonalData, TwoZonesResin0SendTheLastZoneToTheBoardAnd800Then199ToTheFpga) {
    ui_zonal_exposure_data_t d = fresh();
    zonal_apply_resin(d, 0, 0);
    EXPECT_EQ(fpga_ms(d, 0), 800);
    EXPECT_EQ(fpga_ms(d, 1), 199);  // 1.0 - 0.8 in single precision is just below 0.2

    // The job parameters the engine makes of it.
    ui_zonal_exposure_data_t saved = zonal_exposure_data;
    // updatePrintPara() takes no argument and works on the global data, so the test's data is put
    // there first. The global data and the flag are put back before the checks, so later tests in
    // the same process do not inherit them.
    zonal_exposure_data = d;
    zonal_exposure_data.resin_select_index = 0;
    g_zonal_exposure_test = 1;
    updatePrintPara();
    PrintParaSt p = print_para_copy();
    g_zonal_exposure_test = 0;
    zonal_exposure_data = saved;
    // The board gets the time of the last zone in use, 0.8 + 0.2 = 1.0 s, and not the base of 0.8
    // s.
    EXPECT_FLOAT_EQ(p.exposureTime, 1.0f);
    EXPECT_FLOAT_EQ(p.bottomExposureTime, 15.0f);
    EXPECT_EQ(p.transitionLayerCount, 10u);
    EXPECT_FLOAT_EQ(p.bottomLiftSpeed[0], 60.0f);
}

TEST(ZonalData, CustomLowersItsOwnBaseAgainAtEveryNextButNeverBelowTheShortestTime) {
    ui_zonal_exposure_data_t d = fresh();
    zonal_apply_resin(d, ZONAL_RESIN_CUSTOM, 1);
    EXPECT_NEAR(d.base_exposure, 0.8f, 1e-6f);
    zonal_apply_resin(d, ZONAL_RESIN_CUSTOM, 1);
    EXPECT_NEAR(d.base_exposure, 0.6f, 1e-6f);
    // Index 3 means eight zones. Ten more calls would take the base far below zero without the
    // lower limit; the times must still rise after it, because the increment is untouched.
    for (int i = 0; i < 10; ++i) zonal_apply_resin(d, ZONAL_RESIN_CUSTOM, 3);
    EXPECT_FLOAT_EQ(d.base_exposure, ZONAL_TIME_MIN_S);
    for (int i = 1; i < 8; ++i) EXPECT_GT(d.time_data[i], d.time_data[i - 1]);
}

TEST(ZonalData, AnIncrementOfZeroGivesEveryZoneTheBaseAndLaterZonesZeroMilliseconds) {
    ui_zonal_exposure_data_t d = fresh();
    d.number_select_index = 3;
    // Zero is allowed for the increment, although a zone time typed by hand must lie above the
    // zone before it.
    ASSERT_TRUE(zonal_store_value(d, ZONAL_FLAG_INCREMENT, "0", "."));
    for (float t : zones(d)) EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_EQ(fpga_ms(d, 0), 1000);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(fpga_ms(d, i), 0) << i;
}

TEST(ZonalData, ZoneTwoAtOnePointFiveRaisesTheLaterZonesInOneForwardPass) {
    ui_zonal_exposure_data_t d = fresh();
    d.number_select_index = 1;  // 1.0 1.2 1.4 1.6
    // A small flag is the zone's index, so 1 means zone 2. Zone 3 at 1.4 is below 1.5 and becomes
    // 1.6; zone 4 at 1.6 is then compared with the raised zone 3, is no longer above it, and
    // becomes 1.7.
    ASSERT_TRUE(zonal_store_value(d, 1, "1.5", "."));
    std::vector<float> got = zones(d);
    std::vector<float> want = {1.0f, 1.5f, 1.6f, 1.7f};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    // Runs over all eight times although four zones are in use, so the order also has to hold in
    // the unused tail. A negative difference would mean a zone shorter than the one before.
    for (int i = 1; i < 8; ++i) EXPECT_GE(fpga_ms(d, i), 0) << i;
}

TEST(ZonalData, ZoneOneAboveTheOthersPushesEveryLaterZoneUp) {
    ui_zonal_exposure_data_t d = fresh();
    // Zone 1 has no earlier zone to respect, so only the range limits it, and 100 is accepted even
    // though every other zone is far below.
    ASSERT_TRUE(zonal_store_value(d, 0, "100", "."));
    for (int i = 1; i < 8; ++i) EXPECT_GE(d.time_data[i] - d.time_data[i - 1], 0.01f) << i;
}

TEST(ZonalData, BackToIncrementTakesZoneOneAsTheBase) {
    ui_zonal_exposure_data_t d = fresh();
    ASSERT_TRUE(zonal_store_value(d, 0, "2", "."));
    // Storing 2 had pushed the later zones up in steps of 0.1, with zone 8 at 2.7. This call drops
    // those times and rebuilds them from zone 1 with the increment, giving 2.0 + 7 * 0.2 = 3.4.
    zonal_enter_increment_mode(d);
    EXPECT_FLOAT_EQ(d.base_exposure, 2.0f);
    EXPECT_NEAR(d.time_data[7], 2.0f + 7 * 0.2f, 1e-5f);
}

// flag is a zone index or one of the ZONAL_FLAG values. hint is empty for an accepted value.
struct CheckCase {
    const char *name;
    uint8_t flag;
    const char *text;
    bool ok;
    const char *hint;
    const char *mark = ".";  // the language's decimal mark, in the text and the hint
};
class ZonalCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ZonalCheck, AcceptsOrRefusesWithItsHint) {
    const CheckCase &c = GetParam();
    ui_zonal_exposure_data_t d = fresh();  // zones 1.0 1.2 1.4 ...
    zonal_check_t r = zonal_check_value(d, c.flag, c.text, c.mark);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_STREQ(r.hint, c.hint);
    ui_zonal_exposure_data_t before = d;
    // The store has to reach the same verdict as the check on the same text, so neither can accept
    // what the other refuses.
    EXPECT_EQ(zonal_store_value(d, c.flag, c.text, c.mark), c.ok);
    if (!c.ok) {
        EXPECT_EQ(memcmp(&before, &d, sizeof d), 0) << "a refused value changes nothing";
    }
}

// A zone after the first names the time before it as its bound, while zone 1 and the base show
// their range. A Custom parameter has two hints: "> 0" for text that is no plain number or a value
// too small, such as .0001, and the range for one too large. With the comma as the mark, "1.3" is
// refused although "1,3" passes.
INSTANTIATE_TEST_SUITE_P(
    Table, ZonalCheck,
    ::testing::Values(
        CheckCase{"ZoneThreeAbovePrevious", 2, "1.3", true, ""},
        CheckCase{"ZoneThreeOneAfterOnePointTwo", 2, "1.0", false, "> 1.20"},
        CheckCase{"ZoneThreeEqualToPrevious", 2, "1.2", false, "> 1.20"},
        CheckCase{"ZoneOneUnchecked", 0, "5", true, ""},
        CheckCase{"ZoneOneZero", 0, "0", false, "0.10-120"},
        CheckCase{"ZoneOneOverRange", 0, "121", false, "0.10-120"},
        CheckCase{"ZoneOneNegative", 0, "-1", false, "0.10-120"},
        CheckCase{"ZoneOneNaN", 0, "nan", false, "0.10-120"},
        CheckCase{"ZoneOneExponent", 0, "1e9", false, "0.10-120"},
        CheckCase{"ZoneTwoEmpty", 1, "", false, "> 1.00"},
        CheckCase{"ZoneTwoLonePoint", 1, ".", false, "> 1.00"},
        CheckCase{"ZoneTwoTwoPoints", 1, "1.2.3", false, "> 1.00"},
        CheckCase{"BaseInRange", ZONAL_FLAG_BASE, "0.5", true, ""},
        CheckCase{"BaseBelowRange", ZONAL_FLAG_BASE, "0.05", false, "0.10-120"},
        CheckCase{"BaseOverRange", ZONAL_FLAG_BASE, "999", false, "0.10-120"},
        CheckCase{"BaseInfinity", ZONAL_FLAG_BASE, "inf", false, "0.10-120"},
        CheckCase{"IncrementZero", ZONAL_FLAG_INCREMENT, "0", true, ""},
        CheckCase{"IncrementOverRange", ZONAL_FLAG_INCREMENT, "10.5", false, "0.00-10"},
        CheckCase{"IncrementNegative", ZONAL_FLAG_INCREMENT, "-0.2", false, "0.00-10"},
        CheckCase{"CustomBottomZero", ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE, "0", false, "> 0"},
        CheckCase{"CustomBottomTiny", ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE, ".0001", false, "> 0"},
        CheckCase{"CustomBottom", ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE, "20", true, ""},
        CheckCase{"CustomBottomOverRange", ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE, "500", false,
                  "0.01-120"},
        CheckCase{"CustomTransitionOverRange", ZONAL_FLAG_CUSTOM_TRANSITION, "1001", false,
                  "0.01-1000"},
        CheckCase{"CustomLiftDistanceOverRange", ZONAL_FLAG_CUSTOM_LIFT_DISTANCE, "301", false,
                  "0.01-300"},
        CheckCase{"CustomLiftSpeed", ZONAL_FLAG_CUSTOM_LIFT_SPEED, "20000", true, ""},
        CheckCase{"CustomRetractSpeedOverRange", ZONAL_FLAG_CUSTOM_RETRACT_SPEED, "99999", false,
                  "0.01-20000"},
        CheckCase{"CustomRestExponent", ZONAL_FLAG_CUSTOM_REST_AFTER_RETRACT, "1e2", false, "> 0"},
        CheckCase{"UnknownFlag", 40, "1", false, "-"},
        CheckCase{"CommaZoneThreeAbovePrevious", 2, "1,3", true, "", ","},
        CheckCase{"CommaZoneThreeNotAbovePrevious", 2, "1,1", false, "> 1,20", ","},
        CheckCase{"PointWhereTheCommaIsTheMark", 2, "1.3", false, "> 1,20", ","},
        CheckCase{"CommaThreeGroups", 0, "1,2,3", false, "0,10-120", ","},
        CheckCase{"CommaIncrementOverRange", ZONAL_FLAG_INCREMENT, "10,5", false, "0,00-10", ","},
        CheckCase{"CommaCustomOverRange", ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE, "500", false,
                  "0,01-120", ","},
        CheckCase{"CommaCustomTwoMarks", ZONAL_FLAG_CUSTOM_LIFT_DISTANCE, "7,,5", false, "> 0",
                  ","}),
    CaseName());

TEST(ZonalData, ATransitionCountOfTwelvePointSevenIsStoredAsTwelve) {
    ui_zonal_exposure_data_t d = fresh();
    ASSERT_TRUE(zonal_store_value(d, ZONAL_FLAG_CUSTOM_TRANSITION, "12.7", "."));
    EXPECT_EQ(d.resin_printPara[ZONAL_RESIN_CUSTOM].transitionLayerCount, 12u);
    // The count is cut, not rounded, and reads back as the stored 12, not as the 12.7 typed.
    EXPECT_FLOAT_EQ(zonal_current_value(d, ZONAL_FLAG_CUSTOM_TRANSITION), 12.0f);
}

TEST(ZonalData, AValueTypedWithTheCommaIsStoredAsItsNumber) {
    ui_zonal_exposure_data_t d = fresh();
    ASSERT_TRUE(zonal_store_value(d, ZONAL_FLAG_BASE, "2,5", ","));
    EXPECT_FLOAT_EQ(d.base_exposure, 2.5f);
    // Storing the base also recomputes the zone times in the same call: 2.5 + 0.2 = 2.7 for zone
    // 2.
    EXPECT_FLOAT_EQ(d.time_data[1], 2.7f);
}

TEST(ZonalData, CustomParametersGoToTheCustomRecordOnly) {
    ui_zonal_exposure_data_t d = fresh();
    ASSERT_TRUE(zonal_store_value(d, ZONAL_FLAG_CUSTOM_LIFT_DISTANCE, "7.5", "."));
    ASSERT_TRUE(zonal_store_value(d, ZONAL_FLAG_CUSTOM_RETRACT_SPEED, "90", "."));
    EXPECT_FLOAT_EQ(d.resin_printPara[3].bottomLiftDistance[0], 7.5f);
    EXPECT_FLOAT_EQ(d.resin_printPara[3].bottomRetractSpeed[0], 90.0f);
    // Resin 0 still has its default, which shows that the edit did not reach another resin's
    // record.
    EXPECT_FLOAT_EQ(d.resin_printPara[0].bottomLiftDistance[0], 12.0f);
}

struct StepCase {
    const char *name;
    float start;
    int delta, want;
};
class ZonalBottomStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ZonalBottomStep, StaysWithinOneToFortyFiveWholeSeconds) {
    const StepCase &c = GetParam();
    PrintParaSt p{};
    p.bottomExposureTime = c.start;
    // The returned whole seconds and the stored time must agree.
    EXPECT_EQ(zonal_bottom_step(p, c.delta), c.want);
    EXPECT_FLOAT_EQ(p.bottomExposureTime, float(c.want));
}

// The fraction is dropped before the step: 15.7 becomes 15, then 16, where rounding first would
// give 17. A start above the range ends at 45 even on a step up. NaN compares false with every
// number, so a plain pair of limit comparisons can let it through; it has to end at 1.
INSTANTIATE_TEST_SUITE_P(Table, ZonalBottomStep,
                         ::testing::Values(StepCase{"DownFromFortyFive", 45.0f, -1, 44},
                                           StepCase{"UpAtFortyFive", 45.0f, +1, 45},
                                           StepCase{"DownAtOne", 1.0f, -1, 1},
                                           StepCase{"FractionTakenWhole", 15.7f, +1, 16},
                                           StepCase{"AboveTheRangeComesDown", 60.0f, +1, 45},
                                           StepCase{"NaNComesUp", NAN, +1, 1}),
                         CaseName());

TEST(ZonalData, TheTestFileIsNamedAfterModelLayerWordAndZones) {
    char path[128];
    // The last argument is the zone count itself, not its index. The one before it selects the
    // layer word: 2 gives 0.03 and 3 gives 0.05.
    ASSERT_TRUE(zonal_test_path(path, sizeof path, 1, 2, 6));
    EXPECT_STREQ(path, "/mnt/firstprint/Plosset_0.03_zone6.vxm");
    ASSERT_TRUE(zonal_test_path(path, sizeof path, 0, 3, 2));
    EXPECT_STREQ(path, "/mnt/firstprint/tremmix_0.05_zone2.vxm");
    // Model 3 is past the last one. The buffer still holds the path of the call before, so the
    // empty string shows that a refusal clears it and no old path can be used by mistake.
    EXPECT_FALSE(zonal_test_path(path, sizeof path, 3, 0, 2));
    EXPECT_STREQ(path, "");
    // Five is not one of the zone counts on offer, which are 2, 4, 6 and 8.
    EXPECT_FALSE(zonal_test_path(path, sizeof path, 0, 0, 5));
}
}  // namespace
