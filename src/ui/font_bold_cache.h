// Bold fonts: a wrapper around an emboldened FreeType font that keeps its rendered glyphs in a
// shared cache of 256 fixed slots, since the renderer would otherwise embolden a glyph anew
// each time it is drawn. Owns the cache (static); UI thread only, under `mutex`, no lock of its
// own.
#pragma once
#include <cstdint>

#include "lvgl.h"

constexpr int BOLD_CACHE_SLOTS = 256;
constexpr int BOLD_GLYPH_MAX = 96;  // widest and tallest glyph a slot holds

struct bold_glyph_t {
    uint16_t w, h;
    int16_t ofs_x, ofs_y;
    uint16_t adv_w;
    uint8_t bpp;
    uint8_t bitmap[BOLD_GLYPH_MAX * BOLD_GLYPH_MAX];
};

struct bold_wrapper_t;

struct bold_cache_entry_t {
    const bold_wrapper_t *font_key;  // null: empty slot
    uint32_t unicode;
    lv_font_glyph_dsc_t dsc;
    bold_glyph_t glyph;
};

struct bold_wrapper_t {
    lv_font_t base;  // first, so the font handed out is the wrapper
    lv_font_t *inner;
    bold_cache_entry_t *pending;  // slot of the glyph this wrapper described last, or null
};

extern bold_cache_entry_t bold_cache[BOLD_CACHE_SLOTS];
extern bool bold_cache_inited;

// Gives `font`, a font drawing through `inner`, the inner font's line metrics.
void font_take_metrics(lv_font_t *font, const lv_font_t *inner);
// A wrapper (from the LVGL heap) around `inner`, with the inner font's metrics and no
// fall-back; null when the heap is exhausted. The inner font stays owned by the caller.
lv_font_t *bold_wrapper_create(lv_font_t *inner);
// The home slot of code point `unicode` for wrapper `w`.
uint32_t bold_cache_home(const bold_wrapper_t *w, uint32_t unicode);
// Forgets every cached glyph (the next lookup zeroes the cache again).
void bold_cache_reset();
