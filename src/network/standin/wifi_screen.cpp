// Stand-in: an empty titled screen; no network list. The first-boot step is a titled layer
// whose back button deletes it.
#include "network/wifi_screen.h"

#include "base/log.h"
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/shared_styles.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

// Builds a plain titled network screen, and for the first boot a full-size layer on top of
// whichever screen is active. The layer's pointer is kept in s_first_boot_layer so that the back
// button's callback can delete it and uncover the screen below.
ui_network_t g_ui_network;

void setup_scr_screen_WIFI() {
    ui_titled_screen(g_ui_network, "Network");
}

bool ui_network_is_wifi_screen_active() {
    return false;
}

namespace {
lv_obj_t *s_first_boot_layer;

void first_boot_back(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The layer is a child of the active screen and may already have gone with it, hence the
    // validity test. Deleting it also deletes the button whose click is being handled, so nothing
    // after this may use that button.
    if (s_first_boot_layer && lv_obj_is_valid(s_first_boot_layer)) lv_obj_del(s_first_boot_layer);
    s_first_boot_layer = nullptr;
}
}  // namespace

void setup_scr_screen_WIFI_FirstBoot() {
    lv_obj_t *layer = lv_obj_create(lv_scr_act());
    s_first_boot_layer = layer;
    lv_obj_set_pos(layer, 0, 0);
    lv_obj_set_size(layer, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(layer);
    lv_obj_set_style_radius(layer, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(layer, 0, LV_PART_MAIN);
    lv_obj_clear_flag(layer, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t *title = lv_label_create(layer);
    lv_label_set_text(title, lv_i18n_get_text("Internet_connection"));
    lv_obj_set_style_text_color(title, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(title, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 48);
    lv_obj_t *back = lv_imgbtn_create(layer);
    lv_imgbtn_set_src(back, LV_IMGBTN_STATE_RELEASED, nullptr, &guide_back, nullptr);
    lv_obj_set_pos(back, 60, 570);
    lv_obj_set_size(back, 90, 90);
    lv_obj_add_event_cb(back, first_boot_back, LV_EVENT_CLICKED, nullptr);
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] first-boot Wi-Fi step not built yet\n");
}
