// The remote pointer device.
#include "network/sdcp/hooks/vnc_input.h"

#include <atomic>

#include "core/ui_thread.h"
#include "lvgl.h"
#include "network/sdcp/hooks/vnc_recorder.h"

namespace {
// Lets other threads act as a pointer for LVGL. vnc_inject_touch stores a point and a press in
// atomics, and read_cb reports them whenever LVGL reads the device. A remote click is converted
// first, then injected, and recorded in its view coordinates.
constexpr int kUiWidth = 1280;
constexpr int kUiHeight = 720;

std::atomic<int16_t> s_vnc_x{0};
std::atomic<int16_t> s_vnc_y{0};
std::atomic<int> s_vnc_pressed{0};
// Static because LVGL keeps using the driver after it is registered.
lv_indev_drv_t s_vnc_indev_drv;
lv_indev_t *s_vnc_indev;

// Only the latest state is seen, so a press must be held across a read to count.
void read_cb(lv_indev_drv_t *, lv_indev_data_t *data) {
    data->point.x = s_vnc_x.load();
    data->point.y = s_vnc_y.load();
    data->state = s_vnc_pressed.load() ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

int16_t clamp(int v, int hi) {
    return int16_t(v < 0 ? 0 : v > hi ? hi : v);
}
}  // namespace

void vnc_init_input() {
    ui_dispatch([] {
        if (s_vnc_indev) return;
        lv_indev_drv_init(&s_vnc_indev_drv);
        s_vnc_indev_drv.type = LV_INDEV_TYPE_POINTER;
        s_vnc_indev_drv.read_cb = read_cb;
        s_vnc_indev = lv_indev_drv_register(&s_vnc_indev_drv);
    });
}

void vnc_deinit_input() {
    ui_dispatch([] {
        if (s_vnc_indev) lv_indev_delete(s_vnc_indev);
        s_vnc_indev = nullptr;
    });
    // Keeps a device registered later from starting with a held press.
    s_vnc_pressed = 0;
}

// View x 639 becomes 1278, while 700 would become 1400 and is cut to 1279.
void vnc_input_vnc_to_lvgl(int x, int y, int16_t *lx, int16_t *ly) {
    *lx = clamp(x * 2, kUiWidth - 1);
    *ly = clamp(y * 2, kUiHeight - 1);
}

void vnc_pointer_event(int x, int y, int mask) {
    int16_t lx, ly;
    vnc_input_vnc_to_lvgl(x, y, &lx, &ly);
    vnc_inject_touch(lx, ly, mask & 1);
    vnc_recorder_record_event(x, y, mask & 1);
}

void vnc_inject_touch(int x, int y, int pressed) {
    s_vnc_x = clamp(x, kUiWidth - 1);
    s_vnc_y = clamp(y, kUiHeight - 1);
    s_vnc_pressed = pressed ? 1 : 0;
}

void vnc_key_event(int, uint32_t) {}

void vnc_input_state(int16_t *x, int16_t *y, int *pressed) {
    if (x) *x = s_vnc_x.load();
    if (y) *y = s_vnc_y.load();
    if (pressed) *pressed = s_vnc_pressed.load();
}
