/* Events: codes, the event record handed to callbacks, and the parameter types of the events
   that carry one. Sending: the class handler, then the object's callbacks in the order they
   were added, then the parent when the event bubbles. */
#ifndef LV_EVENT_H
#define LV_EVENT_H

#include "lv_anim.h"
#include "lv_core.h"
#include "lv_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _lv_obj_t;
struct _lv_obj_class_t;
struct _lv_indev_t;

typedef enum {
    LV_EVENT_ALL = 0,

    /* Input */
    LV_EVENT_PRESSED,
    LV_EVENT_PRESSING,
    LV_EVENT_PRESS_LOST,
    LV_EVENT_SHORT_CLICKED,
    LV_EVENT_LONG_PRESSED,
    LV_EVENT_LONG_PRESSED_REPEAT,
    LV_EVENT_CLICKED,
    LV_EVENT_RELEASED,
    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_GESTURE,
    LV_EVENT_KEY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_LEAVE,
    LV_EVENT_HIT_TEST,

    /* Drawing */
    LV_EVENT_COVER_CHECK,
    LV_EVENT_REFR_EXT_DRAW_SIZE,
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN,
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,
    LV_EVENT_DRAW_PART_BEGIN,
    LV_EVENT_DRAW_PART_END,

    /* Special */
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_INSERT,
    LV_EVENT_REFRESH,
    LV_EVENT_READY,
    LV_EVENT_CANCEL,

    /* Other */
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED,
    LV_EVENT_CHILD_CREATED,
    LV_EVENT_CHILD_DELETED,
    LV_EVENT_SCREEN_UNLOAD_START,
    LV_EVENT_SCREEN_LOAD_START,
    LV_EVENT_SCREEN_LOADED,
    LV_EVENT_SCREEN_UNLOADED,
    LV_EVENT_SIZE_CHANGED,
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED,
    LV_EVENT_GET_SELF_SIZE,

    _LV_EVENT_LAST,
    LV_EVENT_PREPROCESS =
        0x80, /* OR-ed into a filter: the callback runs before the class handler */
} lv_event_code_t;

typedef struct _lv_event_t {
    struct _lv_obj_t *target;
    struct _lv_obj_t *current_target;
    lv_event_code_t code;
    void *user_data;
    void *param;
    struct _lv_event_t *prev;
    uint8_t deleted : 1;
    uint8_t stop_processing : 1;
    uint8_t stop_bubbling : 1;
} lv_event_t;

typedef struct _lv_event_dsc_t {
    lv_event_cb_t cb;
    void *user_data;
    lv_event_code_t filter;
} lv_event_dsc_t;

/* LV_EVENT_HIT_TEST: the point and the answer (objects with LV_OBJ_FLAG_ADV_HITTEST). */
typedef struct {
    const lv_point_t *point;
    bool res;
} lv_hit_test_info_t;

typedef enum {
    LV_COVER_RES_COVER = 0,
    LV_COVER_RES_NOT_COVER = 1,
    LV_COVER_RES_MASKED = 2,
} lv_cover_res_t;

/* LV_EVENT_COVER_CHECK: does the object cover `area` completely? */
typedef struct {
    lv_cover_res_t res;
    const lv_area_t *area;
} lv_cover_check_info_t;

/* LV_EVENT_DRAW_PART_BEGIN/END: what is about to be drawn (or was), changeable before. */
typedef struct {
    lv_draw_ctx_t *draw_ctx;
    const struct _lv_obj_class_t *class_p;
    uint32_t type;
    lv_area_t *draw_area;
    lv_draw_rect_dsc_t *rect_dsc;
    lv_draw_label_dsc_t *label_dsc;
    lv_draw_line_dsc_t *line_dsc;
    lv_draw_img_dsc_t *img_dsc;
    lv_draw_arc_dsc_t *arc_dsc;
    const lv_point_t *p1;
    const lv_point_t *p2;
    char *text;
    uint32_t text_length;
    uint32_t part;
    uint32_t id;
    lv_coord_t radius;
    int32_t value;
    const void *sub_part_ptr;
} lv_obj_draw_part_dsc_t;

/* Part types of the base object. */
typedef enum {
    LV_OBJ_DRAW_PART_RECTANGLE,
    LV_OBJ_DRAW_PART_BORDER_POST,
    LV_OBJ_DRAW_PART_SCROLLBAR,
} lv_obj_draw_part_type_t;

void lv_obj_draw_dsc_init(lv_obj_draw_part_dsc_t *dsc, lv_draw_ctx_t *draw_ctx);
bool lv_obj_draw_part_check_type(lv_obj_draw_part_dsc_t *dsc, const struct _lv_obj_class_t *class_p,
                                 uint32_t type);

/* Sends an event; LV_RES_INV when the object was deleted meanwhile. */
lv_res_t lv_event_send(struct _lv_obj_t *obj, lv_event_code_t event_code, void *param);
/* Calls the event handler of the class above class_p (the object's own class with NULL). */
lv_res_t lv_obj_event_base(const struct _lv_obj_class_t *class_p, lv_event_t *e);

struct _lv_obj_t *lv_event_get_target(lv_event_t *e);
struct _lv_obj_t *lv_event_get_current_target(lv_event_t *e);
lv_event_code_t lv_event_get_code(lv_event_t *e);
void *lv_event_get_param(lv_event_t *e);
void *lv_event_get_user_data(lv_event_t *e);
void lv_event_stop_bubbling(lv_event_t *e);
void lv_event_stop_processing(lv_event_t *e);

struct _lv_indev_t *lv_event_get_indev(lv_event_t *e);
lv_obj_draw_part_dsc_t *lv_event_get_draw_part_dsc(lv_event_t *e);
lv_draw_ctx_t *lv_event_get_draw_ctx(lv_event_t *e);
const lv_area_t *lv_event_get_old_size(lv_event_t *e);
lv_point_t *lv_event_get_self_size_info(lv_event_t *e);
lv_hit_test_info_t *lv_event_get_hit_test_info(lv_event_t *e);
const lv_area_t *lv_event_get_cover_area(lv_event_t *e);
void lv_event_set_cover_res(lv_event_t *e, lv_cover_res_t res);
/* LV_EVENT_REFR_EXT_DRAW_SIZE: raises the answer to at least `size`. */
void lv_event_set_ext_draw_size(lv_event_t *e, lv_coord_t size);
/* LV_EVENT_SCROLL_BEGIN: the scroll animation, which may be changed (or NULL). */
lv_anim_t *lv_event_get_scroll_anim(lv_event_t *e);

lv_event_dsc_t *lv_obj_add_event_cb(struct _lv_obj_t *obj, lv_event_cb_t event_cb,
                                    lv_event_code_t filter, void *user_data);
bool lv_obj_remove_event_cb(struct _lv_obj_t *obj, lv_event_cb_t event_cb);
bool lv_obj_remove_event_cb_with_user_data(struct _lv_obj_t *obj, lv_event_cb_t event_cb,
                                           const void *user_data);
bool lv_obj_remove_event_dsc(struct _lv_obj_t *obj, lv_event_dsc_t *event_dsc);
void *lv_obj_get_event_user_data(struct _lv_obj_t *obj, lv_event_cb_t event_cb);

#ifdef __cplusplus
}
#endif
#endif
