// Image drawing: plain blits of every supported colour format, and rotation/zoom around the
// pivot by inverse mapping each destination pixel (nearest, or bilinear with anti-aliased edges
// when the descriptor asks). Recolour mixes the recolour colour into the pixels. No state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lv_draw_internal.h"

namespace {

using lvd::area_w;
using lvd::make_area;

// Compared with the low 24 bits of a pixel only, so the stored alpha byte does not affect the
// match.
constexpr uint32_t kChromaKey = 0x00ff00;  // LVGL's default chroma key (pure green)

int bpp_of(uint32_t cf) {
    switch (cf) {
        case LV_IMG_CF_ALPHA_1BIT:
        case LV_IMG_CF_INDEXED_1BIT:
            return 1;
        case LV_IMG_CF_ALPHA_2BIT:
        case LV_IMG_CF_INDEXED_2BIT:
            return 2;
        case LV_IMG_CF_ALPHA_4BIT:
        case LV_IMG_CF_INDEXED_4BIT:
            return 4;
        case LV_IMG_CF_ALPHA_8BIT:
        case LV_IMG_CF_INDEXED_8BIT:
            return 8;
        default:
            return 32;
    }
}

// A range test, which relies on the indexed formats having consecutive values; is_alpha_only does
// the same.
bool is_indexed(uint32_t cf) {
    return cf >= LV_IMG_CF_INDEXED_1BIT && cf <= LV_IMG_CF_INDEXED_8BIT;
}
bool is_alpha_only(uint32_t cf) {
    return cf >= LV_IMG_CF_ALPHA_1BIT && cf <= LV_IMG_CF_ALPHA_8BIT;
}

bool supported(uint32_t cf) {
    return cf == LV_IMG_CF_TRUE_COLOR || cf == LV_IMG_CF_TRUE_COLOR_ALPHA ||
           cf == LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED || is_indexed(cf) || is_alpha_only(cf);
}

// Reads pixel x from a row packed with the most significant bits first. With 2 bits a pixel, x = 5
// starts at bit 10, so byte 1 is shifted right by 4 and masked with 3. A pixel never straddles two
// bytes, because 1, 2, 4 and 8 all divide 8.
inline unsigned packed_at(const uint8_t *row, int x, int bpp) {
    int bit = x * bpp;
    return (row[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1);
}

// Pixels x0..x0+n-1 of row y as straight-alpha ARGB; alpha-only formats take `color`.
void fetch_row(const lv_img_header_t &hd, const uint8_t *data, int y, int x0, int n,
               lv_color_t color, lv_color_t *out) {
    uint32_t cf = hd.cf;
    int w = hd.w;
    if (cf == LV_IMG_CF_TRUE_COLOR || cf == LV_IMG_CF_TRUE_COLOR_ALPHA ||
        cf == LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED) {
        // True-colour rows are w pixels long without padding. The size_t cast keeps the offset
        // from overflowing int on large images.
        const lv_color_t *src = reinterpret_cast<const lv_color_t *>(data) + (size_t)y * w + x0;
        for (int i = 0; i < n; i++) {
            uint32_t v = src[i].full;
            if (cf == LV_IMG_CF_TRUE_COLOR)
                v |= 0xff000000u;
            else if (cf == LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED)
                v = (v & 0xffffffu) == kChromaKey ? 0 : (v | 0xff000000u);
            out[i].full = v;
        }
        return;
    }
    int bpp = bpp_of(cf);
    // Packed rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    size_t stride = ((size_t)w * bpp + 7) / 8;
    if (is_indexed(cf)) {
        const lv_color_t *pal = reinterpret_cast<const lv_color_t *>(data);
        // The palette comes before the pixels, with 4 bytes for each of its 2^bpp entries, so
        // 4-bit data starts 64 bytes in.
        const uint8_t *row = data + 4 * (1u << bpp) + (size_t)y * stride;
        for (int i = 0; i < n; i++) out[i] = pal[packed_at(row, x0 + i, bpp)];
        return;
    }
    const uint8_t *row = data + (size_t)y * stride;
    // Stretches the largest value to exactly 255: the factor is 255, 85, 17 or 1 for 1, 2, 4 or 8
    // bits.
    unsigned scale = 255 / ((1u << bpp) - 1);
    uint32_t c = color.full & 0xffffffu;
    for (int i = 0; i < n; i++) out[i].full = c | ((packed_at(row, x0 + i, bpp) * scale) << 24);
}

void recolor_row(lv_color_t *px, int n, lv_color_t recolor, lv_opa_t opa) {
    for (int i = 0; i < n; i++) {
        // The pixel's alpha is put back after the mix, so recolouring changes the colour but not
        // how transparent the pixel is.
        uint8_t a = px[i].ch.alpha;
        px[i] = lv_color_mix(recolor, px[i], opa);
        px[i].ch.alpha = a;
    }
}

void blit_plain(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t &img,
                const lv_area_t &vis, const lv_img_header_t &hd, const uint8_t *data) {
    uint32_t cf = hd.cf;
    // Alpha-only formats already take the recolour colour as their own, so mixing it in again is
    // skipped.
    bool recolor = dsc->recolor_opa > LV_OPA_MIN && !is_alpha_only(cf);
    int w = hd.w;
    // These formats need no conversion, so the whole image goes to the blender at once, and the
    // clip area narrowed by draw_img_decoded does the cutting.
    if (!recolor && (cf == LV_IMG_CF_TRUE_COLOR || cf == LV_IMG_CF_TRUE_COLOR_ALPHA)) {
        auto px = reinterpret_cast<const lv_color_t *>(data);
        if (cf == LV_IMG_CF_TRUE_COLOR)
            lv_draw_blend_map(ctx, &img, px, (lv_coord_t)w, nullptr, 0, dsc->opa, dsc->blend_mode);
        else
            lv_draw_blend_map_argb(ctx, &img, px, (lv_coord_t)w, nullptr, 0, dsc->opa,
                                   dsc->blend_mode);
        return;
    }
    // The data is already one coverage byte a pixel, w bytes a row, so it serves directly as the
    // coverage map of a solid fill.
    if (cf == LV_IMG_CF_ALPHA_8BIT) {
        lv_draw_blend_fill(ctx, &img, dsc->recolor, dsc->opa, data, (lv_coord_t)w, dsc->blend_mode);
        return;
    }
    int n = area_w(vis);
    lv_color_t *row = lvd::scratch_color(1, (size_t)n);
    for (int y = vis.y1; y <= vis.y2; y++) {
        // vis lies inside img, so the row and column passed here stay within the image.
        fetch_row(hd, data, y - img.y1, vis.x1 - img.x1, n, dsc->recolor, row);
        if (recolor) recolor_row(row, n, dsc->recolor, dsc->recolor_opa);
        lv_area_t ra = make_area(vis.x1, y, vis.x2, y);
        lv_draw_blend_map_argb(ctx, &ra, row, 0, nullptr, 0, dsc->opa, dsc->blend_mode);
    }
}

constexpr int64_t kOne = 1 << 16;

// Reads texels at 16.16 positions where whole numbers are texel centres. Anything outside the
// image reads as transparent, which is what gives bilinear sampling its soft outer edges.
struct Sampler {
    const lv_color_t *px;
    int w, h;
    bool alpha;  // false: every pixel is opaque

    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        uint32_t v = px[(size_t)y * w + x].full;
        return alpha ? v : (v | 0xff000000u);
    }
    // Adding half a texel before the shift rounds to the closest centre: 1.6 becomes 2, and -0.4
    // still hits texel 0, while -0.6 gives -1 and reads as transparent.
    uint32_t nearest(int64_t u, int64_t v) const {
        return at((int)((u + kOne / 2) >> 16), (int)((v + kOne / 2) >> 16));
    }
    // Bilinear on premultiplied values, so transparent neighbours do not darken the edges.
    uint32_t bilinear(int64_t u, int64_t v) const {
        int x0 = (int)(u >> 16), y0 = (int)(v >> 16);
        uint32_t fx = (uint32_t)((u >> 8) & 0xff), fy = (uint32_t)((v >> 8) & 0xff);
        uint32_t p[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
        // The fractions have 8 bits, so the four weights add up to 65536. Halfway between an
        // opaque and a transparent texel, each weighs 32768: alpha comes out as 128 and the colour
        // stays that of the opaque one.
        uint32_t wt[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
        uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
        for (int i = 0; i < 4; i++) {
            uint64_t wa = (uint64_t)wt[i] * (p[i] >> 24);
            sa += wa;
            sr += wa * ((p[i] >> 16) & 0xff);
            sg += wa * ((p[i] >> 8) & 0xff);
            sb += wa * (p[i] & 0xff);
        }
        // All four texels are transparent or have no weight; returning here also avoids dividing
        // by zero below.
        if (sa == 0) return 0;
        uint32_t a = (uint32_t)((sa + 32768) >> 16);
        uint32_t r = (uint32_t)((sr + sa / 2) / sa), g = (uint32_t)((sg + sa / 2) / sa),
                 b = (uint32_t)((sb + sa / 2) / sa);
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
};

// sin and cos of an angle in 0.1°, in 16.16 fixed point (exact at multiples of 90°).
void sin_cos_fixed(int angle, int64_t *s, int64_t *c) {
    double rad = angle * M_PI / 1800.0;
    *s = std::llround(std::sin(rad) * kOne);
    *c = std::llround(std::cos(rad) * kOne);
}

// Finds the bounding box of the turned image, clips it, then walks its visible pixels row by row
// and looks up the source position of each. Pixels of the box that fall outside the image sample
// as transparent. Unlike the plain path, the result is not cut to coords.
void blit_transformed(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t &coords,
                      const lv_img_header_t &hd, const uint8_t *data) {
    int w = hd.w, h = hd.h;
    lv_area_t rel;
    _lv_img_buf_get_transformed_area(&rel, (lv_coord_t)w, (lv_coord_t)h, dsc->angle, dsc->zoom,
                                     &dsc->pivot);
    lv_area_t out =
        make_area(coords.x1 + rel.x1, coords.y1 + rel.y1, coords.x1 + rel.x2, coords.y1 + rel.y2);
    lv_area_t vis;
    // Leaving before the conversion below means that an image out of view costs no decoding of its
    // pixels.
    if (!lvd::clip_to_ctx(ctx, out, &vis)) return;

    Sampler smp{reinterpret_cast<const lv_color_t *>(data), w, h, hd.cf != LV_IMG_CF_TRUE_COLOR};
    thread_local std::vector<lv_color_t> converted;
    // A slanted row crosses many source rows, so the other formats are converted as a whole first.
    // The buffer is kept per thread to reuse its memory, and fetch_row fills in real alpha, hence
    // smp.alpha is true.
    if (hd.cf != LV_IMG_CF_TRUE_COLOR && hd.cf != LV_IMG_CF_TRUE_COLOR_ALPHA) {
        converted.resize((size_t)w * h);
        for (int y = 0; y < h; y++)
            fetch_row(hd, data, y, 0, w, dsc->recolor, converted.data() + (size_t)y * w);
        smp.px = converted.data();
        smp.alpha = true;
    }
    int64_t s, c;
    sin_cos_fixed(dsc->angle, &s, &c);
    // The zoom is a divisor from here on, so zero is replaced by 1.
    int64_t zoom = dsc->zoom ? dsc->zoom : 1;
    // Destination pixel centre relative to the pivot, then rotated back and unzoomed, in
    // texel-centre coordinates (texel i has its centre at i).
    double pvx = coords.x1 + dsc->pivot.x, pvy = coords.y1 + dsc->pivot.y;
    // Source step for one pixel to the right. At zoom 512 without rotation, du is 65536 * 256 /
    // 512 = 32768, half a texel.
    int64_t du = c * 256 / zoom, dv = -s * 256 / zoom;
    bool recolor = dsc->recolor_opa > LV_OPA_MIN && !is_alpha_only(hd.cf);
    int n = area_w(vis);
    lv_color_t *row = lvd::scratch_color(1, (size_t)n);
    for (int y = vis.y1; y <= vis.y2; y++) {
        double dx = vis.x1 + 0.5 - pvx, dy = y + 0.5 - pvy;
        // Each row starts from a freshly computed position, so the rounding of du and dv builds up
        // along one row at most. Without rotation at zoom 512 and pivot 0, the first pixel has dx
        // = 0.5, giving 0.25 - 0.5 = -0.25, which nearest sampling rounds to texel 0.
        int64_t u = std::llround((dx * c + dy * s) * 256.0 / zoom) +
                    (int64_t)(dsc->pivot.x * kOne) - kOne / 2;
        int64_t v = std::llround((-dx * s + dy * c) * 256.0 / zoom) +
                    (int64_t)(dsc->pivot.y * kOne) - kOne / 2;
        for (int i = 0; i < n; i++, u += du, v += dv)
            row[i].full = dsc->antialias ? smp.bilinear(u, v) : smp.nearest(u, v);
        if (recolor) recolor_row(row, n, dsc->recolor, dsc->recolor_opa);
        lv_area_t ra = make_area(vis.x1, y, vis.x2, y);
        lv_draw_blend_map_argb(ctx, &ra, row, 0, nullptr, 0, dsc->opa, dsc->blend_mode);
    }
}

}  // namespace

namespace lvd {

// Chooses between the plain and the transformed path for pixels that are already decoded. The data
// is only read and stays owned by the caller.
void draw_img_decoded(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t &coords,
                      const lv_img_header_t &header, const uint8_t *data) {
    if (dsc->opa <= LV_OPA_MIN || !data || header.w == 0 || header.h == 0) return;
    if (!supported(header.cf)) {
        log_warn("image: colour format %u cannot be drawn\n", (unsigned)header.cf);
        return;
    }
    // Whole turns count as no rotation, so an angle of 3600 at normal zoom still takes the plain
    // path.
    if (dsc->angle % 3600 != 0 || dsc->zoom != LV_IMG_ZOOM_NONE) {
        blit_transformed(ctx, dsc, coords, header, data);
        return;
    }
    lv_area_t img =
        make_area(coords.x1, coords.y1, coords.x1 + header.w - 1, coords.y1 + header.h - 1);
    lv_area_t in_coords, vis;
    // A plain image sits at the top-left corner of coords and is neither stretched nor repeated: a
    // larger one is cut off at coords, a smaller one leaves the rest untouched.
    if (!intersect(&in_coords, img, coords) || !clip_to_ctx(ctx, in_coords, &vis)) return;
    const lv_area_t *saved = ctx->clip_area;
    lv_area_t clip;
    intersect(&clip, *saved, in_coords);
    // The context points at a local variable while blit_plain runs, so the saved pointer must be
    // restored before returning.
    ctx->clip_area = &clip;
    blit_plain(ctx, dsc, img, vis, header, data);
    ctx->clip_area = saved;
}

}  // namespace lvd

// Gives the bounding box of the turned and zoomed image relative to its own top-left corner, with
// inclusive ends; blit_transformed adds the position on screen.
void _lv_img_buf_get_transformed_area(lv_area_t *res, lv_coord_t w, lv_coord_t h, int16_t angle,
                                      uint16_t zoom, const lv_point_t *pivot) {
    if (angle % 3600 == 0 && zoom == LV_IMG_ZOOM_NONE) {
        *res = make_area(0, 0, w - 1, h - 1);
        return;
    }
    int64_t s, c;
    sin_cos_fixed(angle, &s, &c);
    double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
    // Corners are outer edges (w, not w - 1), which is why 1 is taken off the rounded-up maximum.
    // A 10x4 image turned by 900 around (0, 0) spans x -4..0 and y 0..10, giving the area (-4, 0)
    // to (-1, 9).
    const double corners[4][2] = {{0, 0}, {(double)w, 0}, {0, (double)h}, {(double)w, (double)h}};
    for (const auto &p : corners) {
        double dx = p[0] - pivot->x, dy = p[1] - pivot->y;
        // Rounded to 1/256 px so exact quarter turns do not gain a column from float noise.
        double x = std::round((pivot->x + (dx * c - dy * s) / kOne * zoom / 256.0) * 256.0) / 256.0;
        double y = std::round((pivot->y + (dx * s + dy * c) / kOne * zoom / 256.0) * 256.0) / 256.0;
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    }
    *res = make_area((int)std::floor(minx), (int)std::floor(miny), (int)std::ceil(maxx) - 1,
                     (int)std::ceil(maxy) - 1);
}

void lv_draw_img(lv_draw_ctx_t *draw_ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords,
                 const void *src) {
    if (!src) {
        lvd::log_warn("image: no source to draw\n");
        return;
    }
    // Tested before opening the decoder, so an invisible image is not decoded.
    if (dsc->opa <= LV_OPA_MIN) return;
    lv_img_decoder_dsc_t dec;
    // When opening fails nothing is drawn, and the close below is not reached.
    if (lv_img_decoder_open(&dec, src, dsc->recolor, dsc->frame_id) != LV_RES_OK) return;
    lvd::draw_img_decoded(draw_ctx, dsc, *coords, dec.header, dec.img_data);
    // The decoded pixels are used only between open and close, so closing has to come after the
    // drawing.
    lv_img_decoder_close(&dec);
}
