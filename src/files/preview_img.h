// The loaded print file's preview picture, shared by the file popup, the printing and standby
// screens, the first-print wizard, the zonal exposure test and the history thumbnail. Owns
// `argbb`; its writers and the thumbnail's copy hold `mutex`.
#pragma once
#include <cstdint>

// 395 x 300 pixels, bytes blue, green, red, alpha; shown through `g_preview_img_dsc`.
constexpr int PREVIEW_IMG_W = 395, PREVIEW_IMG_H = 300;
extern uint8_t argbb[PREVIEW_IMG_W * PREVIEW_IMG_H * 4];

// Scales the big preview read last (`VXM_Main_Obj.previewDataBig`) into `argbb` and points
// `g_preview_img_dsc` at it. Any thread; takes `mutex`.
void preview_img_fill();
