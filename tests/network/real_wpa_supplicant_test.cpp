// The configuration sequence against Debian's wpa_supplicant (wired driver) on a veth interface
// of a private network namespace: every reply OK, and the file it saved reloads with the same
// network. The control socket is a path below the test's device root, reachable from outside
// the namespace. Skipped where the tools are missing or namespaces are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "platform/net_iface.h"
#include "support/net_namespace.h"
#include "support/temp_root.h"

extern char **environ;

namespace {
constexpr const char *kIf = "wlt0";

class RealDaemon : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Before anything asks for the interface name (it is read once).
        setenv("PRINTER_WLAN_IF", kIf, 1);
    }
    void SetUp() override {
        if (!tool_installed("/usr/sbin/wpa_supplicant") || !tool_installed("/usr/bin/unshare") ||
            !tool_installed("/usr/sbin/ip"))
            GTEST_SKIP() << "wpa_supplicant, unshare or ip not installed";
        if (!net_namespaces_allowed())
            GTEST_SKIP() << "private network namespaces are refused here";
        ASSERT_STREQ(net_wlan_if(), kIf);
        root_.mkdir("/tmp");
        root_.mkdir("/var/run/wpa_supplicant");
        root_.write(
            "/etc/wpa_supplicant.conf",
            "ctrl_interface=" + root_.at("/var/run/wpa_supplicant") + "\nupdate_config=1\n");
    }
    void TearDown() override { stop(); }

    // The daemon in a fresh namespace with the veth pair; true once its socket answers.
    bool start() {
        std::string script = "ip link add " + std::string(kIf) +
                             " type veth peer name wlt1 && ip link set " + kIf +
                             " up && exec wpa_supplicant -D wired -i " + kIf + " -c " +
                             root_.at("/etc/wpa_supplicant.conf");
        std::vector<std::string> args = {"unshare", "-rn", "sh", "-c", script};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "unshare", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        std::string reply;
        for (int i = 0; i < 1000; ++i) {
            if (access(wifi_ctrl_path().c_str(), F_OK) == 0 &&
                wifi_ctrl_request("PING", &reply, "test") == 0 && reply == "PONG\n")
                return true;
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string ask(const std::string &cmd) {
        std::string reply;
        EXPECT_EQ(wifi_ctrl_request(cmd.c_str(), &reply, "test"), 0) << cmd;
        return reply;
    }

    TempRoot root_;
    pid_t pid_ = -1;
    TestClock clock_;
    ScopedClock scoped_{clock_};
};

TEST_F(RealDaemon, SequenceIsAcceptedAndTheSavedFileReloads) {
    if (!start()) GTEST_SKIP() << "wpa_supplicant did not start in a namespace here";
    // A name the quoted form would corrupt: it must reach the file as hex.
    const std::string name = "lab \"x\nnetwork={";
    ASSERT_EQ(WifiManage_pthread_add_wifi(name.c_str(), "printer-lab-2024"), 0);
    std::string saved = root_.read("/etc/wpa_supplicant.conf");
    EXPECT_NE(saved.find("key_mgmt=WPA-PSK"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("network={"), saved.rfind("network={")) << saved;

    stop();
    ASSERT_TRUE(start()) << "the saved file did not load:\n"
                         << root_.read("/etc/wpa_supplicant.conf");
    std::string hex;
    char b[3];
    for (unsigned char c : name) {
        snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    EXPECT_EQ(ask("GET_NETWORK 0 ssid"), hex);
    EXPECT_EQ(ask("GET_NETWORK 0 key_mgmt"), "WPA-PSK");
    EXPECT_EQ(ask("GET_NETWORK 1 ssid"), "FAIL\n");

    // A second attempt replaces the network instead of adding one.
    ASSERT_EQ(WifiManage_pthread_add_wifi("Workshop Guest", nullptr), 0);
    EXPECT_EQ(ask("GET_NETWORK 0 key_mgmt"), "NONE");
    EXPECT_EQ(ask("GET_NETWORK 1 ssid"), "FAIL\n");
}

TEST_F(RealDaemon, BadPassPhraseNeverReachesIt) {
    if (!start()) GTEST_SKIP() << "wpa_supplicant did not start in a namespace here";
    EXPECT_EQ(WifiManage_pthread_add_wifi("lab", "short"), -1);
    EXPECT_EQ(ask("GET_NETWORK 0 ssid"), "FAIL\n");
    // What the daemon itself says to a pass phrase it cannot take, through the same socket.
    std::string id = ask("ADD_NETWORK");
    EXPECT_EQ(ask("SET_NETWORK " + id.substr(0, id.find('\n')) + " psk \"short\""), "FAIL\n");
}

}  // namespace
