// The UI services the start-up, shutdown, timers and print engine call. The message boxes and
// the beeper, top bar and side bar are real (included below); what later screens bring stands in
// here: the notices, the printing screen's hooks and pictures.
#pragma once
#include "lvgl.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/msgbox.h"
#include "ui/sidebar.h"  // light_set_event
#include "ui/topbar.h"

// Printing screen, notices and overlays.
void ui_printing_set_preheat_view(int online, const char *text);
void update_heater_temperature(int celsius);
void update_heater_ui();
void previous_print_resume_message_box_create();
void print_option_create();
void resin_dripping_notice_create();
void Printing_complete_show();
void foreign_notice_create();
void foreign_notice_destroy();
void print_high_fail_risk_msgbox_create();
// The print's seconds counter step: adds 1 to `print_time_used`.
void print_time_count_cb(lv_timer_t *t);
// The standby overlay's preview picture (NULL while the overlay has no widgets).
extern lv_obj_t *standby_preview_img;
// The loaded print file's preview and the calibration model's.
extern lv_img_dsc_t g_preview_img_dsc;
extern const lv_img_dsc_t Tremmix_preview;
// Z-axis screen.
void ui_zaxis_hide_step_panels();
