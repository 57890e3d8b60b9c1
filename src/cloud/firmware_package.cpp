// The checks and the unpacking of a downloaded firmware package. The archive is read in-process
// with libarchive and every member is judged before anything is written: a package that could
// place a file outside the update folder, or a link or a device node into it, is refused whole.
#include "cloud/firmware_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "files/update_manager.h"

namespace fs = std::filesystem;

// Takes a downloaded .tar.gz from its name check to an unpacked tree in the update folder.
// firmware_package_install drives the run: the file becomes .tmp, is measured, weighed against the
// free space and listed, then becomes .verified and is extracted. Listing and extraction read the
// archive separately but share member_accepted, so both passes judge a member by the same rules.
// Extraction fills a staging folder and then renames the top-level entries into place. The suffix
// on disk records how far a run came, and firmware_download_cleanup_leftovers finds interrupted
// runs by it.
int (*firmware_statvfs)(const char *path, struct statvfs *out) = ::statvfs;

namespace {

constexpr std::string_view kPackageSuffix = ".tar.gz";

// Frees the reader on every return path of the functions that hold one; unique_ptr does not call
// it for a null pointer, so a failed allocation needs no extra case.
struct archive_closer {
    void operator()(archive *a) const { archive_read_free(a); }
};
using archive_ptr = std::unique_ptr<archive, archive_closer>;

// Switches on gzip and tar alone, so other compressions are not decoded. libarchive still reads an
// uncompressed tar with this setup, which is why list_open_reader asks for the filter too. Null
// when no reader could be allocated; callers test that before opening.
archive_ptr package_reader() {
    archive_ptr a(archive_read_new());
    if (!a) return a;
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    return a;
}

fw_member_kind member_kind(archive_entry *e) {
    // Links are asked for before the file type: a hard link in a tar can carry the type of a
    // regular file, and the switch alone would then pass it as FW_MEMBER_FILE.
    if (archive_entry_hardlink(e)) return FW_MEMBER_HARDLINK;
    if (archive_entry_symlink(e)) return FW_MEMBER_SYMLINK;
    switch (archive_entry_filetype(e)) {
        case AE_IFREG:
            return FW_MEMBER_FILE;
        case AE_IFDIR:
            return FW_MEMBER_DIR;
        case AE_IFLNK:
            return FW_MEMBER_SYMLINK;
        default:
            return FW_MEMBER_OTHER;
    }
}

// The member's name without "." and empty components; the caller has checked it.
std::vector<std::string> components(std::string_view name) {
    // "./a//b/" gives {"a", "b"}: the ".", the empty part between the slashes and the one after
    // the last slash are dropped. "./" gives an empty vector, which extract_into skips.
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(at, end - at);
        if (!part.empty() && part != ".") out.emplace_back(part);
        at = end + 1;
    }
    return out;
}

// Judges the member at the reader's position; fills `refused` on refusal.
bool member_accepted(archive_entry *e, std::string *refused) {
    const char *name = archive_entry_pathname(e);
    // A missing name is judged as "", which firmware_member_check refuses, so after acceptance the
    // pathname is known to be non-null.
    fw_member_verdict v = firmware_member_check(name ? name : "", member_kind(e));
    if (v == FW_MEMBER_OK) return true;
    *refused = name ? name : "";
    log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] package member refused (%s): \"%s\"\n",
                   firmware_member_verdict_name(v), refused->c_str());
    return false;
}

// Reads every header and skips every body, so a cut or corrupt stream is found here too.
int list_open_reader(archive *a, fw_listing_t *out) {
    *out = fw_listing_t{};
    for (;;) {
        archive_entry *e = nullptr;
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] package listing failed: %s\n",
                           archive_error_string(a) ? archive_error_string(a) : "?");
            return -1;
        }
        // The filter is known once the first header has been read, so the test sits here and runs
        // for the first member. Without it a plain tar that merely carries the .tar.gz name would
        // pass.
        if (out->members == 0 && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] package is not gzip-compressed\n");
            return -1;
        }
        ++out->members;
        if (!member_accepted(e, &out->refused)) return -1;
        // A member without a declared size, or with size 0 such as a folder, adds nothing to the
        // sum the second space check uses.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
            out->total_size += static_cast<unsigned long long>(archive_entry_size(e));
        // Skipping still pulls the body through the gzip decoder, so a stream cut in the middle of
        // a file fails here, before anything is unpacked.
        if (archive_read_data_skip(a) != ARCHIVE_OK) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] package listing failed: %s\n",
                           archive_error_string(a) ? archive_error_string(a) : "?");
            return -1;
        }
    }
    return 0;
}

bool has_suffix(std::string_view s, std::string_view suffix) {
    // The length is compared first: with a shorter string the subtraction would wrap and substr
    // would throw. "tar.gz" (6 characters) against ".tar.gz" (7) is simply false.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void remove_file(const std::string &path) {
    // A file that is already gone counts as removed, so callers may clear names that were not
    // there. Other failures are logged and the caller goes on.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[ OTA ] remove %s failed: %s\n", path.c_str(),
                       strerror(errno));
}

// Writes one regular member below `dir` (no links exist there, so no component is followed
// outside it).
bool write_member(archive *a, const std::string &dir, const std::vector<std::string> &parts,
                  mode_t perm) {
    std::string path = dir;
    // Creates the parent folders, since an archive may list "a/b/f" without entries for "a" and
    // "a/b". An existing folder is fine; if a file has that name, the next mkdir or the open
    // fails.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        path += "/" + parts[i];
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    path += "/" + parts.back();
    // The mode keeps the execute bits, drops group and other write and the set-id bits, and leaves
    // the owner able to read and write: 0777 becomes 0755, 0444 becomes 0644, before the umask.
    // O_TRUNC lets a later member of the same name replace the earlier content.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                  (perm & 0755) | 0600);
    if (fd < 0) return false;
    std::vector<char> buf(64 * 1024);
    bool ok = true;
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n == 0) break;
        // Any negative result ends the copy, warnings included, so a body that was not read
        // cleanly fails the extraction.
        if (n < 0) {
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the rest is offered again from `done`; an
        // interrupted call is repeated without moving on.
        for (la_ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (close(fd) != 0) ok = false;
    return ok;
}

bool make_dirs(const std::string &dir, const std::vector<std::string> &parts) {
    std::string path = dir;
    for (const std::string &p : parts) {
        path += "/" + p;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir says when a regular file has the name. The final lstat catches
    // that for the last component; for an earlier one the next mkdir has already failed.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Unpacks every member into `staging`; the top-level names land in `tops`.
bool extract_into(const std::string &path, const std::string &staging,
                  std::set<std::string> *tops) {
    archive_ptr a = package_reader();
    if (!a || archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] cannot open %s: %s\n", path.c_str(),
                       a && archive_error_string(a.get()) ? archive_error_string(a.get()) : "?");
        return false;
    }
    for (;;) {
        archive_entry *e = nullptr;
        int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) return true;
        if (r < ARCHIVE_WARN) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] extract: %s\n",
                           archive_error_string(a.get()) ? archive_error_string(a.get()) : "?");
            return false;
        }
        // Judged again: the file on disk is what is unpacked, not what was listed.
        std::string refused;
        if (!member_accepted(e, &refused)) return false;
        std::vector<std::string> parts = components(archive_entry_pathname(e));
        if (parts.empty()) continue;  // "./" itself
        // The set keeps one name per tree: "p/a" and "p/b" both give "p", so
        // firmware_package_extract renames "p" once. The name goes in before the write; after a
        // failure the caller moves nothing.
        tops->insert(parts.front());
        // member_accepted has passed this entry, so what is not a folder here is a regular file.
        bool ok = member_kind(e) == FW_MEMBER_DIR
                      ? make_dirs(staging, parts)
                      : write_member(a.get(), staging, parts, archive_entry_perm(e));
        if (!ok) {
            log_printf_lvl(
                LOG_LEVEL_ERROR, "[ OTA ] extract %s failed: %s\n", archive_entry_pathname(e),
                archive_error_string(a.get()) ? archive_error_string(a.get()) : strerror(errno));
            return false;
        }
    }
}

}  // namespace

fw_member_verdict firmware_member_check(std::string_view name, fw_member_kind kind) {
    // The kind is judged before the name, so a link is refused however harmless its name looks.
    // The text of a name is then checked component by component: "a/../b" gives FW_MEMBER_PARENT,
    // while "..a" or "a..b" passes, because ".." has to be the whole component.
    if (kind == FW_MEMBER_SYMLINK || kind == FW_MEMBER_HARDLINK) return FW_MEMBER_LINK;
    if (kind != FW_MEMBER_FILE && kind != FW_MEMBER_DIR) return FW_MEMBER_SPECIAL;
    if (name.empty() || name.find('\0') != std::string_view::npos) return FW_MEMBER_EMPTY_NAME;
    if (name.front() == '/') return FW_MEMBER_ABSOLUTE;
    size_t at = 0;
    bool named = false;
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(at, end - at);
        if (part == "..") return FW_MEMBER_PARENT;
        if (!part.empty() && part != ".") named = true;
        at = end + 1;
    }
    // "./" may stand for the package's own top folder; a file needs a name.
    if (!named && kind == FW_MEMBER_FILE) return FW_MEMBER_EMPTY_NAME;
    return FW_MEMBER_OK;
}

const char *firmware_member_verdict_name(fw_member_verdict v) {
    // No default case, so a compiler with switch warnings on can point out a verdict added without
    // text; the "?" below serves values outside the enum.
    switch (v) {
        case FW_MEMBER_OK:
            return "ok";
        case FW_MEMBER_EMPTY_NAME:
            return "no name";
        case FW_MEMBER_ABSOLUTE:
            return "absolute name";
        case FW_MEMBER_PARENT:
            return "'..' in the name";
        case FW_MEMBER_LINK:
            return "link";
        case FW_MEMBER_SPECIAL:
            return "not a file or folder";
    }
    return "?";
}

int firmware_package_list(const std::string &path, fw_listing_t *out) {
    archive_ptr a = package_reader();
    if (!a || archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] cannot open %s: %s\n", path.c_str(),
                       a && archive_error_string(a.get()) ? archive_error_string(a.get()) : "?");
        *out = fw_listing_t{};
        return -1;
    }
    return list_open_reader(a.get(), out);
}

int firmware_package_list_memory(const void *data, size_t size, fw_listing_t *out) {
    // `data` must stay valid until the return, as the reader works on the caller's bytes and does
    // not copy them at opening.
    archive_ptr a = package_reader();
    *out = fw_listing_t{};
    if (!a || archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) return -1;
    return list_open_reader(a.get(), out);
}

int firmware_free_space(const std::string &dir, unsigned long long *avail) {
    struct statvfs st;
    // f_bavail leaves out the blocks reserved for root. The cast widens before multiplying:
    // 4096-byte units times 1048576 free ones are 4 GiB, one more than 32 bits can hold.
    if (firmware_statvfs(dir.c_str(), &st) != 0) return -1;
    *avail = static_cast<unsigned long long>(st.f_frsize) * st.f_bavail;
    return 0;
}

int firmware_package_extract(const std::string &path, const std::string &base) {
    // The staging folder lies inside `base` so that the moves below stay on one file system;
    // rename cannot cross to another.
    const std::string staging = base + "/" + FW_STAGING_NAME;
    std::error_code ec;
    fs::remove_all(staging, ec);
    // mkdir must create the folder itself: if remains of an earlier run could not be removed, it
    // fails here and old files do not mix with the new ones.
    if (mkdir(staging.c_str(), 0755) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] mkdir %s failed: %s\n", staging.c_str(),
                       strerror(errno));
        return -1;
    }
    std::set<std::string> tops;
    bool ok = extract_into(path, staging, &tops);
    // Only whole trees move into place, each with one rename.
    std::vector<std::string> moved;
    for (auto it = tops.begin(); ok && it != tops.end(); ++it) {
        const std::string from = staging + "/" + *it, to = base + "/" + *it;
        // An entry named like the staging folder would make the remove_all below delete the tree
        // being moved, and one named like the package would delete the package itself. Both are
        // refused before anything under that name is touched.
        if (*it == FW_STAGING_NAME || to == path) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] package entry %s clashes\n", it->c_str());
            ok = false;
            break;
        }
        // rename does not replace a folder that has content, so the older entry has to go first.
        fs::remove_all(to, ec);
        if (rename(from.c_str(), to.c_str()) != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] rename %s -> %s failed: %s\n", from.c_str(),
                           to.c_str(), strerror(errno));
            ok = false;
            break;
        }
        moved.push_back(to);
    }
    // A failure at the third entry takes back the two already moved, so a half-installed package
    // does not stay in `base`.
    if (!ok)
        for (const std::string &m : moved) fs::remove_all(m, ec);
    fs::remove_all(staging, ec);
    return ok ? 0 : -1;
}

fw_install_step firmware_package_install(const std::string &path, const std::string &base) {
    if (!has_suffix(path, kPackageSuffix)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] 只接受 .tar.gz 套件, abort: %s\n", path.c_str());
        // Only the exact name is ever removed here, and only a package of the wrong kind.
        remove_file(path);
        return FW_INSTALL_NAME;
    }
    // For "x.tar.gz" the names are "x.tar.gz.tmp" and "x.tar.gz.verified". Leftovers under both
    // are cleared before the package takes the first one; if that rename fails, the package stays
    // where it was.
    const std::string tmp = path + ".tmp", verified = path + ".verified";
    remove_file(tmp);
    remove_file(verified);
    if (rename(path.c_str(), tmp.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] rename %s -> .tmp failed\n", path.c_str());
        return FW_INSTALL_RENAME;
    }
    struct stat st;
    if (stat(tmp.c_str(), &st) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] post-rename stat failed: %s\n", strerror(errno));
        remove_file(tmp);
        return FW_INSTALL_SIZE;
    }
    const long size = long(st.st_size);
    if (size < FW_PACKAGE_MIN_SIZE) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] post-rename sanity failed (size=%ld)\n", size);
        remove_file(tmp);
        return FW_INSTALL_SIZE;
    }
    unsigned long long avail = 0;
    // A failed query does not stop the install: both space checks are then left out and a full
    // disk would show up as a failed extraction.
    const bool space_known = firmware_free_space(base, &avail) == 0;
    if (!space_known) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ OTA ] statvfs %s failed: %s, 跳过空间检查\n",
                       base.c_str(), strerror(errno));
    } else {
        // Ten times the packed size plus the margin is a cheap first estimate, made before the
        // whole archive is read: a 50 MiB package needs 508 MiB free.
        const unsigned long long need =
            10ULL * static_cast<unsigned long long>(size) + FW_SPACE_MARGIN;
        if (avail < need) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ OTA ] %s 空间不足: 可用 %llu KB, 解开 %ld KB 的套件约需 %llu KB\n",
                           base.c_str(), avail / 1024, size / 1024, need / 1024);
            remove_file(tmp);
            return FW_INSTALL_SPACE;
        }
        log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] 空间检查通过: %s 可用 %llu KB, 需要约 %llu KB\n",
                       base.c_str(), avail / 1024, need / 1024);
    }
    fw_listing_t listing;
    if (firmware_package_list(tmp, &listing) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] pre-extract verify failed (ret=%d): tar -tzf %s\n",
                       -1, tmp.c_str());
        remove_file(tmp);
        return FW_INSTALL_LIST;
    }
    // The compressed size says little about the unpacked one: the members' own sizes count too.
    if (space_known) {
        // The second check uses the declared sizes and a fresh query. If the 50 MiB package
        // declares 700 MiB it now needs 708 MiB, although the first check was content with 508.
        // Should this query fail, the install goes on.
        const unsigned long long need = listing.total_size + FW_SPACE_MARGIN;
        if (firmware_free_space(base, &avail) == 0 && avail < need) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ OTA ] %s 空间不足: 可用 %llu KB, 解开 %ld KB 的套件约需 %llu KB\n",
                           base.c_str(), avail / 1024, size / 1024, need / 1024);
            remove_file(tmp);
            return FW_INSTALL_SPACE;
        }
    }
    if (rename(tmp.c_str(), verified.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] rename .tmp -> .verified failed\n");
        remove_file(tmp);
        return FW_INSTALL_VERIFIED;
    }
    // Extraction opens the file again under its .verified name, so the rename has to come first. A
    // failure from here on leaves that file in place, unlike the earlier steps.
    int ret = firmware_package_extract(verified, base);
    log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] tar -xzf %s -> %s done, ret = %d\n", verified.c_str(),
                   base.c_str(), ret);
    if (ret != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] extract failed, 保留 %s 供检视, 下次开机清掉\n",
                       verified.c_str());
        return FW_INSTALL_EXTRACT;
    }
    remove_file(verified);
    return FW_INSTALL_OK;
}

void firmware_download_cleanup_leftovers() {
    // Must not run beside an install, since it would delete the .tmp or .verified file in use. A
    // package still named .tar.gz does not match and stays.
    const std::string base = dev_path(UPDATE_OTA_BASE);
    std::error_code ec;
    std::vector<fs::path> doomed;
    // The paths are collected first and removed afterwards, because deleting entries while the
    // iterator is open leaves it unspecified what it still returns. A folder that cannot be opened
    // sets `ec`, and the loop does not start.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (has_suffix(name, ".tmp") || has_suffix(name, ".verified") ||
            name == UPDATE_FOLDER_NAME || name == FW_STAGING_NAME)
            doomed.push_back(it->path());
    }
    for (const fs::path &p : doomed) {
        std::error_code rm;
        fs::remove_all(p, rm);
        if (rm)
            log_printf_lvl(LOG_LEVEL_WARN, "[ OTA ] 清理 %s 失败: %s\n", p.c_str(),
                           rm.message().c_str());
        else
            log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] 已清理 %s\n", p.c_str());
    }
}
