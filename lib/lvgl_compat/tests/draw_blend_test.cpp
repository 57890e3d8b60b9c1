/*
 * Checks the blend functions by drawing into a small in-memory Surface and reading its pixels
 * back. The first tests compare fills and colour maps with values worked out by hand, for blend
 * modes, clipping, coverage, alpha and hidden areas. The mask tests add radius masks to a list
 * that belongs to the library rather than to the surface, so their fixture empties it after each
 * test. The row tests need no expected values: they draw the same row whole and pixel by pixel
 * onto equal destinations and require equal bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../src/draw/lv_draw_blend.h"
#include "draw_surface.h"

namespace {

// One blend of a fixed colour over opaque grey; r, g, b and a are the expected result.
struct ModeCase {
    const char *name;
    lv_blend_mode_t mode;
    lv_opa_t opa;
    uint8_t r, g, b, a;
};

class BlendModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BlendModes, MixTheColourWithAGreyBackgroundAsTheModeDefines) {
    const ModeCase &c = GetParam();
    // Each grey channel is 0x40 = 64, the background value in the table's sums.
    Surface s(4, 4, 0xff404040u);
    lv_area_t a = area(0, 0, 3, 3);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_make(128, 32, 200), c.opa, nullptr, 0, c.mode);
    EXPECT_NEAR(s.red(1, 1), c.r, 1) << c.name;
    EXPECT_NEAR(s.green(1, 1), c.g, 1) << c.name;
    EXPECT_NEAR(s.blue(1, 1), c.b, 1) << c.name;
    EXPECT_NEAR(s.alpha(1, 1), c.a, 1) << c.name;
}

// Per channel, colour 128, 32, 200 on 64. Half: (128+64)/2 = 96, 48, 132. Additive: 192, 96 and
// 264 capped at 255. Subtractive takes the colour from the background and stops at 0: 64-32 = 32
// for green. Multiply divides by 255: 128*64/255 = 32. Replace doesn't mix: it stores the colour
// and writes the opacity as alpha, 128.
INSTANTIATE_TEST_SUITE_P(
    Table, BlendModes,
    ::testing::Values(ModeCase{"normal", LV_BLEND_MODE_NORMAL, 255, 128, 32, 200, 255},
                      ModeCase{"normal half", LV_BLEND_MODE_NORMAL, 128, 96, 48, 132, 255},
                      ModeCase{"additive", LV_BLEND_MODE_ADDITIVE, 255, 192, 96, 255, 255},
                      ModeCase{"subtractive", LV_BLEND_MODE_SUBTRACTIVE, 255, 0, 32, 0, 255},
                      ModeCase{"multiply", LV_BLEND_MODE_MULTIPLY, 255, 32, 8, 50, 255},
                      ModeCase{"replace", LV_BLEND_MODE_REPLACE, 128, 128, 32, 200, 128}),
    [](const auto &row) {
        // gtest accepts only letters, digits and underscores in test names, so "normal half"
        // becomes "normal_half".
        std::string n = row.param.name;
        for (auto &ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(Blend, FillStaysInsideTheClipArea) {
    Surface s(20, 20);
    s.clip = area(5, 6, 12, 14);
    // The area reaches past the clip and the surface on all four sides, so a missed cut would
    // write outside. Area ends are inclusive, hence the checks on both (5, 6) and (12, 14).
    lv_area_t a = area(-5, -5, 30, 30);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.changed_outside(s.clip, 0xff000000u), 0);
    EXPECT_EQ(s.at(5, 6), 0xffffffffu);
    EXPECT_EQ(s.at(12, 14), 0xffffffffu);
}

TEST(Blend, BufferAreaMayStartAnywhere) {
    Surface s(10, 10);
    // The first pixel of the buffer now stands for screen position (100, 200). The clip is in
    // screen coordinates too and has to move along, or the fill would be cut away.
    s.buf_area = area(100, 200, 109, 209);
    s.clip = s.buf_area;
    lv_area_t a = area(105, 205, 106, 206);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    // s.at counts from the start of the buffer: 105 - 100 = 5 and 205 - 200 = 5.
    EXPECT_EQ(s.at(5, 5), 0xffffffffu);
    EXPECT_EQ(s.at(6, 6), 0xffffffffu);
    EXPECT_EQ(s.at(4, 5), 0xff000000u);
}

TEST(Blend, CoverageMapScalesTheOpacityPerPixel) {
    Surface s(3, 1);
    // One coverage byte per pixel. White on black shows the result directly: 0 leaves black, 128
    // gives about 128, 255 gives full white.
    const uint8_t cov[3] = {0, 128, 255};
    lv_area_t a = area(0, 0, 2, 0);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_white(), LV_OPA_COVER, cov, 3, LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.red(0, 0), 0);
    EXPECT_NEAR(s.red(1, 0), 128, 1);
    EXPECT_EQ(s.red(2, 0), 255);
}

TEST(Blend, TransparentDestinationIsCompositedOver) {
    Surface s(2, 1, 0x00000000u);
    lv_area_t a = area(0, 0, 1, 0);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_make(255, 0, 0), LV_OPA_50, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    // On a clear pixel the colour is stored undimmed and the opacity goes to alpha alone; a red of
    // 127 would mean it had been mixed with the invisible black.
    EXPECT_EQ(s.red(0, 0), 255);
    EXPECT_NEAR(s.alpha(0, 0), 127, 1);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_make(0, 0, 255), LV_OPA_50, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    // a = 0.5 + 0.5 * 0.5; the red that shows through weighs half of what the blue does.
    EXPECT_NEAR(s.alpha(0, 0), 191, 2);
    // Out of a total alpha of 0.75, red keeps 0.25 and blue has 0.5: 255 / 3 = 85 and 255 * 2 / 3
    // = 170.
    EXPECT_NEAR(s.red(0, 0), 85, 2);
    EXPECT_NEAR(s.blue(0, 0), 170, 2);
}

TEST(Blend, MapWithSourceAlphaUsesEachPixelsAlpha) {
    Surface s(2, 1);
    lv_color_t src[2];
    // White at alpha 0x80 over black gives 128. The second pixel is white too but clear, so it
    // must leave the destination alone.
    src[0].full = 0x80ffffffu;
    src[1].full = 0x00ffffffu;
    lv_area_t a = area(0, 0, 1, 0);
    lv_draw_blend_map_argb(&s.ctx, &a, src, 2, nullptr, 0, LV_OPA_COVER, LV_BLEND_MODE_NORMAL);
    EXPECT_NEAR(s.red(0, 0), 128, 1);
    EXPECT_EQ(s.red(1, 0), 0);
    lv_draw_blend_map(&s.ctx, &a, src, 2, nullptr, 0, LV_OPA_COVER, LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.at(1, 0), 0xffffffffu) << "the plain map ignores the source alpha";
}

// Areas the refresh knows an opaque object will paint later are left as they are by every kind
// of blend; the rest of the blend is drawn.
TEST(Blend, NothingIsBlendedInsideHiddenAreas) {
    // Columns 4-9 in rows 2-5, and columns 12-13 over the full height of 8 rows, so a row meets
    // either one gap or two.
    const lv_area_t hidden[2] = {area(4, 2, 9, 5), area(12, 0, 13, 7)};
    const std::vector<lv_color_t> src(20 * 8, lv_color_make(0, 0, 255));
    const std::vector<uint8_t> cov(20 * 8, 200);
    // Kind 0 is an opaque fill, 1 a half-opaque fill with coverage, 2 a colour map.
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE("blend kind " + std::to_string(kind));
        Surface s(20, 8);
        s.ctx.hidden = hidden;
        s.ctx.hidden_cnt = 2;
        lv_area_t a = area(0, 0, 19, 7);
        if (kind == 0)
            lv_draw_blend_fill(&s.ctx, &a, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                               LV_BLEND_MODE_NORMAL);
        else if (kind == 1)
            lv_draw_blend_fill(&s.ctx, &a, lv_color_white(), LV_OPA_50, cov.data(), 20,
                               LV_BLEND_MODE_NORMAL);
        else
            lv_draw_blend_map(&s.ctx, &a, src.data(), 20, nullptr, 0, LV_OPA_COVER,
                              LV_BLEND_MODE_NORMAL);
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 20; x++) {
                bool in = (x >= 4 && x <= 9 && y >= 2 && y <= 5) || x == 12 || x == 13;
                // Tests both directions: a pixel must still be black inside a hidden area and must
                // have changed outside. The sources are white or blue, so a blended pixel can't
                // stay black.
                EXPECT_EQ(s.at(x, y) == 0xff000000u, in) << "pixel " << x << "," << y;
            }
        }
    }
    // A blend wholly inside a hidden area does nothing.
    const lv_area_t left = area(0, 0, 11, 7);
    Surface t(20, 8);
    t.ctx.hidden = &left;
    t.ctx.hidden_cnt = 1;
    lv_area_t inside = area(1, 0, 10, 7);
    lv_draw_blend_fill(&t.ctx, &inside, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    // The area from 0 to -1 is empty, so each pixel counts as outside it and any change on the
    // surface is found.
    EXPECT_EQ(t.changed_outside(area(0, 0, -1, -1), 0xff000000u), 0);
}

// Masks are kept in a library-wide list by pointer, together with a custom id. The tests use the
// fixture's address as that id, so the loop can remove what a test left behind, until nothing is
// returned; a leftover mask would affect later tests.
class Masks : public ::testing::Test {
  protected:
    void TearDown() override {
        while (lv_draw_mask_remove_custom(this)) {
        }
    }
};

TEST_F(Masks, RadiusMaskKeepsTheRoundedInsideAndIsRemovedById) {
    Surface s(40, 40);
    lv_draw_mask_radius_param_t p;
    lv_area_t r = area(10, 10, 29, 29);
    // The last argument selects the side to keep: false keeps the inside, true the outside.
    lv_draw_mask_radius_init(&p, &r, 8, false);
    int16_t id = lv_draw_mask_add(&p, this);
    ASSERT_GE(id, 0);
    lv_area_t all = area(0, 0, 39, 39);
    lv_draw_blend_fill(&s.ctx, &all, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.changed_outside(r, 0xff000000u), 0);
    EXPECT_EQ(s.red(20, 20), 255);
    // The arc's centre is 8 pixels in, at 18, and the middle of this pixel is at 10.5: 7.5 * 1.41
    // = 10.6 from the centre, more than the radius of 8.
    EXPECT_EQ(s.red(10, 10), 0) << "corner pixel is outside the arc";
    EXPECT_EQ(s.red(20, 10), 255) << "edge middle is inside";
    EXPECT_EQ(lv_draw_mask_remove_id(id), &p);
    EXPECT_FALSE(lv_draw_mask_is_any(nullptr));
    // The same fill again, now without a mask, must reach the pixel at (0, 0) that was cut before.
    lv_draw_blend_fill(&s.ctx, &all, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.red(0, 0), 255);
}

TEST_F(Masks, OuterRadiusMaskKeepsOnlyTheOutside) {
    Surface s(40, 40);
    lv_draw_mask_radius_param_t p;
    lv_area_t r = area(10, 10, 29, 29);
    lv_draw_mask_radius_init(&p, &r, 8, true);
    lv_draw_mask_add(&p, this);
    lv_area_t all = area(0, 0, 39, 39);
    lv_draw_blend_fill(&s.ctx, &all, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.red(20, 20), 0);
    // The corner pixel lies within the rectangle but beyond its arc, so it belongs to the outside
    // and is painted.
    EXPECT_EQ(s.red(10, 10), 255);
    EXPECT_EQ(s.red(0, 0), 255);
}

TEST_F(Masks, IsAnyOnlyWhereAMaskCanChangeSomething) {
    lv_draw_mask_radius_param_t p;
    lv_area_t r = area(0, 0, 99, 99);
    lv_draw_mask_radius_init(&p, &r, 10, false);
    lv_draw_mask_add(&p, this);
    // With a radius of 10, the centre area is wholly inside the shape, where the mask changes
    // nothing; the corner area touches an arc.
    lv_area_t centre = area(20, 20, 80, 80), corner = area(0, 0, 5, 5);
    // A null area asks whether there is any mask, wherever it is.
    EXPECT_TRUE(lv_draw_mask_is_any(nullptr));
    EXPECT_FALSE(lv_draw_mask_is_any(&centre));
    EXPECT_TRUE(lv_draw_mask_is_any(&corner));
    EXPECT_EQ(lv_draw_mask_remove_custom(this), &p);
    EXPECT_FALSE(lv_draw_mask_is_any(&corner));
}

TEST_F(Masks, AddReportsMinusOneWhenAllSlotsAreTaken) {
    lv_draw_mask_radius_param_t p;
    lv_area_t r = area(0, 0, 9, 9);
    lv_draw_mask_radius_init(&p, &r, 2, false);
    // The same parameters may be added repeatedly, each time taking a slot. TearDown frees them.
    int added = 0;
    while (lv_draw_mask_add(&p, this) >= 0) added++;
    EXPECT_EQ(added, 16);
}

// Rows drawn whole take the paths that mix several pixels at a time; a row drawn one pixel at a
// time takes the one-pixel path. Both must give the same bytes, for every width (the tails after
// whole groups), start column (against 16-byte boundaries) and opacity, on an opaque screen and
// on a layer whose pixels are partly transparent.
class RowBlend : public ::testing::TestWithParam<int> {
  protected:
    static constexpr int kPad = 3;  // columns left alone on either side
    // The two ends, where a blend may skip or copy, their neighbours, where it must not, and one
    // middle value.
    static constexpr lv_opa_t kOpas[] = {0, 1, 127, 254, 255};
    // Pixels take 4 bytes, so these columns begin 0, 4 and 12 bytes into the row.
    static constexpr int kStarts[] = {0, 1, 3};
    int width() const { return GetParam(); }
    // The 3 is the largest start column, so even that row has kPad columns after it: width 100
    // gives 106 columns.
    int surface_w() const { return 3 + width() + kPad; }

    // Varied destination colours; on a layer every third pixel is clear or translucent.
    static void paint_destination(Surface &s, bool layer) {
        for (int x = 0; x < s.w; x++) {
            // The colour differs from column to column, so reading or writing a neighbouring pixel
            // shows up.
            uint32_t rgb = (uint32_t)(x * 0x3b1d5 + 0x1234) & 0xffffffu;
            // On a layer columns 0, 6, 12 get alpha 90, columns 3, 9, 15 alpha 0, and the rest
            // 255. On the screen the alpha is 255 throughout.
            uint32_t a = !layer || x % 3 ? 255u : x % 2 ? 0u : 90u;
            s.px[(size_t)x].full = (a << 24) | rgb;
        }
    }
    // Coverage with runs of 0 and 255 between ramps and odd values.
    std::vector<uint8_t> coverage() const {
        std::vector<uint8_t> m((size_t)surface_w());
        for (size_t i = 0; i < m.size(); i++) {
            int k = (int)(i % 11);
            // In each group of 11 there are three zeros, two 255s and six varied values, which
            // wrap at 256: index 5 gives 236, index 6 gives 283 - 256 = 27.
            m[i] = k < 3 ? 0 : k < 5 ? 255 : (uint8_t)(i * 47 + 1);
        }
        return m;
    }
    // Source colours for the maps, with every kind of alpha among them.
    std::vector<lv_color_t> source() const {
        std::vector<lv_color_t> src((size_t)surface_w());
        for (size_t i = 0; i < src.size(); i++) {
            // Each group of five starts with an opaque and a clear pixel; the other three vary,
            // such as 2 * 29 + 7 = 65 at index 2.
            uint32_t a = i % 5 == 0 ? 255u : i % 5 == 1 ? 0u : (uint32_t)(i * 29 + 7) & 255u;
            src[i].full = (a << 24) | ((uint32_t)(i * 0x1f3a7 + 0x808080) & 0xffffffu);
        }
        return src;
    }
    // Source colours in opaque runs of many lengths (pictures are mostly such runs), each broken
    // by one clear or translucent pixel.
    std::vector<lv_color_t> runs_source() const {
        static constexpr int kRuns[] = {13, 4, 9, 21, 5, 8, 30, 1, 16};
        std::vector<lv_color_t> src((size_t)surface_w());
        size_t run = 0;
        int left = kRuns[0];
        for (size_t i = 0; i < src.size(); i++) {
            uint32_t a = 255;
            // left counts the opaque pixels still to come. Pixels 0-12 are opaque, 13 gets alpha
            // 100, 14-17 are opaque and 18 is clear. The lengths start over after the last one.
            if (left-- == 0) {
                a = run % 2 ? 0u : 100u;
                run = (run + 1) % (sizeof kRuns / sizeof kRuns[0]);
                left = kRuns[run];
            }
            src[i].full = (a << 24) | ((uint32_t)(i * 0x2e5b3 + 0x406080) & 0xffffffu);
        }
        return src;
    }

    // Draws the row with `draw(ctx, area, opa)` once whole and once a pixel at a time, for every
    // start column and opacity; expects the same bytes.
    template <typename Draw>
    void expect_whole_row_as_pixel_by_pixel(Draw draw) const {
        // draw must take its source and coverage from the column a.x1. Otherwise the one-pixel
        // calls would read other data than the whole row does and the comparison would fail.
        for (int x0 : kStarts) {
            for (lv_opa_t opa : kOpas) {
                for (bool layer : {false, true}) {
                    SCOPED_TRACE("from column " + std::to_string(x0) + ", opacity " +
                                 std::to_string(opa) +
                                 (layer ? ", on a layer" : ", on the screen"));
                    // Both start with equal pixels, because translucent blends depend on what is
                    // already there.
                    Surface whole(surface_w(), 1), single(surface_w(), 1);
                    paint_destination(whole, layer);
                    paint_destination(single, layer);
                    lv_area_t a = area(x0, 0, x0 + width() - 1, 0);
                    draw(whole.ctx, a, opa);
                    for (int x = a.x1; x <= a.x2; x++) {
                        lv_area_t one = area(x, 0, x, 0);
                        draw(single.ctx, one, opa);
                    }
                    // Compares the whole surface, not just the drawn columns, so a group of pixels
                    // that runs past the end of the row is caught as well.
                    for (int x = 0; x < surface_w(); x++)
                        ASSERT_EQ(whole.at(x, 0), single.at(x, 0)) << "column " << x;
                }
            }
        }
    }
};

TEST_P(RowBlend, OneColourFillEqualsPixelByPixel) {
    const lv_color_t col = lv_color_hex(0x3a7fd0);
    expect_whole_row_as_pixel_by_pixel([&](lv_draw_ctx_t &ctx, const lv_area_t &a, lv_opa_t opa) {
        lv_draw_blend_fill(&ctx, &a, col, opa, nullptr, 0, LV_BLEND_MODE_NORMAL);
    });
}

TEST_P(RowBlend, CoverageFillEqualsPixelByPixel) {
    const lv_color_t col = lv_color_hex(0xf0c020);
    const std::vector<uint8_t> m = coverage();
    expect_whole_row_as_pixel_by_pixel([&](lv_draw_ctx_t &ctx, const lv_area_t &a, lv_opa_t opa) {
        // The coverage pointer belongs to the area's first pixel, so it moves with a.x1. The
        // stride of 0 does no harm, as there is a single row.
        lv_draw_blend_fill(&ctx, &a, col, opa, m.data() + a.x1, 0, LV_BLEND_MODE_NORMAL);
    });
}

TEST_P(RowBlend, ImageWithAlphaEqualsPixelByPixel) {
    const std::vector<lv_color_t> src = source();
    const std::vector<uint8_t> m = coverage();
    // Once without coverage and once with it. The cast gives both list entries the same type,
    // which the loop needs.
    for (const uint8_t *cov : {(const uint8_t *)nullptr, m.data()}) {
        expect_whole_row_as_pixel_by_pixel(
            [&](lv_draw_ctx_t &ctx, const lv_area_t &a, lv_opa_t opa) {
                lv_draw_blend_map_argb(&ctx, &a, src.data() + a.x1, 0, cov ? cov + a.x1 : nullptr,
                                       0, opa, LV_BLEND_MODE_NORMAL);
            });
    }
}

TEST_P(RowBlend, ImageInOpaqueRunsEqualsPixelByPixel) {
    const std::vector<lv_color_t> src = runs_source();
    expect_whole_row_as_pixel_by_pixel([&](lv_draw_ctx_t &ctx, const lv_area_t &a, lv_opa_t opa) {
        // No coverage here, so the opaque runs aren't broken up by anything but their own
        // separating pixels.
        lv_draw_blend_map_argb(&ctx, &a, src.data() + a.x1, 0, nullptr, 0, opa,
                               LV_BLEND_MODE_NORMAL);
    });
}

TEST_P(RowBlend, PlainColoursEqualPixelByPixel) {
    // These colours carry varied alpha, which lv_draw_blend_map must ignore on the whole-row path
    // and the one-pixel path alike.
    const std::vector<lv_color_t> src = source();
    const std::vector<uint8_t> m = coverage();
    for (const uint8_t *cov : {(const uint8_t *)nullptr, m.data()}) {
        expect_whole_row_as_pixel_by_pixel(
            [&](lv_draw_ctx_t &ctx, const lv_area_t &a, lv_opa_t opa) {
                lv_draw_blend_map(&ctx, &a, src.data() + a.x1, 0, cov ? cov + a.x1 : nullptr, 0,
                                  opa, LV_BLEND_MODE_NORMAL);
            });
    }
}

// Every width up to 9, then either side of 16, then longer rows. Width 100 is the one that reaches
// the 30-pixel opaque run at columns 66 to 95.
INSTANTIATE_TEST_SUITE_P(Widths, RowBlend,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 33, 100),
                         [](const auto &row) { return "Width" + std::to_string(row.param); });

}  // namespace
