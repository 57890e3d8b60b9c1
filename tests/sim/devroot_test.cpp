// The device root's display files: a new run starts on a blank screen; and the factory's LCD
// grid picture the LCD test and the FPGA reset test show is there for the FPGA to take.
#include "lib/devroot.h"
#include "lib/fb_page.h"  // kSimFbBytes
#include "lib/fpga_sim.h"
#include "lib/gpio_files.h"
#include "lib/vxm_writer.h"  // kSimGridPitch, kSimGridLine

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_root.h"

TEST(DevrootDisplay, ALayoutClearsThePictureOfAnEarlierRun) {
    TempRoot root;
    std::string err;
    ASSERT_TRUE(devroot_display_layout(root.path(), &err)) << err;
    {
        std::fstream fb(root.at("/dev/fb0"), std::ios::in | std::ios::out | std::ios::binary);
        fb.seekp(4 * 720 * 1300);
        const char picture[] = "an earlier run's picture";
        fb.write(picture, sizeof picture);
    }
    root.write("/dev/fb0.yoffset", "1280");
    ASSERT_TRUE(devroot_display_layout(root.path(), &err)) << err;
    std::ifstream fb(root.at("/dev/fb0"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), size_t(kSimFbBytes));
    size_t lit = 0;
    for (char b : bytes) lit += b != 0;
    EXPECT_EQ(lit, 0u);
    EXPECT_EQ(root.read("/dev/fb0.yoffset"), "0");
}

TEST(DevrootLcdGrid, TheGridPictureIsLaidOutAndTheFpgaTakesItAsAWholePanelGrid) {
    TempRoot root;
    std::string err;
    ASSERT_TRUE(devroot_layout(root.path(), &err)) << err;
    std::ifstream in(root.at("/mnt/firstprint/Grid_image.bin"), std::ios::binary);
    ASSERT_TRUE(in) << "no grid picture where the LCD test reads it";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // As the program sends it: chip select low, F2 00, the file's bytes in writes of 2047,
    // chip select high.
    FpgaSim fpga(root.path());
    constexpr int kChipSelect = 88;
    gpio_file_set_input(root.path(), kChipSelect, 0);
    fpga.transfer(std::vector<uint8_t>{0xF2, 0x00});
    for (size_t at = 0; at < bytes.size(); at += 2047) {
        size_t n = std::min<size_t>(2047, bytes.size() - at);
        fpga.transfer(std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n)));
    }
    gpio_file_set_input(root.path(), kChipSelect, 1);
    fpga.poll_lines();
    ASSERT_EQ(fpga.images(), 1u);
    FpgaImageStats s = fpga.last_image();
    EXPECT_EQ(s.pixels, uint64_t(FpgaSim::kLinePixels) * FpgaSim::kLines);
    uint64_t lit = 0;
    for (uint32_t y = 0; y < FpgaSim::kLines; ++y)
        for (uint32_t x = 0; x < FpgaSim::kLinePixels; ++x)
            lit += (y % kSimGridPitch < kSimGridLine || x % kSimGridPitch < kSimGridLine) ? 1 : 0;
    EXPECT_EQ(s.lit_pixels, lit);
    EXPECT_EQ(s.pixel_sum, lit * 255);

    // A layout again keeps the picture the root has.
    root.write("/mnt/firstprint/Grid_image.bin", "own");
    ASSERT_TRUE(devroot_layout(root.path(), &err)) << err;
    EXPECT_EQ(root.read("/mnt/firstprint/Grid_image.bin"), "own");
}
