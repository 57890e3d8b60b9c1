/* Tile view: a scrollable container of full-size tiles placed on a grid; scrolling snaps to
   one tile, in the directions the current tile allows, and sends LV_EVENT_VALUE_CHANGED when
   a new tile is reached. */
#ifndef LV_TILEVIEW_H
#define LV_TILEVIEW_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
    lv_obj_t *tile_act;
} lv_tileview_t;

typedef struct {
    lv_obj_t obj;
    lv_dir_t dir; /* where one may scroll from this tile */
} lv_tileview_tile_t;

extern const lv_obj_class_t lv_tileview_class;
extern const lv_obj_class_t lv_tileview_tile_class;

lv_obj_t *lv_tileview_create(lv_obj_t *parent);
lv_obj_t *lv_tileview_add_tile(lv_obj_t *tv, uint8_t col_id, uint8_t row_id, lv_dir_t dir);
void lv_obj_set_tile(lv_obj_t *tv, lv_obj_t *tile_obj, lv_anim_enable_t anim_en);
void lv_obj_set_tile_id(lv_obj_t *tv, uint32_t col_id, uint32_t row_id, lv_anim_enable_t anim_en);
lv_obj_t *lv_tileview_get_tile_act(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
