/* QR code: the text encoded by libqrencode (byte mode, error correction level M), drawn as
   dark modules on the light colour, scaled by a whole factor and centred in a size x size
   content box. Padding and border of the object's style lie around that box. */
#ifndef LV_QRCODE_H
#define LV_QRCODE_H

#include "lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_obj_t obj;
    lv_color_t dark_color;
    lv_color_t light_color;
    lv_coord_t size;
    uint8_t *modules; /* qr_width * qr_width bytes, 1: dark */
    uint16_t qr_width;
} lv_qrcode_t;

extern const lv_obj_class_t lv_qrcode_class;

/* An empty (all light) code of size x size pixels. */
lv_obj_t *lv_qrcode_create(lv_obj_t *parent, lv_coord_t size, lv_color_t dark_color,
                           lv_color_t light_color);
/* Encodes data_len bytes; LV_RES_INV (and an empty code) when they do not fit a QR code or the
   modules do not fit the size. */
lv_res_t lv_qrcode_update(lv_obj_t *qrcode, const void *data, uint32_t data_len);
/* Deprecated in LVGL 8.3: lv_obj_del. */
void lv_qrcode_delete(lv_obj_t *qrcode);

#ifdef __cplusplus
}
#endif
#endif
