/* The UI toolkit's public header: the LVGL 8.3 API subset the program uses. C-clean. */
#ifndef LVGL_H
#define LVGL_H

#include "lv_core.h"
#include "lv_timer.h"
#include "lv_font.h"
#include "lv_txt.h"
#include "lv_img_buf.h"
#include "lv_draw.h"
#include "lv_fs.h"
#include "lv_png_writer.h"
#include "lv_mem.h"
#include "lv_anim.h"
#include "lv_style.h"
#include "lv_event.h"
#include "lv_obj.h"
#include "lv_theme.h"
#include "lv_disp.h"
#include "lv_indev.h"

#endif
