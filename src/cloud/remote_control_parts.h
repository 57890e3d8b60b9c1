// Pieces the remote control screen and the first-use page share. UI thread.
#pragma once
#include <cstddef>

#include "lvgl.h"

// A black-on-white QR code of `text`, `size` px with a white `border` and round corners; an
// empty text leaves the code blank (logged).
lv_obj_t *remote_qr_code(lv_obj_t *parent, lv_coord_t size, lv_coord_t border, const char *text);
// The binding text of the cloud module into `buf` (empty without the cloud), cut to fit.
void remote_bind_text(char *buf, size_t size);
// The app download box, `w` x `h`: a divider and the Android and iOS codes `inset` px in from
// the sides, each with its caption.
lv_obj_t *remote_app_box(lv_obj_t *parent, lv_coord_t w, lv_coord_t h, lv_coord_t inset);
