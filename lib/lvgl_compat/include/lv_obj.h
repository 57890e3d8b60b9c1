/* The base object: the tree of objects with classes, flags, states, styles, position and size,
   layout, scrolling and drawing helpers for widgets. Widgets are classes derived from
   lv_obj_class exactly like LVGL 8.3 widgets. */
#ifndef LV_OBJ_H
#define LV_OBJ_H

#include "lv_anim.h"
#include "lv_draw.h"
#include "lv_event.h"
#include "lv_style.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the node that user interface trees are built from, and the calls that create, style,
   place, scroll and draw it. A class record tells how an instance is built, sized and sent events,
   and a widget puts its base struct first in its own, so one pointer serves both. Property setters
   write into an object's local styles, and the generated getters resolve a property for a given
   part. Geometry lags behind those writes: a change marks the layout dirty, and coordinates are
   settled by the next layout update or refresh. Scrolling shifts the content by a stored offset,
   and invalidation queues areas for the redraw. */
struct _lv_obj_t;
struct _lv_group_t; /* groups and focus: not part of the toolkit yet */
struct _lv_disp_t;

#define LV_DPI_DEF 130
/* Expands where it is used, so it may stand before the enum that defines bit 23. Flex reads that
   layout bit as a forced wrap, so another layout is free to give the same bit its own meaning. */
#define LV_OBJ_FLAG_FLEX_IN_NEW_TRACK LV_OBJ_FLAG_LAYOUT_1

/* One bit per flag, to be combined with |. Bits 20 to 22 are unassigned; bit 31 must not be
   written as 1L << 31, which overflows where long has 32 bits. */
enum {
    LV_OBJ_FLAG_HIDDEN = (1L << 0),
    LV_OBJ_FLAG_CLICKABLE = (1L << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1L << 2),
    LV_OBJ_FLAG_CHECKABLE = (1L << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1L << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1L << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1L << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1L << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1L << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1L << 9),
    /* Covers two bits, 0x100 | 0x200 = 0x300. With one of them set, lv_obj_has_flag gives false
       for this mask while lv_obj_has_flag_any gives true. */
    LV_OBJ_FLAG_SCROLL_CHAIN = (LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1L << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1L << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1L << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1L << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1L << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1L << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1L << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1L << 17),
    LV_OBJ_FLAG_FLOATING = (1L << 18),
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1L << 19),
    LV_OBJ_FLAG_LAYOUT_1 = (1L << 23),
    LV_OBJ_FLAG_LAYOUT_2 = (1L << 24),
    LV_OBJ_FLAG_WIDGET_1 = (1L << 25),
    LV_OBJ_FLAG_WIDGET_2 = (1L << 26),
    LV_OBJ_FLAG_USER_1 = (1L << 27),
    LV_OBJ_FLAG_USER_2 = (1L << 28),
    LV_OBJ_FLAG_USER_3 = (1L << 29),
    LV_OBJ_FLAG_USER_4 = (1L << 30),
};
typedef uint32_t lv_obj_flag_t;

/* The values 0 to 3 fill the 2-bit scrollbar_mode field of lv_obj_t; a fifth mode would be cut to
   0 unless the field grows. */
enum {
    LV_SCROLLBAR_MODE_OFF,
    LV_SCROLLBAR_MODE_ON,
    LV_SCROLLBAR_MODE_ACTIVE,
    LV_SCROLLBAR_MODE_AUTO,
};
typedef uint8_t lv_scrollbar_mode_t;

/* Stored in the 2-bit scroll_snap_x and scroll_snap_y fields, which these four values use up. */
enum {
    LV_SCROLL_SNAP_NONE,
    LV_SCROLL_SNAP_START,
    LV_SCROLL_SNAP_END,
    LV_SCROLL_SNAP_CENTER,
};
typedef uint8_t lv_scroll_snap_t;

/* INHERIT is 0, so a class initialiser that leaves the field out defers to its base class. */
typedef enum {
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_EDITABLE_FALSE,
} lv_obj_class_editable_t;

typedef enum {
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_FALSE,
} lv_obj_class_group_def_t;

/* A class: its base, constructor/destructor (base first / leaf first), the event handler
   (call lv_obj_event_base(MY_CLASS, e) first), default size and instance size. */
typedef struct _lv_obj_class_t {
    /* Link to the parent class. lv_obj_has_class and the INHERIT settings are resolved by
       following it. */
    const struct _lv_obj_class_t *base_class;
    /* class_p is the class whose constructor is running, which differs from the object's final
       class while a base constructor runs. */
    void (*constructor_cb)(const struct _lv_obj_class_t *class_p, struct _lv_obj_t *obj);
    void (*destructor_cb)(const struct _lv_obj_class_t *class_p, struct _lv_obj_t *obj);
    void *user_data;
    void (*event_cb)(const struct _lv_obj_class_t *class_p, struct _lv_event_t *e);
    lv_coord_t width_def;
    lv_coord_t height_def;
    uint32_t editable : 2;
    uint32_t group_def : 2;
    /* Size in bytes of the widget's whole struct, base part included. The field holds at most
       65535: a struct of 70000 bytes would be stored as 4464 and the instance allocated too small. */
    uint32_t instance_size : 16;
} lv_obj_class_t;

/* One entry of an object's style list: the style and the part and states it applies to. The flags
   tell styles the object keeps for itself (local values, running transitions) from shared ones
   added by the caller. */
typedef struct {
    lv_style_t *style;
    /* 24 bits are just enough for a selector: the part in bits 16 to 23 and the states in bits 0
       to 15. */
    uint32_t selector : 24;
    uint32_t is_local : 1;
    uint32_t is_trans : 1;
} _lv_obj_style_t;

/* Must stay the first member of each derived struct, as in lv_label_t, because widget code casts
   between the two pointer types. Adding a field changes the size of every widget, so code that
   includes this header has to be rebuilt together. */
typedef struct _lv_obj_t {
    const lv_obj_class_t *class_p;
    struct _lv_obj_t *parent;
    /* Array of child_cnt pointers in drawing order: a later sibling is painted over an earlier
       one. */
    struct _lv_obj_t **children;
    uint32_t child_cnt;
    struct _lv_group_t *group_p;
    lv_event_dsc_t **event_dsc;
    uint32_t event_dsc_cnt;
    /* A scroll position of 30 is held here as -30. */
    lv_point_t scroll; /* how far the content is moved: minus the scroll position */
    /* Extra pixels around coords that still accept a press; it does not change what is drawn. */
    lv_coord_t ext_click_pad;
    /* How far drawing may reach beyond coords. Invalidation grows by this amount, so a value that
       is too small leaves remains of shadows or outlines on the display. */
    lv_coord_t ext_draw_size;
    _lv_obj_style_t *styles;
    void *user_data;
    /* Position on the display rather than within the parent, with x2 and y2 inclusive: x1 = 10 and
       x2 = 19 is 10 pixels wide. Moving a parent therefore means moving its descendants' coords
       too. */
    lv_area_t coords;
    lv_obj_flag_t flags;
    lv_state_t state;
    uint8_t scrollbar_mode : 2;
    uint8_t scroll_snap_x : 2;
    uint8_t scroll_snap_y : 2;
    /* Bit mask of the directions allowed, so 4 bits cover left, right, top and bottom together. */
    uint8_t scroll_dir : 4;
    /* This object's own layout is out of date; scr_layout_inv is the matching mark on the screen,
       which lets an update skip a tree with nothing to do. */
    uint16_t layout_inv : 1;
    uint16_t scr_layout_inv : 1;
    /* Length of the styles array. Being 8 bits wide, it allows 255 entries, and one more would
       wrap it to 0. */
    uint16_t style_cnt : 8;
    /* The height was set by the parent's layout, for instance through flex grow, so the height
       from the styles must not overwrite it; w_layout does the same for the width. */
    uint16_t h_layout : 1;
    uint16_t w_layout : 1;
    uint16_t being_deleted : 1;
} lv_obj_t;

extern const lv_obj_class_t lv_obj_class;

/* Creation, deletion and the tree */
lv_obj_t *lv_obj_create(lv_obj_t *parent);
/* First half of building a widget: allocates the instance and links it to its parent.
   lv_obj_class_init_obj must follow, as it runs the constructors, base class first. */
lv_obj_t *lv_obj_class_create_obj(const lv_obj_class_t *class_p, lv_obj_t *parent);
void lv_obj_class_init_obj(lv_obj_t *obj);
/* Deletes the descendants as well, so saved pointers to them dangle afterwards. Inside an event of
   the same object, lv_obj_del_async is the better choice because the event is still using it. */
void lv_obj_del(lv_obj_t *obj);
/* Deletes the children but keeps obj itself. */
void lv_obj_clean(lv_obj_t *obj);
void lv_obj_del_delayed(lv_obj_t *obj, uint32_t delay_ms);
/* Deletes in the next lv_timer_handler; asking twice (or deleting meanwhile) is harmless. */
void lv_obj_del_async(lv_obj_t *obj);
/* Fits the ready callback of an animation and deletes the object the animation was running on, for
   example at the end of a fade-out. */
void lv_obj_del_anim_ready_cb(lv_anim_t *a);
void lv_obj_set_parent(lv_obj_t *obj, lv_obj_t *parent);
/* Accepts negative indexes counted from the end, like lv_obj_get_child. */
void lv_obj_move_to_index(lv_obj_t *obj, int32_t index);
void lv_obj_swap(lv_obj_t *obj1, lv_obj_t *obj2);
/* Index -1 is the last place, drawn on top. With three children, moving the one at index 0 makes
   it index 2 and shifts the others to 0 and 1. */
static inline void lv_obj_move_foreground(lv_obj_t *obj) {
    lv_obj_move_to_index(obj, -1);
}
static inline void lv_obj_move_background(lv_obj_t *obj) {
    lv_obj_move_to_index(obj, 0);
}
lv_obj_t *lv_obj_get_screen(const lv_obj_t *obj);
struct _lv_disp_t *lv_obj_get_disp(const lv_obj_t *obj);
/* NULL for a screen, which has no parent; loops that climb the tree end there. */
lv_obj_t *lv_obj_get_parent(const lv_obj_t *obj);
/* Child by index; negative counts from the end (-1: the last). */
lv_obj_t *lv_obj_get_child(const lv_obj_t *obj, int32_t id);
uint32_t lv_obj_get_child_cnt(const lv_obj_t *obj);
uint32_t lv_obj_get_index(const lv_obj_t *obj);
/* True while obj is in the live tree of a display (screens, top and system layers). */
bool lv_obj_is_valid(const lv_obj_t *obj);
/* What the callback tells the walk to do: go on into the children, pass over them but continue
   with the rest, or stop altogether. */
typedef enum {
    LV_OBJ_TREE_WALK_NEXT,
    LV_OBJ_TREE_WALK_SKIP_CHILDREN,
    LV_OBJ_TREE_WALK_END,
} lv_obj_tree_walk_res_t;
typedef lv_obj_tree_walk_res_t (*lv_obj_tree_walk_cb_t)(lv_obj_t *, void *);
void lv_obj_tree_walk(lv_obj_t *start_obj, lv_obj_tree_walk_cb_t cb, void *user_data);

/* Classes */
bool lv_obj_check_type(const lv_obj_t *obj, const lv_obj_class_t *class_p);
/* Also true for a base class, unlike lv_obj_check_type, which wants the exact class. A keyboard
   tested against the button matrix class passes here and fails there. */
bool lv_obj_has_class(const lv_obj_t *obj, const lv_obj_class_t *class_p);
const lv_obj_class_t *lv_obj_get_class(const lv_obj_t *obj);
bool lv_obj_is_editable(lv_obj_t *obj);
bool lv_obj_is_group_def(lv_obj_t *obj);

/* Flags, states, user data */
void lv_obj_add_flag(lv_obj_t *obj, lv_obj_flag_t f);
void lv_obj_clear_flag(lv_obj_t *obj, lv_obj_flag_t f);
bool lv_obj_has_flag(const lv_obj_t *obj, lv_obj_flag_t f);
bool lv_obj_has_flag_any(const lv_obj_t *obj, lv_obj_flag_t f);
void lv_obj_add_state(lv_obj_t *obj, lv_state_t state);
void lv_obj_clear_state(lv_obj_t *obj, lv_state_t state);
lv_state_t lv_obj_get_state(const lv_obj_t *obj);
bool lv_obj_has_state(const lv_obj_t *obj, lv_state_t state);
/* Stores the bare pointer: nothing is copied, and a previous value is overwritten without being
   freed. */
static inline void lv_obj_set_user_data(lv_obj_t *obj, void *user_data) {
    obj->user_data = user_data;
}
static inline void *lv_obj_get_user_data(lv_obj_t *obj) {
    return obj->user_data;
}
struct _lv_group_t *lv_obj_get_group(const lv_obj_t *obj);

/* Styles */
void lv_obj_add_style(lv_obj_t *obj, lv_style_t *style, lv_style_selector_t selector);
/* Removes `style` (any with NULL) added with `selector` (LV_PART_ANY | LV_STATE_ANY: any). */
void lv_obj_remove_style(lv_obj_t *obj, lv_style_t *style, lv_style_selector_t selector);
/* NULL and the two ANY masks match every entry, local styles and those from the theme included,
   which leaves the object without background, border or padding. */
static inline void lv_obj_remove_style_all(lv_obj_t *obj) {
    lv_obj_remove_style(obj, NULL, (lv_style_selector_t)LV_PART_ANY | LV_STATE_ANY);
}
/* Refreshes every object that uses `style` (NULL: every object) after the style changed. */
void lv_obj_report_style_change(lv_style_t *style);
void lv_obj_refresh_style(lv_obj_t *obj, lv_style_selector_t selector, lv_style_prop_t prop);
/* Switch off around a large batch of style changes to avoid a refresh for each one; after
   switching on again, the affected objects need an explicit refresh. */
void lv_obj_enable_style_refresh(bool en);
/* Picks the best match for the part and the current state. If no style sets the property, an
   inheritable one is looked up in the parents, and then the default is used. */
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t *obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
/* Looks at the local style for exactly this selector, without the cascade, so the result tells
   whether a value was set there. */
lv_res_t lv_obj_get_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop, lv_style_value_t *value,
                                     lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t *obj, lv_style_prop_t prop,
                                    lv_style_selector_t selector);
lv_style_value_t _lv_obj_style_apply_color_filter(const lv_obj_t *obj, uint32_t part,
                                                  lv_style_value_t v);
/* The object's opacity multiplied by its parents'. */
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t *obj, lv_part_t part);
/* Keeps bits 16 to 23: selector 0x020020 gives part 0x020000. */
static inline lv_part_t lv_obj_style_get_selector_part(lv_style_selector_t selector) {
    return selector & 0xFF0000;
}
/* Keeps bits 0 to 15: selector 0x020020 gives state 0x0020. */
static inline lv_state_t lv_obj_style_get_selector_state(lv_style_selector_t selector) {
    return (lv_state_t)(selector & 0xFFFF);
}
void lv_obj_fade_in(lv_obj_t *obj, uint32_t time, uint32_t delay);
void lv_obj_fade_out(lv_obj_t *obj, uint32_t time, uint32_t delay);

/* Builds a typed getter for properties held in the num member of the value union. The kind named
   in the property list must match the member that is written, or the getter reinterprets other
   bits. */
#define LV__OBJ_GET_NUM(UP, low, T)                                                      \
    static inline T lv_obj_get_style_##low(const struct _lv_obj_t *obj, uint32_t part) { \
        lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_##UP);            \
        return (T)v.num;                                                                 \
    }
#define LV__OBJ_GET_PTR(UP, low, T)                                                      \
    static inline T lv_obj_get_style_##low(const struct _lv_obj_t *obj, uint32_t part) { \
        lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_##UP);            \
        return (T)v.ptr;                                                                 \
    }
/* Makes two getters: the plain colour, and a _filtered one that passes it through the object's
   colour filter, for use when drawing. */
#define LV__OBJ_GET_COLOR(UP, low, T)                                                    \
    static inline T lv_obj_get_style_##low(const struct _lv_obj_t *obj, uint32_t part) { \
        lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_##UP);            \
        return v.color;                                                                  \
    }                                                                                    \
    static inline T lv_obj_get_style_##low##_filtered(const struct _lv_obj_t *obj,       \
                                                      uint32_t part) {                   \
        lv_style_value_t v = _lv_obj_style_apply_color_filter(                           \
            obj, part, lv_obj_get_style_prop(obj, part, LV_STYLE_##UP));                 \
        return v.color;                                                                  \
    }
/* Pastes kind (NUM, PTR or COLOR) into the name of the macro to use, so a property of a new kind
   fails to compile until a matching LV__OBJ_GET_ macro exists. The flags are not needed here. */
#define LV__OBJ_GETTER(UP, low, T, kind, flags) LV__OBJ_GET_##kind(UP, low, T)
/* Expands to a getter for each property in the list. The setters are merely declared from the same
   list, so a new property also needs a setter definition to link. */
LV_STYLE_PROPS(LV__OBJ_GETTER)
#undef LV__OBJ_GETTER

#define LV__OBJ_SETTER_DECL(UP, low, T, kind, flags) \
    void lv_obj_set_style_##low(struct _lv_obj_t *obj, T value, lv_style_selector_t selector);
LV_STYLE_PROPS(LV__OBJ_SETTER_DECL)
#undef LV__OBJ_SETTER_DECL

static inline void lv_obj_set_style_pad_all(lv_obj_t *obj, lv_coord_t value,
                                            lv_style_selector_t selector) {
    /* Four independent property writes, so a later call for a single side overrides just that
       side. */
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}
static inline void lv_obj_set_style_pad_hor(lv_obj_t *obj, lv_coord_t value,
                                            lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}
static inline void lv_obj_set_style_pad_ver(lv_obj_t *obj, lv_coord_t value,
                                            lv_style_selector_t selector) {
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}
static inline void lv_obj_set_style_pad_gap(lv_obj_t *obj, lv_coord_t value,
                                            lv_style_selector_t selector) {
    /* The gap lies between children, rows and columns separately; the padding at the container's
       edges stays as it is. */
    lv_obj_set_style_pad_row(obj, value, selector);
    lv_obj_set_style_pad_column(obj, value, selector);
}
static inline void lv_obj_set_style_size(lv_obj_t *obj, lv_coord_t value,
                                         lv_style_selector_t selector) {
    /* The same value goes to both axes, but a percentage is resolved against the parent's width
       and height separately, so it need not give a square. */
    lv_obj_set_style_width(obj, value, selector);
    lv_obj_set_style_height(obj, value, selector);
}

/* Position and size (read after lv_obj_update_layout or a refresh) */
void lv_obj_set_pos(lv_obj_t *obj, lv_coord_t x, lv_coord_t y);
void lv_obj_set_x(lv_obj_t *obj, lv_coord_t x);
void lv_obj_set_y(lv_obj_t *obj, lv_coord_t y);
void lv_obj_set_size(lv_obj_t *obj, lv_coord_t w, lv_coord_t h);
void lv_obj_set_width(lv_obj_t *obj, lv_coord_t w);
void lv_obj_set_height(lv_obj_t *obj, lv_coord_t h);
/* Sets the width inside padding and border: 100 with 10 of padding on each side and a border of 2
   makes an object 124 wide. */
void lv_obj_set_content_width(lv_obj_t *obj, lv_coord_t w);
void lv_obj_set_content_height(lv_obj_t *obj, lv_coord_t h);
/* Takes a built-in layout id or one returned by lv_layout_register. */
void lv_obj_set_layout(lv_obj_t *obj, uint32_t layout);
/* False for children the layout leaves alone, such as hidden, floating or IGNORE_LAYOUT ones, even
   if the parent has a layout. */
bool lv_obj_is_layout_positioned(const lv_obj_t *obj);
/* Just records that the layout is stale. The work waits for lv_obj_update_layout or the next
   refresh, so several changes cost one pass. */
void lv_obj_mark_layout_as_dirty(lv_obj_t *obj);
/* Works on the whole screen that holds obj, since the size of one object can depend on its parents
   and children. */
void lv_obj_update_layout(const lv_obj_t *obj);
void lv_obj_set_align(lv_obj_t *obj, lv_align_t align);
void lv_obj_align(lv_obj_t *obj, lv_align_t align, lv_coord_t x_ofs, lv_coord_t y_ofs);
/* Computes the position once. If base moves or changes size later, obj does not follow and the
   call has to be repeated. */
void lv_obj_align_to(lv_obj_t *obj, const lv_obj_t *base, lv_align_t align, lv_coord_t x_ofs,
                     lv_coord_t y_ofs);
/* The alignment is kept as a style, so the object stays centred when its parent is resized. The
   zero offsets replace an earlier x and y. */
static inline void lv_obj_center(lv_obj_t *obj) {
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}
void lv_obj_get_coords(const lv_obj_t *obj, lv_area_t *coords);
lv_coord_t lv_obj_get_x(const lv_obj_t *obj);
lv_coord_t lv_obj_get_x2(const lv_obj_t *obj);
lv_coord_t lv_obj_get_y(const lv_obj_t *obj);
lv_coord_t lv_obj_get_y2(const lv_obj_t *obj);
/* Gives the offset that was set relative to the alignment, whereas lv_obj_get_x gives the
   resulting place in the parent. */
lv_coord_t lv_obj_get_x_aligned(const lv_obj_t *obj);
lv_coord_t lv_obj_get_y_aligned(const lv_obj_t *obj);
lv_coord_t lv_obj_get_width(const lv_obj_t *obj);
lv_coord_t lv_obj_get_height(const lv_obj_t *obj);
lv_coord_t lv_obj_get_content_width(const lv_obj_t *obj);
lv_coord_t lv_obj_get_content_height(const lv_obj_t *obj);
void lv_obj_get_content_coords(const lv_obj_t *obj, lv_area_t *area);
/* The size the widget itself needs (LV_EVENT_GET_SELF_SIZE), e.g. a label's text. */
lv_coord_t lv_obj_get_self_width(const lv_obj_t *obj);
lv_coord_t lv_obj_get_self_height(const lv_obj_t *obj);
bool lv_obj_refresh_self_size(lv_obj_t *obj);
void lv_obj_refr_pos(lv_obj_t *obj);
bool lv_obj_refr_size(lv_obj_t *obj);
void lv_obj_move_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y);
/* Scrolling passes true so that floating children stay put; moving the object itself passes false,
   as they have to travel along with it. */
void lv_obj_move_children_by(lv_obj_t *obj, lv_coord_t x_diff, lv_coord_t y_diff,
                             bool ignore_floating);
void lv_obj_set_ext_click_area(lv_obj_t *obj, lv_coord_t size);
/* coords grown by ext_click_pad on each side: an object 40 wide with a pad of 10 takes presses
   over 60 pixels. */
void lv_obj_get_click_area(const lv_obj_t *obj, lv_area_t *area);
bool lv_obj_hit_test(lv_obj_t *obj, const lv_point_t *point);
/* The limits may be percentages, resolved against ref_width: a maximum of 50% with a reference of
   200 caps the width at 100. */
lv_coord_t lv_clamp_width(lv_coord_t width, lv_coord_t min_width, lv_coord_t max_width,
                          lv_coord_t ref_width);
lv_coord_t lv_clamp_height(lv_coord_t height, lv_coord_t min_height, lv_coord_t max_height,
                           lv_coord_t ref_height);

/* Flex */
void lv_obj_set_flex_flow(lv_obj_t *obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t *obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
/* Shares out the free space of the track by weight: 90 free pixels between grow 1 and grow 2
   become 30 and 60. 0 turns growing off. */
void lv_obj_set_flex_grow(lv_obj_t *obj, uint8_t grow);
typedef void (*lv_layout_update_cb_t)(lv_obj_t *, void *user_data);
uint16_t lv_layout_register(lv_layout_update_cb_t cb, void *user_data);

/* Scrolling */
void lv_obj_set_scrollbar_mode(lv_obj_t *obj, lv_scrollbar_mode_t mode);
void lv_obj_set_scroll_dir(lv_obj_t *obj, lv_dir_t dir);
/* Snapping considers children that have LV_OBJ_FLAG_SNAPPABLE. */
void lv_obj_set_scroll_snap_x(lv_obj_t *obj, lv_scroll_snap_t align);
void lv_obj_set_scroll_snap_y(lv_obj_t *obj, lv_scroll_snap_t align);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t *obj);
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t *obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t *obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_x(const lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_y(const lv_obj_t *obj);
/* Distance left to scroll in that direction. With content 500 high in a view of 200, scrolled by
   120, top is 120 and bottom is 180; dragging past an edge makes the value there negative. */
lv_coord_t lv_obj_get_scroll_top(lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_bottom(lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_left(lv_obj_t *obj);
lv_coord_t lv_obj_get_scroll_right(lv_obj_t *obj);
/* Where a running scroll animation will end. */
void lv_obj_get_scroll_end(lv_obj_t *obj, lv_point_t *end);
/* dx > 0 moves the content right (towards its left edge). */
void lv_obj_scroll_by(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy, lv_anim_enable_t anim_en);
/* Cuts the movement at the content's edges, while lv_obj_scroll_by can go past them. */
void lv_obj_scroll_by_bounded(lv_obj_t *obj, lv_coord_t dx, lv_coord_t dy,
                              lv_anim_enable_t anim_en);
/* Takes a target position, not a distance: going from y = 30 to y = 100 moves the content by -70. */
void lv_obj_scroll_to(lv_obj_t *obj, lv_coord_t x, lv_coord_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_x(lv_obj_t *obj, lv_coord_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t *obj, lv_coord_t y, lv_anim_enable_t anim_en);
/* Scrolls the direct parent alone; the recursive variant repeats this for each ancestor, which
   nested scrolling containers need. */
void lv_obj_scroll_to_view(lv_obj_t *obj, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view_recursive(lv_obj_t *obj, lv_anim_enable_t anim_en);
bool lv_obj_is_scrolling(const lv_obj_t *obj);
void lv_obj_update_snap(lv_obj_t *obj, lv_anim_enable_t anim_en);
void lv_obj_get_scrollbar_area(lv_obj_t *obj, lv_area_t *hor, lv_area_t *ver);
void lv_obj_scrollbar_invalidate(lv_obj_t *obj);
/* Pulls the content back when it has shrunk and the old scroll position now lies beyond its end. */
void lv_obj_readjust_scroll(lv_obj_t *obj, lv_anim_enable_t anim_en);
/* Moves the content without limits or events other than LV_EVENT_SCROLL (inside scrolling). */
lv_res_t _lv_obj_scroll_by_raw(lv_obj_t *obj, lv_coord_t x, lv_coord_t y);

/* Drawing and invalidation */
void lv_obj_init_draw_rect_dsc(lv_obj_t *obj, uint32_t part, lv_draw_rect_dsc_t *draw_dsc);
/* draw_dsc must already hold the defaults from its own init function, since this fills in just
   what the styles of the part call for. */
void lv_obj_init_draw_label_dsc(lv_obj_t *obj, uint32_t part, lv_draw_label_dsc_t *draw_dsc);
void lv_obj_init_draw_img_dsc(lv_obj_t *obj, uint32_t part, lv_draw_img_dsc_t *draw_dsc);
void lv_obj_init_draw_line_dsc(lv_obj_t *obj, uint32_t part, lv_draw_line_dsc_t *draw_dsc);
void lv_obj_init_draw_arc_dsc(lv_obj_t *obj, uint32_t part, lv_draw_arc_dsc_t *draw_dsc);
/* How far the part draws outside the object (shadow, outline, transform size). */
lv_coord_t lv_obj_calculate_ext_draw_size(lv_obj_t *obj, uint32_t part);
/* Call after a change to how far a widget draws outside itself; it collects the new extent and
   stores it in ext_draw_size. */
void lv_obj_refresh_ext_draw_size(lv_obj_t *obj);
lv_coord_t _lv_obj_get_ext_draw_size(const lv_obj_t *obj);
/* Queues the area for the next refresh and draws nothing at once. The area is in display
   coordinates, like coords. */
void lv_obj_invalidate_area(const lv_obj_t *obj, const lv_area_t *area);
void lv_obj_invalidate(const lv_obj_t *obj);
/* Clips `area` to the visible part of obj; false when nothing of it is visible. */
bool lv_obj_area_is_visible(const lv_obj_t *obj, lv_area_t *area);
bool lv_obj_is_visible(const lv_obj_t *obj);
/* Draws obj and its children into draw_ctx (inside refresh, or for snapshots). */
void lv_obj_redraw(lv_draw_ctx_t *draw_ctx, lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
