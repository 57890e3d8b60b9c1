// The three detection settings (print-risk warning, residue detection, temperature alert). For
// each, one update entry callable from any thread stores the value in `Config`, keeps its three
// widgets in step (the System row's switch, the printing screen's switch, the print-options
// check box), hands it to a running print where the main board has the function, reports it to
// the cloud and writes the file at once (no rollback). Also the System screen's three rows.
// Widgets are touched on the UI thread or under `mutex`; `Config` is changed under
// `Configuration_mutex`, which is released before `mutex`, the cloud report and the write.
#pragma once
#include "lvgl.h"

// Any thread: the new state. An unchanged state only refreshes the widgets.
void highrisk_function_update(bool state);
void residue_detection_function_update(bool state);
void temperature_warning_function_update(bool state);

// UI thread or `mutex` held: each widget of the setting shows `Config` (the argument is unused).
void print_risk_alert_ui_update_impl(void *unused);
void residue_detection_ui_update_impl(void *unused);
void temperature_warning_ui_update_impl(void *unused);

// LV_EVENT_VALUE_CHANGED of any switch or check box: the update with the target's state.
void ui_print_risk_alert_switch_event_handler(lv_event_t *e);
void ui_residue_detection_switch_event_handler(lv_event_t *e);
void ui_temperature_alert_switch_event_handler(lv_event_t *e);

// The System screen's rows in `parent`, in `style`, with the title and second line at the given
// positions.
void ui_print_risk_alert_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx,
                                int ly);
void ui_residue_detection_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx,
                                 int ly);
void ui_temperature_alert_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx,
                                 int ly);
// The width of a detection row's tips, wherever the row shows (the System screen, the
// printing screen's Tools panel): on a 1000 px row from x 37 they end 40 px before its switch.
constexpr lv_coord_t DETECTION_TEXT_W = 711;
// The tips of detection rows in one font, two lines where one is too short, their titles moved
// up for them (system_rows_fit_line2): one rule for the rows of both screens, so a tip wraps
// alike on both. After the rows are built.
void detection_tips_fit(lv_obj_t *const *titles, lv_obj_t *const *tips, int n);
// That for the System screen's rows built so far.
void ui_detection_tips_fit();
// Bind the handler to the System row's switch.
void ui_print_risk_alert_register();
void ui_residue_detection_register();
void ui_temperature_alert_register();
// Set the System row's switch from `Config` (screen load).
void ui_print_risk_alert_apply_config();
void ui_residue_detection_apply_config();
void ui_temperature_alert_apply_config();

// The switches the System screen shares with the print-options panel: the file check (in
// memory only), time-lapse and vat stirring (written at once, restored when the write fails).
// LV_EVENT_VALUE_CHANGED with the target's state; UI thread.
void file_check_switch_event_handler(lv_event_t *e);
void timelapse_video_switch_event_handler(lv_event_t *e);
void vat_stir_switch_event_handler(lv_event_t *e);
