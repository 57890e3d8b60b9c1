// The real address query of the cloud stand-ins, against the loopback interface.
#include "cloud/cloud_services.h"

#include <gtest/gtest.h>

// Checks that the address query either returns 0 with the text filled in or returns -1 with the
// buffer untouched, and that the cloud calls answer neutrally.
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

TEST(InterfaceAddress, CloudStandInsAnswerNeutrally) {
    EXPECT_EQ(vxm_ota, nullptr);
    EXPECT_EQ(camera_is_valid(), 0);
    EXPECT_EQ(drel_ota_init_module(), 0);
    drel_ota_send_bindinfo();
}
