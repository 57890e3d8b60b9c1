// The real interface query of the network stand-ins, against the loopback interface.
#include "network/network_services.h"

#include <gtest/gtest.h>

TEST(InterfaceQuery, LoopbackIsRunningAndUnknownOrOverlongNamesCannotBeQueried) {
    EXPECT_EQ(is_interface_connected("lo"), 1);
    EXPECT_EQ(is_interface_connected("nosuchif0"), -1);
    EXPECT_EQ(is_interface_connected("an-interface-name-too-long"), -1);
    EXPECT_EQ(is_interface_connected(nullptr), -1);
}
