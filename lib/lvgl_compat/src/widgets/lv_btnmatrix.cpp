// Button matrix: lays the map's buttons out in rows by their relative widths, finds the button
// under the pointer, sends value-changed by the control flags and draws each button with the
// LV_PART_ITEMS styles of its own state. Owns the button areas and the control words.
#include "lv_btnmatrix.h"

#include <cstring>

#include "lv_group.h"  // LV_KEY_* of keys from a group
#include "lv_indev.h"
#include "lv_mem.h"

namespace {
// Caps how far btn_from_point lets a button react beyond its drawn edge. With wider paddings or
// gaps, a point farther out than this hits no button.
constexpr lv_coord_t kExtraClickMax = LV_DPI_DEF / 10;
// The "\n" entry breaks the row and is not a button, so this map gives five buttons in two rows.
// It has static storage because lv_btnmatrix_set_map keeps the pointer instead of copying the
// texts.
const char *const kDefaultMap[] = {"Btn1", "Btn2", "Btn3", "\n", "Btn4", "Btn5", ""};

// Valid only for objects made from lv_btnmatrix_class, whose instance size makes the core allocate
// a whole lv_btnmatrix_t behind the lv_obj_t pointer.
lv_btnmatrix_t *as_btnm(lv_obj_t *obj) {
    return reinterpret_cast<lv_btnmatrix_t *>(obj);
}
const lv_btnmatrix_t *as_btnm(const lv_obj_t *obj) {
    return reinterpret_cast<const lv_btnmatrix_t *>(obj);
}

// Compares the characters and not the pointer, so a break counts wherever its string is stored.
bool is_row_break(const char *s) {
    return std::strcmp(s, "\n") == 0;
}
// A null entry ends a map just as the empty string does; the counting, layout and text lookup
// loops all stop on either.
bool is_map_end(const char *s) {
    return s == nullptr || s[0] == '\0';
}

// The relative width shares the control word with the flags. Zero counts as one unit, so freshly
// zeroed controls give buttons of equal width, and a row with buttons has at least one unit for
// layout_buttons to divide by.
uint32_t btn_width(lv_btnmatrix_ctrl_t c) {
    uint32_t w = c & _LV_BTNMATRIX_WIDTH;
    return w ? w : 1;
}
// A hidden button keeps its area and its share of the row; only drawing and input pass over it.
bool is_hidden(lv_btnmatrix_ctrl_t c) {
    return c & LV_BTNMATRIX_CTRL_HIDDEN;
}
bool is_inactive(lv_btnmatrix_ctrl_t c) {
    return c & LV_BTNMATRIX_CTRL_DISABLED;
}
// Click-trigger and pop-over buttons report on release, the others on press.
bool reports_on_release(lv_btnmatrix_ctrl_t c) {
    return c & (LV_BTNMATRIX_CTRL_CLICK_TRIG | LV_BTNMATRIX_CTRL_POPOVER);
}
// Each value-changed event this widget sends is behind this test, and so is the choice of a button
// by a press or an arrow key.
bool is_usable(lv_btnmatrix_ctrl_t c) {
    return !is_hidden(c) && !is_inactive(c);
}

// Repaints one button instead of the whole matrix. Callers may pass btn_id_sel unchecked, since
// "none" and ids past the end return early. When the selection moves, call it for the old id
// before overwriting it, or the old button stays drawn as selected.
void invalidate_btn(lv_obj_t *obj, uint16_t id) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (id == LV_BTNMATRIX_BTN_NONE || id >= b->btn_cnt) return;
    // Works on a copy: the stored areas are relative to the object's top left corner, so moving
    // the object needs no new layout, but drawing and invalidating need screen coordinates.
    lv_area_t a = b->button_areas[id];
    lv_area_move(&a, obj->coords.x1, obj->coords.y1);
    // A pop-over reaches one button height above the button.
    if (b->ctrl_bits[id] & LV_BTNMATRIX_CTRL_POPOVER)
        a.y1 = (lv_coord_t)(a.y1 - lv_area_get_height(&a));
    lv_obj_invalidate_area(obj, &a);
}

// Counts buttons and rows; a new count reallocates the areas and zeroes the controls.
bool alloc_buttons(lv_obj_t *obj, const char **map) {
    lv_btnmatrix_t *b = as_btnm(obj);
    // There is one row more than there are breaks, so the row count starts at 1. A break right
    // before the end of the map still adds an empty row, which takes its share of the height.
    uint16_t btn_cnt = 0, row_cnt = 1;
    for (uint32_t i = 0; !is_map_end(map[i]); i++) {
        if (is_row_break(map[i]))
            row_cnt++;
        else
            btn_cnt++;
    }
    b->row_cnt = row_cnt;
    // With an unchanged button count the control words survive. The setters and the style and size
    // events rely on this when they pass the current map again; a different map with as many
    // buttons also inherits the old flags and widths.
    if (btn_cnt == b->btn_cnt && b->button_areas) return true;
    lv_mem_free(b->button_areas);
    lv_mem_free(b->ctrl_bits);
    b->button_areas = nullptr;
    b->ctrl_bits = nullptr;
    // The count drops to zero before anything can fail, so a failed allocation leaves an empty
    // matrix whose loops over btn_cnt never touch the null arrays.
    b->btn_cnt = 0;
    if (btn_cnt == 0) return true;
    b->button_areas = static_cast<lv_area_t *>(lv_mem_alloc(sizeof(lv_area_t) * btn_cnt));
    b->ctrl_bits =
        static_cast<lv_btnmatrix_ctrl_t *>(lv_mem_alloc(sizeof(lv_btnmatrix_ctrl_t) * btn_cnt));
    // Either allocation may fail alone, so both pointers are released and cleared together.
    if (!b->button_areas || !b->ctrl_bits) {
        lv_mem_free(b->button_areas);
        lv_mem_free(b->ctrl_bits);
        b->button_areas = nullptr;
        b->ctrl_bits = nullptr;
        return false;
    }
    std::memset(b->ctrl_bits, 0, sizeof(lv_btnmatrix_ctrl_t) * btn_cnt);
    // Set last, once both arrays exist and the controls are zeroed, because btn_cnt is the bound
    // the other functions trust when they index them.
    b->btn_cnt = btn_cnt;
    return true;
}

// Rows share the content height evenly; in a row each button gets its share of the units.
void layout_buttons(lv_obj_t *obj) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (!b->map_p || b->btn_cnt == 0) return;
    lv_coord_t pleft = lv_obj_get_style_pad_left(obj, LV_PART_MAIN);
    lv_coord_t ptop = lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
    lv_coord_t prow = lv_obj_get_style_pad_row(obj, LV_PART_MAIN);
    lv_coord_t pcol = lv_obj_get_style_pad_column(obj, LV_PART_MAIN);
    int32_t max_w = lv_obj_get_content_width(obj);
    // Only the gaps between rows are taken off, one fewer than the rows. Content height 100 with 3
    // rows and a gap of 10 leaves 80 to share.
    int32_t max_h_no_gap = lv_obj_get_content_height(obj) - prow * (b->row_cnt - 1);
    const char **row_map = b->map_p;
    uint32_t btn_i = 0;
    for (uint32_t row = 0; row < b->row_cnt; row++) {
        uint32_t units = 0, cnt = 0;
        // Measures the row before placing it, because each button's share depends on the sum of
        // the units. btn_i stays at the row's first button here and advances only in the placing
        // loop.
        while (!is_map_end(row_map[cnt]) && !is_row_break(row_map[cnt])) {
            units += btn_width(b->ctrl_bits[btn_i + cnt]);
            cnt++;
        }
        if (cnt > 0) {
            // Both edges come from the running total, so rounding does not add up over the rows.
            // With 80 to share, 3 rows and a gap of 10, the rows span 0 to 25, 36 to 62 and 73 to
            // 99 below the top padding, ending exactly at the content height of 100.
            auto y1 = (lv_coord_t)(ptop + (max_h_no_gap * (int32_t)row) / b->row_cnt +
                                   (int32_t)row * prow);
            auto y2 = (lv_coord_t)(ptop + (max_h_no_gap * (int32_t)(row + 1)) / b->row_cnt +
                                   (int32_t)row * prow - 1);
            int32_t max_w_no_gap = max_w - pcol * (int32_t)(cnt - 1);
            // Gaps wider than the content would give a negative width to share; at zero the
            // buttons collapse instead of running backwards.
            if (max_w_no_gap < 0) max_w_no_gap = 0;
            uint32_t unit_pos = 0;
            for (uint32_t k = 0; k < cnt; k++, btn_i++) {
                uint32_t u = btn_width(b->ctrl_bits[btn_i]);
                // Takes the units before this button as the left edge and the units including it
                // as the right edge. Content width 100, a gap of 10 and widths 1 and 2 leave 90
                // for 3 units: the buttons span 0 to 29 and 40 to 99 after the left padding. The
                // -1 is there because areas include their last pixel.
                auto x1 = (lv_coord_t)(pleft + max_w_no_gap * (int32_t)unit_pos / (int32_t)units +
                                       (int32_t)k * pcol);
                auto x2 =
                    (lv_coord_t)(pleft + max_w_no_gap * (int32_t)(unit_pos + u) / (int32_t)units +
                                 (int32_t)k * pcol - 1);
                lv_area_set(&b->button_areas[btn_i], x1, y1, x2, y2);
                unit_pos += u;
            }
        }
        // Tests for the end before stepping over the entry, since cnt may stand on the terminator,
        // and reading past that would leave the map.
        if (is_map_end(row_map[cnt])) break;
        row_map = &row_map[cnt + 1];
    }
}

// The button under p; each button reaches half the gap towards its neighbours.
uint16_t btn_from_point(lv_obj_t *obj, const lv_point_t *p) {
    lv_btnmatrix_t *b = as_btnm(obj);
    lv_coord_t w = lv_obj_get_width(obj), h = lv_obj_get_height(obj);
    // At the outer edges a button reaches into the matrix's own padding, up to the cap, so a press
    // slightly beside the edge buttons still hits them.
    lv_coord_t pleft = LV_MIN(lv_obj_get_style_pad_left(obj, LV_PART_MAIN), kExtraClickMax);
    lv_coord_t pright = LV_MIN(lv_obj_get_style_pad_right(obj, LV_PART_MAIN), kExtraClickMax);
    lv_coord_t ptop = LV_MIN(lv_obj_get_style_pad_top(obj, LV_PART_MAIN), kExtraClickMax);
    lv_coord_t pbottom = LV_MIN(lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN), kExtraClickMax);
    lv_coord_t prow = lv_obj_get_style_pad_row(obj, LV_PART_MAIN);
    lv_coord_t pcol = lv_obj_get_style_pad_column(obj, LV_PART_MAIN);
    // Half the gap rounded up, plus one pixel, so neighbouring areas meet without a dead line
    // between them: a gap of 4 gives 3 and a gap of 5 gives 4, before the cap.
    prow = LV_MIN((lv_coord_t)(prow / 2 + 1 + (prow & 1)), kExtraClickMax);
    pcol = LV_MIN((lv_coord_t)(pcol / 2 + 1 + (pcol & 1)), kExtraClickMax);
    lv_coord_t ox = obj->coords.x1, oy = obj->coords.y1;
    for (uint16_t i = 0; i < b->btn_cnt; i++) {
        lv_area_t a = b->button_areas[i];
        lv_coord_t lpad = lv_obj_get_style_pad_left(obj, LV_PART_MAIN);
        lv_coord_t tpad = lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
        // The edge test uses the relative coordinate, before the object's position is added. A
        // button starting at the padding is in the first column and takes the padding's reach; the
        // others take the gap's.
        a.x1 = (lv_coord_t)(a.x1 + ox - (a.x1 <= lpad ? pleft : pcol));
        a.y1 = (lv_coord_t)(a.y1 + oy - (a.y1 <= tpad ? ptop : prow));
        // The 2 pixels of slack let a button count as the last column even if its edge falls a
        // little short. At width 100 and right padding 10, a right edge of 88 or more qualifies.
        a.x2 = (lv_coord_t)(a.x2 + ox +
                            (a.x2 >= w - lv_obj_get_style_pad_right(obj, LV_PART_MAIN) - 2 ? pright
                                                                                           : pcol));
        a.y2 =
            (lv_coord_t)(a.y2 + oy +
                         (a.y2 >= h - lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN) - 2 ? pbottom
                                                                                         : prow));
        // The enlarged areas can overlap by a few pixels; the button that comes first in the map
        // wins there.
        if (_lv_area_is_point_on(&a, p, 0)) return i;
    }
    return LV_BTNMATRIX_BTN_NONE;
}

// Remembers whether the kept button was checked, because clearing all buttons clears it too. An
// unchecked keep therefore ends with no button checked. keep must be a valid index.
void make_one_checked(lv_obj_t *obj, uint16_t keep) {
    lv_btnmatrix_t *b = as_btnm(obj);
    bool was_checked = b->ctrl_bits[keep] & LV_BTNMATRIX_CTRL_CHECKED;
    lv_btnmatrix_clear_btn_ctrl_all(obj, LV_BTNMATRIX_CTRL_CHECKED);
    if (was_checked) lv_btnmatrix_set_btn_ctrl(obj, keep, LV_BTNMATRIX_CTRL_CHECKED);
}

// Handlers get a pointer to the id, which lives on this stack frame, so they must copy the value
// if they need it later. A result other than LV_RES_OK means the object may be gone and must not
// be touched again.
lv_res_t send_value_changed(lv_obj_t *obj, uint16_t id) {
    uint32_t b = id;
    return lv_event_send(obj, LV_EVENT_VALUE_CHANGED, &b);
}

// Prefers the device being processed now; outside of input processing the event's own parameter
// has to name it.
lv_indev_t *event_indev(lv_event_t *e) {
    lv_indev_t *indev = lv_indev_get_act();
    return indev ? indev : static_cast<lv_indev_t *>(lv_event_get_param(e));
}

// Pointer and button devices choose the button by position, while keypads and encoders press the
// one already selected. The button is reported here only if it does not wait for the release.
void on_pressed(lv_obj_t *obj, lv_event_t *e) {
    lv_btnmatrix_t *b = as_btnm(obj);
    invalidate_btn(obj, b->btn_id_sel);
    lv_indev_t *indev = event_indev(e);
    lv_indev_type_t type = lv_indev_get_type(indev);
    if (type == LV_INDEV_TYPE_POINTER || type == LV_INDEV_TYPE_BUTTON) {
        lv_point_t p;
        lv_indev_get_point(indev, &p);
        uint16_t id = btn_from_point(obj, &p);
        // A press on a hidden or disabled button, or between buttons, drops the former selection,
        // so the release that follows has nothing to toggle or report.
        b->btn_id_sel = (id != LV_BTNMATRIX_BTN_NONE && is_usable(b->ctrl_bits[id]))
                            ? id
                            : LV_BTNMATRIX_BTN_NONE;
        invalidate_btn(obj, b->btn_id_sel);
    }
    if (b->btn_id_sel == LV_BTNMATRIX_BTN_NONE) return;
    lv_btnmatrix_ctrl_t c = b->ctrl_bits[b->btn_id_sel];
    // Last statement on purpose: a handler may delete the object, so nothing reads it after the
    // event.
    if (is_usable(c) && !reports_on_release(c)) send_value_changed(obj, b->btn_id_sel);
}

// Sliding onto another button selects it (and reports it, unless it reports on release).
void on_pressing(lv_obj_t *obj, lv_event_t *e) {
    lv_btnmatrix_t *b = as_btnm(obj);
    lv_indev_t *indev = event_indev(e);
    lv_indev_type_t type = lv_indev_get_type(indev);
    // Keys and encoders have no position to follow, so their selection stays put while they are
    // held.
    if (type == LV_INDEV_TYPE_ENCODER || type == LV_INDEV_TYPE_KEYPAD || indev == nullptr) return;
    lv_point_t p;
    lv_indev_get_point(indev, &p);
    uint16_t id = btn_from_point(obj, &p);
    // Pressing arrives repeatedly while the finger is down; without this return the same button
    // would be reported each time.
    if (id == b->btn_id_sel) return;
    invalidate_btn(obj, b->btn_id_sel);
    b->btn_id_sel = id;
    // The long press time starts again for the new button, so repeats do not begin early with time
    // spent on the previous one.
    lv_indev_reset_long_press(indev);
    if (id == LV_BTNMATRIX_BTN_NONE || !is_usable(b->ctrl_bits[id])) return;
    invalidate_btn(obj, id);
    if (!reports_on_release(b->ctrl_bits[id])) send_value_changed(obj, id);
}

// Toggles a checkable button first and reports second, so a handler that reads the control flags
// already sees the new state.
void on_released(lv_obj_t *obj) {
    lv_btnmatrix_t *b = as_btnm(obj);
    uint16_t id = b->btn_id_sel;
    if (id != LV_BTNMATRIX_BTN_NONE) {
        lv_btnmatrix_ctrl_t &c = b->ctrl_bits[id];
        if ((c & LV_BTNMATRIX_CTRL_CHECKABLE) && !is_inactive(c)) {
            // With one_check on, releasing a checked button leaves it checked: a press can move
            // the check to another button but not remove it.
            if ((c & LV_BTNMATRIX_CTRL_CHECKED) && !b->one_check)
                c &= (lv_btnmatrix_ctrl_t)~LV_BTNMATRIX_CTRL_CHECKED;
            else
                c |= LV_BTNMATRIX_CTRL_CHECKED;
            if (b->one_check) make_one_checked(obj, id);
        }
        // Reads the control word afresh, since make_one_checked may have rewritten it. Buttons
        // that report on press already sent their event in on_pressed or on_pressing.
        if (reports_on_release(b->ctrl_bits[id]) && is_usable(b->ctrl_bits[id])) {
            // The handler may have deleted the object, in which case the repaint below would read
            // freed memory.
            if (send_value_changed(obj, id) != LV_RES_OK) return;
        }
    }
    invalidate_btn(obj, b->btn_id_sel);
}

// Sends the same event again while the button is held, unless its no-repeat flag is set.
void on_long_press_repeat(lv_obj_t *obj) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (b->btn_id_sel == LV_BTNMATRIX_BTN_NONE) return;
    lv_btnmatrix_ctrl_t c = b->ctrl_bits[b->btn_id_sel];
    if (!(c & LV_BTNMATRIX_CTRL_NO_REPEAT) && is_usable(c)) send_value_changed(obj, b->btn_id_sel);
}

// Keys from a group: arrows move the selection over usable buttons, Enter reports it.
void on_key(lv_obj_t *obj, uint32_t key) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (b->btn_cnt == 0) return;
    if (key == LV_KEY_ENTER) {
        if (b->btn_id_sel == LV_BTNMATRIX_BTN_NONE) return;
        lv_btnmatrix_ctrl_t &c = b->ctrl_bits[b->btn_id_sel];
        if (!is_usable(c)) return;
        // Same toggle rule as on release, so a check made by key and one made by touch behave
        // alike.
        if (c & LV_BTNMATRIX_CTRL_CHECKABLE) {
            if ((c & LV_BTNMATRIX_CTRL_CHECKED) && !b->one_check)
                c &= (lv_btnmatrix_ctrl_t)~LV_BTNMATRIX_CTRL_CHECKED;
            else
                c |= LV_BTNMATRIX_CTRL_CHECKED;
            if (b->one_check) make_one_checked(obj, b->btn_id_sel);
        }
        send_value_changed(obj, b->btn_id_sel);
        return;
    }
    int step = 0;
    if (key == LV_KEY_RIGHT || key == LV_KEY_DOWN)
        step = 1;
    else if (key == LV_KEY_LEFT || key == LV_KEY_UP)
        step = -1;
    if (step == 0) return;
    // Without a selection the search starts just outside the map: forward steps from -1 to button
    // 0, backward steps from btn_cnt to the last button.
    int32_t id =
        b->btn_id_sel == LV_BTNMATRIX_BTN_NONE ? (step > 0 ? -1 : b->btn_cnt) : b->btn_id_sel;
    // Passes over hidden and disabled buttons and does not wrap. If no usable button lies in that
    // direction, the selection stays as it was.
    for (id += step; id >= 0 && id < b->btn_cnt; id += step) {
        if (is_usable(b->ctrl_bits[id])) {
            lv_btnmatrix_set_selected_btn(obj, (uint16_t)id);
            return;
        }
    }
}

// Resolves the default style once and reuses it for plain buttons; a button in another state gets
// its own lookup. The text index runs apart from the button index because the map also holds row
// breaks.
void draw_buttons(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (b->btn_cnt == 0) return;
    const lv_state_t state_ori = obj->state;
    lv_draw_rect_dsc_t rect_def, rect_act;
    lv_draw_label_dsc_t label_def, label_act;
    // The style getters look at obj->state, so the state is swapped in for the lookup and restored
    // right after. Leaving it changed would alter the object's real state.
    obj->state = LV_STATE_DEFAULT;
    lv_draw_rect_dsc_init(&rect_def);
    lv_draw_label_dsc_init(&label_def);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_ITEMS, &rect_def);
    lv_obj_init_draw_label_dsc(obj, LV_PART_ITEMS, &label_def);
    obj->state = state_ori;

    lv_coord_t pleft = lv_obj_get_style_pad_left(obj, LV_PART_MAIN);
    lv_coord_t pright = lv_obj_get_style_pad_right(obj, LV_PART_MAIN);
    lv_coord_t ptop = lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
    lv_coord_t pbottom = lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN);

    lv_obj_draw_part_dsc_t part;
    lv_obj_draw_dsc_init(&part, draw_ctx);
    part.part = LV_PART_ITEMS;
    part.class_p = &lv_btnmatrix_class;
    part.type = LV_BTNMATRIX_DRAW_PART_BTN;
    // The part descriptor points at the working copies, so a DRAW_PART_BEGIN handler can restyle
    // one button. They are refilled for each drawn button, which keeps such changes from reaching
    // the next.
    part.rect_dsc = &rect_act;
    part.label_dsc = &label_act;

    uint32_t txt_i = 0;
    for (uint16_t i = 0; i < b->btn_cnt; i++, txt_i++) {
        while (is_row_break(b->map_p[txt_i])) txt_i++;
        lv_btnmatrix_ctrl_t c = b->ctrl_bits[i];
        // The loop header still advances txt_i here, so texts and buttons stay paired after a
        // skipped button.
        if (is_hidden(c)) continue;
        lv_state_t st = LV_STATE_DEFAULT;
        if (c & LV_BTNMATRIX_CTRL_CHECKED) st |= LV_STATE_CHECKED;
        // A disabled button takes no pressed or focused look, even when it is selected. Other
        // buttons get those states only if they are the selection, as the object has them as a
        // whole.
        if (is_inactive(c))
            st |= LV_STATE_DISABLED;
        else if (i == b->btn_id_sel)
            st |= state_ori &
                  (LV_STATE_PRESSED | LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_EDITED);

        lv_area_t area = b->button_areas[i];
        lv_area_move(&area, obj->coords.x1, obj->coords.y1);
        // Skip buttons wholly outside the clip (a pop-over reaches above its button).
        lv_area_t vis;
        if (!(c & LV_BTNMATRIX_CTRL_POPOVER) &&
            !_lv_area_intersect(&vis, &area, draw_ctx->clip_area))
            continue;

        if (st == LV_STATE_DEFAULT) {
            rect_act = rect_def;
            label_act = label_def;
        } else {
            obj->state = st;
            lv_draw_rect_dsc_init(&rect_act);
            lv_draw_label_dsc_init(&label_act);
            lv_obj_init_draw_rect_dsc(obj, LV_PART_ITEMS, &rect_act);
            lv_obj_init_draw_label_dsc(obj, LV_PART_ITEMS, &label_act);
            obj->state = state_ori;
        }
        if (c & LV_BTNMATRIX_CTRL_RECOLOR)
            label_act.flag |= LV_TEXT_FLAG_RECOLOR;
        else
            label_act.flag &= (lv_text_flag_t)~LV_TEXT_FLAG_RECOLOR;

        part.draw_area = &area;
        part.id = i;
        lv_event_send(obj, LV_EVENT_DRAW_PART_BEGIN, &part);

        // Internal borders are drawn only between buttons: start with all sides and drop each one
        // that lies on the content's outer edge. This has to come before the pop-over stretches
        // the area.
        if (rect_act.border_side & LV_BORDER_SIDE_INTERNAL) {
            rect_act.border_side = LV_BORDER_SIDE_FULL;
            if (area.x1 == obj->coords.x1 + pleft) rect_act.border_side &= ~LV_BORDER_SIDE_LEFT;
            if (area.x2 == obj->coords.x2 - pright) rect_act.border_side &= ~LV_BORDER_SIDE_RIGHT;
            if (area.y1 == obj->coords.y1 + ptop) rect_act.border_side &= ~LV_BORDER_SIDE_TOP;
            if (area.y2 == obj->coords.y2 - pbottom) rect_act.border_side &= ~LV_BORDER_SIDE_BOTTOM;
        }
        // Taken before the area is stretched, because both the stretch and the text shift are
        // measured in the button's own height.
        lv_coord_t btn_h = lv_area_get_height(&area);
        bool popover = (st & LV_STATE_PRESSED) && (c & LV_BTNMATRIX_CTRL_POPOVER);
        // Doubles the area upwards. A button from 100 to 119 becomes 80 to 119; its text would be
        // centred near 100 and is then moved up by 10, into the middle of the upper half.
        if (popover) area.y1 = (lv_coord_t)(area.y1 - btn_h);
        lv_draw_rect(draw_ctx, &rect_act, &area);

        const char *txt = b->map_p[txt_i];
        lv_point_t ts;
        lv_txt_get_size(&ts, txt, label_act.font, label_act.letter_space, label_act.line_space,
                        lv_obj_get_width(obj), label_act.flag);
        lv_area_t ta;
        ta.x1 = (lv_coord_t)(area.x1 + (lv_area_get_width(&area) - ts.x) / 2);
        ta.y1 = (lv_coord_t)(area.y1 + (lv_area_get_height(&area) - ts.y) / 2);
        ta.x2 = (lv_coord_t)(ta.x1 + ts.x);
        ta.y2 = (lv_coord_t)(ta.y1 + ts.y);
        if (popover) lv_area_move(&ta, 0, (lv_coord_t)(-btn_h / 2));
        lv_draw_label(draw_ctx, &label_act, &ta, txt, nullptr);
        lv_event_send(obj, LV_EVENT_DRAW_PART_END, &part);
    }
}

// Before the first row break, map entries and buttons share the same index, so i can serve for
// both.
bool has_popovers_in_top_row(const lv_obj_t *obj) {
    const lv_btnmatrix_t *b = as_btnm(obj);
    if (b->row_cnt == 0 || !b->map_p) return false;
    for (uint16_t i = 0; i < b->btn_cnt && !is_row_break(b->map_p[i]); i++)
        if (b->ctrl_bits[i] & LV_BTNMATRIX_CTRL_POPOVER) return true;
    return false;
}

// Clears the selection first, since zero would mean the first button, then gives the new matrix a
// map so that it can be laid out and drawn at once.
void btnmatrix_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_btnmatrix_t *b = as_btnm(obj);
    b->btn_id_sel = LV_BTNMATRIX_BTN_NONE;
    lv_btnmatrix_set_map(obj, const_cast<const char **>(kDefaultMap));
}

void btnmatrix_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_btnmatrix_t *b = as_btnm(obj);
    lv_mem_free(b->button_areas);
    lv_mem_free(b->ctrl_bits);
    b->button_areas = nullptr;
    b->ctrl_bits = nullptr;
    b->btn_cnt = 0;
}

// The base class goes first, so its background lies under the buttons. Any other result than
// LV_RES_OK ends the handling, as the object may no longer exist.
void btnmatrix_event(const lv_obj_class_t *, lv_event_t *e) {
    if (lv_obj_event_base(&lv_btnmatrix_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_target(e);
    lv_btnmatrix_t *b = as_btnm(obj);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_REFR_EXT_DRAW_SIZE:
            // A pop-over of the top row reaches one row height above the matrix.
            if (has_popovers_in_top_row(obj) && b->row_cnt)
                lv_event_set_ext_draw_size(
                    e, (lv_coord_t)(lv_obj_get_content_height(obj) / b->row_cnt));
            break;
        case LV_EVENT_STYLE_CHANGED:
        case LV_EVENT_SIZE_CHANGED:
            // Paddings and size feed the stored areas, so they are laid out again with the same
            // map; the button count is unchanged, and the controls stay.
            lv_btnmatrix_set_map(obj, b->map_p);
            break;
        case LV_EVENT_PRESSED:
            on_pressed(obj, e);
            break;
        case LV_EVENT_PRESSING:
            on_pressing(obj, e);
            break;
        case LV_EVENT_RELEASED:
            on_released(obj);
            break;
        case LV_EVENT_LONG_PRESSED_REPEAT:
            on_long_press_repeat(obj);
            break;
        case LV_EVENT_PRESS_LOST:
        case LV_EVENT_DEFOCUSED:
        case LV_EVENT_LEAVE:
            // Has to run before the selection is cleared, because it needs the old id to repaint
            // that button.
            invalidate_btn(obj, b->btn_id_sel);
            b->btn_id_sel = LV_BTNMATRIX_BTN_NONE;
            break;
        case LV_EVENT_KEY:
            on_key(obj, *static_cast<uint32_t *>(lv_event_get_param(e)));
            break;
        case LV_EVENT_DRAW_MAIN:
            draw_buttons(obj, lv_event_get_draw_ctx(e));
            break;
        default:
            break;
    }
}
}  // namespace

extern "C" const lv_obj_class_t lv_btnmatrix_class = {
    &lv_obj_class,
    btnmatrix_constructor,
    btnmatrix_destructor,
    nullptr,
    btnmatrix_event,
    LV_DPI_DEF * 2,
    LV_DPI_DEF,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    sizeof(lv_btnmatrix_t),
};

extern "C" lv_obj_t *lv_btnmatrix_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_btnmatrix_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// Central refresh as well as setter: the other functions pass the current map to get a new layout.
// The array and its texts are not copied, so they must outlive their use here. A null map changes
// nothing, and a failed allocation leaves the old pointer with zero buttons.
extern "C" void lv_btnmatrix_set_map(lv_obj_t *obj, const char *map[]) {
    if (!map) return;
    if (!alloc_buttons(obj, map)) return;
    lv_btnmatrix_t *b = as_btnm(obj);
    b->map_p = map;
    layout_buttons(obj);
    // Pop-overs of the top row draw above the matrix by one row height, which may have changed.
    lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
}

// Reads one control word for each button, not for the breaks, so ctrl_map needs at least btn_cnt
// entries. The layout is redone because the words carry widths too. Set the map first: a map with
// another button count zeroes the controls.
extern "C" void lv_btnmatrix_set_ctrl_map(lv_obj_t *obj, const lv_btnmatrix_ctrl_t ctrl_map[]) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (b->btn_cnt) std::memcpy(b->ctrl_bits, ctrl_map, sizeof(lv_btnmatrix_ctrl_t) * b->btn_cnt);
    lv_btnmatrix_set_map(obj, b->map_p);
}

// Accepts "none" to drop the selection and ignores other ids past the end. It sends no event, so
// moving with the arrow keys does not report a value.
extern "C" void lv_btnmatrix_set_selected_btn(lv_obj_t *obj, uint16_t btn_id) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (btn_id >= b->btn_cnt && btn_id != LV_BTNMATRIX_BTN_NONE) return;
    invalidate_btn(obj, b->btn_id_sel);
    b->btn_id_sel = btn_id;
    invalidate_btn(obj, btn_id);
}

// Adds flags without touching those already set. Under one_check the others are unchecked before
// the new check is stored. The layout is not redone, so widths go through
// lv_btnmatrix_set_btn_width.
extern "C" void lv_btnmatrix_set_btn_ctrl(lv_obj_t *obj, uint16_t btn_id,
                                          lv_btnmatrix_ctrl_t ctrl) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (btn_id >= b->btn_cnt) return;
    if (b->one_check && (ctrl & LV_BTNMATRIX_CTRL_CHECKED))
        lv_btnmatrix_clear_btn_ctrl_all(obj, LV_BTNMATRIX_CTRL_CHECKED);
    b->ctrl_bits[btn_id] |= ctrl;
    invalidate_btn(obj, btn_id);
    // The pop-over flag can change how far the matrix draws above itself, and the core caches that
    // size.
    if (ctrl & LV_BTNMATRIX_CTRL_POPOVER) lv_obj_refresh_ext_draw_size(obj);
}

extern "C" void lv_btnmatrix_clear_btn_ctrl(lv_obj_t *obj, uint16_t btn_id,
                                            lv_btnmatrix_ctrl_t ctrl) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (btn_id >= b->btn_cnt) return;
    b->ctrl_bits[btn_id] &= (lv_btnmatrix_ctrl_t)~ctrl;
    invalidate_btn(obj, btn_id);
    if (ctrl & LV_BTNMATRIX_CTRL_POPOVER) lv_obj_refresh_ext_draw_size(obj);
}

// Goes through the single-button setter, so under one_check each checked button unchecks the one
// before and only the last stays checked.
extern "C" void lv_btnmatrix_set_btn_ctrl_all(lv_obj_t *obj, lv_btnmatrix_ctrl_t ctrl) {
    lv_btnmatrix_t *b = as_btnm(obj);
    for (uint16_t i = 0; i < b->btn_cnt; i++) lv_btnmatrix_set_btn_ctrl(obj, i, ctrl);
}

extern "C" void lv_btnmatrix_clear_btn_ctrl_all(lv_obj_t *obj, lv_btnmatrix_ctrl_t ctrl) {
    lv_btnmatrix_t *b = as_btnm(obj);
    for (uint16_t i = 0; i < b->btn_cnt; i++) lv_btnmatrix_clear_btn_ctrl(obj, i, ctrl);
}

// Replaces only the width bits and keeps the flags. Larger values are cut by the mask, and 0 acts
// as 1. The neighbours' areas depend on this width, so the whole map is laid out again.
extern "C" void lv_btnmatrix_set_btn_width(lv_obj_t *obj, uint16_t btn_id, uint8_t width) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (btn_id >= b->btn_cnt) return;
    b->ctrl_bits[btn_id] = (lv_btnmatrix_ctrl_t)((b->ctrl_bits[btn_id] & ~_LV_BTNMATRIX_WIDTH) |
                                                 (width & _LV_BTNMATRIX_WIDTH));
    lv_btnmatrix_set_map(obj, b->map_p);
}

// Turning it off leaves the checks as they are. Turning it on with buttons 1 and 3 checked keeps
// button 1.
extern "C" void lv_btnmatrix_set_one_checked(lv_obj_t *obj, bool en) {
    lv_btnmatrix_t *b = as_btnm(obj);
    b->one_check = en ? 1 : 0;
    // Keep the first checked button only.
    for (uint16_t i = 0; en && i < b->btn_cnt; i++) {
        if (b->ctrl_bits[i] & LV_BTNMATRIX_CTRL_CHECKED) {
            make_one_checked(obj, i);
            break;
        }
    }
}

extern "C" const char **lv_btnmatrix_get_map(const lv_obj_t *obj) {
    return as_btnm(obj)->map_p;
}
extern "C" uint16_t lv_btnmatrix_get_selected_btn(const lv_obj_t *obj) {
    return as_btnm(obj)->btn_id_sel;
}

// Walks the map, counting buttons and skipping breaks: in the default map, id 3 gives "Btn4",
// although that is entry 4. The pointer belongs to the map's owner.
extern "C" const char *lv_btnmatrix_get_btn_text(const lv_obj_t *obj, uint16_t btn_id) {
    const lv_btnmatrix_t *b = as_btnm(obj);
    if (btn_id == LV_BTNMATRIX_BTN_NONE || btn_id >= b->btn_cnt || !b->map_p) return nullptr;
    uint16_t btn = 0;
    for (uint32_t i = 0; !is_map_end(b->map_p[i]); i++) {
        if (is_row_break(b->map_p[i])) continue;
        if (btn++ == btn_id) return b->map_p[i];
    }
    return nullptr;
}

// True only if all the bits in ctrl are set, so a combination of flags asks for each of them at
// once.
extern "C" bool lv_btnmatrix_has_btn_ctrl(lv_obj_t *obj, uint16_t btn_id,
                                          lv_btnmatrix_ctrl_t ctrl) {
    lv_btnmatrix_t *b = as_btnm(obj);
    if (btn_id >= b->btn_cnt) return false;
    return (b->ctrl_bits[btn_id] & ctrl) == ctrl;
}

extern "C" bool lv_btnmatrix_get_one_checked(const lv_obj_t *obj) {
    return as_btnm(obj)->one_check;
}
