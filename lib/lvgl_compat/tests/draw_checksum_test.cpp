// Renderer output pinned by checksum: scenes of rectangles (radii, borders, outlines, gradients,
// opacity), shadows, images of every plain format under radius masks, blend modes and text, each
// drawn on an opaque screen and on a transparent layer. A change that is meant to keep every
// pixel (a faster path) must keep these sums; one that changes pixels on purpose updates them.
// Only integer paths are pinned (no polygons, arcs or transformed images), so the sums hold on
// any compiler and machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "draw_surface.h"
#include "fixture_font.h"

namespace {

// Starts from the library's defaults, so a scene sets just what it wants to differ. Borders,
// outlines, shadows and gradients are added to the returned copy.
lv_draw_rect_dsc_t rect(uint32_t rgb, lv_coord_t radius, lv_opa_t opa = LV_OPA_COVER) {
    lv_draw_rect_dsc_t d;
    lv_draw_rect_dsc_init(&d);
    d.bg_color = lv_color_hex(rgb);
    d.bg_opa = opa;
    d.radius = radius;
    return d;
}

// Both corners are inclusive: 5 to 60 is 56 pixels wide.
void draw(Surface &s, const lv_draw_rect_dsc_t &d, int x1, int y1, int x2, int y2) {
    lv_area_t a = area(x1, y1, x2, y2);
    lv_draw_rect(&s.ctx, &d, &a);
}

// The shapes overlap and several are translucent, so the order of the calls is part of the pinned
// result.
void scene_rects(Surface &s) {
    draw(s, rect(0x2196F3, 0), 5, 5, 60, 40);
    draw(s, rect(0xFF9800, 7), 20, 20, 120, 90);
    // 81 x 61 pixels: the circle radius has to be limited to about half the shorter side, 30.
    draw(s, rect(0x4CAF50, LV_RADIUS_CIRCLE, LV_OPA_60), 90, 10, 170, 70);
    draw(s, rect(0xE91E63, 30, LV_OPA_90), 130, 60, 250, 150);
    lv_draw_rect_dsc_t b = rect(0x202020, 12, LV_OPA_50);
    b.border_width = 3;
    b.border_color = lv_color_hex(0xFFFFFF);
    draw(s, b, 10, 100, 110, 180);
    // b is reused, so this box keeps the 3-pixel border, now on two sides, and the half-opaque
    // background.
    b.border_side = LV_BORDER_SIDE_LEFT | LV_BORDER_SIDE_BOTTOM;
    b.border_opa = LV_OPA_70;
    b.outline_width = 4;
    b.outline_pad = 2;
    b.outline_color = lv_color_hex(0x00FFFF);
    b.outline_opa = LV_OPA_COVER;
    draw(s, b, 150, 170, 300, 225);
    draw(s, rect(0x9C27B0, 1), 260, 10, 261, 200);  // thinner than two radii
    // Just 3 rows high with a radius of 100, so the radius must shrink to fit.
    draw(s, rect(0x00BCD4, 100), 270, 20, 310, 22);
}

void scene_gradients(Surface &s) {
    lv_draw_rect_dsc_t g = rect(0x00C853, 20);
    g.bg_grad.dir = LV_GRAD_DIR_HOR;
    g.bg_grad.stops_count = 2;
    g.bg_grad.stops[0].color = lv_color_hex(0x00C853);
    g.bg_grad.stops[1].color = lv_color_hex(0x2962FF);
    g.bg_grad.stops[1].frac = 255;
    draw(s, g, 5, 5, 300, 44);
    g.bg_grad.dir = LV_GRAD_DIR_VER;
    // The colours now change between 60/255 and 200/255 of the height and stay flat outside. With
    // 181 rows that is from about row 43 to row 142 of the shape.
    g.bg_grad.stops[0].frac = 60;
    g.bg_grad.stops[1].frac = 200;
    g.bg_opa = LV_OPA_70;
    draw(s, g, 20, 50, 150, 230);
    g.bg_grad.dir = LV_GRAD_DIR_HOR;
    g.radius = 0;
    draw(s, g, 160, 60, 310, 120);
    // The clip cuts the gradient mid-way: the colours stay where the whole shape puts them.
    lv_area_t clip = area(180, 130, 260, 220);
    // The context holds a pointer to the clip. This one is local, so it has to be replaced by the
    // surface's own clip before the scene returns.
    s.ctx.clip_area = &clip;
    g.radius = 16;
    draw(s, g, 160, 125, 310, 235);
    s.ctx.clip_area = &s.clip;
}

// One descriptor is changed step by step, so later boxes inherit fields: the second keeps the
// vertical offset of 6, and the third keeps both offsets, the red colour and full opacity.
void scene_shadows(Surface &s) {
    lv_draw_rect_dsc_t d = rect(0xFFFFFF, 16);
    d.shadow_width = 30;
    d.shadow_opa = LV_OPA_50;
    d.shadow_ofs_y = 6;
    d.shadow_color = lv_color_hex(0x000000);
    draw(s, d, 30, 30, 130, 110);
    d.bg_opa = LV_OPA_60;
    d.shadow_width = 6;
    d.shadow_spread = 4;
    d.shadow_ofs_x = -5;
    d.shadow_color = lv_color_hex(0xFF0000);
    d.shadow_opa = LV_OPA_COVER;
    draw(s, d, 180, 40, 290, 120);
    // Close to no blur, with a spread of 3 and square corners.
    d.shadow_width = 1;
    d.shadow_spread = 3;
    d.radius = 0;
    draw(s, d, 60, 160, 200, 220);
}

// Test pictures together with the descriptors that point into them. A copy's descriptors would
// still point at the original's vectors, so the object is built once and not copied. Storage is in
// 32-bit words so that colour data is aligned.
struct Images {
    std::vector<uint32_t> argb, rgb, alpha8, indexed;
    lv_img_dsc_t argb_dsc{}, rgb_dsc{}, alpha8_dsc{}, indexed_dsc{};
    Images() {
        const int w = 80, h = 60;
        argb.resize(w * h);
        rgb.resize(w * h);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // Whole rows of opaque, clear and partly clear pixels, and a ramp.
                uint32_t a = y < 15 ? 255 : y < 25 ? 0 : y < 40 ? (uint32_t)(x * 3 + y) & 255 : 128;
                // Red grows with x up to 237 and green with y up to 236, so a shifted or mirrored
                // picture changes the sum.
                uint32_t c = ((uint32_t)(x * 3) << 16) | ((uint32_t)(y * 4) << 8) | 0x40;
                argb[y * w + x] = (a << 24) | c;
                // The opaque picture has the inverted colours, which sets it apart from the other
                // one where they overlap.
                rgb[y * w + x] = 0xff000000u | (c ^ 0x00ffffffu);
            }
        }
        set(argb_dsc, LV_IMG_CF_TRUE_COLOR_ALPHA, w, h, argb.data(), argb.size() * 4);
        set(rgb_dsc, LV_IMG_CF_TRUE_COLOR, w, h, rgb.data(), rgb.size() * 4);
        // 4800 pixels at one byte each fit in 1200 words.
        alpha8.resize(w * h / 4);
        auto *a8 = reinterpret_cast<uint8_t *>(alpha8.data());
        // Steps of 7 wrap at 256 and pass through all 256 alpha values, since 7 and 256 share no
        // factor.
        for (int i = 0; i < w * h; i++) a8[i] = (uint8_t)(i * 7);
        set(alpha8_dsc, LV_IMG_CF_ALPHA_8BIT, w, h, alpha8.data(), (size_t)w * h);
        // 2 bits a pixel: a palette of four colours, then the rows.
        indexed.assign(4 + w * h / 16, 0);
        // Opaque black, opaque red, half-transparent green and a clear blue, so the palette's
        // alpha is tested too.
        indexed[0] = 0xff000000u;
        indexed[1] = 0xffff0000u;
        indexed[2] = 0x8000ff00u;
        indexed[3] = 0x000000ffu;
        auto *ix = reinterpret_cast<uint8_t *>(indexed.data() + 4);
        // Four pixels to a byte: 1200 bytes, 20 for each row of 80.
        for (int i = 0; i < w * h / 4; i++) ix[i] = (uint8_t)(i * 37);
        set(indexed_dsc, LV_IMG_CF_INDEXED_2BIT, w, h, indexed.data(), indexed.size() * 4);
    }
    static void set(lv_img_dsc_t &d, uint8_t cf, int w, int h, const void *data, size_t size) {
        d.header.cf = cf;
        d.header.w = (uint32_t)w;
        d.header.h = (uint32_t)h;
        d.data = static_cast<const uint8_t *>(data);
        d.data_size = (uint32_t)size;
    }
};

void image(Surface &s, const lv_img_dsc_t &src, int x, int y, lv_opa_t opa = LV_OPA_COVER,
           uint32_t recolor = 0, lv_opa_t recolor_opa = LV_OPA_TRANSP) {
    lv_draw_img_dsc_t d;
    lv_draw_img_dsc_init(&d);
    d.opa = opa;
    d.recolor = lv_color_hex(recolor);
    d.recolor_opa = recolor_opa;
    // The area has exactly the picture's size, with inclusive ends.
    lv_area_t a = area(x, y, x + (int)src.header.w - 1, y + (int)src.header.h - 1);
    lv_draw_img(&s.ctx, &d, &a, &src);
}

void scene_images(Surface &s) {
    // Built at the first call and shared by later ones, so the screen and the layer get the same
    // source data.
    static const Images img;
    image(s, img.argb_dsc, 5, 5);
    image(s, img.rgb_dsc, 95, 5);
    image(s, img.argb_dsc, 185, 5, LV_OPA_50);
    // An alpha-only picture has no colours of its own; it is drawn in the recolour value, even
    // with the recolour opacity at zero.
    image(s, img.alpha8_dsc, 5, 75, LV_OPA_COVER, 0x00FF80);
    image(s, img.indexed_dsc, 95, 75);
    image(s, img.rgb_dsc, 185, 75, LV_OPA_COVER, 0xFF0000, LV_OPA_40);
    // Under a rounded clip (as a clip-corner card) and outside a rounded hole.
    lv_draw_mask_radius_param_t corner;
    lv_area_t card = area(10, 150, 130, 230);
    lv_draw_mask_radius_init(&corner, &card, 24, false);
    int16_t id = lv_draw_mask_add(&corner, nullptr);
    image(s, img.argb_dsc, 20, 145);
    image(s, img.rgb_dsc, 60, 175);
    // The card's mask must go before the hole's is added, or both would apply to the next
    // pictures. The parameters are also local, so no mask may stay in the list after the scene.
    lv_draw_mask_remove_id(id);
    lv_draw_mask_radius_param_t hole;
    lv_area_t h = area(180, 160, 260, 220);
    lv_draw_mask_radius_init(&hole, &h, 20, true);
    id = lv_draw_mask_add(&hole, nullptr);
    image(s, img.rgb_dsc, 170, 150);
    image(s, img.argb_dsc, 220, 170, LV_OPA_70);
    lv_draw_mask_remove_id(id);
}

void scene_masked_fills(Surface &s) {
    // A bar's indicator: the whole track seen through the indicator's and the track's corners.
    lv_draw_mask_radius_param_t indic, track;
    lv_area_t ia = area(10, 10, 150, 49), ta = area(10, 10, 300, 49);
    lv_draw_mask_radius_init(&indic, &ia, 20, false);
    lv_draw_mask_radius_init(&track, &ta, 20, false);
    // With both masks in the list a pixel is kept only as far as both let it through.
    int16_t i1 = lv_draw_mask_add(&indic, nullptr), i2 = lv_draw_mask_add(&track, nullptr);
    lv_draw_rect_dsc_t g = rect(0x00BCD4, 0);
    g.bg_grad.dir = LV_GRAD_DIR_HOR;
    g.bg_grad.stops_count = 2;
    g.bg_grad.stops[0].color = lv_color_hex(0x00BCD4);
    g.bg_grad.stops[1].color = lv_color_hex(0x673AB7);
    g.bg_grad.stops[1].frac = 255;
    draw(s, g, 10, 10, 300, 49);
    draw(s, rect(0xFFFF00, 8, LV_OPA_70), 0, 30, 60, 80);
    lv_draw_mask_remove_id(i2);
    lv_draw_mask_remove_id(i1);
    // A short indicator: its corners meet.
    lv_area_t sa = area(20, 70, 45, 109);
    lv_draw_mask_radius_init(&indic, &sa, 20, false);
    i1 = lv_draw_mask_add(&indic, nullptr);
    lv_draw_rect_dsc_t v = g;
    v.bg_grad.dir = LV_GRAD_DIR_VER;
    draw(s, v, 10, 60, 300, 120);
    lv_draw_mask_remove_id(i1);
    // Two masks, one inverted, over a translucent fill and a bordered box.
    lv_draw_mask_radius_param_t in, out;
    lv_area_t ina = area(40, 130, 280, 230), outa = area(120, 150, 200, 210);
    lv_draw_mask_radius_init(&in, &ina, 30, false);
    // Inverted, so it cuts a pill-shaped hole of 81 x 61 into what the first mask keeps.
    lv_draw_mask_radius_init(&out, &outa, LV_RADIUS_CIRCLE, true);
    i1 = lv_draw_mask_add(&in, nullptr);
    i2 = lv_draw_mask_add(&out, nullptr);
    draw(s, rect(0xFF5722, 0, LV_OPA_80), 0, 125, 319, 239);
    lv_draw_rect_dsc_t b = rect(0x3F51B5, 10);
    b.border_width = 5;
    b.border_color = lv_color_hex(0xFFFFFF);
    draw(s, b, 180, 180, 300, 235);
    lv_draw_mask_remove_id(i2);
    lv_draw_mask_remove_id(i1);
}

void scene_blend_modes(Surface &s) {
    // Opaque grey over the whole surface first, so that the modes have something to work on. It
    // also makes screen and layer equal from here on, which is why this scene has the same sum
    // twice in the table.
    draw(s, rect(0x808080, 0), 0, 0, 319, 239);
    const lv_blend_mode_t modes[] = {LV_BLEND_MODE_ADDITIVE, LV_BLEND_MODE_SUBTRACTIVE,
                                     LV_BLEND_MODE_MULTIPLY, LV_BLEND_MODE_REPLACE};
    int x = 5;
    for (lv_blend_mode_t m : modes) {
        lv_draw_rect_dsc_t d = rect(0x3060C0, 14, LV_OPA_80);
        d.blend_mode = m;
        draw(s, d, x, 10, x + 70, 120);
        d.bg_grad.dir = LV_GRAD_DIR_HOR;
        d.bg_grad.stops_count = 2;
        d.bg_grad.stops[0].color = lv_color_hex(0xFF0000);
        d.bg_grad.stops[1].color = lv_color_hex(0x00FF00);
        d.bg_grad.stops[1].frac = 255;
        draw(s, d, x + 10, 130, x + 60, 230);
        // Columns start at 5, 83, 161 and 239. Each is 71 wide, so the last ends at 309, inside
        // the 320 pixels.
        x += 78;
    }
}

void scene_text(Surface &s) {
    lv_draw_label_dsc_t d;
    lv_draw_label_dsc_init(&d);
    d.font = &fixture::kFont;
    d.color = lv_color_hex(0xFFFFFF);
    lv_area_t a = area(5, 5, 300, 100);
    lv_draw_label(&s.ctx, &d, &a, "The resin vat is level; printing can start. AVAV W", nullptr);
    d.opa = LV_OPA_60;
    d.color = lv_color_hex(0xFF8000);
    d.letter_space = 2;
    d.line_space = 3;
    d.decor = LV_TEXT_DECOR_UNDERLINE;
    // 121 pixels is too narrow for the text on one line, so it wraps and the line space comes into
    // play.
    a = area(20, 120, 140, 230);
    lv_draw_label(&s.ctx, &d, &a, "Exposure 2.5 s, lift 6 mm, layer 12 of 480", nullptr);
}

using Scene = void (*)(Surface &);

struct ChecksumCase {
    const char *name;
    Scene scene;
    uint32_t on_screen;  // FNV-1a of the pixels on an opaque dark screen
    uint32_t on_layer;   // and on a transparent layer
};

// The standard 32-bit FNV-1a start value and prime; the multiplication wraps by design.
uint32_t checksum(const Surface &s) {
    uint32_t h = 2166136261u;
    for (const lv_color_t &c : s.px) {
        uint32_t v = c.full;
        // Bytes are taken from the value by shifting, lowest first, so the sum doesn't depend on
        // the machine's byte order. 0xff202428 goes in as 28, 24, 20, ff.
        for (int k = 0; k < 4; k++, v >>= 8) h = (h ^ (v & 0xffu)) * 16777619u;
    }
    return h;
}

// gtest finds this by its name and argument. Without it a failing case would be printed as raw
// bytes, pointers included.
void PrintTo(const ChecksumCase &c, std::ostream *os) {
    *os << c.name;
}

class DrawChecksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(DrawChecksum, SceneKeepsItsPixels) {
    const ChecksumCase &c = GetParam();
    // The scene runs twice on fresh surfaces, so it must leave nothing behind, such as a mask or a
    // changed clip.
    Surface screen(320, 240, 0xff202428u);
    c.scene(screen);
    Surface layer(320, 240, 0x00000000u);
    c.scene(layer);
    char got[64];
    // Written in the form of the table's two last columns, so new sums can be copied straight in
    // after an intended change.
    std::snprintf(got, sizeof got, "0x%08x, 0x%08x", checksum(screen), checksum(layer));
    // EXPECT rather than ASSERT, so one run reports both sums.
    EXPECT_EQ(checksum(screen), c.on_screen) << "now " << got;
    EXPECT_EQ(checksum(layer), c.on_layer) << "now " << got;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, DrawChecksum,
    ::testing::Values(ChecksumCase{"Rects", scene_rects, 0x52d03c43, 0x288049c5},
                      ChecksumCase{"Gradients", scene_gradients, 0xeb9c57cf, 0x04ec3dc2},
                      ChecksumCase{"Shadows", scene_shadows, 0x142dcde0, 0xc9e3fe96},
                      ChecksumCase{"Images", scene_images, 0xf0298226, 0x4e90431b},
                      ChecksumCase{"MaskedFills", scene_masked_fills, 0xe17868bf, 0xbb8c3898},
                      ChecksumCase{"BlendModes", scene_blend_modes, 0x3e95e683, 0x3e95e683},
                      ChecksumCase{"Text", scene_text, 0xa5aee35a, 0x65cec345}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
