// Inside the toolkit: the format of the compiled-in fonts that the build generates (fontgen).
// A glyph table sorted by code point, searched by bisection, over one 8-bit coverage array.
#pragma once
#include "lv_font.h"

struct lv_font_static_glyph_t {
    uint32_t unicode;
    uint32_t bitmap_index;  // first byte of the glyph in the font's bitmap array
    uint16_t adv_w;
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x;
    int16_t ofs_y;
};

struct lv_font_static_dsc_t {
    const lv_font_static_glyph_t *glyphs;
    uint32_t glyph_cnt;
    const uint8_t *bitmap;
};

// The lv_font_t callbacks of a font whose `dsc` is an lv_font_static_dsc_t.
bool lv_font_static_get_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *dsc_out,
                                  uint32_t letter, uint32_t letter_next);
const uint8_t *lv_font_static_get_glyph_bitmap(const lv_font_t *font, uint32_t letter);
