/* Span group: one paragraph made of spans, each a text with its own style (font, colour,
   decoration, letter spacing; what a span leaves unset comes from the group), laid out inline
   with word wrapping and aligned on a common baseline per line. */
#ifndef LV_SPAN_H
#define LV_SPAN_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LV_SPAN_MODE_FIXED,  /* the set size; text wraps and is cut below */
    LV_SPAN_MODE_EXPAND, /* one line per text line, the width follows the text */
    LV_SPAN_MODE_BREAK,  /* the set width, the height follows the wrapped text */
};
typedef uint8_t lv_span_mode_t;

typedef struct {
    char *txt;
    lv_obj_t *spangroup;
    lv_style_t style;
    uint8_t static_flag : 1;
} lv_span_t;

typedef struct {
    lv_obj_t obj;
    int32_t lines;     /* at most this many lines, -1: no limit */
    lv_coord_t indent; /* of the first line */
    lv_span_t **spans;
    uint32_t span_cnt;
    uint8_t mode : 2;
} lv_spangroup_t;

extern const lv_obj_class_t lv_spangroup_class;

lv_obj_t *lv_spangroup_create(lv_obj_t *parent);
/* A new empty span at the end; its style starts empty. */
lv_span_t *lv_spangroup_new_span(lv_obj_t *obj);
void lv_spangroup_del_span(lv_obj_t *obj, lv_span_t *span);
/* Copies the text. */
void lv_span_set_text(lv_span_t *span, const char *text);
/* Uses the caller's text, which must stay alive. */
void lv_span_set_text_static(lv_span_t *span, const char *text);
void lv_spangroup_set_align(lv_obj_t *obj, lv_text_align_t align);
void lv_spangroup_set_indent(lv_obj_t *obj, lv_coord_t indent);
void lv_spangroup_set_mode(lv_obj_t *obj, lv_span_mode_t mode);
void lv_spangroup_set_lines(lv_obj_t *obj, int32_t lines);
/* Negative ids count from the end. */
lv_span_t *lv_spangroup_get_child(const lv_obj_t *obj, int32_t id);
uint32_t lv_spangroup_get_child_cnt(const lv_obj_t *obj);
lv_text_align_t lv_spangroup_get_align(lv_obj_t *obj);
lv_coord_t lv_spangroup_get_indent(lv_obj_t *obj);
lv_span_mode_t lv_spangroup_get_mode(lv_obj_t *obj);
int32_t lv_spangroup_get_lines(lv_obj_t *obj);
/* The tallest line height of the spans' fonts. */
lv_coord_t lv_spangroup_get_max_line_h(lv_obj_t *obj);
/* Width of the text on one line, and height of the text wrapped to `width`. */
uint32_t lv_spangroup_get_expand_width(lv_obj_t *obj, uint32_t max_width);
lv_coord_t lv_spangroup_get_expand_height(lv_obj_t *obj, lv_coord_t width);
/* Lays out again after a span's style or text changed. */
void lv_spangroup_refr_mode(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
