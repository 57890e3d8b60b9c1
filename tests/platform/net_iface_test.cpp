// The interface queries against the loopback interface.

#include <gtest/gtest.h>

#include "platform/net_iface.h"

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
