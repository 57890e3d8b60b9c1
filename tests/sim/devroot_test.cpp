// The device root's display files: a new run starts on a blank screen.
#include "lib/devroot.h"
#include "lib/fb_page.h"  // kSimFbBytes

#include <gtest/gtest.h>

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
