// A tiny hand-made font for the text tests, so widths and coverage are known exactly.
// Printable ASCII: advance 6, a 4×5 box one pixel right of the pen, sitting on the base line;
// space: advance 4, no box; 'W': advance 9; U+00E9: advance 6; the CJK ideographs (U+4E00-U+9FFF)
// and the kana and CJK punctuation blocks (U+3000-U+30FF, U+FF00-U+FFEF): advance 8; "AV" kerns by
// -2. Line height 8, base line 2 from the bottom: a glyph's top row is one row below the line top.
#pragma once
#include <cstring>

#include "lvgl.h"

namespace fixture {

inline constexpr uint8_t kGlyph[5][4] = {
    {255, 255, 255, 255}, {255, 0, 0, 255}, {255, 128, 128, 255},
    {255, 0, 0, 255},     {255, 0, 0, 255},
};
inline constexpr int kLineHeight = 8;
inline constexpr int kBaseLine = 2;
inline constexpr int kGlyphTop = kLineHeight - kBaseLine - 5;  // rows from the line top

inline bool glyph_dsc(const lv_font_t *, lv_font_glyph_dsc_t *g, uint32_t letter, uint32_t next) {
    *g = lv_font_glyph_dsc_t{};
    g->bpp = 8;
    if (letter == ' ') {
        g->adv_w = 4;
        return true;
    }
    bool cjk = (letter >= 0x4E00 && letter <= 0x9FFF) || (letter >= 0x3000 && letter <= 0x30FF) ||
               (letter >= 0xFF00 && letter <= 0xFFEF);
    bool known = (letter > ' ' && letter <= '~') || letter == 0xE9 || cjk;
    if (!known) return false;
    g->adv_w = letter == 'W' ? 9 : cjk ? 8 : 6;
    if (letter == 'A' && next == 'V') g->adv_w -= 2;
    g->box_w = 4;
    g->box_h = 5;
    g->ofs_x = 1;
    return true;
}

inline const uint8_t *glyph_bitmap(const lv_font_t *, uint32_t) {
    return &kGlyph[0][0];
}

inline const lv_font_t kFont = {
    glyph_dsc, glyph_bitmap, kLineHeight, kBaseLine, LV_FONT_SUBPX_NONE, -1, 1,
    nullptr,   nullptr,      nullptr,     nullptr};

// A font that picks a face for each text: kFaintFace, its glyphs drawn faint, for a text holding
// 中 (U+4E2D), itself for any other. s_picks counts the picks.
inline constexpr uint8_t kFaintGlyph[5][4] = {
    {60, 60, 60, 60}, {60, 0, 0, 60}, {60, 30, 30, 60}, {60, 0, 0, 60}, {60, 0, 0, 60},
};
inline const uint8_t *faint_bitmap(const lv_font_t *, uint32_t) {
    return &kFaintGlyph[0][0];
}
inline const lv_font_t kFaintFace = {
    glyph_dsc, faint_bitmap, kLineHeight, kBaseLine, LV_FONT_SUBPX_NONE, -1, 1,
    nullptr,   nullptr,      nullptr,     nullptr};
inline int s_picks = 0;
inline const lv_font_t *pick_face(const lv_font_t *, const char *txt) {
    s_picks++;
    return std::strstr(txt, "\xE4\xB8\xAD") ? &kFaintFace : nullptr;
}
inline const lv_font_t kPickingFont = {
    glyph_dsc, glyph_bitmap, kLineHeight, kBaseLine, LV_FONT_SUBPX_NONE, -1,
    1,         nullptr,      nullptr,     nullptr,   pick_face};

}  // namespace fixture
