// Command-line handling of the start-up.
#pragma once
#include <string>

// File named by --print / -p, empty when none.
extern char g_test_print_file[256];

// The device root from "--root DIR" (last wins), else from PRINTER_ROOT, else "".
std::string cmdline_device_root(int argc, char **argv);
// Scans for "--print FILE" / "-p FILE": stores the name (cut to 255 characters) in
// g_test_print_file and logs it; the scan goes on behind the file name; a bare flag at the
// end ends the scan. Other arguments are ignored.
void cmdline_scan_print(int argc, char **argv);
