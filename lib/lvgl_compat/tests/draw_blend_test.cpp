#include <gtest/gtest.h>

#include "../src/draw/lv_draw_blend.h"
#include "draw_surface.h"

namespace {

struct ModeCase {
    const char *name;
    lv_blend_mode_t mode;
    lv_opa_t opa;
    uint8_t r, g, b, a;
};

class BlendModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BlendModes, MixTheColourWithAGreyBackgroundAsTheModeDefines) {
    const ModeCase &c = GetParam();
    Surface s(4, 4, 0xff404040u);
    lv_area_t a = area(0, 0, 3, 3);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_make(128, 32, 200), c.opa, nullptr, 0, c.mode);
    EXPECT_NEAR(s.red(1, 1), c.r, 1) << c.name;
    EXPECT_NEAR(s.green(1, 1), c.g, 1) << c.name;
    EXPECT_NEAR(s.blue(1, 1), c.b, 1) << c.name;
    EXPECT_NEAR(s.alpha(1, 1), c.a, 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlendModes,
    ::testing::Values(ModeCase{"normal", LV_BLEND_MODE_NORMAL, 255, 128, 32, 200, 255},
                      ModeCase{"normal half", LV_BLEND_MODE_NORMAL, 128, 96, 48, 132, 255},
                      ModeCase{"additive", LV_BLEND_MODE_ADDITIVE, 255, 192, 96, 255, 255},
                      ModeCase{"subtractive", LV_BLEND_MODE_SUBTRACTIVE, 255, 0, 32, 0, 255},
                      ModeCase{"multiply", LV_BLEND_MODE_MULTIPLY, 255, 32, 8, 50, 255},
                      ModeCase{"replace", LV_BLEND_MODE_REPLACE, 128, 128, 32, 200, 128}),
    [](const auto &row) {
        std::string n = row.param.name;
        for (auto &ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(Blend, FillStaysInsideTheClipArea) {
    Surface s(20, 20);
    s.clip = area(5, 6, 12, 14);
    lv_area_t a = area(-5, -5, 30, 30);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.changed_outside(s.clip, 0xff000000u), 0);
    EXPECT_EQ(s.at(5, 6), 0xffffffffu);
    EXPECT_EQ(s.at(12, 14), 0xffffffffu);
}

TEST(Blend, BufferAreaMayStartAnywhere) {
    Surface s(10, 10);
    s.buf_area = area(100, 200, 109, 209);
    s.clip = s.buf_area;
    lv_area_t a = area(105, 205, 106, 206);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.at(5, 5), 0xffffffffu);
    EXPECT_EQ(s.at(6, 6), 0xffffffffu);
    EXPECT_EQ(s.at(4, 5), 0xff000000u);
}

TEST(Blend, CoverageMapScalesTheOpacityPerPixel) {
    Surface s(3, 1);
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
    EXPECT_EQ(s.red(0, 0), 255);
    EXPECT_NEAR(s.alpha(0, 0), 127, 1);
    lv_draw_blend_fill(&s.ctx, &a, lv_color_make(0, 0, 255), LV_OPA_50, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    // a = 0.5 + 0.5 * 0.5; the red that shows through weighs half of what the blue does.
    EXPECT_NEAR(s.alpha(0, 0), 191, 2);
    EXPECT_NEAR(s.red(0, 0), 85, 2);
    EXPECT_NEAR(s.blue(0, 0), 170, 2);
}

TEST(Blend, MapWithSourceAlphaUsesEachPixelsAlpha) {
    Surface s(2, 1);
    lv_color_t src[2];
    src[0].full = 0x80ffffffu;
    src[1].full = 0x00ffffffu;
    lv_area_t a = area(0, 0, 1, 0);
    lv_draw_blend_map_argb(&s.ctx, &a, src, 2, nullptr, 0, LV_OPA_COVER, LV_BLEND_MODE_NORMAL);
    EXPECT_NEAR(s.red(0, 0), 128, 1);
    EXPECT_EQ(s.red(1, 0), 0);
    lv_draw_blend_map(&s.ctx, &a, src, 2, nullptr, 0, LV_OPA_COVER, LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.at(1, 0), 0xffffffffu) << "the plain map ignores the source alpha";
}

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
    lv_draw_mask_radius_init(&p, &r, 8, false);
    int16_t id = lv_draw_mask_add(&p, this);
    ASSERT_GE(id, 0);
    lv_area_t all = area(0, 0, 39, 39);
    lv_draw_blend_fill(&s.ctx, &all, lv_color_white(), LV_OPA_COVER, nullptr, 0,
                       LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(s.changed_outside(r, 0xff000000u), 0);
    EXPECT_EQ(s.red(20, 20), 255);
    EXPECT_EQ(s.red(10, 10), 0) << "corner pixel is outside the arc";
    EXPECT_EQ(s.red(20, 10), 255) << "edge middle is inside";
    EXPECT_EQ(lv_draw_mask_remove_id(id), &p);
    EXPECT_FALSE(lv_draw_mask_is_any(nullptr));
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
    EXPECT_EQ(s.red(10, 10), 255);
    EXPECT_EQ(s.red(0, 0), 255);
}

TEST_F(Masks, IsAnyOnlyWhereAMaskCanChangeSomething) {
    lv_draw_mask_radius_param_t p;
    lv_area_t r = area(0, 0, 99, 99);
    lv_draw_mask_radius_init(&p, &r, 10, false);
    lv_draw_mask_add(&p, this);
    lv_area_t centre = area(20, 20, 80, 80), corner = area(0, 0, 5, 5);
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
    int added = 0;
    while (lv_draw_mask_add(&p, this) >= 0) added++;
    EXPECT_EQ(added, 16);
}

}  // namespace
