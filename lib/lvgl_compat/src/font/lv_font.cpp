// The font interface every font goes through: glyph lookup along the fall-back chain, and the
// default font. No state of its own.
#include "lv_font.h"

namespace {

// Code points that are never drawn and take no room when no font has them (the zero-width
// space marks where a line may break in a text without spaces).
bool is_invisible(uint32_t letter) {
    return letter < 0x20 || letter == 0xF8FF || (letter >= 0x200B && letter <= 0x200D) ||
           letter == 0x2060 || letter == 0xFEFF;
}

}  // namespace

bool lv_font_get_glyph_dsc(const lv_font_t *font_p, lv_font_glyph_dsc_t *dsc_out, uint32_t letter,
                           uint32_t letter_next) {
    dsc_out->resolved_font = nullptr;
    dsc_out->is_placeholder = 0;
    // A font may answer with a stand-in ("tofu") glyph: keep the first such answer, but let the
    // rest of the chain offer the real glyph first.
    const lv_font_t *placeholder_font = nullptr;
    for (const lv_font_t *f = font_p; f; f = f->fallback) {
        dsc_out->is_placeholder = 0;
        if (!f->get_glyph_dsc(f, dsc_out, letter, letter_next)) continue;
        if (!dsc_out->is_placeholder) {
            dsc_out->resolved_font = f;
            return true;
        }
        if (!placeholder_font) placeholder_font = f;
    }
    if (placeholder_font && !is_invisible(letter)) {
        placeholder_font->get_glyph_dsc(placeholder_font, dsc_out, letter, letter_next);
        dsc_out->resolved_font = placeholder_font;
        return true;
    }

    // No font has it: describe the empty box the renderer outlines in its place.
    dsc_out->box_w = is_invisible(letter) ? 0 : (uint16_t)(font_p->line_height / 2);
    dsc_out->adv_w = is_invisible(letter) ? 0 : (uint16_t)(dsc_out->box_w + 2);
    dsc_out->resolved_font = nullptr;
    dsc_out->box_h = (uint16_t)font_p->line_height;
    dsc_out->ofs_x = 0;
    dsc_out->ofs_y = 0;
    dsc_out->bpp = 1;
    dsc_out->is_placeholder = 1;
    return false;
}

const uint8_t *lv_font_get_glyph_bitmap(const lv_font_t *font_p, uint32_t letter) {
    return font_p->get_glyph_bitmap(font_p, letter);
}

uint16_t lv_font_get_glyph_width(const lv_font_t *font, uint32_t letter, uint32_t letter_next) {
    lv_font_glyph_dsc_t g;
    lv_font_get_glyph_dsc(font, &g, letter, letter_next);
    return g.adv_w;
}

const lv_font_t *lv_font_for_text(const lv_font_t *font, const char *txt) {
    if (!font || !font->get_text_font || !txt) return font;
    const lv_font_t *face = font->get_text_font(font, txt);
    return face ? face : font;
}

const lv_font_t *lv_font_default(void) {
    return &lv_font_montserrat_14;
}
