/* Writes ARGB8888 pixels (lv_color_t rows) to a PNG file: screenshots and test pictures. Not
   part of LVGL; the path is a real file-system path, not an "S:" one. */
#ifndef LV_PNG_WRITER_H
#define LV_PNG_WRITER_H

#include "lv_color.h"

#ifdef __cplusplus
extern "C" {
#endif

/* w×h pixels, stride_px pixels from one row to the next. Returns 0, or -1 (logged) on failure. */
int lv_png_write_argb8888(const char *path, const lv_color_t *px, int w, int h, int stride_px);

#ifdef __cplusplus
}
#endif
#endif
