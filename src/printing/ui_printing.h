// The printing screen: progress, times and parameters of the running print, the pre-print
// boxes (file check, preheat, stir), pause, resume and stop, and the completion and error
// pages. Its setters store the value in `g_print_state` under the print-state lock before they
// touch widgets, so any thread may call them and a screen built later shows the latest values.
// Owns `g_ui_printing`.
#pragma once
#include "lvgl.h"

struct ui_printing_t {
    lv_obj_t *screen;
    // The detection switches the settings keep in step with the configuration.
    lv_obj_t *sw_highrisk, *sw_residue_detection, *sw_temperature_alert;
};
extern ui_printing_t g_ui_printing;

void setup_scr_screen_Printing();
// True while the printing screen's values are kept (its refresh timer checks this).
bool ui_printing_exists();

// Any thread.
void ui_printing_set_status(int status);
void ui_printing_set_param(int id, const char *text);
void ui_printing_set_preview_img(int kind);
// Stores the address label (at most 31 characters); null is ignored.
void ui_printing_set_ip_label(const char *text);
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
// The preheat view: online with its "current / target" text, or offline.
void ui_printing_set_preheat_view(int online, const char *text);

// UI thread or `mutex` held: the completion page; the home page after a stopped or failed
// print.
void Printing_complete_show();
void async_print_stoped_screen_jump();
// Any thread: the completion page.
void ui_async_show_print_complete();
