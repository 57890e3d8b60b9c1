// File-system dispatch: a path "X:rest" goes to the driver registered for letter X with "rest"
// (leading separators removed). Drivers are kept newest first; the list lives on the UI thread.
#include <cstring>
#include <vector>

#include "../draw/lv_draw_internal.h"
#include "lv_fs.h"

namespace {

// Routes file and folder calls to a driver chosen by the first character of the path. Opening
// looks the driver up, checks that it is ready, and on success stores the driver and its handle in
// the caller's struct; later calls go through that struct without another lookup. A null drv marks
// the struct as not open and gives LV_FS_RES_INV_PARAM, while an unset callback gives
// LV_FS_RES_NOT_IMP.
std::vector<lv_fs_drv_t *> g_drivers;  // newest first: a later registration of a letter wins

// Needs a non-empty path, which both open functions check first. "S:/dir/a.bin" becomes
// "dir/a.bin", and "S:" becomes an empty string.
const char *real_path(const char *path) {
    path++;  // the driver letter
    while (*path == ':' || *path == '/' || *path == '\\') path++;
    return path;
}

}  // namespace

// Run this before filling in the struct: the dispatch reads a null callback as not implemented,
// and a null ready_cb as ready.
void lv_fs_drv_init(lv_fs_drv_t *drv) {
    std::memset(drv, 0, sizeof(*drv));
}

// Keeps the pointer, not a copy, so the struct must stay alive while it is registered.
void lv_fs_drv_register(lv_fs_drv_t *drv) {
    g_drivers.insert(g_drivers.begin(), drv);
}

lv_fs_drv_t *lv_fs_get_drv(char letter) {
    for (lv_fs_drv_t *d : g_drivers)
        if (d->letter == letter) return d;
    return nullptr;
}

bool lv_fs_is_ready(char letter) {
    lv_fs_drv_t *d = lv_fs_get_drv(letter);
    if (!d) return false;
    return d->ready_cb ? d->ready_cb(d) : true;
}

lv_fs_res_t lv_fs_open(lv_fs_file_t *file_p, const char *path, lv_fs_mode_t mode) {
    // Cleared before the first check, so after a failed open later calls on file_p return an error
    // instead of using a stale handle.
    file_p->file_d = nullptr;
    file_p->drv = nullptr;
    if (!path || !path[0]) return LV_FS_RES_INV_PARAM;
    lv_fs_drv_t *drv = lv_fs_get_drv(path[0]);
    if (!drv) {
        lvd::log_warn("fs: no driver for letter '%c' (%s)\n", path[0], path);
        return LV_FS_RES_NOT_EX;
    }
    if (drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if (!drv->open_cb) return LV_FS_RES_NOT_IMP;
    void *fd = drv->open_cb(drv, real_path(path), mode);
    // A driver may report failure as null or as -1 cast to a pointer; neither is stored as a
    // handle.
    if (!fd || fd == reinterpret_cast<void *>(-1)) return LV_FS_RES_UNKNOWN;
    file_p->file_d = fd;
    file_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t *file_p) {
    if (!file_p->drv) return LV_FS_RES_INV_PARAM;
    if (!file_p->drv->close_cb) return LV_FS_RES_NOT_IMP;
    lv_fs_res_t res = file_p->drv->close_cb(file_p->drv, file_p->file_d);
    // Dropped even if close_cb reported an error, so a second close does not reach the driver.
    file_p->file_d = nullptr;
    file_p->drv = nullptr;
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t *file_p, void *buf, uint32_t btr, uint32_t *br) {
    if (br) *br = 0;
    if (!file_p->drv) return LV_FS_RES_INV_PARAM;
    if (!file_p->drv->read_cb) return LV_FS_RES_NOT_IMP;
    // A local counter lets the driver write its count even when br is null.
    uint32_t got = 0;
    lv_fs_res_t res = file_p->drv->read_cb(file_p->drv, file_p->file_d, buf, btr, &got);
    if (br) *br = got;
    return res;
}

lv_fs_res_t lv_fs_write(lv_fs_file_t *file_p, const void *buf, uint32_t btw, uint32_t *bw) {
    if (bw) *bw = 0;
    if (!file_p->drv) return LV_FS_RES_INV_PARAM;
    if (!file_p->drv->write_cb) return LV_FS_RES_NOT_IMP;
    uint32_t put = 0;
    lv_fs_res_t res = file_p->drv->write_cb(file_p->drv, file_p->file_d, buf, btw, &put);
    if (bw) *bw = put;
    return res;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t *file_p, uint32_t pos, lv_fs_whence_t whence) {
    if (!file_p->drv) return LV_FS_RES_INV_PARAM;
    if (!file_p->drv->seek_cb) return LV_FS_RES_NOT_IMP;
    return file_p->drv->seek_cb(file_p->drv, file_p->file_d, pos, whence);
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t *file_p, uint32_t *pos) {
    *pos = 0;
    if (!file_p->drv) return LV_FS_RES_INV_PARAM;
    if (!file_p->drv->tell_cb) return LV_FS_RES_NOT_IMP;
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t *rddir_p, const char *path) {
    rddir_p->dir_d = nullptr;
    rddir_p->drv = nullptr;
    if (!path || !path[0]) return LV_FS_RES_INV_PARAM;
    lv_fs_drv_t *drv = lv_fs_get_drv(path[0]);
    if (!drv) {
        lvd::log_warn("fs: no driver for letter '%c' (%s)\n", path[0], path);
        return LV_FS_RES_NOT_EX;
    }
    if (drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if (!drv->dir_open_cb) return LV_FS_RES_NOT_IMP;
    void *d = drv->dir_open_cb(drv, real_path(path));
    if (!d || d == reinterpret_cast<void *>(-1)) return LV_FS_RES_UNKNOWN;
    rddir_p->dir_d = d;
    rddir_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t *rddir_p, char *fn) {
    fn[0] = '\0';
    if (!rddir_p->drv || !rddir_p->dir_d) return LV_FS_RES_INV_PARAM;
    if (!rddir_p->drv->dir_read_cb) return LV_FS_RES_NOT_IMP;
    return rddir_p->drv->dir_read_cb(rddir_p->drv, rddir_p->dir_d, fn);
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t *rddir_p) {
    if (!rddir_p->drv || !rddir_p->dir_d) return LV_FS_RES_INV_PARAM;
    if (!rddir_p->drv->dir_close_cb) return LV_FS_RES_NOT_IMP;
    lv_fs_res_t res = rddir_p->drv->dir_close_cb(rddir_p->drv, rddir_p->dir_d);
    rddir_p->dir_d = nullptr;
    rddir_p->drv = nullptr;
    return res;
}

// Walks from the oldest driver: registering A, S and A again gives "AS". buf needs room for each
// distinct letter and the terminating zero.
char *lv_fs_get_letters(char *buf) {
    size_t i = 0;
    for (auto it = g_drivers.rbegin(); it != g_drivers.rend(); ++it) {
        if (std::memchr(buf, (*it)->letter, i))
            continue;  // a letter registered twice is listed once
        buf[i++] = (*it)->letter;
    }
    buf[i] = '\0';
    return buf;
}

// Scans back from the end and stops at a separator, so a dot in a folder name does not count:
// "a.d/file" gives "" and "x.tar.gz" gives "gz".
const char *lv_fs_get_ext(const char *fn) {
    size_t len = std::strlen(fn);
    for (size_t i = len; i > 0; i--) {
        if (fn[i - 1] == '.') return &fn[i];
        if (fn[i - 1] == '/' || fn[i - 1] == '\\') break;
    }
    return "";
}
