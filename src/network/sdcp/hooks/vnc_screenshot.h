// Screenshots of the UI as 32-bit BMP files (1280 x 720) in the hooks' private folder, taken on
// the UI thread through the toolkit's asynchronous call, one at a time.
#pragma once
#include <cstdint>

inline constexpr uint32_t VNC_BMP_FILE_SIZE = 3686454;

void vnc_screenshot_init();
void vnc_screenshot_deinit();
// Queues a capture into `name`: 0, or -1 while one is in flight or for an unsafe name.
int vnc_screenshot_capture(const char *name);
// Writes the landscape picture of a portrait page (`xres` 720 x `yres` 1280) as BMP into `fd`:
// 0, or -1 at the first short write.
int vnc_screenshot_write(int fd, const uint8_t *page, unsigned xres, unsigned yres,
                         unsigned line_length);
