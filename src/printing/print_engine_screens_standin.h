// The printing, home, heater and notice screens as the print engine drives them, as stand-ins
// until those screens land: value setters store into `g_print_state` under the print-state
// lock (so tests and the later screens read them back), the rest log one line.
#pragma once

enum ui_print_param_t {
    UI_PRINT_PARAM_FILE_NAME = 0,
    UI_PRINT_PARAM_LABEL_88 = 1,
};
enum ui_print_status_t {
    UI_PRINT_STATUS_IDLE = 0,
    UI_PRINT_STATUS_PRINTING = 1,
    UI_PRINT_STATUS_PAUSED = 2,
    UI_PRINT_STATUS_STOPPING = 4,
    UI_PRINT_STATUS_FINISHED = 5,
};

// Printing screen (any thread).
bool ui_printing_exists();
void ui_printing_set_param(int id, const char *text);
void ui_printing_set_preview_img(int kind);
void ui_printing_set_height(float cur_mm, float total_mm);
void ui_printing_set_exposure_times(int normal_ms, int bottom_ms);
void ui_printing_set_layer(int cur, int total);
void ui_printing_set_progress(int percent);
void ui_printing_set_layer_text(const char *text);
void ui_printing_show_bar_anim(int show);
void ui_printing_set_pause_button(int paused);
void ui_printing_set_btn_pause_disable(int disabled);
// Disables the pause, parameter and stop buttons (last layer done).
void ui_printing_disable_end_buttons();
void ui_printing_set_finish_button_style();
void ui_printing_show_error(const char *text);
void ui_printing_show_file_check_box(int show);
void ui_printing_hide_file_check_box();
void ui_printing_show_file_check_error();
void ui_printing_show_preheat_box(int show);
void ui_printing_show_stir_box(int show);
void ui_printing_set_stir_progress(int done, int total);
void ui_printing_set_light_button(int on);
void ui_printing_invalidate_slice_img();
void ui_printing_invalidate_slice_img_nolock();
void ui_printing_refresh_print_params();
void ui_printing_start_stopping_shade_timeout();
// Home page after a stopped or failed print.
void async_print_stoped_screen_jump();
// Heater screen: the print's preheat flow begins; the heater switch (true when it took).
void ui_heater_enter_print_preheat_flow();
bool ui_heater_set(int on);
// Notices around a print.
void temperature_check_timer_create();
void print_high_fail_risk_msgbox_destroy();
void dripping_timer_show_start();
