// The print history, USB re-enumeration flag and time-lapse retention as the print engine
// calls them, as stand-ins until the files subsystem lands: the history calls log and count.
#pragma once
#include <atomic>

// Set by the USB scan when the stick came back under another device name.
extern std::atomic<int> usb_dev_change;

// 0, or non-zero when the context could not be prepared.
int print_history_prepare_context(const char *path);
// Row id (> 0), or <= 0 when no row was begun.
int print_history_begin(int start_layer);
void print_history_finalize(int state, int layers, int reason);
// Removes the oldest time-lapse videos beyond the kept number.
void timelapse_file_number_limit();
// Last finalised state and layers (stand-in only; -1 before any).
int print_history_last_state();
int print_history_last_layers();
