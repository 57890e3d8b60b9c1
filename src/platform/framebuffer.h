// The Linux framebuffer "/dev/fb0" as two stacked screen pages, the shown one chosen by the
// pan. On the printer a framebuffer device (fbdev ioctls); on a desktop a regular file with
// the pan written as text to "/dev/fb0.yoffset". Owns the descriptors and the mapping; UI
// thread only.
#pragma once
#include <linux/fb.h>

#include <cstdint>

// 0 when the geometry can hold two ARGB8888 pages of xres x yres, else -1 (logged).
int sstar_fbdev_check_geometry(const fb_var_screeninfo &vinfo, const fb_fix_screeninfo &finfo);
// Opens and maps the framebuffer, checks it, clears both pages and announces the mapping to
// the 2D engine. 0, or -1 with nothing left open.
int sstar_fbdev_init(void);
// Unmaps and closes (nothing when not open).
void sstar_fbdev_deinit(void);
bool sstar_fbdev_is_open(void);

unsigned sstar_fbdev_get_xres(void);
unsigned sstar_fbdev_get_yres(void);
unsigned sstar_fbdev_get_line_length(void);
// y offset of the shown page: 0 or yres.
unsigned sstar_fbdev_get_yoffset(void);
// The page shown now (32-bit pixels, xres x yres, rows line_length apart); null when the
// framebuffer is not open.
uint8_t *sstar_fbdev_get_current_buffer(void);
// Physical address of page 0 or 1.
uint64_t sstar_fbdev_page_phys(int page);
// Shows the page at `yoffset`; 0, or -1 when the pan failed (logged).
int sstar_fbdev_pan(unsigned yoffset);
