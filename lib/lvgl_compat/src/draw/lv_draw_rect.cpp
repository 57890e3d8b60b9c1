// Rectangles: background (colour or gradient), background image, border and outline, all with
// anti-aliased rounded corners; the shadow is drawn first by lv_draw_shadow.cpp. Holds no state.
#include <cstring>

#include "../core/lv_core_internal.h"
#include "lv_draw_blend.h"
#include "lv_draw_internal.h"

// Paints one rectangle from back to front as a series of fills. lv_draw_rect runs the steps in
// order, and a step whose part is transparent or absent returns early. draw_bg settles on one
// Paint and hands it to fill_rrect, while draw_border and draw_outline just work out an outer and
// an inner rounded shape and leave the area between them to fill_ring. draw_bg_img narrows the
// context's clip and may add a corner mask while it draws; it has to undo both before the border
// and outline run, because they share that context.
void lv_draw_rect_shadow(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc,
                         const lv_area_t *coords);

namespace lvd {

// Splits the shape into a straight band, painted as one block, and the corner rows above and below
// it, painted as up to three spans each: left curve, solid middle, right curve.
void fill_rrect(lv_draw_ctx_t *ctx, const RRect &rr, const Paint &p, lv_opa_t opa,
                lv_blend_mode_t mode) {
    lv_area_t vis;
    if (!clip_to_ctx(ctx, rr.a, &vis)) return;
    const int r = rr.r;
    const lv_area_t &a = rr.a;
    // The band leaves out r rows at the top and bottom and is cut to the visible rows. With a.y1 =
    // 10, a.y2 = 29 and r = 4 the uncut band is rows 14 to 25.
    int my1 = a.y1 + r > vis.y1 ? a.y1 + r : vis.y1;
    int my2 = a.y2 - r < vis.y2 ? a.y2 - r : vis.y2;
    if (my1 <= my2) paint_block(ctx, p, make_area(a.x1, my1, a.x2, my2), opa, mode);
    if (r == 0) return;
    uint8_t *rev = scratch_u8(0, (size_t)r);
    for (int y = vis.y1; y <= vis.y2; y++) {
        if (!rr.is_corner_row(y)) {
            y = my2;  // jump over the straight band
            continue;
        }
        // dy counts from the nearer edge, so top and bottom corners read the same table rows: with
        // a.y1 = 10 and a.y2 = 29, rows 11 and 28 both give dy = 1.
        int dy = y < a.y1 + r ? y - a.y1 : a.y2 - y;
        const uint8_t *crow = rr.t->row(dy);
        int fa = rr.t->first_any[dy], ff = rr.t->first_full[dy];
        if (ff > fa) {
            paint_span(ctx, p, y, a.x1 + fa, a.x1 + ff - 1, crow + fa, opa, mode);
            // The table describes the left corner, so the right one needs it mirrored. With fa =
            // 1, ff = 4 and a.x2 = 50, crow[3], crow[2], crow[1] land on columns 47, 48, 49.
            for (int i = 0; i < ff - fa; i++) rev[i] = crow[ff - 1 - i];
            paint_span(ctx, p, y, a.x2 - ff + 1, a.x2 - fa, rev, opa, mode);
        }
        if (a.x1 + ff <= a.x2 - ff) paint_span(ctx, p, y, a.x1 + ff, a.x2 - ff, nullptr, opa, mode);
    }
}

namespace {

// Draws columns s1..s2 of one ring row, both ends included; an empty range (s1 > s2) is a normal
// input that fill_ring relies on.
void ring_segment(lv_draw_ctx_t *ctx, const RRect &outer, const RRect &inner, int y, int s1, int s2,
                  lv_color_t color, lv_opa_t opa, lv_blend_mode_t mode) {
    if (s1 > s2) return;
    lv_area_t a = make_area(s1, y, s2, y);
    int f1, f2, i1, i2;
    // Where the outer shape covers the whole segment and the inner one does not touch it, coverage
    // is full throughout, so a plain fill without a mask does.
    bool outer_full = outer.span_full(y, &f1, &f2) && f1 <= s1 && f2 >= s2;
    bool inner_clear = !inner.span_any(y, &i1, &i2) || i2 < s1 || i1 > s2;
    if (outer_full && inner_clear) {
        lv_draw_blend_fill(ctx, &a, color, opa, nullptr, 0, mode);
        return;
    }
    size_t n = (size_t)(s2 - s1 + 1);
    // Both coverage rows are in use at the same time, so they need different scratch slots.
    uint8_t *co = scratch_u8(0, n);
    uint8_t *ci = scratch_u8(1, n);
    outer.row_cov(y, s1, s2, co);
    inner.row_cov(y, s1, s2, ci);
    // Ring coverage is the outer coverage times what the inner shape leaves free: outer 255 with
    // inner 64 gives 191, and inner 255 gives 0.
    for (size_t i = 0; i < n; i++) co[i] = mul255(co[i], 255 - ci[i]);
    lv_draw_blend_fill(ctx, &a, color, opa, co, 0, mode);
}

}  // namespace

// Works row by row within the visible part of the outer shape. A row whose span falls outside the
// visible columns ends up with oa > ob, which ring_segment drops.
void fill_ring(lv_draw_ctx_t *ctx, const RRect &outer, const RRect &inner, lv_color_t color,
               lv_opa_t opa, lv_blend_mode_t mode) {
    lv_area_t vis;
    if (!clip_to_ctx(ctx, outer.a, &vis)) return;
    for (int y = vis.y1; y <= vis.y2; y++) {
        int oa, ob;
        if (!outer.span_any(y, &oa, &ob)) continue;
        if (oa < vis.x1) oa = vis.x1;
        if (ob > vis.x2) ob = vis.x2;
        int fa, fb;
        // Columns the inner shape fully covers are skipped by drawing the two sides apart. Outer
        // 0..99 with inner full on 5..94 gives 0..4 and 95..99; if visibility starts at column 10,
        // the left part becomes 10..4 and vanishes.
        if (inner.span_full(y, &fa, &fb)) {
            ring_segment(ctx, outer, inner, y, oa, fa - 1 < ob ? fa - 1 : ob, color, opa, mode);
            ring_segment(ctx, outer, inner, y, fb + 1 > oa ? fb + 1 : oa, ob, color, opa, mode);
        } else {
            ring_segment(ctx, outer, inner, y, oa, ob, color, opa, mode);
        }
    }
}

}  // namespace lvd

namespace {

using lvd::make_area;

void draw_bg(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords) {
    if (dsc->bg_opa <= LV_OPA_MIN) return;
    lv_area_t bg = *coords;
    // An opaque border hides the background's edge: keep the background 1 px inside it so its
    // anti-aliased corner does not shine through the border's.
    if (dsc->border_width > 1 && dsc->border_opa >= LV_OPA_MAX && dsc->radius != 0) {
        // Only sides that carry a border are pulled in; on the others the background still has to
        // reach the rectangle's edge.
        if (dsc->border_side & LV_BORDER_SIDE_LEFT) bg.x1++;
        if (dsc->border_side & LV_BORDER_SIDE_RIGHT) bg.x2--;
        if (dsc->border_side & LV_BORDER_SIDE_TOP) bg.y1++;
        if (dsc->border_side & LV_BORDER_SIDE_BOTTOM) bg.y2--;
    }
    // The inset can use up a tiny rectangle: columns 0..1 with borders left and right become 1..0.
    if (lvd::area_empty(bg)) return;
    lvd::RRect rr;
    rr.init(bg, dsc->radius);
    lvd::Paint p;
    p.color = dsc->bg_color;
    const lv_grad_dsc_t &g = dsc->bg_grad;
    // The comparison takes the low 24 bits, so stops that differ only in the top byte count as
    // equal and the fill stays the plain bg_color.
    bool grad = g.dir != LV_GRAD_DIR_NONE && g.stops_count >= 2 &&
                (g.stops[0].color.full & 0xffffff) != (g.stops[1].color.full & 0xffffff);
    if (grad && g.dir == LV_GRAD_DIR_HOR) {
        p.kind = lvd::Paint::HROW;
        // One colour per column of the inset area, so x0 has to be bg.x1 and not coords->x1; the
        // vertical case does the same with rows and y0.
        p.colors = lvd::grad_colors(g, lvd::area_w(bg));
        p.x0 = bg.x1;
    } else if (grad && g.dir == LV_GRAD_DIR_VER) {
        p.kind = lvd::Paint::VCOL;
        p.colors = lvd::grad_colors(g, lvd::area_h(bg));
        p.y0 = bg.y1;
    } else if (grad) {
        // A gradient direction other than horizontal or vertical falls back to a solid fill in the
        // first stop's colour.
        p.color = g.stops[0].color;
    }
    lvd::fill_rrect(ctx, rr, p, dsc->bg_opa, dsc->blend_mode);
}

// Draws the symbol as a label centred on the rectangle. It runs before draw_bg_img narrows the
// clip, so a symbol larger than the rectangle reaches past its edges.
void draw_bg_symbol(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords) {
    lv_draw_label_dsc_t label;
    lv_draw_label_dsc_init(&label);
    if (dsc->bg_img_symbol_font)
        label.font = static_cast<const lv_font_t *>(dsc->bg_img_symbol_font);
    if (!label.font) return;
    label.color = dsc->bg_img_recolor;
    label.opa = dsc->bg_img_opa;
    const char *txt = static_cast<const char *>(dsc->bg_img_src);
    lv_point_t size;
    lv_txt_get_size(&size, txt, label.font, 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
    lv_area_t a;
    // For a width of 100 and a text 31 wide, the label starts 50 - 15 = 35 columns in and ends at
    // column 65.
    a.x1 = (lv_coord_t)(coords->x1 + lvd::area_w(*coords) / 2 - size.x / 2);
    a.x2 = (lv_coord_t)(a.x1 + size.x - 1);
    a.y1 = (lv_coord_t)(coords->y1 + lvd::area_h(*coords) / 2 - size.y / 2);
    a.y2 = (lv_coord_t)(a.y1 + size.y - 1);
    lv_draw_label(ctx, &label, &a, txt, nullptr);
}

void draw_bg_img_tiles(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords,
                       const lv_img_decoder_dsc_t &dec) {
    lv_draw_img_dsc_t img;
    lv_draw_img_dsc_init(&img);
    img.opa = dsc->bg_img_opa;
    img.recolor = dsc->bg_img_recolor;
    img.recolor_opa = dsc->bg_img_recolor_opa;
    img.blend_mode = dsc->blend_mode;
    int iw = dec.header.w, ih = dec.header.h;
    // Also protects the tile loops below, which step by iw and ih and would not advance on zero.
    if (iw == 0 || ih == 0) return;
    if (!dsc->bg_img_tiled) {
        // A picture larger than the rectangle gets a negative offset, (100 - 120) / 2 = -10, and
        // is cut on both sides by the clip that draw_bg_img has set.
        int x1 = coords->x1 + (lvd::area_w(*coords) - iw) / 2;
        int y1 = coords->y1 + (lvd::area_h(*coords) - ih) / 2;
        lvd::draw_img_decoded(ctx, &img, make_area(x1, y1, x1 + iw - 1, y1 + ih - 1), dec.header,
                              dec.img_data);
        return;
    }
    // A one-column opaque picture tiled across is rows of one colour each: filled a row at a
    // time rather than drawn as a tile per pixel column.
    const bool rows =
        iw == 1 && dec.header.cf == LV_IMG_CF_TRUE_COLOR && img.recolor_opa <= LV_OPA_MIN;
    // Tiles are counted from the rectangle's own corner, not from the clip, so the pattern stays
    // in place when only part of it is redrawn.
    for (int y = coords->y1; y <= coords->y2; y += ih) {
        if (y + ih - 1 < ctx->clip_area->y1 || y > ctx->clip_area->y2) continue;
        if (rows) {
            lv_area_t band = make_area(coords->x1, y, coords->x2, y + ih - 1);
            lv_draw_blend_fill_rows(ctx, &band, reinterpret_cast<const lv_color_t *>(dec.img_data),
                                    img.opa, img.blend_mode);
            continue;
        }
        for (int x = coords->x1; x <= coords->x2; x += iw)
            lvd::draw_img_decoded(ctx, &img, make_area(x, y, x + iw - 1, y + ih - 1), dec.header,
                                  dec.img_data);
    }
}

void draw_bg_img(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords) {
    if (!dsc->bg_img_src || dsc->bg_img_opa <= LV_OPA_MIN) return;
    if (lv_img_src_get_type(dsc->bg_img_src) == LV_IMG_SRC_SYMBOL) {
        draw_bg_symbol(ctx, dsc, coords);
        return;
    }
    lv_area_t clip;
    // Tested before the decoder is opened, so an invisible picture costs no decoding and this
    // return has nothing to close.
    if (!lvd::intersect(&clip, *coords, *ctx->clip_area)) return;
    lv_img_decoder_dsc_t dec;
    if (lv_img_decoder_open(&dec, dsc->bg_img_src, dsc->bg_img_recolor, 0) != LV_RES_OK) return;
    const lv_area_t *saved_clip = ctx->clip_area;
    // The context now points at a local variable, so the saved pointer must be put back before
    // this function returns.
    ctx->clip_area = &clip;
    lv_draw_mask_radius_param_t corner;
    int16_t mask_id = -1;
    if (dsc->radius > 0) {
        lv_draw_mask_radius_init(&corner, coords, dsc->radius, false);
        // The mask's parameters live in this frame too, so the mask is removed right after the
        // tiles are drawn. A negative id means there is none to remove.
        mask_id = lv_draw_mask_add(&corner, nullptr);
    }
    draw_bg_img_tiles(ctx, dsc, coords, dec);
    if (mask_id >= 0) lv_draw_mask_remove_id(mask_id);
    ctx->clip_area = saved_clip;
    lv_img_decoder_close(&dec);
}

void draw_border(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords) {
    if (dsc->border_opa <= LV_OPA_MIN || dsc->border_width <= 0 ||
        dsc->border_side == LV_BORDER_SIDE_NONE)
        return;
    lvd::RRect outer, inner;
    outer.init(*coords, dsc->radius);
    int bw = dsc->border_width;
    // A side without border pushes the inner edge beyond the outer one, so nothing is drawn there.
    int away = bw + outer.r;
    lv_area_t in = *coords;
    // With columns 0..99, bw = 3 and radius 8, a bordered left side puts the inner edge at 3, a
    // borderless one at -11. Including the radius in that distance keeps the inner shape's rounded
    // corners clear of the visible side.
    in.x1 = (lv_coord_t)(in.x1 + ((dsc->border_side & LV_BORDER_SIDE_LEFT) ? bw : -away));
    in.x2 = (lv_coord_t)(in.x2 - ((dsc->border_side & LV_BORDER_SIDE_RIGHT) ? bw : -away));
    in.y1 = (lv_coord_t)(in.y1 + ((dsc->border_side & LV_BORDER_SIDE_TOP) ? bw : -away));
    in.y2 = (lv_coord_t)(in.y2 - ((dsc->border_side & LV_BORDER_SIDE_BOTTOM) ? bw : -away));
    // Taking the border width off the radius keeps both curves concentric; a border at least as
    // wide as the radius gets square inner corners.
    int rin = outer.r - bw;
    inner.init(in, rin > 0 ? rin : 0);
    lvd::fill_ring(ctx, outer, inner, dsc->border_color, dsc->border_opa, dsc->blend_mode);
}

void draw_outline(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords) {
    if (dsc->outline_opa <= LV_OPA_MIN || dsc->outline_width <= 0) return;
    int pad = dsc->outline_pad, ow = dsc->outline_width;
    lv_area_t in =
        make_area(coords->x1 - pad, coords->y1 - pad, coords->x2 + pad, coords->y2 + pad);
    // The ring lies outside the padded rectangle: columns 10..59 with pad 2 and width 3 give an
    // inner shape of 8..61 and an outer one of 5..64.
    lv_area_t out = make_area(in.x1 - ow, in.y1 - ow, in.x2 + ow, in.y2 + ow);
    lvd::RRect inner, outer;
    inner.init(in, dsc->radius);
    // Adding the width to the radius keeps the outline equally thick around the corners.
    outer.init(out, inner.r + ow);
    lvd::fill_ring(ctx, outer, inner, dsc->outline_color, dsc->outline_opa, dsc->blend_mode);
}

}  // namespace

// Tells whether the picture would cover the background completely. It answers yes only for
// variables, whose header can be read without opening the decoder, and only in the colour format
// without alpha.
bool _lv_draw_bg_img_hides(const void *src, lv_opa_t opa, bool tiled, lv_coord_t radius,
                           lv_blend_mode_t mode, const lv_area_t &coords) {
    if (!src || opa < LV_OPA_MAX || radius > 0 || mode != LV_BLEND_MODE_NORMAL ||
        lv_img_src_get_type(src) != LV_IMG_SRC_VARIABLE)
        return false;
    const lv_img_header_t &h = static_cast<const lv_img_dsc_t *>(src)->header;
    if (h.cf != LV_IMG_CF_TRUE_COLOR || h.w == 0 || h.h == 0) return false;
    // Tiling fills the rectangle at any picture size; a single centred picture must be at least as
    // large in both directions.
    return tiled || (int(h.w) >= lvd::area_w(coords) && int(h.h) >= lvd::area_h(coords));
}

void lv_draw_rect(lv_draw_ctx_t *draw_ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords) {
    if (lvd::area_empty(*coords)) return;
    lv_draw_rect_shadow(draw_ctx, dsc, coords);
    // A full-size opaque picture would only paint over the fill.
    if (!_lv_draw_bg_img_hides(dsc->bg_img_src, dsc->bg_img_opa, dsc->bg_img_tiled, dsc->radius,
                               dsc->blend_mode, *coords))
        draw_bg(draw_ctx, dsc, coords);
    draw_bg_img(draw_ctx, dsc, coords);
    // Comes after the background and picture, so that the border lies on top of their edges.
    draw_border(draw_ctx, dsc, coords);
    draw_outline(draw_ctx, dsc, coords);
}
