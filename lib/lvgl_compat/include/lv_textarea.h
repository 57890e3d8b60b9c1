/* Text area: an editable text in a scrollable box with a blinking cursor (LV_PART_CURSOR), a
   placeholder (LV_PART_TEXTAREA_PLACEHOLDER), one-line and password modes, a maximum length
   and a set of accepted characters. Every change sends LV_EVENT_VALUE_CHANGED; every insertion
   first LV_EVENT_INSERT with the text, which a handler may replace. */
#ifndef LV_TEXTAREA_H
#define LV_TEXTAREA_H

#include "lv_label.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_TEXTAREA_CURSOR_LAST (0x7FFF)
#define LV_TEXTAREA_DEF_PWD_SHOW_TIME 1500
#define LV_PART_TEXTAREA_PLACEHOLDER LV_PART_CUSTOM_FIRST

typedef struct {
    lv_obj_t obj;
    lv_obj_t *label;
    char *placeholder_txt;
    char *pwd_tmp;    /* password mode: the real text (the label shows bullets) */
    char *pwd_bullet; /* NULL: the font's bullet, else "*" */
    const char *accepted_chars;
    uint32_t max_length; /* letters; 0: no limit */
    uint16_t pwd_show_time;
    struct {
        lv_coord_t valid_x; /* x kept while moving up/down over shorter lines */
        uint32_t pos;       /* letter index the cursor stands before */
        lv_area_t area;     /* relative to the label */
        uint32_t txt_byte_pos;
        uint8_t show : 1;
        uint8_t click_pos : 1;
    } cursor;
    uint8_t pwd_mode : 1;
    uint8_t one_line : 1;
} lv_textarea_t;

extern const lv_obj_class_t lv_textarea_class;

lv_obj_t *lv_textarea_create(lv_obj_t *parent);
/* Inserts a character before the cursor: c is a letter below 0x80 or the bytes of a UTF-8
   character packed first byte lowest. Refused when over max length or not accepted. */
void lv_textarea_add_char(lv_obj_t *obj, uint32_t c);
void lv_textarea_add_text(lv_obj_t *obj, const char *txt);
/* Deletes the letter before the cursor. */
void lv_textarea_del_char(lv_obj_t *obj);
/* Deletes the letter after the cursor. */
void lv_textarea_del_char_forward(lv_obj_t *obj);
void lv_textarea_set_text(lv_obj_t *obj, const char *txt);
void lv_textarea_set_placeholder_text(lv_obj_t *obj, const char *txt);
/* Negative counts from the end; LV_TEXTAREA_CURSOR_LAST: after the last letter. */
void lv_textarea_set_cursor_pos(lv_obj_t *obj, int32_t pos);
void lv_textarea_set_cursor_click_pos(lv_obj_t *obj, bool en);
void lv_textarea_set_password_mode(lv_obj_t *obj, bool en);
void lv_textarea_set_password_bullet(lv_obj_t *obj, const char *bullet);
void lv_textarea_set_one_line(lv_obj_t *obj, bool en);
/* Kept by pointer. */
void lv_textarea_set_accepted_chars(lv_obj_t *obj, const char *list);
void lv_textarea_set_max_length(lv_obj_t *obj, uint32_t num);
/* Inside LV_EVENT_INSERT: insert this text instead ("" drops the insertion). */
void lv_textarea_set_insert_replace(lv_obj_t *obj, const char *txt);
void lv_textarea_set_password_show_time(lv_obj_t *obj, uint16_t time);
/* Deprecated in LVGL 8.3 but still there: text alignment and the label's place. */
void lv_textarea_set_align(lv_obj_t *obj, lv_text_align_t align);

/* The real text (in password mode not the bullets). */
const char *lv_textarea_get_text(const lv_obj_t *obj);
const char *lv_textarea_get_placeholder_text(lv_obj_t *obj);
lv_obj_t *lv_textarea_get_label(const lv_obj_t *obj);
uint32_t lv_textarea_get_cursor_pos(const lv_obj_t *obj);
bool lv_textarea_get_cursor_click_pos(lv_obj_t *obj);
bool lv_textarea_get_password_mode(const lv_obj_t *obj);
const char *lv_textarea_get_password_bullet(lv_obj_t *obj);
bool lv_textarea_get_one_line(const lv_obj_t *obj);
const char *lv_textarea_get_accepted_chars(lv_obj_t *obj);
uint32_t lv_textarea_get_max_length(lv_obj_t *obj);
uint16_t lv_textarea_get_password_show_time(lv_obj_t *obj);
void lv_textarea_clear_selection(lv_obj_t *obj);

void lv_textarea_cursor_right(lv_obj_t *obj);
void lv_textarea_cursor_left(lv_obj_t *obj);
void lv_textarea_cursor_down(lv_obj_t *obj);
void lv_textarea_cursor_up(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
