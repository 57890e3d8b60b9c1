// The process time zone: UTC until a detached worker learns the IANA zone name from an
// IP-geolocation service; the UI thread then turns it into a POSIX TZ rule and applies it.
// Owns g_tz_mutex (guards the two zone texts) and at most one detection thread at a time.
#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct tz_entry_t {
    const char *iana;  // nullptr in the closing row
    const char *rule;
};

// 28 zones, then an empty row.
extern const tz_entry_t kTzTable[29];

extern std::mutex g_tz_mutex;
// Zone found by the worker, not yet applied; empty when none (under g_tz_mutex).
extern char g_pending_iana[64];
// Zone last applied; empty while the process runs on "UTC0" (under g_tz_mutex).
extern char g_active_tz[64];
// 1 while a detection runs or after one succeeded; 0 before the first and after a give-up.
extern std::atomic<int> g_detect_done;

// Sets TZ to "UTC0" and applies it. Called once at start-up.
void timezone_init();
// Starts the detection worker unless one runs or one succeeded. Called on every network-up.
void timezone_request_detect();
// Applies the queued zone, if any. UI thread only, outside the UI lock.
void timezone_apply_pending();

// The geolocation service: the host and port given here, else PRINTER_TZ_HOST and
// PRINTER_TZ_PORT from the environment, else "ip-api.com" port 80; read when a detection
// starts. A nullptr host (or port 0) forgets the value given here.
void timezone_set_service(const char *host, int port);

// True while a detection worker runs.
bool timezone_detect_running();
// Blocks until no detection worker runs.
void timezone_detect_wait();

// The TZ rule of `iana` from kTzTable (exact, case-sensitive), nullptr when absent.
const char *timezone_rule_for(std::string_view iana);
// Seconds to wait after failed try `failed_try` (1-based): 3, 6, 12, ... capped at 60.
int timezone_retry_delay_s(int failed_try);
// The zone name of a whole HTTP reply (headers and JSON body), at most 63 characters;
// logs why and returns nothing when the reply holds none.
std::optional<std::string> timezone_parse_reply(std::string_view reply);
