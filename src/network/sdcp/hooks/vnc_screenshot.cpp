// BMP screenshots of the shown framebuffer page.
#include "network/sdcp/hooks/vnc_screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/fd_write.h"
#include "base/log.h"
#include "core/ui_thread.h"
#include "lvgl.h"
#include "network/sdcp/hooks/vnc_util.h"
#include "platform/framebuffer.h"

namespace {
// Turns the portrait framebuffer page into a landscape BMP file. A request checks the name, claims
// the in-flight flag, stores the name in a static buffer and queues a callback, which later opens
// the file, streams the picture into it and releases the flag. The flag also guards the name
// buffer: a request writes it after winning the flag, and the callback reads it before letting go.
std::atomic<bool> s_in_flight{false};
char s_name[256];

void put_le(uint8_t *p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

void capture_cb(void *) {
    const uint8_t *page = sstar_fbdev_get_current_buffer();
    if (!page) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] screenshot: no framebuffer\n");
    } else {
        int fd = vnc_private_open(s_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] screenshot %s: %s\n", s_name, strerror(errno));
        } else {
            if (vnc_screenshot_write(fd, page, sstar_fbdev_get_xres(), sstar_fbdev_get_yres(),
                                     sstar_fbdev_get_line_length()) != 0)
                log_printf_lvl(LOG_LEVEL_WARN, "[ vnc ] screenshot %s: short write\n", s_name);
            close(fd);
        }
    }
    s_in_flight = false;
}
}  // namespace

void vnc_screenshot_init() {
    s_in_flight = false;
}

void vnc_screenshot_deinit() {
    // The queued call is cancelled before the flag is cleared, since a clear flag lets the next
    // request rewrite s_name.
    ui_dispatch([] { lv_async_call_cancel(capture_cb, nullptr); });
    s_in_flight = false;
}

int vnc_screenshot_capture(const char *name) {
    // The name is tested first, so a refused one leaves the flag alone; the exchange tests and
    // claims in one step.
    if (vnc_util_is_safe_path(name) != 0 || s_in_flight.exchange(true)) return -1;
    snprintf(s_name, sizeof s_name, "%s", name);
    bool queued = false;
    ui_dispatch([&] { queued = lv_async_call(capture_cb, nullptr) == LV_RES_OK; });
    if (!queued) s_in_flight = false;
    return queued ? 0 : -1;
}

int vnc_screenshot_write(int fd, const uint8_t *page, unsigned xres, unsigned yres,
                         unsigned line_length) {
    constexpr unsigned kW = 1280, kH = 720;
    if (!page || xres != kH || yres != kW || line_length < xres * 4) return -1;
    // Header fields not set below stay zero. The pixels start at 54 (14 + 40 header bytes), and 54
    // + 1280 * 720 * 4 gives 3686454.
    uint8_t head[54] = {'B', 'M'};
    put_le(head + 2, VNC_BMP_FILE_SIZE, 4);
    put_le(head + 10, 54, 4);
    put_le(head + 14, 40, 4);
    put_le(head + 18, kW, 4);
    put_le(head + 22, kH, 4);
    put_le(head + 26, 1, 2);
    put_le(head + 28, 32, 2);
    put_le(head + 34, kW * kH * 4, 4);
    if (!fd_write_all(fd, head, sizeof head)) return -1;
    std::vector<uint8_t> row(size_t(kW) * 4);
    for (int y = int(kH) - 1; y >= 0; --y) {  // bottom-up
        // Picture pixel (x, y) comes from page row x, column 719 - y: the first row written, y =
        // 719, reads column 0.
        unsigned col = kH - 1 - unsigned(y);
        for (unsigned x = 0; x < kW; ++x)
            memcpy(&row[size_t(x) * 4], page + size_t(x) * line_length + size_t(col) * 4, 4);
        if (!fd_write_all(fd, row.data(), row.size())) return -1;
    }
    return 0;
}
