// Remote input: a toolkit pointer device that reports the point and press the hooks inject
// (plain shared values read by the device on the UI thread), and the conversion of a click in
// the remote view's coordinates to the UI's.
#pragma once
#include <cstdint>

// Registers / deletes the pointer device (takes `mutex` unless on the UI thread).
void vnc_init_input();
void vnc_deinit_input();
// The view point (x, y) in UI coordinates: twice each, within 1280 x 720.
void vnc_input_vnc_to_lvgl(int x, int y, int16_t *lx, int16_t *ly);
// A remote click at view point (x, y) with bit 0 of `mask` as the press; also recorded.
void vnc_pointer_event(int x, int y, int mask);
// Sets the injected point in UI coordinates and its press.
void vnc_inject_touch(int x, int y, int pressed);
// Keys are not used.
void vnc_key_event(int down, uint32_t key);
// The point and press the device reports now.
void vnc_input_state(int16_t *x, int16_t *y, int *pressed);
