
/*
 * Checks how device paths are mapped below a settable root: ordinary absolute paths move under it,
 * while process entries in /proc, /dev/null, /dev/urandom and relative paths come back unchanged.
 */
#include <gtest/gtest.h>

#include "base/dev_path.h"

TEST(DevPath, PrefixesAbsolutePathsBelowTheRoot) {
    // The root's trailing slash must not appear twice in the joined path.
    dev_root_set("/tmp/root/");
    EXPECT_EQ(dev_path("/customer/config.txt"), "/tmp/root/customer/config.txt");
    EXPECT_EQ(dev_path("/proc/self/maps"), "/proc/self/maps");
    EXPECT_EQ(dev_path("/proc/meminfo"), "/proc/meminfo");
    // Processes are the machine's; the kernel's tables that a simulator fakes are not.
    EXPECT_EQ(dev_path("/proc"), "/proc");
    EXPECT_EQ(dev_path("/proc/1234/cmdline"), "/proc/1234/cmdline");
    EXPECT_EQ(dev_path("/proc/net/route"), "/tmp/root/proc/net/route");
    EXPECT_EQ(dev_path("/dev/urandom"), "/dev/urandom");
    EXPECT_EQ(dev_path("/dev/null"), "/dev/null");
    EXPECT_EQ(dev_path("relative/file"), "relative/file");
    dev_root_set("");
    EXPECT_EQ(dev_path("/customer/config.txt"), "/customer/config.txt");
}
