/* Label: a text with long modes (wrap, dots, scrolling, clip), recolour markup and the
   text alignment of its style. The text is copied unless set with lv_label_set_text_static. */
#ifndef LV_LABEL_H
#define LV_LABEL_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_LABEL_DOT_NUM 3
#define LV_LABEL_POS_LAST 0xFFFF
#define LV_LABEL_TEXT_SELECTION_OFF LV_DRAW_LABEL_NO_TXT_SEL
#define LV_LABEL_WAIT_CHAR_COUNT 3
#define LV_LABEL_DEF_SCROLL_SPEED \
    (lv_disp_get_dpi(NULL) / 3) /* px/s when the anim_speed style is 0 */
#define LV_LABEL_SCROLL_DELAY 300

enum {
    LV_LABEL_LONG_WRAP,            /* keep the width, break long lines, grow the height */
    LV_LABEL_LONG_DOT,             /* keep the size, end the last fitting line with "..." */
    LV_LABEL_LONG_SCROLL,          /* keep the size, roll the text back and forth */
    LV_LABEL_LONG_SCROLL_CIRCULAR, /* keep the size, roll the text round and round */
    LV_LABEL_LONG_CLIP,            /* keep the size, cut what does not fit */
};
typedef uint8_t lv_label_long_mode_t;

typedef struct {
    lv_obj_t obj;
    char *text;
    /* Dot mode: the letters the dots replaced (short ones inline), restored before a change. */
    union {
        char *tmp_ptr;
        char tmp[LV_LABEL_DOT_NUM + 1];
    } dot;
    uint32_t dot_end; /* letter index after the dots, or LV_LABEL_DOT_END_INV */
    lv_draw_label_hint_t hint;
    uint32_t sel_start;
    uint32_t sel_end;
    lv_point_t offset;     /* scroll modes: where the text is drawn relative to the label */
    lv_point_t size_cache; /* the text's size for size_cache_w, measured once a change */
    lv_coord_t size_cache_w;
    lv_label_long_mode_t long_mode : 3;
    uint8_t static_txt : 1;
    uint8_t recolor : 1;
    uint8_t expand : 1;
    uint8_t dot_tmp_alloc : 1;
    uint8_t size_cache_valid : 1;
} lv_label_t;

#define LV_LABEL_DOT_END_INV 0xFFFFFFFF

extern const lv_obj_class_t lv_label_class;

lv_obj_t *lv_label_create(lv_obj_t *parent);
/* Copies the text; NULL redraws the current one. */
void lv_label_set_text(lv_obj_t *obj, const char *text);
void lv_label_set_text_fmt(lv_obj_t *obj, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
/* Uses the caller's text, which must stay alive and unchanged while the label shows it. */
void lv_label_set_text_static(lv_obj_t *obj, const char *text);
void lv_label_set_long_mode(lv_obj_t *obj, lv_label_long_mode_t long_mode);
/* Enables "#RRGGBB text#" colouring. */
void lv_label_set_recolor(lv_obj_t *obj, bool en);
void lv_label_set_text_sel_start(lv_obj_t *obj, uint32_t index);
void lv_label_set_text_sel_end(lv_obj_t *obj, uint32_t index);
/* The shown text; in dot mode the shortened text with the dots. */
char *lv_label_get_text(const lv_obj_t *obj);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t *obj);
bool lv_label_get_recolor(const lv_obj_t *obj);
/* Top-left corner of the letter at char_id, relative to the label. */
void lv_label_get_letter_pos(const lv_obj_t *obj, uint32_t char_id, lv_point_t *pos);
/* Index of the letter under pos (relative to the label). */
uint32_t lv_label_get_letter_on(const lv_obj_t *obj, lv_point_t *pos_in);
bool lv_label_is_char_under_pos(const lv_obj_t *obj, lv_point_t *pos);
uint32_t lv_label_get_text_selection_start(const lv_obj_t *obj);
uint32_t lv_label_get_text_selection_end(const lv_obj_t *obj);
/* Inserts txt before letter pos (LV_LABEL_POS_LAST: at the end). */
void lv_label_ins_text(lv_obj_t *obj, uint32_t pos, const char *txt);
void lv_label_cut_text(lv_obj_t *obj, uint32_t pos, uint32_t cnt);

#ifdef __cplusplus
}
#endif
#endif
