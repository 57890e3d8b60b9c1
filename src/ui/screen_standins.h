// Stand-in builders for the screens that later work brings: each builds an empty screen with
// the shared background and a title with the screen's name, into a record that holds just
// the screen object (plus the few widgets the UI services reach). Each screen's delete
// handler clears its record. UI thread.
#pragma once
#include "lvgl.h"

struct ui_standin_screen_t {
    lv_obj_t *screen;
};

// The home page: the two maintenance warnings the cross-thread calls hide.
struct ui_mainpage_t {
    lv_obj_t *screen;
    lv_obj_t *HomePrint_release_film_warn;
    lv_obj_t *HomePrint_lcd_warn;
};
struct ui_manual_leveling_t {
    lv_obj_t *screen;
    lv_obj_t *main_cont;
};
struct ui_smart_leveling_t {
    lv_obj_t *screen;
    lv_obj_t *main_shade;
    lv_obj_t *deteting_page;
};

extern ui_mainpage_t g_ui_mainpage;
extern ui_standin_screen_t g_ui_file, g_ui_printing, g_ui_system, g_ui_hardware_test, g_ui_z_axis,
    g_ui_heater, g_ui_printer_info, g_ui_social_media, g_ui_vat_cleaning, g_ui_lcdtest,
    g_ui_language_screen, g_ui_network, g_ui_remote_control, g_ui_update, g_ui_test, zonal_exposure;
extern ui_manual_leveling_t manual_leveling;
extern ui_smart_leveling_t smart_leveling;

void setup_scr_screen();
void setup_scr_screen_File();
void setup_scr_screen_Printing();
void setup_scr_screen_System();
void setup_scr_screen_Hardware_Testing();
void setup_scr_Control();
void setup_scr_screen_Heater();
void setup_scr_screen_Printer_Info();
void setup_scr_screen_Social_Media();
void setup_scr_screen_Vat_Cleaning();
void setup_scr_screen_1();
void setup_scr_screen_Language();
void setup_scr_screen_WIFI();
void setup_scr_screen_Remote_Control();
void setup_scr_screen_System_Update();
void setup_scr_screen_test();
void zonal_exposure_create();
void manual_leveling_ui_create();
void smart_leveling_screen_create();
