// The checks of a downloaded firmware package and its unpacking, without any screen: the name,
// the size, the free space, the archive listing (regular files and folders only) and the
// staged extraction into the cloud update folder. Paths here are real paths (dev_path applied).
#pragma once
#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A package smaller than this is no package.
constexpr long FW_PACKAGE_MIN_SIZE = 1024;
// Room kept free beyond what unpacking needs.
constexpr unsigned long long FW_SPACE_MARGIN = 8388608ULL;
// The extraction's staging folder inside the update folder; removed with the other leftovers.
constexpr const char *FW_STAGING_NAME = ".unpack";

// Seam: the free-space query (statvfs unless a test installs another).
extern int (*firmware_statvfs)(const char *path, struct statvfs *out);

// What a member of the package is, as far as the check is concerned.
enum fw_member_kind {
    FW_MEMBER_FILE,
    FW_MEMBER_DIR,
    FW_MEMBER_SYMLINK,
    FW_MEMBER_HARDLINK,
    FW_MEMBER_OTHER
};

// The verdict on one member: 0 accepted, else why it refuses the whole package.
enum fw_member_verdict {
    FW_MEMBER_OK = 0,
    FW_MEMBER_EMPTY_NAME,
    FW_MEMBER_ABSOLUTE,
    FW_MEMBER_PARENT,   // a ".." component
    FW_MEMBER_LINK,     // symbolic or hard link
    FW_MEMBER_SPECIAL,  // device node, FIFO, socket
};
fw_member_verdict firmware_member_check(std::string_view name, fw_member_kind kind);
const char *firmware_member_verdict_name(fw_member_verdict v);

// The package's members summed up by a listing.
struct fw_listing_t {
    size_t members = 0;
    unsigned long long total_size = 0;  // the sizes the members declare
    std::string refused;                // the first refused member's name, "" when none
};

// Lists a gzip-compressed tar package, reading it to the end. 0 when every member is accepted
// and the archive is whole; -1 otherwise (`out->refused` names a refused member).
int firmware_package_list(const std::string &path, fw_listing_t *out);
// The same over bytes in memory (the fuzz target and tests).
int firmware_package_list_memory(const void *data, size_t size, fw_listing_t *out);

// Free space of `dir` for unprivileged users in bytes: 0, or -1 when it cannot be read.
int firmware_free_space(const std::string &dir, unsigned long long *avail);

// Unpacks the package into a staging folder inside `base`, then moves each top-level entry into
// `base` (an older entry of that name is removed first). On failure nothing of the package is
// left in `base`. 0, or -1.
int firmware_package_extract(const std::string &path, const std::string &base);

// Steps of the check and hand-over of a downloaded package (`path` inside `base`); the value of
// firmware_package_install names the one that failed.
enum fw_install_step {
    FW_INSTALL_OK = 0,
    FW_INSTALL_NAME,      // not ".tar.gz"
    FW_INSTALL_RENAME,    // to ".tmp"
    FW_INSTALL_SIZE,      // cannot stat, or too small
    FW_INSTALL_SPACE,     // not enough room
    FW_INSTALL_LIST,      // listing failed or a member refused
    FW_INSTALL_VERIFIED,  // rename to ".verified"
    FW_INSTALL_EXTRACT,
};
// Runs the checks in order and unpacks; on success the ".verified" file is gone and the
// package's tree is in `base`. Every failure is logged; the ".tmp" file is removed where the
// step says, a failed extraction keeps ".verified" for inspection until the next start.
fw_install_step firmware_package_install(const std::string &path, const std::string &base);

// At start-up: removes what an interrupted download left in the cloud update folder
// ("*.tmp", "*.verified", the unpacked product folder and the staging folder).
void firmware_download_cleanup_leftovers();
