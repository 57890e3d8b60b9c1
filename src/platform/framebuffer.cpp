// Framebuffer access: the device node with its ioctls, or the desktop's plain file whose pan
// is a text file beside it. The rest of the port sees the same geometry either way.
#include "platform/framebuffer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/dev_path.h"
#include "platform/mi_sdk.h"

namespace {

// Geometry of the desktop file (two stacked 720 x 1280 ARGB8888 pages) and the made-up
// physical address the software 2D engine knows it by.
constexpr unsigned kFileXres = 720;
constexpr unsigned kFileYres = 1280;
constexpr unsigned long kFilePhys = 0x0800'0000ul;

int fd = -1;
int yoffset_fd = -1;  // desktop only
bool is_device = false;
fb_fix_screeninfo finfo;
fb_var_screeninfo vinfo;
uint8_t *framebuffer = nullptr;

void close_all() {
    if (fd >= 0) close(fd);
    if (yoffset_fd >= 0) close(yoffset_fd);
    fd = yoffset_fd = -1;
}

unsigned read_file_yoffset() {
    char text[16] = {};
    ssize_t n = pread(yoffset_fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    return strtoul(text, nullptr, 10) == vinfo.yres ? vinfo.yres : 0;
}

// The desktop file: fixed page geometry, as many rows as the file holds.
int file_info(const struct stat &st) {
    std::string path = dev_path("/dev/fb0.yoffset");
    yoffset_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (yoffset_fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ fbdev ] open %s failed: %s\n", path.c_str(),
                       strerror(errno));
        return -1;
    }
    memset(&finfo, 0, sizeof finfo);
    memset(&vinfo, 0, sizeof vinfo);
    finfo.smem_start = kFilePhys;
    finfo.smem_len = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(st.st_size);
    finfo.line_length = kFileXres * 4;
    vinfo.xres = vinfo.xres_virtual = kFileXres;
    vinfo.yres = kFileYres;
    vinfo.yres_virtual = finfo.smem_len / finfo.line_length;
    vinfo.bits_per_pixel = 32;
    vinfo.yoffset = read_file_yoffset();
    return 0;
}

int file_pan(unsigned yoffset) {
    char text[16];
    int n = snprintf(text, sizeof text, "%u", yoffset);
    // Readers take only a value that is a whole page offset, so the moment between the
    // write and the cut is harmless.
    if (pwrite(yoffset_fd, text, size_t(n), 0) != n || ftruncate(yoffset_fd, n) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ fbdev ] pan to %u: write of fb0.yoffset failed: %s\n",
                       yoffset, strerror(errno));
        return -1;
    }
    return 0;
}

// Both screen buffers black and transparent. The desktop's plain file is cleared by punching
// its blocks out (it reads as zeros at once, for the viewer too) rather than by writing every
// page of its mapping.
void clear_pages() {
    if (!is_device &&
        fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(finfo.smem_len)) == 0)
        return;
    memset(framebuffer, 0, finfo.smem_len);
}

}  // namespace

int sstar_fbdev_check_geometry(const fb_var_screeninfo &v, const fb_fix_screeninfo &f) {
    uint64_t page = uint64_t(v.yres) * f.line_length;
    bool ok = v.bits_per_pixel == 32 && v.xres > 0 && v.yres > 0 && v.xres <= 4096 &&
              v.yres <= 4096 && f.line_length >= uint64_t(v.xres) * 4 && f.line_length % 4 == 0 &&
              v.yres_virtual >= 2 * v.yres && f.smem_len >= 2 * page;
    if (!ok)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ fbdev ] unusable geometry: %ux%u (virtual height %u), %u bpp, line %u "
                       "bytes, %u bytes; "
                       "need two 32-bit pages\n",
                       v.xres, v.yres, v.yres_virtual, v.bits_per_pixel, f.line_length, f.smem_len);
    return ok ? 0 : -1;
}

int sstar_fbdev_init(void) {
    std::string path = dev_path("/dev/fb0");
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        log_printf("ERR %s -> [%d]\n", __FILE__, __LINE__);
        log_printf_lvl(LOG_LEVEL_ERROR, "[ fbdev ] open %s failed: %s\n", path.c_str(),
                       strerror(errno));
        close_all();
        return -1;
    }
    is_device = S_ISCHR(st.st_mode);
    int info = is_device ? ((ioctl(fd, FBIOGET_FSCREENINFO, &finfo) == 0 &&
                             ioctl(fd, FBIOGET_VSCREENINFO, &vinfo) == 0)
                                ? 0
                                : -1)
                         : (S_ISREG(st.st_mode) ? file_info(st) : -1);
    if (info != 0) {
        log_printf("ERR %s -> [%d]\n", __FILE__, __LINE__);
        close_all();
        return -1;
    }
    log_printf(">>>>>> %dx%d, %dbpp\n", int(vinfo.xres), int(vinfo.yres),
               int(vinfo.bits_per_pixel));
    if (sstar_fbdev_check_geometry(vinfo, finfo) != 0) {
        close_all();
        return -1;
    }
    void *map = mmap(nullptr, finfo.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ fbdev ] mmap of %u bytes failed: %s\n", finfo.smem_len,
                       strerror(errno));
        close_all();
        return -1;
    }
    framebuffer = static_cast<uint8_t *>(map);
    if (mi_soft_phys_register(finfo.smem_start, framebuffer, finfo.smem_len) != MI_SUCCESS) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ fbdev ] physical range %lx (%u bytes) already taken\n",
                       finfo.smem_start, finfo.smem_len);
        sstar_fbdev_deinit();
        return -1;
    }
    clear_pages();
    if (vinfo.yoffset != 0 && vinfo.yoffset != vinfo.yres) vinfo.yoffset = 0;
    log_printf("%p <-> %lx\n", static_cast<void *>(framebuffer), finfo.smem_start);
    return 0;
}

void sstar_fbdev_deinit(void) {
    if (framebuffer) {
        mi_soft_phys_unregister(finfo.smem_start);
        munmap(framebuffer, finfo.smem_len);
        framebuffer = nullptr;
    }
    close_all();
}

bool sstar_fbdev_is_open(void) {
    return framebuffer != nullptr;
}
unsigned sstar_fbdev_get_xres(void) {
    return vinfo.xres;
}
unsigned sstar_fbdev_get_yres(void) {
    return vinfo.yres;
}
unsigned sstar_fbdev_get_line_length(void) {
    return finfo.line_length;
}
unsigned sstar_fbdev_get_yoffset(void) {
    return vinfo.yoffset;
}

uint8_t *sstar_fbdev_get_current_buffer(void) {
    if (!framebuffer) return nullptr;
    return framebuffer + size_t(vinfo.yoffset) * finfo.line_length;
}

uint64_t sstar_fbdev_page_phys(int page) {
    return finfo.smem_start + (page ? uint64_t(vinfo.yres) * finfo.line_length : 0);
}

int sstar_fbdev_pan(unsigned yoffset) {
    if (fd < 0) return -1;
    fb_var_screeninfo v = vinfo;
    v.yoffset = yoffset;
    int rc = is_device ? ioctl(fd, FBIOPAN_DISPLAY, &v) : file_pan(yoffset);
    if (rc != 0) {
        if (is_device)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ fbdev ] FBIOPAN_DISPLAY to %u failed: %s\n", yoffset,
                           strerror(errno));
        return -1;
    }
    vinfo.yoffset = yoffset;
    return 0;
}
