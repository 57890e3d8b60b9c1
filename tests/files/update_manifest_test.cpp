// The update stick's version manifest: line reading (separators, comments, over-long lines and
// values), the whitespace normalisation, the dotted compare (hexadecimal FPGA segments, long
// digit runs) and the parse of a stick's file with the getters.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/firmware_version.h"
#include "files/update_manifest.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// The text goes through the same stream reader a stick's file would, but from memory, so a row
// needs no file on disk. A failed open is recorded as a test failure and yields an empty manifest
// instead of handing a null stream to the reader.
usb_manifest_t read_text(const std::string &text) {
    std::string copy = text;  // fmemopen wants a writable buffer of the exact size
    // The size leaves out the string's own terminator. The stream therefore ends right after the
    // last character, which the row without a final newline needs, and a NUL inside the text is
    // still delivered as data.
    FILE *f = fmemopen(copy.data(), copy.size(), "r");
    EXPECT_NE(f, nullptr);
    if (!f) return usb_manifest_t{};
    usb_manifest_t m = usb_version_manifest_read(f);
    fclose(f);
    return m;
}

struct PruneRow {
    const char *name;
    std::string in;
    const char *out;
};

class Prune : public ::testing::TestWithParam<PruneRow> {};

// The function edits the buffer in place and gets the length without the terminator. For
// "Untouched" the NUL pushed here ends the result; for a shortened text the function must end it
// itself, or the comparison would run on into leftover characters.
TEST_P(Prune, SqueezesAndTrims) {
    std::string buf = GetParam().in;
    buf.push_back('\0');
    prune_white_block(buf.data(), GetParam().in.size());
    EXPECT_STREQ(buf.c_str(), GetParam().out);
}

// In the third row the two blanks and the tab in front go, the single blank inside stays, and the
// closing tab and blank go. In the fourth, the four blanks and tabs between a and b become one
// blank.
INSTANTIATE_TEST_SUITE_P(
    Manifest, Prune,
    ::testing::Values(PruneRow{"Empty", "", ""}, PruneRow{"OnlyBlanksAndTabs", " \t \t", ""},
                      PruneRow{"LeadingAndTrailing", "  \tab c\t ", "ab c"},
                      PruneRow{"InnerRunsBecomeOneBlank", "a \t  b\t\tc", "a b c"},
                      PruneRow{"TrailingLineEnd", "v1.2\r\n", "v1.2"},
                      PruneRow{"Untouched", "1.2.3", "1.2.3"}),
    CaseName{});

struct ParseRow {
    const char *name;
    std::string text;
    const char *lvgl, *mcu, *fpga, *heater;
};

class Parse : public ::testing::TestWithParam<ParseRow> {};

// All four texts are compared for each row, so a value filed under the wrong component fails too.
// A text without one usable line, such as the row of comment lines, still counts as parsed.
TEST_P(Parse, GivesTheComponentTexts) {
    usb_manifest_t m = read_text(GetParam().text);
    EXPECT_TRUE(m.parsed);
    EXPECT_STREQ(m.lvgl, GetParam().lvgl);
    EXPECT_STREQ(m.mcu, GetParam().mcu);
    EXPECT_STREQ(m.fpga, GetParam().fpga);
    EXPECT_STREQ(m.heater, GetParam().heater);
}

// Forty digits, of which the parser keeps 31: three full runs of ten and the 1 that starts the
// fourth.
const std::string k40 = "1234567890123456789012345678901234567890";
// 200 characters: a good value, blanks up to the 127-character piece, then text that would
// read as a line of its own if the rest of the line were not dropped.
const std::string kLong200 = [] {
    std::string s = "lvgl_version=1.0";
    // The first setting is 16 characters long, so 111 blanks follow it. The heater text then
    // starts exactly at offset 127, where a reader taking 127 characters at a time would begin its
    // next piece.
    s.resize(127, ' ');
    s += "heater_version:9.9";
    s.resize(200, 'x');
    return s;
}();

// A colon wins over an equals sign wherever it stands: "fpga_version=01:0a" gives the key
// "fpga_version=01", which matches nothing, while "mcu_version: a=b" keeps "a=b" as its value. The
// NUL row passes its length of 16 because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Manifest, Parse,
    ::testing::Values(
        ParseRow{"BlanksAroundKeyAndEquals", "  mcu_version \t= 1.2.3 \n", "", "1.2.3", "", ""},
        ParseRow{"FpgaWithColon", "fpga_version: 01.0a\n", "", "", "01.0a", ""},
        ParseRow{"FpgaWithEquals", "fpga_version = 01.0a\n", "", "", "01.0a", ""},
        ParseRow{"EqualsBeforeColonSplitsAtColon", "fpga_version=01:0a\n", "", "", "", ""},
        ParseRow{"ColonValueMayHoldEquals", "mcu_version: a=b\n", "", "a=b", "", ""},
        ParseRow{"HashLineIgnored", "# mcu_version=9.9\n  #heater_version=1\n", "", "", "", ""},
        ParseRow{"NoSeparatorIgnored", "mcu_version 1.2\n", "", "", "", ""},
        ParseRow{"UnknownKeyIgnored", "motor_version=1.2\nlvgl_version=3\n", "3", "", "", ""},
        ParseRow{"LaterLineReplaces", "mcu_version=1\nmcu_version=2\n", "", "2", "", ""},
        ParseRow{"CrLfLines", "mcu_version=1.2\r\nheater_version=3\r\n", "", "1.2", "", "3"},
        ParseRow{"LastLineWithoutNewline", "lvgl_version=21.27.1", "21.27.1", "", "", ""},
        ParseRow{"Value40KeepsFirst31", "heater_version=" + k40 + "\n", "", "", "",
                 "1234567890123456789012345678901"},
        ParseRow{"Line200RestDropped", kLong200 + "\nmcu_version=2\n", "1.0", "2", "", ""},
        ParseRow{"NulInLineIsABlank", std::string("mcu_version=1\0x\n", 16), "", "1 x", "", ""},
        ParseRow{"AllFour",
                 "lvgl_version=21.27.26311\nmcu_version=V1.2\nfpga_version=01.02\n"
                 "heater_version=2.0\n",
                 "21.27.26311", "V1.2", "01.02", "2.0"}),
    CaseName{});

struct CompareRow {
    const char *name;
    const char *component, *manifest, *current;
    int newer;
};

class Compare : public ::testing::TestWithParam<CompareRow> {};

TEST_P(Compare, TellsWhetherTheManifestIsNewer) {
    const CompareRow &r = GetParam();
    EXPECT_EQ(seg_has_newer(r.component, r.manifest, r.current), r.newer);
}

// Segments compare as numbers from left to right, and a missing one counts as zero. For "fpga"
// they are hexadecimal, so 10 is 16 and beats 0f, which is 15. Elsewhere only leading decimal
// digits count: "0a" is 0 and loses to 09, and V2 and V1 are both 0. An empty text on either side
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Manifest, Compare,
    ::testing::Values(
        CompareRow{"ExtraSegmentIsNewer", "mcu", "1.2.1", "1.2", 1},
        CompareRow{"TrailingZeroIsEqual", "mcu", "1.2", "1.2.0", 0},
        CompareRow{"TenAfterNine", "mcu", "1.10", "1.9", 1},
        CompareRow{"MajorWins", "mcu", "2", "1.99", 1},
        CompareRow{"Older", "lvgl", "1.2", "1.2.1", 0},
        CompareRow{"Equal", "heater", "3.4.5", "3.4.5", 0},
        CompareRow{"EmptyManifestNeverNewer", "mcu", "", "1.0", 0},
        CompareRow{"UnknownCurrentNotCompared", "mcu", "9.9", "", 0},
        CompareRow{"LettersCountLeadingDigits", "mcu", "V2", "V1", 0},
        CompareRow{"LongDigitRunIsLarge", "lvgl", "1999999999999999999999999999", "2", 1},
        CompareRow{"LongDigitRunNotBelow", "lvgl", "2", "1999999999999999999999999999", 0},
        CompareRow{"FpgaHexLowByte", "fpga", "01.0a", "01.09", 1},
        CompareRow{"FpgaHexCarry", "fpga", "01.10", "01.0f", 1},
        CompareRow{"FpgaHexOlder", "fpga", "0a.00", "0b.00", 0},
        CompareRow{"FpgaHexUpperCase", "fpga", "01.0B", "01.0a", 1},
        CompareRow{"OtherSegmentsDecimal", "mcu", "1.0a", "1.09", 0}),
    CaseName{});

class StickManifest : public ::testing::Test {
  protected:
    // These are the running versions that usb_version_has_newer compares the stick with. They are
    // globals, so they are set again before each test.
    void SetUp() override {
        snprintf(lvgl_version, sizeof lvgl_version, "%s", "21.27.26311");
        mcu_version.set("1.2.0");
        heater_version.set("2.0");
        fpga_version.set("01.09");
    }
    void write(const std::string &text) { root_.write(usb_manifest_path("sda1"), text); }
    TempRoot root_;
};

// A good parse comes first on purpose: the failed one for the other device must also wipe what the
// first left behind.
TEST_F(StickManifest, MissingFileLeavesNothingParsed) {
    write("mcu_version=9\n");
    ASSERT_EQ(usb_version_manifest_parse("sda1"), 1);
    EXPECT_EQ(usb_version_manifest_parse("sdb1"), 0);
    EXPECT_EQ(usb_manifest_get_version("mcu"), "");
    EXPECT_EQ(usb_version_has_newer(), 0);
}

TEST_F(StickManifest, GettersGiveTheLastParse) {
    write("lvgl_version=21.27.26311\nmcu_version=1.2.1\nfpga_version=01.09\n");
    ASSERT_EQ(usb_version_manifest_parse("sda1"), 1);
    EXPECT_EQ(usb_manifest_get_version("lvgl"), "21.27.26311");
    EXPECT_EQ(usb_manifest_get_version("mcu"), "1.2.1");
    EXPECT_EQ(usb_manifest_get_version("fpga"), "01.09");
    EXPECT_EQ(usb_manifest_get_version("heater"), "");
    EXPECT_EQ(usb_manifest_get_version("mcu_version"), "");
    EXPECT_EQ(usb_version_has_newer(), 1);
}

// The mcu and heater lines are shorter than the running 1.2.0 and 2.0, yet equal to them.
TEST_F(StickManifest, SameVersionsAreNothingNewer) {
    write("lvgl_version=21.27.26311\nmcu_version=1.2\nfpga_version=01.09\nheater_version=2\n");
    ASSERT_EQ(usb_version_manifest_parse("sda1"), 1);
    EXPECT_EQ(usb_version_has_newer(), 0);
}

TEST_F(StickManifest, HexFpgaByteIsNewer) {
    write("fpga_version=01.0a\n");
    ASSERT_EQ(usb_version_manifest_parse("sda1"), 1);
    EXPECT_EQ(usb_version_has_newer(), 1);
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a parser
// that simply opened the path would hang this test.
TEST_F(StickManifest, FifoIsRefusedWithoutWaiting) {
    // mkfifo does not create parent directories, so the manifest's folder has to exist first.
    root_.mkdir("/vendor/udisk_sda1/Vexmora_Brenta_Zast_Q9X_Vorn");
    std::string path = root_.at(usb_manifest_path("sda1"));
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(usb_version_manifest_parse("sda1"), 0);
    EXPECT_EQ(usb_version_has_newer(), 0);
}

TEST_F(StickManifest, DeviceNameWithSlashRefused) {
    write("mcu_version=9\n");
    // With this directory present, the path through "x/.." would lead to the real manifest. The 0
    // below therefore comes from the name being refused and not from a missing file.
    root_.mkdir("/vendor/udisk_x");
    EXPECT_EQ(usb_version_manifest_parse("x/../udisk_sda1"), 0);
}

}  // namespace
