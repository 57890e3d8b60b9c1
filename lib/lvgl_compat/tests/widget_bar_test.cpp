// Bar: value and range clamping, the indicator in each mode, the value animation, and the
// redraw of only the changed part of the indicator, which must leave the same pixels as a full
// redraw.
#include <string>
#include <vector>

#include "widget_fixture.h"

namespace {
using lvtest::WidgetTest;

// Checks the bar widget through its getters, its stored indicator area, the display's list of
// invalidated areas and the pixels drawn. Most tests share a 200 x 20 bar at (10, 10) with a blue
// indicator, drawn once before the test body so that later changes start from a settled screen.
// The redraw tests at the end build their own display and styled bar, and compare the frame buffer
// after a partial redraw with the one after a full redraw.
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
    // Refreshes first, so the area read back belongs to the value just set and not to the previous
    // drawing.
    lv_area_t indic() {
        lv_refr_now(disp.disp);
        return reinterpret_cast<lv_bar_t *>(bar)->indic_area;
    }
};
}  // namespace

TEST_F(Bar, ValueIsClampedToTheRangeAndFollowsARangeChange) {
    lv_bar_set_value(bar, 150, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), 100);
    // The current value of 100 lies above the new maximum, so changing the range alone must pull
    // it down to 40.
    lv_bar_set_range(bar, -10, 40);
    EXPECT_EQ(lv_bar_get_value(bar), 40);
    lv_bar_set_value(bar, -20, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), -10);
    EXPECT_EQ(lv_bar_get_min_value(bar), -10);
    EXPECT_EQ(lv_bar_get_max_value(bar), 40);
}

// Expected columns follow 10 + 200 * (value - min) / (max - min). For -25 in -50..50 that is 10 +
// 200 * 25 / 100 = 60, and zero sits at 110, so the symmetrical indicator spans 60 to 110. The
// right-to-left case counts back from the track's last column: 209 - 100 = 109.
struct ModeCase {
    const char *name;
    lv_bar_mode_t mode;
    bool rtl;
    int32_t min, max, start, value;
    lv_coord_t x1, x2;  // expected indicator, absolute
};

// The parameter comes through WithParamInterface because Bar already derives from testing::Test,
// which TestWithParam would bring in a second time.
class BarModes : public Bar, public ::testing::WithParamInterface<ModeCase> {};

// The 200 px track starts at x = 10. A horizontal indicator reaches the pixel at its value's
// position (x1 + length), as LVGL draws it.
TEST_P(BarModes, IndicatorSpansTheModesValues) {
    const ModeCase &c = GetParam();
    if (c.rtl) lv_obj_set_style_base_dir(bar, LV_BASE_DIR_RTL, 0);
    lv_bar_set_mode(bar, c.mode);
    lv_bar_set_range(bar, c.min, c.max);
    lv_bar_set_value(bar, c.value, LV_ANIM_OFF);
    // LVGL limits the start value to the current value, so the value goes first; a start of 20 set
    // while the value was still 0 would be cut to 0.
    lv_bar_set_start_value(bar, c.start, LV_ANIM_OFF);
    lv_area_t a = indic();
    // Read after indic(), whose refresh has laid the bar out. Taking the displacement off lets the
    // table give its columns as if each bar started at x = 10.
    lv_coord_t shift = (lv_coord_t)(bar->coords.x1 - 10);  // an RTL bar sits at the right
    EXPECT_EQ(a.x1 - shift, c.x1);
    EXPECT_EQ(a.x2 - shift, c.x2);
    EXPECT_EQ(a.y1, 10);
    EXPECT_EQ(a.y2, 29);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BarModes,
    ::testing::Values(
        ModeCase{"NormalHalf", LV_BAR_MODE_NORMAL, false, 0, 100, 0, 50, 10, 110},
        ModeCase{"NormalFull", LV_BAR_MODE_NORMAL, false, 0, 100, 0, 100, 10, 210},
        ModeCase{"NormalHalfRtl", LV_BAR_MODE_NORMAL, true, 0, 100, 0, 50, 109, 209},
        ModeCase{"SymmetricalBelowZero", LV_BAR_MODE_SYMMETRICAL, false, -50, 50, 0, -25, 60, 110},
        ModeCase{"SymmetricalAboveZero", LV_BAR_MODE_SYMMETRICAL, false, -50, 50, 0, 25, 110, 160},
        ModeCase{"Range", LV_BAR_MODE_RANGE, false, 0, 100, 20, 60, 50, 130}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(Bar, VerticalBarFillsFromTheBottom) {
    // Being taller than wide is what makes the bar vertical. It now covers rows 10 to 109, and 25
    // of 100 fills the lowest 25 rows, 85 to 109.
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
    // Half of the 200 ms has passed, which puts an even movement near x = 110. The wide bounds
    // only tell a bar under way from one that has not started or has already arrived.
    lvtest::run_ms(100);
    lv_area_t mid = indic();
    EXPECT_GT(mid.x2, 60);
    EXPECT_LT(mid.x2, 170);
    lvtest::run_ms(150);
    EXPECT_EQ(indic().x2, 210);
    EXPECT_EQ(lv_anim_count_running(), 0);
}

TEST_F(Bar, DeletingAnAnimatingBarStopsItsAnimation) {
    lv_obj_set_style_anim_time(bar, 200, 0);
    lv_bar_set_value(bar, 100, LV_ANIM_ON);
    lv_obj_del(bar);
    EXPECT_EQ(lv_anim_count_running(), 0);
    // Lets the timers run on, so an animation that outlived the bar would get its chance to touch
    // the deleted object.
    lvtest::run_ms(50);
}

TEST_F(Bar, ValueChangeRedrawsOnlyTheChangedSpan) {
    lv_bar_set_value(bar, 50, LV_ANIM_OFF);
    // Empties the list of invalidated areas, so that it then holds only what the step from 50 to
    // 55 adds.
    lv_refr_now(disp.disp);
    lv_bar_set_value(bar, 55, LV_ANIM_OFF);
    // Without this an empty list would pass the loop unchecked. The list has to be read before the
    // next refresh, which clears it.
    ASSERT_GE(disp.disp->inv_p, 1);
    for (uint16_t i = 0; i < disp.disp->inv_p; i++) {
        const lv_area_t &a = disp.disp->inv_areas[i];
        // The indicator's end moves from x = 110 to x = 120; the bounds leave 5 px of margin on
        // either side.
        EXPECT_GE(a.x1, 105);
        EXPECT_LE(a.x2, 125);
    }
    lv_refr_now(disp.disp);
    EXPECT_TRUE(lvtest::near_color(disp.pixel(118, 20), 0x0000FF));
    EXPECT_TRUE(lvtest::near_color(disp.pixel(122, 20), 0xFFFFFF));
}

namespace {
// A picture as large as the track, in ten upright bands of 20 px, each its own colour.
constexpr uint32_t kBands[] = {0xE04020, 0x20A040, 0xC0C000, 0x8020C0, 0x20C0C0,
                               0x804000, 0xFF80C0, 0x406080, 0xA0A0A0, 0x000000};

// The descriptor points into px, so the picture must outlive its use by the bar, and a copy's
// descriptor would still point at the first picture's pixels.
struct BandedPicture {
    std::vector<lv_color_t> px;
    lv_img_dsc_t dsc{};
    BandedPicture(int w, int h) : px(size_t(w) * h) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px[size_t(y) * w + x] = lv_color_hex(kBands[x / 20 % 10]);
        dsc.header.cf = LV_IMG_CF_TRUE_COLOR;
        dsc.header.w = uint32_t(w);
        dsc.header.h = uint32_t(h);
        dsc.data_size = uint32_t(px.size() * sizeof(lv_color_t));
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
    }
};

// A radius of 10 is half the bar's height and makes the ends half circles.
struct PictureCase {
    const char *name;
    lv_coord_t radius;
};

class BarPicture : public Bar, public ::testing::WithParamInterface<PictureCase> {};
}  // namespace

// The indicator's picture lies over the whole track and the value uncovers its first part, so a
// picture of segments lights the segments the value has reached, whatever the corners.
TEST_P(BarPicture, ValueUncoversThePictureFromTheTracksStart) {
    BandedPicture pic(200, 20);
    lv_obj_set_style_radius(bar, GetParam().radius, LV_PART_MAIN);
    lv_obj_set_style_radius(bar, GetParam().radius, LV_PART_INDICATOR);
    lv_obj_set_style_bg_img_src(bar, &pic.dsc, LV_PART_INDICATOR);
    lv_bar_set_value(bar, 30, LV_ANIM_OFF);
    // Invalidates the whole bar, so the picture is checked after a complete draw and not after a
    // redraw of the changed span.
    lv_obj_invalidate(bar);
    lv_refr_now(disp.disp);
    // The track starts at x = 10 and the indicator ends at x = 70; bands 0..2 show.
    for (int band = 0; band < 3; band++) {
        // Samples x = 18, 38 and 58, inside each band and away from its edges; row 20 is the
        // middle of the bar, clear of the rounded corners.
        lv_coord_t x = (lv_coord_t)(10 + band * 20 + 8);
        EXPECT_TRUE(lvtest::near_color(disp.pixel(x, 20), kBands[band]))
            << "band " << band << " at x " << x << ": " << std::hex << disp.pixel(x, 20).full;
    }
    // Each column is tested against all ten colours, so a picture drawn at the wrong offset is
    // caught too. The tolerance is 8 here, so that a background merely near a band's colour does
    // not count as picture.
    for (lv_coord_t x : {80, 120, 200})
        for (uint32_t band : kBands)
            EXPECT_FALSE(lvtest::near_color(disp.pixel(x, 20), band, 8))
                << "picture past the value at x " << x;
}

INSTANTIATE_TEST_SUITE_P(Corners, BarPicture,
                         ::testing::Values(PictureCase{"Square", 0}, PictureCase{"Round", 10}),
                         [](const auto &row) { return std::string(row.param.name); });

namespace {
// A printing-screen bar (rounded track and rounded gradient indicator, 0..1000) on a gradient
// background. Each case starts from one value drawn in full, moves to every other value with
// the redraw the bar asks for, and compares that frame with a full redraw.
struct TransitionCase {
    // Owned, as the name is put together at run time, for example "VerticalFrom40".
    std::string name;
    bool vertical;
    int32_t from;
};

// Closely spaced near both ends, where the indicator's end lies in the 20 px corners: 20 px is
// about 21 units on the 973 px bar and 40 units on the 500 px one. Steps of 1 move the end by less
// than a pixel.
const int32_t kValues[] = {0,   1,   2,   5,   10,  15,  20,  25,  30,  40,  41,  60,  100,
                           200, 300, 400, 500, 600, 700, 800, 900, 950, 970, 980, 999, 1000};

std::vector<TransitionCase> transition_cases() {
    std::vector<TransitionCase> cases;
    for (bool vertical : {false, true})
        for (int32_t v : kValues)
            cases.push_back(
                {std::string(vertical ? "Vertical" : "Horizontal") + "From" + std::to_string(v),
                 vertical, v});
    return cases;
}

class BarRedraw : public ::testing::TestWithParam<TransitionCase> {
  protected:
    lvtest::TestDisplay disp;
    lv_obj_t *bar = nullptr;

    void SetUp() override {
        lv_init();
        bool vertical = GetParam().vertical;
        // Leaves 20 px beyond each end of the bar and 10 or 20 px along its sides, so stray
        // drawing outside the bar is compared as well.
        disp.init(vertical ? 80 : 1013, vertical ? 540 : 60);
        lv_obj_t *scr = lv_scr_act();
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x20242c), 0);
        lv_obj_set_style_bg_grad_color(scr, lv_color_hex(0x0b0d10), 0);
        lv_obj_set_style_bg_grad_dir(scr, LV_GRAD_DIR_VER, 0);
        bar = lv_bar_create(scr);
        lv_obj_set_pos(bar, 20, vertical ? 20 : 10);
        lv_obj_set_size(bar, vertical ? 40 : 973, vertical ? 500 : 40);
        lv_bar_set_range(bar, 0, 1000);
        lv_obj_set_style_radius(bar, 20, 0);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x353a45), 0);
        lv_obj_set_style_radius(bar, 20, LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x00BCD4), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x673AB7), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_dir(bar, vertical ? LV_GRAD_DIR_VER : LV_GRAD_DIR_HOR,
                                     LV_PART_INDICATOR);
    }
    void TearDown() override { lv_deinit(); }

    // Invalidates the screen and not just the bar, so the background is repainted too. It gives
    // both the starting frame and the reference frame.
    void redraw_all() {
        lv_obj_invalidate(lv_scr_act());
        lv_refr_now(disp.disp);
    }
};
}  // namespace

TEST_P(BarRedraw, PartialRedrawLeavesTheSamePixelsAsAFullOne) {
    const TransitionCase &c = GetParam();
    for (int32_t to : kValues) {
        if (to == c.from) continue;
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(to));
        lv_bar_set_value(bar, c.from, LV_ANIM_OFF);
        // Starting each step from a full frame keeps pixels left wrong by one transition from
        // being counted in the next.
        redraw_all();
        lv_bar_set_value(bar, to, LV_ANIM_OFF);
        lv_refr_now(disp.disp);
        // Copied, because the full redraw that follows overwrites the same frame buffer.
        std::vector<lv_color_t> partial = disp.fb;
        redraw_all();
        int wrong = 0, first = -1;
        for (size_t i = 0; i < partial.size(); i++) {
            // The mask drops the top byte of the pixel and compares only the colour channels.
            if ((partial[i].full & 0xffffff) == (disp.fb[i].full & 0xffffff)) continue;
            if (first < 0) first = (int)i;
            wrong++;
        }
        // The buffer is row by row, so index 1015 on the 1013 px wide display is x 2, y 1.
        EXPECT_EQ(wrong, 0) << "first at x " << first % disp.drv.hor_res << ", y "
                            << first / disp.drv.hor_res;
    }
}

INSTANTIATE_TEST_SUITE_P(Transitions, BarRedraw, ::testing::ValuesIn(transition_cases()),
                         [](const auto &row) { return row.param.name; });
