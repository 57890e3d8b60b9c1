// The printer information screen (see the header).
#include "settings/printer_info.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "core/firmware_version.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "pictures.h"
#include "platform/net_iface.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

// The pointers are good from the build until the screen's delete event; both ends reset them to
// null.
ui_printer_info_t g_ui_printer_info;

namespace {
constexpr const char *kModel = "Korvo Brenta Zast Q9X VORN";
constexpr int kLcdWidth = 15104;
constexpr int kLcdHeight = 6230;
constexpr const char *kWebSite = "www.vexmora.com";
constexpr uint32_t kGrey = 0x929BA5;
constexpr size_t kVersionSkip = 6;  // the program's version text shows from its seventh character

// `from_bottom` is given as a positive distance and negated, since LVGL's y offsets grow
// downwards.
lv_obj_t *picture(lv_obj_t *parent, const void *src, lv_coord_t x, lv_coord_t from_bottom) {
    lv_obj_t *img = lv_img_create(parent);
    lv_img_set_src(img, src);
    lv_obj_align(img, LV_ALIGN_BOTTOM_LEFT, x, -from_bottom);
    return img;
}
}  // namespace

// With "ABCDEF1.2.3" as the program's version and the other three still unknown, the result is
// "1.2.3///": the slashes stay, so each version keeps its place. A result longer than `size` is
// cut off but still terminated.
void printer_info_version_text(char *out, size_t size) {
    // The length check keeps the skip from passing the end of a short text: six characters or
    // fewer give an empty field. `sizeof` bounds the search and requires `lvgl_version` to be an
    // array; for a pointer it would give the pointer's size.
    const char *program = strnlen(lvgl_version, sizeof lvgl_version) > kVersionSkip
                              ? lvgl_version + kVersionSkip
                              : "";
    snprintf(out, size, "%s/%s/%s/%s", program, mcu_version.get().c_str(),
             heater_version.get().c_str(), fpga_version.get().c_str());
}

void printer_info_sn_text(char *out, size_t size) {
    // Room for 12 hexadecimal digits and the terminator. It starts empty so that the text below is
    // a valid "0000" if nothing is written to it.
    char mac[13] = "";
    get_mac(net_wlan_if(), mac, sizeof mac);
    snprintf(out, size, "0000%s", mac);
}

// Builds the whole screen in one go and binds the handlers last, when the widgets they need exist.
// The texts are read once here, so a version that becomes known later shows up the next time the
// screen is built.
void setup_scr_screen_Printer_Info() {
    ui_printer_info_t &ui = g_ui_printer_info;
    ui = ui_printer_info_t{};
    ui_sub_screen_t frame = ui_sub_screen_create(&Icon_PrinterInfo_Default);
    lv_obj_t *scr = frame.screen;
    ui.screen_Printer_Info = scr;
    lv_obj_t *page = frame.page;
    ui.screen_Printer_Info_cont_1 = page;
    const ui_sidebar_parts_t &side = frame.side;
    ui.screen_Printer_Info_cont_5 = side.bar;
    ui.screen_Printer_Info_imgbtn_2 = side.back;
    ui.screen_Printer_main_icon = side.icon;
    ui.screen_Printer_Info_label_4 = ui_screen_title(
        page, lv_i18n_get_text("Printer_Info"), Roboto_Bold_48, &ui.screen_Printer_Info_label_5);

    lv_obj_t *info_box = lv_obj_create(page);
    lv_obj_remove_style_all(info_box);
    ui.screen_Printer_Info_table = info_box;
    lv_obj_set_size(info_box, 1020, 520);
    lv_obj_align(info_box, LV_ALIGN_BOTTOM_RIGHT, -54, -24);
    lv_obj_set_style_bg_color(info_box, lv_color_hex(kGrey), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(info_box, 102, LV_PART_MAIN);
    lv_obj_set_style_radius(info_box, 13, LV_PART_MAIN);
    lv_obj_clear_flag(info_box, LV_OBJ_FLAG_SCROLLABLE);

    // `lines` below stores pointers to these buffers, so they are filled before the loop reads
    // them. The serial number needs 4 + 12 + 1 = 17 bytes of its 32.
    char sn[32], resolution[32], versions[96];
    printer_info_sn_text(sn, sizeof sn);
    // The two escaped bytes are the multiplication sign in UTF-8. The space after them also ends
    // the escape, which would otherwise take in any hexadecimal digit that followed.
    snprintf(resolution, sizeof resolution, "%d \xC3\x97 %d", kLcdWidth, kLcdHeight);
    printer_info_version_text(versions, sizeof versions);
    struct line_t {
        const char *caption;
        const char *value;
        lv_obj_t **caption_label, **value_label;
    } lines[] = {
        {"Printer_Model", kModel, &ui.screen_Printer_Info_label_7,
         &ui.screen_Printer_Info_label_Printer_Model},
        {"SN_Code", sn, &ui.screen_Printer_Info_label_8, &ui.screen_Printer_Info_label_SN_Code},
        {"Resolution", resolution, &ui.screen_Printer_Info_label_9,
         &ui.screen_Printer_Info_label_Resolution},
        {"Firmware_Version", versions, &ui.screen_Printer_Info_label_10,
         &ui.screen_Printer_Info_label_Firmware_Version},
    };
    // Rows are 65 px apart: the captions start at 23, 88, 153 and 218, and the last ends at 273,
    // well above the help lines placed from the bottom of the 520 px box.
    lv_coord_t y = 23;
    // Each entry also carries the addresses of its two fields in `g_ui_printer_info`, so the loop
    // can store the labels it makes. A new row needs just another entry, as long as it fits above
    // the help lines.
    for (const line_t &l : lines) {
        lv_obj_t *c =
            ui_text_label(info_box, lv_i18n_get_text(l.caption), Roboto_Bold_36, 0xFFFFFF);
        lv_obj_set_pos(c, 40, y);
        lv_obj_set_height(c, 55);
        lv_obj_t *v = ui_text_label(info_box, l.value, Roboto_Medium_32, kGrey);
        // Anchored to the right edge, so values of different lengths end on one line. The 4 px
        // bring the smaller font level with its caption.
        lv_obj_align(v, LV_ALIGN_TOP_RIGHT, -40, y + 4);
        *l.caption_label = c;
        *l.value_label = v;
        y = lv_coord_t(y + 65);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ info ] SN %s, firmware %s\n", sn, versions);

    ui.screen_Printer_Info_label_15 = picture(info_box, &info_help, 39, 112);
    ui.screen_Printer_Info_label_14 =
        ui_text_label(info_box, lv_i18n_get_text("Help_Centre_url"), Roboto_Medium_32, kGrey);
    lv_obj_align(ui.screen_Printer_Info_label_14, LV_ALIGN_BOTTOM_LEFT, 100, -108);
    ui.screen_Printer_Info_label_16 = picture(info_box, &info_web, 39, 42);
    ui.screen_Printer_Info_label_17 = ui_text_label(info_box, kWebSite, Roboto_Medium_32, kGrey);
    lv_obj_align(ui.screen_Printer_Info_label_17, LV_ALIGN_BOTTOM_LEFT, 100, -44);

    lv_obj_update_layout(scr);
    events_init_screen_Printer_Info();
}

void events_init_screen_Printer_Info() {
    ui_printer_info_t &ui = g_ui_printer_info;
    lv_obj_add_event_cb(ui.screen_Printer_Info, screen_Printer_Info_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(ui.screen_Printer_Info_imgbtn_2, screen_Printer_Info_imgbtn_2_event_handler,
                        LV_EVENT_ALL, nullptr);
}

// Just forgets the pointers. The widgets are not deleted here, as this runs from the screen's own
// delete event, while LVGL is removing them.
void screen_printer_info_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    g_ui_printer_info = ui_printer_info_t{};
}

void screen_Printer_Info_event_handler(lv_event_t *e) {
    ui_printer_info_t &ui = g_ui_printer_info;
    // Ignores events that reach the screen from its children. After the delete step the stored
    // pointer is null, so a later event no longer matches and the fields below are not used.
    if (lv_event_get_target(e) != ui.screen_Printer_Info) return;
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_DELETE) {
        screen_printer_info_destroy();
    } else if (code == LV_EVENT_SCREEN_LOADED) {
        lv_obj_invalidate(ui.screen_Printer_Info);
        lv_obj_clear_flag(ui.screen_Printer_Info_cont_1, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_clear_flag(ui.screen_Printer_Info_cont_5, LV_OBJ_FLAG_SCROLLABLE);
    }
}

void screen_Printer_Info_imgbtn_2_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED)
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}
