// The file screen's plain functions: scan order, the kind and type tag of an entry, the row
// name and path label texts (character boundaries, "#" in markup), the history path remap and
// the folder scan on a temporary root.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_list_text.h"
#include "files/recolor_visible.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// Every character is `px` wide.
glyph_width_fn fixed(int px) {
    // The lambda copies px, so the returned function stays usable after this call. It ignores the
    // character, which lets the tables below work out a width as the number of characters times
    // px.
    return [px](uint32_t) { return px; };
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Checks the structure of the bytes: a lead byte followed by the right number of continuation
// bytes. Overlong forms are not rejected, which is enough to find a character that was cut in two.
bool valid_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xE6 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x96 and the byte 0xFF match no pattern and give 0.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A sequence that runs past the end counts as invalid, and the check also keeps the loop
        // below inside the string.
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

const std::string kCjk = "\xE6\x96\x87";  // 文

// Two times and the sign that their comparison has to give: -1 when a comes first.
struct CmpRow {
    const char *name;
    time_t a, b;
    int sign;
};
class ScanEntryCmp : public ::testing::TestWithParam<CmpRow> {};
TEST_P(ScanEntryCmp, OrdersOldestFirstAsSignedTimes) {
    usb_scan_entry_t a{}, b{};
    a.mtime = GetParam().a;
    b.mtime = GetParam().b;
    int r = usb_scan_entry_cmp(&a, &b);
    // A comparator promises a sign and no particular value, so the result is reduced to -1, 0 or 1
    // before it is compared.
    EXPECT_EQ((r > 0) - (r < 0), GetParam().sign);
}
// The last row rules out a comparison by subtraction: the smallest time minus the largest one
// overflows, and the wrapped result could put the two in the wrong order.
INSTANTIATE_TEST_SUITE_P(
    Table, ScanEntryCmp,
    ::testing::Values(CmpRow{"OlderFirst", 100, 200, -1}, CmpRow{"NewerLast", 200, 100, 1},
                      CmpRow{"EqualTimes", 5, 5, 0}, CmpRow{"BeforeTheEpoch", -10, 0, -1},
                      CmpRow{"ExtremesDoNotWrap", std::numeric_limits<time_t>::min(),
                             std::numeric_limits<time_t>::max(), -1}),
    CaseName());

// An entry as the scan finds it, a name and whether it is a folder, with the expected kind and the
// tag its row shows.
struct KindRow {
    const char *name;
    const char *entry;
    bool dir;
    usb_entry_kind kind;
    const char *tag;
};
class EntryKind : public ::testing::TestWithParam<KindRow> {};
TEST_P(EntryKind, GivesKindAndTypeTag) {
    const KindRow &r = GetParam();
    EXPECT_EQ(usb_entry_kind_of(r.entry, r.dir), r.kind);
    // The word for a folder is passed in, so the function itself needs no translation; for the
    // files of the table the tag comes from the name.
    EXPECT_EQ(usb_entry_type_tag(r.entry, r.kind, "Folder"), r.tag);
}
// Kind and tag are decided separately. RING.VXM is not a print file, as the match is
// case-sensitive, yet its tag is still its extension "VXM". A name without an extension, or with
// nothing after the last dot, gets the tag "word". Being a folder comes before the name, so a
// folder called a.vxm stays a folder.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryKind,
    ::testing::Values(KindRow{"Folder", "models", true, eEntry_folder, "Folder"},
                      KindRow{"FolderNamedLikeAPrintFile", "a.vxm", true, eEntry_folder, "Folder"},
                      KindRow{"PrintFile", "ring.vxm", false, eEntry_vxm, "vxm"},
                      KindRow{"ExtensionIsCaseSensitive", "RING.VXM", false, eEntry_other, "VXM"},
                      KindRow{"VxmNotLast", "ring.vxm.bak", false, eEntry_other, "bak"},
                      KindRow{"GrayMask", "fpga_gray_01.bin", false, eEntry_fpga, "bin"},
                      KindRow{"RecordedVideo", "timelapse_20260101_120000_42.mjpeg", false,
                              eEntry_video, "mjpeg"},
                      KindRow{"RecordedVideoWithoutItsCloudId", "timelapse_20260101_120000_-1.h264",
                              false, eEntry_video, "h264"},
                      // Only the recorder's own names, as the retention keeps them.
                      KindRow{"NotesBesideAVideo", "timelapse_notes.mjpeg.txt", false, eEntry_other,
                              "txt"},
                      KindRow{"BackupOfAVideo", "timelapse_20260101_120000_42.mjpeg.bak", false,
                              eEntry_other, "bak"},
                      KindRow{"TimelapseMp4", "timelapse_3.mp4", false, eEntry_other, "mp4"},
                      KindRow{"TimelapseH264", "timelapse.h264", false, eEntry_other, "h264"},
                      KindRow{"VideoWithoutTimelapse", "holiday.mp4", false, eEntry_other, "mp4"},
                      KindRow{"NoExtension", "README", false, eEntry_other, "word"},
                      KindRow{"TrailingDot", "notes.", false, eEntry_other, "word"}),
    CaseName());

// A file name, the width of each of its characters in px and the text that its row must show.
struct NameRow {
    const char *name;
    std::string entry;
    int px;
    std::string shown;
};
const std::string kEllipsis = "\xE2\x80\xA6";
class RowName : public ::testing::TestWithParam<NameRow> {};
TEST_P(RowName, CutsOnCharactersAndNeverInsertsIntoTheName) {
    const NameRow &r = GetParam();
    std::string shown = usb_row_name_text(r.entry.c_str(), fixed(r.px));
    EXPECT_EQ(shown, r.shown);
    // A name that is invalid UTF-8 from the start may stay so; a valid name must not become
    // invalid through the cut.
    EXPECT_TRUE(valid_utf8(shown) || !valid_utf8(r.entry));
    // What is shown is the start of the name, then at most the ellipsis of a cut.
    std::string kept = shown;
    // The size is compared first because the subtraction would wrap around for a text shorter than
    // the ellipsis, which is three bytes long.
    if (kept.size() >= kEllipsis.size() &&
        kept.compare(kept.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0)
        kept.erase(kept.size() - kEllipsis.size());
    EXPECT_EQ(r.entry.compare(0, kept.size(), kept), 0) << shown;
}
// Up to 25 characters a name stays whole however wide it is: 25 at 40 px are 1000 px. Beyond that
// the width decides, and the character that passes the limit is still kept: 17 at 30 px and 34 at
// 15 px, both 510 px, are followed by the ellipsis, while 25 at 20 px, 500 px, do not pass yet.
// With 26 characters at 20 px the last one passes and nothing is left to cut. The cap of 255
// characters adds no ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Table, RowName,
    ::testing::Values(
        NameRow{"TwentyFiveCharactersUnchanged", repeat("a", 25), 40, repeat("a", 25)},
        NameRow{"PassingAtTheLastCharacterKeepsTheName", repeat("a", 26), 20, repeat("a", 26)},
        NameRow{"CutWhereTheWidthPasses", repeat("a", 30), 30, repeat("a", 17) + kEllipsis},
        NameRow{"NarrowNameUnchanged", repeat("a", 30), 10, repeat("a", 30)},
        NameRow{"LongFileName", "Articulated_dragon_with_a_very_long_name.vxm", 15,
                "Articulated_dragon_with_a_very_lon" + kEllipsis},
        NameRow{"CjkCutOnCharacter", repeat(kCjk, 26), 32, repeat(kCjk, 16) + kEllipsis},
        NameRow{"CjkShortUnchanged", repeat(kCjk, 25), 32, repeat(kCjk, 25)},
        NameRow{"AtMost255Characters", repeat(kCjk, 300), 1, repeat(kCjk, 255)},
        NameRow{"InvalidByteCountsAsOne", std::string(27, '\xFF'), 20,
                std::string(26, '\xFF') + kEllipsis}),
    CaseName());

TEST(RecolorEscape, EveryHashDrawsItself) {
    // A "#" opens and closes a coloured span in the label's markup, so one inside the span needs
    // other treatment than one in plain text. Both cases are run on the same text, which has
    // single, doubled and trailing signs.
    for (bool coloured : {false, true}) {
        std::string markup = recolor_escape("a#b##c#", coloured, FILE_PATH_COLOUR);
        // Puts the escaped text into a span as the label does: "#", the colour, a blank, the text
        // and a closing "#". recolor_visible then reads the markup back into what is drawn.
        if (coloured) markup = std::string("#") + FILE_PATH_COLOUR + " " + markup + "#";
        RecolorVisible v = recolor_visible(markup);
        EXPECT_EQ(v.text, "a#b##c#") << coloured;
    }
}

// A path below the list's root, with the whole text expected on the screen and the part of it
// drawn in colour.
struct PathRow {
    const char *name;
    std::string below;
    int px;
    std::string visible;
    std::string last;  // the coloured part
};
class PathLabel : public ::testing::TestWithParam<PathRow> {};
TEST_P(PathLabel, ShowsTitleFoldersAndTheLastColoured) {
    const PathRow &r = GetParam();
    std::string markup = usb_path_label_text("USB File", r.below.c_str(), fixed(r.px));
    RecolorVisible v = recolor_visible(markup);
    std::string shown = v.text;
    // The coloured span is joined to what follows without a blank of its own.
    std::string coloured;
    // v.coloured runs parallel to v.text, byte for byte, with '1' where a byte is drawn in colour.
    // Picking by byte still yields whole characters when all bytes of a character carry the same
    // flag.
    for (size_t i = 0; i < shown.size(); ++i)
        if (v.coloured[i] == '1') coloured += shown[i];
    EXPECT_EQ(shown, r.visible);
    EXPECT_EQ(coloured, r.last);
    EXPECT_LE(v.text.size(), 253u);
    EXPECT_TRUE(valid_utf8(v.text));
}
const std::string kDeep = "alpha/bravo/charlie/delta/echo/foxtrot/golf";  // 43 characters
// In the row with "#" in the names the sign of the last folder is drawn but lies outside the
// colour, so x#y is shown and "xy" is coloured. At 50 px the title makes 17 characters, 850 px,
// and dropping it leaves "… > models" with 10 characters, 500 px. The deep path has 43 characters
// and loses alpha, while a single folder of 60 stays because nothing can be dropped before it. A
// last folder that is too wide itself is cut like a row name, after 17 characters of 30 px.
INSTANTIATE_TEST_SUITE_P(
    Table, PathLabel,
    ::testing::Values(
        PathRow{"Root", "", 10, "USB File", ""},
        PathRow{"OneFolder", "models", 10, "USB File > models", "models"},
        PathRow{"Nested", "a/b/c", 10, "USB File > a > b > c", "c"},
        PathRow{"HashInNames", "#1/x#y", 10, "USB File > #1 > x#y", "xy"},
        PathRow{"DeepPathDropsLeadingFolders", kDeep, 10,
                "\xE2\x80\xA6 > bravo > charlie > delta > echo > foxtrot > golf", "golf"},
        PathRow{"OneLongFolderKept", repeat("z", 60), 1, "\xE2\x80\xA6 > " + repeat("z", 60),
                repeat("z", 60)},
        PathRow{"TooWideDropsTheTitle", "models", 50, "\xE2\x80\xA6 > models", "models"},
        PathRow{"TooWideDropsLeadingFolders", "alpha/bravo/c", 35, "\xE2\x80\xA6 > bravo > c", "c"},
        PathRow{"LastFolderTooWideIsCut", repeat("z", 30), 30,
                "\xE2\x80\xA6 > " + repeat("z", 17) + "\xE2\x80\xA6",
                repeat("z", 17) + "\xE2\x80\xA6"},
        PathRow{"CjkKeptWhole", repeat(kCjk, 10), 10, "USB File > " + repeat(kCjk, 10),
                repeat(kCjk, 10)}),
    CaseName());

// A plain test can share the name PathLabel with the table above, since the table's tests run
// under the suite name Table/PathLabel.
TEST(PathLabel, HashInsideTheColouredFolderIsDrawn) {
    std::string markup = usb_path_label_text("USB File", "a/x#y", fixed(1));
    EXPECT_EQ(recolor_visible(markup).text, "USB File > a > x#y");
}

TEST(PathLabel, LongTextCutAt253BytesOnACharacter) {
    std::string below = repeat(kCjk, 39);  // 117 bytes, 39 characters: kept whole
    std::string title = repeat(kCjk, 60);  // 180 bytes
    // The width of 0 keeps the pixel limit out of play, so the length in bytes alone forces the
    // cut. Title, separator and folder make 180 + 3 + 117 = 300 bytes. After the first 183 there
    // are 70 left up to 253, and 70 is no multiple of three: a cut by bytes would split a
    // character.
    std::string markup = usb_path_label_text(title.c_str(), below.c_str(), fixed(0));
    RecolorVisible v = recolor_visible(markup);
    EXPECT_LE(v.text.size(), 253u);
    EXPECT_TRUE(valid_utf8(v.text));
    // rfind with position 0 tests the start of the text: the title and its separator survive, and
    // the cut falls into the folder.
    EXPECT_EQ(v.text.rfind(title + " > ", 0), 0u);
}

// A recorded path and the root of the stick mounted now, empty if there is none, with the path
// expected back. ok tells whether the result fitted into the buffer.
struct RemapRow {
    const char *name;
    const char *path;
    const char *root;
    const char *out;
    bool ok;
};
class HistoryRemap : public ::testing::TestWithParam<RemapRow> {};
TEST_P(HistoryRemap, PointsStickPathsAtTheStickMountedNow) {
    const RemapRow &r = GetParam();
    char out[1024];
    EXPECT_EQ(history_path_remap(r.path, r.root, out, sizeof out), r.ok);
    EXPECT_STREQ(out, r.out);
}
// Only the mount folder directly below /vendor whose name begins with udisk_ is exchanged; the
// rest of the path is kept. A path that needs no change counts as success, and so does a stick
// path when no stick is mounted.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryRemap,
    ::testing::Values(RemapRow{"StickRenamed", "/vendor/udisk_sda1/parts/ring.vxm",
                               "/vendor/udisk_sdb1", "/vendor/udisk_sdb1/parts/ring.vxm", true},
                      RemapRow{"SameStick", "/vendor/udisk_sda1/ring.vxm", "/vendor/udisk_sda1",
                               "/vendor/udisk_sda1/ring.vxm", true},
                      RemapRow{"NoStickMounted", "/vendor/udisk_sda1/ring.vxm", "",
                               "/vendor/udisk_sda1/ring.vxm", true},
                      RemapRow{"LocalFileUnchanged", "/mnt/path/ring.vxm", "/vendor/udisk_sdb1",
                               "/mnt/path/ring.vxm", true},
                      RemapRow{"VendorElsewhereIsNoStick", "/mnt/path/vendor/ring.vxm",
                               "/vendor/udisk_sdb1", "/mnt/path/vendor/ring.vxm", true},
                      RemapRow{"OtherVendorFolderIsNoStick", "/vendor/data/ring.vxm",
                               "/vendor/udisk_sdb1", "/vendor/data/ring.vxm", true}),
    CaseName());

TEST(HistoryRemap, TooLongResultKeepsThePath) {
    // The recorded path has 16 + 1000 = 1016 characters and fits into the buffer of 1024. With the
    // longer mount name it would need 14 + 30 + 1 + 1000 = 1045, so the call must report failure
    // and hand back the old path whole, not a truncated one.
    std::string path = "/vendor/udisk_a/" + std::string(1000, 'x');
    char out[1024];
    EXPECT_FALSE(
        history_path_remap(path.c_str(), "/vendor/udisk_" + std::string(30, 'b'), out, sizeof out));
    EXPECT_EQ(std::string(out), path);
}

// utimes follows links and would change the target's time, so the test that needs a link with its
// own time calls lutimes instead.
void set_mtime(const std::string &file, time_t t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(file.c_str(), tv), 0) << file;
}

// Reduces a scan result to its names in the order of the scan, for a comparison with a plain list.
std::vector<std::string> names(const std::vector<usb_scan_entry_t> &v) {
    std::vector<std::string> out;
    for (const usb_scan_entry_t &e : v) out.push_back(e.name);
    return out;
}

TEST(UsbScanFolder, SortsOldestFirstAndSkipsHiddenEntries) {
    TempRoot root;
    const std::string d = "/mnt/path";
    root.write(d + "/new.vxm", "x");
    root.write(d + "/old.vxm", "x");
    root.write(d + "/.hidden.vxm", "x");
    // This folder has no leading dot, so it needs a rule of its own beside the one for hidden
    // names.
    root.mkdir(d + "/System Volume Information");
    root.mkdir(d + "/.Trashes");
    root.mkdir(d + "/b_dir");
    root.mkdir(d + "/a_dir");
    ASSERT_EQ(symlink("old.vxm", root.at(d + "/link").c_str()), 0);
    set_mtime(root.at(d + "/new.vxm"), 3000);
    set_mtime(root.at(d + "/old.vxm"), 1000);
    set_mtime(root.at(d + "/b_dir"), 500);
    set_mtime(root.at(d + "/a_dir"), 900);
    struct timeval tv[2] = {{2000, 0}, {2000, 0}};
    // The link gets 2000 while its target has 1000. It is expected between old.vxm and new.vxm,
    // which shows that the scan sorts a link by its own time and not by its target's.
    ASSERT_EQ(lutimes(root.at(d + "/link").c_str(), tv), 0);

    usb_scan_result r;
    ASSERT_EQ(usb_scan_folder(d.c_str(), &r), 0);
    // Folders and files come back as two lists, each sorted by itself. b_dir stands before a_dir
    // because 500 is older than 900, so the names play no part.
    EXPECT_EQ(names(r.folders), (std::vector<std::string>{"b_dir", "a_dir"}));
    EXPECT_EQ(names(r.files), (std::vector<std::string>{"old.vxm", "link", "new.vxm"}));
}

// Whatever opens a FIFO or a device waits or reads for ever: only files a user can open are listed.
TEST(UsbScanFolder, ListsOnlyRegularFilesAndLinksToThem) {
    TempRoot root;
    const std::string d = "/vendor/udisk_sda1";
    root.write(d + "/part.vxm", "x");
    ASSERT_EQ(mkfifo(root.at(d + "/trap.vxm").c_str(), 0644), 0);
    ASSERT_EQ(symlink("part.vxm", root.at(d + "/to_part.vxm").c_str()), 0);
    // A link counts as what it points at: this one leads to the FIFO and must be left out like the
    // FIFO itself, although its name ends like a print file. The next link has no target at all.
    ASSERT_EQ(symlink("trap.vxm", root.at(d + "/to_trap.vxm").c_str()), 0);
    ASSERT_EQ(symlink("gone.vxm", root.at(d + "/dangling.vxm").c_str()), 0);
    usb_scan_result r;
    ASSERT_EQ(usb_scan_folder(d.c_str(), &r), 0);
    std::vector<std::string> files = names(r.files);
    // These files were made within moments of each other, so their order by time is not certain;
    // sorting by name makes the comparison stable.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"part.vxm", "to_part.vxm"}));
    EXPECT_TRUE(r.folders.empty());
}

TEST(UsbScanFolder, MissingFolderFails) {
    TempRoot root;
    usb_scan_result r;
    // An entry put in beforehand shows that a failed scan also empties the result, so a caller
    // cannot go on with the rows of another folder.
    r.files.push_back(usb_scan_entry_t{});
    EXPECT_EQ(usb_scan_folder("/mnt/path/nothing", &r), -1);
    EXPECT_TRUE(r.files.empty());
}

TEST(Utf8CharCount, CountsCharactersAndStrayBytes) {
    EXPECT_EQ(utf8_char_count(""), 0u);
    EXPECT_EQ(utf8_char_count("abc"), 3u);
    // Seven bytes, but three characters: 3 + 1 + 3 bytes.
    EXPECT_EQ(utf8_char_count((kCjk + "a" + kCjk).c_str()), 3u);
    EXPECT_EQ(utf8_char_count("\xE6\x96"), 2u);  // a cut sequence: two stray bytes
}
}  // namespace
