// Pieces both Wi-Fi screens build from: the scan control (one scan worker in the system, a
// generation counter under `mutex` that tells a late worker to drop its result), the spinner
// block, labels, icon buttons and the signal-level pictures.
#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "base/worker_threads.h"
#include "core/ui_thread.h"
#include "network/network_ui.h"
#include "network/wifi_manager.h"
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

// Decides who may scan and builds the small widgets that the Wi-Fi screens are assembled from.
// scan_worker_start claims s_scaner_running under `mutex`, hands the new thread the generation
// read in the same locked section, and takes the claim back if no thread came up. After a
// successful start the flag stays set when the function returns. The widget builders take no lock
// themselves, so their caller must be on the UI thread or hold `mutex`.
bool s_scaner_running;
uint32_t s_scan_generation;

// Stops no worker and leaves s_scaner_running alone. A scan started at generation 4 simply finds 5
// when it compares, and a new scan is still refused until the flag falls.
void scan_generation_bump() {
    pthread_mutex_lock(&mutex);
    ++s_scan_generation;
    ui_unlock();
}

void wifi_scaner_cleanup() {
    scan_generation_bump();
}

bool scan_worker_start(void *(*fn)(void *), const char *fail_text) {
    pthread_mutex_lock(&mutex);
    // Test and claim share one locked section; otherwise two callers could both see false and
    // start two workers.
    if (s_scaner_running) {
        ui_unlock();
        return false;
    }
    // Copied under the same lock, so a bump that comes right after the unlock already makes this
    // worker late.
    uint32_t gen = s_scan_generation;
    s_scaner_running = true;
    ui_unlock();
    // The generation travels by value inside the pointer argument. The worker must cast it back to
    // an integer and never dereference or free it.
    int rc = worker_thread_start("wifi scan", fn, reinterpret_cast<void *>(uintptr_t(gen)));
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "%s", fail_text);
        // Without this step the flag would stay set with no worker behind it, and later scans
        // would be refused.
        pthread_mutex_lock(&mutex);
        s_scaner_running = false;
        ui_unlock();
        return false;
    }
    return true;
}

// Takes the magnitude without its sign: 59 gives 3, 60 and 79 give 2, 80 gives 1. A negative value
// would count as the strongest level.
int wifi_signal_level(int fields) {
    if (fields < 60) return 3;
    if (fields < 80) return 2;
    return 1;
}

// Every level has a picture: 3 and above share one, and whatever is neither that nor 2 gets the
// lowest.
const void *wifi_level_picture(int level) {
    return level >= 3 ? &wifi_level_3 : level == 2 ? &wifi_level_2 : &wifi_level_1;
}

lv_obj_t *net_label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t color) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, text);
    lv_obj_set_style_text_font(l, ui_font(font), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(color), LV_PART_MAIN);
    return l;
}

lv_obj_t *net_icon_button(lv_obj_t *parent, const void *picture, lv_coord_t x, lv_coord_t y) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_pos(b, x, y);
    lv_obj_set_size(b, 64, 64);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(0xC85A28), LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_set_style_bg_color(b, lv_color_hex(0x6A727B), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, picture);
    lv_obj_center(img);
    // LVGL does not pass a parent's disabled state to its children, so this style shows only once
    // net_button_set_enabled has set the state on the picture itself.
    lv_obj_set_style_img_recolor(img, lv_color_hex(0x1C2229), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_img_recolor_opa(img, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_clear_flag(img, LV_OBJ_FLAG_CLICKABLE);
    return b;
}

lv_obj_t *net_password_entry(lv_obj_t *content, lv_coord_t w, lv_coord_t h, lv_coord_t kb_w,
                             lv_event_cb_t cb, void *user) {
    lv_obj_t *ta = lv_textarea_create(content);
    lv_obj_set_size(ta, w, h);
    lv_obj_set_pos(ta, 0, 0);
    lv_textarea_set_one_line(ta, true);
    lv_textarea_set_password_mode(ta, true);
    lv_textarea_set_max_length(ta, 63);  // the longest WPA pass phrase
    lv_textarea_set_placeholder_text(ta, "");
    lv_obj_set_style_text_font(ta, ui_font(Roboto_Medium_32), LV_PART_MAIN);
    lv_obj_set_style_text_color(ta, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_color(ta, lv_color_hex(0x30363E), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(ta, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(ta, 13, LV_PART_MAIN);
    lv_obj_set_style_border_color(ta, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_border_width(ta, 3, LV_PART_MAIN);
    lv_obj_set_style_pad_left(ta, 24, LV_PART_MAIN);
    lv_obj_set_style_pad_top(ta, 24, LV_PART_MAIN);
    kb_textarea_focus(ta);
    // Members that are not assigned below keep their defaults.
    create_keyboard d{};
    d.obj = content;
    d.ka = ta;
    d.w = kb_w;
    d.h = 400;
    d.space = 13;  // the keys of every text keyboard of the program
    d.fon = ui_font(Roboto_Bold_48);
    d.align = LV_ALIGN_BOTTOM_MID;
    d.event = cb;
    d.userdate = user;
    lv_obj_t *kb = lv_Create_Keyboard(d);
    // Comes in addition to `cb`, so a key press reaches both handlers.
    lv_obj_add_event_cb(kb, keyboard_beep_event_handler, LV_EVENT_ALL, nullptr);
    return ta;
}

void net_button_set_enabled(lv_obj_t *btn, bool on) {
    // The validity check looks the pointer up among the live objects, so a button deleted with its
    // screen ends here.
    if (!btn || !lv_obj_is_valid(btn)) return;
    auto apply = [on](lv_obj_t *o) {
        if (on)
            lv_obj_clear_state(o, LV_STATE_DISABLED);
        else
            lv_obj_add_state(o, LV_STATE_DISABLED);
    };
    apply(btn);
    // The picture carries the state too, so it darkens with its button.
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(btn); ++i)
        apply(lv_obj_get_child(btn, int32_t(i)));
}

lv_obj_t *Net_create_rotator(lv_obj_t *parent, const char *phrase, lv_coord_t width) {
    lv_obj_t *block = lv_obj_create(parent);
    // Drops the theme's padding and border, so the offsets 20 and 110 count from the block's real
    // top edge.
    lv_obj_remove_style_all(block);
    lv_obj_set_size(block, width, 200);
    lv_obj_clear_flag(block, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_clear_flag(block, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t *img = lv_img_create(block);
    lv_img_set_src(img, &_wifi_loader_alpha_66x66);
    lv_obj_align(img, LV_ALIGN_TOP_MID, 0, 20);
    // Half of the 66 pixel picture, so it turns about its own centre.
    lv_img_set_pivot(img, 33, 33);
    spinner_start(img, 1200);
    lv_obj_t *label = net_label(block, lv_i18n_get_text(phrase), Roboto_Medium_32, 0xFFFFFF);
    // The fixed width lets a long translation wrap. The label starts at 110 of 200, which leaves
    // 90 pixels for its lines.
    lv_obj_set_width(label, width);
    lv_label_set_long_mode(label, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(label, LV_ALIGN_TOP_MID, 0, 110);
    return block;
}
