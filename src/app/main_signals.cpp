// Signal handlers of the start-up and the crash handler's put-back: only an atomic store,
// signal(), alarm(), write(), nanosleep() and the lock-free log copies. Paths and the boards'
// put-back frames are made before any signal can arrive.
#include "app/main_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/utils.h"
#include "cloud/camera/camera.h"
#include "core/crash.h"
#include "core/ui_thread.h"
#include "core/sanitizer_log.h"
#include "machine/board/board_traffic_log.h"
#include "machine/board/board_uart.h"  // the put-back frames

namespace {
char g_backlight_value[512];
char g_panel_power_value[512];
char g_panel_pwdn_value[512];

void copy_path(char *dst, size_t n, const std::string &src) {
    size_t len = src.size() < n - 1 ? src.size() : n - 1;
    memcpy(dst, src.data(), len);
    dst[len] = '\0';
}

void write_line(const char *path, const char *value) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t rc = write(fd, value, 2);
    (void)rc;
    close(fd);
}

void write_stderr(const char *s) {
    ssize_t rc = write(2, s, strlen(s));
    (void)rc;
}

// The forced exit's and a crash's put-back: neither can wait for the shutdown's, so the boards
// get the prebuilt frames straight away.
void put_back_now(const char *said) {
    log_mark_raw(said, uart_exit_put_back_send());
}
constexpr char kQuitPutBack[] = "[ quit ] put-back frames written to the boards:";
void put_back_at_crash() {
    put_back_now("[crash] put-back frames written to the boards:");
}
}  // namespace

void main_signals_prepare() {
    copy_path(g_backlight_value, sizeof g_backlight_value,
              dev_path("/sys/class/gpio/gpio40/value"));
    copy_path(g_panel_power_value, sizeof g_panel_power_value,
              dev_path("/sys/class/gpio/gpio17/value"));
    copy_path(g_panel_pwdn_value, sizeof g_panel_pwdn_value,
              dev_path("/sys/class/gpio/gpio41/value"));
    uart_exit_put_back_prepare();
    crash_handler_set_put_back(put_back_at_crash);
}

void main_signals_install() {
    struct sigaction sa {};
    sa.sa_handler = Main_SignalHandle;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void Main_SignalHandle(int sig) {
    log_mark_raw("[ signal ] graceful exit requested, signal", sig);
    if (sig != SIGINT && sig != SIGTERM) return;
    thread_exit_request();
    ui_loop_wake();  // the UI loop may be asleep until its next timer
    signal(SIGALRM, Main_QuitAlarmHandle);
    alarm(15);
}

void Main_QuitAlarmHandle(int) {
    // A sanitizer report under way ends the process itself once written: cutting it short would
    // lose its stack. It gets one more period.
    static volatile sig_atomic_t report_waited = 0;
    if (sanitizer_report_running() && !report_waited) {
        report_waited = 1;
        write_stderr("[ quit ] a sanitizer report is being written, waiting for it\n");
        alarm(15);
        return;
    }
    // Whatever held the shutdown up, nothing is left lit, moving or heating: the boards hear it
    // first, while the process still can.
    int crash_sig = crash_handler_in_progress();
    if (crash_sig) {
        write_stderr("[ quit ] deinit timeout while handling a crash, re-raising for coredump\n");
        put_back_now(kQuitPutBack);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, crash_sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        signal(crash_sig, SIG_DFL);
        raise(crash_sig);
        _exit(1);
    }
    write_stderr("[ quit ] deinit timeout, force _exit\n");
    put_back_now(kQuitPutBack);
    log_mark_raw("[ quit ] deinit timeout, force _exit", -1);
    log_flush_persistent_crash();
    mcu_log_flush_crash();
    camera_emergency_close();
    write_line(g_backlight_value, "0");
    write_line(g_panel_power_value, "0");
    write_line(g_panel_pwdn_value, "1");
    // The ordered shutdown did not finish (the links, the cloud and the LAN link may not have
    // closed): the supervisor must not read this as a clean exit.
    _exit(MAIN_FORCED_EXIT_STATUS);
}
