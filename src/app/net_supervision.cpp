// Network and USB supervision (see the header). The decisions live in supervision_pass; the
// thread only checks the exit flag, runs a pass and sleeps. No locks of its own: the flags
// are atomics with this thread as their only writer.
#include "app/net_supervision.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/thread_state.h"
#include "base/utils.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"
#include "core/timezone.h"  // timezone_request_detect
#include "files/light_calibration.h"
#include "files/update_screen.h"
#include "network/wifi.h"  // iwlist_signal_level
#include "network/wifi_manager.h"
#include "network/wifi_screen.h"
#include "platform/command.h"
#include "platform/net_iface.h"
#include "platform/usb_stick.h"
#include "printing/ui_printing.h"
#include "settings/connection_check.h"
#include "ui/lv_i18n.h"
#include "ui/topbar.h"

namespace {
// The other intervals count passes, so with a 5 s sleep they come to at least 600 s for the
// report, 30 s for DHCP, 20 s for a reconnect and 10 s for the signal. 120 is a multiple of 6, 4
// and 2; keep it so, or the spacing jumps where the counter wraps.
constexpr uint64_t kPassMs = 5000;
constexpr int kReportEvery = 120;
constexpr int kDhcpEvery = 6;
constexpr int kReconnectEvery = 4;
constexpr int kSignalEvery = 2;

// A variable that is set but empty counts as unset. The result points into the environment or at
// the fallback, so the caller must not free it.
const char *env_or(const char *name, const char *fallback) {
    const char *v = getenv(name);
    return (v && *v) ? v : fallback;
}

// An address counts when its text is longer than 3 characters.
bool has_address(const std::string &ip) {
    return ip.size() > 3;
}

// The buffer starts as an empty string, so a lookup that writes nothing reads as no address in
// has_address.
std::string read_ip(const char *ifname) {
    char buf[32] = "";
    get_ip(ifname, buf, sizeof buf);
    return buf;
}

// Bounded copy of a shared credential buffer (other threads may rewrite it).
std::string copy_text(const char *buf, size_t cap) {
    return std::string(buf, strnlen(buf, cap));
}

// Cuts the text to `cap` - 1 bytes and terminates it: with a `cap` of 8, a name of 10 characters
// keeps 7. `cap` must be at least 1, since 0 - 1 wraps to a huge size.
void store_text(char *dst, size_t cap, const std::string &src) {
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Appends, so entries already in the file stay, and the trailing space separates this one from the
// next. A failure is logged and supervision goes on without the entry.
void record_thread_id() {
    std::string path = dev_path("/tmp/ptid.txt");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] open %s failed: %s\n", path.c_str(),
                       strerror(errno));
        return;
    }
    char line[48];
    // The prefix, at most 20 digits, the space and the terminator take 27 bytes, so nothing is cut
    // and `n` is the real length to write.
    int n = snprintf(line, sizeof line, "wifi:%lu ", (unsigned long)gettid());
    if (write(fd, line, size_t(n)) != n)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] write %s failed: %s\n", path.c_str(),
                       strerror(errno));
    close(fd);
}

// Logs why the stored network is not tried, once for each change of the reason.
void note_skip(SupervisionState &st, ReconnectSkip why, const std::string &ssid) {
    // The last reason is kept in the state, because a reconnect that stays impossible comes back
    // here about every 20 s and would fill the log.
    if (st.reconnect_skip == why) return;
    st.reconnect_skip = why;
    // Indexed by the value of ReconnectSkip, so the texts must stand in the enum's order; a new
    // reason needs its text at the same position.
    static const char *const kWhy[] = {
        "",
        "its stored pass phrase is not one the daemon takes",
        "it is secured but no pass phrase is stored",
        "it is not in the air",
        "the scan failed",
    };
    log_printf_lvl(LOG_LEVEL_WARN, "[ reconnect ] %s not tried: %s\n", ssid.c_str(),
                   kWhy[int(why)]);
}

// An attempt replaces every network the daemon holds, so one is started only for an entry that
// can be the stored network's: a valid pass phrase, or no pass phrase for a network a scan
// shows open. A bad entry would cost the working network and gain nothing.
void reconnect(SupervisionState &st, SupervisionProbe &probe, SupervisionActions &act) {
    std::string ssid = copy_text(wifi_user, sizeof wifi_user);
    std::string pass = copy_text(wifi_pass, sizeof wifi_pass);
    if (!pass.empty() && !wifi_pass_phrase_valid(pass.c_str())) {
        note_skip(st, ReconnectSkip::BadPassPhrase, ssid);
        return;
    }
    if (pass.empty()) {
        // The scan can block this thread for up to 15 s, so it runs just for an entry without a
        // pass phrase. With a valid pass phrase the attempt starts without looking whether the
        // network is there.
        StoredNetworkScan seen = probe.scan_stored_network(ssid);
        if (seen != StoredNetworkScan::Open) {
            note_skip(st,
                      seen == StoredNetworkScan::Secured  ? ReconnectSkip::SecuredWithoutPassPhrase
                      : seen == StoredNetworkScan::Absent ? ReconnectSkip::NotInTheAir
                                                          : ReconnectSkip::ScanFailed,
                      ssid);
            return;
        }
    }
    // Forgetting the reason here lets a later skip be logged again, even when it is the same one
    // as before the attempt.
    st.reconnect_skip = ReconnectSkip::None;
    log_printf_lvl(LOG_LEVEL_WARN, "[ reconnect ] wifi 关联已断, 重连 (time_cnt: %d)\n",
                   st.counter);
    if (pass.empty())
        act.connect_open_wifi(ssid.c_str());
    else
        act.connect_wifi();
}

// The association decides the remedy: with it, only the DHCP client is restarted and the link is
// left alone; without it, the stored network is tried again. At counter 12 both intervals are due,
// yet just one of the two runs. Both rest while a connection is under way or the user is on a
// Wi-Fi screen.
void wifi_without_address(SupervisionState &st, SupervisionProbe &probe, SupervisionActions &act) {
    if (!probe.connection_in_progress() && !probe.wifi_screen_active()) {
        if (probe.wifi_associated()) {
            if (st.counter % kDhcpEvery == 0) {
                log_printf_lvl(LOG_LEVEL_WARN,
                               "[ wifi ] 已关联但还没有 IP -> 重启 udhcpc (不动 wpa)\n");
                act.dhcp_restart();
            }
        } else if (wifi_user[0] != '\0' && st.counter % kReconnectEvery == 0) {
            reconnect(st, probe, act);
        }
    }
    // Outside the check above, so the loss of the address is shown even during a connection
    // attempt. Testing for 1 first makes it happen once per loss and not on every pass.
    if (wifi_status.load() == 1) {
        wifi_status.store(0);
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi status ] 1 -> 0\n");
        act.show_wifi(0, 0);
    }
}

void wifi_with_address(const SupervisionState &st, SupervisionProbe &probe,
                       SupervisionActions &act) {
    // The icon goes on at level 0 at once, because the measurement below may take seconds and runs
    // on every second pass.
    if (wifi_status.load() == 0) {
        wifi_status.store(1);
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi status ] 0 -> 1.\n");
        act.show_wifi(1, 0);
    }
    if (st.counter % kSignalEvery == 0) {
        // A failed measurement leaves signal_val as it was, so the icon then keeps the last known
        // level.
        probe.measure_signal();
        act.show_wifi(1, signal_val.load());
    }
}

// The wired address wins when both exist. The text is built anew on each pass and compared with
// the last one, so the label is touched on a change alone, and a translated "no IP" text that
// changes is picked up as well.
void update_label(SupervisionState &st, const std::string &wifi_ip, const std::string &eth_ip,
                  SupervisionActions &act) {
    char label[32];
    if (has_address(eth_ip))
        snprintf(label, sizeof label, "IP %s", eth_ip.c_str());
    else if (has_address(wifi_ip))
        snprintf(label, sizeof label, "IP %s", wifi_ip.c_str());
    else
        snprintf(label, sizeof label, "%s", lv_i18n_get_text("NO_IP"));
    if (strcmp(label, st.last_label) == 0) return;
    // Copies all 32 bytes, so last_label must be at least as large as `label`.
    memcpy(st.last_label, label, sizeof label);
    act.set_ip_label(label);
}

// Acts on the edges of "Wi-Fi or cable has an address". Moving from Wi-Fi to cable within one pass
// keeps `up` true and restarts nothing. It reads wifi_status, so the Wi-Fi step of the same pass
// must have run before.
void update_network(bool eth_link, bool eth_has_ip, SupervisionProbe &probe,
                    SupervisionActions &act) {
    bool up = wifi_status.load() == 1 || eth_has_ip;
    if (up && !g_net_connect.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ net connect ] %d -> %d. wifi: %d, eth0: link=%d ip=%d\n",
                       0, 1, wifi_status.load(), eth_link ? 1 : 0, eth_has_ip ? 1 : 0);
        // Set before the actions, so whatever they start already finds the network marked as up.
        g_net_connect.store(true);
        act.restart_time_sync();
        act.send_bindinfo();
        if (probe.cloud_ready()) act.start_update_check();
        act.timezone_detect();
    } else if (!up && g_net_connect.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ net connect ] %d -> %d. wifi: %d, eth0: link=%d ip=%d\n",
                       1, 0, wifi_status.load(), eth_link ? 1 : 0, 0);
        g_net_connect.store(false);
        act.show_remote(0);
    }
}

// The factory file's credentials replace the stored ones only when both name and pass phrase
// are new and the pass phrase is one the daemon takes; a new pass phrase for the same network
// is deliberately not applied.
void apply_factory_credentials(SupervisionProbe &probe, SupervisionActions &act) {
    std::string ssid, psw;
    if (!probe.factory_credentials(ssid, psw)) return;
    if (ssid.empty() || psw.empty()) return;
    if (ssid == copy_text(wifi_user, sizeof wifi_user) ||
        psw == copy_text(wifi_pass, sizeof wifi_pass))
        return;
    // Checked before the shared buffers are overwritten, so a refused entry leaves the stored
    // credentials in place. The log gets the length of the pass phrase, not its text.
    if (!wifi_pass_phrase_valid(psw.c_str())) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ usb status ] factory Wi-Fi %s refused: pass phrase of %zu chars\n",
                       ssid.c_str(), psw.size());
        return;
    }
    // Both buffers are filled before connect_wifi, which is handed no credentials of its own.
    store_text(wifi_user, sizeof wifi_user, ssid);
    store_text(wifi_pass, sizeof wifi_pass, psw);
    log_printf_lvl(LOG_LEVEL_INFO, "[ usb status ] factory Wi-Fi: %s (pass phrase %zu chars)\n",
                   ssid.c_str(), psw.size());
    act.connect_wifi();
}

// A scan result of 0 means a stick is present. The work hangs on the change of state, so a stick
// that stays in costs one scan per pass and is not imported again. The update check runs on both
// edges, insertion and removal.
void update_usb(SupervisionProbe &probe, SupervisionActions &act) {
    bool present = probe.usb_scan() == 0;
    if (present && usb_status.load() == eUSB_OFF) {
        usb_status.store(eUSB_ON);
        log_printf_lvl(LOG_LEVEL_INFO, "[ usb status ] SET eUSB_ON, dev:%.31s\n",
                       usb_dev_name().c_str());
        act.show_usb(1);
        act.light_uniformity_import();
        apply_factory_credentials(probe, act);
        act.start_update_check();
    } else if (!present && usb_status.load() == eUSB_ON) {
        usb_status.store(eUSB_OFF);
        log_printf_lvl(LOG_LEVEL_INFO, "[ usb status ] SET eUSB_OFF\n");
        act.show_usb(0);
        act.start_update_check();
    }
}

}  // namespace

// Scans for the stored network's name and puts its level in signal_val. Returns 0 on success; on
// -1 signal_val is untouched. The scan holds up the calling thread for up to 15 s.
int Main_GetCurrentWifiSignal() {
    std::string ssid = copy_text(wifi_user, sizeof wifi_user);
    if (ssid.empty()) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] no network name, signal not measured\n");
        return -1;
    }
    CommandOptions opts;
    opts.timeout_ms = 15000;
    CommandResult r = command_run({"iwlist", net_wlan_if(), "scan"}, opts);
    if (!r.ok()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] iwlist %s scan failed: status %d%s\n",
                       net_wlan_if(), r.status, r.timed_out ? " (timed out)" : "");
        return -1;
    }
    int level = 0;
    if (iwlist_signal_level(r.output, ssid, &level) != 0) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] no signal level for %s in %zu bytes of scan\n",
                       ssid.c_str(), r.output.size());
        return -1;
    }
    signal_val.store(level);
    return 0;
}

// The running daemon is ended first, so two do not steer the clock side by side. killall also
// fails when there was none, which is why that is logged at debug level and does not stop the
// start.
void net_time_sync_restart() {
    CommandResult kill = command_run({"killall", "ntpd"});
    if (!kill.ok())
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ ntp ] killall ntpd: status %d (none running)\n",
                       kill.status);
    const char *host = env_or("PRINTER_NTP_HOST", "pool.ntp.org");
    CommandOptions bg;
    // With -n ntpd stays in the foreground, so waiting for it to end would block the supervision
    // pass.
    bg.wait = false;
    CommandResult start = command_run({"ntpd", "-n", "-p", host}, bg);
    // Tells a failed start only; a daemon that ends later is not noticed here.
    if (start.status == -1)
        log_printf_lvl(LOG_LEVEL_WARN, "[ ntp ] ntpd -p %s could not be started\n", host);
    else
        log_printf_lvl(LOG_LEVEL_INFO, "[ ntp ] ntpd started with %s\n", host);
}

std::string SupervisionProbe::wifi_ip() {
    return read_ip(net_wlan_if());
}
std::string SupervisionProbe::eth_ip() {
    return read_ip(net_eth_if());
}
int SupervisionProbe::eth_link() {
    return is_interface_connected(net_eth_if());
}
bool SupervisionProbe::connection_in_progress() {
    return wifi_connection_in_progress();
}
bool SupervisionProbe::wifi_screen_active() {
    // On either screen the user is choosing: the reconnection credentials may hold a choice
    // that was not saved, and an attempt of ours would stand in the way of theirs.
    return ui_network_is_wifi_screen_active() || ui_network_is_first_boot_active();
}
bool SupervisionProbe::wifi_associated() {
    return wifi_is_associated();
}
void SupervisionProbe::measure_signal() {
    Main_GetCurrentWifiSignal();
}
// Looks for the name in a fresh scan. A failed scan is kept apart from an absent network so that
// the log can name the right reason; reconnect makes no attempt in either case.
StoredNetworkScan SupervisionProbe::scan_stored_network(const std::string &ssid) {
    CommandOptions opts;
    opts.timeout_ms = 15000;
    opts.max_output = 1 << 20;
    CommandResult r = command_run({"iwlist", net_wlan_if(), "scan"}, opts);
    if (!r.ok()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] iwlist %s scan failed: status %d%s\n",
                       net_wlan_if(), r.status, r.timed_out ? " (timed out)" : "");
        return StoredNetworkScan::Failed;
    }
    // On the heap, so the table does not weigh on the thread's stack, and released on every return
    // path.
    auto table = std::make_unique<Wifi_Name_Set>();
    int n = iwlist_scan_parse(r.output, table.get());
    for (int i = 0; i < n; ++i) {
        const Wifi_Name &e = table->wifi_info[i];
        if (ssid != e.name) continue;
        // The first entry with this name decides. Any flags text other than exactly "Open" counts
        // as secured, which keeps reconnect from trying it without a pass phrase.
        return strcmp(e.flags, "Open") == 0 ? StoredNetworkScan::Open : StoredNetworkScan::Secured;
    }
    return StoredNetworkScan::Absent;
}
bool SupervisionProbe::cloud_ready() {
    return vxm_ota != nullptr;
}
int SupervisionProbe::usb_scan() {
    return usbdev_scan();
}
// False leaves both strings untouched. True does not promise that they hold text, so the caller
// checks for empty ones.
bool SupervisionProbe::factory_credentials(std::string &ssid, std::string &psw) {
    if (test_ini_parse() == 0) return false;
    ssid = copy_text(check_status.wifi_ssid, sizeof check_status.wifi_ssid);
    psw = copy_text(check_status.wifi_psw, sizeof check_status.wifi_psw);
    return true;
}

void SupervisionActions::show_wifi(int on, int level) {
    ui_topbar_set_wifi(on, level);
}
void SupervisionActions::show_lan(int on) {
    ui_topbar_set_lan(on);
}
void SupervisionActions::show_usb(int on) {
    ui_topbar_set_usb(on);
}
void SupervisionActions::show_remote(int on) {
    ui_topbar_set_remote(on);
}
void SupervisionActions::set_ip_label(const char *text) {
    ui_printing_set_ip_label(text);
}
void SupervisionActions::dhcp_restart() {
    wifi_dhcp_restart();
}
void SupervisionActions::connect_wifi() {
    pthread_connect_wifi();
}
void SupervisionActions::connect_open_wifi(const char *ssid) {
    pthread_connect_open_wifi(ssid);
}
void SupervisionActions::restart_time_sync() {
    net_time_sync_restart();
}
void SupervisionActions::send_bindinfo() {
    drel_ota_send_bindinfo();
}
void SupervisionActions::start_update_check() {
    start_thread_update_checker();
}
void SupervisionActions::timezone_detect() {
    timezone_request_detect();
}
void SupervisionActions::light_uniformity_import() {
    Light_uniformity_test();
}
void SupervisionActions::report_thread_state() {
    int tid = int(gettid());
    log_printf_lvl(LOG_LEVEL_INFO, "wifi线程 - pthread ID: %lu, 内核线程 ID: %d\n",
                   (unsigned long)pthread_self(), tid);
    Main_GetThreadState(tid);
}

// The order matters: the Wi-Fi step settles wifi_status, the cable step settles the link and its
// address, and the label and network steps then judge both from the same pass.
void supervision_pass(SupervisionState &st, SupervisionProbe &probe, SupervisionActions &act) {
    // Counts up before use and wraps from 119 to 0. As 0 divides by every interval, the pass that
    // reports is also due for the signal, DHCP and reconnect steps.
    if (++st.counter >= kReportEvery) {
        act.report_thread_state();
        st.counter = 0;
    }
    std::string wifi_ip = probe.wifi_ip();
    if (has_address(wifi_ip))
        wifi_with_address(st, probe, act);
    else
        wifi_without_address(st, probe, act);

    bool link = probe.eth_link() == 1;
    // Asked for only with the link up, so an address still set on an unplugged interface does not
    // count as a connection.
    std::string eth_ip = link ? probe.eth_ip() : std::string();
    if (link != eth0_status.load()) {
        bool old = eth0_status.exchange(link);
        act.show_lan(link ? 1 : 0);
        log_printf_lvl(LOG_LEVEL_INFO, "[ eth0 ] link %d -> %d\n", old ? 1 : 0, link ? 1 : 0);
    }
    update_label(st, has_address(wifi_ip) ? wifi_ip : std::string(), eth_ip, act);
    update_network(link, has_address(eth_ip), probe, act);
    update_usb(probe, act);
}

// The first pass runs at once, before any sleep. The exit flag is looked at between passes, so a
// scan under way is finished first. The 5 s come on top of the time the pass itself took.
void net_supervision_run(SupervisionProbe &probe, SupervisionActions &actions) {
    SupervisionState st;
    while (!G_ThreadExitFlag.load()) {
        supervision_pass(st, probe, actions);
        // The shutdown joins this thread: the exit request ends the wait between passes at once.
        worker_sleep_ms(kPassMs);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] supervision thread ends\n");
}

// The probe and the actions live on this thread's stack and are passed by reference; they outlast
// the loop because it returns before they go.
void *Main_ThreadHandleWifiUSBFunc(void *) {
    thread_name_set("net-supervise");
    record_thread_id();
    SupervisionProbe probe;
    SupervisionActions actions;
    net_supervision_run(probe, actions);
    return nullptr;
}
