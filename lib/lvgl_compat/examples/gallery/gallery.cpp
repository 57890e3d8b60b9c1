// Widget gallery: builds one 1280x720 screen with every basic widget in LVGL's dark default
// theme, renders it headless and writes it to a PNG (argv[1], default "gallery.png"), so the
// renderer and the widgets can be looked at. Owns its display buffers; single-threaded.
#include <cmath>
#include <cstdio>
#include <vector>

#include "lvgl.h"

namespace {
// Draws a screen of LVGL widgets without a display and saves it as a PNG. main sets up LVGL and
// FreeType, registers a display whose flush_cb copies rendered areas into g_panel, loads fonts,
// applies the theme, and then lets the build functions put one card each on the screen. It
// advances LVGL's clock by hand, forces a full redraw and writes g_panel out. The order matters:
// fonts need FreeType started, and widgets take their theme styles when they are created. Fonts,
// pictures and buffers are used by pointer, so they must stay alive until lv_deinit.
constexpr int kW = 1280;
constexpr int kH = 720;
// Absolute paths that a machine may lack; ft_font then returns null and its callers fall back to a
// built-in font or leave the sample out.
constexpr const char *kRoboto =
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf";
constexpr const char *kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// These bytes are U+F00C, a private-use code point that ordinary text fonts lack. Widgets showing
// it therefore select a built-in Montserrat font.
constexpr const char *kSymbolOk = "\xEF\x80\x8C";  // LV_SYMBOL_OK

// Where LVGL renders. Its contents are overwritten by later rendering, so the finished picture is
// gathered in g_panel instead.
std::vector<lv_color_t> g_buf(kW *kH);
std::vector<lv_color_t> g_panel(kW *kH);

// Copies one rendered area to its place in the panel. The area's corners are inclusive, hence the
// + 1, and px is packed at the area's own width rather than the screen's. For x 100 to 149 and y
// 20 to 29, w is 50, and pixel (101, 21) goes from px[51] to g_panel[26981].
void flush_cb(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *px) {
    int w = area->x2 - area->x1 + 1;
    for (int y = area->y1; y <= area->y2; y++)
        for (int x = area->x1; x <= area->x2; x++)
            g_panel[(size_t)y * kW + x] = px[(size_t)(y - area->y1) * w + (x - area->x1)];
    // Hands the draw buffer back. Without this call LVGL would go on waiting for the flush to end
    // before it renders into the buffer again.
    lv_disp_flush_ready(drv);
}

// A picture drawn in code: a soft disc of colour with a transparent outside and a rim.
struct Picture {
    // dsc.data points into this vector. Resizing it, or copying a Picture and dropping the source,
    // would leave a descriptor pointing at freed pixels.
    std::vector<lv_color_t> px;
    lv_img_dsc_t dsc{};
    // Fills the pixels with a gradient from c1 at the top left towards c2 at the bottom right, cut
    // to a rounded rectangle. radius must be at most half of w and of h, or the clamping bounds
    // below cross. A radius of 50 in 100x100 gives a disc; a radius of 0 covers every pixel.
    Picture(int w, int h, int radius, lv_color_t c1, lv_color_t c2) : px((size_t)w * h) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // Rounded-rectangle coverage, 4x4 supersampled at the corners.
                int cov = 0;
                // Tests 16 points in the pixel, at offsets 0.125, 0.375, 0.625 and 0.875 on both
                // axes. The share that falls inside becomes the alpha, which smooths the edge.
                for (int sy = 0; sy < 4; sy++) {
                    for (int sx = 0; sx < 4; sx++) {
                        double fx = x + (sx + 0.5) / 4, fy = y + (sy + 0.5) / 4;
                        // (cx, cy) is the point nearest to the sample in the rectangle inset by
                        // radius. A sample is inside the shape when it lies within radius of that
                        // point, so one test serves the straight edges and the corners alike.
                        double cx = std::fmin(std::fmax(fx, radius), w - radius);
                        double cy = std::fmin(std::fmax(fy, radius), h - radius);
                        if ((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) <=
                            (double)radius * radius)
                            cov++;
                    }
                }
                // The third argument is the weight of the first colour, c2. In a 100x100 picture
                // it runs from 0 at (0, 0) to 252 at (99, 99).
                lv_color_t c = lv_color_mix(c2, c1, (uint8_t)(255 * (x + y) / (w + h)));
                // A light diagonal sheen.
                if (std::abs(x - y) < w / 6) c = lv_color_mix(lv_color_white(), c, 40);
                // Set after the colour mixing, because a mix returns a new colour and would
                // replace the alpha. 16 covered samples give 255, 8 give 127 and 0 gives 0.
                c.ch.alpha = (uint8_t)(cov * 255 / 16);
                px[(size_t)y * w + x] = c;
            }
        }
        // This format tells LVGL that the pixels carry their own alpha; without it the corners
        // would not be transparent.
        dsc.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
        dsc.header.w = (uint32_t)w;
        dsc.header.h = (uint32_t)h;
        dsc.data_size = (uint32_t)(px.size() * sizeof(lv_color_t));
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
    }
};

// Makes a titled panel and returns it as the parent for a group's widgets. Child positions count
// from inside the 14 px padding, and the title sits at the top left, so callers start their
// widgets about 30 px down to clear it.
lv_obj_t *card(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
               const char *title, const lv_font_t *title_font) {
    lv_obj_t *c = lv_obj_create(parent);
    lv_obj_set_pos(c, x, y);
    lv_obj_set_size(c, w, h);
    // Children that reach past the card would otherwise make it scrollable and could bring up
    // scrollbars in the picture.
    lv_obj_clear_flag(c, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_pad_all(c, 14, 0);
    lv_obj_t *t = lv_label_create(c);
    lv_label_set_text(t, title);
    lv_obj_set_style_text_font(t, title_font, 0);
    lv_obj_set_style_text_color(t, lv_palette_lighten(LV_PALETTE_BLUE, 2), 0);
    return c;
}

// A label of the given long mode in a framed box so its size can be seen.
lv_obj_t *mode_label(lv_obj_t *parent, lv_coord_t y, lv_label_long_mode_t mode, const char *text,
                     lv_coord_t h) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_long_mode(l, mode);
    lv_obj_set_pos(l, 0, y);
    // The long modes act on text that doesn't fit, so the width has to be fixed. With
    // LV_SIZE_CONTENT as the height a wrapped label grows with its lines, while the dotted one
    // needs a fixed height to know where to cut.
    lv_obj_set_size(l, 250, h);
    lv_obj_set_style_bg_color(l, lv_color_hex(0x1d2026), 0);
    lv_obj_set_style_bg_opa(l, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(l, 4, 0);
    lv_obj_set_style_pad_hor(l, 6, 0);
    lv_label_set_text(l, text);
    return l;
}

void build_labels(lv_obj_t *scr, const lv_font_t *title) {
    lv_obj_t *c = card(scr, 20, 20, 290, 330, "Labels", title);
    const char *lorem = "The resin vat is level and the build plate is homed; printing can start.";
    mode_label(c, 30, LV_LABEL_LONG_WRAP, lorem, LV_SIZE_CONTENT);
    mode_label(c, 108, LV_LABEL_LONG_DOT, lorem, 48);
    // This label and the circular one move by animation. They show their start position until main
    // has advanced the tick.
    mode_label(c, 162, LV_LABEL_LONG_SCROLL,
               "Scroll: a long file name that rolls back and forth.gcode", 24);
    mode_label(c, 192, LV_LABEL_LONG_SCROLL_CIRCULAR, "Circular: layer 12 of 480, 38 min left. ",
               24);
    mode_label(c, 222, LV_LABEL_LONG_CLIP, "Clip: this line is simply cut at the edge of its box",
               24);
    lv_obj_t *r = lv_label_create(c);
    lv_obj_set_pos(r, 0, 252);
    // Without this flag the #RRGGBB text# marks would be printed as they stand.
    lv_label_set_recolor(r, true);
    lv_label_set_text(r, "Recolour: #4CAF50 ready#, #FFC107 warm#, #F44336 error#");
    lv_obj_t *centred = lv_label_create(c);
    lv_obj_set_pos(centred, 0, 278);
    // Centring shows only when the label is wider than its text; a label sized to its content has
    // no room to shift it.
    lv_obj_set_width(centred, 250);
    lv_obj_set_style_text_align(centred, LV_TEXT_ALIGN_CENTER, 0);
    lv_label_set_text(centred, "centred text");
}

void build_buttons(lv_obj_t *scr, const lv_font_t *title) {
    lv_obj_t *c = card(scr, 20, 370, 290, 330, "Buttons", title);
    const char *names[] = {"Print", "Pause", "Stop"};
    // Shows the normal, checked and disabled looks at y 34, 92 and 150.
    for (int i = 0; i < 3; i++) {
        lv_obj_t *b = lv_btn_create(c);
        lv_obj_set_pos(b, 0, 34 + i * 58);
        lv_obj_set_width(b, 150);
        lv_obj_t *l = lv_label_create(b);
        lv_label_set_text(l, names[i]);
        lv_obj_center(l);
        if (i == 1) lv_obj_add_state(b, LV_STATE_CHECKED);
        if (i == 2) lv_obj_add_state(b, LV_STATE_DISABLED);
    }
    lv_obj_t *p = lv_btn_create(c);
    lv_obj_set_pos(p, 170, 34);
    lv_obj_set_size(p, 76, 76);
    lv_obj_set_style_radius(p, LV_RADIUS_CIRCLE, 0);
    // States are set directly, since no input device is registered that could press anything.
    lv_obj_add_state(p, LV_STATE_PRESSED);
    lv_obj_t *sym = lv_label_create(p);
    lv_label_set_text(sym, kSymbolOk);
    // The symbol needs a font that has it; the theme font may be Roboto.
    lv_obj_set_style_text_font(sym, &lv_font_montserrat_48, 0);
    lv_obj_center(sym);
    lv_obj_t *hint = lv_label_create(c);
    lv_obj_set_pos(hint, 170, 120);
    lv_label_set_text(hint, "pressed");
}

// The image widgets keep pointers to the descriptors inside these pictures, so the caller must
// keep the pictures alive as long as the screen.
void build_images(lv_obj_t *scr, const lv_font_t *title, Picture &pic, Picture &btn_rel,
                  Picture &btn_pr) {
    lv_obj_t *c = card(scr, 330, 20, 420, 330, "Images", title);
    lv_obj_t *plain = lv_img_create(c);
    lv_img_set_src(plain, &pic.dsc);
    lv_obj_set_pos(plain, 0, 40);
    lv_obj_t *rot = lv_img_create(c);
    lv_img_set_src(rot, &pic.dsc);
    lv_obj_set_pos(rot, 135, 40);
    // Angles are in tenths of a degree, so 300 turns the picture by 30 degrees.
    lv_img_set_angle(rot, 300);
    // 256 is full size, so 320 draws the 100 px picture at 125 px.
    lv_img_set_zoom(rot, 320);
    lv_obj_t *tinted = lv_img_create(c);
    lv_img_set_src(tinted, &pic.dsc);
    lv_obj_set_pos(tinted, 285, 40);
    lv_obj_set_style_img_recolor(tinted, lv_palette_main(LV_PALETTE_AMBER), 0);
    // Mixes 60 % amber into the picture's colours but leaves its shape; the opacity set next then
    // fades the whole result.
    lv_obj_set_style_img_recolor_opa(tinted, LV_OPA_60, 0);
    lv_obj_set_style_img_opa(tinted, LV_OPA_80, 0);

    lv_obj_t *ib1 = lv_imgbtn_create(c);
    // The three sources are the left end, the middle and the right end. These buttons use just the
    // middle one.
    lv_imgbtn_set_src(ib1, LV_IMGBTN_STATE_RELEASED, nullptr, &btn_rel.dsc, nullptr);
    lv_imgbtn_set_src(ib1, LV_IMGBTN_STATE_PRESSED, nullptr, &btn_pr.dsc, nullptr);
    lv_obj_set_pos(ib1, 0, 180);
    lv_obj_t *ib2 = lv_imgbtn_create(c);
    lv_imgbtn_set_src(ib2, LV_IMGBTN_STATE_RELEASED, nullptr, &btn_rel.dsc, nullptr);
    lv_imgbtn_set_src(ib2, LV_IMGBTN_STATE_PRESSED, nullptr, &btn_pr.dsc, nullptr);
    lv_obj_set_pos(ib2, 120, 180);
    // Switches ib2 to its second picture, so both sources appear side by side.
    lv_imgbtn_set_state(ib2, LV_IMGBTN_STATE_PRESSED);
    lv_obj_t *sym = lv_img_create(c);
    // LVGL tells a symbol from a file path by the first byte: 0x80 and above means text, drawn
    // with the widget's text font and colour. Hence the text styles on an image below.
    lv_img_set_src(sym, kSymbolOk);
    lv_obj_set_style_text_color(sym, lv_palette_main(LV_PALETTE_GREEN), 0);
    lv_obj_set_style_text_font(sym, &lv_font_montserrat_48, 0);
    lv_obj_set_pos(sym, 260, 200);
}

void build_values(lv_obj_t *scr, const lv_font_t *title) {
    lv_obj_t *c = card(scr, 330, 370, 420, 330, "Bars and sliders", title);
    lv_obj_t *b1 = lv_bar_create(c);
    lv_obj_set_pos(b1, 0, 40);
    lv_obj_set_size(b1, 300, 14);
    lv_bar_set_value(b1, 65, LV_ANIM_OFF);
    lv_obj_t *b2 = lv_bar_create(c);
    lv_obj_set_pos(b2, 0, 70);
    lv_obj_set_size(b2, 300, 14);
    lv_bar_set_mode(b2, LV_BAR_MODE_SYMMETRICAL);
    // Set before the value, because values are clamped to the current range: under the default 0
    // to 100, -40 would become 0. Here zero lies at the middle of the bar, and -40 fills from 30 %
    // to 50 % of its length.
    lv_bar_set_range(b2, -100, 100);
    lv_bar_set_value(b2, -40, LV_ANIM_OFF);
    lv_obj_t *b3 = lv_bar_create(c);
    lv_obj_set_pos(b3, 0, 100);
    lv_obj_set_size(b3, 300, 14);
    lv_bar_set_mode(b3, LV_BAR_MODE_RANGE);
    lv_bar_set_value(b3, 80, LV_ANIM_OFF);
    // A start value is accepted in range mode alone and is limited by the current end value, so
    // the mode and the 80 must come first. The filled part runs from 30 to 80.
    lv_bar_set_start_value(b3, 30, LV_ANIM_OFF);
    // A tall gradient bar like the printing screen's progress bar.
    lv_obj_t *g = lv_bar_create(c);
    lv_obj_set_pos(g, 0, 130);
    lv_obj_set_size(g, 300, 40);
    lv_obj_set_style_radius(g, 20, 0);
    // The indicator is a separate part with its own corners; rounding the main part doesn't round
    // the fill.
    lv_obj_set_style_radius(g, 20, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(g, lv_palette_main(LV_PALETTE_CYAN), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_color(g, lv_palette_main(LV_PALETTE_DEEP_PURPLE), LV_PART_INDICATOR);
    // The second colour has no effect until a gradient direction is set.
    lv_obj_set_style_bg_grad_dir(g, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
    lv_bar_set_value(g, 58, LV_ANIM_OFF);
    lv_obj_t *v = lv_bar_create(c);
    lv_obj_set_pos(v, 330, 40);
    // A bar taller than it is wide runs vertically and fills from the bottom.
    lv_obj_set_size(v, 16, 240);
    lv_bar_set_value(v, 40, LV_ANIM_OFF);

    lv_obj_t *s1 = lv_slider_create(c);
    lv_obj_set_pos(s1, 10, 200);
    lv_obj_set_width(s1, 280);
    lv_slider_set_value(s1, 30, LV_ANIM_OFF);
    lv_obj_t *s2 = lv_slider_create(c);
    lv_obj_set_pos(s2, 10, 250);
    lv_obj_set_width(s2, 280);
    lv_slider_set_mode(s2, LV_SLIDER_MODE_RANGE);
    lv_slider_set_value(s2, 85, LV_ANIM_OFF);
    // Like a bar's start value, the left knob needs range mode and is limited by the right one,
    // which is why 85 is set before 40.
    lv_slider_set_left_value(s2, 40, LV_ANIM_OFF);
    lv_obj_t *sv = lv_slider_create(c);
    lv_obj_set_pos(sv, 370, 40);
    lv_obj_set_size(sv, 10, 240);
    lv_slider_set_value(sv, 70, LV_ANIM_OFF);
}

void build_toggles(lv_obj_t *scr, const lv_font_t *title) {
    lv_obj_t *c = card(scr, 770, 20, 230, 330, "Switches and boxes", title);
    for (int i = 0; i < 3; i++) {
        lv_obj_t *sw = lv_switch_create(c);
        lv_obj_set_pos(sw, 0, 40 + i * 44);
        if (i == 1) lv_obj_add_state(sw, LV_STATE_CHECKED);
        // States are bits, so a widget can be checked and disabled at once.
        if (i == 2) lv_obj_add_state(sw, LV_STATE_CHECKED | LV_STATE_DISABLED);
    }
    const char *texts[] = {"Auto-level", "Heat vat", "Buzzer (off)"};
    for (int i = 0; i < 3; i++) {
        lv_obj_t *cb = lv_checkbox_create(c);
        lv_checkbox_set_text(cb, texts[i]);
        lv_obj_set_pos(cb, 0, 180 + i * 40);
        if (i == 1) lv_obj_add_state(cb, LV_STATE_CHECKED);
        if (i == 2) lv_obj_add_state(cb, LV_STATE_DISABLED);
    }
}

// The picture is 280x260 and starts at (-20, -20), so it reaches past the left, top and right
// edges of the 240x330 card and ends 90 px above the bottom, where the title goes. It has square
// corners, so the rounding seen comes from the card's clipping.
void build_clip_card(lv_obj_t *scr, const lv_font_t *title, Picture &big) {
    // A rounded card with a shadow whose picture is cut by its corners.
    lv_obj_t *c = lv_obj_create(scr);
    lv_obj_set_pos(c, 1020, 20);
    lv_obj_set_size(c, 240, 330);
    lv_obj_set_style_radius(c, 28, 0);
    // A radius shapes the card's own background; children stay square at the corners unless this
    // is on.
    lv_obj_set_style_clip_corner(c, true, 0);
    // No padding and no border, so child coordinates start at the card's outer edge and the
    // picture meets the rounded corners.
    lv_obj_set_style_pad_all(c, 0, 0);
    lv_obj_set_style_border_width(c, 0, 0);
    lv_obj_set_style_shadow_width(c, 40, 0);
    lv_obj_set_style_shadow_ofs_y(c, 10, 0);
    lv_obj_set_style_shadow_color(c, lv_color_black(), 0);
    lv_obj_set_style_shadow_opa(c, LV_OPA_70, 0);
    lv_obj_clear_flag(c, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t *img = lv_img_create(c);
    lv_img_set_src(img, &big.dsc);
    lv_obj_set_pos(img, -20, -20);
    lv_obj_t *t = lv_label_create(c);
    lv_obj_set_style_text_font(t, title, 0);
    lv_label_set_text(t, "Clip corner");
    lv_obj_align(t, LV_ALIGN_BOTTOM_MID, 0, -24);
}

// Either font may be null. Its sample is then left out, and the title falls back to the default
// font.
void build_text(lv_obj_t *scr, const lv_font_t *roboto, const lv_font_t *cjk) {
    lv_obj_t *c = card(scr, 770, 370, 490, 330, "Text", roboto ? roboto : lv_font_default());
    lv_obj_t *big = lv_label_create(c);
    lv_obj_set_pos(big, 0, 40);
    lv_obj_set_style_text_font(big, &lv_font_montserrat_48, 0);
    lv_label_set_text(big, "12:48 / 37%");
    if (roboto) {
        lv_obj_t *r = lv_label_create(c);
        lv_obj_set_pos(r, 0, 120);
        lv_obj_set_style_text_font(r, roboto, 0);
        lv_label_set_text(r, "Roboto Medium: Exposure 2.5 s, lift 6 mm");
    }
    if (cjk) {
        lv_obj_t *z = lv_label_create(c);
        lv_obj_set_pos(z, 0, 170);
        lv_obj_set_style_text_font(z, cjk, 0);
        lv_label_set_text(z,
                          "\xE6\x89\x93\xE5\x8D\xB0\xE5\xAE\x8C\xE6\x88\x90\xEF\xBC\x8C\xE8\xAF\xB7"
                          "\xE5\x8F\x96\xE4\xB8\x8B\xE6\xA8\xA1\xE5\x9E\x8B");
    }
    lv_obj_t *u = lv_label_create(c);
    lv_obj_set_pos(u, 0, 230);
    lv_obj_set_style_text_decor(u, LV_TEXT_DECOR_UNDERLINE, 0);
    lv_label_set_text(u, "Underlined built-in 14 px text");
}

// Opens a font file at a pixel size. Returns null, after a message on stderr, when the file is
// missing or can't be opened, so each caller needs a fallback. path is stored as a pointer and
// must stay valid; the callers pass constants.
const lv_font_t *ft_font(const char *path, uint16_t px) {
    static std::vector<lv_ft_info_t> infos;
    lv_ft_info_t info{};
    info.name = path;
    // In LVGL's FreeType interface this field is the size in pixels, not the boldness.
    info.weight = px;
    info.style = FT_FONT_STYLE_NORMAL;
    // Opening the file first lets the message tell a missing font from one that FreeType refuses.
    if (std::FILE *f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        std::fprintf(stderr, "[ gallery ] font %s not found, using the built-in one\n", path);
        return nullptr;
    }
    if (!lv_ft_font_init(&info)) {
        std::fprintf(stderr, "[ gallery ] font %s could not be opened\n", path);
        return nullptr;
    }
    // Symbols come from the built-in font, as LVGL's FreeType fonts do with a fallback.
    info.font->fallback = px >= 40 ? &lv_font_montserrat_48 : &lv_font_montserrat_14;
    infos.push_back(info);
    return info.font;
}
}  // namespace

int main(int argc, char **argv) {
    const char *out = argc > 1 ? argv[1] : "gallery.png";
    lv_init();
    // Limits the cache to 4 faces, 8 sizes and 4 MiB of glyphs. Must run before the first ft_font
    // call.
    lv_freetype_init(4, 8, 4u << 20);
    // LVGL keeps pointers to the draw buffer record and the driver after registration, so both are
    // static.
    static lv_disp_draw_buf_t draw_buf;
    // The size counts pixels, not bytes. The null means that there is no second buffer.
    lv_disp_draw_buf_init(&draw_buf, g_buf.data(), nullptr, (uint32_t)g_buf.size());
    static lv_disp_drv_t drv;
    lv_disp_drv_init(&drv);
    drv.hor_res = kW;
    drv.ver_res = kH;
    drv.draw_buf = &draw_buf;
    drv.flush_cb = flush_cb;
    lv_disp_t *disp = lv_disp_drv_register(&drv);

    const lv_font_t *roboto = ft_font(kRoboto, 20);
    const lv_font_t *roboto_title = ft_font(kRoboto, 22);
    const lv_font_t *cjk = ft_font(kCjk, 26);
    const lv_font_t *body = roboto ? roboto : lv_font_default();
    // The true selects the dark variant. The theme is set before the cards are built because LVGL
    // styles a widget as it is created.
    lv_theme_t *th = lv_theme_default_init(disp, lv_palette_main(LV_PALETTE_BLUE),
                                           lv_palette_main(LV_PALETTE_RED), true, body);
    lv_disp_set_theme(disp, th);

    lv_obj_t *scr = lv_scr_act();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x1a2330), 0);
    lv_obj_set_style_bg_grad_color(scr, lv_color_hex(0x0b0d10), 0);
    lv_obj_set_style_bg_grad_dir(scr, LV_GRAD_DIR_VER, 0);

    // These live in main's scope so that they outlast the drawing and the lv_deinit call.
    Picture pic(100, 100, 50, lv_palette_main(LV_PALETTE_CYAN), lv_palette_main(LV_PALETTE_PURPLE));
    Picture btn_rel(100, 100, 22, lv_palette_main(LV_PALETTE_BLUE),
                    lv_palette_darken(LV_PALETTE_INDIGO, 2));
    Picture btn_pr(100, 100, 22, lv_palette_darken(LV_PALETTE_BLUE, 3),
                   lv_palette_darken(LV_PALETTE_INDIGO, 4));
    Picture big(280, 260, 0, lv_palette_main(LV_PALETTE_ORANGE), lv_palette_main(LV_PALETTE_PINK));

    const lv_font_t *title = roboto_title ? roboto_title : lv_font_default();
    build_labels(scr, title);
    build_buttons(scr, title);
    build_images(scr, title, pic, btn_rel, btn_pr);
    build_values(scr, title);
    build_toggles(scr, title);
    build_clip_card(scr, title, big);
    build_text(scr, roboto, cjk);

    // Run a second of animations so the rolling labels are caught mid-way.
    for (int i = 0; i < 120; i++) {
        // LVGL has no other clock here. 120 steps of 10 ms make 1200 ms of LVGL time, passed
        // without sleeping, so the animations don't depend on the machine's speed.
        lv_tick_inc(10);
        // Runs the animation and refresh timers, so flush_cb is already called from here.
        lv_timer_handler();
    }
    // Marks the whole screen as changed, so the immediate refresh below rewrites every pixel of
    // g_panel in one consistent state.
    lv_obj_invalidate(scr);
    lv_refr_now(disp);
    int rc = lv_png_write_argb8888(out, g_panel.data(), kW, kH, kW);
    if (rc == 0) std::printf("gallery written to %s\n", out);
    // Widgets and styles go before the FreeType library whose fonts they use.
    lv_deinit();
    lv_freetype_destroy();
    return rc == 0 ? 0 : 1;
}
