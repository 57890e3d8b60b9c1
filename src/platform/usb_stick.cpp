// Stick detection. usbdev_scan runs on several threads; only it writes g_usb_dev.
#include "platform/usb_stick.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"

// Finds the mounted stick by matching names across two folders and publishes the name for other
// threads. usbdev_scan lists the "udisk_" mounts and the "sd" devices and takes the first device
// that has a mount of the same name. It writes that name to g_usb_dev under s_dev_mutex, and
// usb_dev_name copies it out under the same mutex. usb_stick_root builds on that copy, so callers
// never hold a pointer into the buffer.
char g_usb_dev[32];
std::atomic<int> usb_status{eUSB_OFF};
std::atomic<int> usb_dev_change{0};

namespace {
std::mutex s_dev_mutex;  // guards g_usb_dev
std::atomic<bool (*)()> s_print_reads_stick{nullptr};

constexpr size_t kMaxEntries = 5;

// Up to five entry names of `dir` that start with `prefix` (with `strip`: longer than it, prefix
// removed); false when the folder cannot be read.
bool list_with_prefix(const std::string &dir, const char *prefix, bool strip,
                      std::vector<std::string> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    size_t plen = strlen(prefix);
    // The cap counts matches, not entries read. With `strip`, "udisk_sda1" gives "sda1", and a
    // bare "udisk_" is skipped because nothing would be left of it.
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
    // Devices drive the outer loop: with devices sda and sda1 and the one mount sda1, sda finds no
    // partner and sda1 is chosen.
    for (const std::string &dev : devices) {
        for (const std::string &m : mounts) {
            if (dev != m) continue;
            // usb_dev_name locks and unlocks s_dev_mutex itself, so it has to run before the lock
            // below; the mutex is not recursive.
            std::string old = usb_dev_name();
            if (dev == old) return 0;
            // Asked before the lock: the print engine's check takes the reader lock itself.
            bool (*reads_stick)() = s_print_reads_stick.load();
            if (reads_stick && reads_stick()) usb_dev_change = 1;
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "usb changed\n");
            log_printf_lvl(LOG_LEVEL_WARN, "[ USB ] usb device change, %s -> %s\n", old.c_str(),
                           dev.c_str());
            std::lock_guard<std::mutex> lk(s_dev_mutex);
            size_t n = dev.size() < sizeof g_usb_dev - 1 ? dev.size() : sizeof g_usb_dev - 1;
            memcpy(g_usb_dev, dev.data(), n);
            g_usb_dev[n] = '\0';
            return 0;
        }
    }
    std::lock_guard<std::mutex> lk(s_dev_mutex);
    // After this the stored name is empty, so a stick that returns under its former name also
    // counts as a change.
    g_usb_dev[0] = '\0';
    return -1;
}

std::string usb_dev_name() {
    std::lock_guard<std::mutex> lk(s_dev_mutex);
    return std::string(g_usb_dev, strnlen(g_usb_dev, sizeof g_usb_dev));
}

std::string usb_stick_root() {
    std::string dev = usb_dev_name();
    return dev.empty() ? std::string() : USB_STICK_PREFIX + dev;
}

bool usb_is_stick_path(const char *path) {
    return path && strncmp(path, USB_STICK_PREFIX, sizeof USB_STICK_PREFIX - 1) == 0;
}

void usb_stick_set_print_reads_stick(bool (*fn)()) {
    s_print_reads_stick = fn;
}
