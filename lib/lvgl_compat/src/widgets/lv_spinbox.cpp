// Spin box: the value, range, step and digit format, the text built from them (sign, leading
// zeros, separator) and the cursor under the digit the step changes.
#include "lv_spinbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lv_group.h"  // LV_KEY_* of keys from a group
#include "lv_indev.h"

namespace {
// The cast holds only for objects created from lv_spinbox_class, whose instance size reserves room
// for the whole lv_spinbox_t.
lv_spinbox_t *as_sb(lv_obj_t *obj) {
    return reinterpret_cast<lv_spinbox_t *>(obj);
}

// Zero or a negative n gives 1. The result fits int32_t up to n = 9, which is 1,000,000,000.
int32_t pow10(int n) {
    int32_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// Rebuilds the text from the value and the format, then puts the cursor back on the step's digit.
// lv_textarea_set_text sends LV_EVENT_VALUE_CHANGED, so every call here raises that event, also
// when only the step or the format changed.
void update_value(lv_obj_t *obj) {
    lv_spinbox_t *sb = as_sb(obj);
    char buf[LV_SPINBOX_MAX_DIGIT_COUNT + 8] = {0};
    char *p = buf;
    int shift_left = 0;
    // The sign takes a column only when the range reaches below zero, and zero then shows as '+'.
    // Without the sign all digits stand one column further left, which shift_left makes up for in
    // the cursor position.
    if (sb->range_min < 0)
        *p++ = sb->value >= 0 ? '+' : '-';
    else
        shift_left = 1;
    char digits[LV_SPINBOX_MAX_DIGIT_COUNT + 4];
    std::snprintf(digits, sizeof digits, "%ld", std::labs((long)sb->value));
    int len = (int)std::strlen(digits);
    int lz = sb->digit_count - len;
    if (lz > 0) {
        // The length plus one moves the terminator along with the digits. With digit_count 5 and
        // value 42, lz is 3 and "42" becomes "00042".
        std::memmove(digits + lz, digits, (size_t)len + 1);
        std::memset(digits, '0', (size_t)lz);
    }
    // dec_point_pos counts the digits before the separator, and 0 means no separator. With 5
    // digits and position 3, the value 12345 shows as "+123.45" in a signed range.
    int int_digits = sb->dec_point_pos == 0 ? sb->digit_count : sb->dec_point_pos;
    int i = 0;
    for (; i < int_digits && digits[i] != '\0'; i++) *p++ = digits[i];
    if (sb->dec_point_pos != 0) {
        *p++ = '.';
        for (; i < sb->digit_count && digits[i] != '\0'; i++) *p++ = digits[i];
    }
    lv_textarea_set_text(obj, buf);
    // The cursor stands on the digit the step changes.
    int cur = sb->digit_count;
    // Each factor of ten in the step moves the cursor one digit left from the last one. For
    // "+123.45" a step of 10 gives 4, and passing the separator makes it 5, the index of the '4'.
    for (int32_t step = sb->step; step >= 10; step /= 10) cur--;
    if (cur > int_digits) cur++;
    lv_textarea_set_cursor_pos(obj, cur - shift_left);
}

// A tap on a digit makes that digit the one the steps change.
void step_from_cursor(lv_obj_t *obj) {
    lv_spinbox_t *sb = as_sb(obj);
    const char *txt = lv_textarea_get_text(obj);
    size_t txt_len = std::strlen(txt);
    // The cursor must stand on a digit before the step is worked out: from the separator it goes
    // left, from the end of the text to the last digit, and from the sign to the first digit.
    if (txt[sb->ta.cursor.pos] == '.')
        lv_textarea_cursor_left(obj);
    else if (sb->ta.cursor.pos == txt_len)
        lv_textarea_set_cursor_pos(obj, (int32_t)txt_len - 1);
    else if (sb->ta.cursor.pos == 0 && sb->range_min < 0)
        lv_textarea_set_cursor_pos(obj, 1);
    int cp = (int)sb->ta.cursor.pos;
    // Takes the separator out of the count, then the sign is allowed for below. In "+123.45" a tap
    // on the '4' has index 5, so cp is 4, pos is 0 and then 1 for the sign, and the step becomes
    // 10.
    if (cp > sb->dec_point_pos && sb->dec_point_pos != 0) cp--;
    int pos = sb->digit_count - 1 - cp;
    if (sb->range_min < 0) pos++;
    sb->step = pow10(pos);
}

// The textarea constructor has run by now, so the label that update_value writes to exists. The
// range and the digit count must be set before that call, because the text is built from them.
void spinbox_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_spinbox_t *sb = as_sb(obj);
    sb->value = 0;
    sb->dec_point_pos = 0;
    sb->digit_count = 5;
    sb->step = 1;
    sb->range_max = 99999;
    sb->range_min = -99999;
    sb->rollover = 0;
    sb->digit_step_dir = LV_DIR_RIGHT;
    lv_textarea_set_one_line(obj, true);
    lv_textarea_set_cursor_click_pos(obj, true);
    update_value(obj);
}

void spinbox_event(const lv_obj_class_t *, lv_event_t *e) {
    // The base handler runs first. On a press it is the text area that moves the cursor to the
    // touched letter, and step_from_cursor relies on that position at release.
    if (lv_obj_event_base(&lv_spinbox_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_current_target(e);
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_RELEASED) {
        lv_indev_t *indev = lv_indev_get_act();
        // A release that ends a scroll is no tap and must leave the step alone.
        if (lv_indev_get_type(indev) == LV_INDEV_TYPE_POINTER && !lv_indev_get_scroll_obj(indev))
            step_from_cursor(obj);
    } else if (code == LV_EVENT_KEY) {
        // An encoder reports its turns as left and right keys, so these change the value there,
        // while on a keypad they choose the digit.
        bool encoder = lv_indev_get_type(lv_indev_get_act()) == LV_INDEV_TYPE_ENCODER;
        switch (lv_event_get_key(e)) {
            case LV_KEY_RIGHT:
                encoder ? lv_spinbox_increment(obj) : lv_spinbox_step_next(obj);
                break;
            case LV_KEY_LEFT:
                encoder ? lv_spinbox_decrement(obj) : lv_spinbox_step_prev(obj);
                break;
            case LV_KEY_UP:
                lv_spinbox_increment(obj);
                break;
            case LV_KEY_DOWN:
                lv_spinbox_decrement(obj);
                break;
            default:
                break;
        }
    }
}
}  // namespace

// The initialisers are positional and must follow the member order of lv_obj_class_t. Deriving
// from lv_textarea_class is what lets the lv_textarea_* calls work on a spin box.
extern "C" const lv_obj_class_t lv_spinbox_class = {
    &lv_textarea_class,
    spinbox_constructor,
    nullptr,
    nullptr,
    spinbox_event,
    LV_DPI_DEF,
    0,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_spinbox_t),
};

// Returns null when the object can't be allocated; the constructors run in lv_obj_class_init_obj.
extern "C" lv_obj_t *lv_spinbox_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_spinbox_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" void lv_spinbox_set_value(lv_obj_t *obj, int32_t i) {
    lv_spinbox_t *sb = as_sb(obj);
    sb->value = LV_CLAMP(sb->range_min, i, sb->range_max);
    update_value(obj);
}

extern "C" void lv_spinbox_set_rollover(lv_obj_t *obj, bool b) {
    as_sb(obj)->rollover = b ? 1 : 0;
}

extern "C" void lv_spinbox_set_digit_format(lv_obj_t *obj, uint8_t digit_count,
                                            uint8_t separator_position) {
    lv_spinbox_t *sb = as_sb(obj);
    if (digit_count > LV_SPINBOX_MAX_DIGIT_COUNT) digit_count = LV_SPINBOX_MAX_DIGIT_COUNT;
    // A separator needs at least one digit after it, otherwise it is dropped.
    if (separator_position >= digit_count) separator_position = 0;
    // The range is narrowed to what the digits can show, and never widened: 3 digits give at most
    // -999 to 999. At the maximum digit count the limits stay as they are.
    if (digit_count < LV_SPINBOX_MAX_DIGIT_COUNT) {
        int32_t max_val = pow10(digit_count);
        if (sb->range_max > max_val - 1) sb->range_max = max_val - 1;
        if (sb->range_min < -max_val + 1) sb->range_min = -max_val + 1;
    }
    sb->digit_count = digit_count;
    sb->dec_point_pos = separator_position;
    update_value(obj);
}

// The step need not be a power of ten. With 25 the cursor stands on the tens, since update_value
// only counts how often the step divides by ten.
extern "C" void lv_spinbox_set_step(lv_obj_t *obj, uint32_t step) {
    as_sb(obj)->step = (int32_t)step;
    update_value(obj);
}

// The value is pulled into the new range at once. The text is rebuilt even if the value stays,
// because the sign of range_min decides whether a sign is shown.
extern "C" void lv_spinbox_set_range(lv_obj_t *obj, int32_t range_min, int32_t range_max) {
    lv_spinbox_t *sb = as_sb(obj);
    sb->range_max = range_max;
    sb->range_min = range_min;
    sb->value = LV_CLAMP(range_min, sb->value, range_max);
    update_value(obj);
}

// pos counts digits from the right, starting at 0. With limits of -99999 and 99999, position 4
// sets the step to 10000, while position 5 would need 100000 and leaves the step unchanged.
extern "C" void lv_spinbox_set_cursor_pos(lv_obj_t *obj, uint8_t pos) {
    lv_spinbox_t *sb = as_sb(obj);
    int32_t step_limit = LV_MAX(sb->range_max, LV_ABS(sb->range_min));
    int32_t new_step = pow10(pos);
    if (pos == 0)
        sb->step = 1;
    else if (new_step <= step_limit)
        sb->step = new_step;
    update_value(obj);
}

extern "C" void lv_spinbox_set_digit_step_direction(lv_obj_t *obj, lv_dir_t direction) {
    as_sb(obj)->digit_step_dir = direction == LV_DIR_LEFT ? LV_DIR_LEFT : LV_DIR_RIGHT;
    update_value(obj);
}

extern "C" bool lv_spinbox_get_rollover(lv_obj_t *obj) {
    return as_sb(obj)->rollover;
}
extern "C" int32_t lv_spinbox_get_value(lv_obj_t *obj) {
    return as_sb(obj)->value;
}
extern "C" int32_t lv_spinbox_get_step(lv_obj_t *obj) {
    return as_sb(obj)->step;
}

extern "C" void lv_spinbox_step_next(lv_obj_t *obj) {
    lv_spinbox_t *sb = as_sb(obj);
    // Moves one digit to the right and stops at 1, so the step never reaches zero.
    sb->step = sb->step / 10 > 0 ? sb->step / 10 : 1;
    update_value(obj);
}

extern "C" void lv_spinbox_step_prev(lv_obj_t *obj) {
    lv_spinbox_t *sb = as_sb(obj);
    int32_t step_limit = LV_MAX(sb->range_max, LV_ABS(sb->range_min));
    // Moves one digit to the left while the larger step still fits the wider side of the range.
    if (sb->step * 10 <= step_limit) sb->step *= 10;
    update_value(obj);
}

extern "C" void lv_spinbox_increment(lv_obj_t *obj) {
    lv_spinbox_t *sb = as_sb(obj);
    int32_t v = sb->value;
    if (v + sb->step > 0 && v < 0) v = -v;  // crossing zero mirrors first
    // A step that would overshoot stops at the limit first; only a further step from the limit
    // itself rolls over. In 0 to 100 with step 10, 95 goes to 100, and the next call gives 0 with
    // rollover.
    if (v + sb->step <= sb->range_max)
        v += sb->step;
    else
        v = (sb->rollover && sb->value == sb->range_max) ? sb->range_min : sb->range_max;
    // At the limit without rollover nothing changes, so no LV_EVENT_VALUE_CHANGED is sent.
    if (v == sb->value) return;
    sb->value = v;
    update_value(obj);
}

extern "C" void lv_spinbox_decrement(lv_obj_t *obj) {
    lv_spinbox_t *sb = as_sb(obj);
    int32_t v = sb->value;
    if (v - sb->step < 0 && v > 0) v = -v;
    // Mirrors the upper limit: the value first stops at range_min and rolls to range_max only when
    // it already stood there.
    if (v - sb->step >= sb->range_min)
        v -= sb->step;
    else
        v = (sb->rollover && sb->value == sb->range_min) ? sb->range_max : sb->range_min;
    if (v == sb->value) return;
    sb->value = v;
    update_value(obj);
}
