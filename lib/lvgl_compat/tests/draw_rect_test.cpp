/*
 * Draws rectangles into a black in-memory Surface and checks chosen pixels, and often that nothing
 * outside the expected area changed. Most tests start from a plain white descriptor, switch off
 * the fill when it would hide the part under test, and then enable a border, outline, gradient or
 * shadow. The later tests put a picture behind the rectangle: one table checks where the fill must
 * still show, the other draws the same pattern from two differently shaped pictures and requires
 * equal results. Coordinates include their last pixel throughout, so 0 to 39 is 40 pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_surface.h"

namespace {

// The init call supplies the defaults, among them an opaque fill and no border, outline or shadow.
// Tests that look at one of those parts alone set bg_opa to transparent afterwards.
lv_draw_rect_dsc_t white_rect(lv_coord_t radius) {
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_white();
    d.radius = radius;
    return d;
}

TEST(Rect, RoundedCornerIsAntiAliasedAlongTheArc) {
    Surface s(40, 40);
    lv_draw_rect_dsc_t d = white_rect(10);
    lv_area_t a = area(0, 0, 39, 39);
    lv_draw_rect(&s.ctx, &d, &a);
    EXPECT_EQ(s.red(0, 0), 0) << "outside the arc stays untouched";
    EXPECT_EQ(s.red(20, 20), 255);
    // With radius 10 the arc ends at column 10, where the straight top edge begins.
    EXPECT_EQ(s.red(10, 0), 255) << "the straight edge is fully covered";
    // Along the top row coverage rises smoothly from nothing to full, with partial values.
    int partial = 0;
    // Starts at 1 because each step compares with the pixel to its left; coverage may stay level
    // but must not drop on the way to the straight edge.
    for (int x = 1; x <= 10; x++) {
        EXPECT_GE(s.red(x, 0), s.red(x - 1, 0));
        if (s.red(x, 0) > 0 && s.red(x, 0) < 255) partial++;
    }
    EXPECT_GE(partial, 2);
    // The four corners are mirror images.
    for (int i = 0; i < 10; i++) {
        // The square spans 0 to 39, so column i mirrors to 39 - i and row 2 mirrors to row 37.
        EXPECT_EQ(s.red(i, 2), s.red(39 - i, 2));
        EXPECT_EQ(s.red(i, 2), s.red(i, 37));
    }
}

TEST(Rect, CircleRadiusIsClampedToHalfTheShorterSide) {
    Surface s(40, 30);
    lv_draw_rect_dsc_t d = white_rect(LV_RADIUS_CIRCLE);
    // The area is 30x20, so the huge radius has to shrink to 10, half the height. The ends become
    // half circles that touch the left edge near row 10, where coverage is partial; hence the
    // loose limit of 100 there.
    lv_area_t a = area(0, 0, 29, 19);
    lv_draw_rect(&s.ctx, &d, &a);
    EXPECT_EQ(s.red(0, 0), 0);
    EXPECT_EQ(s.red(15, 10), 255);
    EXPECT_GT(s.red(0, 10), 100) << "the left end is a half circle touching the edge";
    EXPECT_EQ(s.changed_outside(a, 0xff000000u), 0);
}

TEST(Rect, BorderCoversItsWidthAndLeavesTheInsideAlone) {
    Surface s(40, 40);
    lv_draw_rect_dsc_t d = white_rect(10);
    d.bg_opa = LV_OPA_TRANSP;
    d.border_width = 4;
    d.border_color = lv_color_white();
    lv_area_t a = area(0, 0, 39, 39);
    lv_draw_rect(&s.ctx, &d, &a);
    EXPECT_EQ(s.red(0, 20), 255);
    EXPECT_EQ(s.red(3, 20), 255);
    EXPECT_EQ(s.red(4, 20), 0);
    EXPECT_EQ(s.red(20, 20), 0);
    EXPECT_EQ(s.red(20, 39), 255);
    // On the diagonal: outer edge, solid border, anti-aliased inner edge, empty inside.
    EXPECT_EQ(s.red(4, 4), 255);
    EXPECT_GT(s.red(5, 5), 0);
    EXPECT_LT(s.red(5, 5), 255);
    EXPECT_EQ(s.red(7, 7), 0);
}

TEST(Rect, BorderSidesDrawOnlyTheChosenEdges) {
    Surface s(20, 20);
    lv_draw_rect_dsc_t d = white_rect(0);
    d.bg_opa = LV_OPA_TRANSP;
    d.border_width = 2;
    d.border_color = lv_color_white();
    // A width of 2 on the bottom edge covers rows 18 and 19; the top and left edges must stay
    // black.
    d.border_side = LV_BORDER_SIDE_BOTTOM;
    lv_area_t a = area(0, 0, 19, 19);
    lv_draw_rect(&s.ctx, &d, &a);
    EXPECT_EQ(s.red(10, 19), 255);
    EXPECT_EQ(s.red(10, 18), 255);
    EXPECT_EQ(s.red(10, 17), 0);
    EXPECT_EQ(s.red(0, 10), 0);
    EXPECT_EQ(s.red(10, 0), 0);
}

TEST(Rect, OutlineSitsOutsideThePadding) {
    Surface s(60, 60);
    lv_draw_rect_dsc_t d = white_rect(0);
    d.bg_opa = LV_OPA_TRANSP;
    d.outline_width = 2;
    d.outline_pad = 3;
    d.outline_color = lv_color_white();
    lv_area_t a = area(20, 20, 39, 39);
    lv_draw_rect(&s.ctx, &d, &a);
    // Going left from the rectangle's edge at 20, the padding takes columns 19 to 17 and the
    // outline 16 and 15. Below the last row, 39, the padding takes 40 to 42, so row 43 is the
    // outline's first.
    EXPECT_EQ(s.red(17, 30), 0) << "the padding";
    EXPECT_EQ(s.red(16, 30), 255);
    EXPECT_EQ(s.red(15, 30), 255);
    EXPECT_EQ(s.red(14, 30), 0);
    EXPECT_EQ(s.red(30, 43), 255);
}

TEST(Rect, GradientsRunFromTheFirstStopToTheSecond) {
    for (lv_grad_dir_t dir : {LV_GRAD_DIR_HOR, LV_GRAD_DIR_VER}) {
        // An odd size of 101 gives pixel 50 exactly halfway between the two end pixels. The stop
        // positions keep their defaults, which place the colours at the two ends.
        Surface s(101, 101);
        lv_draw_rect_dsc_t d = white_rect(0);
        d.bg_grad.dir = dir;
        d.bg_grad.stops[0].color = lv_color_make(255, 0, 0);
        d.bg_grad.stops[1].color = lv_color_make(0, 0, 255);
        lv_area_t a = area(0, 0, 100, 100);
        lv_draw_rect(&s.ctx, &d, &a);
        bool hor = dir == LV_GRAD_DIR_HOR;
        // Reads along the gradient's direction through the middle of the other axis, so the same
        // checks serve both directions.
        auto px = [&](int i) { return hor ? s.at(i, 50) : s.at(50, i); };
        EXPECT_EQ(px(0), 0xffff0000u);
        EXPECT_EQ(px(100), 0xff0000ffu);
        EXPECT_NEAR((px(50) >> 16) & 0xff, 128, 2);
        EXPECT_NEAR(px(50) & 0xff, 128, 2);
    }
}

TEST(Rect, GradientStopFractionsHoldTheColoursBeforeAndAfter) {
    Surface s(256, 1);
    lv_draw_rect_dsc_t d = white_rect(0);
    d.bg_grad.dir = LV_GRAD_DIR_HOR;
    // Stop positions are fractions of 255, and a width of 256 makes them nearly equal to column
    // numbers. Column 40 lies before the first stop and 220 after the second, so both are pure
    // colours; column 128 is (128 - 64) / (192 - 64), or half way, so red is about 128.
    d.bg_grad.stops[0] = {lv_color_make(255, 0, 0), 64};
    d.bg_grad.stops[1] = {lv_color_make(0, 0, 255), 192};
    lv_area_t a = area(0, 0, 255, 0);
    lv_draw_rect(&s.ctx, &d, &a);
    EXPECT_EQ(s.at(40, 0), 0xffff0000u);
    EXPECT_EQ(s.at(220, 0), 0xff0000ffu);
    EXPECT_NEAR(s.red(128, 0), 128, 3);
}

TEST(Rect, ShadowFallsOffOutwardAndStaysWithinItsExtent) {
    Surface s(120, 120);
    lv_draw_rect_dsc_t d = white_rect(8);
    d.bg_opa = LV_OPA_TRANSP;
    d.shadow_width = 20;
    d.shadow_color = lv_color_white();
    lv_area_t a = area(40, 40, 79, 79);
    lv_draw_rect(&s.ctx, &d, &a);
    int ext = lv_draw_rect_shadow_ext(&d);
    // The blur reaches half the shadow width plus one pixel beyond the rectangle: 20 / 2 + 1 = 11.
    EXPECT_EQ(ext, 11);
    lv_area_t reach = area(40 - ext, 40 - ext, 79 + ext, 79 + ext);
    EXPECT_EQ(s.changed_outside(reach, 0xff000000u), 0);
    EXPECT_EQ(s.red(60, 60), 0) << "no shadow under the object";
    EXPECT_GT(s.red(39, 60), 80) << "about half strength at the edge";
    // Walks outward from the left edge and past the shadow's end at column 29, so the fall to zero
    // is checked as well as the slope.
    for (int x = 38; x > 20; x--) EXPECT_LE(s.red(x - 1, 60), s.red(x, 60)) << x;
    // A second draw of the same size (from the cache) gives the same pixels.
    Surface s2(120, 120);
    lv_draw_rect(&s2.ctx, &d, &a);
    EXPECT_EQ(s.px.size(), s2.px.size());
    EXPECT_TRUE(std::equal(s.px.begin(), s.px.end(), s2.px.begin(),
                           [](lv_color_t p, lv_color_t q) { return p.full == q.full; }));
}

TEST(Rect, ShadowOffsetAndSpreadMoveAndGrowIt) {
    Surface s(120, 120);
    lv_draw_rect_dsc_t d = white_rect(0);
    d.bg_opa = LV_OPA_TRANSP;
    d.shadow_width = 10;
    d.shadow_spread = 4;
    d.shadow_ofs_x = 6;
    d.shadow_color = lv_color_white();
    lv_area_t a = area(40, 40, 79, 79);
    lv_draw_rect(&s.ctx, &d, &a);
    int ext = lv_draw_rect_shadow_ext(&d);
    // Half the blur plus one, then the spread and the offset: 5 + 1 + 4 + 6 = 16. The one number
    // serves all four sides, so it is sized for the side the offset moves towards.
    EXPECT_EQ(ext, 10 / 2 + 1 + 4 + 6);
    EXPECT_EQ(s.changed_outside(area(40 - ext, 40 - ext, 79 + ext, 79 + ext), 0xff000000u), 0);
    // Both pixels are 7 away from the rectangle, 86 beyond the right edge at 79 and 33 before the
    // left edge at 40, so the offset alone makes them differ.
    EXPECT_GT(s.red(86, 60), s.red(33, 60)) << "the offset side reaches further";
}

TEST(Rect, DrawingIsClippedToTheClipArea) {
    Surface s(50, 50);
    // The rectangle spans 5 to 40, so its border (5 to 7 and 38 to 40), outline and outer shadow
    // all fall outside the clip. None of them may leave a mark there, while the fill inside is
    // still drawn.
    s.clip = area(10, 10, 30, 30);
    lv_draw_rect_dsc_t d = white_rect(6);
    d.border_width = 3;
    d.shadow_width = 10;
    d.outline_width = 2;
    lv_area_t a = area(5, 5, 40, 40);
    lv_draw_rect(&s.ctx, &d, &a);
    EXPECT_EQ(s.changed_outside(s.clip, 0xff000000u), 0);
    EXPECT_EQ(s.red(20, 20), 255);
}

TEST(Rect, BackgroundOpacityMixesWithWhatIsBelow) {
    Surface s(10, 10);
    lv_draw_rect_dsc_t d = white_rect(0);
    d.bg_opa = LV_OPA_50;
    lv_area_t a = area(0, 0, 9, 9);
    lv_draw_rect(&s.ctx, &d, &a);
    // Half-opaque white over black gives about 127.
    EXPECT_NEAR(s.red(5, 5), 127, 1);
}

// A picture of w x h pixels, blue, with its top-left pixel clear when it carries alpha.
struct Picture {
    std::vector<lv_color_t> px;
    lv_img_dsc_t dsc{};
    // The descriptor points into px, so the Picture must outlive each draw that uses it.
    Picture(int w, int h, lv_img_cf_t cf) : px(size_t(w) * h) {
        for (auto &p : px) p.full = 0xff0000ffu;
        // Alpha is zero but the blue stays, so a drawer that ignored alpha would paint blue here
        // and hide the fill.
        if (cf == LV_IMG_CF_TRUE_COLOR_ALPHA) px[0].full = 0x000000ffu;
        dsc.header.cf = cf;
        dsc.header.w = uint32_t(w);
        dsc.header.h = uint32_t(h);
        dsc.data_size = uint32_t(px.size() * 4);
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
    }
};

struct BgPictureCase {
    const char *name;
    int w, h;
    lv_img_cf_t cf;
    lv_coord_t radius;
    lv_opa_t img_opa;
    bool red_at_origin;  // the fill beneath shows at (0, 0)
};

class BgPicture : public ::testing::TestWithParam<BgPictureCase> {};

// The fill may be left out only where the picture paints every pixel; wherever the picture is
// smaller, has clear pixels, is translucent or the corners are round, the fill still shows.
TEST_P(BgPicture, TheFillShowsWhereThePictureDoesNotCoverIt) {
    const BgPictureCase &c = GetParam();
    Picture pic(c.w, c.h, c.cf);
    // The surface and the rectangle are both 10x8. A picture that is not tiled is centred, so the
    // 6x4 one covers columns 2 to 7 and rows 2 to 5: it misses (0, 0) but includes (5, 4).
    Surface s(10, 8);
    lv_draw_rect_dsc_t d = white_rect(c.radius);
    d.bg_color = lv_color_hex(0xFF0000);
    d.bg_img_src = &pic.dsc;
    d.bg_img_opa = c.img_opa;
    lv_area_t a = area(0, 0, 9, 7);
    lv_draw_rect(&s.ctx, &d, &a);
    // The limit of 100 also counts a fill seen through a picture: at half opacity about 128 of the
    // red remains.
    EXPECT_EQ(s.red(0, 0) > 100, c.red_at_origin) << std::hex << s.at(0, 0);
    EXPECT_GT(s.blue(5, 4), 100);  // the picture itself is drawn
}

// The first two rows are opaque pictures at least as large as the rectangle, the cases where the
// fill is fully hidden. The others each break one condition: size, clear pixels or opacity.
INSTANTIATE_TEST_SUITE_P(
    Table, BgPicture,
    ::testing::Values(
        BgPictureCase{"OpaqueFullSize", 10, 8, LV_IMG_CF_TRUE_COLOR, 0, LV_OPA_COVER, false},
        BgPictureCase{"OpaqueLarger", 14, 12, LV_IMG_CF_TRUE_COLOR, 0, LV_OPA_COVER, false},
        BgPictureCase{"OpaqueSmaller", 6, 4, LV_IMG_CF_TRUE_COLOR, 0, LV_OPA_COVER, true},
        BgPictureCase{"AlphaWithAClearPixel", 10, 8, LV_IMG_CF_TRUE_COLOR_ALPHA, 0, LV_OPA_COVER,
                      true},
        BgPictureCase{"Translucent", 10, 8, LV_IMG_CF_TRUE_COLOR, 0, LV_OPA_50, true}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace

// A picture one pixel wide tiled across a background is rows of one colour each: it looks as a
// picture as wide as the background with those rows would, whatever its opacity, corners or
// the part of it being drawn.
struct ColumnCase {
    const char *name;
    lv_opa_t opa;
    lv_coord_t radius;
    lv_area_t clip;
};

class TiledColumn : public ::testing::TestWithParam<ColumnCase> {};

// Draws the same tiled background twice, from a 1x3 column and from a 12x3 picture with identical
// rows, and requires every pixel to match.
TEST_P(TiledColumn, LooksAsTheWholeWidthPicture) {
    const ColumnCase &c = GetParam();
    // Five rows from a three-row picture repeat as 0, 1, 2, 0, 1, so the wrap downwards is tested
    // too.
    const int w = 12, h = 5, rows = 3;  // the column repeats downwards too
    std::vector<lv_color_t> column(rows), wide(size_t(w) * rows);
    for (int y = 0; y < rows; y++) {
        // The rows become 0x102030, 0x204060 and 0x306090. They are all different and no channel
        // overflows into the next, so a wrong row would show.
        column[size_t(y)].full = 0xff000000u | uint32_t(0x102030 * (y + 1));
        for (int x = 0; x < w; x++) wide[size_t(y) * w + x] = column[size_t(y)];
    }
    // Takes the vector by reference because the returned descriptor keeps a pointer to its pixels;
    // a copy would be gone when the lambda returns.
    auto pic = [](std::vector<lv_color_t> &px, int pw, int ph) {
        lv_img_dsc_t d{};
        d.header.cf = LV_IMG_CF_TRUE_COLOR;
        d.header.w = uint32_t(pw);
        d.header.h = uint32_t(ph);
        d.data_size = uint32_t(px.size() * 4);
        d.data = reinterpret_cast<const uint8_t *>(px.data());
        return d;
    };
    const lv_img_dsc_t col_dsc = pic(column, 1, rows), wide_dsc = pic(wide, w, rows);
    // The grey ground differs from the row colours, so blending at half opacity, round corners and
    // pixels left undrawn all show in the comparison.
    Surface by_column(w, h, 0xff808080u), by_wide(w, h, 0xff808080u);
    for (auto [s, src] : {std::pair{&by_column, &col_dsc}, std::pair{&by_wide, &wide_dsc}}) {
        s->clip = c.clip;
        lv_draw_rect_dsc_t d = white_rect(c.radius);
        // With no fill, the surface changes through the picture alone.
        d.bg_opa = LV_OPA_TRANSP;
        d.bg_img_src = src;
        d.bg_img_opa = c.opa;
        d.bg_img_tiled = true;
        lv_area_t a = area(0, 0, w - 1, h - 1);
        lv_draw_rect(&s->ctx, &d, &a);
    }
    // Compares the whole surface, including the part outside the clip, where both must still hold
    // the grey.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            EXPECT_EQ(by_column.at(x, y), by_wide.at(x, y)) << x << "," << y;
    // Two equal surfaces could both be wrong, so one pixel is also checked against its known
    // colour where nothing is blended. In the PartDrawn case the clip starts at row 1, and the
    // pixel must still show the picture's row 1, because the tiling starts at the rectangle's
    // corner and not at the clip's.
    if (c.opa == LV_OPA_COVER && c.radius == 0) {
        EXPECT_EQ(by_column.at(3, 1), column[1].full);
    }
}

// Against the opaque full draw, the other rows each change one thing: opacity, corner radius or
// the clip.
INSTANTIATE_TEST_SUITE_P(
    Table, TiledColumn,
    ::testing::Values(ColumnCase{"Opaque", LV_OPA_COVER, 0, area(0, 0, 11, 4)},
                      ColumnCase{"HalfSeen", LV_OPA_50, 0, area(0, 0, 11, 4)},
                      ColumnCase{"RoundCorners", LV_OPA_COVER, 3, area(0, 0, 11, 4)},
                      ColumnCase{"PartDrawn", LV_OPA_COVER, 0, area(2, 1, 8, 3)}),
    [](const ::testing::TestParamInfo<ColumnCase> &row) { return std::string(row.param.name); });
