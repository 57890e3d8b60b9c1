// The cloud's names on top of the LAN link's place and component walk.
#include "cloud/cloud_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "base/dev_path.h"

namespace {
// Marks a stick's entry in CLOUD_VENDOR_DIR; what follows it is the device name, so "udisk_sda1"
// gives "sda1".
constexpr std::string_view kUsbPrefix = "udisk_";

// Accepts one path component. The bytes are read as unsigned char because a UTF-8 byte of 0x80 or
// more would be negative as a signed char and fail the control character test.
bool component_ok(std::string_view seg) {
    if (seg.empty() || seg.size() > CLOUD_SEGMENT_MAX || seg == "." || seg == "..") return false;
    for (unsigned char c : seg)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
    return true;
}

// substr clamps to the length of `s`, so a shorter `s` compares unequal and nothing is read past
// its end.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}
}  // namespace

// Returns at most `max` device names in readdir order, which is not sorted; a directory that
// cannot be opened gives an empty list.
std::vector<std::string> cloud_usb_sticks(size_t max) {
    std::vector<std::string> out;
    DIR *d = opendir(dev_path(CLOUD_VENDOR_DIR).c_str());
    if (!d) return out;
    while (out.size() < max) {
        dirent *e = readdir(d);
        if (!e) break;
        std::string_view name = e->d_name;
        if (name.size() <= kUsbPrefix.size() || !starts_with(name, kUsbPrefix)) continue;
        // Copied because d_name may be overwritten by the next readdir.
        std::string dev(name.substr(kUsbPrefix.size()));
        if (sdcp_usb_dev_ok(dev.c_str())) out.push_back(std::move(dev));
    }
    closedir(d);
    return out;
}

// Checks `rel` component by component and rebuilds it in the place. One trailing slash is dropped,
// so "a/b/" becomes "a/b", while "/a" and "a//b" fail on their empty component. `*out` is written
// only on success.
bool cloud_place_from_rel(int storage, const std::string &root, const std::string &devname,
                          std::string_view rel, bool allow_root, sdcp_place_t *out) {
    if (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
    if (rel.empty() && !allow_root) return false;
    sdcp_place_t place;
    place.storage = storage;
    place.root = root;
    place.devname = devname;
    while (!rel.empty()) {
        size_t slash = rel.find('/');
        std::string_view seg = rel.substr(0, slash);
        if (!component_ok(seg)) return false;
        if (!place.rel.empty()) place.rel += '/';
        place.rel.append(seg);
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
        if (rel.empty()) return false;  // "a//" or a second trailing slash
    }
    if (place.logical().size() > SDCP_PATH_MAX) return false;
    *out = std::move(place);
    return true;
}

// Looks the leaf up relative to its opened parent directory without following a link, so a symlink
// to a regular file does not count as one.
bool cloud_place_is_regular_file(const sdcp_place_t &place) {
    std::string leaf;
    sdcp_fd parent(sdcp_place_open_parent(place, &leaf));
    struct stat st;
    return parent.ok() && fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

// The length test keeps the pointer inside the view, which need not end in a null; strncasecmp
// reads at most the last four bytes and ignores case.
bool cloud_name_is_vxm(std::string_view name) {
    if (name.size() < 4) return false;
    return strncasecmp(name.data() + name.size() - 4, ".vxm", 4) == 0;
}

// Takes a path relative to local storage, a full path under the local or a stick's root, or
// "usb/..." for whichever stick holds the file. `*out` is set only when None is returned.
cloud_name_fault cloud_print_name_resolve(std::string_view name, sdcp_place_t *out) {
    // Refuses two dots in a row anywhere, so even "a..b.vxm" is a bad name.
    if (name.find("..") != std::string_view::npos) return cloud_name_fault::BadName;
    sdcp_place_t place;
    std::string_view usb_rest;
    bool usb = false;
    // Both USB spellings are tested first; otherwise "usb/x.vxm" would be taken as a local folder
    // and "/usb/x.vxm" as a full path.
    if (starts_with(name, "usb/")) {
        usb = true;
        usb_rest = name.substr(4);
    } else if (starts_with(name, "/usb/")) {
        usb = true;
        usb_rest = name.substr(5);
    }
    if (usb) {
        if (usb_rest.empty()) return cloud_name_fault::BadName;
        // Records that some stick accepted the path, which picks the fault when none holds the
        // file.
        bool any_valid = false;
        // The first stick with a regular file at this path wins.
        for (const std::string &dev : cloud_usb_sticks(SIZE_MAX)) {
            sdcp_place_t candidate;
            if (!cloud_place_from_rel(SDCP_STORAGE_USB, SDCP_USB_ROOT_PREFIX + dev, dev, usb_rest,
                                      false, &candidate))
                continue;
            any_valid = true;
            if (cloud_place_is_regular_file(candidate)) {
                place = std::move(candidate);
                break;
            }
        }
        if (place.root.empty())
            return any_valid ? cloud_name_fault::UsbNotFound : cloud_name_fault::BadName;
    } else if (!name.empty() && name.front() == '/') {
        // The added slash stops a sibling directory whose name merely begins with the root's from
        // matching.
        const std::string local = std::string(SDCP_LOCAL_ROOT) + "/";
        if (starts_with(name, local)) {
            if (!cloud_place_from_rel(SDCP_STORAGE_LOCAL, SDCP_LOCAL_ROOT, "",
                                      name.substr(local.size()), false, &place))
                return cloud_name_fault::BadName;
        } else if (starts_with(name, SDCP_USB_ROOT_PREFIX)) {
            std::string_view rest = name.substr(strlen(SDCP_USB_ROOT_PREFIX));
            size_t slash = rest.find('/');
            if (slash == std::string_view::npos) return cloud_name_fault::BadName;
            std::string dev(rest.substr(0, slash));
            if (!sdcp_usb_dev_ok(dev.c_str()) ||
                !cloud_place_from_rel(SDCP_STORAGE_USB, SDCP_USB_ROOT_PREFIX + dev, dev,
                                      rest.substr(slash + 1), false, &place))
                return cloud_name_fault::BadName;
        } else {
            return cloud_name_fault::BadName;
        }
    } else if (!cloud_place_from_rel(SDCP_STORAGE_LOCAL, SDCP_LOCAL_ROOT, "", name, false,
                                     &place)) {
        return cloud_name_fault::BadName;
    }
    // The stick search has already made this test for its match.
    if (!usb && !cloud_place_is_regular_file(place)) return cloud_name_fault::NotFound;
    // Views place.rel, so it must be used before `place` is moved out.
    std::string_view leaf = place.rel;
    if (size_t slash = leaf.rfind('/'); slash != std::string_view::npos)
        leaf.remove_prefix(slash + 1);
    if (!cloud_name_is_vxm(leaf)) return cloud_name_fault::NotPrintable;
    *out = std::move(place);
    return cloud_name_fault::None;
}
