// Spin box: text format with sign and separator, stepping across zero (the value mirrors
// first), clamping at the limits, rollover and the value-changed events.
#include <gtest/gtest.h>

#include <string>

#include "test_disp.h"

namespace {
struct StepCase {
    const char *name;
    int32_t start;
    uint32_t step;
    bool up;
    bool rollover;
    // When this equals start, the row also demands that no value-changed event is sent.
    int32_t expected;
    const char *text;
};

class SpinBox : public ::testing::TestWithParam<StepCase> {
  protected:
    lvtest::TestDisplay disp;
    lv_obj_t *sb = nullptr;
    void SetUp() override {
        lv_init();
        disp.init(400, 200);
        sb = lv_spinbox_create(lv_scr_act());
        lv_spinbox_set_range(sb, -30, 50);
        // Three digits with the separator after the first, so a value of 15 reads 0.15 while the
        // stored value stays a plain integer.
        lv_spinbox_set_digit_format(sb, 3, 1);
        lv_spinbox_set_step(sb, 10);
        lv_spinbox_set_value(sb, 0);
    }
    void TearDown() override { lv_deinit(); }
};

TEST_F(SpinBox, ShowsASignedFixedPointTextWhenTheRangeHasNegatives) {
    EXPECT_STREQ("+0.00", lv_textarea_get_text(sb));
    lv_spinbox_set_value(sb, -7);
    EXPECT_STREQ("-0.07", lv_textarea_get_text(sb));
    lv_spinbox_set_range(sb, 0, 50);
    EXPECT_STREQ("0.00", lv_textarea_get_text(sb));  // clamped to 0, no sign
    lv_spinbox_set_value(sb, 99);
    EXPECT_EQ(50, lv_spinbox_get_value(sb));
}

TEST_P(SpinBox, StepsMirrorAcrossZeroAndStopAtTheLimits) {
    const StepCase &c = GetParam();
    lv_spinbox_set_value(sb, c.start);
    lv_spinbox_set_step(sb, c.step);
    lv_spinbox_set_rollover(sb, c.rollover);
    // The lambda becomes a plain function pointer and cannot capture, hence the static. It
    // outlives a row, so it has to be zeroed for each one.
    static int changes;
    changes = 0;
    // Registered after the start value is set, so that only the step below can be counted.
    lv_obj_add_event_cb(
        sb, [](lv_event_t *) { changes++; }, LV_EVENT_VALUE_CHANGED, nullptr);
    if (c.up)
        lv_spinbox_increment(sb);
    else
        lv_spinbox_decrement(sb);
    EXPECT_EQ(c.expected, lv_spinbox_get_value(sb));
    EXPECT_STREQ(c.text, lv_textarea_get_text(sb));
    EXPECT_EQ(c.expected == c.start ? 0 : 1, changes);
}

// Crossing zero flips the sign before the step is applied: -5 stepped up by 10 becomes 5 and then
// 15, where plain addition would give 5. With rollover on, 45 still stops at 50 first; only a step
// taken from 50 itself goes on to -30.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpinBox,
    ::testing::Values(StepCase{"up_across_zero_mirrors", -5, 10, true, false, 15, "+0.15"},
                      StepCase{"down_across_zero_mirrors", 5, 10, false, false, -15, "-0.15"},
                      StepCase{"up_from_zero", 0, 10, true, false, 10, "+0.10"},
                      StepCase{"up_small_step_to_the_limit", 49, 1, true, false, 50, "+0.50"},
                      StepCase{"up_clamps_to_the_maximum", 45, 10, true, false, 50, "+0.50"},
                      StepCase{"up_at_the_maximum_stays", 50, 10, true, false, 50, "+0.50"},
                      StepCase{"down_clamps_to_the_minimum", -25, 10, false, false, -30, "-0.30"},
                      StepCase{"rollover_at_the_maximum", 50, 10, true, true, -30, "-0.30"},
                      StepCase{"rollover_only_from_the_end", 45, 10, true, true, 50, "+0.50"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(SpinBox, StepDigitMovesWithinTheRange) {
    lv_spinbox_set_step(sb, 1);
    // Moves the step one decimal digit up, from 1 to 10.
    lv_spinbox_step_prev(sb);
    EXPECT_EQ(10, lv_spinbox_get_step(sb));
    lv_spinbox_step_prev(sb);  // 100 exceeds the largest magnitude 50
    EXPECT_EQ(10, lv_spinbox_get_step(sb));
    // The first call goes from 10 to 1; the second has to leave it at 1, since a step of 0 could
    // not change the value.
    lv_spinbox_step_next(sb);
    lv_spinbox_step_next(sb);
    EXPECT_EQ(1, lv_spinbox_get_step(sb));
}
}  // namespace
