/*
 * Two independent passes over argv, each starting behind the program name; only the second writes
 * the shared file-name buffer.
 */
#include "app/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"

char g_test_print_file[256];

std::string cmdline_device_root(int argc, char **argv) {
    std::string root;
    bool from_args = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
            from_args = true;
        } else if (strncmp(argv[i], "--root=", 7) == 0) {
            root = argv[i] + 7;
            from_args = true;
        }
    }
    // An empty "--root=" still counts as given, so it yields "" and PRINTER_ROOT is not consulted.
    if (!from_args) {
        const char *env = getenv("PRINTER_ROOT");
        if (env) root = env;
    }
    return root;
}

void cmdline_scan_print(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--print") != 0 && strcmp(argv[i], "-p") != 0) continue;
        if (i + 1 >= argc) break;
        const char *file = argv[++i];
        // At most 255, which leaves room for the terminator; a repeated flag overwrites the
        // earlier name.
        size_t n = strnlen(file, sizeof g_test_print_file - 1);
        memcpy(g_test_print_file, file, n);
        g_test_print_file[n] = '\0';
        log_printf_lvl(LOG_LEVEL_INFO, "[ TEST PRINT ] requested file: %s\n", g_test_print_file);
    }
}
