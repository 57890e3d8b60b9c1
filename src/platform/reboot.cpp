// The one path of the program that may call reboot(2), and never does so while a device root
// is set.
#include "platform/reboot.h"

#include <sys/reboot.h>  // reboot(RB_AUTOBOOT), the fallback when init ignores us
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "platform/command.h"

namespace {
constexpr int kRebootWaitS = 15;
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
    // init's SIGTERM sets the exit flag: the program's own shutdown then joins this thread.
    for (int i = 0; i < kRebootWaitS * 10 && !G_ThreadExitFlag.load(); ++i) sleep_ms(100);
    if (G_ThreadExitFlag.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ reboot ] init took over: the program is stopping\n");
        return;
    }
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
