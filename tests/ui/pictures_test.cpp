// The compiled-in pictures: every row of the picture list exists with its size and visible
// pixels, pressed looks differ from default ones, all are stored deflated and inflate to the
// pixels they were drawn with; also writes a contact sheet of all of them (pictures_sheet.png
// beside the test) for a look by eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "lvgl.h"
#include "pictures.h"
#include "ui/ui_pictures.h"

namespace {

struct listed_t {
    std::string name;
    int w, h;
};

std::vector<listed_t> read_list() {
    // The tree's own list, wherever the test runs from (__FILE__ is relative to the build).
    std::filesystem::path tsv = std::filesystem::path(GLINT_SOURCE_DIR) / "assets/pictures.tsv";
    // A list that cannot be opened gives no rows rather than an error here; the caller's check on
    // the number of rows catches it.
    std::ifstream in(tsv);
    std::vector<listed_t> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        listed_t r;
        std::string w, h;
        std::getline(ss, r.name, '\t');
        std::getline(ss, w, '\t');
        std::getline(ss, h, '\t');
        // stoi throws when a column is missing or is not a number, so a malformed row ends the
        // test instead of passing as size zero.
        r.w = std::stoi(w);
        r.h = std::stoi(h);
        rows.push_back(r);
    }
    return rows;
}

// The picture listed as `name`, with its pixels in place.
const lv_img_dsc_t *find(const std::string &name) {
    // Compares the text of the names one by one and inflates only the match. An unknown name gives
    // nullptr, which callers check before using the result.
    for (int i = 0; i < picture_table_count; i++)
        if (name == picture_table[i].name) return picture_ready(picture_table[i].dsc);
    return nullptr;
}

// Alpha is the last of a pixel's four bytes, and a pixel counts when it is above 32. The pixels
// must already be inflated, so pass a descriptor that came from find or picture_ready.
int visible_pixels(const lv_img_dsc_t *d) {
    int n = 0;
    for (uint32_t i = 0; i < d->header.w * d->header.h; i++) n += d->data[i * 4 + 3] > 32;
    return n;
}

TEST(Pictures, EveryListedPictureExistsWithItsSizeAndVisiblePixels) {
    std::vector<listed_t> rows = read_list();
    // Without this an empty list would pass, since the loop below would have nothing to check.
    ASSERT_GT(rows.size(), 40u);
    // Each row is also looked up by name below, so with no name listed twice, equal counts mean
    // the table holds no picture the list lacks.
    EXPECT_EQ(int(rows.size()), picture_table_count);
    for (const listed_t &r : rows) {
        const lv_img_dsc_t *d = find(r.name);
        ASSERT_NE(d, nullptr) << r.name;
        EXPECT_TRUE(d->header.cf == LV_IMG_CF_TRUE_COLOR ||
                    d->header.cf == LV_IMG_CF_TRUE_COLOR_ALPHA)
            << r.name;
        EXPECT_EQ(int(d->header.w), r.w) << r.name;
        EXPECT_EQ(int(d->header.h), r.h) << r.name;
        EXPECT_EQ(d->data_size, uint32_t(r.w * r.h * 4)) << r.name;
        // At least about a fiftieth must be visible: a 100 x 100 picture needs more than 200 such
        // pixels. Under 50 pixels the division gives 0, and a single one is enough.
        EXPECT_GT(visible_pixels(d), r.w * r.h / 50) << r.name;
    }
}

// Compares addresses, so a table entry that is a copy of the named descriptor would fail even with
// equal contents.
TEST(Pictures, NamedDescriptorsAreTheTableEntries) {
    EXPECT_EQ(find("Icon_Pause_Default"), &Icon_Pause_Default);
    EXPECT_EQ(find("_backgroundImage_1280x720"), &_backgroundImage_1280x720);
    EXPECT_EQ(find("start_anim_14"), &start_anim_14);
}

TEST(Pictures, PressedLooksDifferFromDefaultOnes) {
    int pairs = 0;
    for (int i = 0; i < picture_table_count; i++) {
        std::string name = picture_table[i].name;
        size_t at = name.rfind("_Pressed");
        if (at == std::string::npos) continue;
        // Everything from "_Pressed" on is replaced, so the partner's name always ends in
        // "_Default". A pressed picture without such a partner fails the test.
        const lv_img_dsc_t *def = find(name.substr(0, at) + "_Default");
        ASSERT_NE(def, nullptr) << name;
        const lv_img_dsc_t *pressed = picture_ready(picture_table[i].dsc);
        // Must come before memcmp, which reads the same number of bytes from both pictures.
        ASSERT_EQ(def->data_size, pressed->data_size);
        EXPECT_NE(std::memcmp(def->data, pressed->data, def->data_size), 0) << name;
        pairs++;
    }
    // If the naming changed and no pair were found, the loop would compare nothing and still pass.
    EXPECT_GT(pairs, 0);
}

TEST(Pictures, EveryPictureIsStoredDeflatedInPixelOrder) {
    ASSERT_EQ(picture_packed_count, picture_table_count);
    for (int i = 0; i < picture_packed_count; i++) {
        const picture_packed_t &p = picture_packed_table[i];
        // The descriptor points at the very buffer that inflation fills, so its data pointer is
        // the same before and after.
        EXPECT_EQ(p.dsc->data, p.pixels);
        EXPECT_LT(p.deflated_size, p.dsc->data_size) << "stored smaller";
        if (i > 0) {
            // Each buffer starts no earlier than the end of the one before: after 400 bytes at
            // offset 0, the next may start at 400 but not at 399. This gives both rising order and
            // no overlap.
            EXPECT_GE(p.pixels - picture_packed_table[i - 1].pixels,
                      ptrdiff_t(picture_packed_table[i - 1].dsc->data_size));
        }
    }
}

TEST(Pictures, EveryPictureInflatesToThePixelsItWasDrawnWith) {
    std::ifstream in(std::filesystem::path(GLINT_SOURCE_DIR) / "tests/ui/picture_checksums.tsv");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string name = line.substr(0, line.find('\t'));
        unsigned long want = std::stoul(line.substr(line.find('\t') + 1), nullptr, 16);
        const lv_img_dsc_t *d = find(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(crc32(0, d->data, d->data_size), want) << name;
        checked++;
    }
    // Catches a checksum file that is missing, which gives 0, and pictures that have no row in it.
    EXPECT_EQ(checked, picture_table_count);
}

TEST(Pictures, BootFramesAllDiffer) {
    const lv_img_dsc_t *frames[] = {picture_ready(&start_anim_1), picture_ready(&start_anim_4),
                                    picture_ready(&start_anim_7), picture_ready(&start_anim_10),
                                    picture_ready(&start_anim_13)};
    // Compares neighbours in the array: 1 with 4, 4 with 7, 7 with 10 and 10 with 13.
    for (size_t i = 1; i < std::size(frames); i++)
        EXPECT_NE(std::memcmp(frames[i - 1]->data, frames[i]->data, frames[i]->data_size), 0) << i;
}

TEST(Pictures, DrippingFramesEachMoveTheDrop) {
    const lv_img_dsc_t *frames[] = {&drip_frame_1, &drip_frame_2, &drip_frame_3, &drip_frame_4,
                                    &drip_frame_5, &drip_frame_6, &drip_frame_7, &drip_frame_8};
    // The result can be dropped because the pixels appear in the buffers these descriptors already
    // point to. Without this step the comparisons could meet buffers not yet filled.
    for (const lv_img_dsc_t *f : frames) picture_ready(f);
    for (size_t i = 0; i < std::size(frames); i++) {
        // The remainder wraps round, so frame 8 is compared with frame 1 and the point where the
        // animation repeats is covered too.
        const lv_img_dsc_t *next = frames[(i + 1) % std::size(frames)];
        EXPECT_NE(std::memcmp(frames[i]->data, next->data, next->data_size), 0) << i;
    }
}

// Every picture on a tile, left half on the screen colour, right half on the panel colour;
// big ones shrunk to fit.
TEST(Pictures, ContactSheetIsWritten) {
    // The row count is rounded up: 41 pictures in 6 columns give (41 + 5) / 6 = 7 rows, the last
    // one partly empty.
    const int cell = 320, cols = 6, rows = (picture_table_count + cols - 1) / cols;
    const int W = cell * cols, H = cell * rows;
    std::vector<lv_color_t> sheet(size_t(W) * H);
    for (int i = 0; i < picture_table_count; i++) {
        const lv_img_dsc_t *d = picture_ready(picture_table[i].dsc);
        int w = d->header.w, h = d->header.h, cx = (i % cols) * cell, cy = (i / cols) * cell;
        // Never above 1, so small pictures keep their size. For 1280 x 720 the width decides: 300
        // / 1280 = 0.234, which makes about 300 x 168, placed at ox 10 and oy 76.
        float s = std::min({1.f, 300.f / w, 300.f / h});
        int ox = (cell - int(w * s)) / 2, oy = (cell - int(h * s)) / 2;
        for (int y = 0; y < cell; y++)
            for (int x = 0; x < cell; x++) {
                uint32_t bg = x < cell / 2 ? 0x151A20 : 0x525962;
                int r = (bg >> 16) & 0xFF, g = (bg >> 8) & 0xFF, b = bg & 0xFF;
                // Goes from the sheet back to the source and takes one pixel without smoothing.
                // Left of or above the picture the result is negative, so the test below must come
                // before the pixel is read.
                int sx = int((x - ox) / s), sy = int((y - oy) / s);
                if (x >= ox && y >= oy && sx < w && sy < h) {
                    const uint8_t *p = d->data + (size_t(sy) * w + sx) * 4;
                    int a = p[3];
                    // Weighs picture against tile by alpha: 200 at alpha 128 over 32 gives (200 *
                    // 128 + 32 * 127) / 255 = 116. The bytes lie in the order blue, green, red,
                    // alpha.
                    b = (p[0] * a + b * (255 - a)) / 255;
                    g = (p[1] * a + g * (255 - a)) / 255;
                    r = (p[2] * a + r * (255 - a)) / 255;
                }
                sheet[size_t(cy + y) * W + cx + x] =
                    lv_color_make(uint8_t(r), uint8_t(g), uint8_t(b));
            }
    }
    // Resolved against the working directory, so the line printed at the end tells where the sheet
    // really went.
    std::string path = std::filesystem::absolute("pictures_sheet.png").string();
    ASSERT_EQ(lv_png_write_argb8888(path.c_str(), sheet.data(), W, H, W), 0);
    std::printf("contact sheet: %s\n", path.c_str());
}

}  // namespace
