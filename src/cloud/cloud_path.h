// How the cloud's file names land in storage: local files relative to "/mnt/path" (or absolute
// below it), stick files under the virtual "usb/" prefix or absolute below "/vendor/udisk_<dev>".
// Every name becomes a place of the LAN link's resolver and is opened component by component
// without following a link; ".." is never accepted. Used by the remote print and the file list.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "network/sdcp/sdcp_path.h"

inline constexpr const char *CLOUD_VENDOR_DIR = "/vendor";  // logical path
// One name of a cloud path: the file system's own limit, not the LAN link's shorter one.
inline constexpr size_t CLOUD_SEGMENT_MAX = 255;

enum class cloud_name_fault {
    None,
    BadName,      // "..", an empty or bad component, outside the two roots, too long
    UsbNotFound,  // no stick holds the file
    NotFound,     // missing, a link on the way, or not a regular file
    NotPrintable  // a regular file without the ".vxm" extension
};

// The device names of the mounted sticks: entries of "/vendor" named "udisk_" and at least one
// more character that pass the device rule, in directory order, at most `max`.
std::vector<std::string> cloud_usb_sticks(size_t max);

// A place below `root` from a relative path of plain components (no empty, ".", ".."
// component, trailing "/" allowed). `allow_root`: an empty path names the root itself.
bool cloud_place_from_rel(int storage, const std::string &root, const std::string &devname,
                          std::string_view rel, bool allow_root, sdcp_place_t *out);

// True when the place is a regular file (no link anywhere on its way).
bool cloud_place_is_regular_file(const sdcp_place_t &place);

// True when `name` ends in ".vxm" in any letter case.
bool cloud_name_is_vxm(std::string_view name);

// The remote print's "fileName": "usb/<rest>" or "/usb/<rest>" (the first stick in "/vendor"
// order holding <rest>), an absolute name below "/mnt/path" or "/vendor/udisk_<dev>", else a
// name relative to "/mnt/path". The result must be a regular ".vxm" file.
cloud_name_fault cloud_print_name_resolve(std::string_view name, sdcp_place_t *out);
