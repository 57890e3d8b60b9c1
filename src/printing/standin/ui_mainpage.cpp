// Stand-in: a titled page with a button for every registered screen and the file screen's
// three lists (the USB button follows the stick); no tabs, gauge or reminders.
#include "printing/ui_mainpage.h"

#include <cstdint>

#include "base/log.h"
#include "core/ui_thread.h"
#include "files/file_list.h"
#include "files/usb_presence.h"
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

// Builds the home page as a grid of buttons, four to a row, from the screen table, with two more
// file buttons above it. Ordinary screens get a navigation button; the file screen gets buttons
// that choose a list first and then load it. Once everything is in place, `start_up_done` is set.
// The page's warning marks are hidden through the UI dispatcher.
ui_mainpage_t g_ui_mainpage;
std::atomic<int> start_up_done{0};

namespace {
// The file screen shows the list chosen before it loads.
void open_file_list(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    usb_fileList_set_type(int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))));
    ui_LoadScreen(SCREEN_FILE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// Makes a 200 px wide button that opens the file screen with the list `kind`. The label is handed
// back through `label`, which must not be null, so that the caller can move or bind it.
lv_obj_t *file_button(lv_obj_t *scr, int kind, const char *phrase, lv_coord_t x, lv_coord_t y,
                      lv_coord_t h, lv_obj_t **label) {
    lv_obj_t *b = lv_btn_create(scr);
    lv_obj_set_pos(b, x, y);
    lv_obj_set_size(b, 200, h);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ROUND_BTN),
                              LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    // Disabled, the button keeps about a quarter of its opacity (64 of 255).
    lv_obj_set_style_bg_opa(b, 64, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    *label = lv_label_create(b);
    lv_obj_set_style_text_font(*label, ui_font(Medium_TestSiez_26), LV_PART_MAIN);
    lv_obj_set_style_text_color(*label, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text(*label, lv_i18n_get_text(phrase));
    lv_obj_set_width(*label, 184);
    lv_label_set_long_mode(*label, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(*label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_center(*label);
    // The list kind travels in the user-data pointer itself and open_file_list() turns it back
    // into an int, so there is nothing to allocate or free.
    lv_obj_add_event_cb(b, open_file_list, LV_EVENT_CLICKED,
                        reinterpret_cast<void *>(intptr_t(kind)));
    return b;
}
}  // namespace

// `names` is indexed by screen id, so its order has to follow the id values; a new screen needs
// its phrase at the matching place.
void setup_scr_screen() {
    // Phrase ids, so the buttons speak the configured language.
    static const char *const names[SCREEN_COUNT] = {
        "Tools",          "Local_Storage", "Print",          "System",          "Hardware_Testing",
        "Z-Axis_Control", "Heater",        "Printer_Info",   "Social_Media",    "Vat_Cleaning",
        "LCD_Test",       "Language",      "Network",        "Remote_Control",  "System_Update",
        "Loading…",       "Test",          "Zonal_Exposure", "manual_leveling", "leveling_check"};
    lv_obj_t *scr = ui_titled_screen(g_ui_mainpage, "Home", true);
    int n = 0;
    lv_obj_t *label;
    for (const screen_desc_t &d : screen_table) {
        // Leaves out the home page itself, the start animation and entries with no setup function.
        // `n` counts only the buttons placed, so skipped entries leave no gap in the grid.
        if (d.id == SCREEN_MAINPAGE || d.id == SCREEN_START_ANIM || !d.setup_fn) continue;
        if (d.id == SCREEN_FILE) {
            // Columns are 220 px apart and rows 110 px. The sixth button (n = 5) lands in column
            // 1, row 1, at x = 427, y = 280.
            file_button(scr, eUSB_local, "Local_Storage", lv_coord_t(207 + (n % 4) * 220),
                        lv_coord_t(170 + (n / 4) * 110), 90, &label);
            n++;
            continue;
        }
        ui_titled_screen_nav_button(scr, d.id, names[d.id], lv_coord_t(207 + (n % 4) * 220),
                                    lv_coord_t(170 + (n / 4) * 110), 200);
        n++;
    }
    // The stick and the history above the grid, whose places the walks know.
    lv_obj_t *usb = file_button(scr, eUSB_usb, "USB", 647, 72, 84, &label);
    // Narrowed from 184 px and moved to the right edge, which frees the left side for the stick
    // picture.
    lv_obj_set_width(label, 110);
    lv_obj_align(label, LV_ALIGN_RIGHT_MID, 0, 0);
    lv_obj_t *usb_img = lv_img_create(usb);
    lv_img_set_src(usb_img, &topbar_usb_on);
    lv_obj_align(usb_img, LV_ALIGN_LEFT_MID, 10, 0);
    // Must stay before the history button is made, because that call overwrites `label`.
    homepage_usb_bind(usb, usb_img, label);
    lv_obj_add_event_cb(scr, homepage_usb_init, LV_EVENT_ALL, nullptr);
    file_button(scr, eUSB_history, "History", 867, 72, 84, &label);
    // Set last, so whoever sees 1 can count on the buttons having been created.
    start_up_done = 1;
}

void scr_screen_language_text_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ home ] scr_screen_language_text_update\n");
}

// 1 picks `HomePrint_lcd_warn`, any other value `HomePrint_release_film_warn`. The pointer is read
// when the lambda runs, and a null or deleted mark is skipped.
void ui_async_maintenance_warn_hide(int which) {
    ui_dispatch([which] {
        lv_obj_t *obj = which == 1 ? g_ui_mainpage.HomePrint_lcd_warn
                                   : g_ui_mainpage.HomePrint_release_film_warn;
        if (obj && lv_obj_is_valid(obj)) lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
    });
}
