// The update's file bundle: malformed and hostile bundles change no file and run no command;
// good ones replace their targets whole, with the setuid and setgid bits dropped.
#include "files/update_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_child.h"
#include "base/clock.h"
#include "files/update_manager.h"
#include "machine/board/board_update.h"
#include "platform/storage.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/temp_root.h"

namespace {

// Bundles are built in memory from Rec values, fed to bundle_install through a memory stream, and
// judged by the returned record count or -1 and by the files left under a temporary root. The
// refused bundles share one fixture, which also plants a link out of the tree and a command runner
// that records calls. The accepted ones check contents, modes and new folders. The last group goes
// through file_stream_update, which takes a path and reports in the global update_flags, so those
// tests clear the flags before and after. The free-space hook is replaced in each fixture and put
// back.
constexpr char kOld[] = "old contents";

// One record as the bundle format lays it out; `name_len`/`target_len` below 256 leave the
// rest of the field zero, 256 fills it without a NUL.
struct Rec {
    // Permission bits of the file to write. Zero alone does not mean delete: a record with mode 0
    // and an empty target deletes the file in `name`, while mode 0 with a target still writes.
    uint32_t mode;
    std::string name;
    std::string target;
    std::string data;
    uint64_t size = UINT64_MAX;  // UINT64_MAX: the data's length
    bool fill_name = false;
    bool fill_target = false;
};

// Lowest byte first: 0x1234 in 4 bytes becomes 34 12 00 00.
void put_le(std::string *out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out->push_back(char((v >> (8 * i)) & 0xff));
}

void put_text(std::string *out, const std::string &text, bool fill) {
    // Filling with letters leaves no NUL after the text, which is how the unterminated cases are
    // made; otherwise the rest of the field is zero.
    std::string field(BUNDLE_TEXT_LEN, fill ? 'a' : '\0');
    memcpy(field.data(), text.data(), std::min(text.size(), BUNDLE_TEXT_LEN));
    *out += field;
}

// A header is 4 + 256 + 256 + 8 = 524 bytes, followed directly by the data. Nothing separates
// records or marks the end.
std::string bundle(const std::vector<Rec> &recs) {
    std::string out;
    for (const Rec &r : recs) {
        put_le(&out, r.mode, 4);
        put_text(&out, r.name, r.fill_name);
        put_text(&out, r.target, r.fill_target);
        // A size set by hand may disagree with the data, so a record can claim more than it
        // carries.
        put_le(&out, r.size == UINT64_MAX ? r.data.size() : r.size, 8);
        out += r.data;
    }
    return out;
}

int install(const std::string &bytes) {
    // The stream reads straight from the string, which must outlive it; the cast is harmless
    // because the mode is read-only.
    FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    // -2 keeps a stream that did not open apart from the -1 of a refused bundle.
    if (!f) return -2;
    int n = bundle_install(f);
    fclose(f);
    return n;
}

int plenty(const char *, uint64_t *, uint64_t *, uint64_t *avail) {
    // 1 TiB, so space is never the reason for a refusal.
    if (avail) *avail = 1ull << 40;
    return 0;
}

struct BadCase {
    const char *name;
    std::string bytes;
};

// Most rows bend one good record in a single place, so a refusal points to that fault.
std::vector<BadCase> bad_cases() {
    Rec good{0644, "cfg", "/mnt/data/target.cfg", "new contents"};
    std::string whole = bundle({good});
    Rec long_size = good;
    // The data is 12 bytes long, so the record claims 988 more than the bundle holds.
    long_size.size = 1000;
    Rec no_nul_name = good;
    no_nul_name.fill_name = true;
    Rec no_nul_target = good;
    no_nul_target.fill_target = true;
    // The three cuts end in different parts: 300 bytes stop inside the target field, 4 + 512 + 5
    // leave five of the eight size bytes, and the last leaves 9 of 12 data bytes.
    return {
        {"TruncatedHeader", whole.substr(0, 300)},
        {"TruncatedSizeField", whole.substr(0, 4 + 512 + 5)},
        {"TruncatedData", whole.substr(0, whole.size() - 3)},
        {"SizeBeyondBundle", bundle({long_size})},
        {"UnterminatedName", bundle({no_nul_name})},
        {"UnterminatedTarget", bundle({no_nul_target})},
        {"ShellTextAsTarget", bundle({{0644, "x", "$(touch x)", "boom"}})},
        {"RelativeTarget", bundle({{0644, "x", "../x", "boom"}})},
        {"DotDotInside", bundle({{0644, "x", "/mnt/data/../../x", "boom"}})},
        {"SymlinkedParent", bundle({{0644, "x", "/mnt/link/target.cfg", "boom"}})},
        {"TargetIsFolder", bundle({{0644, "x", "/mnt/data/", "boom"}})},
        {"DeleteDotDot", bundle({{0, "/mnt/data/../data/target.cfg", "", ""}})},
        {"DeleteThroughLink", bundle({{0, "/mnt/link/target.cfg", "", ""}})},
        // A good record before a bad one: the bundle is refused whole.
        {"GoodThenBad", whole + bundle({long_size})},
    };
}

class BundleBad : public ::testing::TestWithParam<BadCase> {
  protected:
    void SetUp() override {
        bundle_storage_read = plenty;
        root_.write("/mnt/data/target.cfg", kOld);
        root_.mkdir("/outside");
        root_.write("/outside/target.cfg", kOld);
        // /mnt/link leads to /outside, where a file of the same name waits, so a write or delete
        // through the link would change it.
        std::filesystem::create_directory_symlink(root_.at("/outside"), root_.at("/mnt/link"));
    }
    void TearDown() override { bundle_storage_read = storage_read; }
    TempRoot root_;
    FakeCommandRunner commands_;
};

TEST_P(BundleBad, ChangesNothingAndRunsNoCommand) {
    // -1 covers the whole bundle: in GoodThenBad the valid first record must not have been applied
    // either, which the next check shows.
    EXPECT_EQ(install(GetParam().bytes), -1);
    EXPECT_EQ(root_.read("/mnt/data/target.cfg"), kOld);
    EXPECT_EQ(root_.read("/outside/target.cfg"), kOld);
    // /x is where /mnt/data/../../x would land, and /mnt/x is where ../x would land from
    // /mnt/data.
    EXPECT_FALSE(root_.exists("/x"));
    EXPECT_FALSE(root_.exists("/mnt/x"));
    EXPECT_TRUE(commands_.calls().empty());
    // No temp file is left beside the target.
    int files = 0;
    // target.cfg must be the sole entry; a second one would be a leftover of an abandoned write.
    for (auto &e : std::filesystem::directory_iterator(root_.at("/mnt/data"))) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BundleBad, ::testing::ValuesIn(bad_cases()), CaseName());

class BundleGood : public ::testing::Test {
  protected:
    void SetUp() override { bundle_storage_read = plenty; }
    void TearDown() override { bundle_storage_read = storage_read; }
    TempRoot root_;
    FakeCommandRunner commands_;
};

// Ending before a record starts is a normal end with a count of 0, unlike ending inside a header.
TEST_F(BundleGood, ZeroRecordsIsACleanEnd) {
    EXPECT_EQ(install(""), 0);
}

TEST_F(BundleGood, DeleteOfAMissingFileIsNoError) {
    root_.write("/mnt/data/keep.cfg", kOld);
    // The missing file still counts as a handled record, and the one after it is applied, hence 2.
    EXPECT_EQ(install(bundle(
                  {{0, "/mnt/data/gone.cfg", "", ""}, {0644, "k", "/mnt/data/keep.cfg", "new"}})),
              2);
    EXPECT_EQ(root_.read("/mnt/data/keep.cfg"), "new");
}

TEST_F(BundleGood, DeleteRemovesTheNamedFile) {
    root_.write("/mnt/data/old.cfg", kOld);
    EXPECT_EQ(install(bundle({{0, "/mnt/data/old.cfg", "", ""}})), 1);
    EXPECT_FALSE(root_.exists("/mnt/data/old.cfg"));
}

TEST_F(BundleGood, WriteReplacesWholeAndMakesFoldersWithoutAShell) {
    root_.write("/mnt/data/target.cfg", kOld);
    std::string big(10000, 'z');
    // The second record has mode 0 but names a target, so it is a write. Its parents /mnt/new and
    // /mnt/new/deep do not exist yet, and the third record has no data but must still create a
    // file.
    EXPECT_EQ(install(bundle({{0600, "t", "/mnt/data/target.cfg", "new contents"},
                              {0, "b", "/mnt/new/deep/big.bin", big},
                              {0640, "e", "/mnt/new/empty", ""}})),
              3);
    EXPECT_EQ(root_.read("/mnt/data/target.cfg"), "new contents");
    EXPECT_EQ(root_.read("/mnt/new/deep/big.bin"), big);
    EXPECT_EQ(root_.read("/mnt/new/empty"), "");
    struct stat st {};
    ASSERT_EQ(stat(root_.at("/mnt/data/target.cfg").c_str(), &st), 0);
    // The mask 07777 takes in the special bits too, so the mode has to be exactly the record's
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(commands_.calls().empty());
}

TEST_F(BundleGood, SetuidAndSetgidBitsAreDropped) {
    EXPECT_EQ(install(bundle({{04777, "s", "/mnt/data/tool", "#!/bin/sh\n"},
                              {02755, "g", "/mnt/data/tool2", "#!/bin/sh\n"}})),
              2);
    struct stat st {};
    ASSERT_EQ(stat(root_.at("/mnt/data/tool").c_str(), &st), 0);
    // Comparing under 07777 matters here: a surviving setuid bit would read as 04777.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    ASSERT_EQ(stat(root_.at("/mnt/data/tool2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// The path is absolute and has no parent step, so it is accepted and the dollar text ends up
// literally in the file name.
TEST_F(BundleGood, ShellTextInAnAbsoluteTargetIsJustAName) {
    EXPECT_EQ(install(bundle({{0644, "x", "/mnt/data/$(touch x)", "plain"}})), 1);
    EXPECT_EQ(root_.read("/mnt/data/$(touch x)"), "plain");
    EXPECT_FALSE(root_.exists("/mnt/data/x"));
    EXPECT_TRUE(commands_.calls().empty());
}

int tight(const char *, uint64_t *, uint64_t *, uint64_t *avail) {
    // 1000 bytes would hold the 12 of new data, so the refusal shows that more than the bare data
    // size must be free.
    if (avail) *avail = 1000;
    return 0;
}

TEST_F(BundleGood, NoRoomKeepsTheOldTarget) {
    bundle_storage_read = tight;
    root_.write("/mnt/data/target.cfg", kOld);
    EXPECT_EQ(install(bundle({{0644, "t", "/mnt/data/target.cfg", "new contents"}})), -1);
    EXPECT_EQ(root_.read("/mnt/data/target.cfg"), kOld);
}

// The thread's entry: done bit on success, error mark on a refused bundle or none at all.
struct StreamCase {
    const char *name;
    std::string bytes;  // "" with `present` false: no bundle file
    bool present;
    // The full expected value of update_flags, not one bit among others, since the flags start at
    // zero.
    uint32_t bit;
};

class FileStreamUpdate : public ::testing::TestWithParam<StreamCase> {
  protected:
    void SetUp() override {
        bundle_storage_read = plenty;
        update_flags = 0;
    }
    void TearDown() override {
        bundle_storage_read = storage_read;
        // The flags are a global shared with the update run; a bit left here would leak into the
        // next test.
        update_flags = 0;
    }
    TempRoot root_;
};

TEST_P(FileStreamUpdate, SetsItsBit) {
    const StreamCase &c = GetParam();
    if (c.present) root_.write("/mnt/vxm_ota/b.bin", c.bytes);
    file_stream_update("/mnt/vxm_ota/b.bin");
    EXPECT_EQ(update_flags.load(), c.bit);
}

// A FIFO under the bundle's name fails the update at once instead of holding the printer.
TEST_F(FileStreamUpdate, AFifoUnderTheBundlesNameIsAnError) {
    std::filesystem::create_directories(root_.at("/mnt/vxm_ota"));
    ASSERT_EQ(mkfifo(root_.at("/mnt/vxm_ota/b.bin").c_str(), 0644), 0);
    // Opening a FIFO to read normally blocks until a writer comes, so the call runs under a time
    // limit. The flags are judged inside the lambda and passed out as its exit code.
    EXPECT_EQ(exit_code_within(20000,
                               [] {
                                   file_stream_update("/mnt/vxm_ota/b.bin");
                                   return update_flags.load() == UPDATE_FLAG_ERROR ? 0 : 1;
                               }),
              0);
}

// Nine bytes are the mode and five of the name, so that bundle is cut in its header. An empty file
// that exists is a success, a file that is absent an error.
INSTANTIATE_TEST_SUITE_P(
    Bits, FileStreamUpdate,
    ::testing::Values(StreamCase{"Good", bundle({{0, "n", "/mnt/a", "x"}}), true, UPDATE_DONE_FILE},
                      StreamCase{"Empty", "", true, UPDATE_DONE_FILE},
                      StreamCase{"Truncated", bundle({{0, "n", "/mnt/a", "x"}}).substr(0, 9), true,
                                 UPDATE_FLAG_ERROR},
                      StreamCase{"Missing", "", false, UPDATE_FLAG_ERROR}),
    CaseName());

}  // namespace
