// Display port bring-up, flush and tear-down over the display SDK layer, the framebuffer and
// the contiguous pool.
#include "platform/display_port.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/log.h"
#include "platform/blit_rotate.h"
#include "platform/display_panel.h"
#include "platform/display_pool.h"
#include "platform/framebuffer.h"
#include "platform/mi_sdk.h"
#include "platform/touch_input.h"

namespace {
constexpr MI_DISP_DEV kDispDev = 0;
constexpr const char *kInterface = "mipi";
constexpr uint32_t kPanelW = 720, kPanelH = 1280;
// The toolkit's heap, spare room included for objects, styles and pictures.
constexpr size_t kPoolSize = 20u * 1024u * 1024u;

lv_disp_draw_buf_t disp_buf;
lv_disp_drv_t disp_drv;
lv_indev_drv_t indev_drv;
void *draw_buf1 = nullptr;
void *draw_buf2 = nullptr;

void err_line(int line) {
    log_printf("ERR %s -> [%d]\n", __FILE__, line);
}

// The toolkit's heap on the pool; the pool outlives it only when the toolkit let it go.
int heap_on_pool() {
    void *pool = sstar_pool_malloc(kPoolSize);
    if (!pool) return -1;
    if (lv_mem_set_pool(pool, kPoolSize) != LV_RES_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ display ] the toolkit heap is in use, it cannot move to the pool\n");
        sstar_pool_free();
        return -1;
    }
    return 0;
}

// Moves the toolkit's heap off the pool so the pool can go; false while blocks are in use.
bool heap_off_pool() {
    if (!g_virAddr) return true;
    if (lv_mem_set_pool(nullptr, 4096) == LV_RES_OK) return true;
    lv_mem_monitor_t mon;
    lv_mem_monitor(&mon);
    log_printf_lvl(LOG_LEVEL_INFO, "[ display ] %u toolkit blocks still in the pool: pool kept\n",
                   mon.used_cnt);
    return false;
}

void down_to_sys() {
    sstar_disp_deinit(kDispDev, kInterface);
    MI_SYS_Exit();
}

void free_draw_buffers() {
    lv_mem_free(draw_buf1);
    lv_mem_free(draw_buf2);
    draw_buf1 = draw_buf2 = nullptr;
}

// The platform side: SDK, display and panel, framebuffer, 2D engine.
int platform_up() {
    if (MI_SYS_Init() != MI_SUCCESS) {
        err_line(__LINE__);
        return -1;
    }
    if (sstar_disp_init(kDispDev, kInterface, kPanelW, kPanelH) != 0) {
        MI_SYS_Exit();
        return -1;
    }
    if (sstar_fbdev_init() != 0) {
        down_to_sys();
        return -1;
    }
    if (MI_GFX_Open() != MI_SUCCESS) {
        err_line(__LINE__);
        sstar_fbdev_deinit();
        down_to_sys();
        return -1;
    }
    return 0;
}

// The pool goes before MI_SYS ends: the system's memory calls answer only while it is up.
void platform_down() {
    MI_GFX_Close();
    sstar_fbdev_deinit();
    sstar_disp_deinit(kDispDev, kInterface);
    if (heap_off_pool()) sstar_pool_free();
    MI_SYS_Exit();
}

// The screen-sized surface of the portrait page `page`.
Surface page_surface(int page) {
    return {int32_t(sstar_fbdev_get_xres()),
            int32_t(sstar_fbdev_get_yres()),
            int32_t(sstar_fbdev_get_line_length()),
            4,
            E_MI_GFX_FMT_ARGB8888,
            sstar_fbdev_page_phys(page)};
}

[[noreturn]] void pan_failed() {
    log_printf("BUG_ON: FBIOPAN_DISPLAY.\n");
    // Other threads run on: leave without static destructors once the log is out.
    log_flush_persistent();
    fflush(stdout);
    _exit(255);
}
}  // namespace

int sstar_lv_init(void) {
    if (platform_up() != 0) return -1;
    if (heap_on_pool() != 0) {
        platform_down();
        return -1;
    }
    lv_init();
    evdev_init();

    uint32_t xres = sstar_fbdev_get_xres(), yres = sstar_fbdev_get_yres();
    uint32_t px = xres * yres;
    draw_buf1 = lv_mem_alloc(size_t(px) * sizeof(lv_color_t));
    draw_buf2 = lv_mem_alloc(size_t(px) * sizeof(lv_color_t));
    log_printf("--> %p, %p, %d\n", draw_buf1, draw_buf2, int(px));
    if (!draw_buf1 || !draw_buf2) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ display ] two draw buffers of %u bytes do not fit the toolkit heap\n",
                       unsigned(px * sizeof(lv_color_t)));
        free_draw_buffers();
        lv_deinit();
        platform_down();
        return -1;
    }
    lv_disp_draw_buf_init(&disp_buf, draw_buf1, draw_buf2, px);

    lv_disp_drv_init(&disp_drv);
    disp_drv.draw_buf = &disp_buf;
    disp_drv.hor_res = lv_coord_t(yres);
    disp_drv.ver_res = lv_coord_t(xres);
    disp_drv.full_refresh = 0;
    disp_drv.flush_cb = sstar_flush_cb;
    log_printf("disp_drv.hor_res = %d\n", int(disp_drv.hor_res));
    log_printf("disp_drv.ver_res = %d\n", int(disp_drv.ver_res));
    lv_disp_drv_register(&disp_drv);

    lv_indev_drv_init(&indev_drv);
    indev_drv.type = LV_INDEV_TYPE_POINTER;
    indev_drv.read_cb = evdev_read;
    lv_indev_drv_register(&indev_drv);
    return 0;
}

void sstar_lv_deinit(void) {
    lv_deinit();
    free_draw_buffers();
    platform_down();
}

void sstar_flush_cb(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p) {
    const int32_t scr_w = int32_t(sstar_fbdev_get_yres()), scr_h = int32_t(sstar_fbdev_get_xres());
    if (area && color_p && sstar_fbdev_is_open() && area->x2 >= 0 && area->y2 >= 0 &&
        area->x1 < scr_w && area->y1 < scr_h && area->x2 >= area->x1 && area->y2 >= area->y1) {
        // Only the part on the screen is copied: the engine would write past the page.
        const int32_t w = area->x2 - area->x1 + 1;
        RECT r{std::max<int32_t>(area->y1, 0), std::min<int32_t>(area->y2, scr_h - 1) + 1,
               std::max<int32_t>(area->x1, 0), std::min<int32_t>(area->x2, scr_w - 1) + 1};
        const lv_color_t *first = color_p + size_t(r.top - area->y1) * w + (r.left - area->x1);
        Surface src{r.right - r.left,      r.bottom - r.top,       w * 4, 4,
                    E_MI_GFX_FMT_ARGB8888, sstar_pool_va2pa(first)};
        size_t span = (size_t(src.h - 1) * w + src.w) * sizeof(lv_color_t);
        if (!sstar_pool_contains(first, span)) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ display ] flush of (%d,%d)-(%d,%d): buffer %p is outside the pool\n",
                           area->x1, area->y1, area->x2, area->y2, static_cast<void *>(color_p));
        } else {
            sstar_flush_cache();
            unsigned yres = sstar_fbdev_get_yres(), shown = sstar_fbdev_get_yoffset();
            int hidden = shown != 0 ? 0 : 1;
            rotate_ARGB_90(src, page_surface(hidden), r);
            if (sstar_fbdev_pan(shown == 0 ? yres : 0) != 0) pan_failed();
            rotate_ARGB_90(src, page_surface(1 - hidden), r);
        }
    }
    lv_disp_flush_ready(drv);
}
