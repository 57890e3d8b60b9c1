// Label widget: owns its text copy (unless static), lays it out in the long mode, measures it
// once per change (the size cache serves the layout's self-size queries) and draws it with the
// scroll offset. Dot mode shortens the text in place and keeps the replaced letters aside.
#include "lv_label.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lv_disp.h"
#include "lv_mem.h"

namespace {
// Declared ahead because lv_label_class needs their addresses, while lv_label_event in turn needs
// the class to call its base.
void lv_label_constructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_label_destructor(const lv_obj_class_t *, lv_obj_t *obj);
void lv_label_event(const lv_obj_class_t *, lv_event_t *e);
}  // namespace

// Both sizes default to the content, so a new label takes its size from the text through
// LV_EVENT_GET_SELF_SIZE.
extern "C" const lv_obj_class_t lv_label_class = {
    &lv_obj_class,
    lv_label_constructor,
    lv_label_destructor,
    nullptr,
    lv_label_event,
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_label_t),
};

namespace {
constexpr const char *kDefaultText = "Text";
constexpr lv_coord_t kHintHeightLimit = 1024;  // shorter labels gain nothing from a draw hint

// Drops const so that getters and setters can share one cast. It relies on lv_label_t beginning
// with its lv_obj_t.
lv_label_t *as_label(const lv_obj_t *obj) {
    return reinterpret_cast<lv_label_t *>(const_cast<lv_obj_t *>(obj));
}

// True only when the text decides the width. A width assigned by a layout wins over the content
// style, and the text must then wrap or roll within it.
bool content_width(const lv_obj_t *obj) {
    return lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout;
}

// Measuring, drawing and hit testing all take their flags from here, so they break lines at the
// same places. A flag added in only one of them would put letters where the others do not expect
// them.
lv_text_flag_t text_flags(const lv_obj_t *obj) {
    const lv_label_t *label = as_label(obj);
    lv_text_flag_t flag = LV_TEXT_FLAG_NONE;
    if (label->recolor) flag |= LV_TEXT_FLAG_RECOLOR;
    if (label->expand) flag |= LV_TEXT_FLAG_EXPAND;
    if (content_width(obj)) flag |= LV_TEXT_FLAG_FIT;
    return flag;
}

// The width the text may use: unlimited for a content-sized label, else the content box.
lv_coord_t text_max_width(const lv_obj_t *obj) {
    // The box of a content-sized label is derived from the text, so using that box as the limit
    // here would make the size depend on itself.
    return content_width(obj) ? (lv_coord_t)LV_COORD_MAX : lv_obj_get_content_width(obj);
}

// The text's size at max_w, measured only when the text, the style or the width changed.
lv_point_t text_size(lv_obj_t *obj, lv_coord_t max_w) {
    lv_label_t *label = as_label(obj);
    // Only the width is compared. Whoever changes the text, the style or a flag must call
    // forget_size first, or the old size is returned.
    if (label->size_cache_valid && label->size_cache_w == max_w) return label->size_cache;
    lv_point_t size = {0, 0};
    if (label->text) {
        lv_txt_get_size(&size, label->text, lv_obj_get_style_text_font(obj, LV_PART_MAIN),
                        lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
                        lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), max_w,
                        text_flags(obj));
    }
    label->size_cache = size;
    label->size_cache_w = max_w;
    label->size_cache_valid = 1;
    return size;
}

// Does not measure; the next text_size call does, so several changes in a row cost one
// measurement.
void forget_size(lv_obj_t *obj) {
    as_label(obj)->size_cache_valid = 0;
}

void dot_tmp_free(lv_obj_t *obj) {
    lv_label_t *label = as_label(obj);
    // dot_tmp_alloc tells whether dot.tmp_ptr or the built-in dot.tmp holds the saved letters. It
    // must be tested before the pointer is used.
    if (label->dot_tmp_alloc && label->dot.tmp_ptr) lv_mem_free(label->dot.tmp_ptr);
    label->dot_tmp_alloc = 0;
    label->dot.tmp_ptr = nullptr;
}

// Keeps the len bytes the dots will cover.
bool dot_tmp_set(lv_obj_t *obj, const char *data, uint32_t len) {
    lv_label_t *label = as_label(obj);
    dot_tmp_free(obj);
    // One byte is kept for the terminator. If tmp had 4 bytes, a tail of 3 would be stored in it
    // and a tail of 4 would go to the heap.
    if (len > sizeof(label->dot.tmp) - 1) {
        label->dot.tmp_ptr = static_cast<char *>(lv_mem_alloc(len + 1));
        // dot_tmp_free has already cleared the flag and the pointer, so a failure leaves nothing
        // saved, and refr_dots then leaves the text uncut.
        if (!label->dot.tmp_ptr) return false;
        std::memcpy(label->dot.tmp_ptr, data, len);
        label->dot.tmp_ptr[len] = '\0';
        label->dot_tmp_alloc = 1;
    } else {
        std::memcpy(label->dot.tmp, data, len);
        label->dot.tmp[len] = '\0';
    }
    return true;
}

// The result points into the label's own storage and is valid only until dot_tmp_free.
const char *dot_tmp_get(const lv_obj_t *obj) {
    const lv_label_t *label = as_label(obj);
    return label->dot_tmp_alloc ? label->dot.tmp_ptr : label->dot.tmp;
}

// Puts back the letters the dots replaced.
void revert_dots(lv_obj_t *obj) {
    lv_label_t *label = as_label(obj);
    // Works only while the mode is still LV_LABEL_LONG_DOT, so a mode change has to call this
    // before it stores the new mode. Without dots it does nothing, so callers need not check.
    if (label->long_mode != LV_LABEL_LONG_DOT || label->dot_end == LV_LABEL_DOT_END_INV) return;
    // dot_end is the letter index just after the last dot. With "Hello world" cut to "Hello...",
    // it is 8, the dots start at letter 5 and the saved tail is " world".
    uint32_t letter_i = label->dot_end - LV_LABEL_DOT_NUM;
    uint32_t byte_i = _lv_txt_encoded_get_byte_id(label->text, letter_i);
    const char *saved = dot_tmp_get(obj);
    // The + 1 copies the terminator too. The tail fits because it came from this same place in the
    // buffer, which was not shrunk when the dots were written.
    std::memcpy(&label->text[byte_i], saved, std::strlen(saved) + 1);
    // Freed only after the copy, since saved may point to this memory.
    dot_tmp_free(obj);
    label->dot_end = LV_LABEL_DOT_END_INV;
    forget_size(obj);
}

// Dots write into the text: a static text is copied first so the caller's memory stays intact.
bool own_text(lv_obj_t *obj) {
    lv_label_t *label = as_label(obj);
    // A text the label already owns needs no work. On a failed allocation the label keeps the
    // caller's text unchanged, and callers must give up their edit.
    if (!label->static_txt) return true;
    size_t len = std::strlen(label->text);
    auto *copy = static_cast<char *>(lv_mem_alloc(len + 1));
    if (!copy) return false;
    std::memcpy(copy, label->text, len + 1);
    label->text = copy;
    label->static_txt = 0;
    return true;
}

// The function's address also identifies the animation: lv_anim_get and lv_anim_del find the
// horizontal roll by object and this callback.
void set_ofs_x_anim(void *obj, int32_t v) {
    lv_label_t *label = static_cast<lv_label_t *>(obj);
    label->offset.x = (lv_coord_t)v;
    lv_obj_invalidate(static_cast<lv_obj_t *>(obj));
}

void set_ofs_y_anim(void *obj, int32_t v) {
    lv_label_t *label = static_cast<lv_label_t *>(obj);
    label->offset.y = (lv_coord_t)v;
    lv_obj_invalidate(static_cast<lv_obj_t *>(obj));
}

uint32_t scroll_speed(lv_obj_t *obj) {
    uint32_t speed = lv_obj_get_style_anim_speed(obj, LV_PART_MAIN);
    return speed ? speed : (uint32_t)LV_LABEL_DEF_SCROLL_SPEED;
}

// Starts (or retimes) an offset animation from start to end, keeping a running one's progress
// so a text change does not make the text jump back.
void start_offset_anim(lv_obj_t *obj, lv_anim_exec_xcb_t exec, int32_t start, int32_t end,
                       bool playback) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, exec);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_set_values(&a, start, end);
    // The time follows from the distance, so long and short texts roll at the same speed: 100
    // pixels at 25 pixels per second take 4000 ms.
    lv_anim_set_time(&a, lv_anim_speed_to_time(scroll_speed(obj), start, end));
    // A back-and-forth roll rests at both ends and returns in the same time. A circular one runs
    // on without a pause.
    if (playback) {
        lv_anim_set_playback_delay(&a, LV_LABEL_SCROLL_DELAY);
        lv_anim_set_repeat_delay(&a, LV_LABEL_SCROLL_DELAY);
        lv_anim_set_playback_time(&a, (uint32_t)a.time);
    }
    if (lv_anim_t *cur = lv_anim_get(obj, exec)) {
        // Progress is kept only if it lies within the new duration; otherwise the roll starts from
        // the beginning.
        if (cur->act_time < a.time) {
            a.act_time = cur->act_time;
            // Without this the start value would be applied at once, and the text would jump
            // before the kept progress takes effect.
            a.early_apply = 0;
            if (cur->playback_now && playback) {
                a.playback_now = 1;
                // On the way back an animation runs with its ends exchanged, so a roll from 0 to
                // -80 caught while returning must be set up as -80 to 0.
                std::swap(a.start_value, a.end_value);
            }
        }
    }
    // Replaces the running animation of the same object and callback, so cur must not be used
    // after this.
    lv_anim_start(&a);
}

// Only one direction rolls at a time, and horizontal comes first. A direction that is not needed
// loses its animation, which would otherwise keep writing the offset, and goes back to 0.
void refr_scroll(lv_obj_t *obj, const lv_point_t &size, const lv_area_t &txt, bool circular) {
    lv_label_t *label = as_label(obj);
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    bool hor_anim = false;
    if (size.x > lv_area_get_width(&txt)) {
        if (circular) {
            int32_t gap = lv_font_get_glyph_width(font, ' ', ' ') * LV_LABEL_WAIT_CHAR_COUNT;
            // With a text 200 wide and a gap of 15, the offset runs from 0 to -215. At that point
            // the second copy drawn by draw_main stands where the first one started, so the
            // restart is not visible.
            start_offset_anim(obj, set_ofs_x_anim, 0, -size.x - gap, false);
        } else {
            // Ends where the right edge of the text meets the right edge of the box: a box of 120
            // and a text of 200 give -80.
            start_offset_anim(obj, set_ofs_x_anim, 0, lv_area_get_width(&txt) - size.x, true);
        }
        hor_anim = true;
    } else {
        lv_anim_del(obj, set_ofs_x_anim);
        label->offset.x = 0;
    }
    if (size.y > lv_area_get_height(&txt) && !hor_anim) {
        if (circular) {
            // The vertical gap between the copies is one line height; draw_main uses the same
            // distance for its second copy.
            start_offset_anim(obj, set_ofs_y_anim, 0, -size.y - lv_font_get_line_height(font),
                              false);
        } else {
            start_offset_anim(obj, set_ofs_y_anim, 0,
                              lv_area_get_height(&txt) - size.y - lv_font_get_line_height(font),
                              true);
        }
    } else {
        lv_anim_del(obj, set_ofs_y_anim);
        label->offset.y = 0;
    }
}

// Expects the full text, with earlier dots already reverted, and size measured from it.
void refr_dots(lv_obj_t *obj, const lv_point_t &size, const lv_area_t &txt) {
    lv_label_t *label = as_label(obj);
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    lv_coord_t line_h = lv_font_get_line_height(font);
    lv_coord_t line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    lv_coord_t letter_space = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    // Set before the early returns, so that each of them leaves the label marked as having no
    // dots.
    label->dot_end = LV_LABEL_DOT_END_INV;
    // One line, a text that fits, or one too short to lose letters: no dots.
    if (size.y <= lv_area_get_height(&txt) || size.y <= line_h) return;
    if (_lv_txt_get_encoded_length(label->text) <= LV_LABEL_DOT_NUM) return;
    if (!own_text(obj)) return;

    // The point just before room for the dots on the last line that fits.
    lv_point_t p;
    // For a box 100 wide, dots 4 wide and a letter space of 1, this is 100 - 3 * 5 = 85.
    p.x = (lv_coord_t)(lv_area_get_width(&txt) -
                       (lv_font_get_glyph_width(font, '.', '.') + letter_space) * LV_LABEL_DOT_NUM);
    p.y = lv_area_get_height(&txt);
    // Finds the bottom of the last whole line. With lines of 20 and a space of 5, a height of 60
    // leaves 10 over and gives 60 - 10 - 5 = 45, the bottom of line two. A height of 70 leaves 20
    // and stays at 70, the bottom of line three.
    lv_coord_t y_over = (lv_coord_t)(p.y % (line_h + line_space));
    if (y_over >= line_h)
        p.y = (lv_coord_t)(p.y - y_over + line_h);
    else
        p.y = (lv_coord_t)(p.y - y_over - line_space);
    // lv_label_get_letter_on expects a point that includes the padding and subtracts it again.
    p.x = (lv_coord_t)(p.x + lv_obj_get_style_pad_left(obj, LV_PART_MAIN));
    p.y = (lv_coord_t)(p.y + lv_obj_get_style_pad_top(obj, LV_PART_MAIN));
    uint32_t letter_id = lv_label_get_letter_on(obj, &p);

    size_t txt_len = std::strlen(label->text);
    uint32_t byte_id = _lv_txt_encoded_get_byte_id(label->text, letter_id);
    // Steps back until the dots replace existing bytes, so the buffer need not grow. In a text of
    // 11 bytes, a start at byte 10 moves to 8, since 8 + 3 = 11. Going letter by letter keeps
    // multi-byte letters whole and letter_id in step.
    while (byte_id + LV_LABEL_DOT_NUM > txt_len && byte_id > 0) {
        _lv_txt_encoded_prev(label->text, &byte_id);
        letter_id--;
    }
    // The dots and the end mark overwrite the tail, which is kept whole.
    uint32_t byte_ori = byte_id;
    // The tail must be saved before the next lines overwrite it. If that fails, the text stays
    // whole and dot_end still says there are no dots.
    if (!dot_tmp_set(obj, &label->text[byte_ori], (uint32_t)(txt_len - byte_ori))) return;
    for (uint32_t i = 0; i < LV_LABEL_DOT_NUM; i++) label->text[byte_ori + i] = '.';
    label->text[byte_ori + LV_LABEL_DOT_NUM] = '\0';
    label->dot_end = letter_id + LV_LABEL_DOT_NUM;
    // The cached size belongs to the full text, not to the shortened one.
    forget_size(obj);
}

// After any change of the text, its style or the label's size: measure once, restart the
// long-mode work and redraw the label.
void refr_text(lv_obj_t *obj) {
    lv_label_t *label = as_label(obj);
    // The constructor gets here before the first text exists, and there is nothing to measure
    // then.
    if (!label->text) return;
    label->offset.x = 0;
    label->offset.y = 0;
    lv_area_t txt;
    lv_obj_get_content_coords(obj, &txt);
    // Measured before lv_obj_refresh_self_size, so the size query that call leads to can be
    // answered from the cache.
    lv_point_t size = text_size(obj, text_max_width(obj));
    lv_obj_refresh_self_size(obj);
    switch (label->long_mode) {
        case LV_LABEL_LONG_SCROLL:
            refr_scroll(obj, size, txt, false);
            break;
        case LV_LABEL_LONG_SCROLL_CIRCULAR:
            refr_scroll(obj, size, txt, true);
            break;
        case LV_LABEL_LONG_DOT:
            refr_dots(obj, size, txt);
            break;
        default:
            break;
    }
    lv_obj_invalidate(obj);
}

// For changes that can alter the measured size. Dots must be reverted before the text or a flag is
// changed, not here, because by now the saved tail may no longer match the text.
void text_changed(lv_obj_t *obj) {
    forget_size(obj);
    refr_text(obj);
}

void draw_main(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_label_t *label = as_label(obj);
    lv_draw_ctx_t *draw_ctx = lv_event_get_draw_ctx(e);
    if (!label->text) return;
    lv_area_t txt_coords;
    lv_obj_get_content_coords(obj, &txt_coords);
    lv_area_t txt_clip;
    // With no part of the content box inside the clip area there is nothing to draw.
    if (!_lv_area_intersect(&txt_clip, &txt_coords, draw_ctx->clip_area)) return;

    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.ofs_x = label->offset.x;
    dsc.ofs_y = label->offset.y;
    dsc.flag = text_flags(obj);
    lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &dsc);
    dsc.align = lv_obj_get_style_text_align(obj, LV_PART_MAIN);
    dsc.sel_start = label->sel_start;
    dsc.sel_end = label->sel_end;
    // The colours of the selected part are looked up only when both ends of the selection are set.
    if (dsc.sel_start != LV_DRAW_LABEL_NO_TXT_SEL && dsc.sel_end != LV_DRAW_LABEL_NO_TXT_SEL) {
        dsc.sel_color = lv_obj_get_style_text_color_filtered(obj, LV_PART_SELECTED);
        dsc.sel_bg_color = lv_obj_get_style_bg_color(obj, LV_PART_SELECTED);
    }
    bool scrolling = label->long_mode == LV_LABEL_LONG_SCROLL ||
                     label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR;
    lv_point_t one_line = {0, 0};
    if (scrolling) {
        // The text's size without a width limit tells whether it is wider or taller than the box
        // and how far away the second copy belongs.
        lv_txt_get_size(&one_line, label->text, dsc.font, dsc.letter_space, dsc.line_space,
                        LV_COORD_MAX, dsc.flag);
        // A rolling text wider than the box starts at its left edge whatever the alignment.
        if (one_line.x > lv_area_get_width(&txt_coords) &&
            (dsc.align == LV_TEXT_ALIGN_CENTER || dsc.align == LV_TEXT_ALIGN_RIGHT))
            dsc.align = LV_TEXT_ALIGN_LEFT;
    }
    // The hint lets drawing of a long text start near the visible lines. It is left out for the
    // circular mode, which draws the text at two offsets, and for boxes below the height limit.
    lv_draw_label_hint_t *hint = &label->hint;
    if (label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR ||
        lv_area_get_height(&txt_coords) < kHintHeightLimit)
        hint = nullptr;
    if (label->long_mode == LV_LABEL_LONG_WRAP) {
        // A wrapped label taller than its box scrolls like any object.
        lv_area_move(&txt_coords, 0, (lv_coord_t)-lv_obj_get_scroll_top(obj));
        // The move above shifted the bottom edge too; this puts it back at the bottom of the
        // object.
        txt_coords.y2 = obj->coords.y2;
    }
    const lv_area_t *clip_ori = draw_ctx->clip_area;
    // Keeps the other modes inside the content box, so rolling text does not run over the padding.
    // The wrap mode keeps the clip area it was given.
    if (label->long_mode != LV_LABEL_LONG_WRAP) draw_ctx->clip_area = &txt_clip;
    lv_draw_label(draw_ctx, &dsc, &txt_coords, label->text, hint);
    if (label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR) {
        // The text again after the first copy, so the roll looks endless.
        if (one_line.x > lv_area_get_width(&txt_coords)) {
            // The same distance that refr_scroll uses. With a text of 200, a gap of 15 and an
            // offset of -100, the second copy starts at 115.
            dsc.ofs_x = (lv_coord_t)(label->offset.x + one_line.x +
                                     lv_font_get_glyph_width(dsc.font, ' ', ' ') *
                                         LV_LABEL_WAIT_CHAR_COUNT);
            dsc.ofs_y = label->offset.y;
            lv_draw_label(draw_ctx, &dsc, &txt_coords, label->text, hint);
        }
        if (one_line.y > lv_area_get_height(&txt_coords)) {
            dsc.ofs_x = label->offset.x;
            dsc.ofs_y =
                (lv_coord_t)(label->offset.y + one_line.y + lv_font_get_line_height(dsc.font));
            lv_draw_label(draw_ctx, &dsc, &txt_coords, label->text, hint);
        }
    }
    // The draw context is shared with whatever is drawn next, and txt_clip ends with this
    // function, so the old area must be restored.
    draw_ctx->clip_area = clip_ori;
}

void lv_label_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_label_t *label = as_label(obj);
    // The fields are set before the setters below run, because those read them: revert_dots checks
    // long_mode and dot_end, and lv_label_set_text uses text and static_txt to decide which buffer
    // to reuse.
    label->text = nullptr;
    label->static_txt = 0;
    label->recolor = 0;
    label->dot_end = LV_LABEL_DOT_END_INV;
    label->long_mode = LV_LABEL_LONG_WRAP;
    label->offset.x = 0;
    label->offset.y = 0;
    label->hint.line_start = -1;
    label->hint.coord_y = 0;
    label->hint.y = 0;
    label->sel_start = LV_DRAW_LABEL_NO_TXT_SEL;
    label->sel_end = LV_DRAW_LABEL_NO_TXT_SEL;
    label->dot.tmp_ptr = nullptr;
    label->dot_tmp_alloc = 0;
    label->size_cache_valid = 0;
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_label_set_long_mode(obj, LV_LABEL_LONG_WRAP);
    lv_label_set_text(obj, kDefaultText);
}

void lv_label_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_label_t *label = as_label(obj);
    dot_tmp_free(obj);
    // A static text belongs to the caller and must not be freed here.
    if (!label->static_txt) lv_mem_free(label->text);
    label->text = nullptr;
}

void lv_label_event(const lv_obj_class_t *, lv_event_t *e) {
    // The base class handles the event first. If it does not return LV_RES_OK, the object may be
    // gone and must not be touched.
    if (lv_obj_event_base(&lv_label_class, e) != LV_RES_OK) return;
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t *obj = lv_event_get_target(e);
    switch (code) {
        case LV_EVENT_STYLE_CHANGED:
            // The dots go first so that the new style is measured with the full text; the font may
            // have changed, so the cached size goes too.
            revert_dots(obj);
            forget_size(obj);
            refr_text(obj);
            break;
        case LV_EVENT_SIZE_CHANGED:
            // The cache is not dropped here: a new width misses it anyway, and revert_dots clears
            // it if there were dots.
            revert_dots(obj);
            refr_text(obj);
            break;
        case LV_EVENT_REFR_EXT_DRAW_SIZE: {
            // Italic and other overhanging glyphs may reach past the box.
            const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
            // A quarter of the line height on each side: 5 pixels for a line of 20.
            lv_event_set_ext_draw_size(e, (lv_coord_t)(lv_font_get_line_height(font) / 4));
            break;
        }
        case LV_EVENT_GET_SELF_SIZE: {
            lv_point_t size = text_size(obj, text_max_width(obj));
            lv_point_t *p = lv_event_get_self_size_info(e);
            // Takes the larger value, so a size already reported for this event is not reduced.
            p->x = LV_MAX(p->x, size.x);
            p->y = LV_MAX(p->y, size.y);
            break;
        }
        case LV_EVENT_DRAW_MAIN:
            draw_main(e);
            break;
        default:
            break;
    }
}

// The line holding byte byte_id: its first byte, the y of its top and where the next line starts.
uint32_t find_line(const lv_obj_t *obj, uint32_t byte_id, lv_coord_t *y_out, uint32_t *next_out) {
    const lv_label_t *label = as_label(obj);
    const char *txt = label->text;
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    lv_coord_t line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    lv_coord_t letter_space = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    lv_coord_t max_w = lv_obj_get_content_width(obj);
    lv_text_flag_t flag = text_flags(obj);
    uint32_t line_start = 0;
    lv_coord_t y = 0;
    for (;;) {
        uint32_t next = line_start + _lv_txt_get_next_line(&txt[line_start], font, letter_space,
                                                           max_w, nullptr, flag);
        // The last line also takes a byte_id equal to the text length. In "ab\ncd" the first line
        // ends at 3, so byte 4 belongs to the line starting at 3, one line height plus the line
        // space further down.
        if (byte_id < next || txt[next] == '\0') {
            *y_out = y;
            *next_out = next;
            return line_start;
        }
        y = (lv_coord_t)(y + lv_font_get_line_height(font) + line_space);
        line_start = next;
    }
}

// Distance from the left of the content box to the line. A line of 60 in a box of 100 leaves 40:
// centred text starts at 20, right-aligned text at 40, and other alignments at 0.
lv_coord_t line_x_start(const lv_obj_t *obj, const char *line, uint32_t len) {
    lv_text_align_t align = lv_obj_get_style_text_align(obj, LV_PART_MAIN);
    if (align != LV_TEXT_ALIGN_CENTER && align != LV_TEXT_ALIGN_RIGHT) return 0;
    lv_coord_t line_w =
        lv_txt_get_width(line, len, lv_obj_get_style_text_font(obj, LV_PART_MAIN),
                         lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN), text_flags(obj));
    lv_coord_t room = (lv_coord_t)(lv_obj_get_content_width(obj) - line_w);
    return align == LV_TEXT_ALIGN_CENTER ? (lv_coord_t)(room / 2) : room;
}
}  // namespace

extern "C" lv_obj_t *lv_label_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_label_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" void lv_label_set_text(lv_obj_t *obj, const char *text) {
    lv_label_t *label = as_label(obj);
    // Done first, so the comparisons and lengths below see the full text and not the shortened
    // one.
    revert_dots(obj);
    // Null means the current text was edited in place and should be measured and drawn again.
    if (text == nullptr) text = label->text;
    if (text == nullptr) return;
    if (label->text == text && !label->static_txt) {
        // The current text again (e.g. changed in place): keep the buffer.
        text_changed(obj);
        return;
    }
    size_t len = std::strlen(text) + 1;
    char *buf;
    if (label->static_txt || label->text == nullptr) {
        buf = static_cast<char *>(lv_mem_alloc(len));
    } else if (text >= label->text && text < label->text + std::strlen(label->text) + 1) {
        // A part of the current text: copy before the old buffer goes.
        buf = static_cast<char *>(lv_mem_alloc(len));
        if (buf) {
            std::memcpy(buf, text, len);
            lv_mem_free(label->text);
            label->text = buf;
            label->static_txt = 0;
            text_changed(obj);
        }
        return;
    } else {
        buf = static_cast<char *>(lv_mem_realloc(label->text, len));
        if (buf) label->text = nullptr;  // the old buffer is now buf
    }
    // Out of memory leaves the label with its earlier text.
    if (!buf) return;
    std::memcpy(buf, text, len);
    label->text = buf;
    label->static_txt = 0;
    text_changed(obj);
}

extern "C" void lv_label_set_text_fmt(lv_obj_t *obj, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The text is formatted twice, once to get its length and once to write it. The first pass
    // uses up ap, so the second needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    // n does not count the terminator, hence the + 1.
    auto *buf = static_cast<char *>(lv_mem_alloc((size_t)n + 1));
    if (!buf) {
        va_end(ap2);
        return;
    }
    std::vsnprintf(buf, (size_t)n + 1, fmt, ap2);
    va_end(ap2);
    lv_label_t *label = as_label(obj);
    revert_dots(obj);
    // The old text is freed only after the new one is complete, so an argument may point to the
    // label's current text. The new buffer is then taken over without another copy.
    if (!label->static_txt) lv_mem_free(label->text);
    label->text = buf;
    label->static_txt = 0;
    text_changed(obj);
}

// Keeps the caller's pointer, so that memory must stay valid while the label shows it. static_txt
// stops the label from freeing it and makes own_text copy it before an edit.
extern "C" void lv_label_set_text_static(lv_obj_t *obj, const char *text) {
    lv_label_t *label = as_label(obj);
    revert_dots(obj);
    if (!label->static_txt && label->text) lv_mem_free(label->text);
    if (text) {
        label->static_txt = 1;
        label->text = const_cast<char *>(text);
    }
    text_changed(obj);
}

extern "C" void lv_label_set_long_mode(lv_obj_t *obj, lv_label_long_mode_t long_mode) {
    lv_label_t *label = as_label(obj);
    // Animations of the earlier mode would go on writing the offsets; refr_text starts new ones if
    // the new mode rolls.
    lv_anim_del(obj, set_ofs_x_anim);
    lv_anim_del(obj, set_ofs_y_anim);
    label->offset.x = 0;
    label->offset.y = 0;
    // Rolling and clipped texts stay on one line per paragraph.
    label->expand = long_mode == LV_LABEL_LONG_SCROLL ||
                    long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR || long_mode == LV_LABEL_LONG_CLIP;
    // Must come before long_mode is stored, as revert_dots acts only in the dot mode.
    revert_dots(obj);
    label->long_mode = long_mode;
    text_changed(obj);
}

extern "C" void lv_label_set_recolor(lv_obj_t *obj, bool en) {
    lv_label_t *label = as_label(obj);
    // Changing the setting alters which letters take up width, so the text is measured again, but
    // only on a real change.
    if (label->recolor == en) return;
    revert_dots(obj);
    label->recolor = en;
    text_changed(obj);
}

// A selection changes colours, not sizes, so a redraw is enough.
extern "C" void lv_label_set_text_sel_start(lv_obj_t *obj, uint32_t index) {
    as_label(obj)->sel_start = index;
    lv_obj_invalidate(obj);
}

extern "C" void lv_label_set_text_sel_end(lv_obj_t *obj, uint32_t index) {
    as_label(obj)->sel_end = index;
    lv_obj_invalidate(obj);
}

// Returns the label's own buffer, which contains the dots while the text is shortened. After
// editing it in place, call lv_label_set_text with null.
extern "C" char *lv_label_get_text(const lv_obj_t *obj) {
    return as_label(obj)->text;
}
extern "C" lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t *obj) {
    return as_label(obj)->long_mode;
}
extern "C" bool lv_label_get_recolor(const lv_obj_t *obj) {
    return as_label(obj)->recolor;
}
extern "C" uint32_t lv_label_get_text_selection_start(const lv_obj_t *obj) {
    return as_label(obj)->sel_start;
}
extern "C" uint32_t lv_label_get_text_selection_end(const lv_obj_t *obj) {
    return as_label(obj)->sel_end;
}

// The position is relative to the content box, without padding, whereas lv_label_get_letter_on
// takes a point that includes it. Without text the result is 0, 0.
extern "C" void lv_label_get_letter_pos(const lv_obj_t *obj, uint32_t char_id, lv_point_t *pos) {
    const lv_label_t *label = as_label(obj);
    pos->x = 0;
    pos->y = 0;
    const char *txt = label->text;
    if (!txt || txt[0] == '\0') return;
    uint32_t len = (uint32_t)std::strlen(txt);
    uint32_t byte_id =
        char_id == LV_LABEL_POS_LAST ? len : _lv_txt_encoded_get_byte_id(txt, char_id);
    // An index past the end gives the position after the last letter.
    if (byte_id > len) byte_id = len;
    lv_coord_t y = 0;
    uint32_t next = 0;
    uint32_t line_start = find_line(obj, byte_id, &y, &next);
    // A position right after a line break is the start of the next line.
    if (byte_id == len && len > 0 && (txt[len - 1] == '\n' || txt[len - 1] == '\r')) {
        const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
        // For "ab\n" find_line still reports the first line, since no letter follows the break, so
        // one line is added here.
        pos->y = (lv_coord_t)(y + lv_font_get_line_height(font) +
                              lv_obj_get_style_text_line_space(obj, LV_PART_MAIN));
        pos->x = 0;
        return;
    }
    // The width of the letters before the position leaves out the space after the last one, which
    // is added below. Two letters of 8 with a letter space of 1 measure 17, so the third starts at
    // 18.
    lv_coord_t x = lv_txt_get_width(
        &txt[line_start], byte_id - line_start, lv_obj_get_style_text_font(obj, LV_PART_MAIN),
        lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN), text_flags(obj));
    if (byte_id > line_start)
        x = (lv_coord_t)(x + lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN));
    pos->x = (lv_coord_t)(x + line_x_start(obj, &txt[line_start], next - line_start));
    pos->y = y;
}

// Returns a letter index, not a byte index. Points beyond the text are mapped to the nearest line
// and letter; lv_label_is_char_under_pos tells whether a letter is really there.
extern "C" uint32_t lv_label_get_letter_on(const lv_obj_t *obj, lv_point_t *pos_in) {
    const lv_label_t *label = as_label(obj);
    const char *txt = label->text;
    if (!txt || txt[0] == '\0') return 0;
    lv_point_t pos = {(lv_coord_t)(pos_in->x - lv_obj_get_style_pad_left(obj, LV_PART_MAIN)),
                      (lv_coord_t)(pos_in->y - lv_obj_get_style_pad_top(obj, LV_PART_MAIN))};
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    lv_coord_t line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    lv_coord_t letter_space = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    lv_coord_t letter_h = lv_font_get_line_height(font);
    lv_coord_t max_w = lv_obj_get_content_width(obj);
    lv_text_flag_t flag = text_flags(obj);

    uint32_t line_start = 0, next = 0;
    lv_coord_t y = 0;
    while (txt[line_start] != '\0') {
        next = line_start +
               _lv_txt_get_next_line(&txt[line_start], font, letter_space, max_w, nullptr, flag);
        // The bottom edge counts as part of the line. refr_dots depends on this, because it passes
        // exactly the bottom of the last line that fits.
        if (pos.y <= y + letter_h || txt[next] == '\0') break;
        y = (lv_coord_t)(y + letter_h + line_space);
        line_start = next;
    }
    // The last line also offers the position after its last letter.
    bool last_line = txt[next] == '\0';
    lv_coord_t x = line_x_start(obj, &txt[line_start], next - line_start);
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    uint32_t i = line_start;
    while (i < next) {
        uint32_t at = i;
        uint32_t letter, letter_next;
        _lv_txt_encoded_letter_next_2(txt, &letter, &letter_next, &i);
        // Letters of a colour command are not drawn, so they take no width and cannot be hit.
        if ((flag & LV_TEXT_FLAG_RECOLOR) && _lv_txt_is_cmd(&cmd, letter)) continue;
        if (letter == '\n' || letter == '\r') return _lv_txt_encoded_get_char_id(txt, at);
        lv_coord_t gw = (lv_coord_t)lv_font_get_glyph_width(font, letter, letter_next);
        // The space after a letter belongs to the next one: with letters of 8 and a space of 1, x
        // = 7 gives the first letter and x = 8 the second.
        if (pos.x < x + gw) return _lv_txt_encoded_get_char_id(txt, at);
        x = (lv_coord_t)(x + gw + letter_space);
        // A point to the right of a wrapped line gives that line's last letter, so the result does
        // not slip to the line below.
        if (i == next && !last_line) return _lv_txt_encoded_get_char_id(txt, at);
    }
    return _lv_txt_encoded_get_char_id(txt, i);
}

extern "C" bool lv_label_is_char_under_pos(const lv_obj_t *obj, lv_point_t *pos) {
    const lv_label_t *label = as_label(obj);
    if (!label->text) return false;
    uint32_t id = lv_label_get_letter_on(obj, pos);
    // An index equal to the letter count means the point lies after the last letter.
    if (id >= _lv_txt_get_encoded_length(label->text)) return false;
    lv_point_t at;
    lv_label_get_letter_pos(obj, id, &at);
    uint32_t byte = _lv_txt_encoded_get_byte_id(label->text, id);
    uint32_t letter = _lv_txt_encoded_next(&label->text[byte], nullptr);
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    lv_coord_t w = (lv_coord_t)lv_font_get_glyph_width(font, letter, 0);
    lv_coord_t px = (lv_coord_t)(pos->x - lv_obj_get_style_pad_left(obj, LV_PART_MAIN));
    // Only x is compared here; y was already used to choose the line.
    return px >= at.x && px < at.x + w;
}

extern "C" void lv_label_ins_text(lv_obj_t *obj, uint32_t pos, const char *txt) {
    lv_label_t *label = as_label(obj);
    if (!txt || !label->text) return;
    revert_dots(obj);
    // The buffer is resized below, which is possible only for memory the label owns.
    if (!own_text(obj)) return;
    size_t old_len = std::strlen(label->text);
    size_t ins_len = std::strlen(txt);
    auto *buf = static_cast<char *>(lv_mem_realloc(label->text, old_len + ins_len + 1));
    // If resizing fails, the label keeps its old buffer and text.
    if (!buf) return;
    label->text = buf;
    // Positions count letters, so the end is the encoded length and not old_len, which counts
    // bytes.
    if (pos == LV_LABEL_POS_LAST) pos = _lv_txt_get_encoded_length(label->text);
    _lv_txt_ins(label->text, pos, txt);
    // Null makes lv_label_set_text keep this buffer and only measure and draw the text again.
    lv_label_set_text(obj, nullptr);
}

// pos and cnt count letters. The text is shortened in place and the buffer keeps its size, so
// after own_text succeeds no further memory is needed.
extern "C" void lv_label_cut_text(lv_obj_t *obj, uint32_t pos, uint32_t cnt) {
    lv_label_t *label = as_label(obj);
    if (!label->text) return;
    revert_dots(obj);
    if (!own_text(obj)) return;
    _lv_txt_cut(label->text, pos, cnt);
    lv_label_set_text(obj, nullptr);
}
