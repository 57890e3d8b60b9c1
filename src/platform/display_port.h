// The display port: joins the toolkit to the display. The toolkit sees a 1280 x 720 landscape
// screen; every flushed area is turned a quarter clockwise into the hidden page of the
// 720 x 1280 portrait framebuffer, shown by a pan, then copied into the other page too. Owns
// the draw buffers and the display and input drivers; UI thread only.
#pragma once
#include "lvgl.h"

// Brings up the display SDK, the display and panel, the framebuffer, the 2D engine, the
// toolkit on the contiguous pool, the touch device, the draw buffers and the display and
// pointer drivers. 0, or -1 after undoing what was done.
int sstar_lv_init(void);
// Ends the toolkit, closes the 2D engine, the framebuffer and the display, frees the pool
// (when the toolkit let go of it) and ends the SDK.
void sstar_lv_deinit(void);
// The toolkit's flush: the part of `area` on the screen into both framebuffer pages, with a
// pan between them. Always ends with lv_disp_flush_ready.
void sstar_flush_cb(lv_disp_drv_t *disp_drv, const lv_area_t *area, lv_color_t *color_p);
