// The UI record `guider_ui`: the shared styles, one rebuild flag per screen, the five
// message-box slots and the overlay panels' widgets; plus the shared title layout values.
// UI thread only (or with `mutex` held).
#pragma once
#include "lvgl.h"

// One message-box slot; every handle is NULL while absent. The slot is free when `box_shade`
// is not a valid object.
struct ui_msgbox_t {
    lv_obj_t *box_shade;
    lv_obj_t *box;
    lv_obj_t *title;
    lv_obj_t *info;  // its text identifies the box (duplicates, closing by text)
    lv_obj_t *tips;
    lv_obj_t *btn_left;
    lv_obj_t *btn_right;
    lv_obj_t *label_left;
    lv_obj_t *label_right;
};

constexpr int UI_MSGBOX_SLOTS = 5;

// The factory-test panel's widgets (the panel itself belongs to the settings screens); zeroed
// when the panel closes, `main_shade` existing means the panel is open.
constexpr int FACTORY_TEST_ROWS = 24;
struct factorytest_obj_t {
    lv_obj_t *status_img;
    lv_obj_t *label;
};

struct ui_factorytest_t {
    lv_obj_t *main_shade;
    lv_obj_t *imgbtn_back;  // not created by the panel
    lv_obj_t *fpga_btn;
    lv_obj_t *z_test_btn;
    lv_obj_t *btn, *btn_label;
    lv_obj_t *btn_type, *btn_type_label;
    lv_obj_t *btn_save;
    lv_obj_t *pcba_flex_block;
    factorytest_obj_t test_obj[FACTORY_TEST_ROWS];  // by item type; 8 has no row
    lv_obj_t *label_version_info;
    lv_obj_t *wifi_info;
    lv_obj_t *heatertest_info;
    lv_obj_t *temper_val;
    lv_obj_t *vat_temper_val_sensor;
    lv_obj_t *vat_temper_val;
    lv_obj_t *pressure_sensor_status[4];
    lv_obj_t *pressure_msgbox_show[4];
    lv_obj_t *pressure_tips;
    lv_obj_t *all_result;
    lv_obj_t *z_test_block;
    lv_obj_t *z_test_rounds_row;
    lv_obj_t *z_test_rounds_label;
    lv_obj_t *z_test_rounds_btn_down, *z_test_rounds_btn_up;
    lv_obj_t *z_test_start_btn;
};

struct lv_ui {
    lv_style_t first_use_btn_style;
    lv_style_t first_use_title_style;
    lv_style_t mes_box_bg_style;
    lv_style_t mes_box_title_style;
    lv_style_t mes_box_info_style;
    lv_style_t mes_box_tips_style;
    lv_style_t shade_style;
    lv_style_t normal_block;
    // Rebuild flags: true while the screen's objects do not exist.
    bool Control_del, screen_del, screen_File_del, screen_Language_del, screen_WIFI_del,
        screen_Remote_Control_del;
    bool network_err_notice;
    bool screen_Printing_del, screen_System_del, screen_Hardware_Testing_del, screen_Heater_del,
        screen_Printer_Info_del, screen_Social_Media_del, screen_Vat_Cleaning_del, screen_1_del,
        screen_System_Update_del, screen_2_del, screen_test_del, screen_Zonal_Exposure_del,
        screen_level_detect_del, screen_manual_leveling_del;
    int Tremmix_step;
    ui_msgbox_t msgbox[UI_MSGBOX_SLOTS];
    lv_obj_t *print_options_shade, *print_options_block, *print_options_title,
        *print_options_chkbox_heater, *print_options_chkbox_file_check,
        *print_options_chkbox_timelapse_video, *print_options_chkbox_residue_detection,
        *print_options_chkbox_risk_warning, *print_options_chkbox_temp_alert,
        *print_options_chkbox_vat_stir;
    ui_factorytest_t factorytest;
};

extern lv_ui guider_ui;

// Title layout: the orange marker left of a screen title and the title label.
extern int orange_block_w, orange_block_h, orange_block_x, orange_block_y, title_x, title_y;
// Sets the title layout values (start-up).
void ui_title_layout_init();

// The shared look.
constexpr uint32_t UI_COLOR_ORANGE = 0xFF7C3F;
constexpr uint32_t UI_COLOR_BG_TOP = 0x313840;
constexpr uint32_t UI_COLOR_BG_BOTTOM = 0x151A20;
constexpr uint32_t UI_COLOR_MSGBOX = 0x525962;
constexpr uint32_t UI_COLOR_TIPS = 0xB3BCC6;
constexpr uint32_t UI_COLOR_ROUND_BTN = 0x929BA5;
// An input overlay (a text field with its keyboard, and its title) hides the screen under it:
// the screen's own title and rows would read through the overlay's title and field.
constexpr lv_opa_t UI_INPUT_OVERLAY_OPA = LV_OPA_COVER;
constexpr lv_coord_t UI_SCREEN_W = 1280;
constexpr lv_coord_t UI_SCREEN_H = 720;
