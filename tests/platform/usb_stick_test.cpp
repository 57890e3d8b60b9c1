// Stick detection of the files stand-ins: a stick needs both its mount folder and its device.

#include <gtest/gtest.h>

#include <ostream>

#include "platform/usb_stick.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// Each table row builds a temporary tree with an optional mount folder and an optional device
// entry, runs the scan, and checks both the return code and the global device name. A separate
// test covers a tree without /vendor. Both seed g_usb_dev first, since a global outlives the test
// that set it.
struct StickCase {
    const char *name;
    const char *mount;   // folder below /vendor, or null
    const char *device;  // entry below /dev, or null
    int rc;
    const char *dev;
};

void PrintTo(const StickCase &c, std::ostream *os) {
    *os << c.name;
}

class UsbStickScan : public ::testing::TestWithParam<StickCase> {};

TEST_P(UsbStickScan, NeedsMountFolderAndDeviceOfTheSameName) {
    const StickCase &c = GetParam();
    TempRoot root;
    root.mkdir("/vendor");
    root.mkdir("/dev");
    if (c.mount) root.mkdir(std::string("/vendor/") + c.mount);
    if (c.device) root.write(std::string("/dev/") + c.device, "");
    // The stale name makes the rows that expect "" prove that the scan cleared it.
    snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "old");
    EXPECT_EQ(usbdev_scan(), c.rc);
    EXPECT_STREQ(g_usb_dev, c.dev);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsbStickScan,
    ::testing::Values(StickCase{"MountedStick", "udisk_sda1", "sda1", 0, "sda1"},
                      StickCase{"MountWithoutDevice", "udisk_sda1", nullptr, -1, ""},
                      StickCase{"DeviceWithoutMount", nullptr, "sda1", -1, ""},
                      StickCase{"OtherDevice", "udisk_sda1", "sdb1", -1, ""},
                      StickCase{"BarePrefixFolder", "udisk_", "sd", -1, ""}),
    CaseName());

TEST(UsbStickScanFolders, UnreadableVendorFolderKeepsTheDeviceName) {
    TempRoot root;
    // No /vendor is created here, so the scan fails but must leave the name alone.
    snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "sda1");
    EXPECT_EQ(usbdev_scan(), -1);
    EXPECT_STREQ(g_usb_dev, "sda1");
    g_usb_dev[0] = '\0';
}

}  // namespace
