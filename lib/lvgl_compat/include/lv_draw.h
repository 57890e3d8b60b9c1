/* The software renderer: draw descriptors and primitives into a draw context, and masks. */
#ifndef LV_DRAW_H
#define LV_DRAW_H

#include "lv_color.h"
#include "lv_core.h" /* lv_res_t */
#include "lv_font.h"
#include "lv_img_buf.h"
#include "lv_txt.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_RADIUS_CIRCLE 0x7FFF

enum {
    LV_BLEND_MODE_NORMAL,
    LV_BLEND_MODE_ADDITIVE,
    LV_BLEND_MODE_SUBTRACTIVE,
    LV_BLEND_MODE_MULTIPLY,
    LV_BLEND_MODE_REPLACE,
};
typedef uint8_t lv_blend_mode_t;

enum {
    LV_BORDER_SIDE_NONE = 0x00,
    LV_BORDER_SIDE_BOTTOM = 0x01,
    LV_BORDER_SIDE_TOP = 0x02,
    LV_BORDER_SIDE_LEFT = 0x04,
    LV_BORDER_SIDE_RIGHT = 0x08,
    LV_BORDER_SIDE_FULL = 0x0F,
    LV_BORDER_SIDE_INTERNAL = 0x10,
};
typedef uint8_t lv_border_side_t;

enum {
    LV_GRAD_DIR_NONE,
    LV_GRAD_DIR_VER,
    LV_GRAD_DIR_HOR,
};
typedef uint8_t lv_grad_dir_t;

enum {
    LV_DITHER_NONE,
    LV_DITHER_ORDERED,
    LV_DITHER_ERR_DIFF,
};
typedef uint8_t lv_dither_mode_t;

#define LV_GRADIENT_MAX_STOPS 2

typedef struct {
    lv_color_t color;
    uint8_t frac; /* 0..255 along the gradient */
} lv_gradient_stop_t;

typedef struct {
    lv_gradient_stop_t stops[LV_GRADIENT_MAX_STOPS];
    uint8_t stops_count;
    lv_grad_dir_t dir : 3;
    lv_dither_mode_t dither : 3;
} lv_grad_dsc_t;

typedef struct {
    lv_coord_t radius;
    lv_blend_mode_t blend_mode;

    lv_opa_t bg_opa;
    lv_color_t bg_color;
    lv_grad_dsc_t bg_grad;

    const void *bg_img_src;
    const void *bg_img_symbol_font;
    lv_color_t bg_img_recolor;
    lv_opa_t bg_img_opa;
    lv_opa_t bg_img_recolor_opa;
    uint8_t bg_img_tiled;

    lv_color_t border_color;
    lv_coord_t border_width;
    lv_opa_t border_opa;
    uint8_t border_post : 1;
    lv_border_side_t border_side : 5;

    lv_color_t outline_color;
    lv_coord_t outline_width;
    lv_coord_t outline_pad;
    lv_opa_t outline_opa;

    lv_color_t shadow_color;
    lv_coord_t shadow_width;
    lv_coord_t shadow_ofs_x;
    lv_coord_t shadow_ofs_y;
    lv_coord_t shadow_spread;
    lv_opa_t shadow_opa;
} lv_draw_rect_dsc_t;

typedef struct {
    const lv_font_t *font;
    uint32_t sel_start;
    uint32_t sel_end;
    lv_color_t color;
    lv_color_t sel_color;
    lv_color_t sel_bg_color;
    lv_coord_t line_space;
    lv_coord_t letter_space;
    lv_coord_t ofs_x;
    lv_coord_t ofs_y;
    lv_opa_t opa;
    lv_base_dir_t bidi_dir;
    lv_text_align_t align;
    lv_text_flag_t flag;
    lv_text_decor_t decor : 3;
    lv_blend_mode_t blend_mode : 3;
} lv_draw_label_dsc_t;

#define LV_DRAW_LABEL_NO_TXT_SEL (0xFFFF)

/* Where drawing of a long label last stopped, so a redraw can skip lines above the clip. */
typedef struct {
    int32_t line_start;
    int32_t y;
    int32_t coord_y;
} lv_draw_label_hint_t;

typedef struct {
    int16_t angle; /* 0.1 degree */
    uint16_t zoom; /* 256: no zoom */
    lv_point_t pivot;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode : 4;
    int32_t frame_id;
    uint8_t antialias : 1;
} lv_draw_img_dsc_t;

typedef struct {
    lv_color_t color;
    lv_coord_t width;
    lv_coord_t dash_width;
    lv_coord_t dash_gap;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode : 2;
    uint8_t round_start : 1;
    uint8_t round_end : 1;
    uint8_t raw_end : 1;
} lv_draw_line_dsc_t;

typedef struct {
    lv_color_t color;
    lv_coord_t width;
    uint16_t start_angle;
    uint16_t end_angle;
    const void *img_src;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode : 2;
    uint8_t rounded : 1;
} lv_draw_arc_dsc_t;

/* Where drawing goes: a buffer of lv_color_t covering buf_area (absolute coordinates),
   clipped to clip_area. */
typedef struct _lv_draw_ctx_t {
    void *buf;
    lv_area_t *buf_area;
    const lv_area_t *clip_area;
    void *user_data;
    /* Set by the display refresh: areas that opaque objects still to be drawn will paint over
       completely. Nothing is blended inside them; NULL/0 elsewhere. */
    const lv_area_t *hidden;
    uint8_t hidden_cnt;
} lv_draw_ctx_t;

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t *dsc);
void lv_draw_label_dsc_init(lv_draw_label_dsc_t *dsc);
void lv_draw_img_dsc_init(lv_draw_img_dsc_t *dsc);
void lv_draw_line_dsc_init(lv_draw_line_dsc_t *dsc);
void lv_draw_arc_dsc_init(lv_draw_arc_dsc_t *dsc);

void lv_draw_rect(lv_draw_ctx_t *draw_ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords);
void lv_draw_label(lv_draw_ctx_t *draw_ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords,
                   const char *txt, lv_draw_label_hint_t *hint);
void lv_draw_letter(lv_draw_ctx_t *draw_ctx, const lv_draw_label_dsc_t *dsc,
                    const lv_point_t *pos_p, uint32_t letter);
void lv_draw_img(lv_draw_ctx_t *draw_ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords,
                 const void *src);
void lv_draw_line(lv_draw_ctx_t *draw_ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *point1,
                  const lv_point_t *point2);
void lv_draw_arc(lv_draw_ctx_t *draw_ctx, const lv_draw_arc_dsc_t *dsc, const lv_point_t *center,
                 uint16_t radius, uint16_t start_angle, uint16_t end_angle);
void lv_draw_polygon(lv_draw_ctx_t *draw_ctx, const lv_draw_rect_dsc_t *draw_dsc,
                     const lv_point_t points[], uint16_t point_cnt);
void lv_draw_triangle(lv_draw_ctx_t *draw_ctx, const lv_draw_rect_dsc_t *draw_dsc,
                      const lv_point_t points[]);

/* How far a shadow with these settings reaches beyond the object (for invalidation). */
lv_coord_t lv_draw_rect_shadow_ext(const lv_draw_rect_dsc_t *dsc);

/* Masks: while a mask is added, every primitive is drawn through it. The radius mask keeps
   what lies inside (or, inverted, outside) a rounded rectangle: clip-corner children. */
typedef struct {
    lv_area_t rect;
    lv_coord_t radius;
    uint8_t outer : 1; /* 1: keep the outside */
} lv_draw_mask_radius_param_t;

void lv_draw_mask_radius_init(lv_draw_mask_radius_param_t *param, const lv_area_t *rect,
                              lv_coord_t radius, bool inv);
/* Returns an id for removal, or -1 when no slot is free. */
int16_t lv_draw_mask_add(void *param, void *custom_id);
void *lv_draw_mask_remove_id(int16_t id);
void *lv_draw_mask_remove_custom(void *custom_id);
bool lv_draw_mask_is_any(const lv_area_t *a);

/* Image sources: size and format of an lv_img_dsc_t, a file ("S:..." through the file-system
   driver: PNG, or the raw header format) or a symbol. */
typedef struct _lv_img_decoder_dsc_t {
    const void *src;
    lv_img_header_t header;
    const uint8_t *img_data; /* decoded pixels in the header's colour format */
} lv_img_decoder_dsc_t;
lv_res_t lv_img_decoder_get_info(const void *src, lv_img_header_t *header);
lv_res_t lv_img_decoder_open(lv_img_decoder_dsc_t *dsc, const void *src, lv_color_t color,
                             int32_t frame_id);
void lv_img_decoder_close(lv_img_decoder_dsc_t *dsc);
/* Where a variable's pixels are, asked each time one is opened for drawing (UI thread): lets
   pictures stored packed be unpacked when first drawn. The hook returns the pixels in the
   descriptor's format, or NULL when there are none (nothing is drawn). Without a hook (NULL)
   the descriptor's own data is drawn. */
typedef const uint8_t *(*lv_img_variable_data_cb_t)(const lv_img_dsc_t *dsc);
void lv_img_decoder_set_variable_data_cb(lv_img_variable_data_cb_t cb);
/* Drops decoded file images (after a file changed). */
void lv_img_cache_invalidate_src(const void *src);

#ifdef __cplusplus
}
#endif
#endif
