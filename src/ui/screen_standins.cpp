// Stand-in screen builders (see the header).
#include "ui/screen_standins.h"

#include <cstring>

#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "pictures.h"
#include "ui/screen_registry.h"
#include "ui/sidebar.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

ui_mainpage_t g_ui_mainpage;
ui_standin_screen_t g_ui_file, g_ui_printing, g_ui_system, g_ui_hardware_test, g_ui_z_axis,
    g_ui_heater, g_ui_printer_info, g_ui_social_media, g_ui_vat_cleaning, g_ui_lcdtest,
    g_ui_language_screen, g_ui_network, g_ui_remote_control, g_ui_update, g_ui_test, zonal_exposure;
ui_manual_leveling_t manual_leveling;
ui_smart_leveling_t smart_leveling;

namespace {
const char *ui_screen_standin_name(screen_id_t id) {
    // Indexed by `screen_id_t`, so the order must follow the enum exactly; a new id needs its
    // phrase at the same place, or the names after it shift and the last one is null. The id is
    // not range-checked.
    static const char *const names[SCREEN_COUNT] = {
        // Phrase ids, so the stand-ins speak the configured language.
        "Tools",          "Local_Storage", "Print",          "System",          "Hardware_Testing",
        "Z-Axis_Control", "Heater",        "Printer_Info",   "Social_Media",    "Vat_Cleaning",
        "LCD_Test",       "Language",      "Network",        "Remote_Control",  "System_Update",
        "Loading…",       "Test",          "Zonal_Exposure", "manual_leveling", "leveling_check"};
    return names[id];
}

// The record to clear and its size, handed to the delete handler.
struct RecordRef {
    // The record's first field must be the `lv_obj_t *` of its screen, because the delete handler
    // reads the start of the record as that pointer.
    void *record;
    size_t size;
};

void clear_on_delete(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DELETE) return;
    auto *ref = static_cast<const RecordRef *>(lv_event_get_user_data(e));
    // Every record starts with its screen; a newer build of the screen keeps its record.
    if (*static_cast<lv_obj_t **>(ref->record) == lv_event_get_target(e))
        memset(ref->record, 0, ref->size);
}

void open_screen_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The id travels inside the pointer value itself, so there is nothing to allocate or free.
    auto id = screen_id_t(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    ui_LoadScreen(id, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// A button that opens screen `id`.
void nav_button(lv_obj_t *scr, screen_id_t id, const char *text, lv_coord_t x, lv_coord_t y,
                lv_coord_t w) {
    lv_obj_t *b = lv_btn_create(scr);
    lv_obj_set_pos(b, x, y);
    lv_obj_set_size(b, w, 90);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_t *l = lv_label_create(b);
    lv_obj_set_style_text_color(l, lv_color_white(), LV_PART_MAIN);
    // Symbols live in the built-in font; words are phrase ids in the UI font.
    bool symbol = static_cast<unsigned char>(text[0]) == 0xEF;
    // The symbols of LVGL's font start at U+F000, whose UTF-8 form begins with byte 0xEF, while a
    // phrase id such as "Print" begins with 0x50 and is looked up as a translation.
    lv_obj_set_style_text_font(l, symbol ? &lv_font_montserrat_48 : ui_font(Roboto_Medium_28),
                               LV_PART_MAIN);
    lv_label_set_text(l, symbol ? text : lv_i18n_get_text(text));
    if (!symbol) {
        // Long words of some languages wrap inside the button instead of running past it.
        lv_obj_set_style_text_font(l, ui_font(Medium_TestSiez_26), LV_PART_MAIN);
        // Wrapping needs a fixed width: a 200 wide button gives a 184 wide label, 8 pixels free on
        // each side once centred.
        lv_obj_set_width(l, w - 16);
        lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
        lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    }
    lv_obj_center(l);
    lv_obj_add_event_cb(b, open_screen_cb, LV_EVENT_CLICKED,
                        reinterpret_cast<void *>(intptr_t(id)));
}

// Works for any record type whose first field is `screen`. The screen is created without a parent,
// so it stays unseen until it is loaded.
template <class Record>
lv_obj_t *standin_screen(Record &rec, const char *name) {
    static const RecordRef ref{&rec, sizeof rec};
    // Drops widget pointers left from an earlier build before new ones are made.
    rec = Record{};
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_set_size(scr, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(scr);

    lv_obj_t *marker = lv_obj_create(scr);
    lv_obj_remove_style_all(marker);
    lv_obj_set_pos(marker, orange_block_x, orange_block_y);
    lv_obj_set_size(marker, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(marker, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    // Removing all styles also took the background's opacity, which defaults to transparent, so
    // the colour alone would not show.
    lv_obj_set_style_bg_opa(marker, LV_OPA_COVER, LV_PART_MAIN);

    lv_obj_t *title = lv_label_create(scr);
    lv_label_set_text(title, lv_i18n_get_text(name));
    lv_obj_set_pos(title, title_x, title_y);
    lv_obj_set_style_text_color(title, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(title, ui_font(Roboto_Bold_48), LV_PART_MAIN);

    // The shared side bar: the home page shows its lamp rail, the others lead back home.
    lv_obj_t *bar = ui_sidebar_create(scr);
    // Compared by address as `void *`, since `rec` has another type in other instantiations and
    // the typed pointers would not compare.
    if (static_cast<void *>(&rec) == static_cast<void *>(&g_ui_mainpage)) {
        ui_sidebar_add_icon(bar, &Icon_Printer_Default);
        ui_sidebar_add_indicator(scr);
    } else {
        ui_sidebar_add_rail(scr);
        lv_obj_t *back = ui_sidebar_add_back(bar);
        // The home id is 0, so this user data is a null pointer; the handler must keep turning it
        // back into an id and not treat null as missing.
        lv_obj_add_event_cb(back, open_screen_cb, LV_EVENT_CLICKED,
                            reinterpret_cast<void *>(intptr_t(SCREEN_MAINPAGE)));
    }
    lv_obj_add_event_cb(scr, clear_on_delete, LV_EVENT_DELETE, const_cast<RecordRef *>(&ref));
    rec.screen = scr;
    return scr;
}
}  // namespace

// The home stand-in opens every other screen; each other stand-in leads back home.
void setup_scr_screen() {
    lv_obj_t *scr = standin_screen(g_ui_mainpage, "Home");
    int n = 0;
    for (const screen_desc_t &d : screen_table) {
        // Home would only lead to itself, and the boot screen is not a place to return to.
        if (d.id == SCREEN_MAINPAGE || d.id == SCREEN_START_ANIM) continue;
        // Four columns 220 apart and rows 110 apart leave 20 pixels between the 200 x 90 buttons.
        // `n` counts placed buttons, not ids, so skipped ids leave no hole: `SCREEN_TEST` has id
        // 16 but `n` 14, which puts it at x 647, y 500.
        nav_button(scr, d.id, ui_screen_standin_name(d.id), lv_coord_t(207 + (n % 4) * 220),
                   lv_coord_t(170 + (n / 4) * 110), 200);
        n++;
    }
}
// The phrase ids in these builders are repeated in `ui_screen_standin_name`; change both, or a
// home button and the title it leads to will differ.
void setup_scr_screen_File() {
    standin_screen(g_ui_file, "Local_Storage");
}
void setup_scr_screen_Printing() {
    standin_screen(g_ui_printing, "Print");
}
void setup_scr_screen_System() {
    standin_screen(g_ui_system, "System");
}
void setup_scr_screen_Hardware_Testing() {
    standin_screen(g_ui_hardware_test, "Hardware_Testing");
}
void setup_scr_Control() {
    standin_screen(g_ui_z_axis, "Z-Axis_Control");
}
void setup_scr_screen_Heater() {
    standin_screen(g_ui_heater, "Heater");
}
void setup_scr_screen_Printer_Info() {
    standin_screen(g_ui_printer_info, "Printer_Info");
}
void setup_scr_screen_Social_Media() {
    standin_screen(g_ui_social_media, "Social_Media");
}
void setup_scr_screen_Vat_Cleaning() {
    standin_screen(g_ui_vat_cleaning, "Vat_Cleaning");
}
// This is the LCD test; the registry pairs `SCREEN_LCDTEST` with the likewise numbered flag
// `screen_1_del`.
void setup_scr_screen_1() {
    standin_screen(g_ui_lcdtest, "LCD_Test");
}
void setup_scr_screen_Language() {
    standin_screen(g_ui_language_screen, "Language");
}
void setup_scr_screen_WIFI() {
    standin_screen(g_ui_network, "Network");
}
void setup_scr_screen_Remote_Control() {
    standin_screen(g_ui_remote_control, "Remote_Control");
}
void setup_scr_screen_System_Update() {
    standin_screen(g_ui_update, "System_Update");
}
void setup_scr_screen_test() {
    standin_screen(g_ui_test, "Test");
}
void zonal_exposure_create() {
    standin_screen(zonal_exposure, "Zonal_Exposure");
}
void manual_leveling_ui_create() {
    standin_screen(manual_leveling, "manual_leveling");
}
void smart_leveling_screen_create() {
    standin_screen(smart_leveling, "leveling_check");
}
