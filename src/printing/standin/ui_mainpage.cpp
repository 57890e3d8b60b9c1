// Stand-in: a titled page with a button for every registered screen; no tabs, gauge or
// reminders.
#include "printing/ui_mainpage.h"

#include "base/log.h"
#include "core/ui_thread.h"
#include "ui/screen_registry.h"
#include "ui/titled_screen.h"

ui_mainpage_t g_ui_mainpage;
std::atomic<int> start_up_done{0};

void setup_scr_screen() {
    // Phrase ids, so the buttons speak the configured language.
    static const char *const names[SCREEN_COUNT] = {
        "Tools",          "Local_Storage", "Print",          "System",          "Hardware_Testing",
        "Z-Axis_Control", "Heater",        "Printer_Info",   "Social_Media",    "Vat_Cleaning",
        "LCD_Test",       "Language",      "Network",        "Remote_Control",  "System_Update",
        "Loading…",       "Test",          "Zonal_Exposure", "manual_leveling", "leveling_check"};
    lv_obj_t *scr = ui_titled_screen(g_ui_mainpage, "Home", true);
    int n = 0;
    for (const screen_desc_t &d : screen_table) {
        if (d.id == SCREEN_MAINPAGE || d.id == SCREEN_START_ANIM || !d.setup_fn) continue;
        ui_titled_screen_nav_button(scr, d.id, names[d.id], lv_coord_t(207 + (n % 4) * 220),
                                    lv_coord_t(170 + (n / 4) * 110), 200);
        n++;
    }
    start_up_done = 1;
}

void scr_screen_language_text_update() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ home ] scr_screen_language_text_update\n");
}

void ui_async_maintenance_warn_hide(int which) {
    ui_dispatch([which] {
        lv_obj_t *obj = which == 1 ? g_ui_mainpage.HomePrint_lcd_warn
                                   : g_ui_mainpage.HomePrint_release_film_warn;
        if (obj && lv_obj_is_valid(obj)) lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
    });
}
