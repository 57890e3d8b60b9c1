// The compiled-in pictures are inflated when first drawn or read, once, and a picture whose
// stored bytes do not inflate is reported and not drawn. Each test uses pictures no other test
// of this program touches, so that "first" holds in whatever order they run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lvgl.h"
#include "pictures.h"
#include "ui/ui_pictures.h"

namespace {

// The pixels' checksum when they were stored as they are.
unsigned long listed_checksum(const std::string &name) {
    // The file is found from the source tree's path, so the working directory does not matter. If
    // it cannot be opened the loop reads nothing and the name counts as not listed.
    std::ifstream in(std::filesystem::path(GLINT_SOURCE_DIR) / "tests/ui/picture_checksums.tsv");
    // The tab is part of what is matched, so a name that merely begins another listed name cannot
    // take that row's sum. The rest of the line is read as hexadecimal.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + "\t", 0) == 0)
            return std::stoul(line.substr(name.size() + 1), nullptr, 16);
    // ADD_FAILURE marks the test failed but does not leave the function, so a value must still be
    // returned.
    ADD_FAILURE() << name << " is not listed";
    return 0;
}

// Reads the descriptor's bytes directly rather than through picture_ready, so looking does not
// itself cause the inflation that the caller wants to catch.
bool all_zero(const lv_img_dsc_t &d) {
    for (uint32_t i = 0; i < d.data_size; i++)
        if (d.data[i]) return false;
    return true;
}

// Draws `pic` at the origin of a black screen of its size.
std::vector<lv_color_t> draw(const lv_img_dsc_t &pic) {
    const int w = int(pic.header.w), h = int(pic.header.h);
    std::vector<lv_color_t> px(size_t(w) * h, lv_color_black());
    // LVGL areas include their last row and column, hence the minus one: a 1280 wide picture spans
    // 0 to 1279.
    lv_area_t buf_area{0, 0, lv_coord_t(w - 1), lv_coord_t(h - 1)}, clip = buf_area;
    // The context lives only for this call and draws straight into px. Members not set below stay
    // zero.
    lv_draw_ctx_t ctx{};
    ctx.buf = px.data();
    ctx.buf_area = &buf_area;
    ctx.clip_area = &clip;
    lv_draw_img_dsc_t d;
    lv_draw_img_dsc_init(&d);
    lv_draw_img(&ctx, &d, &buf_area, &pic);
    return px;
}

TEST(LazyPicture, APictureIsInflatedWhenFirstDrawnAndNotAgain) {
    const lv_img_dsc_t &bg = _backgroundImage_1280x720;  // opaque: drawn as a plain copy
    // The checksum below is taken from the drawn screen, so it can match only if drawing changes
    // no byte. A format with alpha would be blended with the black behind it.
    ASSERT_EQ(bg.header.cf, uint32_t(LV_IMG_CF_TRUE_COLOR));
    ASSERT_TRUE(all_zero(bg)) << "nothing is inflated before it is used";
    // The counter covers the whole program, and other tests add to it, so only the difference from
    // here means anything.
    const int before = picture_inflations();
    std::vector<lv_color_t> first = draw(bg);
    EXPECT_EQ(picture_inflations(), before + 1);
    EXPECT_EQ(crc32(0, reinterpret_cast<const uint8_t *>(first.data()), bg.data_size),
              listed_checksum("_backgroundImage_1280x720"))
        << "the screen shows the pixels the picture was drawn with";
    std::vector<lv_color_t> second = draw(bg);
    EXPECT_EQ(picture_inflations(), before + 1) << "a second drawing does not inflate again";
    EXPECT_EQ(std::memcmp(first.data(), second.data(), bg.data_size), 0);
    // Drawing and reading share one state: after a draw, picture_ready hands back the same
    // descriptor and the count stays put.
    EXPECT_EQ(picture_ready(&bg), &bg);
    EXPECT_EQ(picture_inflations(), before + 1);
}

TEST(LazyPicture, ManyThreadsReadingAPictureAtOnceInflateItOnce) {
    const lv_img_dsc_t &pic = Icon_Stop_Default;
    ASSERT_TRUE(all_zero(pic));
    const int before = picture_inflations();
    // Holds the threads back until all of them exist, so that their first calls to picture_ready
    // fall as close together as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> readers;
    // One slot for each thread, sized before they start and read after they are joined, so the
    // writes need no lock.
    std::vector<unsigned long> sums(4);
    for (size_t i = 0; i < sums.size(); i++)
        readers.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            const lv_img_dsc_t *d = picture_ready(&pic);
            // The sum is taken at once, inside the thread: one that was let through while another
            // was still inflating would read unfinished pixels and get a different sum.
            sums[i] = crc32(0, d->data, d->data_size);
        });
    go = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(picture_inflations(), before + 1);
    for (unsigned long s : sums) EXPECT_EQ(s, listed_checksum("Icon_Stop_Default"));
}

TEST(LazyPicture, OtherImagesAreDrawnFromTheirOwnPixels) {
    const uint8_t px[4] = {1, 2, 3, 255};
    lv_img_dsc_t own{{LV_IMG_CF_TRUE_COLOR_ALPHA, 0, 0, 1, 1}, 4, px};
    const int before = picture_inflations();
    // Both checks compare addresses, not contents: the pointer returned must be the descriptor's
    // own data. The count below shows that neither call inflated anything.
    EXPECT_EQ(picture_pixels(&own), px);
    EXPECT_EQ(picture_pixels(&start_logo), start_logo.data);
    EXPECT_EQ(picture_inflations(), before);
}

// Stored bytes that are not the picture: each is refused, and reported, without a crash.
struct BadBytesCase {
    const char *name;
    std::vector<uint8_t> stored;
};

// Packs n equal bytes as a valid zlib stream. The test's picture needs 2 x 2 x 4 = 16 bytes, so 12
// is one pixel short and 20 one pixel over.
std::vector<uint8_t> deflated(size_t n) {
    std::vector<uint8_t> raw(n, 0x5A), z(compressBound(uLong(n)));
    uLongf size = z.size();
    // size goes in as the room available, the worst case from compressBound, and comes out as the
    // length written. The resize then cuts off the unused tail.
    EXPECT_EQ(compress(z.data(), &size, raw.data(), uLong(n)), Z_OK);
    z.resize(size);
    return z;
}

class LazyPictureBadBytes : public ::testing::TestWithParam<BadBytesCase> {};

TEST_P(LazyPictureBadBytes, StoredBytesThatAreNotThePictureAreRefused) {
    uint8_t pixels[16] = {};
    const lv_img_dsc_t dsc{{LV_IMG_CF_TRUE_COLOR_ALPHA, 0, 0, 2, 2}, sizeof pixels, pixels};
    const std::vector<uint8_t> &stored = GetParam().stored;
    // The entry is built by hand and passed straight to picture_inflate, so the compiled-in table
    // plays no part. It only points at the stored bytes, which the test parameter keeps alive.
    picture_packed_t p{&dsc, pixels, stored.data(), uint32_t(stored.size())};
    EXPECT_FALSE(picture_inflate(p));
}

INSTANTIATE_TEST_SUITE_P(Table, LazyPictureBadBytes,
                         ::testing::Values(BadBytesCase{"NotDeflated", {1, 2, 3, 4, 5, 6, 7, 8}},
                                           BadBytesCase{"Empty", {}},
                                           BadBytesCase{"TooFewPixels", deflated(12)},
                                           BadBytesCase{"TooManyPixels", deflated(20)},
                                           BadBytesCase{"CutShort",
                                                        [] {
                                                            // Sixteen bytes is the right amount, so this stream
                                                            // is wrong only in that its second half is missing.
                                                            std::vector<uint8_t> z = deflated(16);
                                                            z.resize(z.size() / 2);
                                                            return z;
                                                        }()}),
                         [](const ::testing::TestParamInfo<BadBytesCase> &row) {
                             // GoogleTest uses this as the test's suffix, so each name must be
                             // unique and free of spaces and punctuation.
                             return std::string(row.param.name);
                         });

}  // namespace
