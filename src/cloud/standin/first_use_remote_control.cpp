// Stand-in: the first-use remote-control page with its title and its back and next buttons; no
// QR code, no binding.
#include "cloud/remote_control.h"
#include "core/config.h"
#include "network/wifi_screen.h"  // setup_scr_screen_WIFI_FirstBoot
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

namespace {
// Builds a plain first-use page over its parent, with a title and two arrow buttons. Back deletes
// the page, which reaches the handler as user data because the target is the arrow, and opens the
// WiFi page if first use is still on. Next loads the LCD test screen and leaves the page to be
// deleted with its parent.
void back_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    lv_obj_t *page = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (lv_obj_is_valid(page)) lv_obj_del(page);
    if (Config.first_use == 1) setup_scr_screen_WIFI_FirstBoot();
}

void next_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    ui_LoadScreen(SCREEN_LCDTEST, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// `symbol` is text drawn by a label centred in the button. `x` is negative for the right arrow, to
// move it inwards from that edge.
lv_obj_t *arrow(lv_obj_t *page, const char *symbol, lv_align_t align, lv_coord_t x) {
    lv_obj_t *b = lv_btn_create(page);
    lv_obj_set_size(b, 90, 90);
    lv_obj_align(b, align, x, -60);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_t *l = lv_label_create(b);
    lv_label_set_text(l, symbol);
    lv_obj_center(l);
    return b;
}
}  // namespace

void First_Use_RemoteControl_ui(lv_obj_t *parent) {
    if (!parent || !lv_obj_is_valid(parent)) parent = lv_scr_act();
    lv_obj_t *page = lv_obj_create(parent);
    // Strips every style, so it has to run before the background style is added.
    lv_obj_remove_style_all(page);
    lv_obj_set_size(page, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_add_style(page, &g_style_bg, LV_PART_MAIN);
    lv_obj_clear_flag(page, LV_OBJ_FLAG_SCROLLABLE);
    // Makes the page take taps on its empty areas, which would otherwise reach the objects it
    // covers.
    lv_obj_add_flag(page, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t *title = lv_label_create(page);
    lv_label_set_text(title, lv_i18n_get_text("Remote_Control"));
    lv_obj_set_style_text_font(title, ui_font(Roboto_Bold_64), LV_PART_MAIN);
    lv_obj_set_style_text_color(title, lv_color_white(), LV_PART_MAIN);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 48);
    lv_obj_add_event_cb(arrow(page, LV_SYMBOL_LEFT, LV_ALIGN_BOTTOM_LEFT, 60), back_cb,
                        LV_EVENT_SHORT_CLICKED, page);
    lv_obj_add_event_cb(arrow(page, LV_SYMBOL_RIGHT, LV_ALIGN_BOTTOM_RIGHT, -60), next_cb,
                        LV_EVENT_SHORT_CLICKED, nullptr);
}
