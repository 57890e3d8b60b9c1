// Network and USB supervision: one thread (a recorded worker, joined at shutdown) polls Wi-Fi,
// Ethernet and the USB stick every 5 s, keeps the connection flags (g_net_connect, wifi_status,
// eth0_status, signal_val, usb_status: this thread is their only writer), top-bar icons and address
// label current, and runs the actions of each change once. Appends to "/tmp/ptid.txt".
#pragma once
#include <atomic>
#include <string>
#include <string_view>

// Thread body (argument ignored): records its id, then runs the supervision loop with the real
// probes and actions until G_ThreadExitFlag is set.
void *Main_ThreadHandleWifiUSBFunc(void *arg);
// Scans the Wi-Fi networks and stores the level of the network named `wifi_user` in
// signal_val: 0, or -1 (signal_val unchanged) when the scan fails or has no such level.
int Main_GetCurrentWifiSignal();

// Replaces any running ntpd by one started in the background against the NTP host
// (PRINTER_NTP_HOST, default "pool.ntp.org").
void net_time_sync_restart();

// What a scan says of the stored network's name.
enum class StoredNetworkScan { Open, Secured, Absent, Failed };

// What one pass asks of the outside world. The defaults call the real services; tests
// override them with a script.
class SupervisionProbe {
  public:
    virtual ~SupervisionProbe() = default;
    // IPv4 address text of the interface, "" when none.
    virtual std::string wifi_ip();
    virtual std::string eth_ip();
    // 1 running, 0 not, -1 cannot be queried.
    virtual int eth_link();
    virtual bool connection_in_progress();
    // A screen where the user chooses a Wi-Fi network is open (network screen, first-boot layer).
    virtual bool wifi_screen_active();
    virtual bool wifi_associated();
    // Measures the signal into signal_val.
    virtual void measure_signal();
    // Scans the networks in the air and tells whether `ssid` is among them, open or secured.
    virtual StoredNetworkScan scan_stored_network(const std::string &ssid);
    // The cloud library context exists.
    virtual bool cloud_ready();
    // 0 when a stick is mounted (g_usb_dev names it).
    virtual int usb_scan();
    // Network name and pass phrase of the stick's factory test file; false when none was read.
    virtual bool factory_credentials(std::string &ssid, std::string &psw);
};

// What one pass does about a change. The defaults call the real services.
class SupervisionActions {
  public:
    virtual ~SupervisionActions() = default;
    virtual void show_wifi(int on, int level);
    virtual void show_lan(int on);
    virtual void show_usb(int on);
    virtual void show_remote(int on);
    virtual void set_ip_label(const char *text);
    virtual void dhcp_restart();
    // Connects with `wifi_user` / `wifi_pass`.
    virtual void connect_wifi();
    virtual void connect_open_wifi(const char *ssid);
    virtual void restart_time_sync();
    virtual void send_bindinfo();
    virtual void start_update_check();
    virtual void timezone_detect();
    virtual void light_uniformity_import();
    // Logs this thread's ids and scheduler state (every 120th pass).
    virtual void report_thread_state();
};

// Why the stored network was last not tried (logged once per change).
enum class ReconnectSkip { None, BadPassPhrase, SecuredWithoutPassPhrase, NotInTheAir, ScanFailed };

// What the loop keeps between passes besides the globals.
struct SupervisionState {
    int counter = 0;           // 1..119, back to 0 on every 120th pass
    char last_label[32] = "";  // text last given to the address label
    ReconnectSkip reconnect_skip = ReconnectSkip::None;
};

// One supervision pass: probes, updates the globals, runs the actions of each transition.
void supervision_pass(SupervisionState &st, SupervisionProbe &probe, SupervisionActions &actions);
// The loop: until G_ThreadExitFlag is set, one pass then a 5 s sleep (clock seam) that the flag
// ends early.
void net_supervision_run(SupervisionProbe &probe, SupervisionActions &actions);
