
/*
 * Checks how the command line yields a file to print and a device root. The print file is read
 * back from a global buffer that the scan fills, while the root is returned directly and can also
 * come from an environment variable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/cmdline.h"

namespace {
std::string scan(const std::vector<const char *> &args) {
    // The buffer outlives each scan, so an earlier case's file would otherwise show up where none
    // is expected.
    g_test_print_file[0] = '\0';
    std::vector<const char *> argv{"glintpanel"};
    argv.insert(argv.end(), args.begin(), args.end());
    cmdline_scan_print(int(argv.size()), const_cast<char **>(argv.data()));
    return g_test_print_file;
}
}  // namespace

TEST(Cmdline, PrintFileIsTakenFromEitherFlagAndABareFlagSchedulesNothing) {
    struct Case {
        std::vector<const char *> args;
        std::string file;
    } cases[] = {
        {{}, ""},
        {{"--verbose", "x"}, ""},
        {{"-p"}, ""},
        {{"--print", "cube.vxm"}, "cube.vxm"},
        {{"-p", "/mnt/path/a.vxm", "--other"}, "/mnt/path/a.vxm"},
        {{"-p", "a.vxm", "-p", "b.vxm"}, "b.vxm"},
        {{"-p", "a.vxm", "--print"}, "a.vxm"},
    };
    for (const auto &c : cases) EXPECT_EQ(scan(c.args), c.file);
    std::string longname(400, 'x');
    // An overlong name is cut to 255 characters, not dropped.
    EXPECT_EQ(scan({"-p", longname.c_str()}).size(), 255u);
}

TEST(Cmdline, DeviceRootComesFromTheFlagBeforeTheEnvironment) {
    setenv("PRINTER_ROOT", "/env/root", 1);
    const char *none[] = {"glintpanel"};
    EXPECT_EQ(cmdline_device_root(1, const_cast<char **>(none)), "/env/root");
    const char *flag[] = {"glintpanel", "--root", "/flag/root"};
    EXPECT_EQ(cmdline_device_root(3, const_cast<char **>(flag)), "/flag/root");
    // With the variable gone and no flag given, the root is empty.
    unsetenv("PRINTER_ROOT");
    EXPECT_EQ(cmdline_device_root(1, const_cast<char **>(none)), "");
}
