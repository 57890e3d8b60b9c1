/* GIF image: an image widget that decodes a GIF (a "S:..." file through the file-system driver
   or an lv_img_dsc_t holding the file's bytes) with giflib and plays its frames with their
   delays. A GIF without a loop count plays once; at its end the widget sends LV_EVENT_READY. */
#ifndef LV_GIF_H
#define LV_GIF_H

#include "lv_img.h"
#include "lv_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _lv_gif_anim_t; /* the decoded frames and the playing state (inside the toolkit) */

typedef struct {
    lv_img_t img;
    struct _lv_gif_anim_t *gif;
    lv_timer_t *timer;
    lv_img_dsc_t imgdsc; /* the composed current frame, ARGB */
    uint32_t last_call;
} lv_gif_t;

extern const lv_obj_class_t lv_gif_class;

lv_obj_t *lv_gif_create(lv_obj_t *parent);
/* Loads and shows the first frame; on a file that is not a readable GIF nothing is shown. */
void lv_gif_set_src(lv_obj_t *obj, const void *src);
/* Back to the first frame, playing. */
void lv_gif_restart(lv_obj_t *obj);

#ifdef __cplusplus
}
#endif
#endif
