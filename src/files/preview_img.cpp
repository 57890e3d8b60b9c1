// The shared preview picture (see the header).
#include "files/preview_img.h"

#include <pthread.h>

#include "base/log.h"
#include "core/ui_thread.h"
#include "machine/print/print_file.h"  // VXM_Main_Obj
#include "ui/ui_pictures.h"            // g_preview_img_dsc

uint8_t argbb[PREVIEW_IMG_W * PREVIEW_IMG_H * 4];

void preview_img_fill() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ preview ] %s: 填充列印预览图缓冲\n", "preview_img_fill");
    pthread_mutex_lock(&mutex);
    const uint32_t *src = VXM_Main_Obj.previewDataBig;
    for (int y = 0; y < PREVIEW_IMG_H; ++y) {
        // The scale factors are single precision: the rows and columns they pick are the
        // preview's as every other reader of it draws them.
        int sy = int(float(y) * 0.96666664f);
        uint8_t *row = argbb + y * PREVIEW_IMG_W * 4;
        for (int x = 0; x < PREVIEW_IMG_W; ++x) {
            int sx = int(float(x) * 0.73417723f);
            uint32_t word = src[sy * VXM_PREVIEW_BIG_SIDE + sx];
            row[x * 4 + 0] = uint8_t(word);
            row[x * 4 + 1] = uint8_t(word >> 8);
            row[x * 4 + 2] = uint8_t(word >> 16);
        }
    }
    for (int i = 0; i < PREVIEW_IMG_W * PREVIEW_IMG_H; ++i) argbb[i * 4 + 3] = 255;
    g_preview_img_dsc.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
    g_preview_img_dsc.header.w = PREVIEW_IMG_W;
    g_preview_img_dsc.header.h = PREVIEW_IMG_H;
    g_preview_img_dsc.data_size = sizeof argbb;
    g_preview_img_dsc.data = argbb;
    ui_unlock();
}
