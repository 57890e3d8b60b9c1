/*
 * Draws polygons, lines and arcs in white on a black Surface and judges them by the pixels left
 * behind. Since white over black turns coverage into brightness, the red channel alone tells how
 * much of a pixel a shape fills: 255 is full, 0 is untouched and a value between is a soft edge.
 * Each test sets up its own surface and descriptor, makes one draw call through the surface's
 * context, then samples chosen pixels or sums the coverage and compares it with the shape's
 * geometric area.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "draw_surface.h"

namespace {

// The init call has to come first, because it fills the whole descriptor and a colour set before
// it would be lost.
lv_draw_rect_dsc_t white_fill() {
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_white();
    return d;
}

lv_draw_line_dsc_t white_line(int w) {
    lv_draw_line_dsc_t d;
    lv_draw_line_dsc_init(&d);
    d.color = lv_color_white();
    d.width = (lv_coord_t)w;
    return d;
}

// Adds up covered area in pixels: a full pixel counts 1 and a half-covered one about 0.5. This
// holds only for white shapes on the default black fill.
double coverage_sum(const Surface &s) {
    double sum = 0;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) sum += s.red(x, y) / 255.0;
    return sum;
}

TEST(Polygon, AxisAlignedSquareCoversExactlyItsPixels) {
    Surface s(40, 40);
    lv_draw_rect_dsc_t d = white_fill();
    lv_point_t pts[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    lv_draw_polygon(&s.ctx, &d, pts, 4);
    EXPECT_EQ(s.red(10, 10), 255);
    EXPECT_EQ(s.red(29, 29), 255);
    // The far edges are exclusive: corners at 10 and 30 fill pixels 10 to 29, so the area is 20 ×
    // 20 = 400.
    EXPECT_EQ(s.red(30, 20), 0);
    EXPECT_EQ(s.red(9, 20), 0);
    EXPECT_NEAR(coverage_sum(s), 400.0, 0.5);
}

TEST(Polygon, TriangleCoverageMatchesItsAreaWithSoftDiagonal) {
    Surface s(40, 40);
    lv_draw_rect_dsc_t d = white_fill();
    lv_point_t pts[] = {{0, 0}, {20, 0}, {0, 20}};
    lv_draw_triangle(&s.ctx, &d, pts);
    EXPECT_NEAR(coverage_sum(s), 200.0, 1.0);
    // The hypotenuse is x + y = 20. It enters pixel (10, 9) at corner (11, 9) and leaves at (10,
    // 10), so half of 255 remains, about 128.
    EXPECT_NEAR(s.red(10, 9), 128, 2) << "a pixel cut in half by the hypotenuse";
    EXPECT_EQ(s.red(2, 2), 255);
    EXPECT_EQ(s.red(15, 15), 0);
}

TEST(Polygon, ClippedPolygonStaysInTheClipAndKeepsItsWinding) {
    Surface s(40, 40);
    // Clip corners are inclusive, so 15 to 25 is 11 pixels a side and 121 in all. Every polygon
    // vertex lies outside the clip, which leaves the filled area to be worked out from edges that
    // never cross it.
    s.clip = area(15, 15, 25, 25);
    lv_draw_rect_dsc_t d = white_fill();
    lv_point_t pts[] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    lv_draw_polygon(&s.ctx, &d, pts, 4);
    EXPECT_EQ(s.changed_outside(s.clip, 0xff000000u), 0);
    EXPECT_NEAR(coverage_sum(s), 121.0, 0.5);
}

TEST(Line, HorizontalLineCoversItsWidthAndBothEnds) {
    Surface s(40, 20);
    lv_draw_line_dsc_t d = white_line(3);
    lv_point_t a{5, 10}, b{25, 10};
    lv_draw_line(&s.ctx, &d, &a, &b);
    // Width 3 centred on row 10 fills rows 9 to 11, and both end columns, 5 and 25, belong to the
    // line.
    EXPECT_EQ(s.changed_outside(area(5, 9, 25, 11), 0xff000000u), 0);
    EXPECT_EQ(s.red(5, 9), 255);
    EXPECT_EQ(s.red(25, 11), 255);
}

TEST(Line, DiagonalLineHasTheRightThicknessAndSoftEdges) {
    Surface s(60, 60);
    lv_draw_line_dsc_t d = white_line(4);
    lv_point_t a{10, 10}, b{50, 50};
    lv_draw_line(&s.ctx, &d, &a, &b);
    // A row crosses a 45° stroke of width 4 over 4·√2 pixels.
    double row = 0;
    int partial = 0;
    for (int x = 0; x < 60; x++) {
        row += s.red(x, 30) / 255.0;
        if (s.red(x, 30) > 0 && s.red(x, 30) < 255) partial++;
    }
    EXPECT_NEAR(row, 4 * std::sqrt(2.0), 0.2);
    // A stroke drawn with hard edges would give the right sum within tolerance at best, but no
    // partly covered pixels at all.
    EXPECT_GE(partial, 2);
}

TEST(Line, RoundEndsReachHalfTheWidthPastTheEndPoint) {
    Surface s(40, 40);
    lv_draw_line_dsc_t d = white_line(9);
    d.round_start = 1;
    d.round_end = 1;
    lv_point_t a{10, 20}, b{30, 21};
    lv_draw_line(&s.ctx, &d, &a, &b);
    // Half of width 9 is 4.5, so the cap covers x = 7 but ends before x = 4. Pixel (6, 16) is 4
    // left and 4 up from the end point, about 5.7 away: outside a round cap, though a square one
    // would cover it.
    EXPECT_GT(s.red(7, 20), 200);
    EXPECT_EQ(s.red(4, 20), 0);
    EXPECT_EQ(s.red(6, 16), 0) << "the cap is round, not square";
}

TEST(Line, DashesLeaveGaps) {
    Surface s(40, 10);
    lv_draw_line_dsc_t d = white_line(1);
    d.dash_width = 5;
    d.dash_gap = 5;
    lv_point_t a{0, 5}, b{39, 5};
    lv_draw_line(&s.ctx, &d, &a, &b);
    // The pattern repeats every 10 pixels from the start: 0 to 4 drawn, 5 to 9 empty, 10 to 14
    // drawn. The samples sit in the middle of each stretch.
    EXPECT_GT(s.red(2, 5), 200);
    EXPECT_LT(s.red(7, 5), 50);
    EXPECT_GT(s.red(12, 5), 200);
}

TEST(Arc, FullRingHasAHoleAndSoftEdges) {
    Surface s(100, 100);
    lv_draw_arc_dsc_t d;
    lv_draw_arc_dsc_init(&d);
    d.color = lv_color_white();
    d.width = 10;
    lv_point_t c{50, 50};
    // The radius is the outer edge and the width grows inwards, so the ring lies between 30 and 40
    // from the centre. The samples are 35, 0, 45 and 36 away.
    lv_draw_arc(&s.ctx, &d, &c, 40, 0, 360);
    EXPECT_EQ(s.red(85, 50), 255);
    EXPECT_EQ(s.red(50, 50), 0);
    EXPECT_EQ(s.red(95, 50), 0);
    EXPECT_EQ(s.red(50, 14), 255);
    int partial = 0;
    // Row 60 is 10 below the centre, where the outer edge falls at 50 + √(40² − 10²), about x =
    // 88.7, inside the scanned columns.
    for (int x = 85; x < 95; x++)
        if (s.red(x, 60) > 0 && s.red(x, 60) < 255) partial++;
    EXPECT_GE(partial, 1);
}

TEST(Arc, QuarterArcRunsClockwiseFromTheStartAngle) {
    Surface s(100, 100);
    lv_draw_arc_dsc_t d;
    lv_draw_arc_dsc_init(&d);
    d.color = lv_color_white();
    d.width = 8;
    d.rounded = 1;
    lv_point_t c{50, 50};
    lv_draw_arc(&s.ctx, &d, &c, 40, 0, 90);
    // Screen y grows downwards, so angles increase clockwise from the right. The offset (25, 25)
    // is about 35.4 from the centre, within the band from 32 to 40.
    EXPECT_EQ(s.red(50 + 25, 50 + 25), 255) << "45° is below right on screen";
    EXPECT_EQ(s.red(50 - 25, 50 - 25), 0);
    EXPECT_EQ(s.red(50 + 25, 50 - 25), 0);
    EXPECT_GT(s.red(50 + 36, 50 - 2), 100) << "the rounded start cap bulges back past 0°";
}

TEST(Arc, WrapsThroughZeroWhenTheEndIsBelowTheStart) {
    Surface s(100, 100);
    lv_draw_arc_dsc_t d;
    lv_draw_arc_dsc_init(&d);
    d.color = lv_color_white();
    d.width = 8;
    lv_point_t c{50, 50};
    // The sweep is the 90° on the right, from 315° through 0° to 45°, not the 270° left over.
    lv_draw_arc(&s.ctx, &d, &c, 40, 315, 45);
    EXPECT_EQ(s.red(50 + 36, 50), 255);
    EXPECT_EQ(s.red(50 - 36, 50), 0);
}

}  // namespace
