/* The UI toolkit's public header: the LVGL 8.3 API subset the program uses. C-clean. */
#ifndef LVGL_H
#define LVGL_H

#include "lv_core.h"
#include "lv_timer.h"

#endif
