// The status-light choice on the System screen: three circles in `g_ui_system.led_group`, the
// focused one marking the mode kept in `Config.Status_Light` (0 off, 1 white, 2 RGB). A choice
// goes to the board and the cloud at once; the file gets it with the next whole rewrite.
// `Config.Status_Light` is changed under `Configuration_mutex`.
#pragma once
#include "lvgl.h"

// Builds the status-light row in `parent` (System screen builder).
void ui_status_light_create(lv_obj_t *parent, lv_style_t *style);
// Binds the three circles' handlers.
void ui_status_light_event_register();
// LV_EVENT_CLICKED of a circle: that mode, applied and shown.
void led_rgb_event_handler(lv_event_t *e);
void led_white_event_handler(lv_event_t *e);
void led_off_event_handler(lv_event_t *e);
// Any thread: applies the stored mode to the board and the cloud and shows it.
void ui_status_light_update();
// UI thread or `mutex` held: the row shows the stored mode (the argument is unused).
void ui_status_light_set_impl(void *unused);
