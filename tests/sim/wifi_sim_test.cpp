// The simulated Wi-Fi daemon's lease: published below the root while associated with DHCP
// answering, where the program's interface query reads it.
#include "lib/wifi_sim.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net_iface.h"
#include "support/temp_root.h"

namespace {
// A failed query becomes an empty string, so a test can compare for "no address" directly.
std::string ip_of_wlan() {
    char ip[32] = "";
    return get_ip("wlan0", ip, sizeof ip) == 0 ? ip : "";
}
// A failed ASSERT leaves only this helper, not the calling test. The commands name network 0, so
// the simulator must not have a network yet.
void join(WifiSim &sim, const char *pass) {
    ASSERT_EQ(sim.answer("ADD_NETWORK"), "0\n");
    ASSERT_EQ(sim.answer("SET_NETWORK 0 ssid \"glint-lab\""), "OK\n");
    ASSERT_EQ(sim.answer(std::string("SET_NETWORK 0 psk \"") + pass + "\""), "OK\n");
    ASSERT_EQ(sim.answer("ENABLE_NETWORK 0"), "OK\n");
}
}  // namespace

TEST(WifiSimLease, TheRightPassPhraseGivesTheProgramAnAddress) {
    TempRoot root;
    WifiSim sim(root.path(), "wlan0");
    EXPECT_EQ(ip_of_wlan(), "");
    join(sim, "printer-lab-2024");
    EXPECT_TRUE(sim.has_address());
    EXPECT_EQ(ip_of_wlan(), WifiSim::kLeaseAddress);
    sim.set_no_dhcp(true);
    EXPECT_EQ(ip_of_wlan(), "") << "associated, but no DHCP answer";
    // The lease comes back without a second join, since the association outlived the DHCP outage.
    sim.set_no_dhcp(false);
    EXPECT_EQ(ip_of_wlan(), WifiSim::kLeaseAddress);
    sim.drop();
    EXPECT_EQ(ip_of_wlan(), "");
}

TEST(WifiSimLease, AWrongPassPhraseGivesNoAddress) {
    TempRoot root;
    WifiSim sim(root.path(), "wlan0");
    // Even a wrong pass phrase is answered with OK at each step; it shows only in the missing
    // association and address.
    join(sim, "wrong-phrase");
    EXPECT_FALSE(sim.associated());
    EXPECT_EQ(ip_of_wlan(), "");
}
