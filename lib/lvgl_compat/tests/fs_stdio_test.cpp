#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "lvgl.h"

namespace {

class FsStdio : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        lv_init();
        char tmpl[] = "/tmp/lv_fs_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::create_directories(dir + "/mnt/sub");
        FILE *f = std::fopen((dir + "/mnt/data.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789", f);
        std::fclose(f);
        lv_fs_stdio_set_root((dir + "/").c_str());
    }
    void TearDown() override {
        lv_fs_stdio_set_root("");
        std::filesystem::remove_all(dir);
        lv_deinit();
    }
};

TEST_F(FsStdio, OpensBelowTheRootAndReadsSeeksAndTells) {
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "S:/mnt/data.txt", LV_FS_MODE_RD), LV_FS_RES_OK);
    char buf[8] = {};
    uint32_t br = 0;
    ASSERT_EQ(lv_fs_read(&f, buf, 3, &br), LV_FS_RES_OK);
    EXPECT_EQ(br, 3u);
    EXPECT_STREQ(buf, "012");
    ASSERT_EQ(lv_fs_seek(&f, 7, LV_FS_SEEK_SET), LV_FS_RES_OK);
    uint32_t pos = 0;
    ASSERT_EQ(lv_fs_tell(&f, &pos), LV_FS_RES_OK);
    EXPECT_EQ(pos, 7u);
    ASSERT_EQ(lv_fs_read(&f, buf, 8, &br), LV_FS_RES_OK);
    EXPECT_EQ(br, 3u) << "a short read at the end is not an error";
    ASSERT_EQ(lv_fs_seek(&f, 0, LV_FS_SEEK_END), LV_FS_RES_OK);
    lv_fs_tell(&f, &pos);
    EXPECT_EQ(pos, 10u);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
}

TEST_F(FsStdio, WritesAFileThatReadsBack) {
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "S:mnt/new.txt", LV_FS_MODE_WR), LV_FS_RES_OK);
    uint32_t bw = 0;
    EXPECT_EQ(lv_fs_write(&f, "abc", 3, &bw), LV_FS_RES_OK);
    EXPECT_EQ(bw, 3u);
    lv_fs_close(&f);
    ASSERT_EQ(lv_fs_open(&f, "S:/mnt/new.txt", LV_FS_MODE_RD), LV_FS_RES_OK);
    char buf[4] = {};
    lv_fs_read(&f, buf, 3, nullptr);
    EXPECT_STREQ(buf, "abc");
    lv_fs_close(&f);
}

TEST_F(FsStdio, RefusesPathsThatClimbAboveTheRoot) {
    lv_fs_file_t f;
    for (const char *p : {"S:/../etc/passwd", "S:/mnt/../../x", "S:/mnt/..", "S:..\\x"})
        EXPECT_NE(lv_fs_open(&f, p, LV_FS_MODE_RD), LV_FS_RES_OK) << p;
    lv_fs_dir_t d;
    EXPECT_NE(lv_fs_dir_open(&d, "S:/mnt/.."), LV_FS_RES_OK);
    // A name that merely contains dots is fine.
    FILE *ok = std::fopen((dir + "/mnt/a..b").c_str(), "wb");
    ASSERT_NE(ok, nullptr);
    std::fclose(ok);
    ASSERT_EQ(lv_fs_open(&f, "S:/mnt/a..b", LV_FS_MODE_RD), LV_FS_RES_OK);
    lv_fs_close(&f);
}

TEST_F(FsStdio, UnknownLetterAndMissingFileAreReported) {
    lv_fs_file_t f;
    EXPECT_EQ(lv_fs_open(&f, "Q:/mnt/data.txt", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
    EXPECT_EQ(lv_fs_open(&f, "S:/mnt/none.txt", LV_FS_MODE_RD), LV_FS_RES_UNKNOWN);
    EXPECT_EQ(lv_fs_read(&f, nullptr, 1, nullptr), LV_FS_RES_INV_PARAM)
        << "a file that failed to open";
    EXPECT_TRUE(lv_fs_is_ready('S'));
    EXPECT_FALSE(lv_fs_is_ready('Q'));
}

TEST_F(FsStdio, ListsAFolderWithSubfoldersMarked) {
    lv_fs_dir_t d;
    ASSERT_EQ(lv_fs_dir_open(&d, "S:/mnt"), LV_FS_RES_OK);
    std::set<std::string> names;
    char fn[LV_FS_MAX_FN_LENGTH];
    while (lv_fs_dir_read(&d, fn) == LV_FS_RES_OK && fn[0]) names.insert(fn);
    lv_fs_dir_close(&d);
    EXPECT_EQ(names, (std::set<std::string>{"/sub", "data.txt"}));
}

TEST(Fs, LettersAndExtensions) {
    lv_init();
    char letters[8];
    EXPECT_NE(std::string(lv_fs_get_letters(letters)).find('S'), std::string::npos);
    EXPECT_STREQ(lv_fs_get_ext("S:/a/b.png"), "png");
    EXPECT_STREQ(lv_fs_get_ext("S:/a.dir/b"), "");
    EXPECT_STREQ(lv_fs_get_ext("noext"), "");
    lv_deinit();
}

TEST(Fs, ADriverRegisteredLaterForALetterWins) {
    static lv_fs_drv_t drv;
    lv_fs_drv_init(&drv);
    drv.letter = 'T';
    drv.open_cb = [](lv_fs_drv_t *, const char *path, lv_fs_mode_t) -> void * {
        static std::string seen;
        seen = path;
        return &seen;
    };
    drv.close_cb = [](lv_fs_drv_t *, void *) -> lv_fs_res_t { return LV_FS_RES_OK; };
    lv_fs_drv_register(&drv);
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "T:/x/y", LV_FS_MODE_RD), LV_FS_RES_OK);
    EXPECT_EQ(*static_cast<std::string *>(f.file_d), "x/y")
        << "the letter and leading separators are removed";
    EXPECT_EQ(lv_fs_read(&f, nullptr, 1, nullptr), LV_FS_RES_NOT_IMP);
    lv_fs_close(&f);
}

}  // namespace
