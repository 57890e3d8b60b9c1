// Sanitizer reports into the log folders (see the header): the report path set through the
// sanitizer runtime's interface, and its death callback copying the report before the end.
#include "core/sanitizer_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GLINT_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GLINT_HAS_SANITIZER 1
#endif
#endif

#ifdef GLINT_HAS_SANITIZER
#include <sanitizer/common_interface_defs.h>  // report path and death callback
#endif

#include <atomic>

namespace {
std::atomic<int> s_reporting{0};
}

#if defined(__SANITIZE_ADDRESS__)
#define GLINT_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLINT_HAS_ASAN 1
#endif
#endif

#ifdef GLINT_HAS_ASAN
// The runtime's hook, called when it starts printing an error report.
extern "C" void __asan_on_error() {
    s_reporting.store(1);
}
#endif

namespace {

#ifdef GLINT_HAS_SANITIZER
constexpr size_t kPathMax = 512;
char s_base[kPathMax];    // the report path without ".<pid>", as the runtime takes it
char s_report[kPathMax];  // the file the runtime writes
char s_flash[kPathMax];   // its copy on flash

// Runs once the report is complete, just before the runtime ends the process: no allocation,
// no lock.
void copy_report() {
    int in = open(s_report, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    int out = open(s_flash, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buf[4096];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) {
        if (out >= 0 && !fd_write_all(out, buf, size_t(n))) {
            close(out);
            out = -1;
        }
        fd_write_all(2, buf, size_t(n));
    }
    close(in);
    if (out >= 0) {
        fsync(out);
        close(out);
    }
    log_mark_raw("[ sanitizer ] the report is in the log folder: sanitizer", int(getpid()));
    log_flush_persistent_crash();
}

bool env_names_log_path() {
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char *v = getenv(name);
        if (v && strstr(v, "log_path=")) return true;
    }
    return false;
}

bool set_path(char (&out)[kPathMax], const std::string &text) {
    if (text.size() >= kPathMax) return false;
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}
#endif

}  // namespace

bool sanitizer_report_running() {
    return s_reporting.load() != 0;
}

bool sanitizer_build() {
#ifdef GLINT_HAS_SANITIZER
    return true;
#else
    return false;
#endif
}

void sanitizer_log_init() {
#ifdef GLINT_HAS_SANITIZER
    if (env_names_log_path()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ sanitizer ] reports go where the environment says\n");
        return;
    }
    // The runtime cannot open a report file in a missing folder, and would lose the report.
    std::error_code ec;
    for (const char *dir : {"/tmp/logs", "/customer/logs"})  // logical paths
        std::filesystem::create_directories(dev_path(dir), ec);
    std::string pid = std::to_string(getpid());
    if (!set_path(s_base, dev_path("/tmp/logs/sanitizer")) ||
        !set_path(s_report, std::string(s_base) + "." + pid) ||
        !set_path(s_flash, dev_path("/customer/logs/sanitizer") + "." + pid)) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ sanitizer ] log folder path too long, reports stay on "
                       "standard error\n");
        return;
    }
    __sanitizer_set_report_path(s_base);
    __sanitizer_set_death_callback(copy_report);
    log_printf_lvl(LOG_LEVEL_INFO, "[ sanitizer ] reports go to %s\n", s_report);
#endif
}
