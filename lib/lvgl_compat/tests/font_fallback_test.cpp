// Glyph lookup along the fall-back chain, and the built-in fonts drawn at build time.
#include <gtest/gtest.h>

#include "lvgl.h"

namespace {

// Three fonts that answer with their own advance, so the test sees who answered:
// first has 'a'; second has 'a' and 'b' and a stand-in for anything else; third has 'c'.
bool first_dsc(const lv_font_t *, lv_font_glyph_dsc_t *g, uint32_t letter, uint32_t) {
    // Returning false passes the lookup on to the next font in the chain.
    if (letter != 'a') return false;
    *g = lv_font_glyph_dsc_t{nullptr, 1, 1, 1, 0, 0, 8, 0};
    return true;
}
bool second_dsc(const lv_font_t *, lv_font_glyph_dsc_t *g, uint32_t letter, uint32_t) {
    *g = lv_font_glyph_dsc_t{nullptr, 2, 1, 1, 0, 0, 8, 0};
    // This font says yes to every letter, so the flag is the only sign that a glyph is not the
    // real one.
    g->is_placeholder = letter != 'a' && letter != 'b';
    return true;
}
bool third_dsc(const lv_font_t *, lv_font_glyph_dsc_t *g, uint32_t letter, uint32_t) {
    if (letter != 'c') return false;
    *g = lv_font_glyph_dsc_t{nullptr, 3, 1, 1, 0, 0, 8, 0};
    return true;
}
const uint8_t kPixel[1] = {255};
const uint8_t *bitmap(const lv_font_t *, uint32_t) {
    return kPixel;
}

// The chain runs first, second, third. Only the first font has line height 20, so sizes derived
// from it cannot be mistaken for those of the others.
struct FallbackChain : testing::Test {
    lv_font_t third{third_dsc, bitmap, 10, 2, 0, 0, 1, nullptr, nullptr, nullptr, nullptr};
    lv_font_t second{second_dsc, bitmap, 10, 2, 0, 0, 1, nullptr, &third, nullptr, nullptr};
    lv_font_t first{first_dsc, bitmap, 20, 2, 0, 0, 1, nullptr, &second, nullptr, nullptr};
};

TEST_F(FallbackChain, GlyphComesFromTheFirstFontThatHasIt) {
    struct {
        uint32_t letter;
        const lv_font_t *font;
        uint16_t adv;
    } cases[] = {{'a', &first, 1}, {'b', &second, 2}, {'c', &third, 3}};
    for (auto &c : cases) {
        lv_font_glyph_dsc_t g;
        ASSERT_TRUE(lv_font_get_glyph_dsc(&first, &g, c.letter, 0)) << c.letter;
        EXPECT_EQ(g.resolved_font, c.font) << c.letter;
        EXPECT_EQ(g.adv_w, c.adv) << c.letter;
        EXPECT_FALSE(g.is_placeholder) << c.letter;
    }
}

TEST_F(FallbackChain, StandInGlyphIsUsedOnlyWhenNoFontHasTheRealOne) {
    lv_font_glyph_dsc_t g;
    ASSERT_TRUE(lv_font_get_glyph_dsc(&first, &g, 'z', 0));
    EXPECT_EQ(g.resolved_font, &second);
    EXPECT_TRUE(g.is_placeholder);
    EXPECT_EQ(g.adv_w, 2);
}

TEST_F(FallbackChain, MissingEverywhereGivesAnEmptyBoxOfHalfTheLineHeight) {
    first.fallback = nullptr;
    lv_font_glyph_dsc_t g;
    EXPECT_FALSE(lv_font_get_glyph_dsc(&first, &g, 'z', 0));
    EXPECT_EQ(g.resolved_font, nullptr);
    // The descriptor is filled in although the lookup returned false. Half of line height 20 gives
    // box width 10, the advance is 2 more, and the height is the full 20.
    EXPECT_EQ(g.box_w, 10);
    EXPECT_EQ(g.adv_w, 12);
    EXPECT_EQ(g.box_h, 20);
    EXPECT_EQ(lv_font_get_glyph_width(&first, '\n', 0), 0);  // control characters take no room
}

TEST_F(FallbackChain, AZeroWidthSpaceNoFontHasTakesNoRoomAndDrawsNothing) {
    // The second font offers a stand-in for anything; a break hint must not show as one.
    lv_font_glyph_dsc_t g;
    EXPECT_FALSE(lv_font_get_glyph_dsc(&first, &g, 0x200B, 0));
    EXPECT_EQ(g.adv_w, 0);
    EXPECT_EQ(g.box_w, 0);
}

TEST(BuiltinFonts, DefaultIsTheFourteenPixelFont) {
    EXPECT_EQ(lv_font_default(), &lv_font_montserrat_14);
}

TEST(BuiltinFonts, HoldPrintableAsciiAndTheDegreeSign) {
    for (const lv_font_t *font : {&lv_font_montserrat_14, &lv_font_montserrat_48}) {
        // Steps through 0x20 to 0x7E, then jumps straight to the degree sign at 0xB0; the next
        // step, 0xB1, ends the loop.
        for (uint32_t c = 0x20; c <= 0xB0; c = c == 0x7E ? 0xB0 : c + 1) {
            lv_font_glyph_dsc_t g;
            ASSERT_TRUE(lv_font_get_glyph_dsc(font, &g, c, 0)) << c;
            EXPECT_EQ(g.resolved_font, font);
            EXPECT_GT(g.adv_w, 0) << c;
            EXPECT_EQ(g.bpp, 8);
            // A space needs an advance but has nothing to draw, so the bitmap checks would not
            // apply.
            if (c == ' ') continue;
            const uint8_t *map = lv_font_get_glyph_bitmap(font, c);
            ASSERT_NE(map, nullptr) << c;
            unsigned ink = 0;
            // At 8 bits per pixel the bitmap holds one byte per pixel, box_w × box_h in all. A sum
            // of zero would mean a glyph that exists but is blank.
            for (unsigned i = 0; i < (unsigned)g.box_w * g.box_h; i++) ink += map[i];
            EXPECT_GT(ink, 0u) << c;
        }
    }
}

TEST(BuiltinFonts, HavePlausibleMetricsForTheirSize) {
    // The bounds are ranges, not exact values, so small changes in how the glyphs are rendered do
    // not break the test.
    EXPECT_GE(lv_font_montserrat_48.line_height, 48);
    EXPECT_LE(lv_font_montserrat_48.line_height, 62);
    EXPECT_GE(lv_font_montserrat_14.line_height, 14);
    EXPECT_LE(lv_font_montserrat_14.line_height, 20);
    lv_font_glyph_dsc_t g;
    ASSERT_TRUE(lv_font_get_glyph_dsc(&lv_font_montserrat_48, &g, 'H', 0));
    EXPECT_GE(g.box_h, 30);  // cap height
    EXPECT_LE(g.box_h, 40);
    EXPECT_EQ(g.ofs_y, 0);  // sits on the base line
}

TEST(BuiltinFonts, CloseSymbolIsThereAndCjkIsNot) {
    lv_font_glyph_dsc_t g;
    EXPECT_TRUE(lv_font_get_glyph_dsc(&lv_font_montserrat_48, &g, 0xF00D, 0));  // LV_SYMBOL_CLOSE
    EXPECT_GT(g.box_w, 0);
    // Without a fall-back font, a missing ideograph makes the lookup return false.
    EXPECT_FALSE(lv_font_get_glyph_dsc(&lv_font_montserrat_48, &g, 0x4E2D, 0));
}

}  // namespace
