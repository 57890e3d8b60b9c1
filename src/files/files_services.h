// The USB-stick and update services other subsystems call, as stand-ins until the files
// subsystem lands; the stick detection is real. Owns `g_usb_dev` (written only by usbdev_scan).
#pragma once

// Device name of the mounted stick (the part of "/vendor/udisk_<name>" after "udisk_"), ""
// when none. A plain buffer: readers on other threads may see it while it changes.
extern char g_usb_dev[32];

// 0 when a stick is mounted ("/vendor/udisk_<name>" and "/dev/<name>" both exist, <name>
// starting with "sd"), -1 when none is or a folder cannot be read (then g_usb_dev is kept).
int usbdev_scan();
// Imports the light-uniformity calibration files from the stick.
void Light_uniformity_test();
// Starts one update check.
void start_thread_update_checker();
