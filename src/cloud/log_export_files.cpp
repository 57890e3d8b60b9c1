// Collecting the logs and core dumps, copying them to the stick and packing the text logs.
// Everything runs on the export workers; no shell, no fixed temporary names.
#include "cloud/log_export_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "core/crash.h"

// Logical paths, resolved with dev_path() where they are opened.
const log_file_t LOG_FILES[9] = {
    {"/tmp/logs/app.log", true},            // logical path
    {"/tmp/logs/app.log.1", true},          // logical path
    {"/customer/logs/app.log", false},      // logical path
    {"/customer/logs/app.log.1", true},     // logical path
    {"/customer/logs/mcu.log", false},      // logical path
    {"/customer/logs/mcu.log.1", true},     // logical path
    {"/customer/logs/startup.log", false},  // logical path
    {"/customer/logs/crash.log", true},     // logical path
    {"/customer/logs/watchdog.log", true},  // logical path
};

// None of the names in LOG_FILES matches one of these patterns (crash_* needs the underscore that
// crash.log lacks), so a file is not listed twice. Keep that true when adding to either table,
// because the collector does not remove duplicates. A star does not match a slash, so subfolders
// are not searched.
const char *const LOG_GLOBS[3] = {
    "/customer/logs/crash_*",     // logical path
    "/customer/logs/log_*.txt*",  // logical path
    "/log_*.txt*",
};

namespace {
// A regular file, not a symlink.
bool is_regular(const std::string &real) {
    struct stat st {};
    // lstat looks at the link itself where stat would follow it, so a symlink to a regular file
    // fails S_ISREG and is left out.
    return lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The device root with the pattern characters escaped, so only the pattern's own part matches.
std::string escaped_root() {
    std::string out;
    for (char c : dev_root()) {
        // With a root of /tmp/dev[1] the result is /tmp/dev\[1], which glob reads as a literal
        // folder name instead of a character set.
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The logical path below "/" without its leading slash; empty when it would leave the folder
// it is copied into ("..", ".", empty components).
std::string relative_member(const std::string &logical) {
    // "/customer/logs/app.log" gives "customer/logs/app.log". "/a//b", "/a/../b" and "/a/" all
    // give an empty string, the last because the scan also visits the empty part after a trailing
    // slash.
    if (logical.size() < 2 || logical[0] != '/') return {};
    std::string rel = logical.substr(1);
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        std::string_view part(rel.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return {};
        start = end + 1;
    }
    return rel;
}

// Makes the real folder `dir` and the folders of `rel` below it, one by one; a component that
// exists must be a real folder (no symlink). True when all stand.
bool make_dirs_below(const std::string &dir, const std::string &rel) {
    // `rel` ends in a file name, which is not created: for "customer/logs/app.log" the loop makes
    // customer, then customer/logs, and returns when no further slash is found. `dir` itself must
    // already exist, since mkdir makes one level only.
    std::string at = dir;
    size_t start = 0;
    for (;;) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) return true;
        at += "/" + rel.substr(start, end - start);
        if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return false;
        struct stat st {};
        // EEXIST above says only that the name is taken, so its type is checked here. errno is set
        // by hand because lstat may have succeeded, and log_export_copy_tree prints errno as the
        // reason.
        if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        start = end + 1;
    }
}

// Opens a collected source for reading: regular files only, never through a symlink. -1 with
// errno set otherwise.
int open_source(const std::string &logical) {
    int fd = open(dev_path(logical).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // The check uses the open descriptor, not the path, so it describes the very file that will be
    // read even if the name is replaced in the meantime.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// One source into the real target path (created or truncated, never through a symlink).
bool copy_one(const std::string &logical, const std::string &target) {
    int in = open_source(logical);
    if (in < 0) return false;
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        // close may overwrite errno, so the reason for the failed open is kept across it for the
        // caller's message.
        int err = errno;
        close(in);
        errno = err;
        return false;
    }
    char buf[64 * 1024];
    bool ok = true;
    for (;;) {
        ssize_t r = read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0) break;
        if (!fd_write_all(out, buf, size_t(r))) {
            ok = false;
            break;
        }
    }
    // Keeps the error of the read or write loop. The steps below replace it only while `ok` still
    // holds, so the first failure is the one reported.
    int err = errno;
    // fsync makes the data reach the stick before the copy counts as done; a full or removed stick
    // may show its error only here or at close.
    if (fsync(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    close(in);
    errno = err;
    return ok;
}

// Adds the fixed files in table order. An absent file is never an error: `optional` only chooses
// between a debug and a warning message. No limit check is needed, as 9 entries fit well within
// LOG_EXPORT_MAX_ENTRIES.
void add_fixed(std::vector<log_export_entry_t> &list) {
    for (const log_file_t &f : LOG_FILES) {
        std::string real = dev_path(f.path);
        struct stat st {};
        if (lstat(real.c_str(), &st) != 0) {
            if (f.optional)
                log_printf_lvl(LOG_LEVEL_DEBUG, "[ LOG EXPORT ] %s absent (正常), skip\n", f.path);
            else
                log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] %s not present, skip\n", f.path);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] %s is not a regular file, skip\n",
                           f.path);
            continue;
        }
        list.push_back({f.path, false});
    }
}

// False when the list became full (the rest is dropped).
bool add_globs(std::vector<log_export_entry_t> &list) {
    const std::string root = escaped_root();
    // The length of the unescaped root, because the paths glob returns carry no escape characters.
    // With the root /tmp/dev[1] it is 11, and cutting 11 characters off a match leaves its logical
    // path, starting with a slash.
    const size_t root_len = dev_root().size();
    for (const char *pattern : LOG_GLOBS) {
        glob_t g{};
        int rc = glob((root + pattern).c_str(), 0, nullptr, &g);
        if (rc == GLOB_NOMATCH) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ LOG EXPORT ] %s no match (正常), skip\n", pattern);
            globfree(&g);
            continue;
        }
        if (rc != 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] glob %s failed (rc=%d), skip\n", pattern,
                           rc);
            globfree(&g);
            continue;
        }
        for (size_t i = 0; i < g.gl_pathc; i++) {
            std::string real = g.gl_pathv[i];
            if (!is_regular(real)) continue;
            // Checked before adding, and only for a file that would be added, so a list filled
            // exactly to the limit still returns true. glob sorts its matches by name, so the
            // later names are the ones dropped.
            if (int(list.size()) >= LOG_EXPORT_MAX_ENTRIES) {
                log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] 清单已满 (%d), %s 之后的略过\n",
                               LOG_EXPORT_MAX_ENTRIES, list.back().path.c_str());
                globfree(&g);
                return false;
            }
            list.push_back({real.substr(root_len), false});
        }
        globfree(&g);
    }
    return true;
}

// Core dumps get only the room the text logs left: with 9 fixed files and 5 matches there is room
// for 38 - 14 = 24. They are marked `coredump` so that a caller can tell them from text logs; the
// copy and tar functions below do not look at the mark.
void add_coredumps(std::vector<log_export_entry_t> &list) {
    int room = LOG_EXPORT_MAX_ENTRIES - int(list.size());
    if (room <= 0) return;
    auto paths = std::make_unique<char[][128]>(size_t(room));
    int n = coredump_list_files(paths.get(), room);
    if (n < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ LOG EXPORT ] coredump_list_files failed, export text logs only\n");
        return;
    }
    for (int i = 0; i < n; i++) list.push_back({paths[i], true});
}
}  // namespace

std::vector<log_export_entry_t> log_export_collect() {
    std::vector<log_export_entry_t> list;
    add_fixed(list);
    // The order sets the priority, since each step takes what the one before left. Once the
    // patterns overflow the list there is no room for core dumps, so that step is skipped.
    if (add_globs(list)) add_coredumps(list);
    log_printf_lvl(LOG_LEVEL_INFO, "[ LOG EXPORT ] collected %d file(s)\n", int(list.size()));
    return list;
}

// An entry that fails is counted and the loop goes on, so one bad file does not cost the others.
// An empty list returns 0.
int log_export_copy_tree(const std::vector<log_export_entry_t> &entries, const std::string &dest) {
    const std::string dir = dev_path(dest);
    int failed = 0;
    for (const log_export_entry_t &e : entries) {
        std::string rel = relative_member(e.path);
        if (rel.empty()) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] refused path: %s\n", e.path.c_str());
            failed++;
            continue;
        }
        // Folders come first, since opening the target does not create them. Both calls leave
        // errno describing their failure for the message below.
        if (!make_dirs_below(dir, rel) || !copy_one(e.path, dir + "/" + rel)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] copy %s failed: %s\n", e.path.c_str(),
                           strerror(errno));
            failed++;
        }
    }
    return failed;
}

int log_export_write_targz(const std::vector<log_export_entry_t> &entries, int fd) {
    archive *a = archive_write_new();
    if (!a) return -1;
    // Shared exit for failures of the archive as a whole. The error text belongs to the archive
    // object, so it is logged before the object is freed. `fd` stays open and remains the caller's
    // to close.
    auto fail = [&](const char *what) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] archive %s: %s\n", what,
                       archive_error_string(a) ? archive_error_string(a) : "?");
        archive_write_free(a);
        return -1;
    };
    if (archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
        archive_write_set_filter_option(a, "gzip", "compression-level", "1") != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(a) != ARCHIVE_OK ||
        archive_write_open_fd(a, fd) != ARCHIVE_OK)
        return fail("set-up");
    int members = 0;
    for (const log_export_entry_t &e : entries) {
        std::string rel = relative_member(e.path);
        // A refused path is treated like an unreadable file: the entry is skipped before its
        // header is written, so the archive stays well-formed.
        int in = rel.empty() ? -1 : open_source(e.path);
        struct stat st {};
        if (in < 0 || fstat(in, &st) != 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ LOG EXPORT ] cannot read %s, left out: %s\n",
                           e.path.c_str(), strerror(errno));
            if (in >= 0) close(in);
            continue;
        }
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, rel.c_str());
        archive_entry_copy_stat(entry, &st);
        // Only ARCHIVE_OK counts, so even a libarchive warning on a header ends the whole export
        // with -1.
        bool ok = archive_write_header(a, entry) == ARCHIVE_OK;
        char buf[64 * 1024];
        int64_t left = st.st_size;  // the header promised this many bytes
        while (ok && left > 0) {
            // Never reads beyond the size in the header, so lines appended to a live log meanwhile
            // are left out. A file of 100000 bytes takes reads of at most 65536 and then 34464.
            ssize_t r = read(in, buf, size_t(std::min<int64_t>(left, sizeof buf)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // Shrunk while packed: pad to the promised size.
                memset(buf, 0, sizeof buf);
                // Treated as if read, so the loop goes on with zeros until `left` reaches 0. A
                // read error takes the same path and does not fail the member.
                r = ssize_t(std::min<int64_t>(left, sizeof buf));
            }
            ok = archive_write_data(a, buf, size_t(r)) == r;
            left -= r;
        }
        archive_entry_free(entry);
        close(in);
        if (!ok) return fail("write");
        members++;
    }
    // Closing flushes the compressor and writes the end of the archive, so a full disk may show up
    // only here. It must succeed before the member count is returned.
    if (archive_write_close(a) != ARCHIVE_OK) return fail("close");
    archive_write_free(a);
    return members;
}

bool log_export_tmp_make(log_export_tmp_t *t) {
    std::string base = dev_path("/tmp");
    // The result is ignored because the folder normally exists; if it cannot be made, mkdtemp
    // fails next and reports it.
    mkdir(base.c_str(), 01777);
    std::string dir = base + "/vxm_log_upload.XXXXXX";
    if (!mkdtemp(dir.data())) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] mkdtemp failed: %s\n", strerror(errno));
        return false;
    }
    std::string file = dir + "/logs.XXXXXX.tar.gz";
    // The 7 is the length of ".tar.gz", which mkstemps needs to find the X's in front of it;
    // change both together. It fills in the name in place, so `file` then holds the real path.
    int fd = mkstemps(file.data(), 7);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ LOG EXPORT ] mkstemp failed: %s\n", strerror(errno));
        rmdir(dir.c_str());
        return false;
    }
    // `t` is filled only once everything exists, so after a failure it is unchanged and there is
    // nothing for the caller to remove.
    t->dir = dir;
    t->file = file;
    t->fd = fd;
    return true;
}

void log_export_tmp_remove(log_export_tmp_t *t) {
    if (t->fd >= 0) close(t->fd);
    t->fd = -1;
    // The file goes before its folder, since rmdir removes only an empty one. The fields are reset
    // afterwards, so a second call, or one on a fresh record, does nothing.
    if (!t->file.empty()) unlink(t->file.c_str());
    if (!t->dir.empty()) rmdir(t->dir.c_str());
    t->file.clear();
    t->dir.clear();
}
