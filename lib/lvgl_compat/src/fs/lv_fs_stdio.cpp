// The standard-I/O driver on letter 'S': "S:/dir/file" opens <root>/dir/file with stdio, where
// the root is the program's device root ("" on the printer: "/"). Below a device root every
// path is resolved beneath it by the kernel (openat2, RESOLVE_BENEATH) or, where the kernel
// lacks openat2, by a walk from the root one component at a time; either way ".." is refused
// and no symlink is followed, not even one that stays inside, so nothing outside the root is
// read, written or listed. With no device root the system's own links are followed, as nothing
// lies outside "/"; ".." is refused there too. State: the root string, the resolver choice and
// the driver.
#include "lv_fs_stdio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "../draw/lv_draw_internal.h"
#include "lv_fs.h"

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#else
struct open_how {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};
#define RESOLVE_NO_MAGICLINKS 0x02
#define RESOLVE_NO_SYMLINKS 0x04
#define RESOLVE_BENEATH 0x08
#endif
#ifndef SYS_openat2
#define SYS_openat2 437  // the same number on every architecture
#endif

namespace {

lv_fs_drv_t g_drv;
std::string g_root;
std::atomic<bool> g_force_walk{false};
std::atomic<bool> g_no_openat2{false};  // the kernel answered ENOSYS once

bool has_dotdot(std::string_view p) {
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = p.size();
        if (p.substr(i, j - i) == "..") return true;
        i = j + 1;
    }
    return false;
}

// The path as the logs show it.
std::string shown_path(const char *path) {
    return g_root + "/" + path;
}

const char *why(int err) {
    if (err == ELOOP) return "a symlink on the way (links are not followed below the root)";
    if (err == EXDEV) return "it leads out of the root";
    return std::strerror(err);
}

int openat2_beneath(int root, const char *rel, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;  // the kernel refuses a mode without O_CREAT
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0;; ++tries) {
        long fd = syscall(SYS_openat2, root, rel, &how, sizeof how);
        // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for a retry.
        if (fd >= 0 || errno != EAGAIN || tries == 8) return static_cast<int>(fd);
    }
}

// One component at a time from the root: folders opened with O_DIRECTORY | O_NOFOLLOW, the
// last one with O_NOFOLLOW, so a symlink anywhere on the way stops the walk.
int walk_beneath(int root, std::string_view rel, int flags, mode_t mode) {
    int dir = root;
    auto leave = [&](int fd) {
        int err = errno;
        if (dir != root) close(dir);
        errno = err;
        return fd;
    };
    std::string part;
    size_t i = 0;
    for (;;) {
        size_t j = rel.find('/', i);
        std::string_view comp = rel.substr(i, j == std::string_view::npos ? j : j - i);
        // The last component; trailing separators leave "." so a folder still lists.
        bool last = j == std::string_view::npos || rel.find_first_not_of('/', j) == rel.npos;
        if (comp == "..") {
            errno = EXDEV;
            return leave(-1);
        }
        part.assign(comp.empty() ? "." : comp);
        if (last) return leave(openat(dir, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!comp.empty() && comp != ".") {
            int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return leave(-1);
            if (dir != root) close(dir);
            dir = next;
        }
        i = j + 1;
    }
}

// A descriptor of `path` resolved beneath the root, or -1 with errno set.
int open_beneath(const char *path, int flags, mode_t mode) {
    if (has_dotdot(path)) {
        lvd::log_warn("fs: refused path with \"..\": %s\n", path);
        errno = EXDEV;
        return -1;
    }
    // With the file system's own root nothing lies outside it: the system's links are followed.
    if (g_root.empty()) {
        std::string abs = path[0] == '/' ? std::string(path) : "/" + std::string(path);
        return open(abs.c_str(), flags | O_CLOEXEC, mode);
    }
    // The root itself is the program's choice: a link there is followed.
    int root = open(g_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    std::string_view rel(path);
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    std::string rel_s(rel.empty() ? "." : rel);
    int fd = -1;
    bool walk = g_force_walk.load() || g_no_openat2.load();
    if (!walk) {
        fd = openat2_beneath(root, rel_s.c_str(), flags, mode);
        if (fd < 0 && errno == ENOSYS) g_no_openat2 = true;
        // ENOSYS: no openat2 in this kernel; EPERM may be a sandbox that forbids the call.
        walk = fd < 0 && (errno == ENOSYS || errno == EPERM);
    }
    if (walk) fd = walk_beneath(root, rel_s, flags, mode);
    int err = errno;
    close(root);
    errno = err;
    return fd;
}

void *fs_open(lv_fs_drv_t *, const char *path, lv_fs_mode_t mode) {
    const char *flags = mode == LV_FS_MODE_WR ? "wb" : mode == LV_FS_MODE_RD ? "rb" : "rb+";
    int oflags = mode == LV_FS_MODE_WR   ? O_WRONLY | O_CREAT | O_TRUNC
                 : mode == LV_FS_MODE_RD ? O_RDONLY
                                         : O_RDWR;
    int fd = open_beneath(path, oflags, 0666);
    FILE *f = fd < 0 ? nullptr : fdopen(fd, flags);
    if (!f) {
        int err = errno;
        if (fd >= 0) close(fd);
        lvd::log_warn("fs: cannot open %s (%s): %s\n", shown_path(path).c_str(), flags, why(err));
    }
    return f;
}

lv_fs_res_t fs_close(lv_fs_drv_t *, void *f) {
    return std::fclose(static_cast<FILE *>(f)) == 0 ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

lv_fs_res_t fs_read(lv_fs_drv_t *, void *f, void *buf, uint32_t btr, uint32_t *br) {
    auto *fp = static_cast<FILE *>(f);
    *br = (uint32_t)std::fread(buf, 1, btr, fp);
    return std::ferror(fp) ? LV_FS_RES_FS_ERR : LV_FS_RES_OK;
}

lv_fs_res_t fs_write(lv_fs_drv_t *, void *f, const void *buf, uint32_t btw, uint32_t *bw) {
    auto *fp = static_cast<FILE *>(f);
    *bw = (uint32_t)std::fwrite(buf, 1, btw, fp);
    return *bw == btw ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

lv_fs_res_t fs_seek(lv_fs_drv_t *, void *f, uint32_t pos, lv_fs_whence_t whence) {
    int w = whence == LV_FS_SEEK_CUR ? SEEK_CUR : whence == LV_FS_SEEK_END ? SEEK_END : SEEK_SET;
    return std::fseek(static_cast<FILE *>(f), (long)pos, w) == 0 ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

lv_fs_res_t fs_tell(lv_fs_drv_t *, void *f, uint32_t *pos) {
    long p = std::ftell(static_cast<FILE *>(f));
    if (p < 0) return LV_FS_RES_FS_ERR;
    *pos = (uint32_t)p;
    return LV_FS_RES_OK;
}

void *fs_dir_open(lv_fs_drv_t *, const char *path) {
    int fd = open_beneath(path, O_RDONLY | O_DIRECTORY, 0);
    DIR *d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        int err = errno;
        if (fd >= 0) close(fd);
        lvd::log_warn("fs: cannot list %s: %s\n", shown_path(path).c_str(), why(err));
    }
    return d;
}

// Next entry name, folders with a leading '/', "" after the last one.
lv_fs_res_t fs_dir_read(lv_fs_drv_t *, void *d, char *fn) {
    fn[0] = '\0';
    while (dirent *e = readdir(static_cast<DIR *>(d))) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Names longer than the caller's buffer are cut, never written past it.
        size_t at = 0;
        if (e->d_type == DT_DIR) fn[at++] = '/';
        size_t n = std::min(std::strlen(e->d_name), (size_t)LV_FS_MAX_FN_LENGTH - 1 - at);
        std::memcpy(fn + at, e->d_name, n);
        fn[at + n] = '\0';
        break;
    }
    return LV_FS_RES_OK;
}

lv_fs_res_t fs_dir_close(lv_fs_drv_t *, void *d) {
    return closedir(static_cast<DIR *>(d)) == 0 ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

}  // namespace

void lv_fs_stdio_init(void) {
    if (lv_fs_get_drv('S') == &g_drv) return;
    lv_fs_drv_init(&g_drv);
    g_drv.letter = 'S';
    g_drv.open_cb = fs_open;
    g_drv.close_cb = fs_close;
    g_drv.read_cb = fs_read;
    g_drv.write_cb = fs_write;
    g_drv.seek_cb = fs_seek;
    g_drv.tell_cb = fs_tell;
    g_drv.dir_open_cb = fs_dir_open;
    g_drv.dir_read_cb = fs_dir_read;
    g_drv.dir_close_cb = fs_dir_close;
    lv_fs_drv_register(&g_drv);
}

void lvd::fs_stdio_force_walk(bool on) {
    g_force_walk = on;
}

void lv_fs_stdio_set_root(const char *root) {
    g_root = root ? root : "";
    while (!g_root.empty() && g_root.back() == '/') g_root.pop_back();
}
