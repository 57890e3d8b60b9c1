// The home page: a side bar with four tabs (Print, Tools, Settings, Info) and their windows,
// from which every function is reached; built once and kept while other screens are shown.
// Owns `g_ui_mainpage` and `start_up_done`.
#pragma once
#include <atomic>

#include "lvgl.h"

struct ui_mainpage_t {
    lv_obj_t *screen;
    lv_obj_t *screen_cont_2;
    lv_obj_t *screen_cont_6;
    lv_obj_t *screen_imgbtn_PrinterInfo_Default;
    lv_obj_t *screen_imgbtn_Settings_Default;
    lv_obj_t *screen_imgbtn_Tools_Default;
    lv_obj_t *screen_imgbtn_Printer_Default;
    // Print window: storage gauge, maintenance icons and the three file sources.
    lv_obj_t *screen_WindowHomePrint;
    lv_obj_t *screen_label_Print;
    lv_obj_t *HomePrint_warn_row;
    lv_obj_t *HomePrint_release_film_warn;
    lv_obj_t *HomePrint_lcd_warn;
    lv_obj_t *HomePrint_Z_Axis_warn;
    lv_obj_t *screen_label_Device_Storage;
    lv_obj_t *screen_bar_1;
    lv_obj_t *screen_label_18;
    lv_obj_t *screen_btn_USB, *screen_label_USB, *screen_img_USB;
    lv_obj_t *screen_btn_Local_File, *screen_label_Local_File, *screen_img_Local_File;
    lv_obj_t *screen_btn_History, *screen_label_History, *screen_img_History;
    // Tools window.
    lv_obj_t *screen_WindowTool;
    lv_obj_t *screen_tool_page_title;
    lv_obj_t *screen_tool_btn_z_axis_control, *screen_tool_btn_z_axis_control_label;
    lv_obj_t *screen_tool_btn_heater, *screen_tool_btn_heater_label;
    lv_obj_t *screen_tool_btn_vat_clean, *screen_tool_btn_vat_clean_label;
    lv_obj_t *screen_tool_btn_manual_leveling, *screen_tool_btn_manual_leveling_label;
    lv_obj_t *tool_page_btn_light, *tool_page_img_light, *tool_page_light_label;
    lv_obj_t *tool_page_btn_zonal_exposure, *tool_page_label_zonal_exposure;
    // The indicator rail and its lamp.
    lv_obj_t *screen_ButtonHomeBarStatus;
    lv_obj_t *screen_ButtonHomeBarStatusPrint;
    // Info window.
    lv_obj_t *screen_WindowInfo;
    lv_obj_t *screen_label_Info;
    lv_obj_t *screen_btn_6, *screen_info_btn_Printer_Info_label;
    lv_obj_t *screen_btn_7, *screen_info_btn_Error_Log_label;
    lv_obj_t *screen_btn_8, *screen_info_btn_Social_Media_label;
    lv_obj_t *screen_btn_13, *screen_info_btn_System_Update_label;
    // The new-firmware marker, shown while the last update check found an update.
    lv_obj_t *screen_img_need_update;
    // Settings window.
    lv_obj_t *screen_WindowSetting;
    lv_obj_t *screen_label_Settings;
    lv_obj_t *screen_btn_Language, *screen_label_Language;
    lv_obj_t *screen_btn_Network, *screen_label_Network;
    lv_obj_t *screen_btn_Remote_Control, *screen_label_Remote_Control;
    lv_obj_t *screen_btn_System, *screen_label_System;
    lv_obj_t *screen_btn_Hardware_Testing, *screen_label_Hardware_Testing;
    // The first-print wizard on the top layer (not deleted with the screen): the resin page,
    // the start page and the instruction overlay.
    lv_obj_t *screen_cont_Print_Tremmix;
    lv_obj_t *screen_label_Resin_Select_title, *screen_label_Resin_Select_info;
    lv_obj_t *screen_btn_resin_1, *screen_btn_resin_2, *screen_btn_resin_3;
    lv_obj_t *screen_img_resin_1, *screen_img_resin_2, *screen_img_resin_3;
    lv_obj_t *screen_label_resin_1, *screen_label_resin_2, *screen_label_resin_3;
    lv_obj_t *screen_btn_15, *screen_btn_15_label;  // Skip
    lv_obj_t *screen_btn_14, *screen_btn_14_label;  // Next
    lv_obj_t *screen_cont_15, *screen_cont_16;
    lv_obj_t *screen_img_5, *screen_label_File_Location, *screen_label_72;
    lv_obj_t *btn_tremmix_print_start, *btn_tremmix_print_start_label;
    lv_obj_t *btn_tremmix_start_back, *btn_tremmix_start_back_label;  // Back of the start page
    lv_obj_t *Tremmix_shade, *Tremmix_cont, *Tremmix_title, *Tremmix_img, *Tremmix_info;
    lv_obj_t *Tremmix_btn_back, *Tremmix_btn_back_label;
    lv_obj_t *Tremmix_btn_next, *Tremmix_btn_next_label;
};
extern ui_mainpage_t g_ui_mainpage;

// Set once the home page has been shown after the boot screen; the resume offer waits for it.
extern std::atomic<int> start_up_done;
// 1 until the page has been shown once after start, then 2 (UI thread).
extern int first_wake_up;

// The tabs, in the order of their places on the side bar.
enum home_tab_t { HOME_TAB_PRINT, HOME_TAB_TOOLS, HOME_TAB_SETTINGS, HOME_TAB_INFO };
// The lamp's y beside each tab.
constexpr lv_coord_t HOME_TAB_Y[4] = {24, 199, 376, 552};

void setup_scr_screen();
void events_init_screen();
void screen_event_handler(lv_event_t *e);
void screen_destroy();
// Shows `tab`'s window and marks its button; `animate` slides the lamp there in 500 ms.
void home_select_tab(home_tab_t tab, bool animate);
// The marked tab (the button in the pressed state), or -1 while none is.
int home_selected_tab();
// A home-page button that loads screen `id` (a screen_id_t) over the page on a click.
void home_bind_screen(lv_obj_t *btn, int id);
// Fits a tile's caption after its text changed, with the captions of its tab: `font` when each
// of their texts fits on one line, else `small` (the page's font for long translations) for
// all, wrapped; their first base lines where a one-line caption in `font` has it, so the
// captions of a row line up.
void home_tile_caption_fit(lv_obj_t *label, const lv_font_t *font, const lv_font_t *small);
// Re-translates the home page's texts; nothing while the page does not exist.
void scr_screen_language_text_update();
// The wiring entry points of screens owned elsewhere; each only forwards to the screen's own
// registration (called by those screens' builders).
void events_init_screen_Hardware_Testing();
void events_init_screen_Social_Media();
void events_init_screen_Vat_Cleaning();

// Any thread: hides the LCD maintenance warning (which 1) or the release-film warning.
void ui_async_maintenance_warn_hide(int which);
