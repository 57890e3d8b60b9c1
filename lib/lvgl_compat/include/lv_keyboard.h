/* Keyboard: a button matrix with LVGL's layouts (lower and upper case letters, special
   characters, numbers) and four user modes, bound to a text area. Its own handler, added
   first for LV_EVENT_VALUE_CHANGED, switches layouts and types into the text area before the
   caller's callbacks run; the OK key sends LV_EVENT_READY, the close key LV_EVENT_CANCEL. */
#ifndef LV_KEYBOARD_H
#define LV_KEYBOARD_H

#include "lv_btnmatrix.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_KEYBOARD_CTRL_BTN_FLAGS \
    (LV_BTNMATRIX_CTRL_NO_REPEAT | LV_BTNMATRIX_CTRL_CLICK_TRIG | LV_BTNMATRIX_CTRL_CHECKED)

enum {
    LV_KEYBOARD_MODE_TEXT_LOWER,
    LV_KEYBOARD_MODE_TEXT_UPPER,
    LV_KEYBOARD_MODE_SPECIAL,
    LV_KEYBOARD_MODE_NUMBER,
    LV_KEYBOARD_MODE_USER_1,
    LV_KEYBOARD_MODE_USER_2,
    LV_KEYBOARD_MODE_USER_3,
    LV_KEYBOARD_MODE_USER_4,
};
typedef uint8_t lv_keyboard_mode_t;

typedef struct {
    lv_btnmatrix_t btnm;
    lv_obj_t *ta;
    lv_keyboard_mode_t mode;
    uint8_t popovers : 1; /* off: the pop-over flags of the maps are ignored */
} lv_keyboard_t;

extern const lv_obj_class_t lv_keyboard_class;

/* A keyboard in lower-case mode, aligned to the bottom middle of its parent. */
lv_obj_t *lv_keyboard_create(lv_obj_t *parent);
/* The text area to type into (NULL: none). */
void lv_keyboard_set_textarea(lv_obj_t *kb, lv_obj_t *ta);
void lv_keyboard_set_mode(lv_obj_t *kb, lv_keyboard_mode_t mode);
void lv_keyboard_set_popovers(lv_obj_t *kb, bool en);
/* Replaces the layout of a mode for every keyboard; both arrays are kept by pointer. */
void lv_keyboard_set_map(lv_obj_t *kb, lv_keyboard_mode_t mode, const char *map[],
                         const lv_btnmatrix_ctrl_t ctrl_map[]);
lv_obj_t *lv_keyboard_get_textarea(const lv_obj_t *kb);
lv_keyboard_mode_t lv_keyboard_get_mode(const lv_obj_t *kb);
bool lv_btnmatrix_get_popovers(const lv_obj_t *kb);
static inline const char **lv_keyboard_get_map_array(const lv_obj_t *kb) {
    return lv_btnmatrix_get_map(kb);
}
static inline uint16_t lv_keyboard_get_selected_btn(const lv_obj_t *kb) {
    return lv_btnmatrix_get_selected_btn(kb);
}
static inline const char *lv_keyboard_get_btn_text(const lv_obj_t *kb, uint16_t btn_id) {
    return lv_btnmatrix_get_btn_text(kb, btn_id);
}
/* The keyboard's own key handler: mode keys switch layouts, OK and close send READY and
   CANCEL (to the keyboard, then the text area), arrows move the cursor, backspace deletes,
   "Enter" and the new-line symbol add a line break, "+/-" flips the sign, the rest is typed. */
void lv_keyboard_def_event_cb(lv_event_t *e);

#ifdef __cplusplus
}
#endif
#endif
