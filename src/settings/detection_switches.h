// The switch handlers the settings share with the printing screen and the print-options
// panel: print-risk warning, residue detection and temperature alert (each stores its
// setting and writes the configuration when it changed), and the file check (in memory only),
// time-lapse and vat stirring (written at once, the previous settings restored when the write
// fails). Each acts on LV_EVENT_VALUE_CHANGED with the target's checked state. UI thread.
#pragma once
#include "lvgl.h"

void ui_print_risk_alert_switch_event_handler(lv_event_t *e);
void ui_residue_detection_switch_event_handler(lv_event_t *e);
void ui_temperature_alert_switch_event_handler(lv_event_t *e);
void file_check_switch_event_handler(lv_event_t *e);
void timelapse_video_switch_event_handler(lv_event_t *e);
void vat_stir_switch_event_handler(lv_event_t *e);
