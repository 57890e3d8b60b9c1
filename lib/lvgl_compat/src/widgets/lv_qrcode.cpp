// QR code widget: encodes through libqrencode into a module map it owns and draws the dark
// modules as horizontal runs of rectangles over a light background.
#include "lv_qrcode.h"

#include <qrencode.h>

#include <cstring>

#include "lv_mem.h"
#include "../misc/lv_log_internal.h"

namespace {
// Turns a byte string into a square of dark and light cells. Creation sets the pixel size and the
// two colours; an update replaces the module map and asks for a redraw, and the draw handler reads
// that map without encoding again. The map pointer and its width change together: null and 0 mean
// there is no code, and then just the light square is painted.
lv_qrcode_t *as_qr(lv_obj_t *obj) {
    return reinterpret_cast<lv_qrcode_t *>(obj);
}

void free_modules(lv_qrcode_t *qr) {
    lv_mem_free(qr->modules);
    qr->modules = nullptr;
    qr->qr_width = 0;
}

void draw_code(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx) {
    lv_qrcode_t *qr = as_qr(obj);
    lv_area_t box;
    lv_obj_get_content_coords(obj, &box);
    box.x2 = (lv_coord_t)(box.x1 + qr->size - 1);
    box.y2 = (lv_coord_t)(box.y1 + qr->size - 1);
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = qr->light_color;
    dsc.bg_opa = LV_OPA_COVER;
    lv_draw_rect(draw_ctx, &dsc, &box);
    if (!qr->modules || qr->qr_width == 0) return;
    // Whole pixels per module, with the rest split into a margin: size 100 with 21 modules gives
    // scale 4 and margin (100 - 84) / 2 = 8. The scale is at least 1 because lv_qrcode_update
    // refuses a code with more modules than pixels.
    int scale = qr->size / qr->qr_width;
    int margin = (qr->size - qr->qr_width * scale) / 2;
    dsc.bg_color = qr->dark_color;
    for (int y = 0; y < qr->qr_width; y++) {
        lv_coord_t y1 = (lv_coord_t)(box.y1 + margin + y * scale);
        if (y1 > draw_ctx->clip_area->y2 || y1 + scale - 1 < draw_ctx->clip_area->y1) continue;
        const uint8_t *row = &qr->modules[y * qr->qr_width];
        for (int x = 0; x < qr->qr_width;) {
            if (!row[x]) {
                x++;
                continue;
            }
            // run ends one past the last dark module and areas include their last pixel, hence the
            // - 1 below: modules 0 to 6 at scale 4 make one rectangle 28 px wide.
            int run = x;
            while (run < qr->qr_width && row[run]) run++;
            lv_area_t a = {(lv_coord_t)(box.x1 + margin + x * scale), y1,
                           (lv_coord_t)(box.x1 + margin + run * scale - 1),
                           (lv_coord_t)(y1 + scale - 1)};
            lv_draw_rect(draw_ctx, &dsc, &a);
            x = run;
        }
    }
}

void qrcode_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

void qrcode_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    free_modules(as_qr(obj));
}

void qrcode_event(const lv_obj_class_t *, lv_event_t *e) {
    if (lv_obj_event_base(&lv_qrcode_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_current_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_GET_SELF_SIZE: {
            lv_point_t *p = lv_event_get_self_size_info(e);
            p->x = LV_MAX(p->x, as_qr(obj)->size);
            p->y = LV_MAX(p->y, as_qr(obj)->size);
            break;
        }
        case LV_EVENT_COVER_CHECK:
            // The light background covers the content box only.
            lv_event_set_cover_res(e, LV_COVER_RES_NOT_COVER);
            break;
        case LV_EVENT_DRAW_MAIN:
            draw_code(obj, lv_event_get_draw_ctx(e));
            break;
        default:
            break;
    }
}
}  // namespace

extern "C" const lv_obj_class_t lv_qrcode_class = {
    &lv_obj_class,
    qrcode_constructor,
    qrcode_destructor,
    nullptr,
    qrcode_event,
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    sizeof(lv_qrcode_t),
};

extern "C" lv_obj_t *lv_qrcode_create(lv_obj_t *parent, lv_coord_t size, lv_color_t dark_color,
                                      lv_color_t light_color) {
    // The object has to come zeroed: neither this function nor the constructor sets modules, which
    // the first update passes to free_modules.
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_qrcode_class, parent);
    if (!obj) return nullptr;
    lv_qrcode_t *qr = as_qr(obj);
    qr->size = size;
    qr->dark_color = dark_color;
    qr->light_color = light_color;
    lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" lv_res_t lv_qrcode_update(lv_obj_t *obj, const void *data, uint32_t data_len) {
    lv_qrcode_t *qr = as_qr(obj);
    // The old map goes first, so when encoding, fitting or allocation fails the widget shows a
    // plain light square rather than the previous code.
    free_modules(qr);
    lv_obj_invalidate(obj);
    if (data_len == 0 || data == nullptr) return LV_RES_INV;
    QRcode *code =
        QRcode_encodeData((int)data_len, static_cast<const unsigned char *>(data), 0, QR_ECLEVEL_M);
    if (!code) {
        lvc::log_warn("qrcode: %u bytes do not fit a QR code\n", (unsigned)data_len);
        return LV_RES_INV;
    }
    // A module needs at least one pixel: a 97 module code fits a size of 97, a 101 module one does
    // not. The encoder's result has to be freed on this path too.
    if (code->width > qr->size) {
        lvc::log_warn("qrcode: %d modules do not fit %d px\n", code->width, (int)qr->size);
        QRcode_free(code);
        return LV_RES_INV;
    }
    size_t n = (size_t)code->width * (size_t)code->width;
    qr->modules = static_cast<uint8_t *>(lv_mem_alloc(n));
    if (qr->modules) {
        // libqrencode keeps the colour in the lowest bit of each byte and other flags above it, so
        // the mask leaves 1 for dark and 0 for light.
        for (size_t i = 0; i < n; i++) qr->modules[i] = code->data[i] & 1;
        qr->qr_width = (uint16_t)code->width;
    }
    QRcode_free(code);
    return qr->modules ? LV_RES_OK : LV_RES_INV;
}

extern "C" void lv_qrcode_delete(lv_obj_t *qrcode) {
    lv_obj_del(qrcode);
}
