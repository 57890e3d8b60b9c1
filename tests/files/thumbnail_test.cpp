// Thumbnails: the history picture against the preview it is made of, the free-space floor
// through the storage seam, pictures decoded from a print file (whole and cut short), and the
// removals that must be refused.
#include "files/thumbnail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "files/history_fixture.h"
#include "files/png_read.h"
#include "files/preview_img.h"
#include "lib/vxm_writer.h"
#include "machine/print/print_file.h"
#include "machine/print/print_record.h"
#include "platform/storage.h"
#include "support/case_name.h"

namespace fs = std::filesystem;

namespace {

// Saving, generating and removing pictures are each run against a temporary root, and the files
// and the history record they leave are read back. The free-space reader is replaced by one that
// reports g_avail, so a test sets the space left on the device with one assignment. The preview
// pixels and resin figures are globals filled before each Thumbnails test, and thumbnail_save
// turns them into a picture and a record. Pictures from a print file take the other route: a file
// is written first, decoded to PNG and compared with the bytes it holds. The removal tests need
// neither the preview nor the storage hook.
uint64_t g_avail;
// Reports success but fills the available figure alone; the other two outputs keep whatever the
// caller put in them.
int fake_storage(const char *, uint64_t *, uint64_t *, uint64_t *avail) {
    if (avail) *avail = g_avail;
    return 0;
}

class Thumbnails : public HistoryRoot {
  protected:
    void SetUp() override {
        HistoryRoot::SetUp();
        // 1 GiB, far above the 1 MiB floor, so tests that leave g_avail alone are never stopped by
        // space.
        g_avail = uint64_t(1) << 30;
        thumbnail_storage_read = fake_storage;
        // With the record zeroed, a path or weight found later must come from the call under test.
        his_file_edit([](FileRecord &r) { memset(&r, 0, sizeof r); });
        // The multiplier is odd, so the low 24 bits do not repeat within the picture: pixel 0 is 0
        // and pixel 1 is 0x3779B1. Swapped channels or shifted rows therefore show up as
        // differences.
        for (uint32_t i = 0; i < VXM_PREVIEW_BIG_PIXELS; ++i)
            VXM_Main_Obj.previewDataBig[i] = (i * 2654435761u) & 0xFFFFFF;
        // 13.5 and 12.25 are exact in binary, so the tests can compare them with EXPECT_EQ after a
        // change of floating-point type.
        VXM_Main_Obj.FileHead.TotalWeight = 13.5f;
        VXM_Main_Obj.FileHead.TotalVolume = 12.25f;
        preview_img_fill();
    }
    // The hook is a global that outlives the fixture, so the real reader has to be put back for
    // later tests.
    void TearDown() override { thumbnail_storage_read = storage_read; }
    // Names in the thumbnail folder.
    std::vector<std::string> folder() {
        std::vector<std::string> out;
        // With an error code a missing folder gives an empty list instead of an exception.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root_.at("/mnt/thumbnails"), ec))
            out.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting makes the list comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Thumbnails, TheHistoryPictureHoldsThePreviewInRgbaOrderAndLeavesThePreviewUnchanged) {
    // The preview is copied first because the channels are reordered for the PNG, and doing that
    // in place would spoil argbb.
    std::vector<uint8_t> before(argbb, argbb + sizeof argbb);
    ASSERT_EQ(thumbnail_save(7), 0);
    EXPECT_EQ(memcmp(before.data(), argbb, sizeof argbb), 0);
    PngPicture pic = png_read_rgba(root_.at("/mnt/thumbnails/thumb_7.png"));
    ASSERT_EQ(pic.width, THUMB_WIDTH);
    ASSERT_EQ(pic.height, THUMB_HEIGHT);
    // Mismatches are counted and checked once, so a broken picture gives one failure and not one
    // per pixel.
    int wrong = 0;
    for (int y = 0; y < THUMB_HEIGHT; ++y)
        for (int x = 0; x < THUMB_WIDTH; ++x) {
            const uint8_t *p = pic.at(x, y);
            const uint8_t *q = argbb + (y * THUMB_WIDTH + x) * 4;
            // argbb holds blue, green, red, so red p[0] is compared with q[2]. Alpha must be 255
            // whatever the preview's fourth byte is.
            wrong += p[0] != q[2] || p[1] != q[1] || p[2] != q[0] || p[3] != 255;
        }
    EXPECT_EQ(wrong, 0);
    FileRecord r = his_file_get();
    EXPECT_STREQ(r.thumbnail_path, "thumbnails/thumb_7.png");
    EXPECT_EQ(r.total_weight_g, 13.5);
    EXPECT_EQ(r.total_volume_ml, 12.25);
    // Nothing but the picture is left in the folder (no temporary file).
    EXPECT_EQ(folder(), std::vector<std::string>{"thumb_7.png"});
    struct stat st {};
    ASSERT_EQ(stat(root_.at("/mnt/thumbnails/thumb_7.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Row 0 is refused before the folder is made, yet the weight still reaches the record: the figures
// do not depend on the picture.
TEST_F(Thumbnails, AnInvalidRowGetsNoPictureButTheResinFigures) {
    EXPECT_EQ(thumbnail_save(0), -1);
    FileRecord r = his_file_get();
    EXPECT_STREQ(r.thumbnail_path, "");
    EXPECT_EQ(r.total_weight_g, 13.5);
    EXPECT_FALSE(root_.exists("/mnt/thumbnails"));
}

struct SpaceCase {
    const char *name;
    uint64_t avail;
    // Expected result of both writers; it also decides whether their files must exist.
    int rc;
};

class ThumbnailSpace : public Thumbnails, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(ThumbnailSpace, APictureIsWrittenOnlyWithAtLeastOneMiBFree) {
    const SpaceCase &c = GetParam();
    g_avail = c.avail;
    EXPECT_EQ(thumbnail_save(3), c.rc);
    EXPECT_EQ(root_.exists("/mnt/thumbnails/thumb_3.png"), c.rc == 0);
    EXPECT_STREQ(his_file_get().thumbnail_path, c.rc == 0 ? "thumbnails/thumb_3.png" : "");
    EXPECT_EQ(his_file_get().total_weight_g, 13.5);  // copied either way

    std::string vxm = "/mnt/path/p.vxm";
    VxmDescription d;
    root_.mkdir("/mnt/path");
    // vxm_write works on the real path from root_.at and returns an empty string on success, while
    // the thumbnail calls take the device path.
    ASSERT_EQ(vxm_write(root_.at(vxm), d), "");
    EXPECT_EQ(thumbnail_generate_from_vxm(vxm.c_str(), "/mnt/thumbnails/g.png", VXM_THUMB_116),
              c.rc);
    EXPECT_EQ(root_.exists("/mnt/thumbnails/g.png"), c.rc == 0);
}

// The floor is inclusive: 1048576 bytes free is enough and 1048575 is not.
INSTANTIATE_TEST_SUITE_P(Boundary, ThumbnailSpace,
                         ::testing::Values(SpaceCase{"OneByteShortOfOneMiB", 1048575, -1},
                                           SpaceCase{"ExactlyOneMiB", 1048576, 0}),
                         CaseName());

TEST_F(Thumbnails, UnknownFreeSpaceWritesNoPicture) {
    // The reader fails without giving a figure, and that has to count as no room rather than as
    // enough.
    thumbnail_storage_read = [](const char *, uint64_t *, uint64_t *, uint64_t *) { return -1; };
    EXPECT_EQ(thumbnail_save(3), -1);
    EXPECT_FALSE(root_.exists("/mnt/thumbnails/thumb_3.png"));
}

// ---- pictures from a print file ----

struct GenCase {
    const char *name;
    vxm_thumb_size_t size;
    // Width and height in pixels; the pictures are square.
    int side;
    // Byte position of this preview's first pixel in the print file.
    uint32_t offset;
};

class ThumbnailFromFile : public Thumbnails, public ::testing::WithParamInterface<GenCase> {
  protected:
    // The stored colour of pixel `i` as the file holds it.
    static uint32_t stored(const std::string &bytes, uint32_t offset, size_t i) {
        // Two bytes per pixel, high byte first: F8 00 becomes 0xF800, which is full red in RGB565.
        auto b = reinterpret_cast<const uint8_t *>(bytes.data()) + offset + 2 * i;
        return ZVQDLPMain_RGB565ToRGB888(uint16_t(b[0] << 8 | b[1]));
    }
};

TEST_P(ThumbnailFromFile, DecodesTheStoredPreviewAndLeavesWhatTheFileLacksBlack) {
    const GenCase &c = GetParam();
    VxmDescription d;
    root_.mkdir("/mnt/path");
    ASSERT_EQ(vxm_write(root_.at("/mnt/path/whole.vxm"), d), "");
    std::string bytes = root_.read("/mnt/path/whole.vxm");
    ASSERT_EQ(thumbnail_generate_from_vxm("/mnt/path/whole.vxm", "/mnt/thumbnails/w.png", c.size),
              0);
    PngPicture pic = png_read_rgba(root_.at("/mnt/thumbnails/w.png"));
    ASSERT_EQ(pic.width, c.side);
    ASSERT_EQ(pic.height, c.side);
    // First pixel, row 1 column 3, and last pixel; for side 116 these are 0, 119 and 13455. The
    // middle one would expose a wrong row length.
    for (size_t i : {size_t(0), size_t(c.side + 3), size_t(c.side) * c.side - 1}) {
        const uint8_t *p = &pic.rgba[i * 4];
        uint32_t want = stored(bytes, c.offset, i);
        EXPECT_EQ((uint32_t(p[0]) << 16 | p[1] << 8 | p[2]), want) << "pixel " << i;
        EXPECT_EQ(p[3], 255);
    }

    // The file ends in the middle of the 50th pixel: 49 pixels, then black.
    root_.write("/mnt/path/short.vxm", bytes.substr(0, c.offset + 2 * 49 + 1));
    // Running out of pixel data is not an error. The cut leaves 99 bytes of preview, so pixel 49
    // has its high byte only and must come out black, not half decoded.
    ASSERT_EQ(thumbnail_generate_from_vxm("/mnt/path/short.vxm", "/mnt/thumbnails/s.png", c.size),
              0);
    pic = png_read_rgba(root_.at("/mnt/thumbnails/s.png"));
    ASSERT_EQ(pic.width, c.side);
    // 60 covers the 49 whole pixels, the half one and ten after it.
    for (size_t i = 0; i < 60; ++i) {
        const uint8_t *p = &pic.rgba[i * 4];
        uint32_t want = i < 49 ? stored(bytes, c.offset, i) : 0;
        EXPECT_EQ((uint32_t(p[0]) << 16 | p[1] << 8 | p[2]), want) << "pixel " << i;
        EXPECT_EQ(p[3], 255);
    }
    // Black has to reach the end of the picture, not just the pixels after the cut.
    const uint8_t *last = pic.at(c.side - 1, c.side - 1);
    EXPECT_EQ(last[0] | last[1] | last[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailFromFile,
                         ::testing::Values(GenCase{"Small", VXM_THUMB_116, 116,
                                                   VXM_OFF_PREVIEW_SMALL},
                                           GenCase{"Big", VXM_THUMB_290, 290, VXM_OFF_PREVIEW_BIG}),
                         CaseName());

TEST_F(Thumbnails, AMissingPrintFileGivesNoPicture) {
    EXPECT_EQ(
        thumbnail_generate_from_vxm("/mnt/path/none.vxm", "/mnt/thumbnails/n.png", VXM_THUMB_290),
        -1);
    EXPECT_FALSE(root_.exists("/mnt/thumbnails/n.png"));
    EXPECT_EQ(thumbnail_generate_from_vxm(nullptr, "/mnt/thumbnails/n.png", VXM_THUMB_290), -1);
}

// ---- removal ----

struct UnlinkCase {
    const char *name;
    // Path as the history record stores it, relative to /mnt.
    const char *rel;
    const char *victim;  // a file made before the call
    bool removed;
};

class ThumbnailUnlink : public HistoryRoot, public ::testing::WithParamInterface<UnlinkCase> {};

// In the refused rows the victim lies where a careless join would lead, or inside the folder
// named, so a wrong removal is seen.
TEST_P(ThumbnailUnlink, RemovesOnlyOnePlainNameInTheThumbnailFolder) {
    const UnlinkCase &c = GetParam();
    root_.write(c.victim, "x");
    thumbnail_unlink_relative(c.rel);
    EXPECT_EQ(root_.exists(c.victim), !c.removed);
}

// Two dots are refused anywhere, even within the legal name a..b.png. In LeadingParent the path
// would climb out of /mnt and come back to /mnt/keep.png.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailUnlink,
    ::testing::Values(
        UnlinkCase{"APictureOfTheFolder", "thumbnails/thumb_1.png", "/mnt/thumbnails/thumb_1.png",
                   true},
        UnlinkCase{"ParentStep", "thumbnails/../keep.png", "/mnt/keep.png", false},
        UnlinkCase{"DotsInsideAName", "thumbnails/a..b.png", "/mnt/thumbnails/a..b.png", false},
        UnlinkCase{"LeadingParent", "../mnt/keep.png", "/mnt/keep.png", false},
        UnlinkCase{"AnotherFolder", "path/part.vxm", "/mnt/path/part.vxm", false},
        UnlinkCase{"ASubFolder", "thumbnails/sub/x.png", "/mnt/thumbnails/sub/x.png", false},
        UnlinkCase{"AnAbsolutePath", "/mnt/thumbnails/thumb_1.png", "/mnt/thumbnails/thumb_1.png",
                   false},
        UnlinkCase{"TheFolderItself", "thumbnails/", "/mnt/thumbnails/thumb_1.png", false},
        UnlinkCase{"CurrentFolder", "thumbnails/.", "/mnt/thumbnails/thumb_1.png", false},
        UnlinkCase{"Empty", "", "/mnt/thumbnails/thumb_1.png", false}),
    CaseName());

using ThumbnailRemoval = HistoryRoot;

TEST_F(ThumbnailRemoval, AnOverlongPathIsRefusedAndAMissingPictureIsNoError) {
    root_.write("/mnt/thumbnails/keep.png", "keep");
    // 11 characters of folder plus 300 make 311. A name of 300 could not exist on Linux anyway, so
    // the warning is what shows that the length check refused it.
    std::string rel = "thumbnails/" + std::string(300, 'a');
    testing::internal::CaptureStdout();
    thumbnail_unlink_relative(rel.c_str());
    std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find("][W] [thumb] unlink_relative: path too long"), std::string::npos)
        << refused;

    testing::internal::CaptureStdout();
    thumbnail_unlink_relative("thumbnails/none.png");
    thumbnail_unlink_relative(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a missing picture is no error";

    EXPECT_EQ(root_.read("/mnt/thumbnails/keep.png"), "keep");
}

TEST_F(ThumbnailRemoval, ALinkIsRemovedItselfAndALinkedFolderIsNotEntered) {
    root_.write("/mnt/keep.png", "keep");
    root_.mkdir("/mnt/thumbnails");
    ASSERT_EQ(
        symlink(root_.at("/mnt/keep.png").c_str(), root_.at("/mnt/thumbnails/link.png").c_str()),
        0);
    thumbnail_unlink_relative("thumbnails/link.png");
    // is_symlink looks at the link itself, so it would still be true if the link had been left
    // behind.
    EXPECT_FALSE(fs::is_symlink(root_.at("/mnt/thumbnails/link.png")));
    EXPECT_TRUE(root_.exists("/mnt/keep.png"));

    // The real folder has to go before a link can take its name.
    fs::remove_all(root_.at("/mnt/thumbnails"));
    root_.write("/mnt/elsewhere/thumb_1.png", "x");
    ASSERT_EQ(symlink(root_.at("/mnt/elsewhere").c_str(), root_.at("/mnt/thumbnails").c_str()), 0);
    // Followed through the link, this path would reach /mnt/elsewhere/thumb_1.png, a file outside
    // the folder.
    thumbnail_unlink_relative("thumbnails/thumb_1.png");
    EXPECT_TRUE(root_.exists("/mnt/elsewhere/thumb_1.png"));
}

}  // namespace
