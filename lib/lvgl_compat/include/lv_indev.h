/* Input devices: a pointer (touch panel or mouse) read by a timer every 10 ms; presses become
   the input events of the object under the point, scrolling when dragged. */
#ifndef LV_INDEV_H
#define LV_INDEV_H

#include "lv_obj.h"
#include "lv_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_INDEV_DEF_READ_PERIOD 10
#define LV_INDEV_DEF_SCROLL_LIMIT 10
#define LV_INDEV_DEF_SCROLL_THROW 10
#define LV_INDEV_DEF_LONG_PRESS_TIME 400
#define LV_INDEV_DEF_LONG_PRESS_REP_TIME 100
#define LV_INDEV_DEF_GESTURE_LIMIT 50
#define LV_INDEV_DEF_GESTURE_MIN_VELOCITY 3

/* Only pointers are handled; the other kinds are refused at registration. */
typedef enum {
    LV_INDEV_TYPE_NONE,
    LV_INDEV_TYPE_POINTER,
    LV_INDEV_TYPE_KEYPAD,
    LV_INDEV_TYPE_BUTTON,
    LV_INDEV_TYPE_ENCODER,
} lv_indev_type_t;

typedef enum {
    LV_INDEV_STATE_RELEASED = 0,
    LV_INDEV_STATE_PRESSED,
} lv_indev_state_t;

typedef struct {
    lv_point_t point;
    uint32_t key;
    uint32_t btn_id;
    int16_t enc_diff;
    lv_indev_state_t state;
    bool continue_reading; /* the driver has more buffered data: read again at once */
} lv_indev_data_t;

typedef struct _lv_indev_drv_t {
    lv_indev_type_t type;
    void (*read_cb)(struct _lv_indev_drv_t *indev_drv, lv_indev_data_t *data);
    void (*feedback_cb)(struct _lv_indev_drv_t *indev_drv, uint8_t event_code);
    void *user_data;
    struct _lv_disp_t *disp;
    lv_timer_t *read_timer;
    uint8_t scroll_limit; /* pixels of dragging before scrolling starts */
    uint8_t scroll_throw; /* percent the throw slows down each read */
    uint8_t gesture_min_velocity;
    uint8_t gesture_limit;
    uint16_t long_press_time;
    uint16_t long_press_repeat_time;
} lv_indev_drv_t;

typedef struct _lv_indev_proc_t {
    lv_indev_state_t state;
    uint8_t long_pr_sent : 1;
    uint8_t reset_query : 1;
    uint8_t disabled : 1;
    uint8_t wait_until_release : 1;
    struct {
        lv_point_t act_point;
        lv_point_t last_point;
        lv_point_t last_raw_point;
        lv_point_t vect;
        lv_point_t scroll_sum;
        lv_point_t scroll_throw_vect;
        lv_point_t scroll_throw_vect_ori;
        lv_obj_t *act_obj;
        lv_obj_t *last_obj;
        lv_obj_t *scroll_obj;
        lv_obj_t *last_pressed;
        lv_area_t scroll_area;
        lv_point_t gesture_sum;
        lv_dir_t scroll_dir : 4;
        lv_dir_t gesture_dir : 4;
        uint8_t gesture_sent : 1;
    } pointer;
    uint32_t pr_timestamp;
    uint32_t longpr_rep_timestamp;
} _lv_indev_proc_t;

typedef struct _lv_indev_t {
    lv_indev_drv_t *driver;
    _lv_indev_proc_t proc;
    struct _lv_group_t *group;
} lv_indev_t;

void lv_indev_drv_init(lv_indev_drv_t *driver);
/* Registers an input device (pointer only); the driver must stay alive while it exists. */
lv_indev_t *lv_indev_drv_register(lv_indev_drv_t *driver);
void lv_indev_drv_update(lv_indev_t *indev, lv_indev_drv_t *new_drv);
void lv_indev_delete(lv_indev_t *indev);
lv_indev_t *lv_indev_get_next(lv_indev_t *indev);
void lv_indev_read_timer_cb(lv_timer_t *timer);
void lv_indev_enable(lv_indev_t *indev, bool en);
/* The device being processed (inside input events), else NULL. */
lv_indev_t *lv_indev_get_act(void);
lv_indev_type_t lv_indev_get_type(const lv_indev_t *indev);
/* Forgets the pressed object (of every device with NULL; only where it is obj unless NULL). */
void lv_indev_reset(lv_indev_t *indev, lv_obj_t *obj);
void lv_indev_reset_long_press(lv_indev_t *indev);
void lv_indev_get_point(const lv_indev_t *indev, lv_point_t *point);
lv_dir_t lv_indev_get_scroll_dir(const lv_indev_t *indev);
lv_obj_t *lv_indev_get_scroll_obj(const lv_indev_t *indev);
void lv_indev_get_vect(const lv_indev_t *indev, lv_point_t *point);
/* Ignores the current press until it is released. */
void lv_indev_wait_release(lv_indev_t *indev);
lv_obj_t *lv_indev_get_obj_act(void);
lv_timer_t *lv_indev_get_read_timer(lv_indev_t *indev);
/* The topmost clickable object under point, searching from obj. */
lv_obj_t *lv_indev_search_obj(lv_obj_t *obj, lv_point_t *point);

#ifdef __cplusplus
}
#endif
#endif
