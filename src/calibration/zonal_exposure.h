// The zonal exposure test screen: zone count, resin (three presets or "Custom" with its six
// parameters), zone times (increment or one per zone, through the keypad panel), test model and
// the detail panel whose Print hands the test to the engine through `zonal_exposure_data` and
// `g_zonal_exposure_test`. Owns `zonal_exposure` (zeroed when the screen is deleted); the data
// outlives the screen. UI thread, `mutex` held.
#pragma once
#include "lvgl.h"

struct ui_zonal_exposure_t {
    lv_obj_t *screen;  // first: the registry's slot
    lv_obj_t *main_page_cont, *main_page_imgbtn_back, *main_page_title;
    lv_group_t *group_number_select, *group_type, *group_data, *group_print_file, *group_resin;

    lv_obj_t *page_zone_number_selete, *number_btn[4], *number_next;

    lv_obj_t *page_resin_select, *resin_btn[4], *resin_marker, *resin_bottom_row,
        *resin_bottom_name, *btn_exposure_time_down, *btn_exposure_time_up, *label_bottom_val,
        *resin_customer_settings_btn, *resin_next;

    lv_obj_t *page_custom_setting, *custom_row[6], *custom_val[6];

    lv_obj_t *page_data_adjust, *type_bar, *type_highlight, *btn_type_increment, *btn_type_custom,
        *data_table, *data_tile[8], *data_tile_time[8], *label_front, *label_base_title,
        *btn_base_exposure, *label_base_exposure_val, *label_zone_increment, *btn_zone_increment,
        *label_zone_increment_val, *data_next, *help_btn;
    bool custom_time_mode;

    lv_obj_t *page_file_select, *file_card[3], *file_card_img[3], *file_card_time[3],
        *file_card_volume[3], *file_badge, *file_badge_label, *file_mini, *file_next;

    lv_obj_t *page_file_select_detail_shade, *detail_img, *detail_word, *detail_badge_label,
        *detail_mini, *detail_location, *detail_options_btn, *detail_print_btn;

    lv_obj_t *keyboard_page, *kb_heading, *kb_value, *kb_ta, *kb_hint, *kb, *kb_enter, *kb_mini;

    // The zone time labels of the printing screen's completion page, in zone order (NULL where
    // none), stored by the page that creates them.
    lv_obj_t *data_label[8];
};
extern ui_zonal_exposure_t zonal_exposure;

// Builds the screen (registry builder): presets from their file, base 1.0 s, increment 0.2 s.
void zonal_exposure_create();

// Handlers the screen binds (UI thread). Exposed so the screen's tests drive what the user does.
void zonal_exposure_delete_event(lv_event_t *e);
void zonal_back_event_handler(lv_event_t *e);
void zonal_number_btn_event_cb(lv_event_t *e);
void zonal_page_number_next_event_cb(lv_event_t *e);
void zonal_resin_select_event(lv_event_t *e);
void zonal_page_resin_next_event_handler(lv_event_t *e);
void resin_custom_event(lv_event_t *e);
void settings_val_event(lv_event_t *e);
void bottom_exposure_time_down_event(lv_event_t *e);
void bottom_exposure_time_up_event(lv_event_t *e);
void type_Increment_event(lv_event_t *e);
void type_custom_event(lv_event_t *e);
void set_base_exposure_event(lv_event_t *e);
void set_increment_event(lv_event_t *e);
void textarea_input_event(lv_event_t *e);
void keyboard_enter_event(lv_event_t *e);
void page_data_adjust_btn_next_event(lv_event_t *e);
void page_file_select_btn_next_event(lv_event_t *e);
void btn_print_start(lv_event_t *e);
void group_date_focus_event(lv_group_t *g);
