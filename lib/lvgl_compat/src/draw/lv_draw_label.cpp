// Text drawing: lays a string out line by line in a box (wrapping, alignment, spacing, scroll
// offsets, recolour markup, selection, underline and strike-through) and blends each glyph's
// coverage into the draw context. No state; runs on the UI thread with the renderer.
#include "lv_core.h"  // lv_res_t, used by lv_draw.h
#include "lv_draw_blend.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kHintUpdateThreshold = 1024;  // rows above the clip at which a hint is recorded
constexpr uint32_t kRecolorParLength = 6;       // "RRGGBB"

// The draw context's clip area, narrowed for the duration of a call.
class ClipScope {
  public:
    ClipScope(lv_draw_ctx_t *ctx, const lv_area_t *clip) : ctx_(ctx), saved_(ctx->clip_area) {
        ctx->clip_area = clip;
    }
    ~ClipScope() { ctx_->clip_area = saved_; }
    ClipScope(const ClipScope &) = delete;
    ClipScope &operator=(const ClipScope &) = delete;

  private:
    lv_draw_ctx_t *ctx_;
    const lv_area_t *saved_;
};

bool intersect(lv_area_t *res, const lv_area_t *a, const lv_area_t *b) {
    res->x1 = LV_MAX(a->x1, b->x1);
    res->y1 = LV_MAX(a->y1, b->y1);
    res->x2 = LV_MIN(a->x2, b->x2);
    res->y2 = LV_MIN(a->y2, b->y2);
    return res->x1 <= res->x2 && res->y1 <= res->y2;
}

lv_area_t make_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {(lv_coord_t)x1, (lv_coord_t)y1, (lv_coord_t)x2, (lv_coord_t)y2};
}

void fill_rect(lv_draw_ctx_t *ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, lv_color_t color,
               lv_opa_t opa, lv_blend_mode_t mode) {
    if (x1 > x2 || y1 > y2) return;
    lv_area_t a = make_area(x1, y1, x2, y2);
    lv_draw_blend_fill(ctx, &a, color, opa, nullptr, 0, mode);
}

uint8_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return (uint8_t)(c - '0');
    if (c >= 'a' && c <= 'f') return (uint8_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (uint8_t)(c - 'A' + 10);
    return 0;
}

lv_color_t parse_recolor(const char *par) {
    return lv_color_make((uint8_t)(hex_digit(par[0]) << 4 | hex_digit(par[1])),
                         (uint8_t)(hex_digit(par[2]) << 4 | hex_digit(par[3])),
                         (uint8_t)(hex_digit(par[4]) << 4 | hex_digit(par[5])));
}

// Glyphs of fewer bits a pixel (packed rows, most significant bits first) widened to 8 bits.
const uint8_t *widen_bitmap(const uint8_t *src, uint32_t w, uint32_t h, uint8_t bpp, uint8_t *dst) {
    const uint32_t mask = (1u << bpp) - 1;
    uint32_t bit = 0;
    for (uint32_t i = 0; i < w * h; i++, bit += bpp) {
        uint32_t v = (src[bit >> 3] >> (8 - bpp - (bit & 7))) & mask;
        dst[i] = (uint8_t)(v * 255 / mask);
    }
    return dst;
}

// A 1-pixel outline where a glyph is missing from every font of the chain.
void draw_placeholder(lv_draw_ctx_t *ctx, const lv_draw_label_dsc_t *dsc, const lv_point_t *pos,
                      const lv_font_glyph_dsc_t &g) {
    int32_t x1 = pos->x + g.ofs_x, y1 = pos->y + g.ofs_y;
    int32_t x2 = x1 + g.box_w, y2 = y1 + g.box_h;
    fill_rect(ctx, x1, y1, x2, y1, dsc->color, dsc->opa, dsc->blend_mode);
    fill_rect(ctx, x1, y2, x2, y2, dsc->color, dsc->opa, dsc->blend_mode);
    fill_rect(ctx, x1, y1 + 1, x1, y2 - 1, dsc->color, dsc->opa, dsc->blend_mode);
    fill_rect(ctx, x2, y1 + 1, x2, y2 - 1, dsc->color, dsc->opa, dsc->blend_mode);
}

// A letter that leaves no ink: a space of any width, a tab, a line end.
bool blank(uint32_t letter) {
    return letter == ' ' || letter == '\t' || letter == '\n' || letter == '\r' || letter == 0xA0 ||
           letter == 0x3000 || (letter >= 0x2000 && letter <= 0x200B);
}

// A horizontal decoration line like lv_draw_line draws it: `width` rows around y.
void draw_decor_line(lv_draw_ctx_t *ctx, const lv_draw_label_dsc_t *dsc, int32_t x1, int32_t x2,
                     int32_t y, int32_t width, lv_color_t color) {
    int32_t w = width - 1;
    int32_t half0 = w >> 1;
    int32_t half1 = half0 + (w & 1);
    fill_rect(ctx, x1, y - half1, x2 - 1, y + half0, color, dsc->opa, dsc->blend_mode);
}

int32_t line_x(const lv_area_t *coords, lv_text_align_t align, const char *line, uint32_t len,
               const lv_draw_label_dsc_t *dsc) {
    int32_t x = coords->x1;
    if (align == LV_TEXT_ALIGN_CENTER || align == LV_TEXT_ALIGN_RIGHT) {
        int32_t line_w = lv_txt_get_width(line, len, dsc->font, dsc->letter_space, dsc->flag);
        int32_t room = lv_area_get_width(coords) - line_w;
        x += align == LV_TEXT_ALIGN_CENTER ? room / 2 : room;
    }
    return x;
}

}  // namespace

void lv_draw_letter(lv_draw_ctx_t *draw_ctx, const lv_draw_label_dsc_t *dsc,
                    const lv_point_t *pos_p, uint32_t letter) {
    lv_font_glyph_dsc_t g;
    if (!lv_font_get_glyph_dsc(dsc->font, &g, letter, '\0')) {
        if (g.box_w > 0) draw_placeholder(draw_ctx, dsc, pos_p, g);
        return;
    }
    if (g.box_w == 0 || g.box_h == 0) return;  // e.g. a space

    // Glyphs of a fall-back font sit on the base line of the font asked for.
    const lv_font_t *font = dsc->font;
    int32_t x = pos_p->x + g.ofs_x;
    int32_t y = pos_p->y + (font->line_height - font->base_line) - g.box_h - g.ofs_y;
    const lv_area_t *clip = draw_ctx->clip_area;
    if (x + g.box_w <= clip->x1 || x > clip->x2 || y + g.box_h <= clip->y1 || y > clip->y2) return;

    const uint8_t *map = lv_font_get_glyph_bitmap(g.resolved_font, letter);
    if (!map) return;
    static thread_local std::vector<uint8_t> widened;
    if (g.bpp != 8) {
        if (g.bpp != 1 && g.bpp != 2 && g.bpp != 4) return;
        widened.resize((size_t)g.box_w * g.box_h);
        map = widen_bitmap(map, g.box_w, g.box_h, g.bpp, widened.data());
    }
    lv_area_t area = make_area(x, y, x + g.box_w - 1, y + g.box_h - 1);
    lv_draw_blend_fill(draw_ctx, &area, dsc->color, dsc->opa, map, (lv_coord_t)g.box_w,
                       dsc->blend_mode);
}

void lv_draw_label(lv_draw_ctx_t *draw_ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords,
                   const char *txt, lv_draw_label_hint_t *hint) {
    if (dsc->opa <= LV_OPA_MIN || !dsc->font || !txt || txt[0] == '\0') return;
    lv_area_t clipped;
    if (!intersect(&clipped, coords, draw_ctx->clip_area)) return;
    ClipScope clip_scope(draw_ctx, &clipped);

    const lv_font_t *font = dsc->font;
    lv_text_align_t align =
        dsc->align == LV_TEXT_ALIGN_AUTO ? (lv_text_align_t)LV_TEXT_ALIGN_LEFT : dsc->align;
    lv_coord_t w = lv_area_get_width(coords);
    if (dsc->flag & LV_TEXT_FLAG_EXPAND) {
        lv_point_t size;
        lv_txt_get_size(&size, txt, font, dsc->letter_space, dsc->line_space, LV_COORD_MAX,
                        dsc->flag);
        w = size.x;
    }
    const int32_t line_height_font = lv_font_get_line_height(font);
    const int32_t line_height = line_height_font + dsc->line_space;

    int32_t pos_y = coords->y1 + dsc->ofs_y;
    uint32_t line_start = 0;
    // A long label scrolled far up starts from the line recorded last time, if still close.
    if (hint && dsc->ofs_y == 0 && coords->y1 < 0) {
        if (LV_ABS(hint->coord_y - coords->y1) > kHintUpdateThreshold - 2 * line_height)
            hint->line_start = -1;
        if (hint->line_start >= 0) {
            line_start = (uint32_t)hint->line_start;
            pos_y += hint->y;
        }
    }
    uint32_t line_end =
        line_start +
        _lv_txt_get_next_line(&txt[line_start], font, dsc->letter_space, w, nullptr, dsc->flag);

    // Skip the lines above the clip area.
    while (pos_y + line_height_font < clipped.y1) {
        line_start = line_end;
        line_end +=
            _lv_txt_get_next_line(&txt[line_start], font, dsc->letter_space, w, nullptr, dsc->flag);
        pos_y += line_height;
        if (hint && pos_y >= -kHintUpdateThreshold && hint->line_start < 0) {
            hint->line_start = (int32_t)line_start;
            hint->y = pos_y - coords->y1;
            hint->coord_y = coords->y1;
        }
        if (txt[line_start] == '\0') return;
    }

    uint32_t sel_start = dsc->sel_start;
    uint32_t sel_end = dsc->sel_end;
    if (sel_start > sel_end) {
        uint32_t t = sel_start;
        sel_start = sel_end;
        sel_end = t;
    }
    const bool has_sel =
        sel_start != LV_DRAW_LABEL_NO_TXT_SEL && sel_end != LV_DRAW_LABEL_NO_TXT_SEL;
    const int32_t decor_width = font->underline_thickness ? font->underline_thickness : 1;

    // Laid out in the font asked for, drawn in the face it picks for the whole text.
    lv_draw_label_dsc_t letter_dsc = *dsc;
    letter_dsc.font = lv_font_for_text(font, txt);
    lv_color_t recolor = dsc->color;
    lv_color_t color = dsc->color;
    while (txt[line_start] != '\0') {
        const char *line = txt + line_start;
        const uint32_t line_len = line_end - line_start;
        const int32_t x_start = line_x(coords, align, line, line_len, dsc) + dsc->ofs_x;
        int32_t pos_x = x_start;
        // Where the line's last visible glyph ends: a decoration stops there, not under the
        // spaces a break leaves at the line's end.
        int32_t decor_end = x_start;
        // Recolouring does not carry over line ends.
        lv_text_cmd_state_t cmd_state = LV_TEXT_CMD_STATE_WAIT;
        uint32_t par_start = 0;
        uint32_t char_id = has_sel ? _lv_txt_encoded_get_char_id(txt, line_start) : 0;
        uint32_t i = 0;
        while (i < line_len) {
            uint32_t letter;
            uint32_t letter_next;
            _lv_txt_encoded_letter_next_2(line, &letter, &letter_next, &i);
            const uint32_t this_char = char_id++;

            if (dsc->flag & LV_TEXT_FLAG_RECOLOR) {
                if (letter == (uint32_t)LV_TXT_COLOR_CMD[0]) {
                    if (cmd_state == LV_TEXT_CMD_STATE_WAIT) {
                        par_start = i;
                        cmd_state = LV_TEXT_CMD_STATE_PAR;
                        continue;
                    }
                    if (cmd_state == LV_TEXT_CMD_STATE_IN) {
                        cmd_state = LV_TEXT_CMD_STATE_WAIT;
                        continue;
                    }
                    cmd_state = LV_TEXT_CMD_STATE_WAIT;  // "##" draws one '#'
                }
                if (cmd_state == LV_TEXT_CMD_STATE_PAR) {
                    if (letter == ' ') {
                        recolor = i - par_start == kRecolorParLength + 1
                                      ? parse_recolor(line + par_start)
                                      : dsc->color;
                        cmd_state = LV_TEXT_CMD_STATE_IN;
                    }
                    continue;
                }
            }

            color = cmd_state == LV_TEXT_CMD_STATE_IN ? recolor : dsc->color;
            const int32_t letter_w = lv_font_get_glyph_width(font, letter, letter_next);
            if (has_sel && this_char >= sel_start && this_char < sel_end) {
                fill_rect(draw_ctx, pos_x, pos_y, pos_x + letter_w + dsc->letter_space - 1,
                          pos_y + line_height - 1, dsc->sel_bg_color, LV_OPA_COVER,
                          dsc->blend_mode);
                color = dsc->sel_color;
            }
            letter_dsc.color = color;
            lv_point_t pos = {(lv_coord_t)pos_x, (lv_coord_t)pos_y};
            lv_draw_letter(draw_ctx, &letter_dsc, &pos, letter);
            if (letter_w > 0) pos_x += letter_w + dsc->letter_space;
            if (letter_w > 0 && !blank(letter)) decor_end = pos_x;
        }

        if (dsc->decor & LV_TEXT_DECOR_STRIKETHROUGH) {
            int32_t y = pos_y + font->line_height / 2 + decor_width / 2;
            draw_decor_line(draw_ctx, dsc, x_start, decor_end, y, decor_width, color);
        }
        if (dsc->decor & LV_TEXT_DECOR_UNDERLINE) {
            int32_t y = pos_y + font->line_height - font->base_line - font->underline_position;
            draw_decor_line(draw_ctx, dsc, x_start, decor_end, y, decor_width, color);
        }

        line_start = line_end;
        line_end +=
            _lv_txt_get_next_line(&txt[line_start], font, dsc->letter_space, w, nullptr, dsc->flag);
        pos_y += line_height;
        if (pos_y > clipped.y2) return;
    }
}
