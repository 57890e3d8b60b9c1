// The zonal test's preset file: what a save writes byte for byte, what a load makes of every
// kind of damaged file, and that a save cut short never costs the file already there.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "calibration/zonal_print_para.h"
#include "support/case_name.h"
#include "support/temp_root.h"

// The save's rename, as the test program links it: a test can make the process die right at
// it, the moment after the new file is written and synced and before it replaces the old one.
namespace {
// Turned on only in a forked child, whose memory is its own, so the saves of the test process keep
// renaming normally.
bool g_die_at_rename = false;
}
// A definition in the program itself is found before the C library's, so the save's call lands
// here. It has C linkage and the library's signature, or it would be a different function and the
// save would pass it by.
extern "C" int rename(const char *from, const char *to) noexcept {
    // _exit skips the exit handlers and the flushing of buffers, so the process stops as abruptly
    // as in a crash. The code 77 tells this end from the 0 the child returns when the save comes
    // back.
    if (g_die_at_rename) _exit(77);
    using rename_fn = int (*)(const char *, const char *);
    // RTLD_NEXT looks for the definition after this one, the C library's. Calling rename by its
    // name would call this function again without end. The lookup is done once and kept.
    static rename_fn real = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

namespace {

using Records = std::array<PrintParaSt, ZONAL_PRESET_COUNT>;

// The index is passed on because the defaults depend on it: record 2 has a bottom exposure of 18 s
// where the others have 15 s.
Records defaults() {
    Records r;
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i) zonal_print_para_default(&r[i], i);
    return r;
}

// Four records unlike the defaults, every field in its range, the unused ones set too.
Records samples() {
    // Starting from the defaults gives the fields not set below a valid value. Several fields
    // depend on i, so records that were swapped or written twice would not compare equal.
    Records r = defaults();
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i) {
        PrintParaSt &p = r[i];
        p.waitingModeDuringPrinting = uint8_t(i + 1);
        p.transitionType = 2;
        p.total_layer = uint16_t(300 + i);
        p.BottomLayerCount = 4;
        p.transitionLayerCount = uint32_t(5 + i);
        p.layerHeight = 0.05f;
        p.exposureTime = 2.2f;
        // 20 to 23 s, inside the 45 s limit of the presets; a value above it would be corrected by
        // the load and the round trip would fail.
        p.bottomExposureTime = float(20 + i);
        p.restTimeAfterRetract = 1.25f;
        p.bottomLiftDistance[0] = 6.5f;
        p.bottomLiftDistance[1] = 1.0f;
        p.liftingDistance[0] = 7.0f;
        p.bottomRetractDistance[0] = 9.0f;
        p.retractDistance[0] = 5.5f;
        p.bottomLiftSpeed[0] = 90.0f;
        p.bottomRetractSpeed[0] = 180.0f;
        p.retractSpeed[1] = 33.0f;
        p.total_time = 4321.0f;
    }
    r[3].bottomExposureTime = 37.5f;  // Custom takes fractions
    return r;
}

// Compares bytes, not numbers: 0 and -0 differ here, and a NaN equals the same NaN, which a
// comparison of floats would get the other way round.
bool same_bits(const Records &a, const Records &b) {
    return memcmp(a.data(), b.data(), sizeof(PrintParaSt) * ZONAL_PRESET_COUNT) == 0;
}

class ZonalPresetFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory the preset file lives in, made afresh below the test's own root; a save
        // needs it to create its files.
        root_.mkdir("/customer");
        g_die_at_rename = false;
    }
    std::string file() const { return root_.read(ZONAL_PRINT_PARA_FILE); }
    void put(const std::string &bytes) const { root_.write(ZONAL_PRINT_PARA_FILE, bytes); }
    std::string log() const { return root_.read("/tmp/logs/app.log"); }
    Records load(int *rc) {
        Records r;
        // Filled with a pattern that is no default, so a field the load leaves untouched shows up
        // in the comparison. rc becomes 1 when the file was used and 0 when the defaults were
        // taken.
        memset(r.data(), 0xA5, sizeof(PrintParaSt) * ZONAL_PRESET_COUNT);
        *rc = zonal_print_para_load(r.data());
        return r;
    }

    TempRoot root_;
};

TEST_F(ZonalPresetFile, WithoutAFileEveryRecordTakesItsDefaultsAndRecordTwoEighteenSeconds) {
    int rc = -1;
    Records r = load(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(same_bits(r, defaults()));
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i)
        EXPECT_EQ(r[i].bottomExposureTime, i == 2 ? 18.0f : 15.0f) << "record " << i;
    // These values are written out because defaults() uses the same function as the load;
    // comparing the two alone would not notice a changed default.
    EXPECT_EQ(r[0].transitionLayerCount, 10u);
    EXPECT_EQ(r[1].bottomRetractSpeed[0], 150.0f);
    EXPECT_NE(log().find("[ zonal_para_load ] file not found: /customer/zonal_print_para.dat, "
                         "use defaults"),
              std::string::npos);
}

TEST_F(ZonalPresetFile, ASaveWritesTheHeaderAndRecordsOnceAndLoadsBackBitForBit) {
    Records saved = samples();
    ASSERT_EQ(zonal_print_para_save(saved.data()), 1);
    std::string bytes = file();
    // 16 bytes of header fields, 432 bytes of room for a copy of the records and the 432 bytes of
    // the records themselves: 448 + 432 = 880.
    ASSERT_EQ(bytes.size(), 880u);
    // Four little-endian 32-bit numbers: the magic 0x5A4F4E31, the version 1, the record size 108
    // and the payload size 0x01B0 = 432, which is 4 x 108.
    const unsigned char head[16] = {0x31, 0x4E, 0x4F, 0x5A, 1,    0,    0, 0,
                                    108,  0,    0,    0,    0xB0, 0x01, 0, 0};
    EXPECT_EQ(memcmp(bytes.data(), head, sizeof head), 0);
    // The room for a copy inside the header stays zero; the records are written only once, from
    // byte 448 on.
    for (size_t i = 16; i < 448; ++i) ASSERT_EQ(bytes[i], '\0') << "byte " << i;
    EXPECT_EQ(memcmp(bytes.data() + 448, saved.data(), 432), 0);
    EXPECT_FALSE(root_.exists(ZONAL_PRINT_PARA_TMP));

    int rc = -1;
    Records back = load(&rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(same_bits(back, saved));
    // Saving what was loaded gives the same file again.
    ASSERT_EQ(zonal_print_para_save(back.data()), 1);
    EXPECT_EQ(file(), bytes);
}

// --- damaged files: each row edits a good file of the sample records ---

void at_u32(std::string &b, size_t off, uint32_t v) {
    // memcpy writes at any offset without regard to alignment, in the byte order of the machine,
    // which has to be the file's little-endian one. The four bytes from off must already be in the
    // string.
    memcpy(&b[off], &v, 4);
}
void at_f32(std::string &b, size_t off, float v) {
    memcpy(&b[off], &v, 4);
}
constexpr size_t REC = 448;  // record 0 of the payload
size_t rec(int i) {
    // Record 1 starts at 448 + 108 = 556, so its exposureTime, 16 bytes into the record, is at
    // 572.
    return REC + size_t(i) * sizeof(PrintParaSt);
}

struct DamageCase {
    const char *name;
    void (*damage)(std::string &);
    int rc;                     // 0: every record takes its defaults
    // Applied to a copy of the saved records to turn them into the expected ones; null when the
    // load should change nothing.
    void (*expect)(Records &);  // the sample records after the load (rc 1)
    const char *log;            // a line the load logs, or null
};

class ZonalPresetDamage : public ZonalPresetFile,
                          public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ZonalPresetDamage, LoadsAsExpected) {
    const DamageCase &c = GetParam();
    Records saved = samples();
    // The file to damage comes from a real save, so each row differs from a good file only by its
    // own edit.
    ASSERT_EQ(zonal_print_para_save(saved.data()), 1);
    std::string bytes = file();
    c.damage(bytes);
    put(bytes);
    int rc = -1;
    Records r = load(&rc);
    EXPECT_EQ(rc, c.rc);
    // A refused file gives the defaults for all four records, even if only its header was bad. An
    // accepted one gives the saved records, with just the fields named by the row corrected.
    Records want = c.rc == 0 ? defaults() : saved;
    if (c.expect) c.expect(want);
    // Compared one by one so that a failure names the record, and so that a correction spilling
    // into a neighbour is noticed.
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i)
        EXPECT_EQ(memcmp(&r[i], &want[i], sizeof(PrintParaSt)), 0) << "record " << i;
    if (c.log) {
        EXPECT_NE(log().find(c.log), std::string::npos) << log();
    }
}

// Damage to the magic, the version, the payload size or the length refuses the whole file. A bad
// value inside a record costs only that field. The numbers added to rec(i) are the fields' byte
// offsets within the 108-byte record, so moving a field in PrintParaSt means changing them here.
const DamageCase kDamage[] = {
    {"EmptyFile", [](std::string &b) { b.clear(); }, 0, nullptr,
     "[ zonal_para_load ] short header read (0/448), use defaults"},
    {"ShortHeader", [](std::string &b) { b.resize(447); }, 0, nullptr,
     "[ zonal_para_load ] short header read (447/448), use defaults"},
    {"OtherMagic", [](std::string &b) { b[3] = 0x5B; }, 0, nullptr,
     "[ zonal_para_load ] magic mismatch (got 0x5B4F4E31, expect 0x5A4F4E31), use defaults"},
    {"MagicInTheOtherByteOrder", [](std::string &b) { at_u32(b, 0, 0x314E4F5A); }, 0, nullptr,
     nullptr},
    {"NewerVersion", [](std::string &b) { at_u32(b, 4, 2); }, 0, nullptr,
     "[ zonal_para_load ] version mismatch (got 2, expect 1), use defaults"},
    {"VersionZero", [](std::string &b) { at_u32(b, 4, 0); }, 0, nullptr, nullptr},
    {"PayloadSizeOfThreeRecords", [](std::string &b) { at_u32(b, 12, 324); }, 0, nullptr,
     "[ zonal_para_load ] payload_size mismatch (file=324, expect=432), use defaults"},
    {"HeaderOnlyAsASaveCutAfterIt", [](std::string &b) { b.resize(448); }, 0, nullptr,
     "[ zonal_para_load ] short payload read (0/432), use defaults"},
    {"ShortPayload", [](std::string &b) { b.resize(879); }, 0, nullptr,
     "[ zonal_para_load ] short payload read (431/432), use defaults"},
    {"OtherStructSizeIsNotChecked", [](std::string &b) { at_u32(b, 8, 112); }, 1, nullptr, nullptr},
    {"HeaderCopyOfTheRecordsIsIgnored", [](std::string &b) { memset(&b[16], 0x7F, 432); }, 1,
     nullptr, nullptr},
    {"NaNExposureTimeTakesZero", [](std::string &b) { at_f32(b, rec(1) + 16, NAN); }, 1,
     [](Records &r) { r[1].exposureTime = 0.0f; }, nullptr},
    {"InfiniteUnusedSecondStageTakesZero",
     [](std::string &b) { at_f32(b, rec(0) + 44, -INFINITY); }, 1,
     [](Records &r) { r[0].bottomLiftDistance[1] = 0.0f; }, nullptr},
    {"TransitionCountAllOnesTakesZero", [](std::string &b) { at_u32(b, rec(2) + 8, 0xFFFFFFFF); },
     1, [](Records &r) { r[2].transitionLayerCount = 0; }, nullptr},
    {"TransitionCountOverAThousandTakesTen", [](std::string &b) { at_u32(b, rec(3) + 8, 1001); }, 1,
     [](Records &r) { r[3].transitionLayerCount = 10; },
     "[ zonal_para_load ] record 3 held values out of range, corrected"},
    {"PresetBottomExposureOverFortyFiveTakesItsDefault",
     [](std::string &b) {
         // 46 s is above the presets' range and 0.5 s below it. Each goes back to its own record's
         // default, so the two results differ: 15 s and 18 s.
         at_f32(b, rec(0) + 20, 46.0f);
         at_f32(b, rec(2) + 20, 0.5f);
     },
     1,
     [](Records &r) {
         r[0].bottomExposureTime = 15.0f;
         r[2].bottomExposureTime = 18.0f;
     },
     nullptr},
    {"CustomBottomExposureBeyondTheBoardTakesFifteen",
     [](std::string &b) { at_f32(b, rec(3) + 20, 601.0f); }, 1,
     [](Records &r) { r[3].bottomExposureTime = 15.0f; }, nullptr},
    {"NegativeRestAndDistancesTakeTheirDefaults",
     [](std::string &b) {
         // Two negative values and one that is too large, 301 mm. They return to the defaults 2.5,
         // 12 and 8 and not to zero, which is kept for NaN and infinity in such fields.
         at_f32(b, rec(1) + 36, -1.0f);
         at_f32(b, rec(1) + 40, -12.0f);
         at_f32(b, rec(1) + 64, 301.0f);
     },
     1,
     [](Records &r) {
         r[1].restTimeAfterRetract = 2.5f;
         r[1].bottomLiftDistance[0] = 12.0f;
         r[1].retractDistance[0] = 8.0f;
     },
     nullptr},
    {"ZeroOrNaNSpeedTakesItsDefault",
     [](std::string &b) {
         // A speed of zero is out of range, so a NaN speed cannot be turned into zero as a NaN
         // time is; both take the default.
         at_f32(b, rec(2) + 72, 0.0f);
         at_f32(b, rec(2) + 88, NAN);
     },
     1,
     [](Records &r) {
         r[2].bottomLiftSpeed[0] = 60.0f;
         r[2].bottomRetractSpeed[0] = 150.0f;
     },
     nullptr},
    {"TrailingBytesAreIgnored", [](std::string &b) { b.append(20, '\x01'); }, 1, nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Files, ZonalPresetDamage, ::testing::ValuesIn(kDamage), CaseName());

TEST(ZonalPresetValidate, ReportsWhetherTheRecordNeededAChange) {
    Records r = defaults();
    // The defaults must pass their own check, or a load without a file would hand out records that
    // the next load corrects.
    for (int i = 0; i < ZONAL_PRESET_COUNT; ++i) EXPECT_TRUE(zonal_print_para_validate(&r[i], i));
    PrintParaSt p = r[3];
    p.total_time = NAN;
    // False means that something was corrected, not that the record is unusable. The second call
    // returns true because the corrected record has nothing left to change.
    EXPECT_FALSE(zonal_print_para_validate(&p));
    EXPECT_EQ(p.total_time, 0.0f);
    EXPECT_TRUE(zonal_print_para_validate(&p));
    // A Custom bottom exposure is no preset's: 50 s is kept there and refused in record 0.
    p.bottomExposureTime = 50.0f;
    EXPECT_TRUE(zonal_print_para_validate(&p));
    // Without an index the record is judged by Custom's wider limits; with index 0 the presets' 45
    // s apply, so the same 50 s is replaced by 15.
    EXPECT_FALSE(zonal_print_para_validate(&p, 0));
    EXPECT_EQ(p.bottomExposureTime, 15.0f);
}

// --- a save that does not finish ---

TEST_F(ZonalPresetFile, ACrashBetweenTheWriteAndTheRenameLeavesTheOldFile) {
    Records old = samples();
    ASSERT_EQ(zonal_print_para_save(old.data()), 1);
    std::string before = file();
    Records next = defaults();
    next[1].bottomExposureTime = 30.0f;
    // The save runs in a child so that its death does not end the test. The child shares the files
    // below the root but not the memory, so the flag it sets stays its own.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_die_at_rename = true;
        zonal_print_para_save(next.data());
        _exit(0);  // the save went past the rename
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 77 proves that the child reached the rename; without this check, a save that failed early
    // would also leave the old file in place and pass.
    ASSERT_EQ(WEXITSTATUS(status), 77);
    // The new file was complete but never took the old one's place.
    EXPECT_EQ(root_.read(ZONAL_PRINT_PARA_TMP).size(), 880u);
    EXPECT_EQ(file(), before);
    int rc = -1;
    Records r = load(&rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(same_bits(r, old));
    // The next save writes over the leftover and replaces the file.
    ASSERT_EQ(zonal_print_para_save(next.data()), 1);
    // A leftover temporary file must not block later saves, so it is overwritten and then renamed
    // away.
    EXPECT_FALSE(root_.exists(ZONAL_PRINT_PARA_TMP));
    r = load(&rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(same_bits(r, next));
}

TEST_F(ZonalPresetFile, ASaveThatCannotWriteReportsFailureAndKeepsTheOldFile) {
    Records old = samples();
    ASSERT_EQ(zonal_print_para_save(old.data()), 1);
    std::string before = file();
    // A directory under the temporary file's name makes the open fail for any user. Taking away
    // write permission would not stop a test run as root.
    root_.mkdir(ZONAL_PRINT_PARA_TMP);  // the temporary file cannot be made
    Records next = defaults();
    EXPECT_EQ(zonal_print_para_save(next.data()), 0);
    // The save fails before the rename, the only step that touches the old file, so its bytes are
    // unchanged.
    EXPECT_EQ(file(), before);
    EXPECT_NE(log().find("[ zonal_para_save ] cannot open /customer/zonal_print_para.dat.tmp"),
              std::string::npos);
}

}  // namespace
