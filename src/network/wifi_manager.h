// The Wi-Fi and wired connection manager: one Wi-Fi attempt at a time on a worker thread,
// the status and address queries, the DHCP client, forgetting the network and the wired
// sequences of the LAN page. Owns the reconnection credentials `wifi_user` / `wifi_pass`
// (shared with the network supervision), the static form `wifi_info` and `NET_state` (UI
// thread). Tools run through the command runner with argument vectors; no shell.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <string>
#include <string_view>

#include "lvgl.h"  // lv_async_cb_t

// Network name and pass phrase used for reconnection; the pass phrase is never logged.
extern char wifi_user[1024];
extern char wifi_pass[1024];

// True while an attempt holds its place: from just before its worker is created until the
// worker ends or the attempt is stopped.
extern std::atomic<bool> wifi_connecting;

// Opens the Wi-Fi daemon's control socket and records the joined network: 0 or -1.
int WifiManage_pthread_start_wifi();
// Makes running scan threads drop their results (shutdown).
void wifi_scaner_cleanup();
// True while an attempt holds its place (`wifi_connecting`).
bool wifi_connection_in_progress();
// True when the daemon's state is "COMPLETED" (a STATUS on the control socket).
bool wifi_is_associated();
// Starts the Wi-Fi DHCP client again unless it still runs.
void wifi_dhcp_restart();
// Starts an attempt with copies of `wifi_user` / `wifi_pass` (WPA-PSK).
void pthread_connect_wifi();
// The same for an open network named `ssid`.
void pthread_connect_open_wifi(const char *ssid);

// Starts an attempt (`open`: no pass phrase, `psw` ignored): 0 when the worker was started,
// -1 when refused (empty name, an attempt running, no thread). At most one runs at a time.
// An attempt that never associates ends after 30 s of polling, one without an address after 60.
int wifi_connection_start(int open, const char *ssid, const char *psw);
// Ends the running attempt now (nothing when none runs): its place is free for the next one at
// once, and its worker stops at its next step; the next attempt's worker waits for that before
// it talks to the daemon. `abandoned`: the user left the network, which the daemon is not to
// keep even if the ended worker was configuring it.
void wifi_connection_stop(bool abandoned);

// The status query: the daemon's name line (its escape notation, "" when none) into `name`
// (1024 bytes) and 0 in *state exactly when the state is "COMPLETED". Returns 0 exactly when
// the daemon answered with both lines and reports "COMPLETED", else non-zero.
int get_wifi_CurrentName(char *name, int *state);
// Every answered or failed status query also stores what it found for the screens below.
// The joined network's name as bytes (decoded), "" when the daemon reports none.
std::string wifi_joined_name();
// True when the daemon reports "COMPLETED" for the network named `ssid` (bytes): joined to
// that network, not merely to some network.
bool wifi_associated_with(const char *ssid);

// What the last status query found, for the screens, which never wait on the daemon (it may
// hold each request 10 s): the three readers above on the stored answer. Any thread.
std::string wifi_joined_name_seen();
bool wifi_associated_with_seen(const char *ssid);
bool wifi_is_associated_seen();
// Asks the daemon for its status on a worker unless one asks already. When the answer differs
// from what was seen, `changed` (may be NULL) runs on the UI thread afterwards, through an
// asynchronous call. UI thread.
void wifi_status_refresh(lv_async_cb_t changed);
// The daemon's networks are being disabled: from now on nothing counts as joined, and answers
// to queries made before `wifi_status_disabled` are dropped, so a late one does not bring the
// left network back.
void wifi_status_disabling();
void wifi_status_disabled();
// Disables the daemon's networks on a worker (an attempt the user left): wifi_status_disabling
// at once, wifi_status_disabled once the daemon answered or failed. UI thread.
void wifi_disable_start();

// Interface facts as dotted text, "" when there is none.
std::string get_ip_address(const char *ifname);
std::string get_subnet_mask(const char *ifname);
// The default route of `ifname` (destination and mask both 0) from "/proc/net/route", or "".
std::string get_default_gateway(const char *ifname);
// Name servers of "/etc/resolv.conf" separated by single spaces, "" when there is none.
std::string get_dns_servers();

// The readers behind the two above, on the file's text (fuzzed).
std::string route_default_gateway(std::string_view route_text, std::string_view ifname);
std::string resolv_nameservers(std::string_view text);
// Rewrites "/etc/resolv.conf" with the two servers (temporary file, sync, rename): 0 or -1.
int resolv_conf_write(const char *primary, const char *secondary);

// The DHCP client of `ifname`: a process whose first argument's file name is "udhcpc" and
// that has "-i" directly followed by `ifname`, found in the process table `proc_dir`.
int dhcp_client_pids(const char *proc_dir, const char *ifname, pid_t *pids, int max);
bool dhcp_client_running(const char *ifname);
// Ends every DHCP client of `ifname` by a signal to its process.
void dhcp_client_end(const char *ifname);
// Starts the DHCP client of `ifname` in the background: false when it could not be started.
bool dhcp_client_start(const char *ifname);

// Forgets the Wi-Fi network: credentials emptied in memory and in `Config` (saved), the static
// flag cleared, nothing joined any more for the screens; then on a worker the network disabled
// in the daemon, the DHCP client ended and the addresses flushed. UI thread.
void wifi_forget();

// The static form of the wired link, in memory only. An octet left empty is "-".
struct Net_info {
    char ip[255];
    char maks[255];
    char gateway[255];
    char pNds[255];
    char sNds[255];
};
extern Net_info wifi_info;

enum eNet_state {
    eWI_FI_OUT = 0,
    eWI_FI_STATIC = 1,
    eWI_FI_DHCP = 2,
    eWI_FI_CLOSE = 4,
    eLAN_CABLE_DHCP = 8,
    eLAN_CABLE_DHCP_CLOSE = 16,
    eLAN_CABLE_STATIC = 32,
};
extern int NET_state;

// `wifi_info` back to its reset values (dashes, 114.114.114.114, 8.8.8.8).
void net_info_reset();

// The wired sequences of the LAN page. Those that wait for tools (up to their 30 s limit each)
// run on a worker; the form `wifi_info` and `NET_state` stay the UI thread's.
// DHCP connect: the running cable client is ended, then a new one started: false when not.
// Waits for nothing. UI thread.
bool wired_dhcp_connect();
// DHCP release: client ended, address and routes flushed. Any thread.
void wired_dhcp_release();
// What a static apply found wrong: a field of the form, or the system's commands.
enum class StaticFault { None, Ip, Mask, Gateway, PrimaryDns, SecondaryDns, System };
// Static apply in two steps, for the LAN page. The check of `form` runs nothing (UI thread):
// the address a host address (not the subnet's own or broadcast address, not 0, multicast or
// loopback), the mask contiguous and not 0, the gateway a host of the address's subnet other
// than the address, the name servers plain unicast addresses. The run of the commands from a
// checked copy of the form waits for the tools (any thread); every command must succeed, and
// NET_state's eWI_FI_STATIC is the caller's to set on None.
StaticFault wired_static_check(const Net_info &form);
StaticFault wired_static_run(const Net_info &form);
// Static cancel: client ended, form reset, eWI_FI_STATIC cleared. UI thread.
void wired_static_cancel();
// Link loss: form reset, eWI_FI_STATIC cleared (UI thread); its tools are wired_dhcp_release's.
void wired_link_loss();
