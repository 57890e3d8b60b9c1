// The bold wrapper's glyph cache: glyphs rendered once while they stay cached, rendered again
// once evicted, oversized ones never kept, and never another glyph's bitmap handed out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lvgl.h"
#include "ui/font_bold_cache.h"

namespace {

// An inner font that draws every code point as a recognisable pattern and counts renders.
// Like the FreeType binding, its bitmap is a single buffer overwritten by each render.
struct fake_font_t {
    lv_font_t font{};
    int renders = 0;
    uint8_t current[128 * 128];
};
fake_font_t *fake_of(const lv_font_t *f) {
    return reinterpret_cast<fake_font_t *>(const_cast<lv_font_t *>(f));
}

constexpr uint32_t kMissing = 0x4E2D;  // the fake lacks it
constexpr uint32_t kWide = 0x2014;     // drawn 97 px wide
constexpr uint32_t kTofu = 0x3042;     // answered with a stand-in glyph

uint16_t width_of(uint32_t u) {
    return u == kWide ? 97 : 10 + u % 7;
}
uint8_t pattern(uint32_t u, size_t i) {
    return uint8_t((u * 31 + i * 7) & 0xFF);
}

bool fake_dsc(const lv_font_t *, lv_font_glyph_dsc_t *d, uint32_t u, uint32_t) {
    if (u == kMissing) return false;
    std::memset(static_cast<void *>(d), 0, sizeof *d);
    d->box_w = width_of(u);
    d->box_h = 20;
    d->adv_w = uint16_t(d->box_w + 2);
    d->ofs_y = -3;
    d->bpp = 8;
    d->is_placeholder = u == kTofu;
    return true;
}
const uint8_t *fake_bitmap(const lv_font_t *f, uint32_t u) {
    fake_font_t *ff = fake_of(f);
    ff->renders++;
    for (size_t i = 0; i < size_t(width_of(u)) * 20; i++) ff->current[i] = pattern(u, i);
    return ff->current;
}

class BoldCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_init();
        bold_cache_reset();
        for (fake_font_t *f : {&inner_a_, &inner_b_}) {
            f->font.get_glyph_dsc = fake_dsc;
            f->font.get_glyph_bitmap = fake_bitmap;
            f->font.line_height = 24;
            f->font.base_line = 4;
        }
        a_ = bold_wrapper_create(&inner_a_.font);
        b_ = bold_wrapper_create(&inner_b_.font);
        ASSERT_TRUE(a_ && b_);
    }
    void TearDown() override { lv_deinit(); }

    // Describes and fetches one glyph the way the label renderer does; true when the bitmap is
    // the glyph's own.
    static bool draw(lv_font_t *f, uint32_t u) {
        lv_font_glyph_dsc_t d;
        if (!lv_font_get_glyph_dsc(f, &d, u, 0)) return false;
        return bitmap_is(lv_font_get_glyph_bitmap(d.resolved_font, u), u);
    }
    static bool bitmap_is(const uint8_t *bm, uint32_t u) {
        if (!bm) return false;
        for (size_t i = 0; i < size_t(width_of(u)) * 20; i++)
            if (bm[i] != pattern(u, i)) return false;
        return true;
    }

    fake_font_t inner_a_, inner_b_;
    lv_font_t *a_ = nullptr, *b_ = nullptr;
};

TEST_F(BoldCacheTest, WrapperCopiesTheInnerFontsMetrics) {
    EXPECT_EQ(a_->line_height, 24);
    EXPECT_EQ(a_->base_line, 4);
    EXPECT_EQ(a_->fallback, nullptr);
    EXPECT_EQ(a_->dsc, nullptr);
}

TEST_F(BoldCacheTest, SameTextDrawnTwiceRendersEachGlyphOnce) {
    const std::u32string text = U"Hello, 3D world";
    for (int pass = 0; pass < 2; pass++)
        for (char32_t c : text)
            ASSERT_TRUE(draw(a_, c)) << "pass " << pass << " letter " << uint32_t(c);
    std::u32string distinct;
    for (char32_t c : text)
        if (distinct.find(c) == std::u32string::npos) distinct += c;
    EXPECT_EQ(inner_a_.renders, int(distinct.size()));
}

TEST_F(BoldCacheTest, MoreThan256GlyphsAreRenderedAgainAndStayCorrect) {
    for (int pass = 0; pass < 2; pass++)
        for (uint32_t u = 0x100; u < 0x100 + 300; u++)
            ASSERT_TRUE(draw(a_, u)) << "pass " << pass << " U+" << u;
    EXPECT_GT(inner_a_.renders, 300);
}

TEST_F(BoldCacheTest, EvictedPendingSlotIsDescribedAndRenderedAgain) {
    lv_font_glyph_dsc_t d;
    ASSERT_TRUE(lv_font_get_glyph_dsc(a_, &d, 'A', 0));
    // Another wrapper's glyphs take the slot of 'A' before its bitmap is asked for.
    const bold_cache_entry_t *slot = reinterpret_cast<bold_wrapper_t *>(a_)->pending;
    ASSERT_NE(slot, nullptr);
    for (uint32_t u = 0x400; slot->font_key == reinterpret_cast<bold_wrapper_t *>(a_); u++) {
        ASSERT_LT(u, 0x400u + 16 * BOLD_CACHE_SLOTS);
        ASSERT_TRUE(draw(b_, u));
    }
    int before = inner_a_.renders;
    EXPECT_TRUE(bitmap_is(lv_font_get_glyph_bitmap(a_, 'A'), 'A'));
    EXPECT_EQ(inner_a_.renders, before + 1);
}

TEST_F(BoldCacheTest, BitmapOfAGlyphOtherThanTheLastDescribedIsItsOwn) {
    lv_font_glyph_dsc_t d;
    ASSERT_TRUE(lv_font_get_glyph_dsc(a_, &d, 'A', 0));
    ASSERT_TRUE(lv_font_get_glyph_dsc(a_, &d, 'B', 0));
    EXPECT_TRUE(bitmap_is(lv_font_get_glyph_bitmap(a_, 'A'), 'A'));
    EXPECT_TRUE(bitmap_is(lv_font_get_glyph_bitmap(a_, 'B'), 'B'));
}

TEST_F(BoldCacheTest, GlyphWiderThan96IsDrawnButNeverCached) {
    ASSERT_TRUE(draw(a_, kWide));
    ASSERT_TRUE(draw(a_, kWide));
    EXPECT_EQ(inner_a_.renders, 2);  // once for each time it is drawn
    lv_font_glyph_dsc_t d;
    ASSERT_TRUE(lv_font_get_glyph_dsc(a_, &d, kWide, 0));
    EXPECT_EQ(d.box_w, 97);
}

TEST_F(BoldCacheTest, GlyphTheInnerFontLacksIsReportedMissing) {
    lv_font_glyph_dsc_t d;
    EXPECT_FALSE(lv_font_get_glyph_dsc(a_, &d, kMissing, 0));
    EXPECT_EQ(reinterpret_cast<bold_wrapper_t *>(a_)->pending, nullptr);
}

TEST_F(BoldCacheTest, StandInGlyphLetsTheFallBackAnswer) {
    a_->fallback = b_;
    lv_font_glyph_dsc_t d;
    ASSERT_TRUE(lv_font_get_glyph_dsc(a_, &d, kTofu, 0));
    // Both answer with a stand-in; the chain keeps the first one.
    EXPECT_EQ(d.resolved_font, a_);
    EXPECT_TRUE(d.is_placeholder);
    EXPECT_TRUE(bitmap_is(lv_font_get_glyph_bitmap(a_, kTofu), kTofu));
}

TEST_F(BoldCacheTest, WrappersShareTheCacheWithoutMixingTheirGlyphs) {
    for (int pass = 0; pass < 2; pass++)
        for (uint32_t u = 'a'; u <= 'z'; u++) {
            ASSERT_TRUE(draw(a_, u));
            ASSERT_TRUE(draw(b_, u));
        }
    EXPECT_EQ(inner_a_.renders, 26);
    EXPECT_EQ(inner_b_.renders, 26);
}

}  // namespace
