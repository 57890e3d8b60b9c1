// A JSON dump of the clickable widgets of the active screen (at most 256 KiB), written on the UI
// thread through the toolkit's asynchronous call into the hooks' private folder (a temporary
// file renamed over the name), one at a time.
#pragma once
#include <cstdint>
#include <string>

#include "lvgl.h"

inline constexpr size_t VNC_UI_DUMP_MAX = 256 * 1024;

void vnc_ui_dump_init();
void vnc_ui_dump_deinit();
// Queues a dump into `name`: 0, or -1 while one is in flight or for an unsafe name.
int vnc_ui_dump_capture(const char *name);
// The dump's text for `screen` at wall-clock time `now_ms` (UI thread).
std::string vnc_ui_dump_json(lv_obj_t *screen, uint64_t now_ms);
