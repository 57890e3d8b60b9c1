// The LAN page against the real tools in a private network namespace: a veth pair whose printer
// end is PRINTER_ETH_IF, dnsmasq serving DHCP on the other end, Debian's udhcpc started by the
// page's Connect, the static apply read back from the kernel with `ip -j`, and the cable notice
// once the other end goes down. The test's thread enters the namespace (the page, the interface
// calls and the tools it starts all run on it). Skipped where the tools are missing or
// namespaces are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/worker_threads.h"
#include "network/network_ui.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/command.h"
#include "platform/net_iface.h"
#include "support/child_process.h"
#include "support/net_namespace.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"

namespace {
// Names of this process only: a client of another test's interface must never match ours.
const std::string kEth = "gpe" + std::to_string(getpid());
const std::string kPeer = "gpp" + std::to_string(getpid());

class RealDhcp : public UiFixture {
  protected:
    static void SetUpTestSuite() {
        // Before anything asks for the interface name (it is read once).
        setenv("PRINTER_ETH_IF", kEth.c_str(), 1);
    }
    void SetUp() override {
        UiFixture::SetUp();
        for (const char *tool : {"/usr/sbin/dnsmasq", "/usr/sbin/udhcpc", "/usr/sbin/ip",
                                 "/usr/sbin/ifconfig", "/usr/sbin/route", "/usr/bin/nsenter"})
            if (!tool_installed(tool)) GTEST_SKIP() << tool << " not installed";
        if (!net_namespaces_allowed())
            GTEST_SKIP() << "private network namespaces are refused here";
        ASSERT_EQ(std::string(net_eth_if()), kEth);
        ns_ = std::make_unique<NetNamespace>();
        if (!ns_->entered()) GTEST_SKIP() << "this process may not enter a network namespace";
        root_.mkdir("/tmp");
        root_.mkdir("/proc");
        // The gateway is read from the route table of the thread group's namespace.
        ASSERT_EQ(symlink("/proc/self/net", root_.at("/proc/net").c_str()), 0);
        root_.write("/etc/init.d/udhcpc.script", client_script());
        ASSERT_EQ(chmod(root_.at("/etc/init.d/udhcpc.script").c_str(), 0755), 0);

        // The server in a namespace of its own, as on a real network: a route the printer adds
        // can only leave through its own end. It waits (bounded) for its end to be moved in.
        const std::string server =
            "i=0; until ip link show " + kPeer +
            " >/dev/null 2>&1; do i=$((i+1)); "
            "[ $i -gt 1200 ] && exit 1; sleep 0.05; done; "
            "ip addr add 10.77.0.1/24 dev " +
            kPeer + " && ip link set " + kPeer + " up && " +
            "exec /usr/sbin/dnsmasq -k --conf-file=/dev/null --port=0 --interface=" + kPeer +
            " --bind-interfaces --dhcp-range=10.77.0.50,10.77.0.99,255.255.255.0,1h"
            " --dhcp-option=3,10.77.0.1 --dhcp-option=6,10.77.0.2 --dhcp-leasefile=" +
            root_.at("/tmp/leases") + " --pid-file=" + root_.at("/tmp/dnsmasq.pid") +
            " --user=root --log-facility=-";
        dnsmasq_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/unshare", "-n", "/bin/sh", "-c", server},
            std::vector<std::string>{}, root_.at("/tmp/dnsmasq.log"));
        // Moved too early, the end would land in this namespace (the server's is not made yet).
        const pid_t server_pid = dnsmasq_->pid();
        ASSERT_TRUE(wait_until(
            [server_pid] {
                std::string theirs = netns_of("/proc/" + std::to_string(server_pid) + "/ns/net");
                return !theirs.empty() && theirs != netns_of("/proc/thread-self/ns/net");
            },
            60000))
            << "the server never got a namespace of its own";
        ASSERT_TRUE(ip({"link", "add", kEth, "type", "veth", "peer", "name", kPeer}));
        ASSERT_TRUE(ip({"link", "set", kPeer, "netns", std::to_string(server_pid)}));
        ASSERT_TRUE(ip({"link", "set", kEth, "up"}));
        // The cable is in once the server has brought its end up.
        ASSERT_TRUE(wait_until([] { return is_interface_connected(kEth.c_str()) == 1; }, 60000))
            << root_.read("/tmp/dnsmasq.log");
        ASSERT_TRUE(dnsmasq_->running()) << root_.read("/tmp/dnsmasq.log");
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        NET_state = eWI_FI_OUT;
        net_info_reset();
        setup_scr_screen_WIFI();
        page_state = ePAGE_WLAN;
    }
    void TearDown() override {
        if (ns_ && ns_->entered()) {
            // The clients of this test's interface, found and ended by their process ids.
            dhcp_client_end(kEth.c_str());
            EXPECT_TRUE(wait_until([] { return !dhcp_client_running(kEth.c_str()); }, 60000));
        }
        if (dnsmasq_) {
            dnsmasq_->signal(SIGTERM);
            if (dnsmasq_->wait(20000) == -1) dnsmasq_->signal(SIGKILL);
        }
        dnsmasq_.reset();
        ns_.reset();
        if (g_ui_network.screen_WIFI) lv_obj_del(g_ui_network.screen_WIFI);
        g_ui_network.screen_WIFI = nullptr;
        NET_state = eWI_FI_OUT;
        net_info_reset();
        UiFixture::TearDown();
    }

    // The system's client script reduced to what the page reads back: address, default route
    // and name servers (into the device root's resolv.conf).
    std::string client_script() const {
        const std::string resolv = root_.at("/etc/resolv.conf");
        return "#!/bin/sh\n"
               "case \"$1\" in\n"
               "deconfig) ip addr flush dev \"$interface\" ;;\n"
               "bound|renew)\n"
               "  ip addr flush dev \"$interface\"\n"
               "  ip addr add \"$ip/$subnet\" dev \"$interface\"\n"
               "  for r in $router; do ip route replace default via \"$r\" dev \"$interface\";"
               " break; done\n"
               "  : > '" +
               resolv +
               "'\n"
               "  for d in $dns; do echo \"nameserver $d\" >> '" +
               resolv +
               "'; done ;;\n"
               "esac\n"
               "exit 0\n";
    }
    static std::string netns_of(const std::string &link) {
        char buf[64];
        ssize_t n = readlink(link.c_str(), buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    // `ip` here, or in the server's namespace when `server_pid` is given.
    static bool ip(std::vector<std::string> args, pid_t server_pid = 0) {
        args.insert(args.begin(), "ip");
        if (server_pid > 0)
            args.insert(args.begin(), {"nsenter", "-t", std::to_string(server_pid), "-n"});
        CommandOptions o;
        o.timeout_ms = 60000;
        CommandResult r = command_run(args, o);
        EXPECT_TRUE(r.ok()) << r.output;
        return r.ok();
    }
    static std::string ip_json(std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "-j"});
        CommandOptions o;
        o.timeout_ms = 60000;
        CommandResult r = command_run(args, o);
        EXPECT_TRUE(r.ok()) << r.output;
        return r.output;
    }
    static lv_obj_t *panel() { return g_broadband_wifi.tabview_wifi_panel; }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    static void click(lv_obj_t *o) { lv_event_send(o, LV_EVENT_SHORT_CLICKED, nullptr); }
    // The text of every label below `o`, one per line.
    static std::string texts(lv_obj_t *o) {
        std::string out;
        if (lv_obj_check_type(o, &lv_label_class)) out += std::string(lv_label_get_text(o)) + "\n";
        if (lv_obj_check_type(o, &lv_textarea_class))
            out += std::string(lv_textarea_get_text(o)) + "\n";
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(o); ++i)
            out += texts(lv_obj_get_child(o, int32_t(i)));
        return out;
    }
    // Connect on the DHCP view, then the page's one-second watch once the lease is in place.
    void connect_by_dhcp() {
        wired_rotation_timer();
        ASSERT_EQ(lv_obj_get_child_cnt(panel()), 6u) << "no DHCP view";
        click(lv_obj_get_child(panel(), 5));
        EXPECT_FALSE(hidden(g_broadband_wifi.No_wired_rotation));
        // Real time: the client, the server and the script. The page's watch has twenty
        // seconds of its own clock, which only moves below.
        ASSERT_TRUE(wait_until(
            [] {
                return !get_ip_address(kEth.c_str()).empty() &&
                       !get_default_gateway(kEth.c_str()).empty() && !get_dns_servers().empty();
            },
            90000))
            << "no lease\n"
            << root_.read("/tmp/dnsmasq.log");
        run_ms(1000);
    }

    std::unique_ptr<NetNamespace> ns_;
    std::unique_ptr<ChildProcess> dnsmasq_;
};

TEST_F(RealDhcp, ConnectGetsAnAddressThroughTheRealClient) {
    connect_by_dhcp();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(dhcp_client_running(kEth.c_str()));
    EXPECT_TRUE(NET_state & eLAN_CABLE_DHCP);
    EXPECT_TRUE(hidden(g_broadband_wifi.No_wired_rotation));
    EXPECT_TRUE(hidden(g_broadband_wifi.No_wired_network));
    const std::string addr = get_ip_address(kEth.c_str());
    EXPECT_EQ(addr.rfind("10.77.0.", 0), 0u) << addr;
    EXPECT_NE(ip_json({"addr", "show", "dev", kEth}).find("\"local\":\"" + addr + "\""),
              std::string::npos);
    // The information view: the lease's address, mask, gateway and name server.
    const std::string shown = texts(panel());
    for (const std::string &part : {addr.substr(std::string("10.77.0.").size()), std::string("255"),
                                    std::string("1"), std::string("2")})
        EXPECT_NE(shown.find("\n" + part + "\n"), std::string::npos) << part << " in\n" << shown;
    EXPECT_NE(shown.find(lv_i18n_get_text("Disconnect")), std::string::npos) << shown;
}

TEST_F(RealDhcp, StaticApplyReachesTheKernel) {
    lv_obj_add_state(g_broadband_wifi.wifi_checkbox_dhcp, LV_STATE_CHECKED);
    click(g_broadband_wifi.wifi_checkbox_static);
    ASSERT_EQ(lv_obj_get_child_cnt(panel()), 6u) << "no static form";
    snprintf(wifi_info.ip, sizeof wifi_info.ip, "10.77.0.20");
    snprintf(wifi_info.maks, sizeof wifi_info.maks, "255.255.255.0");
    snprintf(wifi_info.gateway, sizeof wifi_info.gateway, "10.77.0.1");
    root_.mkdir("/etc");
    click(lv_obj_get_child(panel(), 5));
    // The tools run on the page's worker; its end comes back through the UI loop.
    ASSERT_TRUE(wait_until([] { return worker_threads_running() == 0; }, 60000));
    run_ms(20);
    EXPECT_TRUE(NET_state & eWI_FI_STATIC);
    const std::string addr = ip_json({"addr", "show", "dev", kEth});
    EXPECT_NE(addr.find("\"local\":\"10.77.0.20\",\"prefixlen\":24"), std::string::npos) << addr;
    const std::string route = ip_json({"route", "show", "default"});
    EXPECT_NE(route.find("\"gateway\":\"10.77.0.1\",\"dev\":\"" + kEth + "\""), std::string::npos)
        << route;
    EXPECT_EQ(root_.read("/etc/resolv.conf"), "nameserver 114.114.114.114\nnameserver 8.8.8.8\n");
}

TEST_F(RealDhcp, PeerDownShowsTheCableNoticeAndDropsTheLease) {
    connect_by_dhcp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ip({"link", "set", kPeer, "down"}, dnsmasq_->pid()));
    ASSERT_TRUE(wait_until([] { return is_interface_connected(kEth.c_str()) == 0; }, 60000));
    wired_rotation_timer();
    EXPECT_FALSE(hidden(g_broadband_wifi.No_wired_network));
    EXPECT_NE(texts(g_broadband_wifi.No_wired_network).find("Please insert the LAN cable"),
              std::string::npos)
        << texts(g_broadband_wifi.No_wired_network);
    EXPECT_EQ(lv_obj_get_child_cnt(panel()), 0u);
    EXPECT_TRUE(wait_until([] { return !dhcp_client_running(kEth.c_str()); }, 60000));
    EXPECT_TRUE(wait_until([] { return worker_threads_running() == 0; }, 60000));
    EXPECT_EQ(ip_json({"-4", "addr", "show", "dev", kEth}).find("\"local\""), std::string::npos);
    EXPECT_EQ(ip_json({"route", "show", "default"}).find("\"gateway\""), std::string::npos);
}

}  // namespace
