// The first-use remote-control page (see remote_control.h).
#include "base/log.h"
#include "cloud/remote_control.h"
#include "cloud/remote_control_parts.h"
#include "core/config.h"
#include "network/wifi_screen.h"  // setup_scr_screen_WIFI_FirstBoot
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

namespace {
// Builds the remote-control page of the first-start flow as one object laid over its parent: the
// printer's binding code on the left, the instructions and the app codes on the right. Two arrows
// lead on: the left one deletes the page and, during first use, opens the WiFi page, and the right
// one loads the LCD test screen. No global keeps the page, so the back handler gets it as its
// event's user data.
constexpr uint32_t kPanelGrey = 0x757D87;

// The event's target is the arrow, so the page has to come in as user data. Deleting the page
// deletes that arrow too, so nothing after the deletion may touch either object.
void back_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    lv_obj_t *page = static_cast<lv_obj_t *>(lv_event_get_user_data(e));
    if (lv_obj_is_valid(page)) lv_obj_del(page);
    // With another `first_use` value the page just closes and what it covered shows again.
    if (Config.first_use == 1) setup_scr_screen_WIFI_FirstBoot();
}

void next_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    // The page is not deleted here; as a child it goes when its parent is deleted.
    ui_LoadScreen(SCREEN_LCDTEST, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// `x` is an offset from the aligned edge, so its sign follows the side: 60 moves the left arrow
// inwards, -60 the right one.
lv_obj_t *arrow(lv_obj_t *page, const void *picture, lv_align_t align, lv_coord_t x) {
    lv_obj_t *b = lv_imgbtn_create(page);
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_RELEASED, nullptr, picture, nullptr);
    lv_imgbtn_set_src(b, LV_IMGBTN_STATE_PRESSED, nullptr, picture, nullptr);
    lv_obj_set_size(b, 90, 90);
    lv_obj_align(b, align, x, -60);
    return b;
}
}  // namespace

void First_Use_RemoteControl_ui(lv_obj_t *parent) {
    if (!parent || !lv_obj_is_valid(parent)) parent = lv_scr_act();
    lv_obj_t *page = lv_obj_create(parent);
    // Has to come before `g_style_bg` is added, as it strips every style, the theme's padding and
    // border included.
    lv_obj_remove_style_all(page);
    lv_obj_set_size(page, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_add_style(page, &g_style_bg, LV_PART_MAIN);
    lv_obj_clear_flag(page, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(page, LV_OBJ_FLAG_CLICKABLE);  // taps stop here, not on the page below

    lv_obj_t *title =
        ui_text_label(page, lv_i18n_get_text("Remote_Control"), Roboto_Bold_48, 0xFFFFFF);
    lv_obj_align(title, LV_ALIGN_TOP_MID, 0, 48);
    lv_obj_t *bar = ui_plain_obj(page);
    lv_obj_set_size(bar, 133, 12);
    lv_obj_set_style_bg_color(bar, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_align(bar, LV_ALIGN_TOP_MID, 0, 144);

    lv_obj_t *qr_panel = ui_plain_obj(page);
    lv_obj_set_size(qr_panel, 365, 422);
    // The panel ends at x = 183 + 365 = 548, which leaves 19 px before the right column at 567.
    lv_obj_set_pos(qr_panel, 183, 194);
    lv_obj_set_style_bg_color(qr_panel, lv_color_hex(kPanelGrey), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(qr_panel, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(qr_panel, 13, LV_PART_MAIN);
    // Read once while the page is built, so a binding text that changes later needs a new page.
    char bind[256];
    remote_bind_text(bind, sizeof bind);
    log_printf_lvl(LOG_LEVEL_INFO, "[ OTA SN ] bind QR msg=[%s]\n", bind);
    lv_obj_t *qr = remote_qr_code(qr_panel, 260, 20, bind);
    lv_obj_align(qr, LV_ALIGN_TOP_MID, 0, 20);
    lv_obj_t *qr_label =
        ui_text_label(qr_panel, lv_i18n_get_text("Device_QR_Code"), Bold_TestSiez_32, 0xFFFFFF);
    // Wrapping and centring need a fixed width; 345 leaves 10 px on each side of the 365 px panel.
    lv_obj_set_width(qr_label, 345);
    lv_obj_set_style_text_align(qr_label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_label_set_long_mode(qr_label, LV_LABEL_LONG_WRAP);
    lv_obj_align(qr_label, LV_ALIGN_BOTTOM_MID, 0, -25);

    lv_obj_t *info =
        ui_text_label(page, lv_i18n_get_text("sentence_129"), Bold_TestSiez_32, 0xFFFFFF);
    lv_obj_set_width(info, 530);
    lv_label_set_long_mode(info, LV_LABEL_LONG_WRAP);
    lv_obj_set_pos(info, 567, 194);

    lv_obj_t *apps = remote_app_box(page, 530, 234, 53);
    // The box ends at y = 381 + 234 = 615, level to within a pixel with the panel's 194 + 422 =
    // 616.
    lv_obj_set_pos(apps, 567, 381);

    lv_obj_add_event_cb(arrow(page, &fb_arrow_left, LV_ALIGN_BOTTOM_LEFT, 60), back_cb,
                        LV_EVENT_SHORT_CLICKED, page);
    lv_obj_add_event_cb(arrow(page, &fb_arrow_right, LV_ALIGN_BOTTOM_RIGHT, -60), next_cb,
                        LV_EVENT_SHORT_CLICKED, nullptr);
}
