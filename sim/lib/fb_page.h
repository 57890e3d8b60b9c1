// The simulated framebuffer seen from outside the program: the shown page of dev/fb0 (picked
// by dev/fb0.yoffset) turned back from the 720x1280 portrait panel to the 1280x720 landscape
// picture the UI drew. Used by the viewer, the screenshot tool and the tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kSimFbPortraitW = 720;
constexpr int kSimFbPortraitH = 1280;
constexpr int kSimScreenW = kSimFbPortraitH;  // landscape
constexpr int kSimScreenH = kSimFbPortraitW;
constexpr size_t kSimFbPageBytes = size_t(kSimFbPortraitW) * kSimFbPortraitH * 4;
constexpr size_t kSimFbBytes = 2 * kSimFbPageBytes;

// Landscape pixel (x, y) sits at portrait row x, column 719 - y: turns one portrait page
// (pitch in pixels) back into 1280x720 landscape pixels.
void fb_page_unturn(const uint32_t *portrait, size_t pitch_px, uint32_t *landscape);
// Page shown according to dev/fb0.yoffset below `root`: 0 or 1 (0 when unreadable).
int fb_shown_page(const std::string &root);
// The shown page, turned back (1280x720 ARGB8888); false with `error` set on failure.
bool fb_read_shown(const std::string &root, std::vector<uint32_t> *landscape, std::string *error);
