// The remote view: the landscape UI at half size (640 x 360), taken from the framebuffer page
// shown now (a quarter turn, every second pixel, red and blue exchanged). UI thread only, like
// the framebuffer.
#pragma once
#include <cstdint>

// Allocates the view (after freeing an old one): 0 or -1.
int vnc_init_framebuffer();
void vnc_deinit_framebuffer();
int vnc_get_width();
int vnc_get_height();
const uint32_t *vnc_get_framebuffer();
// Refills the view from the shown page; nothing without a view or a page.
void vnc_update_framebuffer();
// The same from a given portrait page of `src_width` x `src_height` pixels (tests).
void vnc_update_framebuffer_from(const uint8_t *page, int src_width, int src_height,
                                 unsigned line_length);
