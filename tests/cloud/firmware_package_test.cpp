// The checks of a downloaded firmware package without any screen: the member verdicts, a table
// of packages that must install nothing and leave nothing behind, the good package unpacked
// where the update manager looks, the free-space rule through the statvfs seam, and the
// clean-up of an interrupted download's leftovers.
#include "cloud/firmware_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/dev_path.h"
#include "cloud/firmware_package_builder.h"
#include "files/update_manager.h"
#include "machine/board/board_update.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace fs = std::filesystem;

namespace {

// ---- one member ----

struct MemberRow {
    const char *name;
    const char *member;
    fw_member_kind kind;
    fw_member_verdict verdict;
};
class MemberCheck : public ::testing::TestWithParam<MemberRow> {};

// The verdict needs only the name and the kind, so no archive is built here.
TEST_P(MemberCheck, JudgesNameAndKind) {
    EXPECT_EQ(firmware_member_check(GetParam().member, GetParam().kind), GetParam().verdict);
}

// A name is judged by its whole parts: `...` and `..b` are ordinary names, while a part that is
// exactly `..` is refused wherever it stands, even last. The name "./" is fine for a folder, but a
// file called that has no name left and counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Members, MemberCheck,
    ::testing::Values(MemberRow{"PlainFile", "a/b.bin", FW_MEMBER_FILE, FW_MEMBER_OK},
                      MemberRow{"DotPrefix", "./a/b.bin", FW_MEMBER_FILE, FW_MEMBER_OK},
                      MemberRow{"DotFolder", "./", FW_MEMBER_DIR, FW_MEMBER_OK},
                      MemberRow{"ThreeDots", "a/.../b", FW_MEMBER_FILE, FW_MEMBER_OK},
                      MemberRow{"DotDotInName", "a/..b", FW_MEMBER_FILE, FW_MEMBER_OK},
                      MemberRow{"Parent", "../x", FW_MEMBER_FILE, FW_MEMBER_PARENT},
                      MemberRow{"ParentInside", "a/../../x", FW_MEMBER_FILE, FW_MEMBER_PARENT},
                      MemberRow{"ParentLast", "a/..", FW_MEMBER_DIR, FW_MEMBER_PARENT},
                      MemberRow{"Absolute", "/etc/x", FW_MEMBER_FILE, FW_MEMBER_ABSOLUTE},
                      MemberRow{"Empty", "", FW_MEMBER_FILE, FW_MEMBER_EMPTY_NAME},
                      MemberRow{"FileWithoutName", "./", FW_MEMBER_FILE, FW_MEMBER_EMPTY_NAME},
                      MemberRow{"Symlink", "a/l", FW_MEMBER_SYMLINK, FW_MEMBER_LINK},
                      MemberRow{"Hardlink", "a/h", FW_MEMBER_HARDLINK, FW_MEMBER_LINK},
                      MemberRow{"Device", "a/null", FW_MEMBER_OTHER, FW_MEMBER_SPECIAL}),
    CaseName{});

// ---- whole packages ----

// The free space the seam reports; below zero the query fails.
long long g_avail = 1LL << 40;
// Does not ask the real disk. 1 TiB becomes 268435456 blocks of 4096 bytes, and an amount that is
// no multiple of 4096 is rounded down. A negative value fails with errno set, as the real call
// does.
int fake_statvfs(const char *, struct statvfs *out) {
    if (g_avail < 0) {
        errno = EIO;
        return -1;
    }
    memset(out, 0, sizeof *out);
    out->f_frsize = 4096;
    out->f_bavail = static_cast<fsblkcnt_t>(g_avail / 4096);
    return 0;
}

class Package : public ::testing::Test {
  protected:
    // Must stay above `base`: members are initialised in this order, and dev_path has to run when
    // the temporary root exists.
    TempRoot root;
    std::string base = dev_path(UPDATE_OTA_BASE);

    // The folder must exist before put() writes into it or entries() lists it. Space is plentiful
    // unless a test says otherwise, and it is reset because g_avail keeps its value from the test
    // before.
    void SetUp() override {
        root.mkdir(UPDATE_OTA_BASE);
        g_avail = 1LL << 40;
        firmware_statvfs = fake_statvfs;
    }
    void TearDown() override { firmware_statvfs = ::statvfs; }

    std::string put(const std::string &name, const std::string &bytes) const {
        std::string path = base + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is handed to the installer.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto &e : fs::directory_iterator(base)) out.insert(e.path().filename());
        return out;
    }
};

struct BadRow {
    const char *name;
    std::string (*bytes)();
    const char *file;
    long long avail;  // what the seam reports
    // The step that must refuse the package, so a row fails if the package is turned down for some
    // other reason.
    fw_install_step step;
    bool past_rule = false;  // avail is added to 10 x the package + 8 MiB
};
class BadPackage : public Package, public ::testing::WithParamInterface<BadRow> {};

// The bad member comes last, behind a valid folder and firmware. An installer that judged members
// while unpacking would already have written marlin.bin when it got there.
std::string with_member(pkg_member_t m) {
    return make_package({{std::string(kProduct) + "/", pkg_member_t::dir},
                         {std::string(kProduct) + "/marlin.bin", pkg_member_t::file, noise(4096)},
                         m});
}

TEST_P(BadPackage, InstallsNothingAndLeavesNothing) {
    const BadRow &r = GetParam();
    // Built before the space is set, since the past_rule rows work out the space from the size.
    std::string bytes = r.bytes();
    // For a package of 1050000 bytes the rule asks for 18888608. With `avail` at -4096 this gives
    // 18884512, which the seam rounds down to 4610 blocks, or 18882560 bytes. A whole block is
    // taken off because the seam cannot report single bytes.
    g_avail =
        r.past_rule ? 10LL * static_cast<long long>(bytes.size()) + 8388608 + r.avail : r.avail;
    std::string path = put(r.file, bytes);
    EXPECT_EQ(firmware_package_install(path, base), r.step);
    // The downloaded file itself has to be gone too, not just anything unpacked from it.
    EXPECT_EQ(entries(), std::set<std::string>{});
    int skipped = 0;
    EXPECT_EQ(update_pick_components(UPDATE_TYPE_OTA, &skipped), 0u);
}

// Enough that the space check does not decide the rows that use it.
constexpr long long kPlenty = 1LL << 40;

INSTANTIATE_TEST_SUITE_P(
    Refused, BadPackage,
    ::testing::Values(
        BadRow{"Traversal",
               [] {
                   return with_member({"../x", pkg_member_t::file, noise(10)});
               },
               "fw.tar.gz", kPlenty, FW_INSTALL_LIST},
        BadRow{"TraversalInside",
               [] {
                   // The first `..` only leads back to the base folder; the second one leaves it.
                   // A check that looked just at the start of the name would miss this.
                   return with_member(
                       {std::string(kProduct) + "/../../x", pkg_member_t::file, noise(10)});
               },
               "fw.tar.gz", kPlenty, FW_INSTALL_LIST},
        BadRow{"Absolute",
               [] {
                   return with_member({"/etc/x", pkg_member_t::file, noise(10)});
               },
               "fw.tar.gz", kPlenty, FW_INSTALL_LIST},
        BadRow{"Symlink",
               [] {
                   // The link sits inside the product folder under a harmless name, so its kind is
                   // what gets it refused.
                   return with_member(
                       {std::string(kProduct) + "/app.bin", pkg_member_t::symlink, "", "/etc"});
               },
               "fw.tar.gz", kPlenty, FW_INSTALL_LIST},
        BadRow{"HardLink",
               [] {
                   return with_member({std::string(kProduct) + "/app.bin", pkg_member_t::hardlink,
                                       "", "/etc/passwd"});
               },
               "fw.tar.gz", kPlenty, FW_INSTALL_LIST},
        BadRow{"DeviceNode",
               [] {
                   // The node is only a header in the archive, so the test needs no right to
                   // create devices.
                   return with_member({std::string(kProduct) + "/null", pkg_member_t::chardev});
               },
               "fw.tar.gz", kPlenty, FW_INSTALL_LIST},
        BadRow{"NotGzip",
               [] {
                   // The member is valid and the file is still named fw.tar.gz, so the missing
                   // compression is what is refused.
                   return make_package(
                       {{std::string(kProduct) + "/marlin.bin", pkg_member_t::file, noise(4096)}},
                       false);
               },
               "fw.tar.gz", kPlenty, FW_INSTALL_LIST},
        BadRow{"Truncated", [] { return good_package(64 * 1024).substr(0, 20000); }, "fw.tar.gz",
               kPlenty, FW_INSTALL_LIST},
        BadRow{"ZipName", [] { return good_package(); }, "fw.zip", kPlenty, FW_INSTALL_NAME},
        BadRow{"FiveHundredBytes", [] { return noise(500); }, "fw.tar.gz", kPlenty,
               FW_INSTALL_SIZE},
        // 10 x the package + 8 MiB is the least; one byte short is short.
        BadRow{"ShortSpace", [] { return good_package(1 << 20); }, "fw.tar.gz", -4096,
               FW_INSTALL_SPACE, true},
        // A small package that unpacks to 16 MiB: room for ten times it, not for its members.
        BadRow{"ListedSizesExceedSpace",
               [] {
                   // The zeros shrink to a small part of their size. At 12 MiB free, ten times the
                   // package plus 8 MiB fits for a package of up to 419430 bytes, but the 16 MiB
                   // listed do not. The noise does not shrink and keeps the package well above the
                   // 500 bytes refused as too small.
                   return make_package(
                       {{std::string(kProduct) + "/fpga_gray_kq9tz.bin", pkg_member_t::file,
                         std::string(16 << 20, '\0')},
                        {std::string(kProduct) + "/pad", pkg_member_t::file, noise(2048)}});
               },
               "fw.tar.gz", 12LL << 20, FW_INSTALL_SPACE}),
    CaseName{});

TEST_F(Package, GoodPackageIsUnpackedWhereTheUpdateManagerLooks) {
    std::string bytes = good_package();
    std::string path = put("fw.tar.gz", bytes);
    ASSERT_EQ(firmware_package_install(path, base), FW_INSTALL_OK);
    EXPECT_EQ(entries(), std::set<std::string>{kProduct});
    std::ifstream in(base + "/" + kProduct + "/marlin.bin", std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function and not a string.
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // noise() gives the same bytes for the same size and seed, so it can be called again for the
    // comparison.
    EXPECT_EQ(got, noise(4096));
    int skipped = 0;
    EXPECT_EQ(update_pick_components(UPDATE_TYPE_OTA, &skipped), uint32_t(UPDATE_REQ_MCU));
}

TEST_F(Package, SpaceOfTenTimesThePackageAndTheMarginIsEnough) {
    std::string bytes = good_package(1 << 20);
    g_avail = 10LL * static_cast<long long>(bytes.size()) + 8388608;
    // Rounded up to a whole block, since the seam rounds down and would otherwise report less than
    // the rule asks for. With 18888608 needed, 4612 blocks or 18890752 bytes are reported.
    g_avail = (g_avail + 4095) / 4096 * 4096;
    std::string path = put("fw.tar.gz", bytes);
    EXPECT_EQ(firmware_package_install(path, base), FW_INSTALL_OK);
}

TEST_F(Package, UnknownSpaceSkipsTheCheck) {
    // Makes the query fail. Free space that cannot be read must not block an update, so the
    // package is installed all the same.
    g_avail = -1;
    std::string path = put("fw.tar.gz", good_package());
    EXPECT_EQ(firmware_package_install(path, base), FW_INSTALL_OK);
    EXPECT_EQ(entries(), std::set<std::string>{kProduct});
}

TEST_F(Package, AnOlderUnpackedTreeIsReplacedWhole) {
    // The new package has no app.bin, so unpacking over the old tree would leave this file among
    // the new ones.
    root.write(std::string(UPDATE_OTA_BASE) + "/" + kProduct + "/app.bin", "old heater");
    std::string path = put("fw.tar.gz", good_package());
    ASSERT_EQ(firmware_package_install(path, base), FW_INSTALL_OK);
    EXPECT_FALSE(fs::exists(base + "/" + kProduct + "/app.bin"));
    EXPECT_TRUE(fs::exists(base + "/" + kProduct + "/marlin.bin"));
}

TEST_F(Package, AFailedExtractionKeepsOnlyTheVerifiedFileUntilTheNextStart) {
    // A file, then a file below it: the second cannot be written.
    std::string bytes =
        make_package({{std::string(kProduct) + "/a", pkg_member_t::file, noise(2048)},
                      {std::string(kProduct) + "/a/b", pkg_member_t::file, noise(2048, 2)}});
    std::string path = put("fw.tar.gz", bytes);
    // Each name is fine by itself, so the listing passes; the clash shows only when `a` is already
    // a file and a folder of that name is needed.
    EXPECT_EQ(firmware_package_install(path, base), FW_INSTALL_EXTRACT);
    // The half-unpacked tree is already removed; the package stays under its .verified name until
    // the clean-up below.
    EXPECT_EQ(entries(), std::set<std::string>{"fw.tar.gz.verified"});
    firmware_download_cleanup_leftovers();
    EXPECT_EQ(entries(), std::set<std::string>{});
}

TEST_F(Package, LeftoversOfAnInterruptedDownloadGoAtStart) {
    root.write(std::string(UPDATE_OTA_BASE) + "/a.tar.gz.tmp", "x");
    root.write(std::string(UPDATE_OTA_BASE) + "/b.tar.gz.verified", "x");
    // An unpacked tree goes as well, both in its final place and under .unpack.
    root.write(std::string(UPDATE_OTA_BASE) + "/" + kProduct + "/marlin.bin", "x");
    root.write(std::string(UPDATE_OTA_BASE) + "/.unpack/" + kProduct + "/marlin.bin", "x");
    root.write(std::string(UPDATE_OTA_BASE) + "/keep.txt", "x");
    // Names that only look alike stay.
    root.write(std::string(UPDATE_OTA_BASE) + "/tmp", "x");
    firmware_download_cleanup_leftovers();
    // `tmp` stays because the clean-up goes by the ending .tmp, which that name lacks.
    EXPECT_EQ(entries(), (std::set<std::string>{"keep.txt", "tmp"}));
}

TEST_F(Package, ListingSumsTheDeclaredSizes) {
    std::string bytes = make_package({{"d/", pkg_member_t::dir},
                                      {"d/a", pkg_member_t::file, noise(3000)},
                                      {"d/b", pkg_member_t::file, noise(5000)}});
    fw_listing_t l;
    ASSERT_EQ(firmware_package_list_memory(bytes.data(), bytes.size(), &l), 0);
    // The folder counts as a member but adds nothing to the size: 3000 + 5000 = 8000.
    EXPECT_EQ(l.members, 3u);
    EXPECT_EQ(l.total_size, 8000u);
    // An empty string means that no member was refused.
    EXPECT_EQ(l.refused, "");
}

}  // namespace
