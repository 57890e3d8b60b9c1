// Default values of the label draw descriptor (kept apart: it needs the default font).
#include <cstring>

#include "lv_draw.h"

void lv_draw_label_dsc_init(lv_draw_label_dsc_t *dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
    dsc->font = lv_font_default();
    dsc->sel_start = LV_DRAW_LABEL_NO_TXT_SEL;
    dsc->sel_end = LV_DRAW_LABEL_NO_TXT_SEL;
    dsc->sel_color = lv_color_black();
    dsc->sel_bg_color = lv_color_hex(0x2196F3);  // LVGL's blue palette colour
    dsc->bidi_dir = LV_BASE_DIR_LTR;
}
