// The printing screen: progress, times and parameters of the running print, the pre-print
// boxes (file check, preheat, stir), pause, resume and stop, the parameter panel and the
// completion and error pages. Its setters store the value in `g_print_state` under the
// print-state lock before they touch widgets, so any thread may call them and a screen built
// later shows the latest values. Owns `g_ui_printing`, the stopping-shade watchdog and the
// preheat temperature text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lvgl.h"
#include "machine/print/print_events.h"  // ui_print_param_t, ui_print_status_t

struct ui_printing_t {
    lv_obj_t *screen_Printing;
    // Main page and side bar.
    lv_obj_t *cont_1, *cont_2, *cont_3, *btn_parameters, *btn_pause, *btn_stop, *btn_light;
    // Information column.
    lv_obj_t *cont_info, *block_file_name, *label_file_name, *label_file_name_val;
    lv_obj_t *block_normal_layer_exposure, *label_normal_layer_exposure,
        *label_Normal_Layer_Exposure_Time_val;
    lv_obj_t *block_bottom_layer_exposure, *label_Bottom_Layer_Exposure_Time_val;
    lv_obj_t *block_model_height, *label_Model_Height_val;
    lv_obj_t *block_printing_height, *label_printing_height_val;
    lv_obj_t *block_zonal_exposure, *label_zonal_exposure_val;
    // Progress card.
    lv_obj_t *cont_4, *bar_1, *bar_anim_img, *label_layer, *label_73, *label_Print_Time, *label_74,
        *label_Remaining;
    // Preview card.
    lv_obj_t *cont_5, *preview_img, *btn_2, *slice_block, *slice_img, *btn_1, *label_5, *label_6;
    // Parameter panel: side bar, pages, tabs, rows.
    lv_obj_t *cont_Profile_Settings, *cont_8, *cont_9, *imgbtn_9, *imgbtn_8, *imgbtn_10;
    lv_obj_t *cont_25, *label_Profile_Settings, *cont_10, *label_25;
    lv_obj_t *cont_btn_Layers, *cont_btn_Normal, *cont_btn_Bottom, *label_tab_Layers,
        *label_tab_Normal, *label_tab_Bottom;
    lv_obj_t *cont_layers, *cont_Normals, *cont_Bottom;
    lv_obj_t *btn_8, *btn_9, *btn_10, *btn_11, *btn_Rest_Time_Before_Lift,
        *btn_Rest_Time_After_Lift, *btn_Rest_Time_After_Retract;
    lv_obj_t *btn_Exposure_Time, *btn_Lifting_Distance, *btn_Retract_Distance, *btn_Lifting_Speed,
        *btn_Retract_Speed;
    lv_obj_t *btn_bt_Exposure_Time, *btn_bt_Lifting_Distance, *btn_bt_Retract_Distance,
        *btn_bt_Lifting_Speed, *btn_bt_Retract_Speed, *btn_Bottom_Layers_Count;
    lv_obj_t *label_Layer_Height, *label_Transition_Layer_Count, *label_Transition_Type,
        *label_Transition_Time_Decrement, *label_Rest_Time_Before_Lift, *label_Rest_Time_After_Lift,
        *label_Rest_Time_After_Retract;
    lv_obj_t *label_Exposure_Time, *label_Lifting_Distance, *label_Retract_Distance,
        *label_Lifting_Speed, *label_Retract_Speed;
    lv_obj_t *label_bt_Exposure_Time, *label_bt_Lifting_Distance, *label_bt_Retract_Distance,
        *label_60_bt_Lifting_Speed, *label_bt_Retract_Speed, *label_Bottom_Layers_Count;
    // Tools page.
    lv_obj_t *cont_26, *label_101, *btn_heater, *sw_heater, *label_heater, *label_heater_state,
        *btn_residue_detection, *sw_residue_detection, *btn_highrisk, *sw_highrisk,
        *btn_temperature_alert, *sw_temperature_alert;
    // Keyboard editor.
    lv_obj_t *cont_setting_key, *func_block, *func_name, *func_val, *cont_21, *ta_1, *kb;
    // Overlays.
    lv_obj_t *cont_End, *block_end, *label_78, *label_77, *btn_13, *btn_confirm_stop;
    lv_obj_t *cont_Pause, *cont_19, *label_81, *img_4;
    lv_obj_t *cont_Error, *cont_24, *label_99, *label_100, *btn_35;
    lv_obj_t *cont_Preheating, *preheat_block, *preheat_info, *preheat_btn_skip,
        *preheat_label_temper_show, *preheat_temper_img;
    lv_obj_t *cont_Stirring, *stir_block, *stir_info, *stir_label_progress, *stir_btn_skip;
    lv_obj_t *cont_file_Checking, *file_checking_box, *file_checking_title, *file_checking_btn_skip,
        *file_checking_label_skip, *file_checking_label_loading, *file_checking_tips,
        *file_checking_img_error, *file_checking_img_rotation;
    // Completion page.
    lv_obj_t *cont_Print_Completed, *info_block, *label_total_time_val, *label_layer_count_val,
        *label_resin_val, *label_93, *label_95, *label_94, *label_96;
    lv_obj_t *zonal_block, *zonal_data_table, *label_front;
    lv_obj_t *complete_title, *complete_img_block, *img_2, *label_88, *PrintComplete_btn_ok,
        *print_complete_vat_clean_btn, *complete_btn_to_vxm_page;
    lv_obj_t *complete_vxm_page, *vxm_page_info, *vxm_page_btn_ok;
    lv_obj_t *test_print_complete, *test_print_complete_info, *test_print_complete_btn_ok;
    lv_obj_t *dripping_teaching_cont, *dripping_panel, *dripping_btn_ok;
    // Bottom-layer editor.
    lv_obj_t *set_table, *set_value_info, *set_value_info_name, *set_value_info_value,
        *set_value_table, *label_value, *btn_minus, *img_minus, *btn_plus, *img_plus, *btn_enter;
    // Stopping shade.
    lv_obj_t *stopping_shade, *stopping_box, *stopping_info, *stopping_img;
};
extern ui_printing_t g_ui_printing;

// The stopping shade's watchdog: after this long under the shade the screen goes home.
constexpr uint32_t STOPPING_SHADE_TIMEOUT_MS = 120000;
// Short clicks on the normal-exposure caption that show the image-error retries.
constexpr int PRINTING_DIAG_CLICKS = 6;

// The preheat box's temperature text, shown by the label as static text.
extern char preheat_temperature_static_text[64];
// The armed stopping-shade watchdog, or null.
extern lv_timer_t *stopping_shade_timeout_timer;

// The builder and its wiring (screen registry, UI thread).
void setup_scr_screen_Printing();
void events_init_screen_Printing();
void screen_Printing_event_handler(lv_event_t *e);
// The delete hook: deletes the watchdog and zeroes `g_ui_printing`.
void screen_Printing_destroy();
// True while the printing screen exists.
bool ui_printing_exists();

// Setters with a model value; any thread.
void ui_printing_set_layer(int cur, int total);
void ui_printing_set_height(float cur_mm, float total_mm);
void ui_printing_set_exposure_times(int normal_ms, int bottom_ms);
void ui_printing_set_progress(int percent);
void ui_printing_set_status(int status);
void ui_printing_set_controls_enabled(int en);
void ui_printing_show_error(const char *msg);
// Ids above 21 and a null text are ignored; at most 63 bytes are kept, cut on a character.
void ui_printing_set_param_label(int which, const char *text);
void ui_printing_set_pause_button(int paused);
void ui_printing_set_finish_button_style();
// Null is ignored; at most 31 bytes are kept, cut on a character.
void ui_printing_set_ip_label(const char *ip_text);
// The preheat view: online with its "current / target" text (63 bytes at most), or offline.
void ui_printing_set_preheat_view(int online, const char *temper_text);
// Times, heights and exposures from the model onto the screen (5 s print refresh).
void ui_printing_refresh_print_params();

// Widget operations without a model value; any thread.
void ui_printing_show_preheat_box(int show);
void ui_printing_show_stir_box(int show);
void ui_printing_show_file_check_box(int show);
void ui_printing_set_stir_progress(int done, int total);
void ui_printing_show_file_check_error();
void ui_printing_hide_file_check_box();
// The preview picture: the file's (kind != 0) or the calibration model's.
void ui_printing_set_preview_img(int kind);
void ui_printing_invalidate_slice_img();
// The same for a caller that holds `mutex`.
void ui_printing_invalidate_slice_img_nolock();
void ui_printing_set_light_button(int on);
void ui_printing_set_btn_pause_disable(int set);
// The progress card's layer line ("prepare_print" while the first layer is prepared).
void ui_printing_set_layer_text(const char *text);
// The light sweep over the bar while the board prepares the first layer.
void ui_printing_show_bar_anim(int show);
// Disables the pause, parameter and stop buttons (last layer done).
void ui_printing_disable_end_buttons();
// Arms the stopping-shade watchdog, or restarts its period when armed.
void ui_printing_start_stopping_shade_timeout();
// UI thread or `mutex` held: shows the stopping shade (top bar dimmed) and arms its watchdog.
void ui_printing_show_stopping_shade();

// One-shot timer callback of several screens: restores the configured status light and
// deletes its timer.
void status_light_set_later(lv_timer_t *t);

// The completion page (print_complete.cpp). UI thread or `mutex` held.
void Printing_complete_create(lv_obj_t *parent);
void Printing_complete_show();
// The page's way home, as its OK takes it: the preview thread stops, COMPLETE -> IDLE, the
// configured status light, the home page.
void print_complete_close();
void PrintComplete_close_event_handler(lv_event_t *e);
void show_print_vat_clean_cb(lv_event_t *e);
void print_vat_clean_cb(lv_event_t *e);
void drip_dialog_ok_event_cb(lv_event_t *e);
void screen_Printing_btn_35_event_handler(lv_event_t *e);
// Any thread: shows the completion page (`Printing_complete_show`) under the UI access rule.
void ui_async_show_print_complete();

// The parameter panel and its editing (printing_params_panel.cpp); UI thread. The panel with
// the keyboard editor goes into the main page, the bottom-layer editor onto the screen.
void printing_params_panel_create(lv_obj_t *main_page);
void printing_bottom_editor_create(lv_obj_t *screen);
void screen_Printing_imgbtn_9_event_handler(lv_event_t *e);
void screen_Printing_imgbtn_8_event_handler(lv_event_t *e);
void screen_Printing_imgbtn_10_event_handler(lv_event_t *e);
void screen_Printing_cont_btn_Layers_event_handler(lv_event_t *e);
void screen_Printing_cont_btn_Normal_event_handler(lv_event_t *e);
void screen_Printing_cont_btn_Bottom_event_handler(lv_event_t *e);
void screen_Printing_btn_Rest_Time_Before_Lift_event_handler(lv_event_t *e);
void screen_Printing_btn_Rest_Time_After_Lift_event_handler(lv_event_t *e);
void screen_Printing_btn_Rest_Time_After_Retract_event_handler(lv_event_t *e);
void screen_Printing_btn_Exposure_Time_event_handler(lv_event_t *e);
void screen_Printing_btn_bt_Exposure_Time_event_handler(lv_event_t *e);
void screen_Printing_kb_event_handler(lv_event_t *e);
void screen_Printing_btn_Bottom_Layers_Count_event_handler(lv_event_t *e);
void screen_Printing_set_value(lv_event_t *e);
void screen_Printing_set_value_enter(lv_event_t *e);
// The per-layer exposure step of the transition layers in seconds: (bottom − normal ms)
// integer-divided by (transition layers + 1), never below 0.
float transition_time_decrement(uint32_t bottom_ms, uint32_t normal_ms, uint32_t transition_layers);
// True while a parameter block waits for the board's acknowledgement.
bool printing_params_ack_pending();
// The screen is deleted: the acknowledgement wait ends.
void printing_params_edit_destroy();
// The end of a print: the panel and its editors close, a typed value unused (UI thread or
// `mutex` held).
void printing_params_panel_close();

// The zone times of a zonal exposure test print: the first 2 x (number_select_index + 1) (at
// most 8) times as "%.02f" joined by "/", cut to fit `cap` - 1 (at most 127) characters.
void printing_zonal_text(char *out, size_t cap);

// Home page after a stopped or failed print; UI thread or `mutex` held. The guide's test print
// stopped by the user ends the guide; one that failed leaves it at its test print.
void async_print_stoped_screen_jump();
