// The USB stick as the system mounts it: "/vendor/udisk_<dev>" for the block device
// "/dev/<dev>". Owns `g_usb_dev` (written only by usbdev_scan), the presence flag the network
// and USB supervision keeps, and the re-enumeration flag.
#pragma once
#include <atomic>

enum usb_status_t {
    eUSB_ON = 1,
    eUSB_OFF = 2,
};

// Device name of the mounted stick (the part of "/vendor/udisk_<name>" after "udisk_"), ""
// when none. A plain buffer: readers on other threads may see it while it changes.
extern char g_usb_dev[32];
// eUSB_ON while a stick is present, eUSB_OFF (the initial value) while none is; written by
// the supervision only.
extern std::atomic<int> usb_status;
// Set by the USB scan when the stick came back under another device name.
extern std::atomic<int> usb_dev_change;

// 0 when a stick is mounted ("/vendor/udisk_<name>" and "/dev/<name>" both exist, <name>
// starting with "sd"), -1 when none is or a folder cannot be read (then g_usb_dev is kept).
int usbdev_scan();
