// The USB stick as the system mounts it: "/vendor/udisk_<dev>" for the block device
// "/dev/<dev>". Owns `g_usb_dev` (written only by usbdev_scan), the presence flag the network
// and USB supervision keeps, and the re-enumeration flag.
#pragma once
#include <atomic>

enum usb_status_t {
    eUSB_ON = 1,
    eUSB_OFF = 2,
};

#include <string>

// Device name of the mounted stick (the part of "/vendor/udisk_<name>" after "udisk_"), ""
// when none. Written under a lock by usbdev_scan; read it through usb_dev_name().
extern char g_usb_dev[32];
// eUSB_ON while a stick is present, eUSB_OFF (the initial value) while none is; written by
// the supervision only.
extern std::atomic<int> usb_status;
// Set by the USB scan when the stick came back under another device name.
extern std::atomic<int> usb_dev_change;

// 0 when a stick is mounted ("/vendor/udisk_<name>" and "/dev/<name>" both exist, <name>
// starting with "sd"), -1 when none is or a folder cannot be read (then g_usb_dev is kept).
int usbdev_scan();

// A copy of `g_usb_dev`, taken under its lock; "" when no stick is mounted.
std::string usb_dev_name();
// The logical mount folder of the stick, "/vendor/udisk_" + `g_usb_dev`; "" when none.
std::string usb_stick_root();
// The logical prefix of every stick path.
constexpr const char USB_STICK_PREFIX[] = "/vendor/udisk_";  // of a logical path
// True when `path` is a logical stick path (starts with USB_STICK_PREFIX).
bool usb_is_stick_path(const char *path);

// Asked by usbdev_scan when the stick's device name changes: true when the running print reads
// its file from a stick, so `usb_dev_change` is set. The print engine installs it; it takes its
// own reader lock.
void usb_stick_set_print_reads_stick(bool (*fn)());
