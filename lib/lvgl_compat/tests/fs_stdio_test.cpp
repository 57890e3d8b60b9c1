/*
 * Tests the "S:" file driver against real files in a temporary folder that serves as its root,
 * together with the general lv_fs calls in front of it. FsStdio builds the folder for each test
 * and removes it afterwards. FsStdioBeneath adds a second folder beside the root and runs a table
 * of links and ".." paths that try to reach it. Every row goes through both ways of resolving a
 * path, and the outside folder is inspected after each. The last tests cover drive letters,
 * extensions and a driver registered by the test itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "../../../tests/support/case_name.h"
#include "../src/fs/lv_fs_stdio.h"
#include "lvgl.h"

namespace {

class FsStdio : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        lv_init();
        // mkdtemp() writes the name it chose over the six X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/lv_fs_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::create_directories(dir + "/mnt/sub");
        FILE *f = std::fopen((dir + "/mnt/data.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Ten bytes whose value equals their position, so the text read also shows where reading
        // began.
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
    // Zero-filled, so the three bytes read below end in a terminator and can be compared as a
    // string.
    char buf[8] = {};
    uint32_t br = 0;
    ASSERT_EQ(lv_fs_read(&f, buf, 3, &br), LV_FS_RES_OK);
    EXPECT_EQ(br, 3u);
    EXPECT_STREQ(buf, "012");
    ASSERT_EQ(lv_fs_seek(&f, 7, LV_FS_SEEK_SET), LV_FS_RES_OK);
    uint32_t pos = 0;
    ASSERT_EQ(lv_fs_tell(&f, &pos), LV_FS_RES_OK);
    EXPECT_EQ(pos, 7u);
    // Eight bytes are asked for at position 7 of 10, so only 3 are left to read.
    ASSERT_EQ(lv_fs_read(&f, buf, 8, &br), LV_FS_RES_OK);
    EXPECT_EQ(br, 3u) << "a short read at the end is not an error";
    ASSERT_EQ(lv_fs_seek(&f, 0, LV_FS_SEEK_END), LV_FS_RES_OK);
    lv_fs_tell(&f, &pos);
    EXPECT_EQ(pos, 10u);
    EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
}

TEST_F(FsStdio, WritesAFileThatReadsBack) {
    lv_fs_file_t f;
    // Written without a slash after the colon and read back with one: both forms name the same
    // file below the root.
    ASSERT_EQ(lv_fs_open(&f, "S:mnt/new.txt", LV_FS_MODE_WR), LV_FS_RES_OK);
    uint32_t bw = 0;
    EXPECT_EQ(lv_fs_write(&f, "abc", 3, &bw), LV_FS_RES_OK);
    EXPECT_EQ(bw, 3u);
    lv_fs_close(&f);
    ASSERT_EQ(lv_fs_open(&f, "S:/mnt/new.txt", LV_FS_MODE_RD), LV_FS_RES_OK);
    char buf[4] = {};
    // The count pointer may be null when the caller does not need it.
    lv_fs_read(&f, buf, 3, nullptr);
    EXPECT_STREQ(buf, "abc");
    lv_fs_close(&f);
}

TEST_F(FsStdio, RefusesPathsThatClimbAboveTheRoot) {
    lv_fs_file_t f;
    // The third path only climbs back to the root itself and is still refused, so a ".." component
    // is rejected wherever it would end up. The fourth uses a backslash, which must count as a
    // separator too.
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
    // The two failures differ: no driver has the letter Q, while S has a driver that could not
    // open the file. A caller can tell a wrong drive from a missing file.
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
    // A set, because the order in which a folder's entries come back is not defined.
    std::set<std::string> names;
    // The end of the listing is an empty name with an OK result, so the loop has to test both. The
    // exact comparison below also shows that "." and ".." are left out.
    char fn[LV_FS_MAX_FN_LENGTH];
    while (lv_fs_dir_read(&d, fn) == LV_FS_RES_OK && fn[0]) names.insert(fn);
    lv_fs_dir_close(&d);
    EXPECT_EQ(names, (std::set<std::string>{"/sub", "data.txt"}));
}

// A missing file gives an empty string, so comparing with "secret" catches a deleted file as well
// as a changed one.
std::string slurp(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern does not
// loop: "a" to "aa" in "ab" gives "aab", and the next search starts at 2.
void replace_all(std::string &s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

enum class Op { Read, Write, ReadWrite, List };

// In link targets and paths, "{out}" stands for the outside folder and "{outname}" for its name.
struct BeneathCase {
    const char *name;
    const char *link;  // a symlink made below the root, "" for none
    const char *target;
    Op op;
    const char *path;
    // The outcome expected from both resolvers, not from one of them.
    bool opens;
};

// GoogleTest finds this by the argument's type and prints the row's name instead of its raw bytes.
void PrintTo(const BeneathCase &c, std::ostream *os) {
    *os << c.name;
}

// Reuses the root folder of FsStdio and adds the outside folder. Both lie directly in /tmp, which
// the relative links count on: from mnt, "../.." is /tmp, and "{outname}" then leads into the
// outside folder.
class FsStdioBeneath : public FsStdio, public ::testing::WithParamInterface<BeneathCase> {
  protected:
    std::string out;  // a folder beside the root, holding secret.txt
    void SetUp() override {
        FsStdio::SetUp();
        char tmpl[] = "/tmp/lv_fs_outside_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        out = tmpl;
        FILE *f = std::fopen((out + "/secret.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("secret", f);
        std::fclose(f);
    }
    void TearDown() override {
        // The choice of resolver is global to the driver, so it is put back even when a test
        // stopped halfway.
        lvd::fs_stdio_force_walk(false);
        // remove_all() deletes a symlink itself and does not follow it, so the links left below
        // the root cause no trouble here.
        std::filesystem::remove_all(out);
        FsStdio::TearDown();
    }
    std::string expand(const char *text) const {
        std::string s = text;
        replace_all(s, "{outname}", std::filesystem::path(out).filename().string());
        replace_all(s, "{out}", out);
        return s;
    }
};

// Both resolvers: openat2 where the kernel has it, and the walk older kernels get.
TEST_P(FsStdioBeneath, NothingOutsideTheRootIsReadWrittenOrListed) {
    const BeneathCase &c = GetParam();
    if (*c.link) {
        // The folder that will hold the link must exist first. For "media" that is the root
        // itself, which is already there.
        std::filesystem::create_directories(
            std::filesystem::path(dir + "/" + c.link).parent_path());
        std::filesystem::create_symlink(expand(c.target), dir + "/" + c.link);
    }
    std::string path = expand(c.path);
    // Both passes work on the same files, so what the first one creates is there for the second:
    // PlainFileWritten creates new.txt and then opens an existing file.
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "component walk" : "openat2");
        lvd::fs_stdio_force_walk(walk);
        if (c.op == Op::List) {
            lv_fs_dir_t d;
            lv_fs_res_t res = lv_fs_dir_open(&d, path.c_str());
            EXPECT_EQ(res == LV_FS_RES_OK, c.opens);
            if (res == LV_FS_RES_OK) {
                char fn[LV_FS_MAX_FN_LENGTH];
                // Reached in an expected refusal only when the open wrongly succeeded; it then
                // also reports whether the outside file was listed.
                while (lv_fs_dir_read(&d, fn) == LV_FS_RES_OK && fn[0])
                    EXPECT_STRNE(fn, "secret.txt");
                lv_fs_dir_close(&d);
            }
        } else {
            lv_fs_mode_t mode = c.op == Op::Read    ? LV_FS_MODE_RD
                                : c.op == Op::Write ? LV_FS_MODE_WR
                                                    : lv_fs_mode_t(LV_FS_MODE_RD | LV_FS_MODE_WR);
            lv_fs_file_t f;
            lv_fs_res_t res = lv_fs_open(&f, path.c_str(), mode);
            EXPECT_EQ(res == LV_FS_RES_OK, c.opens);
            if (res == LV_FS_RES_OK) {
                // One byte more than is read, so the text stays terminated.
                char buf[16] = {};
                uint32_t n = 0;
                if (c.op == Op::Read) {
                    lv_fs_read(&f, buf, sizeof buf - 1, &n);
                    // The only row that may open for reading names data.txt, so any other content
                    // means that the path led elsewhere.
                    EXPECT_STREQ(buf, "0123456789");
                } else {
                    EXPECT_EQ(lv_fs_write(&f, "pwned", 5, &n), LV_FS_RES_OK);
                }
                lv_fs_close(&f);
            }
        }
        // Checked after a refused open too, because opening for writing can already truncate a
        // file or create one through a dangling link before any byte is written.
        EXPECT_EQ(slurp(out + "/secret.txt"), "secret");
        EXPECT_FALSE(std::filesystem::exists(out + "/new.txt"));
    }
}

// The refused rows put a link at the end of the path, in its middle or at its top, with absolute
// and relative targets, or climb with "..". The last four rows must open, which shows that the
// refusals do not come from a driver that rejects everything.
INSTANTIATE_TEST_SUITE_P(
    Fs, FsStdioBeneath,
    ::testing::Values(
        BeneathCase{"FileLinkAbsolute", "mnt/abs.txt", "{out}/secret.txt", Op::Read,
                    "S:/mnt/abs.txt", false},
        BeneathCase{"FileLinkRelative", "mnt/rel.txt", "../../{outname}/secret.txt", Op::Read,
                    "S:/mnt/rel.txt", false},
        BeneathCase{"FolderLinkAbsolute", "mnt/absdir", "{out}", Op::Read,
                    "S:/mnt/absdir/secret.txt", false},
        BeneathCase{"FolderLinkRelative", "mnt/reldir", "../../{outname}", Op::Read,
                    "S:/mnt/reldir/secret.txt", false},
        BeneathCase{"FolderLinkAtTheTop", "media", "{out}", Op::Read, "S:media/secret.txt", false},
        BeneathCase{"ListThroughFolderLinkAbsolute", "mnt/absdir", "{out}", Op::List,
                    "S:/mnt/absdir", false},
        BeneathCase{"ListThroughFolderLinkRelative", "mnt/reldir", "../../{outname}/", Op::List,
                    "S:/mnt/reldir/", false},
        BeneathCase{"DotDotEscape", "", "", Op::Read, "S:/mnt/../../{outname}/secret.txt", false},
        BeneathCase{"DotDotEscapeListing", "", "", Op::List, "S:/../{outname}", false},
        BeneathCase{"WriteThroughFileLink", "mnt/abs.txt", "{out}/secret.txt", Op::Write,
                    "S:/mnt/abs.txt", false},
        BeneathCase{"UpdateThroughFileLink", "mnt/rel.txt", "../../{outname}/secret.txt",
                    Op::ReadWrite, "S:/mnt/rel.txt", false},
        BeneathCase{"WriteThroughFolderLink", "mnt/absdir", "{out}", Op::Write,
                    "S:/mnt/absdir/secret.txt", false},
        BeneathCase{"CreateThroughFolderLink", "mnt/reldir", "../../{outname}", Op::Write,
                    "S:/mnt/reldir/new.txt", false},
        BeneathCase{"CreateThroughDanglingLink", "mnt/dangling.txt", "{out}/new.txt", Op::Write,
                    "S:/mnt/dangling.txt", false},
        // Links are refused even when they stay below the root.
        BeneathCase{"LinkInsideTheRoot", "mnt/alias.txt", "data.txt", Op::Read, "S:/mnt/alias.txt",
                    false},
        BeneathCase{"PlainFile", "", "", Op::Read, "S:/mnt/data.txt", true},
        BeneathCase{"PlainFileWritten", "", "", Op::Write, "S:/mnt/sub/new.txt", true},
        BeneathCase{"PlainFolder", "", "", Op::List, "S:/mnt/sub", true},
        BeneathCase{"TheRootItself", "", "", Op::List, "S:", true}),
    CaseName());

TEST(Fs, LettersAndExtensions) {
    lv_init();
    char letters[8];
    EXPECT_NE(std::string(lv_fs_get_letters(letters)).find('S'), std::string::npos);
    EXPECT_STREQ(lv_fs_get_ext("S:/a/b.png"), "png");
    // The dot belongs to a folder's name, so the file has no extension.
    EXPECT_STREQ(lv_fs_get_ext("S:/a.dir/b"), "");
    EXPECT_STREQ(lv_fs_get_ext("noext"), "");
    lv_deinit();
}

TEST(Fs, ADriverRegisteredLaterForALetterWins) {
    // Static, because LVGL keeps the pointer to a registered driver instead of copying the
    // structure.
    static lv_fs_drv_t drv;
    lv_fs_drv_init(&drv);
    drv.letter = 'T';
    // The returned pointer becomes the handle in file_d. Here it is the address of a string
    // holding the path the driver was given, so the test can look at that path; a null return
    // would mean failure.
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
    // No read callback was set. This result differs from the INV_PARAM that a file which never
    // opened gives.
    EXPECT_EQ(lv_fs_read(&f, nullptr, 1, nullptr), LV_FS_RES_NOT_IMP);
    lv_fs_close(&f);
}

}  // namespace
