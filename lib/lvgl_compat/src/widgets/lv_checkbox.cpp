// Check box widget: a box (the indicator part, a font line square plus its padding) and a text
// after it; owns a copy of the text unless it is static. Checking is the core's checkable flag.
#include "lv_checkbox.h"

#include <cstring>

#include "lv_mem.h"

namespace {
// Declared ahead because the class table below needs their addresses, while the event code in turn
// refers to the table.
void lv_checkbox_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_checkbox_destructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_checkbox_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

extern "C" const lv_obj_class_t lv_checkbox_class = {
    &lv_obj_class,
    lv_checkbox_constructor,
    lv_checkbox_destructor,
    nullptr,
    lv_checkbox_event,
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    sizeof(lv_checkbox_t),
};

namespace {
// Drops const so that getters and setters can share one cast. Code that starts from a const object
// must only read through the result.
lv_checkbox_t *as_cb(const lv_obj_t *obj) {
    return reinterpret_cast<lv_checkbox_t *>(const_cast<lv_obj_t *>(obj));
}

// Measured with no width limit, so the text breaks only at its own line breaks. Drawing and the
// self size both use this result and therefore agree.
lv_point_t text_size(const lv_obj_t *obj) {
    lv_point_t size = {0, 0};
    lv_txt_get_size(&size, as_cb(obj)->txt, lv_obj_get_style_text_font(obj, LV_PART_MAIN),
                    lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
                    lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), LV_COORD_MAX,
                    LV_TEXT_FLAG_NONE);
    return size;
}

// The box: a square of the font's line height plus the indicator's padding.
lv_area_t marker_area(const lv_obj_t *obj) {
    lv_coord_t font_h = lv_font_get_line_height(lv_obj_get_style_text_font(obj, LV_PART_MAIN));
    lv_coord_t bw = lv_obj_get_style_border_width(obj, LV_PART_MAIN);
    lv_area_t m;
    m.x1 = (lv_coord_t)(obj->coords.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + bw);
    // With a line height of 16 and 3 pixels of indicator padding on each side the box is 22 wide,
    // so x2 is x1 + 21. Negative padding makes the box smaller than the line.
    m.x2 = (lv_coord_t)(m.x1 + font_h + lv_obj_get_style_pad_left(obj, LV_PART_INDICATOR) +
                        lv_obj_get_style_pad_right(obj, LV_PART_INDICATOR) - 1);
    m.y1 = (lv_coord_t)(obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN) + bw);
    m.y2 = (lv_coord_t)(m.y1 + font_h + lv_obj_get_style_pad_top(obj, LV_PART_INDICATOR) +
                        lv_obj_get_style_pad_bottom(obj, LV_PART_INDICATOR) - 1);
    return m;
}

// Draws the box first and then the text, which is placed from the box's edges.
void draw_main(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);

    lv_area_t marker = marker_area(obj);
    lv_area_t marker_t = marker;
    // Only the copy grows by the transform style. The text is placed from the plain marker, so a
    // box that grows in some state does not push the text aside.
    lv_area_increase(&marker_t, lv_obj_get_style_transform_width(obj, LV_PART_INDICATOR),
                     lv_obj_get_style_transform_height(obj, LV_PART_INDICATOR));
    lv_draw_rect_dsc_t box;
    lv_draw_rect_dsc_init(&box);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &box);
    lv_obj_draw_part_dsc_t part;
    lv_obj_draw_dsc_init(&part, ctx);
    part.rect_dsc = &box;
    part.class_p = &lv_checkbox_class;
    part.type = LV_CHECKBOX_DRAW_PART_BOX;
    part.draw_area = &marker_t;
    part.part = LV_PART_INDICATOR;
    // Sent before the box is drawn and with a pointer to its descriptor, so a handler can still
    // change how it looks.
    lv_event_send(obj, LV_EVENT_DRAW_PART_BEGIN, &part);
    lv_draw_rect(ctx, &box, &marker_t);
    lv_event_send(obj, LV_EVENT_DRAW_PART_END, &part);

    // The text's first line centred on the box.
    lv_coord_t line_h = lv_font_get_line_height(font);
    // Negative if the box is lower than the line: a box of 22 and a line of 16 give 3, a box of 10
    // gives -3. The text then starts above the box, which the extra draw size has to cover.
    lv_coord_t y_ofs = (lv_coord_t)((lv_area_get_height(&marker) - line_h) / 2);
    lv_draw_label_dsc_t txt_dsc;
    lv_draw_label_dsc_init(&txt_dsc);
    lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &txt_dsc);
    lv_point_t size = text_size(obj);
    lv_area_t txt;
    txt.x1 = (lv_coord_t)(marker.x2 + 1 + lv_obj_get_style_pad_column(obj, LV_PART_MAIN));
    txt.x2 = (lv_coord_t)(txt.x1 + size.x);
    txt.y1 = (lv_coord_t)(marker.y1 + y_ofs);
    txt.y2 = (lv_coord_t)(txt.y1 + size.y);
    lv_draw_label(ctx, &txt_dsc, &txt, as_cb(obj)->txt, nullptr);
}

// The default text is a string literal, so it is marked static; otherwise the destructor or the
// next lv_checkbox_set_text would free memory that was never allocated.
void lv_checkbox_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_checkbox_t *cb = as_cb(obj);
    cb->txt = const_cast<char *>("Check box");
    cb->static_txt = 1;
    lv_obj_add_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

// Frees the text only if the object owns its copy.
void lv_checkbox_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_checkbox_t *cb = as_cb(obj);
    if (!cb->static_txt) lv_mem_free(cb->txt);
    cb->txt = nullptr;
}

// The base class handles the event first, and its result must be LV_RES_OK before the object is
// used again.
void lv_checkbox_event(const lv_obj_class_t *, lv_event_t *e) {
    if (lv_obj_event_base(&lv_checkbox_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_PRESSED:
        case LV_EVENT_RELEASED:
            lv_obj_invalidate(obj);
            break;
        // Tells the core how large the content is, which the default size of LV_SIZE_CONTENT
        // depends on. Width is box, column gap and text; height is the taller of box and text.
        // Anything that changes these needs lv_obj_refresh_self_size, as the text setters do.
        case LV_EVENT_GET_SELF_SIZE: {
            lv_point_t *p = lv_event_get_self_size_info(e);
            lv_coord_t font_h =
                lv_font_get_line_height(lv_obj_get_style_text_font(obj, LV_PART_MAIN));
            lv_coord_t mw =
                (lv_coord_t)(font_h + lv_obj_get_style_pad_left(obj, LV_PART_INDICATOR) +
                             lv_obj_get_style_pad_right(obj, LV_PART_INDICATOR));
            lv_coord_t mh = (lv_coord_t)(font_h + lv_obj_get_style_pad_top(obj, LV_PART_INDICATOR) +
                                         lv_obj_get_style_pad_bottom(obj, LV_PART_INDICATOR));
            lv_point_t t = text_size(obj);
            p->x = (lv_coord_t)(mw + t.x + lv_obj_get_style_pad_column(obj, LV_PART_MAIN));
            p->y = LV_MAX(mh, t.y);
            break;
        }
        case LV_EVENT_REFR_EXT_DRAW_SIZE: {
            // The text's line is centred on the box: a box smaller than the line (negative
            // indicator padding) puts the line's top above the object, where tall glyphs
            // (Han, bold) would be cut. Overhanging glyphs get the label's allowance too.
            lv_coord_t line_h =
                lv_font_get_line_height(lv_obj_get_style_text_font(obj, LV_PART_MAIN));
            lv_area_t marker = marker_area(obj);
            lv_coord_t above = (lv_coord_t)((line_h - lv_area_get_height(&marker) + 1) / 2);
            lv_coord_t text = (lv_coord_t)(LV_MAX(above, 0) + line_h / 4);
            // One value serves all sides, so the larger of the text's need and the indicator's own
            // need is taken.
            lv_event_set_ext_draw_size(
                e, LV_MAX(text, lv_obj_calculate_ext_draw_size(obj, LV_PART_INDICATOR)));
            break;
        }
        case LV_EVENT_DRAW_MAIN:
            draw_main(e);
            break;
        default:
            break;
    }
}
}  // namespace

extern "C" lv_obj_t *lv_checkbox_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_checkbox_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// Copies the text, so the caller may release its own afterwards. txt must not be null, since its
// length is read at once. If the allocation fails, the old text stays.
extern "C" void lv_checkbox_set_text(lv_obj_t *obj, const char *txt) {
    lv_checkbox_t *cb = as_cb(obj);
    size_t len = std::strlen(txt) + 1;
    auto *copy = static_cast<char *>(lv_mem_alloc(len));
    if (!copy) return;
    std::memcpy(copy, txt, len);  // before freeing: txt may be the current text
    if (!cb->static_txt) lv_mem_free(cb->txt);
    cb->txt = copy;
    cb->static_txt = 0;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

// Keeps the pointer without copying, so the text must stay valid and unchanged while the check box
// uses it. A copy owned from an earlier call is freed first, and the static mark keeps this one
// from being freed later.
extern "C" void lv_checkbox_set_text_static(lv_obj_t *obj, const char *txt) {
    lv_checkbox_t *cb = as_cb(obj);
    if (!cb->static_txt) lv_mem_free(cb->txt);
    cb->txt = const_cast<char *>(txt);
    cb->static_txt = 1;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

// Returns the object's own pointer; an owned copy is freed by the next text setter or with the
// object, so do not keep it beyond that.
extern "C" const char *lv_checkbox_get_text(const lv_obj_t *obj) {
    return as_cb(obj)->txt;
}
