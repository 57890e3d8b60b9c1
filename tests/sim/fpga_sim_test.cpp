// The simulated FPGA's pictures for a person: the last exposed layer survives the blank that
// ends a print, and on request each exposed layer is written as a picture of its own; the
// pattern log names each frame black, white or image with its time.

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/gpio_files.h"
#include "lib/vxm_writer.h"
#include "support/case_name.h"
#include "support/child_process.h"  // wait_until
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChipSelect = 88;
constexpr uint32_t kScale = 16;  // panel lines per picture row

// An image that lights panel lines [first, first + count) white; count 0 is a blank.
struct Image {
    uint32_t first = 0, count = 0;
};

struct PicturesRow {
    const char *name;
    std::vector<Image> sent;
    std::vector<size_t> exposed;  // indices into `sent` of the images that light a pixel
    std::string patterns;         // the pattern log's kinds, space-separated
};

// Picture rows whose first pixel is lit.
std::vector<uint32_t> lit_rows(const std::string &path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
    png.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, px.data(), 0, nullptr)) return {};
    std::vector<uint32_t> rows;
    for (uint32_t y = 0; y < png.height; ++y)
        if (px[size_t(y) * png.width] > 128) rows.push_back(y);
    return rows;
}

std::vector<uint32_t> rows_of(Image im) {
    std::vector<uint32_t> rows;
    for (uint32_t y = im.first / kScale; y < (im.first + im.count + kScale - 1) / kScale; ++y)
        rows.push_back(y);
    return rows;
}

class FpgaSimPictures : public ::testing::TestWithParam<PicturesRow> {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_layout(root_.path(), &err)) << err;
    }
    // One image frame as the program sends it: chip select low, F2, the records, chip
    // select high; the line poll then completes the frame.
    void send(Image im) {
        const uint64_t line = FpgaSim::kLinePixels;
        VxmRecordWriter w;
        w.run(0, im.first * line);
        w.run(255, im.count * line);
        w.run(0, (FpgaSim::kLines - im.first - im.count) * line);
        gpio_file_set_input(root_.path(), kChipSelect, 0);
        sim_.transfer(std::vector<uint8_t>{0xF2, 0x00});
        sim_.transfer(w.out);
        gpio_file_set_input(root_.path(), kChipSelect, 1);
        sim_.poll_lines();
    }
    std::vector<std::string> layer_files(const std::string &dir) const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempRoot root_;
    FpgaSim sim_{root_.path()};
};

const PicturesRow kPictures[] = {
    {"ALayerThenTheEndBlank", {{64, 32}, {0, 0}}, {0}, "image black"},
    {"TwoLayersEachFollowedByABlank",
     {{64, 32}, {0, 0}, {3200, 64}, {0, 0}},
     {0, 2},
     "image black image black"},
    {"OnlyBlanks", {{0, 0}, {0, 0}}, {}, "black black"},
    {"FullWhiteThenBlank", {{0, FpgaSim::kLines}, {0, 0}}, {0}, "white black"},
};

}  // namespace

TEST_P(FpgaSimPictures, KeepTheLastExposedLayerAndWriteEachExposedLayer) {
    const PicturesRow &row = GetParam();
    const std::string dir = root_.at("/tmp/layers");
    root_.write("/tmp/layers/layer_0009.png", "left by an earlier run");
    ASSERT_TRUE(sim_.set_layers_dir(dir));
    for (const Image &im : row.sent) send(im);

    EXPECT_EQ(sim_.images(), row.sent.size());
    EXPECT_EQ(sim_.lit_images(), row.exposed.size());
    const std::string last = root_.at("/tmp/last.png");
    ASSERT_EQ(sim_.write_png(last), !row.exposed.empty());
    if (!row.exposed.empty()) {
        EXPECT_EQ(lit_rows(last), rows_of(row.sent[row.exposed.back()]));
    }

    std::vector<std::string> expected;
    for (size_t i = 0; i < row.exposed.size(); ++i) {
        char name[32];
        snprintf(name, sizeof name, "layer_%04zu.png", i + 1);
        expected.push_back(name);
        EXPECT_EQ(lit_rows(dir + "/" + name), rows_of(row.sent[row.exposed[i]])) << name;
    }
    EXPECT_EQ(layer_files(dir), expected);

    std::string kinds;
    uint64_t last_us = 0;
    for (const FpgaPattern &p : sim_.patterns()) {
        kinds += (kinds.empty() ? "" : " ") + std::string(FpgaSim::pattern_name(p.kind));
        EXPECT_GE(p.us, last_us);
        last_us = p.us;
    }
    EXPECT_EQ(kinds, row.patterns);
    sim_.clear_patterns();
    EXPECT_TRUE(sim_.patterns().empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, FpgaSimPictures, ::testing::ValuesIn(kPictures), CaseName());

// A host that polls BUSY every millisecond after closing a frame must see the FPGA take it.
TEST(FpgaSimBusy, StaysUpForMillisecondsAfterAFrameCloses) {
    TempRoot root;
    std::string err;
    ASSERT_TRUE(devroot_layout(root.path(), &err)) << err;
    FpgaSim sim(root.path());
    gpio_file_set_input(root.path(), kChipSelect, 0);
    sim.transfer(std::vector<uint8_t>{0xF2, 0x00});
    std::vector<uint8_t> black(2047, 0);
    black[0] = 0x30, black[1] = 0x59, black[2] = 0xBD, black[3] = 0x20;
    sim.transfer(black);
    gpio_file_set_input(root.path(), kChipSelect, 1);
    sim.poll_lines();
    EXPECT_EQ(gpio_file_read_output(root.path(), 87), 1);  // BUSY
    EXPECT_EQ(sim.images(), 1u);
}

TEST(FpgaSimFlash, ReleaseAndReturnFramesUnderTheChipSelectAndAResetTakesTheFlashBack) {
    TempRoot root;
    std::string err;
    ASSERT_TRUE(devroot_layout(root.path(), &err)) << err;
    FpgaSim sim(root.path());
    const std::vector<uint8_t> release{0xF3, 0x00, 0x01, 0x00, 0x01};
    const std::vector<uint8_t> hand_back{0xF3, 0x00, 0x01, 0x00, 0x00};
    gpio_file_set_input(root.path(), kChipSelect, 1);
    sim.transfer(release);  // not selected: not seen
    EXPECT_FALSE(sim.flash_released());
    gpio_file_set_input(root.path(), kChipSelect, 0);
    sim.transfer(release);
    EXPECT_TRUE(sim.flash_released());
    sim.transfer(hand_back);
    EXPECT_FALSE(sim.flash_released());
    sim.transfer(release);
    gpio_file_set_input(root.path(), 89, 0);  // reset low: the FPGA reloads from its flash
    sim.poll_lines();
    gpio_file_set_input(root.path(), 89, 1);
    sim.poll_lines();
    EXPECT_FALSE(sim.flash_released());
    EXPECT_EQ(sim.resets(), 1u);
}

// The line thread sleeps until the program writes a line: the chip select's rise closes the
// frame, then BUSY falls once the FPGA took it, and TE_OK comes back after a reset.
TEST(FpgaSimLines, TheLineThreadFollowsTheProgramsWrites) {
    TempRoot root;
    std::string err;
    ASSERT_TRUE(devroot_layout(root.path(), &err)) << err;
    FpgaSim sim(root.path());
    ASSERT_EQ(sim.start(), 0);
    gpio_file_set_input(root.path(), kChipSelect, 0);
    sim.transfer(std::vector<uint8_t>{0xF2, 0x00});
    std::vector<uint8_t> black(2047, 0);
    black[0] = 0x30, black[1] = 0x59, black[2] = 0xBD, black[3] = 0x20;
    sim.transfer(black);
    gpio_file_set_input(root.path(), kChipSelect, 1);
    EXPECT_TRUE(wait_until([&] { return sim.images() == 1; }, 30000));
    EXPECT_TRUE(wait_until([&] { return gpio_file_read_output(root.path(), 87) == 0; }, 30000));
    gpio_file_set_input(root.path(), 89, 0);
    EXPECT_TRUE(wait_until([&] { return gpio_file_read_output(root.path(), 12) == 0; }, 30000));
    gpio_file_set_input(root.path(), 89, 1);
    EXPECT_TRUE(wait_until([&] { return gpio_file_read_output(root.path(), 12) == 1; }, 30000));
    EXPECT_EQ(sim.resets(), 1u);
    sim.stop();
}
