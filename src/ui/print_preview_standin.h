// The printing screen's counters and shared preview picture as the print engine reaches them,
// until the printing screen lands. Owns `print_time_used`.
#pragma once
#include <atomic>
#include <cstdint>

// Seconds of the running print, counted by the printing screen's 1000 ms timer.
extern std::atomic<uint32_t> print_time_used;
// Fills the shared preview picture from the big preview read last.
void preview_img_fill();
