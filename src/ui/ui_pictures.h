// The boot screen's background and logo, drawn in code at start (owns their pixel buffers;
// `ui_pictures_init` must run before they are shown, UI thread, once), the boot frames in
// order, and the loaded print file's preview picture. Every other picture is generated at
// build time (pictures.h).
#pragma once
#include "lvgl.h"

LV_IMG_DECLARE(start_bg)    // 1280 x 720 boot background
LV_IMG_DECLARE(start_logo)  // 630 x 147
#include "pictures.h"  // generated: the boot frames, icon_error, wenhao, qrcode_angle, qr_guider_btn

constexpr int START_ANIM_FRAMES = 14;
// The boot animation's frames, in order.
extern const lv_img_dsc_t *const start_anim_imgs[START_ANIM_FRAMES];

// The loaded print file's preview, shared by the screens that show it; filled by
// `preview_img_fill`.
extern lv_img_dsc_t g_preview_img_dsc;

// Draws every picture into its buffer; later calls do nothing.
void ui_pictures_init();
