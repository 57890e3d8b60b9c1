// The DHCP client of an interface: found in the process table by its argument vector (never by
// a pattern over whole command lines), ended by a signal to that process, started in the
// background through the command runner with the system's udhcpc script.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/dev_path.h"
#include "base/log.h"
#include "network/wifi_manager.h"
#include "platform/command.h"
#include "platform/net_iface.h"

namespace {
constexpr int kMaxClients = 16;

// The arguments of /proc/PID/cmdline (at most 255 bytes, as the process walk reads them).
bool is_client_of(const char *proc_dir, const char *pid, const char *ifname) {
    char path[300];
    snprintf(path, sizeof path, "%s/%s/cmdline", proc_dir, pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    // A kernel thread has an empty command line and a process may end before it is read; neither
    // counts as a client.
    if (n <= 0) return false;
    buf[n] = '\0';
    std::string_view args(buf, size_t(n));
    size_t end = args.find('\0');
    std::string_view first = args.substr(0, end);
    size_t slash = first.rfind('/');
    // Compares just the last path component of the program name, so "/sbin/udhcpc" matches and
    // "udhcpc-helper" does not.
    if (first.substr(slash == std::string_view::npos ? 0 : slash + 1) != "udhcpc") return false;
    bool after_i = false;
    // Walks the zero-separated arguments, looking for the name right after "-i". For "udhcpc",
    // "-b", "-i", "wlan0" the first end is 6, "-i" sets `after_i`, and the next argument is
    // compared whole, so "wlan01" would not match. A final zero byte ends the walk.
    while (end != std::string_view::npos && end + 1 < args.size()) {
        size_t start = end + 1;
        end = args.find('\0', start);
        std::string_view arg =
            args.substr(start, end == std::string_view::npos ? end : end - start);
        if (after_i && arg == ifname) return true;
        after_i = arg == "-i";
    }
    return false;
}

std::string udhcpc_script() {
    return dev_path("/etc/init.d/udhcpc.script");
}
}  // namespace

// Stores at most `max` ids and returns how many were stored: 18 matches with room for 16 give 16.
// An unreadable process directory gives 0, which callers can't tell from no client running.
int dhcp_client_pids(const char *proc_dir, const char *ifname, pid_t *pids, int max) {
    DIR *d = opendir(proc_dir);
    if (!d) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] open %s failed: %s\n", proc_dir, strerror(errno));
        return 0;
    }
    int found = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        if (!is_client_of(proc_dir, e->d_name, ifname)) continue;
        if (found < max) pids[found] = pid_t(atoi(e->d_name));
        ++found;
    }
    closedir(d);
    return found < max ? found : max;
}

bool dhcp_client_running(const char *ifname) {
    pid_t pids[kMaxClients];
    return dhcp_client_pids(dev_path("/proc").c_str(), ifname, pids, kMaxClients) > 0;
}

void dhcp_client_end(const char *ifname) {
    pid_t pids[kMaxClients];
    int n = dhcp_client_pids(dev_path("/proc").c_str(), ifname, pids, kMaxClients);
    for (int i = 0; i < n; ++i) {
        // ESRCH means the process had already gone, which is the wanted result and is logged as
        // ended. SIGTERM is a request, and nothing here waits for the process to exit.
        if (kill(pids[i], SIGTERM) != 0 && errno != ESRCH)
            log_printf_lvl(LOG_LEVEL_WARN, "[ net ] udhcpc %d of %s not ended: %s\n", int(pids[i]),
                           ifname, strerror(errno));
        else
            log_printf_lvl(LOG_LEVEL_INFO, "[ net ] udhcpc %d of %s ended\n", int(pids[i]), ifname);
    }
}

bool dhcp_client_start(const char *ifname) {
    CommandOptions bg;
    // The client runs on in the background, so true means that it was launched, not that the
    // interface has an address.
    bg.wait = false;
    CommandResult r = command_run({"udhcpc", "-b", "-i", ifname, "-s", udhcpc_script()}, bg);
    if (r.status == -1) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] udhcpc for %s could not be started\n", ifname);
        return false;
    }
    return true;
}

void wifi_dhcp_restart() {
    const char *wlan = net_wlan_if();
    // A client that is still running keeps trying by itself, so it is left alone and no second one
    // is put on the same interface.
    if (dhcp_client_running(wlan)) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ wifi ] udhcpc 还在跑, 让它自己重试 (不介入)\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ wifi ] udhcpc 不在了, 重新拉起\n");
    dhcp_client_start(wlan);
}
