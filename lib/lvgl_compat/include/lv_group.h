/* Groups and focus: an ordered set of objects of which one has the focus. Focus moves with
   lv_group_focus_next/prev (wrapping by default), lv_group_focus_obj or a click on a member;
   the objects get LV_EVENT_DEFOCUSED/FOCUSED and the focused state. */
#ifndef LV_GROUP_H
#define LV_GROUP_H

#include "lv_indev.h"
#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keys sent to the focused object with LV_EVENT_KEY. */
enum {
    LV_KEY_UP = 17,
    LV_KEY_DOWN = 18,
    LV_KEY_RIGHT = 19,
    LV_KEY_LEFT = 20,
    LV_KEY_ESC = 27,
    LV_KEY_DEL = 127,
    LV_KEY_BACKSPACE = 8,
    LV_KEY_ENTER = 10,
    LV_KEY_NEXT = 9,
    LV_KEY_PREV = 11,
    LV_KEY_HOME = 2,
    LV_KEY_END = 3,
};
typedef uint8_t lv_key_t;

struct _lv_group_t;
typedef void (*lv_group_focus_cb_t)(struct _lv_group_t *);
/* Called when focus_next/prev found nothing further in that direction (next: true). */
typedef void (*lv_group_edge_cb_t)(struct _lv_group_t *, bool);

typedef enum {
    LV_GROUP_REFOCUS_POLICY_NEXT = 0,
    LV_GROUP_REFOCUS_POLICY_PREV = 1,
} lv_group_refocus_policy_t;

typedef struct _lv_group_t {
    struct _lv_obj_t **objs; /* the members in focus order */
    uint32_t obj_cnt;
    int32_t focus_idx; /* index in objs of the focused member, -1: none */
    lv_group_focus_cb_t focus_cb;
    lv_group_edge_cb_t edge_cb;
    void *user_data;
    uint8_t frozen : 1;
    uint8_t editing : 1;
    uint8_t refocus_policy : 1;
    uint8_t wrap : 1;
} lv_group_t;

/* A new empty group; wraps around at the ends. */
lv_group_t *lv_group_create(void);
/* Defocuses the focused member, releases every member and frees the group. */
void lv_group_del(lv_group_t *group);
/* Objects of group-default classes (text area, button matrix, ...) join it when created. */
void lv_group_set_default(lv_group_t *group);
lv_group_t *lv_group_get_default(void);
/* Adds obj at the end (leaving its old group); the first member gets the focus. */
void lv_group_add_obj(lv_group_t *group, struct _lv_obj_t *obj);
void lv_group_swap_obj(struct _lv_obj_t *obj1, struct _lv_obj_t *obj2);
/* Removes obj from its group; when it had the focus the focus moves by the refocus policy. */
void lv_group_remove_obj(struct _lv_obj_t *obj);
void lv_group_remove_all_objs(lv_group_t *group);
/* Focuses obj in its group (nothing while the group is frozen); leaves edit mode. */
void lv_group_focus_obj(struct _lv_obj_t *obj);
/* Moves the focus to the next/previous member that is neither disabled nor hidden. */
void lv_group_focus_next(lv_group_t *group);
void lv_group_focus_prev(lv_group_t *group);
void lv_group_focus_freeze(lv_group_t *group, bool en);
/* Sends LV_EVENT_KEY with c to the focused member (unless it is disabled). */
lv_res_t lv_group_send_data(lv_group_t *group, uint32_t c);
void lv_group_set_focus_cb(lv_group_t *group, lv_group_focus_cb_t focus_cb);
void lv_group_set_edge_cb(lv_group_t *group, lv_group_edge_cb_t edge_cb);
void lv_group_set_refocus_policy(lv_group_t *group, lv_group_refocus_policy_t policy);
/* Edit mode: the focused member is sent LV_EVENT_FOCUSED again and gets LV_STATE_EDITED. */
void lv_group_set_editing(lv_group_t *group, bool edit);
void lv_group_set_wrap(lv_group_t *group, bool en);
struct _lv_obj_t *lv_group_get_focused(const lv_group_t *group);
lv_group_focus_cb_t lv_group_get_focus_cb(const lv_group_t *group);
lv_group_edge_cb_t lv_group_get_edge_cb(const lv_group_t *group);
bool lv_group_get_editing(const lv_group_t *group);
bool lv_group_get_wrap(lv_group_t *group);
uint32_t lv_group_get_obj_count(lv_group_t *group);

/* Binds a keypad or encoder to a group (pointers have no group). */
void lv_indev_set_group(lv_indev_t *indev, lv_group_t *group);
/* LV_EVENT_KEY: the key. */
uint32_t lv_event_get_key(lv_event_t *e);

#ifdef __cplusplus
}
#endif
#endif
