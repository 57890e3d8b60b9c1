// Wi-Fi connection attempts: the starter takes the attempt's place (a slot, since the worker
// gives it back on its own thread, or the screen that ended the attempt does), the worker
// configures the daemon, restarts the DHCP client and polls for an address on the clock seam.
// One worker at a time talks to the daemon: a new attempt's worker waits for an ended one to
// leave its current step. Also the status query over the control socket and what it last found
// (`s_seen`, under its own lock), which the screens read instead of asking the daemon. The
// workers share nothing with the UI but `wifi_connecting`, the slot and `s_seen`.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "core/ui_thread.h"  // mutex: a changed status is handed to the UI thread
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "platform/command.h"
#include "platform/net_iface.h"

char wifi_user[1024];
char wifi_pass[1024];
std::atomic<bool> wifi_connecting{false};

namespace {
constexpr int kAddressPolls = 60;
// Polls after which an attempt the daemon never associated gives up: the screens wait as long.
constexpr int kAssociatePolls = 30;

// The attempt's place. `owner` is the attempt that holds it (0: free); `abandoned` the last one
// a user left. Never destroyed: an ended worker may still look at it while the program exits.
struct AttemptSlot {
    std::mutex lock;
    std::condition_variable wake;  // an ended attempt's worker stops waiting
    uint64_t owner = 0;
    uint64_t last = 0;
    uint64_t abandoned = 0;
};
AttemptSlot &s_slot = *new AttemptSlot;
// Held by a worker for its whole run: the daemon and the DHCP client are one attempt's at a time.
std::mutex &s_daemon_lock = *new std::mutex;

// What the last status query found. `version` counts changes of what the screens see; `epoch`
// moves when networks are being disabled, so an answer asked for before that is dropped.
struct StatusSeen {
    std::mutex lock;
    bool completed = false;
    std::string name;  // the daemon's notation
    uint64_t version = 0;
    uint64_t epoch = 0;
    int disabling = 0;
    bool asking = false;    // a refresh worker runs
    uint64_t asked_at = 0;  // the version the screens drew from when they asked
    lv_async_cb_t changed = nullptr;
};
StatusSeen &s_seen = *new StatusSeen;

uint64_t seen_epoch() {
    std::lock_guard<std::mutex> lk(s_seen.lock);
    return s_seen.epoch;
}

void seen_store(uint64_t epoch, bool completed, const std::string &name) {
    std::lock_guard<std::mutex> lk(s_seen.lock);
    if (s_seen.epoch != epoch || s_seen.disabling > 0) return;
    if (s_seen.completed == completed && s_seen.name == name) return;
    s_seen.completed = completed;
    s_seen.name = name;
    ++s_seen.version;
}

struct wifi_connect_request_t {
    char ssid[1024];
    char password[1024];
    int open;
    uint64_t id;
};

bool attempt_goes_on(uint64_t id) {
    std::lock_guard<std::mutex> lk(s_slot.lock);
    return s_slot.owner == id && !G_ThreadExitFlag.load();
}

bool attempt_abandoned(uint64_t id) {
    std::lock_guard<std::mutex> lk(s_slot.lock);
    return s_slot.abandoned == id;
}

// The worker's end: the place is free again unless the screen already gave it back.
void attempt_release(uint64_t id) {
    std::lock_guard<std::mutex> lk(s_slot.lock);
    if (s_slot.owner != id) return;
    wifi_connecting.store(false);
    s_slot.owner = 0;
}

// Waits `ms` on the clock seam: false as soon as the attempt was ended or the program exits.
// On the system clock the end wakes the wait; under another clock it is cut into slices.
bool attempt_wait(uint64_t id, uint64_t ms) {
    if (clock_is_system()) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lk(s_slot.lock);
        for (;;) {
            if (s_slot.owner != id || G_ThreadExitFlag.load()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) return true;
            // The exit flag has no wake-up of its own here: looked at each second.
            s_slot.wake.wait_until(lk, std::min(end, now + std::chrono::seconds(1)));
        }
    }
    constexpr uint64_t kSliceMs = 100;
    for (uint64_t left = ms; left > 0;) {
        if (!attempt_goes_on(id)) return false;
        uint64_t slice = std::min(left, kSliceMs);
        sleep_ms(slice);
        left -= slice;
    }
    return attempt_goes_on(id);
}

void flush_interface(const char *ifname) {
    for (const char *what : {"addr", "route"}) {
        CommandResult r = command_run({"ip", what, "flush", "dev", ifname});
        if (!r.ok())
            log_printf_lvl(LOG_LEVEL_WARN, "[ net ] ip %s flush dev %s: status %d\n", what, ifname,
                           r.status);
    }
}

void attempt_ended(const wifi_connect_request_t &req, int polls) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] attempt for %s ended after %d polls\n", req.ssid,
                   polls);
}

void run_attempt(const wifi_connect_request_t &req) {
    const uint64_t id = req.id;
    if (!attempt_goes_on(id)) return attempt_ended(req, 0);
    const char *wlan = net_wlan_if();
    // A refused configuration still gets its DHCP round: the supervision decides what follows.
    WifiManage_pthread_add_wifi(req.ssid, req.open ? nullptr : req.password);
    if (!attempt_goes_on(id)) {
        // Left while the daemon was being configured: what it was given must not join after all.
        if (attempt_abandoned(id)) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] %s was left while configured: disabled\n",
                           req.ssid);
            WifiManage_pthread_close_wifi();
        }
        return attempt_ended(req, 0);
    }
    dhcp_client_end(wlan);
    flush_interface(wlan);
    if (!attempt_wait(id, 1000)) return attempt_ended(req, 0);
    dhcp_client_start(wlan);
    int failed = 0;
    for (;;) {
        // Also what the connecting phase on the screen reads each second.
        get_wifi_CurrentName(nullptr, nullptr);
        std::string ip = get_ip_address(wlan);
        if (!ip.empty()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] dhcp ok: %s (%ds)\n", ip.c_str(), failed);
            return;
        }
        if (!attempt_wait(id, 1000)) return attempt_ended(req, failed + 1);
        ++failed;
        if (failed == kAddressPolls) break;
        if (failed == kAssociatePolls && !wifi_is_associated()) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ wifi ] not associated within %ds: the attempt for %s ends\n",
                           kAssociatePolls, req.ssid);
            return;
        }
    }
    if (!wifi_is_associated()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ wifi ] no address within %ds and no longer associated: the attempt for "
                       "%s ends\n",
                       kAddressPolls, req.ssid);
        return;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] 关联成功但 %ds 内没拿到 IP, 交给轮询继续重启 udhcpc\n",
                   kAddressPolls);
    attempt_wait(id, 1000);
}

void *wifi_connection_worker(void *arg) {
    thread_name_set("wifi-connect");
    std::unique_ptr<wifi_connect_request_t> req(static_cast<wifi_connect_request_t *>(arg));
    std::lock_guard<std::mutex> daemon(s_daemon_lock);
    run_attempt(*req);
    attempt_release(req->id);
    return nullptr;
}

void copy_cut(char *dst, size_t cap, const char *src) {
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The place for a new attempt: its id, or 0 when one holds it.
uint64_t attempt_take() {
    std::lock_guard<std::mutex> lk(s_slot.lock);
    if (s_slot.owner != 0) return 0;
    s_slot.owner = ++s_slot.last;
    wifi_connecting.store(true);
    return s_slot.owner;
}
}  // namespace

int wifi_connection_start(int open, const char *ssid, const char *psw) {
    if (!ssid || !*ssid) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] refusing connection with an empty SSID\n");
        return -1;
    }
    const uint64_t id = attempt_take();
    if (id == 0) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ wifi ] connection already in progress, skipping request\n");
        return -1;
    }
    auto *req = new (std::nothrow) wifi_connect_request_t{};
    if (!req) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] no memory for a connection request\n");
        attempt_release(id);
        return -1;
    }
    copy_cut(req->ssid, sizeof req->ssid, ssid);
    if (!open && psw) copy_cut(req->password, sizeof req->password, psw);
    req->open = open ? 1 : 0;
    req->id = id;
    int rc = worker_thread_start("wifi connect", wifi_connection_worker, req);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ wifi ] connect thread create failed: %s\n",
                       strerror(rc));
        delete req;
        attempt_release(id);
        return -1;
    }
    return 0;
}

void wifi_connection_stop(bool abandoned) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> lk(s_slot.lock);
        id = s_slot.owner;
        if (id == 0) return;
        s_slot.owner = 0;
        if (abandoned) s_slot.abandoned = id;
        wifi_connecting.store(false);
    }
    s_slot.wake.notify_all();
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] attempt %llu is over%s\n", (unsigned long long)id,
                   abandoned ? ": left by the user" : "");
}

bool wifi_connection_in_progress() {
    return wifi_connecting.load();
}

void pthread_connect_wifi() {
    // A copy: the screens may rewrite the credentials while the worker starts.
    char ssid[sizeof wifi_user], psw[sizeof wifi_pass];
    copy_cut(ssid, sizeof ssid, wifi_user);
    copy_cut(psw, sizeof psw, wifi_pass);
    wifi_connection_start(0, ssid, psw);
    memset(psw, 0, sizeof psw);
}

void pthread_connect_open_wifi(const char *ssid) {
    wifi_connection_start(1, ssid, nullptr);
}

int get_wifi_CurrentName(char *name, int *state) {
    if (name) name[0] = '\0';
    if (state) *state = -1;
    const uint64_t epoch = seen_epoch();
    std::string reply;
    if (wifi_ctrl_request("STATUS", &reply, "status") != 0) {
        seen_store(epoch, false, "");
        return -1;
    }
    WifiStatus st = wifi_status_parse(reply);
    const bool completed = st.has_ssid && st.has_state && st.state == "COMPLETED";
    seen_store(epoch, completed, st.has_ssid ? st.ssid : "");
    if (st.has_ssid && name) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] wpa status: ssid=%s\n", st.ssid.c_str());
        copy_cut(name, 1024, st.ssid.c_str());
    }
    if (st.has_state)
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] wpa state : %s\n", st.state.c_str());
    // Not associated, the daemon prints no name line: that counts as no answer.
    if (!st.has_ssid || !st.has_state) return -1;
    int cmp = strcmp("COMPLETED", st.state.c_str());
    if (state) *state = cmp;
    return cmp;
}

namespace {
// A name in the daemon's notation as its bytes.
std::string decoded_name(const char *raw) {
    if (!strchr(raw, '\\')) return raw;
    char decoded[1024];
    utils_printf_decode(decoded, sizeof decoded, raw);
    return decoded;
}
}  // namespace

std::string wifi_joined_name() {
    char raw[1024];
    int state = 0;
    get_wifi_CurrentName(raw, &state);
    return decoded_name(raw);
}

bool wifi_associated_with(const char *ssid) {
    char raw[1024];
    int state = 0;
    if (!ssid || !*ssid || get_wifi_CurrentName(raw, &state) != 0) return false;
    return decoded_name(raw) == ssid;
}

bool wifi_is_associated() {
    char name[1024];
    int state = 0;
    return get_wifi_CurrentName(name, &state) == 0;
}

std::string wifi_joined_name_seen() {
    std::lock_guard<std::mutex> lk(s_seen.lock);
    return decoded_name(s_seen.name.c_str());
}

bool wifi_associated_with_seen(const char *ssid) {
    if (!ssid || !*ssid) return false;
    std::lock_guard<std::mutex> lk(s_seen.lock);
    return s_seen.completed && decoded_name(s_seen.name.c_str()) == ssid;
}

bool wifi_is_associated_seen() {
    std::lock_guard<std::mutex> lk(s_seen.lock);
    return s_seen.completed;
}

namespace {
void *status_worker(void *) {
    thread_name_set("wifi-status");
    get_wifi_CurrentName(nullptr, nullptr);
    lv_async_cb_t changed;
    {
        std::lock_guard<std::mutex> lk(s_seen.lock);
        changed = s_seen.version != s_seen.asked_at ? s_seen.changed : nullptr;
        s_seen.changed = nullptr;
        s_seen.asking = false;
    }
    if (!changed) return nullptr;
    pthread_mutex_lock(&mutex);
    if (!ui_is_down()) lv_async_call(changed, nullptr);
    ui_unlock();
    return nullptr;
}

void disable_steps() {
    {
        // After an attempt that is still leaving its step, not in the middle of it.
        std::lock_guard<std::mutex> daemon(s_daemon_lock);
        WifiManage_pthread_close_wifi();
    }
    wifi_status_disabled();
}

void *disable_worker(void *) {
    thread_name_set("wifi-disable");
    disable_steps();
    return nullptr;
}
}  // namespace

void wifi_status_refresh(lv_async_cb_t changed) {
    {
        std::lock_guard<std::mutex> lk(s_seen.lock);
        if (changed) s_seen.changed = changed;
        if (s_seen.asking) return;
        s_seen.asking = true;
        s_seen.asked_at = s_seen.version;
    }
    if (worker_thread_start("wifi status", status_worker) == 0) return;
    std::lock_guard<std::mutex> lk(s_seen.lock);
    s_seen.asking = false;
    s_seen.changed = nullptr;
}

void wifi_status_disabling() {
    std::lock_guard<std::mutex> lk(s_seen.lock);
    ++s_seen.disabling;
    ++s_seen.epoch;
    if (s_seen.completed || !s_seen.name.empty()) ++s_seen.version;
    s_seen.completed = false;
    s_seen.name.clear();
}

void wifi_status_disabled() {
    std::lock_guard<std::mutex> lk(s_seen.lock);
    if (s_seen.disabling > 0) --s_seen.disabling;
    ++s_seen.epoch;
}

void wifi_disable_start() {
    wifi_status_disabling();
    if (worker_thread_start("wifi disable", disable_worker) != 0) disable_steps();
}
