// The printing standby overlay's widgets on the top layer: the ten-segment bar, the big
// percentage, the remaining time, the file name and the slice / preview picture with its switch
// icons, drawn from the standby model of the engine (`standby_overlay`). UI thread.
#pragma once
#include "lvgl.h"

struct ui_standby_t {
    lv_obj_t *standby_showing_shade, *standby_showing_img_head, *standby_showing_gradhead,
        *standby_bar, *standby_label_name, *standby_label_percent, *standby_label_percent_symbol,
        *standby_label_time, *standby_line_1, *standby_line_2, *standby_block, *standby_img_block,
        *standby_slice_img, *standby_switch_icon_slice, *standby_switch_icon_preview;
};
extern ui_standby_t g_ui_standby;

// Installs the widgets' functions into the model's `standby_view` (start-up, before
// `standby_showing_create`).
void standby_overlay_install();
// The width in pixels of `name` in the name label's font, glyph by glyph with kerning.
int standby_name_width_px(const char *name);
