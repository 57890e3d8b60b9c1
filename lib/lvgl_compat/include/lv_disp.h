/* Displays: the driver (resolution, draw buffers, flush callback), screens and the top and
   system layers, screen loading with animations, invalidation and the refresh timer. */
#ifndef LV_DISP_H
#define LV_DISP_H

#include "lv_obj.h"
#include "lv_theme.h"
#include "lv_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_DISP_DEF_REFR_PERIOD 10
#define LV_INV_BUF_SIZE 32

/* One or two buffers of `size` pixels the screen is drawn into before flushing. */
typedef struct _lv_disp_draw_buf_t {
    void *buf1;
    void *buf2;
    void *buf_act;
    uint32_t size; /* in pixels */
    volatile int flushing;
    volatile int flushing_last;
    volatile uint32_t last_area : 1;
    volatile uint32_t last_part : 1;
} lv_disp_draw_buf_t;

typedef struct _lv_disp_drv_t {
    lv_coord_t hor_res;
    lv_coord_t ver_res;
    lv_disp_draw_buf_t *draw_buf;
    uint32_t direct_mode : 1;  /* buffers are screen sized; only the changed areas are drawn */
    uint32_t full_refresh : 1; /* buffers are screen sized; the whole screen is drawn every time */
    uint32_t antialiasing : 1;
    uint32_t screen_transp : 1;
    uint32_t dpi : 10;
    /* Copies `area` of `color_p` to the panel; must end with lv_disp_flush_ready. */
    void (*flush_cb)(struct _lv_disp_drv_t *disp_drv, const lv_area_t *area, lv_color_t *color_p);
    /* Extends an invalidated area (e.g. to whole rows). */
    void (*rounder_cb)(struct _lv_disp_drv_t *disp_drv, lv_area_t *area);
    /* After a refresh: its time in ms and the pixels drawn. */
    void (*monitor_cb)(struct _lv_disp_drv_t *disp_drv, uint32_t time, uint32_t px);
    /* Called while waiting for a flush to end. */
    void (*wait_cb)(struct _lv_disp_drv_t *disp_drv);
    lv_draw_ctx_t *draw_ctx;
    void *user_data;
} lv_disp_drv_t;

typedef enum {
    LV_SCR_LOAD_ANIM_NONE,
    LV_SCR_LOAD_ANIM_OVER_LEFT,
    LV_SCR_LOAD_ANIM_OVER_RIGHT,
    LV_SCR_LOAD_ANIM_OVER_TOP,
    LV_SCR_LOAD_ANIM_OVER_BOTTOM,
    LV_SCR_LOAD_ANIM_MOVE_LEFT,
    LV_SCR_LOAD_ANIM_MOVE_RIGHT,
    LV_SCR_LOAD_ANIM_MOVE_TOP,
    LV_SCR_LOAD_ANIM_MOVE_BOTTOM,
    LV_SCR_LOAD_ANIM_FADE_IN,
    LV_SCR_LOAD_ANIM_FADE_ON = LV_SCR_LOAD_ANIM_FADE_IN,
    LV_SCR_LOAD_ANIM_FADE_OUT,
    LV_SCR_LOAD_ANIM_OUT_LEFT,
    LV_SCR_LOAD_ANIM_OUT_RIGHT,
    LV_SCR_LOAD_ANIM_OUT_TOP,
    LV_SCR_LOAD_ANIM_OUT_BOTTOM,
} lv_scr_load_anim_t;

typedef struct _lv_disp_t {
    lv_disp_drv_t *driver;
    lv_timer_t *refr_timer;
    lv_theme_t *theme;
    lv_obj_t **screens; /* every screen, the top and system layers included */
    lv_obj_t *act_scr;
    lv_obj_t *prev_scr;
    lv_obj_t *scr_to_load;
    lv_obj_t *top_layer;
    lv_obj_t *sys_layer;
    uint32_t screen_cnt;
    uint8_t draw_prev_over_act : 1;
    uint8_t del_prev : 1;
    uint8_t rendering_in_progress : 1;
    uint8_t inv_en_cnt;
    lv_opa_t bg_opa;
    lv_color_t bg_color;
    const void *bg_img;
    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint8_t inv_area_joined[LV_INV_BUF_SIZE];
    uint16_t inv_p;
    uint32_t last_activity_time;
} lv_disp_t;

void lv_disp_drv_init(lv_disp_drv_t *driver);
void lv_disp_draw_buf_init(lv_disp_draw_buf_t *draw_buf, void *buf1, void *buf2,
                           uint32_t size_in_px_cnt);
/* Registers a display (the default one if it is the first) with an empty active screen. The
   driver must stay alive while the display exists. */
lv_disp_t *lv_disp_drv_register(lv_disp_drv_t *driver);
void lv_disp_drv_update(lv_disp_t *disp, lv_disp_drv_t *new_drv);
void lv_disp_remove(lv_disp_t *disp);
void lv_disp_set_default(lv_disp_t *disp);
lv_disp_t *lv_disp_get_default(void);
lv_disp_t *lv_disp_get_next(lv_disp_t *disp);
lv_coord_t lv_disp_get_hor_res(lv_disp_t *disp);
lv_coord_t lv_disp_get_ver_res(lv_disp_t *disp);
lv_coord_t lv_disp_get_dpi(const lv_disp_t *disp);
lv_disp_draw_buf_t *lv_disp_get_draw_buf(lv_disp_t *disp);
/* Tells the toolkit the flush is done and the buffer can be reused (any thread). */
void lv_disp_flush_ready(lv_disp_drv_t *disp_drv);
bool lv_disp_flush_is_last(lv_disp_drv_t *disp_drv);

lv_obj_t *lv_disp_get_scr_act(lv_disp_t *disp);
lv_obj_t *lv_disp_get_scr_prev(lv_disp_t *disp);
void lv_disp_load_scr(lv_obj_t *scr);
lv_obj_t *lv_disp_get_layer_top(lv_disp_t *disp);
lv_obj_t *lv_disp_get_layer_sys(lv_disp_t *disp);
void lv_disp_set_theme(lv_disp_t *disp, lv_theme_t *th);
lv_theme_t *lv_disp_get_theme(lv_disp_t *disp);
void lv_disp_set_bg_color(lv_disp_t *disp, lv_color_t color);
void lv_disp_set_bg_image(lv_disp_t *disp, const void *img_src);
void lv_disp_set_bg_opa(lv_disp_t *disp, lv_opa_t opa);
uint32_t lv_disp_get_inactive_time(const lv_disp_t *disp);
void lv_disp_trig_activity(lv_disp_t *disp);
/* Invalidation can be switched off (nested: each disable needs an enable). */
void lv_disp_enable_invalidation(lv_disp_t *disp, bool en);
bool lv_disp_is_invalidation_enabled(lv_disp_t *disp);
lv_timer_t *_lv_disp_get_refr_timer(lv_disp_t *disp);
/* Marks an area of the display to redraw (NULL: forget every marked area). */
void _lv_inv_area(lv_disp_t *disp, const lv_area_t *area_p);
/* The refresh timer's work: layout, joining the marked areas, drawing and flushing. */
void _lv_disp_refr_timer(lv_timer_t *timer);
/* Redraws now what is invalid on `disp` (every display with NULL). */
void lv_refr_now(lv_disp_t *disp);

/* Loads `scr`, animated when time or delay is not 0; the old screen is deleted afterwards
   with auto_del. A second load during an animation finishes the first at once. */
void lv_scr_load_anim(lv_obj_t *scr, lv_scr_load_anim_t anim_type, uint32_t time, uint32_t delay,
                      bool auto_del);
static inline lv_obj_t *lv_scr_act(void) {
    return lv_disp_get_scr_act(lv_disp_get_default());
}
static inline lv_obj_t *lv_layer_top(void) {
    return lv_disp_get_layer_top(lv_disp_get_default());
}
static inline lv_obj_t *lv_layer_sys(void) {
    return lv_disp_get_layer_sys(lv_disp_get_default());
}
static inline void lv_scr_load(lv_obj_t *scr) {
    lv_disp_load_scr(scr);
}

/* Scales a size given for 160 DPI to the display's DPI. */
lv_coord_t lv_disp_dpx(const lv_disp_t *disp, lv_coord_t n);
#define LV_DPX(n) lv_disp_dpx(lv_disp_get_default(), (n))
static inline lv_coord_t lv_dpx(lv_coord_t n) {
    return LV_DPX(n);
}

#ifdef __cplusplus
}
#endif
#endif
