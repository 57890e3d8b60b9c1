// The hand-off of a chosen file to the print engine (`printFilePath`, `g_print_type` and
// `timelapse_open` are set by the caller), with copying a stick file to local storage first.
#pragma once
#include <atomic>

// Row index of the file being copied by the file screen, -1 while no copy runs.
extern std::atomic<int> copy_active_index;

// Set from `Config.first_use` at each hand-off: the print is the first-use test print, whose
// completion page leads through the help pages. Consumed by the completion page.
extern int first_print_test;

// Starts the print of `printFilePath` (UI thread): the printing screen's load starts it.
void print_start();
