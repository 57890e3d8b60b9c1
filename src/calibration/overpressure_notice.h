// The over-pressure error box: the strain sensors under the plate read more than the limit.
// Its OK button restores the status light and the top bar and moves the plate clear when a
// levelling screen is up.
#pragma once
#include "lvgl.h"

// Any thread: the over-pressure error box (alarm on).
void overpressure_error_msgbox();
void overpressure_error_msgbox_event_handler(lv_event_t *e);
