// The System settings screen: one scrolling column of setting rows, the standby panel, the
// printer-name keyboard panel and the factory-reset overlay, and the switch handlers that the
// printing screen and the print-options panel share with it. Owns `g_ui_system` (UI thread;
// every user checks a widget with `lv_obj_is_valid` before touching it, so the shared handlers
// stay harmless while the screen does not exist).
#pragma once
#include "lvgl.h"

struct ui_system_t {
    lv_group_t *led_group;  // focus group of the three status-light choices
    lv_obj_t *screen_System;
    lv_obj_t *main_cont;
    lv_obj_t *imgbtn_back;
    lv_obj_t *main_icon;
    lv_obj_t *tileview;
    lv_obj_t *tileview_list;
    lv_obj_t *btn_printer_name;
    lv_obj_t *img_printer_name_edit;
    lv_obj_t *label_printer_name_val;
    lv_obj_t *btn_touch_sound;
    lv_obj_t *btn_status_light;
    lv_obj_t *btn_release_film_usage;
    lv_obj_t *System_spinbox;
    lv_obj_t *btn_light_intensity_up;
    lv_obj_t *btn_light_intensity_down;
    lv_obj_t *System_spinbox_btn_up_label;
    lv_obj_t *System_spinbox_btn_down_label;
    lv_obj_t *btn_lcd_state;
    lv_obj_t *btn_standby_time;
    lv_obj_t *obj_status_light_rgb;
    lv_obj_t *obj_status_light_white;
    lv_obj_t *obj_status_light_off;
    lv_obj_t *label_printer_name;
    lv_obj_t *label_release_film_usage;
    lv_obj_t *label_standby_time_val;
    lv_obj_t *label_release_film_usage_val;
    lv_obj_t *label_lcd_state;
    lv_obj_t *label_lcd_state_val;
    lv_obj_t *obj_release_film_usage_state;
    lv_obj_t *obj_lcd_state_dot;
    lv_obj_t *img_lcd_state_refresh;
    lv_obj_t *label_standby_time;
    lv_obj_t *img_standby_time_edit;
    lv_obj_t *img_release_film_usage_refresh;
    lv_obj_t *btn_temperature_unit;
    lv_obj_t *label_temperature_unit;
    lv_obj_t *btn_timelapse;
    lv_obj_t *switch_timelapse;
    lv_obj_t *btn_file_check;
    lv_obj_t *btn_residue_detection;
    lv_obj_t *btn_highrisk;
    lv_obj_t *btn_temperature_alert;
    lv_obj_t *label_temperature_alert;
    lv_obj_t *label_temperature_alert_tips;
    lv_obj_t *switch_temperature_alert;
    lv_obj_t *btn_initial_setup;
    lv_obj_t *label_initial_setup;
    lv_obj_t *btn_format_local_storage;
    lv_obj_t *label_format_local_storage;
    lv_obj_t *btn_restore_factory_settings;
    lv_obj_t *label_restore_factory_settings;
    lv_obj_t *label_highrisk;
    lv_obj_t *label_highrisk_tips;
    lv_obj_t *switch_highrisk;
    lv_obj_t *label_residue_detection_tips;
    lv_obj_t *label_residue_detection;
    lv_obj_t *switch_residue_detection;
    lv_obj_t *label_file_check_state;
    lv_obj_t *label_file_check;
    lv_obj_t *switch_file_check;
    lv_obj_t *label_timelapse_state;
    lv_obj_t *label_timelapse;
    lv_obj_t *btn_celsius;
    lv_obj_t *btn_fahrenheit;
    lv_obj_t *switch_touch_sound;
    lv_obj_t *swtich_alert;
    lv_obj_t *label_touch_sound_state;
    lv_obj_t *btn_alert;
    lv_obj_t *label_alert;
    lv_obj_t *label_alert_state;
    lv_obj_t *label_status_light;
    lv_obj_t *label_status_light_state;
    lv_obj_t *label_touch_sound;
    lv_obj_t *main_title;
    lv_obj_t *standby_setting_main_cont;
    lv_obj_t *standby_setting_info_cont;
    lv_obj_t *label_standby_settings_tips;
    lv_obj_t *label_standby_setting_small_title;
    lv_obj_t *imgbtn_standby_settings_back;
    lv_obj_t *label_standby_settings_main_title;
    lv_obj_t *cont_standby_time_10min;
    lv_obj_t *cont_standby_time_30min;
    lv_obj_t *cont_standby_time_60min;
    lv_obj_t *label_standby_set_10;
    lv_obj_t *label_standby_set_30;
    lv_obj_t *label_standby_set_60;
    lv_obj_t *cont_restore_to_factory_settings;
    lv_obj_t *box_restore_to_factory_settings;
    lv_obj_t *btn_restore_to_factory_settings_confirm;
    lv_obj_t *label_restore_to_factory_settings_confirm;
    lv_obj_t *label_restore_to_factory_settings_tips;
    lv_obj_t *btn_restore_to_factory_settings_cancel;
    lv_obj_t *label_restore_to_factory_settings_cancel;
    lv_obj_t *label_restore_to_factory_settings_title;
    lv_obj_t *chheckbox_restore_to_factory_settings;
    lv_obj_t *lable_restore_to_factory_settings_chbox_info;
    lv_obj_t *cont_keyboard;
    lv_obj_t *cont_printer_name_set;
    lv_obj_t *textarea_printer_name_set;
};
extern ui_system_t g_ui_system;

// Builds the screen with its panels and binds its handlers (`events_init_screen_System`).
void setup_scr_screen_System();
void events_init_screen_System();
// Deletes the status-light group and clears the record (the screen's delete event).
void screen_system_destroy();

// The shared switch handlers (LV_EVENT_VALUE_CHANGED of any switch or check box; the new value is
// the target's checked state). Time-lapse and vat stir are written at once and the whole record
// comes back when the write fails; the file check is kept in memory until the next write.
void timelapse_video_switch_event_handler(lv_event_t *e);
void file_check_switch_event_handler(lv_event_t *e);
void vat_stir_switch_event_handler(lv_event_t *e);

// The screen's own handlers, each bound for all events and acting on the code named.
void screen_System_event_handler(lv_event_t *e);                   // loaded, delete
void imgbtn_back_event(lv_event_t *e);                             // clicked
void btn_printer_name_event(lv_event_t *e);                        // clicked
void screen_System_kb_event_handler(lv_event_t *e);                // pressed: "Enter"
void switch_touch_sound_event(lv_event_t *e);                      // value changed
void switch_alert_event(lv_event_t *e);                            // value changed
void btn_light_intensity_up_event(lv_event_t *e);                  // short click, long-press repeat
void System_spinbox_btn_down_event_handler(lv_event_t *e);         // short click, long-press repeat
void btn_standby_settings_event(lv_event_t *e);                    // clicked
void standby_set_10_min_event(lv_event_t *e);                      // clicked
void standby_set_30_min_event(lv_event_t *e);                      // clicked
void standby_set_60_min_event(lv_event_t *e);                      // clicked
void imgbtn_standby_back_event(lv_event_t *e);                     // clicked
void btn_temperature_unit_set_celsius_event(lv_event_t *e);        // value changed
void btn_temperature_unit_set_fahrenheit_event(lv_event_t *e);     // value changed
void btn_initial_setup_event(lv_event_t *e);                       // clicked
void init_setup_confirm_event(lv_event_t *e);                      // clicked
void format_local_storage_confirm_event(lv_event_t *e);            // clicked
void format_local_storage_confirm(lv_event_t *e);                  // clicked
void btn_restore_facoty_settings_event(lv_event_t *e);             // clicked
void btn_restore_to_factory_settings_cancel_event(lv_event_t *e);  // clicked
void restore_to_factory_settings_confirm_event(lv_event_t *e);     // short click
