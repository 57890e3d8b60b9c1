// Tile view: tiles sized to the view and placed at column x width, row x height; snapping to
// the tile under the centre when a scroll ends, and scrolling to a tile on request.
#include "lv_tileview.h"

#include "lv_indev.h"

namespace {
// The cast is unchecked: obj must have been created from lv_tileview_class, whose instance size
// makes room for tile_act.
lv_tileview_t *as_tv(lv_obj_t *obj) {
    return reinterpret_cast<lv_tileview_t *>(obj);
}

// When a scroll ends the tile it stopped on becomes the active one.
void tileview_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SCROLL_END) return;
    lv_obj_t *obj = lv_event_get_current_target(e);
    lv_tileview_t *tv = as_tv(obj);
    lv_indev_t *indev = lv_indev_get_act();
    if (indev && indev->proc.state == LV_INDEV_STATE_PRESSED) return;  // still dragged
    lv_coord_t w = lv_obj_get_content_width(obj), h = lv_obj_get_content_height(obj);
    // An empty content area would make the divisions below divide by zero.
    if (w <= 0 || h <= 0) return;
    lv_point_t end;
    lv_obj_get_scroll_end(obj, &end);
    // Adding half a view before the integer division rounds to the nearest column. With w = 200, a
    // scroll end of 130 gives 230 / 200 = 1, so tx = 200, while 90 gives 190 / 200 = 0.
    lv_coord_t tx = (lv_coord_t)(((end.x + w / 2) / w) * w);
    lv_coord_t ty = (lv_coord_t)(((end.y + h / 2) / h) * h);
    // Stays in force when no tile sits at the rounded position; tile_act then keeps its old value
    // and no event is sent.
    lv_dir_t dir = LV_DIR_ALL;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++) {
        lv_obj_t *tile = lv_obj_get_child(obj, (int32_t)i);
        if (lv_obj_get_x(tile) != tx || lv_obj_get_y(tile) != ty) continue;
        // Stored before the event goes out, so a handler that calls lv_tileview_get_tile_act
        // already gets the new tile. The event is sent even if the same tile was active before.
        tv->tile_act = tile;
        dir = reinterpret_cast<lv_tileview_tile_t *>(tile)->dir;
        lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
        break;
    }
    lv_obj_set_scroll_dir(obj, dir);
}

void tileview_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_obj_set_size(obj, LV_PCT(100), LV_PCT(100));
    lv_obj_add_event_cb(obj, tileview_event_cb, LV_EVENT_ALL, nullptr);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ONE);
    lv_obj_set_scroll_snap_x(obj, LV_SCROLL_SNAP_CENTER);
    lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
}

// Filling the parent gives each tile the size of one grid step, which the placement in
// lv_tileview_add_tile counts on.
void tile_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_obj_set_size(obj, LV_PCT(100), LV_PCT(100));
}
}  // namespace

extern "C" const lv_obj_class_t lv_tileview_class = {
    &lv_obj_class,
    tileview_constructor,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_tileview_t),
};

extern "C" const lv_obj_class_t lv_tileview_tile_class = {
    &lv_obj_class,
    tile_constructor,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_tileview_tile_t),
};

extern "C" lv_obj_t *lv_tileview_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_tileview_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" lv_obj_t *lv_tileview_add_tile(lv_obj_t *tv, uint8_t col_id, uint8_t row_id,
                                          lv_dir_t dir) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_tileview_tile_class, tv);
    if (!obj) return nullptr;
    // tile_constructor does not write dir, so the value stored here survives the construction that
    // follows.
    reinterpret_cast<lv_tileview_tile_t *>(obj)->dir = dir;
    lv_obj_class_init_obj(obj);
    // The view is sized in percent, so its content size is only known in pixels after a layout
    // pass. With a content area of 320 x 240, column 1 and row 2 land at (320, 480).
    lv_obj_update_layout(tv);
    lv_obj_set_pos(obj, (lv_coord_t)(col_id * lv_obj_get_content_width(tv)),
                   (lv_coord_t)(row_id * lv_obj_get_content_height(tv)));
    lv_tileview_t *t = as_tv(tv);
    // The first tile added becomes active whatever its column and row, without a scroll or an
    // event.
    if (t->tile_act == nullptr) {
        t->tile_act = obj;
        lv_obj_set_scroll_dir(tv, dir);
    }
    return obj;
}

// tile_obj must be a non-null tile, as its dir is read unchecked. The tile counts as active at
// once, even while an animated scroll is still on its way, and VALUE_CHANGED is not sent from
// here.
extern "C" void lv_obj_set_tile(lv_obj_t *tv, lv_obj_t *tile_obj, lv_anim_enable_t anim_en) {
    lv_obj_update_layout(tv);
    as_tv(tv)->tile_act = tile_obj;
    lv_obj_set_scroll_dir(tv, reinterpret_cast<lv_tileview_tile_t *>(tile_obj)->dir);
    lv_obj_scroll_to(tv, lv_obj_get_x(tile_obj), lv_obj_get_y(tile_obj), anim_en);
}

// Tiles do not store their ids, so the ids are turned back into a position and compared with each
// child. The first match wins; without one the view stays as it is.
extern "C" void lv_obj_set_tile_id(lv_obj_t *tv, uint32_t col_id, uint32_t row_id,
                                   lv_anim_enable_t anim_en) {
    lv_obj_update_layout(tv);
    lv_coord_t tx = (lv_coord_t)(col_id * lv_obj_get_content_width(tv));
    lv_coord_t ty = (lv_coord_t)(row_id * lv_obj_get_content_height(tv));
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(tv); i++) {
        lv_obj_t *tile = lv_obj_get_child(tv, (int32_t)i);
        if (lv_obj_get_x(tile) == tx && lv_obj_get_y(tile) == ty) {
            lv_obj_set_tile(tv, tile, anim_en);
            return;
        }
    }
}

extern "C" lv_obj_t *lv_tileview_get_tile_act(lv_obj_t *obj) {
    return as_tv(obj)->tile_act;
}
