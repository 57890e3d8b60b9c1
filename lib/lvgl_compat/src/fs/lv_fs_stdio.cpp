// The standard-I/O driver on letter 'S': "S:/dir/file" opens <root>/dir/file with stdio, where
// the root is the program's device root ("" on the printer). Paths with a ".." component are
// refused so nothing above the root can be reached. State: the root string and the driver.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "../draw/lv_draw_internal.h"
#include "lv_fs.h"

namespace {

lv_fs_drv_t g_drv;
std::string g_root;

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

// The real path below the root, or "" (logged) when the path is refused.
std::string full_path(const char *path) {
    if (has_dotdot(path)) {
        lvd::log_warn("fs: refused path with \"..\": %s\n", path);
        return {};
    }
    return g_root + "/" + path;
}

void *fs_open(lv_fs_drv_t *, const char *path, lv_fs_mode_t mode) {
    const char *flags = mode == LV_FS_MODE_WR ? "wb" : mode == LV_FS_MODE_RD ? "rb" : "rb+";
    std::string full = full_path(path);
    if (full.empty()) return nullptr;
    FILE *f = std::fopen(full.c_str(), flags);
    if (!f)
        lvd::log_warn("fs: cannot open %s (%s): %s\n", full.c_str(), flags, std::strerror(errno));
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
    std::string full = full_path(path);
    if (full.empty()) return nullptr;
    DIR *d = opendir(full.c_str());
    if (!d) lvd::log_warn("fs: cannot list %s: %s\n", full.c_str(), std::strerror(errno));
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

void lv_fs_stdio_set_root(const char *root) {
    g_root = root ? root : "";
    while (!g_root.empty() && g_root.back() == '/') g_root.pop_back();
}
