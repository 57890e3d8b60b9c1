// The half-size remote view of the screen.
#include "network/sdcp/hooks/vnc_fb.h"

#include <cstdlib>
#include <cstring>

#include "platform/framebuffer.h"

namespace {
// Keeps one heap buffer with a turned, half-size copy of the portrait page. Init fixes the page
// size that later updates must match. Nothing is locked, and both init and deinit free the buffer,
// so a pointer from vnc_get_framebuffer must not be kept across them.
int src_width, src_height, vnc_width, vnc_height;
uint32_t *vnc_buffer;
}  // namespace

int vnc_init_framebuffer() {
    vnc_deinit_framebuffer();
    src_width = sstar_fbdev_is_open() ? int(sstar_fbdev_get_xres()) : 720;
    src_height = sstar_fbdev_is_open() ? int(sstar_fbdev_get_yres()) : 1280;
    // The axes swap with the turn: a 720 x 1280 page gives 640 x 360.
    vnc_width = src_height / 2;
    vnc_height = src_width / 2;
    vnc_buffer = static_cast<uint32_t *>(calloc(size_t(vnc_width) * size_t(vnc_height), 4));
    return vnc_buffer ? 0 : -1;
}

void vnc_deinit_framebuffer() {
    free(vnc_buffer);
    vnc_buffer = nullptr;
}

int vnc_get_width() {
    return vnc_width;
}
int vnc_get_height() {
    return vnc_height;
}
const uint32_t *vnc_get_framebuffer() {
    return vnc_buffer;
}

void vnc_update_framebuffer_from(const uint8_t *page, int sw, int sh, unsigned line_length) {
    if (!vnc_buffer || !page || sw != src_width || sh != src_height) return;
    for (int y = 0; y < vnc_height; ++y) {
        // View rows walk the page's columns from the right: with 720 columns, row 0 reads column
        // 719 and row 359 column 1.
        int col = src_width - 1 - 2 * y;
        for (int x = 0; x < vnc_width; ++x) {
            uint32_t px;
            memcpy(&px, page + size_t(2 * x) * line_length + size_t(col) * 4, 4);
            // Bytes 0 and 2 change places: 0xFF112233 becomes 0xFF332211.
            uint32_t swapped = (px & 0xFF00FF00u) | ((px >> 16) & 0xFFu) | ((px & 0xFFu) << 16);
            vnc_buffer[size_t(y) * size_t(vnc_width) + size_t(x)] = swapped;
        }
    }
}

void vnc_update_framebuffer() {
    const uint8_t *page = sstar_fbdev_get_current_buffer();
    if (!page) return;
    vnc_update_framebuffer_from(page, int(sstar_fbdev_get_xres()), int(sstar_fbdev_get_yres()),
                                sstar_fbdev_get_line_length());
}
