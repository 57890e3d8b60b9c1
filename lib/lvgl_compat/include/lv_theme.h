/* Themes: a callback that gives every new object its styles. A theme may have a parent theme,
   applied first. The display's theme is applied to each object as it is created. */
#ifndef LV_THEME_H
#define LV_THEME_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _lv_theme_t;
typedef void (*lv_theme_apply_cb_t)(struct _lv_theme_t *, lv_obj_t *);

typedef struct _lv_theme_t {
    lv_theme_apply_cb_t apply_cb;
    struct _lv_theme_t *parent;
    void *user_data;
    struct _lv_disp_t *disp;
    lv_color_t color_primary;
    lv_color_t color_secondary;
    const lv_font_t *font_small;
    const lv_font_t *font_normal;
    const lv_font_t *font_large;
    uint32_t flags;
} lv_theme_t;

/* The theme of obj's display (the default display with NULL). */
lv_theme_t *lv_theme_get_from_obj(lv_obj_t *obj);
/* Removes obj's styles and applies its display's theme (parents first). */
void lv_theme_apply(lv_obj_t *obj);
void lv_theme_set_parent(lv_theme_t *new_theme, lv_theme_t *parent);
void lv_theme_set_apply_cb(lv_theme_t *theme, lv_theme_apply_cb_t apply_cb);
const lv_font_t *lv_theme_get_font_small(lv_obj_t *obj);
const lv_font_t *lv_theme_get_font_normal(lv_obj_t *obj);
const lv_font_t *lv_theme_get_font_large(lv_obj_t *obj);
lv_color_t lv_theme_get_color_primary(lv_obj_t *obj);
lv_color_t lv_theme_get_color_secondary(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
