// glint-shot: writes the picture the simulated printer shows (the shown framebuffer page,
// turned back to 1280x720) as an opaque RGB PNG. Usage: glint-shot --root DIR OUT.png
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/fb_page.h"

int main(int argc, char **argv) {
    std::string root, out;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--root") == 0 && i + 1 < argc)
            root = argv[++i];
        else
            out = argv[i];
    }
    if (root.empty() || out.empty()) {
        fprintf(stderr, "usage: glint-shot --root DIR OUT.png\n");
        return 2;
    }
    std::vector<uint32_t> px;
    std::string err;
    if (!fb_read_shown(root, &px, &err)) {
        fprintf(stderr, "glint-shot: %s\n", err.c_str());
        return 1;
    }
    // The panel shows colour only; alpha left by the UI is not part of the picture.
    std::vector<uint8_t> rgb(px.size() * 3);
    for (size_t i = 0; i < px.size(); ++i) {
        rgb[3 * i] = uint8_t(px[i] >> 16);
        rgb[3 * i + 1] = uint8_t(px[i] >> 8);
        rgb[3 * i + 2] = uint8_t(px[i]);
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = kSimScreenW;
    img.height = kSimScreenH;
    img.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&img, out.c_str(), 0, rgb.data(), kSimScreenW * 3, nullptr)) {
        fprintf(stderr, "glint-shot: cannot write %s: %s\n", out.c_str(), img.message);
        return 1;
    }
    printf("glint-shot: page %d of %s/dev/fb0 -> %s\n", fb_shown_page(root), root.c_str(),
           out.c_str());
    return 0;
}
