// Glyph lookup in the compiled-in fonts (lv_font_static.h). Read-only data, no state.
#include "font/lv_font_static.h"

#include <algorithm>

namespace {

// Both font callbacks find a code point by the same binary search of the font's glyph table, then
// hand out that entry's metrics or its bitmap address. The table must ascend by `unicode`, or
// glyphs it holds can be missed.
const lv_font_static_glyph_t *find_glyph(const lv_font_t *font, uint32_t letter) {
    auto *dsc = static_cast<const lv_font_static_dsc_t *>(font->dsc);
    const lv_font_static_glyph_t *end = dsc->glyphs + dsc->glyph_cnt;
    const lv_font_static_glyph_t *g =
        std::lower_bound(dsc->glyphs, end, letter,
                         [](const lv_font_static_glyph_t &a, uint32_t u) { return a.unicode < u; });
    // The search stops at the first entry not below `letter`: with 65 and 67 in the table, 66
    // lands on 67, and this test makes it a miss.
    return g != end && g->unicode == letter ? g : nullptr;
}

}  // namespace

bool lv_font_static_get_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *dsc_out,
                                  uint32_t letter, uint32_t letter_next) {
    LV_UNUSED(letter_next);  // the built-in fonts carry no kerning
    const lv_font_static_glyph_t *g = find_glyph(font, letter);
    // On a miss `dsc_out` is left untouched.
    if (!g) return false;
    dsc_out->adv_w = g->adv_w;
    dsc_out->box_w = g->box_w;
    dsc_out->box_h = g->box_h;
    dsc_out->ofs_x = g->ofs_x;
    dsc_out->ofs_y = g->ofs_y;
    dsc_out->bpp = 8;
    dsc_out->is_placeholder = 0;
    return true;
}

const uint8_t *lv_font_static_get_glyph_bitmap(const lv_font_t *font, uint32_t letter) {
    const lv_font_static_glyph_t *g = find_glyph(font, letter);
    if (!g) return nullptr;
    // Points into the font's own array, so the caller must not free it.
    return static_cast<const lv_font_static_dsc_t *>(font->dsc)->bitmap + g->bitmap_index;
}
