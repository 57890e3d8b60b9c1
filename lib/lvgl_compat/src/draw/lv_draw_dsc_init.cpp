// Default values of the draw descriptors, as LVGL 8.3 sets them.
#include <cstring>

#include "lv_draw.h"

// Each function here zeroes the whole descriptor first and then assigns only the defaults that are
// not zero. The order matters, because the memset would wipe anything set before it.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t *dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->bg_color = lv_color_white();
    dsc->bg_grad.stops[0].color = lv_color_white();
    dsc->bg_grad.stops[1].color = lv_color_black();
    // The first stop keeps position 0 from the memset, so the default gradient runs from white at
    // 0 to black at 255.
    dsc->bg_grad.stops[1].frac = 0xFF;
    dsc->bg_grad.stops_count = 2;
    dsc->border_color = lv_color_black();
    dsc->shadow_color = lv_color_black();
    dsc->bg_img_recolor = lv_color_black();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->bg_img_opa = LV_OPA_COVER;
    dsc->outline_opa = LV_OPA_COVER;
    dsc->border_opa = LV_OPA_COVER;
    dsc->shadow_opa = LV_OPA_COVER;
    dsc->border_side = LV_BORDER_SIDE_FULL;
}

void lv_draw_img_dsc_init(lv_draw_img_dsc_t *dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->recolor = lv_color_black();
    dsc->opa = LV_OPA_COVER;
    // Zero is not neutral here: any zoom other than LV_IMG_ZOOM_NONE sends the image through
    // blit_transformed.
    dsc->zoom = LV_IMG_ZOOM_NONE;
    dsc->antialias = 1;
}

void lv_draw_line_dsc_init(lv_draw_line_dsc_t *dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->width = 1;
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
}

void lv_draw_arc_dsc_init(lv_draw_arc_dsc_t *dsc) {
    std::memset(dsc, 0, sizeof(*dsc));
    dsc->width = 1;
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
}
