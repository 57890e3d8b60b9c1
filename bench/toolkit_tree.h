// The printing-screen-like toolkit tree the toolkit benchmarks draw (see bench_toolkit.cpp),
// shared with the benchmarks that compare the real printing screen with it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "lvgl.h"

namespace {
// The tree is placed in absolute pixels for this size, so a change here means moving the objects
// in build() too. A full frame is 921,600 pixels.
constexpr int kW = 1280;
constexpr int kH = 720;
constexpr const char *kRoboto =
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf";

// A generated image that owns its pixels. dsc.data points into px, so the object must outlive
// every widget showing it, and a copy's descriptor would still point at the original's pixels.
struct Picture {
    std::vector<lv_color_t> px;
    lv_img_dsc_t dsc{};
    Picture(int w, int h, int radius, uint32_t rgb) : px((size_t)w * h) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // Distance into a corner zone, 0 between the zones. For width 144 and radius 24, x
                // = 0 gives 24, x = 23 gives 1, x = 120 gives 1 and x = 143 gives 24. With radius
                // 0 it stays 0, so the whole rectangle is opaque.
                int dx = x < radius ? radius - x : x >= w - radius ? x - (w - radius - 1) : 0;
                int dy = y < radius ? radius - y : y >= h - radius ? y - (h - radius - 1) : 0;
                bool in = dx * dx + dy * dy <= radius * radius;
                lv_color_t c = lv_color_hex(rgb);
                // Blends in 0 to 63 parts of 255 of white in a repeating diagonal pattern, so the
                // picture is not one flat colour: x = 20, y = 10 gives 70 & 63 = 6.
                c = lv_color_mix(lv_color_white(), c, (uint8_t)((x * 3 + y) & 63));
                // Set after the mix, which produces a new colour and would overwrite the alpha.
                c.ch.alpha = in ? 255 : 0;
                px[(size_t)y * w + x] = c;
            }
        }
        dsc.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
        dsc.header.w = (uint32_t)w;
        dsc.header.h = (uint32_t)h;
        dsc.data_size = (uint32_t)(px.size() * sizeof(lv_color_t));
        dsc.data = reinterpret_cast<const uint8_t *>(px.data());
    }
};

// Owns all that LVGL keeps pointers to: the frame, the draw buffer, the driver, the fonts and the
// pictures. LVGL's state is global and this type starts and stops it, so only one instance may
// live at a time.
struct PrintingScreen {
    std::vector<lv_color_t> buf = std::vector<lv_color_t>((size_t)kW * kH);
    lv_disp_draw_buf_t draw_buf{};
    lv_disp_drv_t drv{};
    lv_disp_t *disp = nullptr;
    lv_ft_info_t ft_small{}, ft_big{};
    // Built-in fonts, used unless load_fonts() replaces them; each size falls back by itself.
    const lv_font_t *small = &lv_font_montserrat_14;
    const lv_font_t *big = &lv_font_montserrat_48;
    Picture icon{144, 144, 24, 0x2196F3};
    Picture photo{400, 300, 0, 0xFF9800};
    Picture row_icon{32, 32, 8, 0x4CAF50};
    // Kept from build() for the benchmarks that change a value or a text.
    lv_obj_t *bar = nullptr;
    lv_obj_t *time_label = nullptr;

    // The order matters: the driver is filled before it is registered, and the fonts are chosen
    // before build() reads them. The closing refresh keeps the first draw out of the measurements.
    PrintingScreen() {
        lv_init();
        // The size counts pixels, not bytes. The buffer holds a whole screen, so a redraw is not
        // split into bands.
        lv_disp_draw_buf_init(&draw_buf, buf.data(), nullptr, (uint32_t)buf.size());
        lv_disp_drv_init(&drv);
        drv.hor_res = kW;
        drv.ver_res = kH;
        drv.draw_buf = &draw_buf;
        // The pixels stay in buf, where the frame checksum reads them. Without the ready call LVGL
        // would wait for this flush forever.
        drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
            lv_disp_flush_ready(d);
        };
        disp = lv_disp_drv_register(&drv);
        load_fonts();
        build(lv_scr_act());
        lv_refr_now(disp);
    }
    ~PrintingScreen() {
        lv_deinit();
        lv_freetype_destroy();
    }

    void load_fonts() {
        // Opening the file only tests that it exists. Without it FreeType is not started and the
        // built-in fonts stay, which changes the frame, so checksums compare only between runs
        // with the same fonts.
        if (std::FILE *f = std::fopen(kRoboto, "rb")) {
            std::fclose(f);
        } else {
            return;
        }
        // Room for 2 faces and 4 sizes, with a glyph cache of 2 << 20 = 2,097,152 bytes.
        lv_freetype_init(2, 4, 2u << 20);
        ft_small.name = kRoboto;
        ft_small.weight = 14;
        ft_big.name = kRoboto;
        ft_big.weight = 48;
        if (lv_ft_font_init(&ft_small)) small = ft_small.font;
        if (lv_ft_font_init(&ft_big)) big = ft_big.font;
    }

    // Removes the theme's background, border and padding, so a child at 0, 0 sits exactly in the
    // corner and each caller pays only for the styles it sets.
    lv_obj_t *plain(lv_obj_t *parent) {
        lv_obj_t *o = lv_obj_create(parent);
        lv_obj_remove_style_all(o);
        lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
        return o;
    }

    // Siblings are drawn in the order they are created, so the overlay made last lies on top. The
    // labels inherit the white text colour set on the screen.
    void build(lv_obj_t *scr) {
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x20242c), 0);
        lv_obj_set_style_bg_grad_color(scr, lv_color_hex(0x0b0d10), 0);
        lv_obj_set_style_bg_grad_dir(scr, LV_GRAD_DIR_VER, 0);
        lv_obj_set_style_text_color(scr, lv_color_white(), 0);
        lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);

        for (int i = 0; i < 4; i++) {
            lv_obj_t *b = lv_imgbtn_create(scr);
            lv_imgbtn_set_src(b, LV_IMGBTN_STATE_RELEASED, nullptr, &icon.dsc, nullptr);
            // The buttons start at y = 40, 204, 368 and 532. Each 144-pixel icon ends 2 pixels
            // above its caption: the first at 184, with the caption at 186.
            lv_obj_set_pos(b, 40, 40 + i * 164);
            lv_obj_t *cap = lv_label_create(scr);
            lv_obj_set_style_text_font(cap, small, 0);
            lv_label_set_text(cap, i % 2 ? "Pause" : "Settings");
            lv_obj_set_pos(cap, 44, 186 + i * 164);
        }
        lv_obj_t *title = lv_label_create(scr);
        lv_obj_set_style_text_font(title, small, 0);
        lv_label_set_text(title, "benchy_v2_0.05mm.goo");
        lv_obj_set_pos(title, 220, 20);
        for (int i = 0; i < 5; i++) {
            lv_obj_t *st = lv_img_create(scr);
            lv_img_set_src(st, &row_icon.dsc);
            lv_obj_set_pos(st, 1040 + i * 44, 10);
        }
        lv_obj_t *card = plain(scr);
        lv_obj_set_pos(card, 220, 60);
        lv_obj_set_size(card, 400, 400);
        lv_obj_set_style_radius(card, 24, 0);
        // Makes the card's radius cut its children too. The photo has square corners and fills the
        // top 300 of 400 rows, so its two upper corners go through the mask.
        lv_obj_set_style_clip_corner(card, true, 0);
        lv_obj_set_style_bg_opa(card, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(card, lv_color_hex(0x2a2f38), 0);
        lv_obj_t *img = lv_img_create(card);
        lv_img_set_src(img, &photo.dsc);

        for (int r = 0; r < 6; r++) {
            lv_obj_t *row = plain(scr);
            // Rows are 60 high with a gap of 6; the sixth starts at 390 and ends at 450, clear of
            // the bar at 560.
            lv_obj_set_pos(row, 660, 60 + r * 66);
            lv_obj_set_size(row, 580, 60);
            lv_obj_t *ic = lv_img_create(row);
            lv_img_set_src(ic, &row_icon.dsc);
            lv_obj_set_pos(ic, 0, 14);
            lv_obj_t *name = lv_label_create(row);
            lv_obj_set_style_text_font(name, small, 0);
            lv_label_set_text(name, "Exposure time");
            lv_obj_set_pos(name, 48, 20);
            lv_obj_t *val = lv_label_create(row);
            lv_obj_set_style_text_font(val, big, 0);
            // Gives each row its own text: r = 0 shows "1.0 s" and r = 4 shows "5.2 s", from 12 %
            // 10.
            lv_label_set_text_fmt(val, "%d.%d s", r + 1, r * 3 % 10);
            lv_obj_set_pos(val, 300, 0);
            if (r == 0) time_label = val;
            lv_obj_t *unit = lv_label_create(row);
            lv_obj_set_style_text_font(unit, small, 0);
            lv_label_set_text(unit, "layer");
            lv_obj_set_pos(unit, 500, 20);
            lv_obj_t *line = plain(row);
            lv_obj_set_style_bg_opa(line, LV_OPA_30, 0);
            lv_obj_set_style_bg_color(line, lv_color_white(), 0);
            lv_obj_set_size(line, 580, 1);
            lv_obj_set_pos(line, 0, 59);
        }
        bar = lv_bar_create(scr);
        // Position and size match kBarArea in bench_toolkit.cpp, whose fill is the yardstick for
        // the bar cases, so change both together.
        lv_obj_set_pos(bar, 220, 560);
        lv_obj_set_size(bar, 973, 40);
        // Half the height of 40, which makes the ends full half circles.
        lv_obj_set_style_radius(bar, 20, 0);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x353a45), 0);
        lv_obj_set_style_radius(bar, 20, LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x00BCD4), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x673AB7), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
        // The bar cases toggle between 40 and 41 from this start. On the default range of 0 to 100
        // one step moves the edge by about 10 pixels.
        lv_bar_set_value(bar, 40, LV_ANIM_OFF);
        lv_obj_t *pct = lv_label_create(scr);
        lv_obj_set_style_text_font(pct, small, 0);
        lv_label_set_text(pct, "40 %");
        lv_obj_set_pos(pct, 1200, 572);

        lv_obj_t *overlay = plain(scr);
        lv_obj_set_pos(overlay, 440, 640);
        lv_obj_set_size(overlay, 400, 60);
        lv_obj_set_style_radius(overlay, 12, 0);
        // Translucent, so whatever lies below must be drawn first and blended with it.
        lv_obj_set_style_bg_opa(overlay, LV_OPA_60, 0);
        lv_obj_set_style_bg_color(overlay, lv_color_black(), 0);
        // The shadow spreads about 15 pixels past the box, up to around y = 625. The bar ends at
        // 599, so redrawing the bar does not bring in the overlay.
        lv_obj_set_style_shadow_width(overlay, 30, 0);
        lv_obj_set_style_shadow_opa(overlay, LV_OPA_50, 0);
        lv_obj_set_style_shadow_color(overlay, lv_color_black(), 0);
        lv_obj_t *msg = lv_label_create(overlay);
        lv_obj_set_style_text_font(msg, small, 0);
        lv_label_set_text(msg, "Printing layer 120 of 480");
        lv_obj_center(msg);
    }
};

}  // namespace
