/* The built-in default theme: LVGL's look (rounded cards and buttons in the primary colour,
   muted bars, white switch knobs), light or dark. */
#ifndef LV_THEME_DEFAULT_H
#define LV_THEME_DEFAULT_H

#include "lv_theme.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises (or re-initialises) the one default theme for `disp` and returns it; install it
   with lv_disp_set_theme. */
lv_theme_t *lv_theme_default_init(struct _lv_disp_t *disp, lv_color_t color_primary,
                                  lv_color_t color_secondary, bool dark, const lv_font_t *font);
/* The default theme, or NULL before lv_theme_default_init. */
lv_theme_t *lv_theme_default_get(void);
bool lv_theme_default_is_inited(void);

#ifdef __cplusplus
}
#endif
#endif
