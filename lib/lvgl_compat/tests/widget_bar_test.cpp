// Bar: value and range clamping, the indicator in each mode, the value animation, and the
// redraw of only the changed part of the indicator.
#include "widget_fixture.h"

namespace {
using lvtest::WidgetTest;

class Bar : public WidgetTest {
  protected:
    lv_obj_t *bar = nullptr;
    void SetUp() override {
        WidgetTest::SetUp();
        bar = lv_bar_create(lv_scr_act());
        lv_obj_set_pos(bar, 10, 10);
        lv_obj_set_size(bar, 200, 20);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x0000FF), LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_refr_now(disp.disp);
    }
    lv_area_t indic() {
        lv_refr_now(disp.disp);
        return reinterpret_cast<lv_bar_t *>(bar)->indic_area;
    }
};
}  // namespace

TEST_F(Bar, ValueIsClampedToTheRangeAndFollowsARangeChange) {
    lv_bar_set_value(bar, 150, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), 100);
    lv_bar_set_range(bar, -10, 40);
    EXPECT_EQ(lv_bar_get_value(bar), 40);
    lv_bar_set_value(bar, -20, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), -10);
    EXPECT_EQ(lv_bar_get_min_value(bar), -10);
    EXPECT_EQ(lv_bar_get_max_value(bar), 40);
}

struct ModeCase {
    lv_bar_mode_t mode;
    int32_t min, max, start, value;
    lv_coord_t x1, x2;  // expected indicator, absolute
};

class BarModes : public Bar, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(BarModes, IndicatorSpansTheModesValues) {
    const ModeCase &c = GetParam();
    lv_bar_set_mode(bar, c.mode);
    lv_bar_set_range(bar, c.min, c.max);
    lv_bar_set_value(bar, c.value, LV_ANIM_OFF);
    lv_bar_set_start_value(bar, c.start, LV_ANIM_OFF);
    lv_area_t a = indic();
    EXPECT_EQ(a.x1, c.x1);
    EXPECT_EQ(a.x2, c.x2);
    EXPECT_EQ(a.y1, 10);
    EXPECT_EQ(a.y2, 29);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BarModes,
    ::testing::Values(ModeCase{LV_BAR_MODE_NORMAL, 0, 100, 0, 50, 10, 109},
                      ModeCase{LV_BAR_MODE_NORMAL, 0, 100, 0, 100, 10, 209},
                      ModeCase{LV_BAR_MODE_SYMMETRICAL, -50, 50, 0, -25, 60, 109},
                      ModeCase{LV_BAR_MODE_SYMMETRICAL, -50, 50, 0, 25, 110, 159},
                      ModeCase{LV_BAR_MODE_RANGE, 0, 100, 20, 60, 50, 129}));

TEST_F(Bar, VerticalBarFillsFromTheBottom) {
    lv_obj_set_size(bar, 20, 100);
    lv_bar_set_value(bar, 25, LV_ANIM_OFF);
    lv_area_t a = indic();
    EXPECT_EQ(a.y2, 109);
    EXPECT_EQ(a.y1, 85);
    EXPECT_EQ(a.x1, 10);
}

TEST_F(Bar, AnimatedValueIsReportedAtOnceAndDrawnGradually) {
    lv_obj_set_style_anim_time(bar, 200, 0);
    lv_bar_set_value(bar, 100, LV_ANIM_ON);
    EXPECT_EQ(lv_bar_get_value(bar), 100);
    lvtest::run_ms(100);
    lv_area_t mid = indic();
    EXPECT_GT(mid.x2, 60);
    EXPECT_LT(mid.x2, 170);
    lvtest::run_ms(150);
    EXPECT_EQ(indic().x2, 209);
    EXPECT_EQ(lv_anim_count_running(), 0);
}

TEST_F(Bar, DeletingAnAnimatingBarStopsItsAnimation) {
    lv_obj_set_style_anim_time(bar, 200, 0);
    lv_bar_set_value(bar, 100, LV_ANIM_ON);
    lv_obj_del(bar);
    EXPECT_EQ(lv_anim_count_running(), 0);
    lvtest::run_ms(50);
}

TEST_F(Bar, ValueChangeRedrawsOnlyTheChangedSpan) {
    lv_bar_set_value(bar, 50, LV_ANIM_OFF);
    lv_refr_now(disp.disp);
    lv_bar_set_value(bar, 55, LV_ANIM_OFF);
    ASSERT_GE(disp.disp->inv_p, 1);
    for (uint16_t i = 0; i < disp.disp->inv_p; i++) {
        const lv_area_t &a = disp.disp->inv_areas[i];
        EXPECT_GE(a.x1, 105);
        EXPECT_LE(a.x2, 125);
    }
    lv_refr_now(disp.disp);
    EXPECT_TRUE(lvtest::near_color(disp.pixel(118, 20), 0x0000FF));
    EXPECT_TRUE(lvtest::near_color(disp.pixel(122, 20), 0xFFFFFF));
}
