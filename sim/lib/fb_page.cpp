// Reading back the simulated framebuffer.
#include "lib/fb_page.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Maps the framebuffer file, picks one of its two stacked pages and copies it, rotated, into a
// landscape buffer. fb_read_shown drives the path: it checks the size, maps both pages, asks
// fb_shown_page which one counts and hands it to the rotation. The copy goes in 32x32 tiles
// because each landscape row runs down a portrait column, and whole rows would touch a new cache
// line at every pixel.
void fb_page_unturn(const uint32_t *portrait, size_t pitch_px, uint32_t *landscape) {
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < kSimScreenH; y0 += kTile)
        for (int x0 = 0; x0 < kSimScreenW; x0 += kTile)
            for (int y = y0; y < std::min(y0 + kTile, kSimScreenH); ++y)
                for (int x = x0; x < std::min(x0 + kTile, kSimScreenW); ++x)
                    landscape[size_t(y) * kSimScreenW + x] =
                        portrait[size_t(x) * pitch_px + (kSimFbPortraitW - 1 - y)];
}

int fb_shown_page(const std::string &root) {
    std::ifstream in(root + "/dev/fb0.yoffset");
    std::stringstream ss;
    ss << in.rdbuf();
    // Only 1280 selects page 1; any other number, or text that atoi turns into 0, selects page 0.
    return atoi(ss.str().c_str()) == kSimFbPortraitH ? 1 : 0;
}

bool fb_read_shown(const std::string &root, std::vector<uint32_t> *landscape, std::string *error) {
    std::string path = root + "/dev/fb0";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Checked before mapping, since reading a mapping beyond the end of its file raises SIGBUS.
    if (fd < 0 || fstat(fd, &st) != 0 || size_t(st.st_size) < kSimFbBytes) {
        if (error)
            *error = "cannot read " + path +
                     (fd < 0 ? std::string(": ") + strerror(errno) : ": too small");
        if (fd >= 0) close(fd);
        return false;
    }
    void *map = mmap(nullptr, kSimFbBytes, PROT_READ, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor.
    close(fd);
    if (map == MAP_FAILED) {
        if (error) *error = "cannot map " + path + ": " + strerror(errno);
        return false;
    }
    // The pointer counts 4-byte pixels, so page 1 starts 921600 pixels in.
    const auto *page =
        static_cast<const uint32_t *>(map) + size_t(fb_shown_page(root)) * kSimFbPageBytes / 4;
    landscape->resize(size_t(kSimScreenW) * kSimScreenH);
    fb_page_unturn(page, kSimFbPortraitW, landscape->data());
    munmap(map, kSimFbBytes);
    return true;
}
