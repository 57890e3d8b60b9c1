// Styles: a small array of (property, value) pairs on the toolkit heap, the property flag table
// and the defaults. The setters are generated from LV_STYLE_PROPS.
#include "lv_style.h"

#include <cstring>

#include "lv_mem.h"

// Keeps each style as an unsorted, growing array with at most one entry per property, searched
// from the front. The generated setters pack a typed value into the common value type and pass it
// to one store function, which updates or appends. Flags and defaults are answered per property,
// without a style. A style must be initialised before use and reset to give its array back.
uint16_t LV_LAYOUT_FLEX = 1;

namespace {
#define FLAG_ENTRY(UP, low, T, kind, flags) (uint8_t)(flags),
// Indexed directly by property id, so the order of LV_STYLE_PROPS must match the ids; the leading
// 0 fills slot 0.
const uint8_t kPropFlags[_LV_STYLE_LAST_BUILT_IN_PROP] = {0, LV_STYLE_PROPS(FLAG_ENTRY)};
#undef FLAG_ENTRY
}  // namespace

// Does not free anything, so use it on raw memory; a style that already has entries needs
// lv_style_reset.
extern "C" void lv_style_init(lv_style_t *style) {
    std::memset(style, 0, sizeof *style);
}

// Leaves the style empty and ready for reuse.
extern "C" void lv_style_reset(lv_style_t *style) {
    if (style->entries) lv_mem_free(style->entries);
    std::memset(style, 0, sizeof *style);
}

extern "C" void lv_style_set_prop(lv_style_t *style, lv_style_prop_t prop, lv_style_value_t value) {
    if (prop == LV_STYLE_PROP_INV || prop >= _LV_STYLE_LAST_BUILT_IN_PROP) return;
    // Overwriting an existing entry keeps properties unique, which lets lookup and removal stop at
    // the first match.
    for (uint16_t i = 0; i < style->prop_cnt; i++) {
        if (style->entries[i].prop == prop) {
            style->entries[i].value = value;
            return;
        }
    }
    if (style->prop_cnt == style->capacity) {
        // Capacity goes 0, 4, 8, 16. With no array yet, realloc gets null and simply allocates.
        uint16_t cap = (uint16_t)(style->capacity ? style->capacity * 2 : 4);
        auto *n = static_cast<_lv_style_entry_t *>(
            lv_mem_realloc(style->entries, cap * sizeof(_lv_style_entry_t)));
        // On failure the old array and counts are intact and only the new property is dropped.
        if (!n) return;
        style->entries = n;
        style->capacity = cap;
    }
    style->entries[style->prop_cnt].prop = prop;
    style->entries[style->prop_cnt].value = value;
    style->prop_cnt++;
}

// On a miss the output value is left untouched, so check the result first.
extern "C" lv_style_res_t lv_style_get_prop(const lv_style_t *style, lv_style_prop_t prop,
                                            lv_style_value_t *value) {
    const _lv_style_entry_t *e = style->entries;
    for (uint16_t i = 0, n = style->prop_cnt; i < n; i++) {
        if (e[i].prop == prop) {
            *value = e[i].value;
            return LV_STYLE_RES_FOUND;
        }
    }
    return LV_STYLE_RES_NOT_FOUND;
}

extern "C" bool lv_style_remove_prop(lv_style_t *style, lv_style_prop_t prop) {
    for (uint16_t i = 0; i < style->prop_cnt; i++) {
        if (style->entries[i].prop != prop) continue;
        // Closes the gap and keeps the order: removing index 1 of 4 moves two entries down.
        // Capacity is kept for later additions.
        std::memmove(&style->entries[i], &style->entries[i + 1],
                     (style->prop_cnt - i - 1) * sizeof(_lv_style_entry_t));
        style->prop_cnt--;
        return true;
    }
    return false;
}

// An empty style may still hold its array after removals, so it still needs a reset.
extern "C" bool lv_style_is_empty(const lv_style_t *style) {
    return style->prop_cnt == 0;
}

extern "C" bool lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag) {
    // Answered before the range check and without the table, whatever flag is asked for.
    if (prop == LV_STYLE_PROP_ANY) return true;
    if (prop >= _LV_STYLE_LAST_BUILT_IN_PROP) return false;
    // True if at least one of the bits in flag is set.
    return (kPropFlags[prop] & flag) != 0;
}

extern "C" lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop) {
    lv_style_value_t v;
    // Clears the whole value, so properties without a case below default to zero or null.
    std::memset(&v, 0, sizeof v);
    switch (prop) {
        case LV_STYLE_BG_COLOR:
            v.color = lv_color_white();
            break;
        case LV_STYLE_BG_GRAD_COLOR:
        case LV_STYLE_BG_IMG_RECOLOR:
        case LV_STYLE_BORDER_COLOR:
        case LV_STYLE_OUTLINE_COLOR:
        case LV_STYLE_SHADOW_COLOR:
        case LV_STYLE_IMG_RECOLOR:
        case LV_STYLE_LINE_COLOR:
        case LV_STYLE_ARC_COLOR:
        case LV_STYLE_TEXT_COLOR:
            v.color = lv_color_black();
            break;
        case LV_STYLE_BG_IMG_OPA:
        case LV_STYLE_BORDER_OPA:
        case LV_STYLE_OUTLINE_OPA:
        case LV_STYLE_SHADOW_OPA:
        case LV_STYLE_IMG_OPA:
        case LV_STYLE_LINE_OPA:
        case LV_STYLE_ARC_OPA:
        case LV_STYLE_TEXT_OPA:
        case LV_STYLE_OPA:
        case LV_STYLE_BG_GRAD_STOP:
            v.num = 255;
            break;
        case LV_STYLE_BORDER_SIDE:
            v.num = LV_BORDER_SIDE_FULL;
            break;
        case LV_STYLE_TEXT_FONT:
            v.ptr = lv_font_default();
            break;
        case LV_STYLE_MAX_WIDTH:
        case LV_STYLE_MAX_HEIGHT:
            // The largest coordinate, so by default the maximum does not limit the size.
            v.num = LV_COORD_MAX;
            break;
        case LV_STYLE_WIDTH:
        case LV_STYLE_HEIGHT:
            v.num = LV_SIZE_CONTENT;
            break;
        default:
            break;
    }
    return v;
}

extern "C" void lv_color_filter_dsc_init(lv_color_filter_dsc_t *dsc, lv_color_filter_cb_t cb) {
    dsc->filter_cb = cb;
    dsc->user_data = nullptr;
}

#include "lv_style_value.h"
// Builds one typed setter per listed property; a row with low name bg_color would yield
// lv_style_set_bg_color. LV_MKV_ plus the kind picks how the value is packed, and clearing v first
// leaves no stray bytes in the stored value.
#define STYLE_SETTER(UP, low, T, kind, flags)                        \
    extern "C" void lv_style_set_##low(lv_style_t *style, T value) { \
        lv_style_value_t v;                                          \
        std::memset(&v, 0, sizeof v);                                \
        LV_MKV_##kind(value);                                        \
        lv_style_set_prop(style, LV_STYLE_##UP, v);                  \
    }
LV_STYLE_PROPS(STYLE_SETTER)
