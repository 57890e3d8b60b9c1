// Widget gallery, second page: text areas, button matrix, keyboard, spin box, QR code, span
// group, spinner, tile view, GIF and animated image, and a focus group, rendered headless into
// a PNG (argv[1], default "gallery_part2.png"). Writes a small GIF into a temporary folder.
#include <gif_lib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lvgl.h"

namespace {
// Renders a second set of widgets headless and saves the picture as a PNG. main registers a
// display whose flush_cb gathers the output in g_panel, writes a small GIF into a temporary folder
// and makes that folder the root of LVGL's file access, so the GIF must exist before
// build_spinner_gif opens it. The build functions then add their cards to the active screen. Some
// widgets keep pointers to arrays and descriptors they are given, which is why those are static or
// live in main. After a short run of simulated time the screen is redrawn and written, and the
// folder is removed.
constexpr int kW = 1280;
constexpr int kH = 720;

std::vector<lv_color_t> g_buf(kW *kH);
std::vector<lv_color_t> g_panel(kW *kH);

// LVGL calls this for a finished area. Source rows are w pixels apart and panel rows kW apart: for
// an area starting at (640, 290) with w 620, pixel (640, 291) comes from px[620].
void flush_cb(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *px) {
    int w = area->x2 - area->x1 + 1;
    for (int y = area->y1; y <= area->y2; y++)
        for (int x = area->x1; x <= area->x2; x++)
            g_panel[(size_t)y * kW + x] = px[(size_t)(y - area->y1) * w + (x - area->x1)];
    // Must follow the copy, since LVGL may reuse px as soon as it is told that the flush is done.
    lv_disp_flush_ready(drv);
}

// The returned panel has 12 px of padding, and children are placed from inside it. The title
// occupies the top line, so widgets placed there would overlap it.
lv_obj_t *card(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
               const char *title) {
    lv_obj_t *c = lv_obj_create(parent);
    lv_obj_set_pos(c, x, y);
    lv_obj_set_size(c, w, h);
    lv_obj_clear_flag(c, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_pad_all(c, 12, 0);
    lv_obj_t *t = lv_label_create(c);
    lv_label_set_text(t, title);
    lv_obj_set_style_text_color(t, lv_palette_lighten(LV_PALETTE_BLUE, 2), 0);
    return c;
}

// The looks LVGL's default theme gives these widgets, set by hand.
void style_keys(lv_obj_t *m) {
    // The matrix body is made invisible here; what shows are the keys, which are styled through
    // LV_PART_ITEMS.
    lv_obj_set_style_bg_opa(m, LV_OPA_TRANSP, 0);
    lv_obj_set_style_border_width(m, 0, 0);
    lv_obj_set_style_pad_all(m, 6, 0);
    lv_obj_set_style_pad_gap(m, 6, 0);
    lv_obj_set_style_bg_opa(m, LV_OPA_COVER, LV_PART_ITEMS);
    lv_obj_set_style_bg_color(m, lv_color_hex(0x3a3f47), LV_PART_ITEMS);
    lv_obj_set_style_radius(m, 6, LV_PART_ITEMS);
    lv_obj_set_style_text_color(m, lv_color_white(), LV_PART_ITEMS);
    lv_obj_set_style_bg_color(m, lv_color_hex(0x24282e),
                              (lv_style_selector_t)LV_PART_ITEMS | LV_STATE_CHECKED);
    // When a key is both checked and pressed, LVGL prefers the state with the higher value, so the
    // pressed colour wins.
    lv_obj_set_style_bg_color(m, lv_palette_main(LV_PALETTE_BLUE),
                              (lv_style_selector_t)LV_PART_ITEMS | LV_STATE_PRESSED);
    lv_obj_set_style_text_opa(m, LV_OPA_40, (lv_style_selector_t)LV_PART_ITEMS | LV_STATE_DISABLED);
}

// The cursor is drawn as a 2 px left border on the cursor part and is styled for the focused state
// alone, so an area without focus gets no cursor from here.
void style_textarea(lv_obj_t *ta) {
    lv_obj_set_style_bg_color(ta, lv_color_hex(0x1d2026), 0);
    lv_obj_set_style_bg_opa(ta, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(ta, 6, 0);
    lv_obj_set_style_pad_all(ta, 10, 0);
    lv_obj_set_style_border_color(ta, lv_palette_main(LV_PALETTE_BLUE), LV_STATE_FOCUSED);
    lv_obj_set_style_border_width(ta, 2, LV_STATE_FOCUSED);
    lv_obj_set_style_border_color(ta, lv_palette_main(LV_PALETTE_BLUE),
                                  (lv_style_selector_t)LV_PART_CURSOR | LV_STATE_FOCUSED);
    lv_obj_set_style_border_width(ta, 2, (lv_style_selector_t)LV_PART_CURSOR | LV_STATE_FOCUSED);
    lv_obj_set_style_border_side(ta, LV_BORDER_SIDE_LEFT,
                                 (lv_style_selector_t)LV_PART_CURSOR | LV_STATE_FOCUSED);
    lv_obj_set_style_pad_left(ta, -1, LV_PART_CURSOR);
    lv_obj_set_style_text_color(ta, lv_color_hex(0x8a919c), LV_PART_TEXTAREA_PLACEHOLDER);
}

// Writes four 64x64 frames. ok is cleared by the first failing call and ends both loops, but the
// clean-up at the end still runs. Returns true when the frames were written and the file closed
// without error.
bool write_demo_gif(const std::string &path) {
    int err = 0;
    // The false lets giflib overwrite an existing file.
    GifFileType *g = EGifOpenFileName(path.c_str(), false, &err);
    if (!g) return false;
    GifColorType colors[4] = {
        {0x1a, 0x23, 0x30}, {0xff, 0x7c, 0x3f}, {0x2f, 0xa9, 0x76}, {0xff, 0xff, 0xff}};
    // The number of colours must be a power of two. giflib copies the table, so the local array
    // isn't needed afterwards.
    ColorMapObject *map = GifMakeMapObject(4, colors);
    bool ok = EGifPutScreenDesc(g, 64, 64, 2, 0, map) == GIF_OK;
    for (int f = 0; f < 4 && ok; f++) {
        GraphicsControlBlock gcb{};
        // GIF delays are in hundredths of a second: 10 is 100 ms a frame, 400 ms for the four.
        gcb.DelayTime = 10;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        // The control block applies to the image that follows it, so the extension has to be
        // written before the image descriptor.
        ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, (int)n, ext) == GIF_OK &&
             EGifPutImageDesc(g, 0, 0, 64, 64, false, nullptr) == GIF_OK;
        // A disc that moves right frame by frame.
        for (int y = 0; y < 64 && ok; y++) {
            GifPixelType row[64];
            for (int x = 0; x < 64; x++) {
                // The centre moves through x 12, 25, 38 and 51.
                int dx = x - (12 + f * 13), dy = y - 32;
                // 121 is 11 squared and the test is strict, so the disc reaches 10 px from its
                // centre. In the last frame it ends at x 61, inside the 64. Its colour alternates
                // between entries 1 and 2, and the line at y 52 lies below it, since the disc ends
                // at y 42.
                row[x] = (GifPixelType)(dx * dx + dy * dy < 121 ? 1 + f % 2 : (y == 52 ? 3 : 0));
            }
            ok = EGifPutLine(g, row, 64) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // The close comes first in the expression so that it also runs after an earlier failure; with
    // the operands swapped, a failed write would leave the file open.
    return EGifCloseFile(g, &err) == GIF_OK && ok;
}

// A plain rectangle of one ARGB colour. The descriptor points into px, so a Picture must stay
// where it is and outlive the widgets that show it.
struct Picture {
    std::vector<uint32_t> px;
    lv_img_dsc_t dsc{};
    Picture(int w, int h, uint32_t argb) : px((size_t)w * h, argb) {
        dsc.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
        dsc.header.w = (uint32_t)w;
        dsc.header.h = (uint32_t)h;
        // Four bytes a pixel: 64x64 gives 16384.
        dsc.data_size = (uint32_t)(px.size() * 4);
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
    }
};

void build_text_entry(lv_obj_t *scr, lv_group_t *group) {
    lv_obj_t *c = card(scr, 20, 20, 400, 250, "Text areas, focus group");
    lv_obj_t *name = lv_textarea_create(c);
    style_textarea(name);
    lv_textarea_set_one_line(name, true);
    lv_textarea_set_text(name, "Korvo Q9X");
    lv_obj_set_width(name, LV_PCT(100));
    lv_obj_set_pos(name, 0, 30);
    lv_obj_t *pwd = lv_textarea_create(c);
    style_textarea(pwd);
    lv_textarea_set_one_line(pwd, true);
    lv_textarea_set_password_mode(pwd, true);
    // A time of 0 hides characters at once; otherwise LVGL shows a newly typed one for a moment.
    lv_textarea_set_password_show_time(pwd, 0);
    lv_textarea_set_text(pwd, "secret");
    lv_obj_set_width(pwd, LV_PCT(100));
    lv_obj_set_pos(pwd, 0, 95);
    lv_obj_t *empty = lv_textarea_create(c);
    style_textarea(empty);
    lv_textarea_set_one_line(empty, true);
    lv_textarea_set_placeholder_text(empty, "Placeholder");
    lv_obj_set_width(empty, LV_PCT(100));
    lv_obj_set_pos(empty, 0, 160);
    lv_group_add_obj(group, name);
    lv_group_add_obj(group, pwd);
    lv_group_add_obj(group, empty);
    // Focus works through the group, so the area must have been added first. It puts the area in
    // the focused state, which brings out the border and cursor set by style_textarea.
    lv_group_focus_obj(name);
    // Positions count from 0 before the first character, so the cursor stands between the fifth
    // and sixth.
    lv_textarea_set_cursor_pos(name, 5);
}

void build_matrix(lv_obj_t *scr) {
    // The matrix keeps this pointer instead of copying the texts, so the array is static. The line
    // break starts a new row and takes no index: Checked is key 3, Off 4 and Wide 5.
    static const char *map[] = {"1", "2", "3", "\n", "Checked", "Off", "Wide", ""};
    lv_obj_t *c = card(scr, 440, 20, 400, 250, "Button matrix");
    lv_obj_t *m = lv_btnmatrix_create(c);
    style_keys(m);
    lv_btnmatrix_set_map(m, map);
    lv_obj_set_size(m, LV_PCT(100), 180);
    lv_obj_set_pos(m, 0, 30);
    // Key settings follow the map, because they refer to keys that the map creates.
    lv_btnmatrix_set_btn_ctrl(m, 3, LV_BTNMATRIX_CTRL_CHECKED);
    lv_btnmatrix_set_btn_ctrl(m, 4, LV_BTNMATRIX_CTRL_DISABLED);
    // Widths are shares of the row. With 1 + 1 + 2 in the second row, key 5 takes half of it.
    lv_btnmatrix_set_btn_width(m, 5, 2);
    // One key recoloured through the draw-part hook.
    lv_obj_add_event_cb(
        m,
        [](lv_event_t *e) {
            lv_obj_draw_part_dsc_t *d = lv_event_get_draw_part_dsc(e);
            // Other parts of the widget raise the same event with their own ids, so the class is
            // checked before the id is read as a key number. The change is made to the descriptor
            // of this one drawing, leaving the style as it is.
            if (d->class_p == &lv_btnmatrix_class && d->id == 5)
                d->rect_dsc->bg_color = lv_color_hex(0xFF7C3F);
        },
        LV_EVENT_DRAW_PART_BEGIN, nullptr);
}

void build_spinbox(lv_obj_t *scr) {
    lv_obj_t *c = card(scr, 860, 20, 400, 120, "Spin box");
    lv_obj_set_style_pad_bottom(c, 20, 0);
    lv_obj_t *sb = lv_spinbox_create(c);
    lv_spinbox_set_range(sb, -30, 50);
    // Three digits with the point after the first. The value stays an integer, so the range -30 to
    // 50 reads as -0.30 to +0.50 and a step of 10 as 0.10.
    lv_spinbox_set_digit_format(sb, 3, 1);
    lv_spinbox_set_step(sb, 10);
    // Less than one step below zero, so the increment crosses it: the sign is flipped first,
    // giving 5, and then 10 is added, giving 15.
    lv_spinbox_set_value(sb, -5);
    lv_spinbox_increment(sb);  // mirrors across zero: +0.15
    lv_obj_set_width(sb, 140);
    lv_obj_align(sb, LV_ALIGN_BOTTOM_MID, 0, 0);
    lv_obj_set_style_text_align(sb, LV_TEXT_ALIGN_CENTER, 0);
    for (int dir = -1; dir <= 1; dir += 2) {
        lv_obj_t *b = lv_btn_create(c);
        lv_obj_set_size(b, 50, 50);
        // Placed against the spin box's present position, so its size and alignment must be
        // settled before this. A later move of the box wouldn't take the buttons along. The offset
        // leaves a 10 px gap on both sides.
        lv_obj_align_to(b, sb, dir < 0 ? LV_ALIGN_OUT_LEFT_MID : LV_ALIGN_OUT_RIGHT_MID, dir * 10,
                        0);
        lv_obj_t *l = lv_label_create(b);
        lv_label_set_text(l, dir < 0 ? LV_SYMBOL_MINUS : LV_SYMBOL_PLUS);
        lv_obj_center(l);
    }
}

// gif_path is an LVGL path with a drive letter, not a system path. The pictures behind frames must
// outlive the screen.
void build_spinner_gif(lv_obj_t *scr, const std::string &gif_path, Picture *frames[3]) {
    lv_obj_t *c = card(scr, 860, 150, 400, 120, "Spinner, GIF, animated image");
    // One turn takes 1000 ms and the moving arc spans 60 degrees.
    lv_obj_t *sp = lv_spinner_create(c, 1000, 60);
    lv_obj_set_size(sp, 70, 70);
    lv_obj_set_pos(sp, 0, 22);
    lv_obj_set_style_arc_width(sp, 8, LV_PART_MAIN);
    lv_obj_set_style_arc_color(sp, lv_color_hex(0x3a3f47), LV_PART_MAIN);
    lv_obj_set_style_arc_width(sp, 8, LV_PART_INDICATOR);
    lv_obj_set_style_arc_color(sp, lv_palette_main(LV_PALETTE_BLUE), LV_PART_INDICATOR);
    lv_obj_set_style_arc_rounded(sp, true, LV_PART_INDICATOR);
    lv_obj_t *gif = lv_gif_create(c);
    lv_gif_set_src(gif, gif_path.c_str());
    lv_obj_set_pos(gif, 120, 26);
    // The animated image keeps the pointer to this list, so it must not be on the stack.
    static lv_img_dsc_t *list[3];
    for (int i = 0; i < 3; i++) list[i] = &frames[i]->dsc;
    lv_obj_t *ai = lv_animimg_create(c);
    lv_animimg_set_src(ai, list, 3);
    // Time for the whole round: 900 ms over three pictures is 300 ms each. Source, duration and
    // repeat count are set before the start, which launches the animation with them.
    lv_animimg_set_duration(ai, 900);
    lv_animimg_set_repeat_count(ai, LV_ANIM_REPEAT_INFINITE);
    lv_animimg_start(ai);
    lv_obj_set_pos(ai, 240, 26);
}

void build_qr(lv_obj_t *scr) {
    lv_obj_t *c = card(scr, 20, 290, 250, 270, "QR code");
    static const char text[] = "https://example.invalid/android-download";
    lv_obj_t *qr = lv_qrcode_create(c, 180, lv_color_black(), lv_color_white());
    // The length leaves out the terminating NUL, which would otherwise become part of the code.
    lv_qrcode_update(qr, text, sizeof text - 1);
    lv_obj_set_style_border_color(qr, lv_color_white(), 0);
    // A white border gives the code the light margin that scanners need against the dark card.
    lv_obj_set_style_border_width(qr, 10, 0);
    lv_obj_set_style_radius(qr, 8, 0);
    lv_obj_align(qr, LV_ALIGN_BOTTOM_MID, 0, 0);
}

void build_spans(lv_obj_t *scr) {
    lv_obj_t *c = card(scr, 290, 290, 330, 270, "Span group");
    lv_obj_t *sg = lv_spangroup_create(c);
    // Break mode wraps the spans at the fixed width and lets the height follow the text.
    lv_spangroup_set_mode(sg, LV_SPAN_MODE_BREAK);
    lv_obj_set_width(sg, LV_PCT(100));
    lv_obj_set_pos(sg, 0, 30);
    lv_obj_set_style_text_color(sg, lv_color_white(), 0);
    lv_span_t *a = lv_spangroup_new_span(sg);
    lv_span_set_text(a, "Release the plate about ");
    lv_span_t *b = lv_spangroup_new_span(sg);
    lv_span_set_text(b, "2.5 mm");
    // The span's style is changed directly, which the group doesn't notice by itself.
    lv_style_set_text_color(&b->style, lv_color_hex(0xFF7C3F));
    lv_style_set_text_decor(&b->style, LV_TEXT_DECOR_UNDERLINE);
    lv_style_set_text_font(&b->style, &lv_font_montserrat_48);
    lv_span_t *d = lv_spangroup_new_span(sg);
    lv_span_set_text(d, " before tightening the four screws again.");
    // Makes the group measure itself again with the texts and styles set above; the large font in
    // the middle span changes the line height.
    lv_spangroup_refr_mode(sg);
}

void build_tiles(lv_obj_t *scr) {
    lv_obj_t *c = card(scr, 640, 290, 620, 130, "Tile view (tile 1 of 2 shown)");
    lv_obj_t *tv = lv_tileview_create(c);
    lv_obj_set_size(tv, LV_PCT(100), 80);
    lv_obj_set_pos(tv, 0, 24);
    lv_obj_set_style_bg_color(tv, lv_color_hex(0x24282e), 0);
    lv_obj_set_style_bg_opa(tv, LV_OPA_COVER, 0);
    for (int i = 0; i < 2; i++) {
        // The direction says where a swipe may lead from this tile: right from column 0 and left
        // from column 1.
        lv_obj_t *t = lv_tileview_add_tile(tv, (uint8_t)i, 0, i == 0 ? LV_DIR_RIGHT : LV_DIR_LEFT);
        lv_obj_t *l = lv_label_create(t);
        lv_label_set_text_fmt(l, "Tile %d", i);
        lv_obj_center(l);
    }
    // Columns count from 0, so this shows the tile labelled 1. It comes after the tiles exist, and
    // without animation the view is there at once.
    lv_obj_set_tile_id(tv, 1, 0, LV_ANIM_OFF);
}

void build_keyboard(lv_obj_t *scr) {
    lv_obj_t *c = card(scr, 640, 430, 620, 270, "Keyboard");
    lv_obj_t *ta = lv_textarea_create(c);
    style_textarea(ta);
    // Has to follow style_textarea, whose 10 px padding on all sides it replaces at the top and
    // bottom.
    lv_obj_set_style_pad_ver(ta, 4, 0);
    lv_textarea_set_one_line(ta, true);
    lv_obj_set_width(ta, 300);
    lv_obj_align(ta, LV_ALIGN_TOP_RIGHT, 0, -6);
    lv_obj_t *kb = lv_keyboard_create(c);
    style_keys(kb);
    lv_obj_set_size(kb, LV_PCT(100), 205);
    // Links the two, so that key presses would go to this area. The text below is inserted by a
    // direct call.
    lv_keyboard_set_textarea(kb, ta);
    lv_textarea_add_text(ta, "typed by keys");
}
}  // namespace

int main(int argc, char **argv) {
    const char *out = argc > 1 ? argv[1] : "gallery_part2.png";
    lv_init();
    // The registered display goes on using this record and the driver, hence static.
    static lv_disp_draw_buf_t draw_buf;
    lv_disp_draw_buf_init(&draw_buf, g_buf.data(), nullptr, (uint32_t)g_buf.size());
    static lv_disp_drv_t drv;
    lv_disp_drv_init(&drv);
    drv.hor_res = kW;
    drv.ver_res = kH;
    drv.draw_buf = &draw_buf;
    drv.flush_cb = flush_cb;
    lv_disp_t *disp = lv_disp_drv_register(&drv);
    lv_theme_t *th =
        lv_theme_default_init(disp, lv_palette_main(LV_PALETTE_BLUE),
                              lv_palette_main(LV_PALETTE_RED), true, lv_font_default());
    lv_disp_set_theme(disp, th);

    // A writable array, because mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/lv_gallery2_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    // Maps LVGL's file paths into the temporary folder, so S:/demo.gif finds the file written
    // next.
    lv_fs_stdio_set_root((dir + "/").c_str());
    // A failure here is reported but not fatal; the other widgets are still drawn.
    if (!write_demo_gif(dir + "/demo.gif"))
        std::fprintf(stderr, "[ gallery ] could not write the GIF\n");

    lv_obj_t *scr = lv_scr_act();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x151a20), 0);
    lv_group_t *group = lv_group_create();
    // Kept in main, because the animated image reads their pixels until lv_deinit.
    Picture f0(64, 64, 0xFFFF7C3F), f1(64, 64, 0xFF2FA976), f2(64, 64, 0xFF2196F3);
    Picture *frames[3] = {&f0, &f1, &f2};

    build_text_entry(scr, group);
    build_matrix(scr);
    build_spinbox(scr);
    build_spinner_gif(scr, "S:/demo.gif", frames);
    build_qr(scr);
    build_spans(scr);
    build_tiles(scr);
    build_keyboard(scr);

    // Run a little so the spinner, the GIF and the animated image are caught mid-way.
    for (int i = 0; i < 35; i++) {
        // 35 steps of 10 ms make 350 ms of LVGL time: three GIF delays of 100 ms and one 300 ms
        // picture step fit into it.
        lv_tick_inc(10);
        lv_timer_handler();
    }
    // Forces a full redraw, so the saved picture shows every widget at the same moment.
    lv_obj_invalidate(scr);
    lv_refr_now(disp);
    int rc = lv_png_write_argb8888(out, g_panel.data(), kW, kH, kW);
    if (rc == 0) std::printf("gallery written to %s\n", out);
    // Deleted while LVGL still runs, since lv_deinit takes down the memory that the group lives
    // in.
    lv_group_del(group);
    lv_deinit();
    // Comes after lv_deinit, when the GIF widget no longer needs its file.
    std::filesystem::remove_all(dir);
    return rc == 0 ? 0 : 1;
}
