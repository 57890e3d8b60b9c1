// Test support: a headless display (full-size buffer, flush only acknowledges and counts, the
// pixels stay readable), a scriptable pointer, and time stepping through the tick.
#pragma once
#include <vector>

#include "lvgl.h"

namespace lvtest {

struct TestDisplay {
    lv_disp_draw_buf_t draw_buf{};
    lv_disp_drv_t drv{};
    lv_disp_t *disp = nullptr;
    std::vector<lv_color_t> buf;
    std::vector<lv_color_t> fb;      // the "panel": what was flushed so far
    std::vector<lv_area_t> flushed;  // every flushed area, in order

    // `buf_rows` limits the draw buffer to that many rows (partial refresh); 0: whole screen.
    void init(lv_coord_t w, lv_coord_t h, lv_coord_t buf_rows = 0, bool full_refresh = false) {
        buf.assign((size_t)w * (buf_rows ? buf_rows : h), lv_color_t{});
        fb.assign((size_t)w * h, lv_color_t{});
        lv_disp_draw_buf_init(&draw_buf, buf.data(), nullptr, (uint32_t)buf.size());
        lv_disp_drv_init(&drv);
        drv.hor_res = w;
        drv.ver_res = h;
        drv.draw_buf = &draw_buf;
        drv.full_refresh = full_refresh;
        drv.user_data = this;
        drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *area, lv_color_t *px) {
            auto *self = static_cast<TestDisplay *>(d->user_data);
            self->flushed.push_back(*area);
            // Partial buffers hold just the area; full-refresh ones the whole screen.
            int area_w = area->x2 - area->x1 + 1;
            for (int y = area->y1; y <= area->y2; y++)
                for (int x = area->x1; x <= area->x2; x++)
                    self->fb[(size_t)y * d->hor_res + x] =
                        d->full_refresh ? px[(size_t)y * d->hor_res + x]
                                        : px[(size_t)(y - area->y1) * area_w + (x - area->x1)];
            lv_disp_flush_ready(d);
        };
        disp = lv_disp_drv_register(&drv);
    }
    lv_color_t pixel(int x, int y) const { return fb[(size_t)y * drv.hor_res + x]; }
};

struct TestPointer {
    lv_indev_drv_t drv{};
    lv_indev_t *indev = nullptr;
    lv_point_t point{0, 0};
    bool pressed = false;

    void init() {
        lv_indev_drv_init(&drv);
        drv.type = LV_INDEV_TYPE_POINTER;
        drv.user_data = this;
        drv.read_cb = [](lv_indev_drv_t *d, lv_indev_data_t *data) {
            auto *self = static_cast<TestPointer *>(d->user_data);
            data->point = self->point;
            data->state = self->pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
        };
        indev = lv_indev_drv_register(&drv);
    }
};

// Advances the tick in 10 ms steps, running the timers after each.
inline void run_ms(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        lv_tick_inc(10);
        lv_timer_handler();
    }
}

}  // namespace lvtest
