// PNG writer for screenshots and tests: straight-alpha BGRA rows handed to libpng as RGBA.
// Opens and closes its own file; no state.
#include "lv_png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lv_draw_internal.h"

namespace {

// Writes a pixel buffer to a PNG file and leaves no partial file behind on failure.
// lv_png_write_argb8888 checks the arguments and owns the file, while write_rows drives libpng. An
// error inside libpng jumps from png_err back into write_rows, which returns false, so closing and
// removing the file happen in one place.
void png_err(png_structp png, png_const_charp msg) {
    lvd::log_warn("PNG write: %s\n", msg);
    png_longjmp(png, 1);
}

void png_warn_quiet(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: only plain values live in this frame.
bool write_rows(FILE *fp, const lv_color_t *px, int w, int h, int stride_px) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_err, png_warn_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < h; y++) {
        // The stride counts pixels, not bytes, and may exceed w; the rest of the row is skipped.
        auto row = reinterpret_cast<png_const_bytep>(px + (size_t)y * stride_px);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int lv_png_write_argb8888(const char *path, const lv_color_t *px, int w, int h, int stride_px) {
    if (!path || !px || w <= 0 || h <= 0 || stride_px < w) {
        lvd::log_warn("PNG write: bad arguments %dx%d stride %d\n", w, h, stride_px);
        return -1;
    }
    FILE *fp = std::fopen(path, "wb");
    if (!fp) {
        lvd::log_warn("PNG write: cannot create %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    bool ok = write_rows(fp, px, w, h, stride_px);
    // Buffered data may reach the disk only at this point, so a failed close means a failed write.
    if (std::fclose(fp) != 0) ok = false;
    if (!ok) {
        lvd::log_warn("PNG write: %s failed, removed\n", path);
        std::remove(path);
        return -1;
    }
    return 0;
}
