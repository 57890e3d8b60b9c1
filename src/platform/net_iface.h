// The network interfaces: their names, addresses and link state, and the connection flags
// the network supervision keeps (it is their only writer; any thread reads them).
#pragma once
#include <atomic>
#include <cstddef>
#include <string>

// The network is up: Wi-Fi or Ethernet has an address.
extern std::atomic<bool> g_net_connect;
// 1 while the Wi-Fi interface has an address, else 0.
extern std::atomic<int> wifi_status;
// The Ethernet link is up (interface running).
extern std::atomic<bool> eth0_status;
// Signal level of the joined Wi-Fi network in dBm, from the last scan.
extern std::atomic<int> signal_val;

// The network-connected flag kept by the supervision thread.
bool net_connected();

// Interface names, from PRINTER_WLAN_IF / PRINTER_ETH_IF (defaults "wlan0" / "eth0"), read once.
const char *net_wlan_if();
const char *net_eth_if();

// Writes the interface's IPv4 address as dotted text into `out` (at most `len` bytes with the
// terminator): 0. Leaves `out` unchanged and returns -1 when there is no address or no socket.
int get_ip(const char *ifname, char *out, size_t len);
// Writes the interface's hardware address as 12 lower-case hex digits ("%02x" per byte, cut to
// `len` with the terminator) into `out`. Leaves `out` unchanged when the name or the buffer is
// missing, no socket can be opened or the interface has no hardware address (callers clear
// the buffer first). The name is cut to 15 characters, as the interface calls take it. On a
// desktop PRINTER_WLAN_MAC (12 lower-case hex digits) stands for the Wi-Fi interface's address.
void get_mac(const char *ifname, char *out, size_t len);
// The same for the interface's IPv4 netmask.
int get_netmask(const char *ifname, char *out, size_t len);
// 1 when the interface is running, 0 when it is not, -1 when it cannot be queried.
int is_interface_connected(const char *ifname);
// The system's host name (what its mDNS responder announces as NAME.local), "" when it cannot
// be read.
std::string net_host_name();

// Where the interface facts come from: the kernel, unless a test installed a table of its own.
class NetIfaceSource {
  public:
    virtual ~NetIfaceSource() = default;
    // Dotted IPv4 address (or netmask) of the interface into `out`: 0, or -1 when it has none.
    virtual int ipv4(const char *ifname, bool netmask, char *out, size_t len) = 0;
    // 1 running, 0 not, -1 cannot be queried.
    virtual int running(const char *ifname) = 0;
};
// Installs a source (tests); nullptr restores the kernel.
void net_iface_source_install(NetIfaceSource *source);
