// The device root: every absolute path of the program goes through dev_path(), so the same
// code opens the printer's devices or, on a desktop, the simulated tree below PRINTER_ROOT.
#pragma once
#include <string>
#include <string_view>

// Sets the device root ("" on the printer). Set once at start-up, before any thread starts.
void dev_root_set(std::string_view root);
// The device root, "" when none is set.
const std::string &dev_root();
bool dev_root_is_set();
// The absolute path `abs` below the device root. Paths the root never applies to
// (/proc/self/..., /proc/meminfo, the process table /proc and /proc/<pid>/..., /dev/urandom,
// /dev/null) and relative paths pass unchanged.
std::string dev_path(std::string_view abs);
