// Stick detection. usbdev_scan runs on several threads; only it writes g_usb_dev.
#include "platform/usb_stick.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"

char g_usb_dev[32];
std::atomic<int> usb_status{eUSB_OFF};
std::atomic<int> usb_dev_change{0};

namespace {
constexpr size_t kMaxEntries = 5;

// Up to five entry names of `dir` that start with `prefix` (with `strip`: longer than it, prefix
// removed); false when the folder cannot be read.
bool list_with_prefix(const std::string &dir, const char *prefix, bool strip,
                      std::vector<std::string> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    size_t plen = strlen(prefix);
    while (dirent *e = readdir(d)) {
        if (out.size() >= kMaxEntries) break;
        if (strncmp(e->d_name, prefix, plen) != 0) continue;
        if (strip && e->d_name[plen] == '\0') continue;
        out.emplace_back(strip ? e->d_name + plen : e->d_name);
    }
    closedir(d);
    return true;
}
}  // namespace

int usbdev_scan() {
    std::vector<std::string> mounts, devices;
    if (!list_with_prefix(dev_path("/vendor"), "udisk_", true, mounts)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "opendir usb path failed : %s\n", strerror(errno));
        return -1;
    }
    if (!list_with_prefix(dev_path("/dev"), "sd", false, devices)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "opendir dev path failed : %s\n", strerror(errno));
        return -1;
    }
    for (const std::string &dev : devices) {
        for (const std::string &m : mounts) {
            if (dev != m) continue;
            if (dev == g_usb_dev) return 0;
            log_printf_lvl(LOG_LEVEL_WARN, "[ USB ] usb device change, %s -> %s\n", g_usb_dev,
                           dev.c_str());
            size_t n = dev.size() < sizeof g_usb_dev - 1 ? dev.size() : sizeof g_usb_dev - 1;
            memcpy(g_usb_dev, dev.data(), n);
            g_usb_dev[n] = '\0';
            return 0;
        }
    }
    g_usb_dev[0] = '\0';
    return -1;
}
