// Small shared helpers of the core. reboot_graceful is the one path of the program that
// may call reboot(2), and never does so while a device root is set.
#include "base/utils.h"

#include <sys/reboot.h>  // reboot(RB_AUTOBOOT), the fallback when init ignores us
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/clock.h"
#include "platform/command.h"
#include "base/dev_path.h"

namespace {
constexpr int kRebootWaitS = 15;
}

uint32_t get_tick_count() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

int CtoF(int celsius) {
    double f = 32 + celsius * 1.8;
    // Converting an out-of-range double to int is undefined; a corrupt reading must not be.
    if (f >= double(INT_MAX)) return INT_MAX;
    if (f <= double(INT_MIN)) return INT_MIN;
    return int(f);
}

int storage_read(const char *mnt_path, uint64_t *total, uint64_t *used, uint64_t *avail) {
    std::string path = dev_path(mnt_path ? mnt_path : "/mnt");
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) {
        int err = errno;
        perror("statvfs failed");
        log_printf_lvl(LOG_LEVEL_WARN, "[storage] statvfs %s failed: %s\n", path.c_str(),
                       strerror(err));
        if (total) *total = 0;
        if (used) *used = 0;
        return -1;
    }
    uint64_t frag = st.f_frsize;
    if (total) *total = frag * st.f_blocks;
    if (used) *used = frag * (st.f_blocks - st.f_bfree);
    if (avail) *avail = frag * st.f_bavail;
    return 0;
}

void reboot_graceful(const char *why) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ reboot ] %s: 交给 init 收尾 (SIGTERM -> sync -> reboot)\n",
                   why ? why : "-");
    log_flush_persistent();
    sync();
    CommandResult r = command_run({"reboot"});
    if (r.status != 0)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ reboot ] 呼叫 /sbin/reboot 失败 (rc=%d), 等逾时後硬重启\n", r.status);
    for (int i = 0; i < kRebootWaitS; ++i) sleep_ms(1000);
    if (dev_root_is_set()) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ reboot ] init took no action in %d s; device root %s is set, "
                       "reboot(2) skipped\n",
                       kRebootWaitS, dev_root().c_str());
        return;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ reboot ] init %d 秒没有接手, 改用 reboot(2) 硬重启\n",
                   kRebootWaitS);
    sync();
    reboot(RB_AUTOBOOT);
    log_printf_lvl(LOG_LEVEL_ERROR, "[ reboot ] reboot(2) 也失败了: %s\n", strerror(errno));
}
