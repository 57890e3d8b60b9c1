// The bold wrapper's glyph cache: a static table of 256 slots probed from a multiplicative
// hash of wrapper and code point. The cache and the wrappers' pending slots belong to the UI
// thread (drawing holds `mutex`).
#include "ui/font_bold_cache.h"

#include <cstring>

bold_cache_entry_t bold_cache[BOLD_CACHE_SLOTS];
bool bold_cache_inited = false;

namespace {

bold_wrapper_t *wrapper_of(const lv_font_t *font) {
    return reinterpret_cast<bold_wrapper_t *>(const_cast<lv_font_t *>(font));
}

size_t bitmap_bytes(const lv_font_glyph_dsc_t &d) {
    return (size_t(d.box_w) * d.box_h * (d.bpp ? d.bpp : 8) + 7) / 8;
}

bool slot_holds(const bold_cache_entry_t *slot, const bold_wrapper_t *w, uint32_t unicode) {
    return slot && slot->font_key == w && slot->unicode == unicode;
}

// Fills `slot` with the inner font's glyph just described in `d`; false when it cannot be kept.
bool slot_fill(bold_cache_entry_t *slot, bold_wrapper_t *w, uint32_t unicode,
               const lv_font_glyph_dsc_t &d) {
    if (d.box_w > BOLD_GLYPH_MAX || d.box_h > BOLD_GLYPH_MAX) return false;
    const uint8_t *bitmap = w->inner->get_glyph_bitmap(w->inner, unicode);
    size_t bytes = bitmap_bytes(d);
    if (!bitmap && bytes > 0) return false;
    slot->font_key = w;
    slot->unicode = unicode;
    slot->dsc = d;
    slot->glyph.w = d.box_w;
    slot->glyph.h = d.box_h;
    slot->glyph.ofs_x = d.ofs_x;
    slot->glyph.ofs_y = d.ofs_y;
    slot->glyph.adv_w = d.adv_w;
    slot->glyph.bpp = d.bpp;
    if (bytes) std::memcpy(slot->glyph.bitmap, bitmap, bytes);
    return true;
}

bool wrapper_get_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *dsc_out, uint32_t unicode,
                           uint32_t unicode_next) {
    bold_wrapper_t *w = wrapper_of(font);
    if (!bold_cache_inited) {
        std::memset(static_cast<void *>(bold_cache), 0, sizeof bold_cache);
        bold_cache_inited = true;
    }
    uint32_t home = bold_cache_home(w, unicode);
    bold_cache_entry_t *empty = nullptr;
    for (uint32_t i = 0; i < BOLD_CACHE_SLOTS; i++) {
        bold_cache_entry_t *slot = &bold_cache[(home + i) % BOLD_CACHE_SLOTS];
        if (slot_holds(slot, w, unicode)) {
            *dsc_out = slot->dsc;
            w->pending = slot;
            return true;
        }
        if (!slot->font_key && !empty) empty = slot;
    }
    bold_cache_entry_t *target = empty ? empty : &bold_cache[home];
    if (!w->inner->get_glyph_dsc(w->inner, dsc_out, unicode, unicode_next)) {
        w->pending = nullptr;
        return false;
    }
    // A fallback glyph is only drawn when the whole chain lacks the letter: not worth a slot.
    if (dsc_out->is_placeholder) {
        w->pending = nullptr;
        return true;
    }
    if (target->font_key && !empty) target->font_key = nullptr;  // its old glyph is dropped
    w->pending = slot_fill(target, w, unicode, *dsc_out) ? target : nullptr;
    return true;
}

const uint8_t *wrapper_get_glyph_bitmap(const lv_font_t *font, uint32_t unicode) {
    bold_wrapper_t *w = wrapper_of(font);
    if (slot_holds(w->pending, w, unicode)) return w->pending->glyph.bitmap;
    // The slot went to another glyph since (or never held this one): describe and render
    // again, so the inner font's current glyph is this one and no other.
    lv_font_glyph_dsc_t d;
    if (!w->inner->get_glyph_dsc(w->inner, &d, unicode, 0)) return nullptr;
    return w->inner->get_glyph_bitmap(w->inner, unicode);
}

}  // namespace

uint32_t bold_cache_home(const bold_wrapper_t *w, uint32_t unicode) {
    uint32_t h = (unicode * 0x9E3779B1u) ^ uint32_t(uintptr_t(w));
    h ^= h >> 16;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return h % BOLD_CACHE_SLOTS;
}

void font_take_metrics(lv_font_t *font, const lv_font_t *inner) {
    font->line_height = inner->line_height;
    font->base_line = inner->base_line;
    font->subpx = inner->subpx;
    font->underline_position = inner->underline_position;
    font->underline_thickness = inner->underline_thickness;
}

lv_font_t *bold_wrapper_create(lv_font_t *inner) {
    auto *w = static_cast<bold_wrapper_t *>(lv_mem_alloc(sizeof(bold_wrapper_t)));
    if (!w) return nullptr;
    std::memset(static_cast<void *>(w), 0, sizeof *w);
    w->base.get_glyph_dsc = wrapper_get_glyph_dsc;
    w->base.get_glyph_bitmap = wrapper_get_glyph_bitmap;
    font_take_metrics(&w->base, inner);
    w->inner = inner;
    return &w->base;
}

void bold_cache_reset() {
    bold_cache_inited = false;
    std::memset(static_cast<void *>(bold_cache), 0, sizeof bold_cache);
}
