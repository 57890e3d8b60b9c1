// The FreeType binding against installed faces: metrics, synthetic bold and italic, kerning,
// collections, fall-back into CJK faces, and the glyph cache under pressure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lvgl.h"

namespace {

const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A copy of one glyph taken out of the font engine. The pixels are copied because the cache may
// drop or reuse its own memory later, while tests compare glyphs rendered long before.
struct Glyph {
    lv_font_glyph_dsc_t dsc;
    std::vector<uint8_t> bitmap;
};

// Looks the glyph up first and then asks the font that resolved it for the bitmap: with a fallback
// chain that can be another font than the one passed in. A non-zero next lets kerning enter the
// descriptor.
Glyph render(const lv_font_t *font, uint32_t letter, uint32_t next = 0) {
    Glyph g{};
    EXPECT_TRUE(lv_font_get_glyph_dsc(font, &g.dsc, letter, next)) << letter;
    const uint8_t *map = lv_font_get_glyph_bitmap(g.dsc.resolved_font, letter);
    // At 8 bits per pixel a row is box_w bytes with no padding, so the whole bitmap is box_w *
    // box_h bytes. A null map leaves the vector empty, and ink() then gives 0.
    if (map) g.bitmap.assign(map, map + (size_t)g.dsc.box_w * g.dsc.box_h);
    return g;
}

unsigned ink(const Glyph &g) {
    unsigned sum = 0;
    for (uint8_t v : g.bitmap) sum += v;
    return sum;
}

// Mean column of the ink in one row of the glyph.
double ink_centre(const Glyph &g, int row) {
    // The mean is weighted by coverage: a row of 0, 100, 100 gives (1 * 100 + 2 * 100) / 200 =
    // 1.5. A row without ink returns 0 instead of dividing by zero.
    double sum = 0, weight = 0;
    for (int x = 0; x < g.dsc.box_w; x++) {
        uint8_t v = g.bitmap[(size_t)row * g.dsc.box_w + x];
        sum += v * (double)x;
        weight += v;
    }
    return weight > 0 ? sum / weight : 0;
}

// Starts the library afresh for each test and owns the fonts that make() returns. When the face is
// missing, the skip in SetUp() keeps the test body from running, but TearDown() still runs, with
// an empty fonts_.
class FreeTypeFonts : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
        // The eviction tests below depend on the 64 KiB limit. With a much larger one all their
        // glyphs would stay cached, and they would pass without testing an eviction.
        ASSERT_TRUE(lv_freetype_init(4, 8, 64 * 1024));
    }
    void TearDown() override {
        // Fonts go before the library they were made from.
        for (lv_font_t *f : fonts_) lv_ft_font_destroy(f);
        lv_freetype_destroy();
    }
    // Gives nullptr when the font cannot be made and then records nothing. A font it does return
    // belongs to the fixture, so a test must not destroy it as well. The pixel size travels in the
    // field called weight.
    lv_font_t *make(const char *path, uint16_t px, uint16_t style = FT_FONT_STYLE_NORMAL,
                    uint16_t index = 0, int16_t strength = 0) {
        lv_ft_info_t info{};
        info.name = path;
        info.weight = px;
        info.style = style;
        info.face_index = index;
        info.bold_strength = strength;
        if (!lv_ft_font_init(&info)) return nullptr;
        fonts_.push_back(info.font);
        return info.font;
    }

  private:
    std::vector<lv_font_t *> fonts_;
};

TEST_F(FreeTypeFonts, MetricsArePlausibleForTheSize) {
    lv_font_t *font = make(kDejaVu, 32);
    ASSERT_NE(font, nullptr);
    // Ranges rather than exact numbers, since the metrics come from whichever DejaVu release is
    // installed.
    EXPECT_GE(font->line_height, 32);
    EXPECT_LE(font->line_height, 45);
    EXPECT_GE(font->base_line, 5);
    EXPECT_LE(font->base_line, 12);
    EXPECT_GE(font->underline_thickness, 1);
    EXPECT_LT(font->underline_position, 0);
    Glyph h = render(font, 'H');
    EXPECT_EQ(h.dsc.resolved_font, font);
    EXPECT_EQ(h.dsc.bpp, 8);
    EXPECT_GE(h.dsc.box_h, 20);
    EXPECT_LE(h.dsc.box_h, 26);
    // H stands on the baseline, so its box has no vertical offset. Its advance is larger than its
    // box because of the blank space at both sides of the letter.
    EXPECT_EQ(h.dsc.ofs_y, 0);
    EXPECT_GT(h.dsc.adv_w, h.dsc.box_w);
}

TEST_F(FreeTypeFonts, ControlCharactersAreEmptyAndMissingOnesAreStandIns) {
    lv_font_t *font = make(kDejaVu, 20);
    ASSERT_NE(font, nullptr);
    lv_font_glyph_dsc_t g;
    ASSERT_TRUE(lv_font_get_glyph_dsc(font, &g, '\n', 0));
    EXPECT_EQ(g.adv_w, 0);
    EXPECT_EQ(g.box_w, 0);
    // DejaVu Sans has no glyph for this Chinese character. The lookup still succeeds, with a
    // placeholder that belongs to the font that was asked, so a caller has to test is_placeholder
    // and not the return value.
    ASSERT_TRUE(lv_font_get_glyph_dsc(font, &g, 0x4E2D, 0));
    EXPECT_TRUE(g.is_placeholder);
    EXPECT_EQ(g.resolved_font, font);
}

TEST_F(FreeTypeFonts, BoldGlyphIsWiderAndDarker) {
    lv_font_t *normal = make(kDejaVu, 48);
    lv_font_t *bold = make(kDejaVu, 48, FT_FONT_STYLE_BOLD);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(bold, nullptr);
    Glyph n = render(normal, 'H');
    Glyph b = render(bold, 'H');
    EXPECT_GT(b.dsc.box_w, n.dsc.box_w);
    // Integer arithmetic for at least a tenth more ink: a normal glyph with a sum of 100000 needs
    // a bold one above 110000.
    EXPECT_GT(ink(b), ink(n) * 11 / 10);
    EXPECT_EQ(b.dsc.adv_w, n.dsc.adv_w);  // emboldening keeps the advance
}

TEST_F(FreeTypeFonts, NegativeBoldStrengthThinsTheGlyph) {
    lv_font_t *normal = make(kDejaVu, 48);
    // The style is still bold; the sign of the strength turns thickening into thinning.
    lv_font_t *thin = make(kDejaVu, 48, FT_FONT_STYLE_BOLD, 0, -96);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(thin, nullptr);
    Glyph n = render(normal, 'H');
    Glyph t = render(thin, 'H');
    EXPECT_LT(t.dsc.box_w, n.dsc.box_w);
    EXPECT_LT(ink(t), ink(n) * 9 / 10);
    EXPECT_EQ(t.dsc.adv_w, n.dsc.adv_w);
}

TEST_F(FreeTypeFonts, ItalicGlyphLeansRight) {
    lv_font_t *normal = make(kDejaVu, 48);
    lv_font_t *italic = make(kDejaVu, 48, FT_FONT_STYLE_ITALIC);
    ASSERT_NE(italic, nullptr);
    Glyph n = render(normal, 'l');
    Glyph i = render(italic, 'l');
    int bottom = i.dsc.box_h - 1;
    // The letter l is a plain upright stem in this face, so its top and bottom rows have the same
    // centre unless the glyph is slanted.
    EXPECT_NEAR(ink_centre(n, 0), ink_centre(n, n.dsc.box_h - 1), 0.5);
    // With a box 36 rows high, bottom is 35 and the top must lie more than 5.25 px to the right of
    // the foot; a slant of 0.2 px a row gives 7.
    EXPECT_GT(ink_centre(i, 0) - ink_centre(i, bottom), 0.15 * bottom);  // about 0.2 px a row
}

TEST_F(FreeTypeFonts, KerningPairIsNarrowerWhenTheFaceHasKerning) {
    lv_font_t *font = make(kDejaVu, 48);
    ASSERT_NE(font, nullptr);
    uint16_t alone = lv_font_get_glyph_width(font, 'A', 0);
    uint16_t before_v = lv_font_get_glyph_width(font, 'A', 'V');
    if (alone == before_v) GTEST_SKIP() << "the face carries no kerning table";
    EXPECT_LT(before_v, alone);
    // Text measuring has to apply the same kerning as the single lookup, so the pair is narrower
    // than the two letters measured alone.
    EXPECT_LT(lv_txt_get_width("AV", 2, font, 0, LV_TEXT_FLAG_NONE),
              alone + lv_font_get_glyph_width(font, 'V', 0));
}

TEST_F(FreeTypeFonts, FontFromMemoryMatchesFontFromFile) {
    std::ifstream in(kDejaVu, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lv_ft_info_t info{};
    info.mem = data.data();
    info.mem_size = data.size();
    info.weight = 24;
    ASSERT_TRUE(lv_ft_font_init(&info));
    lv_font_t *file = make(kDejaVu, 24);
    Glyph a = render(info.font, 'g');
    Glyph b = render(file, 'g');
    EXPECT_EQ(a.dsc.adv_w, b.dsc.adv_w);
    EXPECT_EQ(a.bitmap, b.bitmap);
    // This font was not made by make(), so TearDown() does not know it. FreeType reads a memory
    // face from the caller's bytes, so the font has to go while data is still alive.
    lv_ft_font_destroy(info.font);
}

TEST_F(FreeTypeFonts, MissingFileFailsWithoutAFont) {
    lv_ft_info_t info{};
    info.name = "/nonexistent/font.ttf";
    info.weight = 20;
    EXPECT_FALSE(lv_ft_font_init(&info));
    EXPECT_EQ(info.font, nullptr);
}

// Renders 94 + 192 = 286 glyphs into 65536 bytes, which leaves about 229 bytes for each, so early
// ones are evicted. Later lookups must rebuild them byte for byte, and never return pixels that
// now belong to another letter.
TEST_F(FreeTypeFonts, CacheServesTheRightBitmapAfterEvictions) {
    // 64 KiB holds far fewer than these glyphs at 40 px.
    lv_font_t *font = make(kDejaVu, 40);
    ASSERT_NE(font, nullptr);
    std::vector<uint32_t> letters;
    for (uint32_t c = 0x21; c <= 0x7E; c++) letters.push_back(c);
    for (uint32_t c = 0xC0; c <= 0x17F; c++) letters.push_back(c);
    std::vector<Glyph> first;
    for (uint32_t c : letters) first.push_back(render(font, c));
    for (int round = 0; round < 2; round++)
        for (size_t k = 0; k < letters.size(); k += 7) {
            Glyph again = render(font, letters[k]);
            ASSERT_EQ(again.dsc.box_w, first[k].dsc.box_w) << letters[k];
            ASSERT_EQ(again.bitmap, first[k].bitmap) << letters[k];
        }
    // A second font of the same face and size must produce the same pixels as the first one did.
    lv_font_t *fresh = make(kDejaVu, 40);
    for (size_t k = 0; k < letters.size(); k += 5)
        EXPECT_EQ(render(fresh, letters[k]).bitmap, first[k].bitmap) << letters[k];
}

TEST_F(FreeTypeFonts, BitmapStaysValidWhileOtherFontsEvictTheCache) {
    lv_font_t *one = make(kDejaVu, 40);
    // One pixel larger, so its glyphs are different bitmaps that compete for the same cache.
    lv_font_t *other = make(kDejaVu, 41);
    lv_font_glyph_dsc_t g;
    ASSERT_TRUE(lv_font_get_glyph_dsc(one, &g, 'W', 0));
    const uint8_t *map = lv_font_get_glyph_bitmap(one, 'W');
    std::vector<uint8_t> copy(map, map + (size_t)g.box_w * g.box_h);
    for (uint32_t c = 0x21; c <= 0x17F; c++) render(other, c);
    // Reads through the pointer obtained before the other font drew its 351 characters. A bitmap
    // in use must be neither freed nor overwritten by them.
    EXPECT_EQ(std::vector<uint8_t>(map, map + copy.size()), copy);
}

TEST_F(FreeTypeFonts, CollectionFacesAreChosenByIndex) {
    if (!std::filesystem::exists(kNotoCjk)) GTEST_SKIP() << kNotoCjk << " is not installed";
    // Each of the first four faces of the collection has to open and contain this character
    // itself. Index 99 lies past the last face and must fail rather than fall back to face 0.
    for (uint16_t index = 0; index < 4; index++) {
        lv_font_t *font = make(kNotoCjk, 24, FT_FONT_STYLE_NORMAL, index);
        ASSERT_NE(font, nullptr) << index;
        lv_font_glyph_dsc_t g;
        ASSERT_TRUE(lv_font_get_glyph_dsc(font, &g, 0x4E2D, 0));
        EXPECT_FALSE(g.is_placeholder) << index;
    }
    EXPECT_EQ(make(kNotoCjk, 24, FT_FONT_STYLE_NORMAL, 99), nullptr);
}

TEST_F(FreeTypeFonts, ChainFallsBackIntoTheCjkFace) {
    if (!std::filesystem::exists(kNotoCjk)) GTEST_SKIP() << kNotoCjk << " is not installed";
    lv_font_t *latin = make(kDejaVu, 24);
    lv_font_t *cjk = make(kNotoCjk, 24);
    ASSERT_NE(cjk, nullptr);
    latin->fallback = cjk;
    Glyph zhong = render(latin, 0x4E2D);
    // The descriptor names the face that really has the glyph, and render() fetches the bitmap
    // from there. Letters the first font has are still resolved by it, as the last check shows.
    EXPECT_EQ(zhong.dsc.resolved_font, cjk);
    EXPECT_FALSE(zhong.dsc.is_placeholder);
    EXPECT_GT(ink(zhong), 0u);
    EXPECT_EQ(render(latin, 'A').dsc.resolved_font, latin);
}

// A size object of a large face costs tens of kilobytes, and a font of a fall-back face may never
// draw: a font takes its own only when it first draws, with the metrics it would have had.
struct LazySizeCase {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    const char *path;
    uint16_t px, index;
};

// Not built on the FreeTypeFonts fixture: the test starts the library itself and counts size
// objects from zero.
class FreeTypeLazySize : public testing::TestWithParam<LazySizeCase> {};

TEST_P(FreeTypeLazySize, AFontTakesASizeObjectWhenItFirstDrawsWithTheSameMetrics) {
    const LazySizeCase &c = GetParam();
    if (!std::filesystem::exists(c.path)) GTEST_SKIP() << c.path << " is not installed";
    ASSERT_TRUE(lv_freetype_init(4, 8, 64 * 1024));
    lv_ft_info_t info{};
    info.name = c.path;
    info.weight = c.px;
    info.face_index = c.index;
    ASSERT_TRUE(lv_ft_font_init(&info));
    lv_font_t *lazy = info.font;
    EXPECT_EQ(lv_freetype_size_count(), 0u) << "no size object before a glyph is drawn";
    render(lazy, 'H');
    EXPECT_EQ(lv_freetype_size_count(), 1u);
    // Cleared so that the pointer read after the next call can only come from that call.
    info.font = nullptr;
    ASSERT_TRUE(lv_ft_font_init(&info));  // made while the size object exists
    lv_font_t *known = info.font;
    EXPECT_EQ(lazy->line_height, known->line_height);
    EXPECT_EQ(lazy->base_line, known->base_line);
    EXPECT_EQ(lazy->underline_position, known->underline_position);
    EXPECT_EQ(lazy->underline_thickness, known->underline_thickness);
    Glyph a = render(lazy, 'g'), b = render(known, 'g');
    EXPECT_EQ(a.dsc.adv_w, b.dsc.adv_w);
    EXPECT_EQ(a.dsc.ofs_y, b.dsc.ofs_y);
    EXPECT_EQ(a.bitmap, b.bitmap);
    // Both fonts have drawn by now, yet the count is still 1.
    EXPECT_EQ(lv_freetype_size_count(), 1u) << "fonts of one face and size share one";
    lv_freetype_destroy();
}

INSTANTIATE_TEST_SUITE_P(Table, FreeTypeLazySize,
                         testing::Values(LazySizeCase{"TrueType", kDejaVu, 30, 0},
                                         LazySizeCase{"TrueTypeSmall", kDejaVu, 13, 0},
                                         LazySizeCase{"CjkCollectionFace", kNotoCjk, 36, 2}),
                         [](const testing::TestParamInfo<LazySizeCase> &row) {
                             return std::string(row.param.name);
                         });

// A face read for its names and tables before fonts are made of it is the one they then use:
// opened once, and it stays while either holds it.
TEST_F(FreeTypeFonts, AFaceReadForItsTablesIsSharedWithItsFonts) {
    lv_ft_info_t info{};
    info.name = kDejaVu;
    struct FT_FaceRec_ *face = lv_ft_face_acquire(&info);
    ASSERT_NE(face, nullptr);
    // A second acquire returns the same face and adds a hold, so two releases are needed. The
    // first one below leaves the face open for the font made next.
    EXPECT_EQ(lv_ft_face_acquire(&info), face);
    lv_ft_face_release(face);
    lv_font_t *font = make(kDejaVu, 30);
    ASSERT_NE(font, nullptr);
    // The last hold taken here is given up, and only the font keeps the face open. Drawing
    // afterwards proves that it does.
    lv_ft_face_release(face);
    Glyph h = render(font, 'H');
    EXPECT_GT(h.dsc.box_h, 15);
    EXPECT_LT(h.dsc.box_h, 30);
    info.name = "/nonexistent.ttf";
    EXPECT_EQ(lv_ft_face_acquire(&info), nullptr);
}

// Uses no fixture, so the library is not running here: the other tests shut it down when they end.
TEST(FreeTypeBinding, FontsNeedTheLibraryStarted) {
    lv_ft_info_t info{};
    info.name = kDejaVu;
    info.weight = 20;
    EXPECT_FALSE(lv_ft_font_init(&info));
}

}  // namespace
