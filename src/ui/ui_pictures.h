// The boot screen's background and logo, drawn in code at start (owns their pixel buffers;
// `ui_pictures_init` must run before they are shown, UI thread), the boot frames in
// order, the loaded print file's preview picture, and the inflating of the compiled-in
// pictures stored deflated. Every other picture is generated at build time (pictures.h).
#pragma once
#include "lvgl.h"

LV_IMG_DECLARE(start_bg)    // 1 x 720: one column of the boot background, drawn tiled
LV_IMG_DECLARE(start_logo)  // 630 x 147
#include "pictures.h"  // generated: the boot frames, icon_error, wenhao, qrcode_angle, qr_guider_btn

constexpr int START_ANIM_FRAMES = 14;
// The boot animation's frames, in order.
extern const lv_img_dsc_t *const start_anim_imgs[START_ANIM_FRAMES];

// The loaded print file's preview, shared by the screens that show it; filled by
// `preview_img_fill`.
extern lv_img_dsc_t g_preview_img_dsc;

// The picture `dsc` with its pixels in place: a compiled-in picture (all are stored deflated)
// is inflated into its buffer on the first call, from any thread; others are returned as they
// are. Drawing inflates a picture by itself (picture_pixels); this is for code that reads the
// pixels, or wants the work done before a screen shows.
const lv_img_dsc_t *picture_ready(const lv_img_dsc_t *dsc);

// Inflates one stored picture into its buffer: false (logged) when its bytes do not inflate to
// exactly its size. Each picture is inflated once through picture_ready or picture_pixels.
bool picture_inflate(const picture_packed_t &p);
// How many inflations have been made since start.
int picture_inflations();

// Draws every picture into its buffer; later calls do nothing until a release.
void ui_pictures_init();
// Empties the buffers of the boot background and logo and gives their memory back:
// called when the boot screen is deleted; a later ui_pictures_init draws them again.
void ui_pictures_release();
