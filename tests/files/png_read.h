// Reads a PNG file as RGBA bytes with libpng, for tests that check what was written.
#pragma once
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

struct PngPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // empty when the file did not open as a PNG
    const uint8_t *at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

inline PngPicture png_read_rgba(const std::string &path) {
    PngPicture pic;
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return pic;
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&img);
        return pic;
    }
    pic.width = int(img.width);
    pic.height = int(img.height);
    pic.rgba = std::move(px);
    return pic;
}
