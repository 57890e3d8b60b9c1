// Text drawing with the fixture font into a small white buffer: exact glyph coverage at the
// laid-out position, alignment, spacing, offsets, recolour, decoration, clipping and the hint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_font.h"
#include "lv_draw.h"
#include "lvgl.h"

namespace {

constexpr int kW = 64;
constexpr int kH = 40;

class DrawLabel : public testing::Test {
  protected:
    void SetUp() override {
        pixels_.assign(kW * kH, lv_color_white());
        buf_area_ = {0, 0, kW - 1, kH - 1};
        clip_ = buf_area_;
        ctx_.buf = pixels_.data();
        ctx_.buf_area = &buf_area_;
        ctx_.clip_area = &clip_;
        lv_draw_label_dsc_init(&dsc_);
        dsc_.font = &fixture::kFont;
        dsc_.color = lv_color_black();
    }
    void draw(const char *txt, lv_area_t coords = {10, 5, 60, 30},
              lv_draw_label_hint_t *hint = nullptr) {
        lv_draw_label(&ctx_, &dsc_, &coords, txt, hint);
    }
    lv_color_t at(int x, int y) const { return pixels_[(size_t)y * kW + x]; }
    // Darkness 0 (white) .. 255 (black) of a grey pixel.
    int dark(int x, int y) const { return 255 - at(x, y).ch.green; }
    // Expects the fixture glyph with its top-left pixel at (x, y), drawn in black at `opa`.
    void expect_glyph(int x, int y, int opa = 255) const {
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 4; c++)
                EXPECT_NEAR(dark(x + c, y + r), fixture::kGlyph[r][c] * opa / 255, 2)
                    << "glyph pixel " << c << "," << r << " at " << x << "," << y;
    }
    int ink_in_rect(int x1, int y1, int x2, int y2) const {
        int sum = 0;
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++) sum += dark(x, y);
        return sum;
    }
    int total_ink() const { return ink_in_rect(0, 0, kW - 1, kH - 1); }

    std::vector<lv_color_t> pixels_;
    lv_area_t buf_area_{};
    lv_area_t clip_{};
    lv_draw_ctx_t ctx_{};
    lv_draw_label_dsc_t dsc_{};
};

// Glyph box: one pixel right of the pen, one row below the line top.
constexpr int kTop = 5 + fixture::kGlyphTop;

TEST_F(DrawLabel, GlyphCoverageLandsExactlyAtThePen) {
    draw("A");
    expect_glyph(11, kTop);
    EXPECT_EQ(total_ink(), ink_in_rect(11, kTop, 14, kTop + 4));  // nothing outside the box
}

TEST_F(DrawLabel, AlignmentOffsetsEachLine) {
    struct {
        lv_text_align_t align;
        int glyph_x;
    } cases[] = {{LV_TEXT_ALIGN_LEFT, 11},
                 {LV_TEXT_ALIGN_CENTER, 10 + (51 - 6) / 2 + 1},
                 {LV_TEXT_ALIGN_RIGHT, 56}};
    for (auto &c : cases) {
        SetUp();
        dsc_.align = c.align;
        draw("A");
        expect_glyph(c.glyph_x, kTop);
    }
}

TEST_F(DrawLabel, CentredLinesAreCentredOneByOne) {
    dsc_.align = LV_TEXT_ALIGN_CENTER;
    draw("AAA\nA");
    expect_glyph(10 + (51 - 18) / 2 + 1, kTop);
    expect_glyph(10 + (51 - 6) / 2 + 1, kTop + 8);
}

TEST_F(DrawLabel, LetterAndLineSpacingMoveTheGlyphs) {
    dsc_.letter_space = 3;
    dsc_.line_space = 2;
    draw("AA\nA");
    expect_glyph(11, kTop);
    expect_glyph(11 + 6 + 3, kTop);
    expect_glyph(11, kTop + 8 + 2);
}

TEST_F(DrawLabel, WrapsAtTheBoxWidth) {
    draw("AB CD", {10, 5, 29, 30});
    expect_glyph(11, kTop);
    expect_glyph(11, kTop + 8);  // "CD" on the second line
    EXPECT_EQ(ink_in_rect(26, 0, kW - 1, kH - 1), 0);
}

TEST_F(DrawLabel, ExpandKeepsOneLine) {
    dsc_.flag = LV_TEXT_FLAG_EXPAND;
    draw("AB CD", {10, 5, 29, 30});
    EXPECT_EQ(dark(11 + 16, kTop), 255);  // 'C' after "AB ", cut at the box edge
    EXPECT_EQ(ink_in_rect(30, 0, kW - 1, kH - 1), 0);
    EXPECT_EQ(ink_in_rect(0, kTop + 8, kW - 1, kH - 1), 0);
}

TEST_F(DrawLabel, OffsetsScrollTheText) {
    dsc_.ofs_x = 5;
    dsc_.ofs_y = 2;
    draw("A");
    expect_glyph(16, kTop + 2);
}

TEST_F(DrawLabel, OpacityScalesTheCoverage) {
    dsc_.opa = LV_OPA_50;
    draw("A");
    expect_glyph(11, kTop, LV_OPA_50);
}

TEST_F(DrawLabel, RecolourMarkupPaintsItsTextAndIsNotDrawn) {
    dsc_.flag = LV_TEXT_FLAG_RECOLOR;
    draw("#ff0000 A#A");
    lv_color_t red = at(11, kTop);
    EXPECT_EQ(red.ch.red, 255);
    EXPECT_EQ(red.ch.green, 0);
    EXPECT_EQ(red.ch.blue, 0);
    expect_glyph(17, kTop);  // the second 'A' right after, in the label colour
}

TEST_F(DrawLabel, DecorationsSpanTheLine) {
    dsc_.decor = LV_TEXT_DECOR_UNDERLINE;
    draw("AA");
    int underline_y = 5 + fixture::kLineHeight - fixture::kBaseLine + 1;  // position -1
    for (int x = 10; x < 22; x++) EXPECT_EQ(dark(x, underline_y), 255) << x;
    EXPECT_EQ(dark(22, underline_y), 0);

    SetUp();
    dsc_.decor = LV_TEXT_DECOR_STRIKETHROUGH;
    draw("A");
    int strike_y = 5 + fixture::kLineHeight / 2;
    EXPECT_EQ(dark(12, strike_y), 255);  // glyph row with no coverage there
}

TEST_F(DrawLabel, DecorationsStopAtTheLastGlyphOfEachLine) {
    int underline_y = 5 + fixture::kLineHeight - fixture::kBaseLine + 1;
    // Trailing spaces, and the space a break leaves at a line's end: "AA " then "AA".
    for (const char *txt : {"AA   ", "AA AA"}) {
        SetUp();
        dsc_.decor = LV_TEXT_DECOR_UNDERLINE;
        draw(txt, {10, 5, 35, 30});
        for (int line = 0; line < 2; line++) {
            int y = underline_y + line * fixture::kLineHeight;
            if (line == 1 && txt[3] == ' ') break;
            EXPECT_EQ(dark(21, y), 255) << txt << " line " << line;
            for (int x = 22; x < 30; x++) EXPECT_EQ(dark(x, y), 0) << txt << " line " << line;
        }
    }
    // A space between words is underlined.
    SetUp();
    dsc_.decor = LV_TEXT_DECOR_UNDERLINE;
    draw("A A");
    for (int x = 10; x < 26; x++) EXPECT_EQ(dark(x, underline_y), 255) << x;
}

TEST_F(DrawLabel, ClipAreaCutsGlyphsAndSkipsLines) {
    clip_ = {0, kTop + 8, 12, kH - 1};
    draw("A\nA");
    EXPECT_EQ(ink_in_rect(0, 0, kW - 1, kTop + 7), 0);  // first line skipped
    EXPECT_EQ(dark(11, kTop + 8), 255);
    EXPECT_EQ(dark(12, kTop + 8), 255);
    EXPECT_EQ(ink_in_rect(13, 0, kW - 1, kH - 1), 0);
}

TEST_F(DrawLabel, TextIsClippedToItsBox) {
    draw("AAAA", {10, 5, 20, 30});  // the second 'A' ends at column 20, the third wraps
    EXPECT_EQ(ink_in_rect(21, 0, kW - 1, kH - 1), 0);
}

TEST_F(DrawLabel, MissingGlyphIsOutlined) {
    draw("\xE2\x98\xBA");  // U+263A, not in the fixture font
    EXPECT_EQ(dark(10, 5), 255);
    EXPECT_EQ(dark(14, 13), 255);
    EXPECT_EQ(dark(12, 9), 0);
}

// A font may draw a whole text in a face of its own choosing (Latin drawn thinner inside
// Chinese text than on its own): each text is laid out in the font asked for and drawn in the
// face that font picks once for all of that text.
TEST_F(DrawLabel, AFontDrawsEachTextInTheFaceItPicksForIt) {
    EXPECT_EQ(lv_font_for_text(&fixture::kFont, "A"), &fixture::kFont);  // no choice to make
    EXPECT_EQ(lv_font_for_text(&fixture::kPickingFont, "A"), &fixture::kPickingFont);
    EXPECT_EQ(lv_font_for_text(&fixture::kPickingFont, "A\xE4\xB8\xAD"), &fixture::kFaintFace);

    dsc_.font = &fixture::kPickingFont;
    fixture::s_picks = 0;
    draw("A");
    expect_glyph(11, kTop);
    EXPECT_EQ(fixture::s_picks, 1);
    SetUp();
    dsc_.font = &fixture::kPickingFont;
    fixture::s_picks = 0;
    draw("A\xE4\xB8\xAD");  // the same 'A' at the same place, in the faint face
    EXPECT_EQ(fixture::s_picks, 1);
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(dark(11 + c, kTop + r), fixture::kFaintGlyph[r][c], 2);
}

TEST_F(DrawLabel, HintSkipsLinesAboveAndDrawsTheSame) {
    std::string text;
    for (int i = 0; i < 400; i++) text += "A\n";
    lv_area_t coords = {10, -3000, 60, 300};
    clip_ = {0, 0, kW - 1, kH - 1};
    draw(text.c_str(), coords);
    std::vector<lv_color_t> without_hint = pixels_;

    lv_draw_label_hint_t hint = {-1, 0, 0};
    SetUp();
    draw(text.c_str(), coords, &hint);
    EXPECT_GE(hint.line_start, 0);
    EXPECT_EQ(hint.coord_y, coords.y1);
    SetUp();
    draw(text.c_str(), coords, &hint);  // now starting from the hint
    for (size_t i = 0; i < pixels_.size(); i++)
        ASSERT_EQ(pixels_[i].full, without_hint[i].full) << i;
    EXPECT_GT(total_ink(), 0);
}

}  // namespace
