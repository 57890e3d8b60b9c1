// Printing-screen calls the board replies make, as stand-ins until the printing screen lands.
#pragma once
#include "lvgl.h"

void ui_printing_set_status(int status);
void pressure_sensor_error_btn_event(lv_event_t *e);
