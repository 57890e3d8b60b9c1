// The interface queries against the loopback interface.

#include <gtest/gtest.h>

#include "platform/net_iface.h"
#include "support/temp_root.h"

TEST(InterfaceAddress, ReadsLoopbackAndLeavesTheTextUnchangedWithoutAnAddress) {
    char ip[32] = "keep";
    EXPECT_EQ(get_ip("lo", ip, sizeof ip), 0);
    EXPECT_STREQ(ip, "127.0.0.1");

    char none[32] = "keep";
    EXPECT_EQ(get_ip("nosuchif0", none, sizeof none), -1);
    EXPECT_STREQ(none, "keep");

    char tiny[8] = "keep";
    EXPECT_EQ(get_ip("lo", tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "keep");
}

TEST(InterfaceQuery, LoopbackIsRunningAndUnknownOrOverlongNamesCannotBeQueried) {
    EXPECT_EQ(is_interface_connected("lo"), 1);
    EXPECT_EQ(is_interface_connected("nosuchif0"), -1);
    EXPECT_EQ(is_interface_connected("an-interface-name-too-long"), -1);
    EXPECT_EQ(is_interface_connected(nullptr), -1);
}

TEST(InterfaceHardwareAddress, TwelveHexDigitsOrTheBufferUnchanged) {
    char mac[16] = "keep";
    get_mac("lo", mac, sizeof mac);
    EXPECT_STREQ(mac, "000000000000");  // loopback has an all-zero address
    char none[16] = "keep";
    get_mac("nosuchif0", none, sizeof none);
    EXPECT_STREQ(none, "keep");
    char cut[5] = "";
    get_mac("lo", cut, sizeof cut);
    EXPECT_STREQ(cut, "0000");
}

TEST(InterfaceAddress, ANameLongerThanTheKernelsLimitFindsNoInterface) {
    const char *twenty = "abcdefghijklmnopqrst";  // no interface name is longer than 15
    char ip[32] = "keep";
    EXPECT_EQ(get_ip(twenty, ip, sizeof ip), -1);
    EXPECT_STREQ(ip, "keep");
    char mac[16] = "keep";
    get_mac(twenty, mac, sizeof mac);
    EXPECT_STREQ(mac, "keep");
    char empty[16] = "";
    get_mac("lo", empty, 0);  // no room: nothing written
    EXPECT_STREQ(empty, "");
}

// On a desktop the simulated Wi-Fi's lease below the device root stands for the address its
// DHCP gave; without a lease the interface has none, as a real one without an address.
TEST(InterfaceAddress, TheSimulatedWifiLeaseGivesTheAddressBelowTheDeviceRoot) {
    TempRoot root;
    char ip[32] = "keep";
    EXPECT_EQ(get_ip("wlan0", ip, sizeof ip), -1);
    root.write("/var/run/sim-net/wlan0", "address=192.168.8.20\nnetmask=255.255.255.0\n");
    EXPECT_EQ(get_ip("wlan0", ip, sizeof ip), 0);
    EXPECT_STREQ(ip, "192.168.8.20");
    char mask[32] = "";
    EXPECT_EQ(get_netmask("wlan0", mask, sizeof mask), 0);
    EXPECT_STREQ(mask, "255.255.255.0");
    char tiny[8] = "keep";
    EXPECT_EQ(get_ip("wlan0", tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "keep");
    root.write("/var/run/sim-net/wlan0", "address=not-an-address\n");
    EXPECT_EQ(get_ip("wlan0", ip, sizeof ip), -1);
    EXPECT_EQ(get_ip("lo", ip, sizeof ip), 0) << "other interfaces still ask the kernel";
    EXPECT_STREQ(ip, "127.0.0.1");
}
