/* Styles: sets of property values an object picks from by part and state, the property list,
   states, parts and the flex layout enums. */
#ifndef LV_STYLE_H
#define LV_STYLE_H

#include "lv_anim.h"
#include "lv_color.h"
#include "lv_draw.h"
#include "lv_font.h"
#include "lv_txt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* States (an object's state is a set of these bits) and parts (where in a widget a style
   applies) share one enumeration, so that a selector "LV_PART_x | LV_STATE_y" stays one
   enumeration's arithmetic in C++20 too. */
enum {
    /* States fill the low sixteen bits and parts start at bit 16, so OR-ing one part with a set of
       states loses nothing. LV_PART_KNOB | LV_STATE_PRESSED gives 0x030020; masking with
       LV_STATE_ANY brings back 0x0020 and masking with LV_PART_ANY brings back 0x030000. A new
       state must stay below 0x10000 to keep this true. */
    LV_STATE_DEFAULT = 0x0000,
    LV_STATE_CHECKED = 0x0001,
    LV_STATE_FOCUSED = 0x0002,
    LV_STATE_FOCUS_KEY = 0x0004,
    LV_STATE_EDITED = 0x0008,
    LV_STATE_HOVERED = 0x0010,
    LV_STATE_PRESSED = 0x0020,
    LV_STATE_SCROLLED = 0x0040,
    LV_STATE_DISABLED = 0x0080,
    /* The user states take the top four of the sixteen bits, each still a single bit, so they
       combine with the built-in states like those do with one another. */
    LV_STATE_USER_1 = 0x1000,
    LV_STATE_USER_2 = 0x2000,
    LV_STATE_USER_3 = 0x4000,
    LV_STATE_USER_4 = 0x8000,
    /* Covers all sixteen state bits, including the four between DISABLED and USER_1 that have no
       name here. */
    LV_STATE_ANY = 0xFFFF,

    /* Parts are numbers in bits 16 to 19, not flags. SCROLLBAR | INDICATOR equals 0x030000, which
       is KNOB, so two parts must not be OR-ed together, and a part is tested by comparing the
       whole field rather than one bit. MAIN is 0: a selector holding just a state means the main
       part. */
    LV_PART_MAIN = 0x000000,
    LV_PART_SCROLLBAR = 0x010000,
    LV_PART_INDICATOR = 0x020000,
    LV_PART_KNOB = 0x030000,
    LV_PART_SELECTED = 0x040000,
    LV_PART_ITEMS = 0x050000,
    LV_PART_TICKS = 0x060000,
    LV_PART_CURSOR = 0x070000,
    /* First value for parts a widget defines itself; the text area uses it for its placeholder.
       Values from 0x080000 to 0x0E0000 are free for this, and different widgets may reuse the same
       number with different meanings. */
    LV_PART_CUSTOM_FIRST = 0x080000,
    /* All four part bits set, so the value also works as the mask that cuts the part out of a
       selector. For that reason 0x0F0000 cannot be given to a custom part. */
    LV_PART_ANY = 0x0F0000,
};
/* Sixteen bits hold every state but no part: converting a selector to this type drops its part and
   keeps the states. */
typedef uint16_t lv_state_t;
/* Needs 32 bits because the part values begin at bit 16; storing one in a 16-bit variable would
   turn each of them into LV_PART_MAIN. */
typedef uint32_t lv_part_t;

/* A part OR-ed with a state. */
typedef uint32_t lv_style_selector_t;

/* Flex layout. Reversed flows take the children from the last but still pack from the start. */
#define _LV_FLEX_COLUMN (1 << 0)
/* The flow bits are independent, so a flow can be tested one property at a time. Bit 1 has no
   meaning here. */
#define _LV_FLEX_WRAP (1 << 2)
#define _LV_FLEX_REVERSE (1 << 3)

/* The same set of values serves three style properties: FLEX_MAIN_PLACE, FLEX_CROSS_PLACE and
   FLEX_TRACK_PLACE. START is 0, so a zeroed value packs from the start. */
typedef enum {
    LV_FLEX_ALIGN_START,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
} lv_flex_align_t;

/* Each flow is a combination of the three bits above. ROW is the absence of the column bit and has
   no bit of its own, so a row is recognised by testing that _LV_FLEX_COLUMN is clear; AND-ing with
   LV_FLEX_FLOW_ROW always gives 0. */
typedef enum {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = _LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_FLOW_ROW | _LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_FLOW_ROW | _LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_FLOW_ROW | _LV_FLEX_WRAP | _LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_FLOW_COLUMN | _LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_FLOW_COLUMN | _LV_FLEX_REVERSE,
    /* Worked out: 1 | 4 | 8 = 0x0D, while the row form with wrap and reverse is 4 | 8 = 0x0C. */
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_FLOW_COLUMN | _LV_FLEX_WRAP | _LV_FLEX_REVERSE,
} lv_flex_flow_t;

/* Layout ids: 0 is none; flex is registered at start-up. */
extern uint16_t LV_LAYOUT_FLEX;

/* Colour filters: a function that changes the colours an object is drawn with. */
struct _lv_color_filter_dsc_t;
/* The filter gets its own descriptor as first argument, which lets one function serve several
   descriptors that differ in user_data. Descriptor and callback type refer to each other, hence
   the forward declaration of the struct. */
typedef lv_color_t (*lv_color_filter_cb_t)(const struct _lv_color_filter_dsc_t *, lv_color_t,
                                           lv_opa_t);
/* A style holds this by pointer (COLOR_FILTER_DSC is of kind PTR), so the descriptor must stay
   alive as long as a style refers to it; a local variable in a set-up function will not do. */
typedef struct _lv_color_filter_dsc_t {
    lv_color_filter_cb_t filter_cb;
    void *user_data;
} lv_color_filter_dsc_t;
void lv_color_filter_dsc_init(lv_color_filter_dsc_t *dsc, lv_color_filter_cb_t cb);

/* The union carries no tag. Which member is valid follows from the kind column of the property
   list: NUM, PTR or COLOR. Writing num fills four bytes only, so on a 64-bit build ptr read from
   the same value may contain leftover bytes; compare values through the member that was written. */
typedef union {
    int32_t num;
    const void *ptr;
    lv_color_t color;
} lv_style_value_t;

/* Property flags: what a change of the property requires. */
#define LV_STYLE_PROP_INHERIT (1 << 0)            /* children take the parent's value */
/* Set for properties such as SHADOW_WIDTH and OUTLINE_PAD, whose drawing can reach past the
   object's own area. */
#define LV_STYLE_PROP_EXT_DRAW (1 << 1)           /* may draw outside the object */
/* Can be combined with other flags: TEXT_FONT has INHERIT and LAYOUT_REFR, 1 | 4 = 0x05, since a
   new font changes text sizes in the children too. */
#define LV_STYLE_PROP_LAYOUT_REFR (1 << 2)        /* changes the size or the layout */
/* In the list this goes with TRANSLATE_X and TRANSLATE_Y, next to LAYOUT_REFR. */
#define LV_STYLE_PROP_PARENT_LAYOUT_REFR (1 << 3) /* changes the parent's layout */
#define LV_STYLE_PROP_LAYER_REFR (1 << 4)
/* The five bits above together, 1 + 2 + 4 + 8 + 16 = 31. A sixth flag needs this mask widened as
   well. */
#define LV_STYLE_PROP_ALL 0x1F

/* Short names that keep the table narrow. A macro body is expanded where it is used, so these must
   stay defined for every later use of LV_STYLE_PROPS that reads the flags column; an #undef after
   the list would break those uses. */
#define LV__SF_I LV_STYLE_PROP_INHERIT
#define LV__SF_E LV_STYLE_PROP_EXT_DRAW
#define LV__SF_L LV_STYLE_PROP_LAYOUT_REFR
#define LV__SF_P LV_STYLE_PROP_PARENT_LAYOUT_REFR

/* Every property: (ID, name, C type, value kind, flags). The ids, the style setters and the
   object getters and setters are generated from this list. */
#define LV_STYLE_PROPS(LV__P)                                                               \
    LV__P(WIDTH, width, lv_coord_t, NUM, LV__SF_L)                                          \
    LV__P(MIN_WIDTH, min_width, lv_coord_t, NUM, LV__SF_L)                                  \
    LV__P(MAX_WIDTH, max_width, lv_coord_t, NUM, LV__SF_L)                                  \
    LV__P(HEIGHT, height, lv_coord_t, NUM, LV__SF_L)                                        \
    LV__P(MIN_HEIGHT, min_height, lv_coord_t, NUM, LV__SF_L)                                \
    LV__P(MAX_HEIGHT, max_height, lv_coord_t, NUM, LV__SF_L)                                \
    LV__P(X, x, lv_coord_t, NUM, LV__SF_L)                                                  \
    LV__P(Y, y, lv_coord_t, NUM, LV__SF_L)                                                  \
    LV__P(ALIGN, align, lv_align_t, NUM, LV__SF_L)                                          \
    LV__P(TRANSFORM_WIDTH, transform_width, lv_coord_t, NUM, LV__SF_E)                      \
    LV__P(TRANSFORM_HEIGHT, transform_height, lv_coord_t, NUM, LV__SF_E)                    \
    LV__P(TRANSLATE_X, translate_x, lv_coord_t, NUM, LV__SF_L | LV__SF_P)                   \
    LV__P(TRANSLATE_Y, translate_y, lv_coord_t, NUM, LV__SF_L | LV__SF_P)                   \
    LV__P(PAD_TOP, pad_top, lv_coord_t, NUM, LV__SF_L)                                      \
    LV__P(PAD_BOTTOM, pad_bottom, lv_coord_t, NUM, LV__SF_L)                                \
    LV__P(PAD_LEFT, pad_left, lv_coord_t, NUM, LV__SF_L)                                    \
    LV__P(PAD_RIGHT, pad_right, lv_coord_t, NUM, LV__SF_L)                                  \
    LV__P(PAD_ROW, pad_row, lv_coord_t, NUM, LV__SF_L)                                      \
    LV__P(PAD_COLUMN, pad_column, lv_coord_t, NUM, LV__SF_L)                                \
    LV__P(BG_COLOR, bg_color, lv_color_t, COLOR, 0)                                         \
    LV__P(BG_OPA, bg_opa, lv_opa_t, NUM, 0)                                                 \
    LV__P(BG_GRAD_COLOR, bg_grad_color, lv_color_t, COLOR, 0)                               \
    LV__P(BG_GRAD_DIR, bg_grad_dir, lv_grad_dir_t, NUM, 0)                                  \
    LV__P(BG_MAIN_STOP, bg_main_stop, lv_coord_t, NUM, 0)                                   \
    LV__P(BG_GRAD_STOP, bg_grad_stop, lv_coord_t, NUM, 0)                                   \
    LV__P(BG_GRAD, bg_grad, const lv_grad_dsc_t *, PTR, 0)                                  \
    LV__P(BG_DITHER_MODE, bg_dither_mode, lv_dither_mode_t, NUM, 0)                         \
    LV__P(BG_IMG_SRC, bg_img_src, const void *, PTR, LV__SF_E)                              \
    LV__P(BG_IMG_OPA, bg_img_opa, lv_opa_t, NUM, 0)                                         \
    LV__P(BG_IMG_RECOLOR, bg_img_recolor, lv_color_t, COLOR, 0)                             \
    LV__P(BG_IMG_RECOLOR_OPA, bg_img_recolor_opa, lv_opa_t, NUM, 0)                         \
    LV__P(BG_IMG_TILED, bg_img_tiled, bool, NUM, 0)                                         \
    LV__P(BORDER_COLOR, border_color, lv_color_t, COLOR, 0)                                 \
    LV__P(BORDER_OPA, border_opa, lv_opa_t, NUM, 0)                                         \
    LV__P(BORDER_WIDTH, border_width, lv_coord_t, NUM, LV__SF_L)                            \
    LV__P(BORDER_SIDE, border_side, lv_border_side_t, NUM, 0)                               \
    LV__P(BORDER_POST, border_post, bool, NUM, 0)                                           \
    LV__P(OUTLINE_WIDTH, outline_width, lv_coord_t, NUM, LV__SF_E)                          \
    LV__P(OUTLINE_COLOR, outline_color, lv_color_t, COLOR, 0)                               \
    LV__P(OUTLINE_OPA, outline_opa, lv_opa_t, NUM, LV__SF_E)                                \
    LV__P(OUTLINE_PAD, outline_pad, lv_coord_t, NUM, LV__SF_E)                              \
    LV__P(SHADOW_WIDTH, shadow_width, lv_coord_t, NUM, LV__SF_E)                            \
    LV__P(SHADOW_OFS_X, shadow_ofs_x, lv_coord_t, NUM, LV__SF_E)                            \
    LV__P(SHADOW_OFS_Y, shadow_ofs_y, lv_coord_t, NUM, LV__SF_E)                            \
    LV__P(SHADOW_SPREAD, shadow_spread, lv_coord_t, NUM, LV__SF_E)                          \
    LV__P(SHADOW_COLOR, shadow_color, lv_color_t, COLOR, 0)                                 \
    LV__P(SHADOW_OPA, shadow_opa, lv_opa_t, NUM, LV__SF_E)                                  \
    LV__P(IMG_OPA, img_opa, lv_opa_t, NUM, 0)                                               \
    LV__P(IMG_RECOLOR, img_recolor, lv_color_t, COLOR, 0)                                   \
    LV__P(IMG_RECOLOR_OPA, img_recolor_opa, lv_opa_t, NUM, 0)                               \
    LV__P(LINE_WIDTH, line_width, lv_coord_t, NUM, LV__SF_E)                                \
    LV__P(LINE_DASH_WIDTH, line_dash_width, lv_coord_t, NUM, 0)                             \
    LV__P(LINE_DASH_GAP, line_dash_gap, lv_coord_t, NUM, 0)                                 \
    LV__P(LINE_ROUNDED, line_rounded, bool, NUM, 0)                                         \
    LV__P(LINE_COLOR, line_color, lv_color_t, COLOR, 0)                                     \
    LV__P(LINE_OPA, line_opa, lv_opa_t, NUM, 0)                                             \
    LV__P(ARC_WIDTH, arc_width, lv_coord_t, NUM, LV__SF_E)                                  \
    LV__P(ARC_ROUNDED, arc_rounded, bool, NUM, 0)                                           \
    LV__P(ARC_COLOR, arc_color, lv_color_t, COLOR, 0)                                       \
    LV__P(ARC_OPA, arc_opa, lv_opa_t, NUM, 0)                                               \
    LV__P(ARC_IMG_SRC, arc_img_src, const void *, PTR, 0)                                   \
    LV__P(TEXT_COLOR, text_color, lv_color_t, COLOR, LV__SF_I)                              \
    LV__P(TEXT_OPA, text_opa, lv_opa_t, NUM, LV__SF_I)                                      \
    LV__P(TEXT_FONT, text_font, const lv_font_t *, PTR, LV__SF_I | LV__SF_L)                \
    LV__P(TEXT_LETTER_SPACE, text_letter_space, lv_coord_t, NUM, LV__SF_I | LV__SF_L)       \
    LV__P(TEXT_LINE_SPACE, text_line_space, lv_coord_t, NUM, LV__SF_I | LV__SF_L)           \
    LV__P(TEXT_DECOR, text_decor, lv_text_decor_t, NUM, LV__SF_I)                           \
    LV__P(TEXT_ALIGN, text_align, lv_text_align_t, NUM, LV__SF_I | LV__SF_L)                \
    LV__P(RADIUS, radius, lv_coord_t, NUM, 0)                                               \
    LV__P(CLIP_CORNER, clip_corner, bool, NUM, 0)                                           \
    LV__P(OPA, opa, lv_opa_t, NUM, 0)                                                       \
    LV__P(COLOR_FILTER_DSC, color_filter_dsc, const lv_color_filter_dsc_t *, PTR, LV__SF_I) \
    LV__P(COLOR_FILTER_OPA, color_filter_opa, lv_opa_t, NUM, LV__SF_I)                      \
    LV__P(ANIM, anim, const lv_anim_t *, PTR, 0)                                            \
    LV__P(ANIM_TIME, anim_time, uint32_t, NUM, 0)                                           \
    LV__P(ANIM_SPEED, anim_speed, uint32_t, NUM, 0)                                         \
    LV__P(BLEND_MODE, blend_mode, lv_blend_mode_t, NUM, 0)                                  \
    LV__P(LAYOUT, layout, uint16_t, NUM, LV__SF_L)                                          \
    LV__P(BASE_DIR, base_dir, lv_base_dir_t, NUM, LV__SF_I | LV__SF_L)                      \
    LV__P(FLEX_FLOW, flex_flow, lv_flex_flow_t, NUM, LV__SF_L)                              \
    LV__P(FLEX_MAIN_PLACE, flex_main_place, lv_flex_align_t, NUM, LV__SF_L)                 \
    LV__P(FLEX_CROSS_PLACE, flex_cross_place, lv_flex_align_t, NUM, LV__SF_L)               \
    LV__P(FLEX_TRACK_PLACE, flex_track_place, lv_flex_align_t, NUM, LV__SF_L)               \
    LV__P(FLEX_GROW, flex_grow, uint8_t, NUM, LV__SF_L)

/* Keeps the first column and drops the rest, but must still take all five arguments because the
   list passes five. The comma belongs to the macro, so the list expands to "LV_STYLE_WIDTH,
   LV_STYLE_MIN_WIDTH, " and so on. */
#define LV__STYLE_PROP_ID(UP, low, T, kind, flags) LV_STYLE_##UP,
/* Ids follow the order of the list: WIDTH is 1, MIN_WIDTH 2, MAX_WIDTH 3. Inserting a row shifts
   every id after it, so code should use the names and never stored numbers. */
enum {
    /* Zero is reserved as "no property", which is why the real ids start at 1. */
    LV_STYLE_PROP_INV = 0,
    /* No comma stands between the list and the last name because the list's expansion already ends
       in one. Despite its name the last enumerator is one past the final property, FLEX_GROW, so
       an array indexed by id needs this many elements, with element 0 not belonging to a property. */
    LV_STYLE_PROPS(LV__STYLE_PROP_ID) _LV_STYLE_LAST_BUILT_IN_PROP,
    /* The largest value lv_style_prop_t can hold, well clear of the generated ids. */
    LV_STYLE_PROP_ANY = 0xFFFF,
};
#undef LV__STYLE_PROP_ID
typedef uint16_t lv_style_prop_t;

/* Three outcomes, not a yes or no: INHERIT is non-zero just like FOUND, so a bare truth test would
   mix them up. Compare with the enumerators. */
typedef enum {
    LV_STYLE_RES_NOT_FOUND,
    LV_STYLE_RES_FOUND,
    LV_STYLE_RES_INHERIT,
} lv_style_res_t;

/* The id says how to read the value, so the two must be written together. */
typedef struct {
    lv_style_prop_t prop;
    lv_style_value_t value;
} _lv_style_entry_t;

/* Initialise with lv_style_init before use; lv_style_reset frees the values. */
typedef struct {
    /* Assigning one lv_style_t to another copies this pointer, not the array. Both would then
       share the entries, and resetting one would leave the other pointing at freed memory. */
    _lv_style_entry_t *entries;
    uint16_t prop_cnt;
    uint16_t capacity;
} lv_style_t;

void lv_style_init(lv_style_t *style);
void lv_style_reset(lv_style_t *style);
/* The caller fills the union member that matches the property's kind, and the compiler cannot
   check it. The generated setters below take the property's own C type and are the better choice
   when the property is known in advance. */
void lv_style_set_prop(lv_style_t *style, lv_style_prop_t prop, lv_style_value_t value);
/* Look at the result before using *value; lv_style_prop_get_default supplies the value for a
   property no style sets. */
lv_style_res_t lv_style_get_prop(const lv_style_t *style, lv_style_prop_t prop,
                                 lv_style_value_t *value);
bool lv_style_remove_prop(lv_style_t *style, lv_style_prop_t prop);
bool lv_style_is_empty(const lv_style_t *style);
/* The value a property has when no style sets it. */
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);
/* The answer comes down to the flags column of the list: PAD_TOP has LAYOUT_REFR, BG_COLOR has no
   flag. */
bool lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag);

/* Builds one typed setter per row; the WIDTH row becomes "void lv_style_set_width(lv_style_t
   *style, lv_coord_t value);". The type column must name a type already declared at this point,
   which the headers included above provide for the drawing, font and animation types. */
#define LV__STYLE_SETTER_DECL(UP, low, T, kind, flags) \
    void lv_style_set_##low(lv_style_t *style, T value);
/* No semicolon follows, as each expansion brings its own. A new row gets its declaration here
   automatically. */
LV_STYLE_PROPS(LV__STYLE_SETTER_DECL)
#undef LV__STYLE_SETTER_DECL

static inline void lv_style_set_size(lv_style_t *style, lv_coord_t value) {
    /* Sets a square: 40 gives width 40 and height 40. The minimum and maximum sizes are left as
       they are and may still limit the result. */
    lv_style_set_width(style, value);
    lv_style_set_height(style, value);
}
/* Sets the four sides only; the gaps between children (PAD_ROW and PAD_COLUMN) need
   lv_style_set_pad_gap. */
static inline void lv_style_set_pad_all(lv_style_t *style, lv_coord_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}
/* Leaves top and bottom alone, so calling it after lv_style_set_pad_all overrides just the two
   sides: all 10, then hor 4, gives left and right 4, top and bottom 10. In the reverse order the 4
   would be lost. */
static inline void lv_style_set_pad_hor(lv_style_t *style, lv_coord_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}
static inline void lv_style_set_pad_ver(lv_style_t *style, lv_coord_t value) {
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}
/* Sets the spacing between rows and between columns, not the padding around the content. */
static inline void lv_style_set_pad_gap(lv_style_t *style, lv_coord_t value) {
    lv_style_set_pad_row(style, value);
    lv_style_set_pad_column(style, value);
}

#ifdef __cplusplus
}
#endif
#endif
