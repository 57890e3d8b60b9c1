
#include <gtest/gtest.h>

#include "base/dev_path.h"

TEST(DevPath, PrefixesAbsolutePathsBelowTheRoot) {
    dev_root_set("/tmp/root/");
    EXPECT_EQ(dev_path("/customer/config.txt"), "/tmp/root/customer/config.txt");
    EXPECT_EQ(dev_path("/proc/self/maps"), "/proc/self/maps");
    EXPECT_EQ(dev_path("/proc/meminfo"), "/proc/meminfo");
    EXPECT_EQ(dev_path("/dev/urandom"), "/dev/urandom");
    EXPECT_EQ(dev_path("/dev/null"), "/dev/null");
    EXPECT_EQ(dev_path("relative/file"), "relative/file");
    dev_root_set("");
    EXPECT_EQ(dev_path("/customer/config.txt"), "/customer/config.txt");
}
