// The factory ini on the stick (keys, separators, blanks, comments, the loaded bit, the heater
// target) and the result file (its 27 lines, reading it back, saving twice, a kill mid-save).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_uart.h"
#include "machine/print/print_status.h"
#include "platform/usb_stick.h"
#include "settings/factory_panel.h"
#include "settings/factory_test.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace {

// The mount point and the ini are plain paths below the temp root: stick() makes the folder beside
// a /dev/sdb1 node, and a test that needs an ini writes it after that.
constexpr const char *kStick = "/vendor/udisk_sdb1";
constexpr const char *kIni = "/vendor/udisk_sdb1/factorytest/vexmora_q9x_factory.ini";

// A frame caught by the send hook, cut down to its group, sub-command and payload; the header and
// the closing byte are already gone.
struct Sent {
    uint8_t group, sub;
    std::vector<uint8_t> payload;
    // Reads float number i, most significant byte first: i = 1 takes bytes 4 to 7. The payload
    // must hold at least 4 * (i + 1) bytes.
    float f32(size_t i) const {
        // The bytes are widened to uint32_t before the shift, because a uint8_t would be promoted
        // to int and a top byte of 0x80 or more would run into the sign bit.
        uint32_t b = uint32_t(payload[4 * i]) << 24 | uint32_t(payload[4 * i + 1]) << 16 |
                     uint32_t(payload[4 * i + 2]) << 8 | payload[4 * i + 3];
        float f;
        // Copying the bits keeps to the aliasing rules, which reading b through a float pointer
        // would break.
        memcpy(&f, &b, 4);
        return f;
    }
};
// Global because the send hook captures nothing and so cannot reach the fixture. SetUp empties it
// before a test starts.
std::vector<Sent> g_sent;

// The record back to its start (the bytes are atomics: no whole assignment).
void reset_check_status() {
    // This call takes care of the result bytes; the lines after it reset the texts and limits that
    // the ini fills.
    check_status_clear_results();
    connection_check_t &c = check_status;
    // A terminator in the first place is enough to make the text read as empty.
    for (char *s : {c.lvgl_version, c.mcu_version, c.fpga_version, c.heater_version}) s[0] = '\0';
    c.wifi_ssid[0] = c.wifi_psw[0] = '\0';
    c.signal_threshold = c.vat_threshold_up = c.vat_threshold_down = c.heat_work_temp = 0;
    c.temperature_up_threshold = c.temperature_down_threshold = 0;
    c.pressure_threshold = c.exposure_time = 0;
}

// Every result byte, for setting them all alike.
std::vector<status_byte_t *> all_bytes() {
    connection_check_t &c = check_status;
    // The pointers lead into the global record, so they stay valid when it is cleared. The order
    // matters to WrittenResultsReadBackAlike, which picks bytes by even index.
    std::vector<status_byte_t *> v = {
        &c.version_status,
        &c.fan_status,
        &c.motor_status,
        &c.light_status,
        &c.heater_status,
        &c.heater_air_left_status,
        &c.heater_air_right_status,
        &c.vat_temperature_sensor_status,
        &c.temperature_sensor_status,
        &c.usb_status,
        &c.wifi_status,
        &c.LAN_status,
        &c.screen_touch_status,
        &c.lcd_status,
        &c.status_light_status,
        &c.camera_status,
        &c.camera_show_status,
        &c.z_limit_status,
        &c.beeper_status,
        &c.current,
        &c.air_filter,
        &c.static_pressure,
        &c.full_fan_status,
        &c.full_motor_status,
        &c.full_light_status,
        &c.full_pressure_sensor_status,
    };
    // The array follows the 26 single bytes, so its first sensor has index 26.
    for (status_byte_t &b : c.pressure_sensor_status) v.push_back(&b);
    return v;
}

// A closing newline adds no empty entry: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Keeps the tests apart although the code under test works on globals: record, flags, log and UART
// context are reset around a test, and files live below its own temp root.
class FactoryFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        log_reset();
        g_log_level = LOG_LEVEL_DEBUG;
        reset_check_status();
        factory_test_flag = 0;
        UartContext_init();
        sUC.UartContext_Send = [](const BYTE *d, UINT n) {
            // A shorter frame has no complete header to index into. It is left out, yet the hook
            // still reports success, so the sender goes on as usual.
            if (n >= UINT(FRAME_OVERHEAD))
                g_sent.push_back({d[8], d[9], {d + FRAME_HEAD_LEN, d + n - 1}});
            return true;
        };
        // Emptied after the hook is in place, so a test sees just the frames it caused itself.
        g_sent.clear();
    }
    void TearDown() override {
        UartContext_init();
        // The heat table sets PRINTING. Left standing, it would keep back the heater target in a
        // later test.
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        g_log_level = LOG_LEVEL_INFO;
        log_reset();
    }
    // Node and folder must exist before the scan. A failed ASSERT in here leaves this helper but
    // not the calling test, which then goes on without a stick.
    void stick() {
        root_.mkdir("/dev");
        root_.write("/dev/sdb1", "");
        root_.mkdir(kStick);
        ASSERT_EQ(usbdev_scan(), 0);
    }
    // Reads the log file itself, so callers flush with log_flush_persistent() first. A missing
    // file gives an empty string.
    std::string log() {
        std::ifstream in(root_.at("/tmp/logs/app.log"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Picks the heater target frames, group 0x64 sub 0x00, out of whatever else was sent, in
    // sending order.
    static std::vector<Sent> heat_targets() {
        std::vector<Sent> v;
        for (const Sent &s : g_sent)
            if (s.group == 0x64 && s.sub == 0x00) v.push_back(s);
        return v;
    }
    TempRoot root_;
};

// ---- The ini ----

struct IniCase {
    const char *name;
    const char *text;
    const char *field;  // what to read back
    const char *want;
};

// Turns numbers into text so that one table of strings covers both kinds of field. A name it does
// not know gives "?", which no row wants, so a misspelt row fails.
std::string field(const char *name) {
    const connection_check_t &c = check_status;
    if (!strcmp(name, "wifi_psw")) return c.wifi_psw;
    if (!strcmp(name, "wifi_ssid")) return c.wifi_ssid;
    if (!strcmp(name, "lvgl_version")) return c.lvgl_version;
    if (!strcmp(name, "mcu_version")) return c.mcu_version;
    if (!strcmp(name, "vat_up")) return std::to_string(c.vat_threshold_up);
    if (!strcmp(name, "signal")) return std::to_string(c.signal_threshold);
    if (!strcmp(name, "pressure")) return std::to_string(c.pressure_threshold);
    if (!strcmp(name, "temperature_down")) return std::to_string(c.temperature_down_threshold);
    if (!strcmp(name, "exposure")) return std::to_string(c.exposure_time);
    return "?";
}

class FactoryIni : public FactoryFiles, public ::testing::WithParamInterface<IniCase> {};

// The fields are given marks that differ from the reset state first: a "vat_up 30" that is ignored
// must leave 99, which a wrongly stored 0 could not pass for.
TEST_P(FactoryIni, StoresTheValue) {
    const IniCase &c = GetParam();
    stick();
    // Values the ini may leave alone.
    check_status.vat_threshold_up = 99;
    snprintf(check_status.wifi_ssid, sizeof check_status.wifi_ssid, "before");
    check_status.exposure_time = 7;
    root_.write(kIni, c.text);
    // The result is 1 once the file was read, even for rows whose single line is ignored.
    ASSERT_EQ(test_ini_parse(), 1);
    EXPECT_EQ(field(c.field), c.want);
}

// "wifi_ssid=net:5G" splits at the colon, which makes the key "wifi_ssid=net"; that matches
// nothing, so "before" stays. 99999999999999 is held at the largest int, 2147483647, and the 40
// digits of the version are cut to the first 31. "exposures" checks that a key must match as a
// whole, not by its beginning.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryIni,
    ::testing::Values(IniCase{"BlanksAroundTheSeparatorGoInnerBlankStays",
                              "wifi_psw  :  my pass  \n", "wifi_psw", "my pass"},
                      IniCase{"EqualsSeparator", "vat_up=30\n", "vat_up", "30"},
                      IniCase{"ColonAndBlank", "vat_up: 30\n", "vat_up", "30"},
                      IniCase{"NoSeparatorIgnored", "vat_up 30\n", "vat_up", "99"},
                      IniCase{"CommentAfterBlanksIgnored", "  # vat_up: 30\n", "vat_up", "99"},
                      IniCase{"TabsAndCarriageReturn", "signal\t=\t-70\r\n", "signal", "-70"},
                      IniCase{"EqualsLineWithColonInValueSplitsAtTheColon", "wifi_ssid=net:5G\n",
                              "wifi_ssid", "before"},
                      IniCase{"NonNumericStoresZero", "pressure: abc\n", "pressure", "0"},
                      IniCase{"NumberEndsAtTheFirstOtherCharacter", "temperature_down: -5C\n",
                              "temperature_down", "-5"},
                      IniCase{"NumberPastTheIntRangeHeld", "pressure: 99999999999999\n", "pressure",
                              "2147483647"},
                      IniCase{"AbsentKeyKeepsItsValue", "signal: -50\n", "exposure", "7"},
                      IniCase{"UnknownKeyIgnored", "exposures: 3\n", "exposure", "7"},
                      IniCase{"TextCutTo31Characters",
                              "mcu_version: 0123456789012345678901234567890123456789\n",
                              "mcu_version", "0123456789012345678901234567890"},
                      IniCase{"LaterLineWins", "signal: -50\nsignal = -65\n", "signal", "-65"}),
    CaseName());

// The key being there is what sets the bit, even with no value behind it. "old" shows that the
// empty value really replaces the text.
TEST_F(FactoryFiles, EmptyLvglVersionStoresEmptyTextAndSetsTheLoadedBit) {
    stick();
    snprintf(check_status.lvgl_version, sizeof check_status.lvgl_version, "old");
    root_.write(kIni, "lvgl_version:\n");
    ASSERT_EQ(test_ini_parse(), 1);
    EXPECT_STREQ(check_status.lvgl_version, "");
    EXPECT_TRUE(factory_test_flag.load() & FACTORY_INI_LOADED);
}

// Counterpart of the test above: a successful parse alone does not set the bit.
TEST_F(FactoryFiles, IniWithoutLvglVersionLeavesTheLoadedBitClear) {
    stick();
    root_.write(kIni, "mcu_version: A105\n");
    ASSERT_EQ(test_ini_parse(), 1);
    EXPECT_FALSE(factory_test_flag.load() & FACTORY_INI_LOADED);
}

// The logged length is that of the trimmed value: "s3cret phrase" has 13 characters, without the
// blank that ends the line.
TEST_F(FactoryFiles, PassPhraseIsLoggedByItsLengthOnly) {
    stick();
    root_.write(kIni, "wifi_ssid: plant-3\nwifi_psw : s3cret phrase \n");
    ASSERT_EQ(test_ini_parse(), 1);
    EXPECT_STREQ(check_status.wifi_psw, "s3cret phrase");
    log_flush_persistent();
    std::string l = log();
    EXPECT_NE(l.find("value [<13 chars>]"), std::string::npos) << l;
    // This absence means something because the check before it has shown that the line reached the
    // log.
    EXPECT_EQ(l.find("s3cret"), std::string::npos);
    EXPECT_NE(l.find("value [plant-3]"), std::string::npos);
}

// The first call finds no stick, the second a stick without the ini. The -42 would show a record
// that was reset on the way.
TEST_F(FactoryFiles, NoStickOrNoIniReturnsZeroAndChangesNothing) {
    check_status.signal_threshold = -42;
    EXPECT_EQ(test_ini_parse(), 0);
    stick();
    EXPECT_EQ(test_ini_parse(), 0);
    EXPECT_EQ(check_status.signal_threshold, -42);
    EXPECT_TRUE(heat_targets().empty());
}

struct HeatCase {
    const char *name;
    const char *text;
    bool printing;
    float want;  // 0: nothing sent
};
class FactoryIniHeat : public FactoryFiles, public ::testing::WithParamInterface<HeatCase> {};

TEST_P(FactoryIniHeat, SendsTheClampedTargetOnlyOutsideAPrint) {
    const HeatCase &c = GetParam();
    stick();
    if (c.printing) G_EnumZVQDLPPrintPrintStatus = PRINTING;
    root_.write(kIni, c.text);
    // The parse succeeds during a print too; the print holds back the sending, not the reading.
    ASSERT_EQ(test_ini_parse(), 1);
    std::vector<Sent> sent = heat_targets();
    if (c.want == 0) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    // One frame carries the target three times. The size is asserted first because sent[0] is read
    // next.
    ASSERT_EQ(sent.size(), 1u);
    for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sent[0].f32(i), c.want);
}

// The clamped rows take their expected values from the limit constants: 500 comes out as the
// maximum and 5 as the minimum. The 35 has to stay between the two if the limits change.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryIniHeat,
    ::testing::Values(HeatCase{"ZeroSendsNothing", "heat_work_temp: 0\n", false, 0},
                      HeatCase{"InRangeSentThreeTimes", "heat_work_temp: 35\n", false, 35},
                      HeatCase{"FiveHundredHeldAtTheTop", "heat_work_temp: 500\n", false,
                               float(FACTORY_HEAT_TARGET_MAX_C)},
                      HeatCase{"FiveRaisedToTheBottom", "heat_work_temp = 5\n", false,
                               float(FACTORY_HEAT_TARGET_MIN_C)},
                      HeatCase{"NotSentWhilePrinting", "heat_work_temp: 35\n", true, 0}),
    CaseName());

// ---- The result file ----

TEST_F(FactoryFiles, ResultFileHas27LinesInOrderAndUnrunItemsAreNG) {
    // The folder has to be made here, as the save does not create it;
    // UnwritableFolderFailsWithTheOpenFailedLine relies on that.
    root_.mkdir("/customer");
    status_set_ok(check_status.version_status);
    status_set_ok(check_status.fan_status);
    status_set_ng(check_status.static_pressure);
    ASSERT_TRUE(factorytest_record_write(FACTORY_RECORD_PATH));
    std::vector<std::string> l = lines_of(root_.read(FACTORY_RECORD_PATH));
    ASSERT_EQ(l.size(), 27u);
    EXPECT_EQ(l[0], "version:OK");
    EXPECT_EQ(l[1], "static_pressure:NG");
    EXPECT_EQ(l[2], "fan:OK");
    // full_fan was not touched and its byte is still 0, so an item that did not run is written the
    // same way as static_pressure, which was set to NG.
    EXPECT_EQ(l[3], "full_fan:NG");
    EXPECT_EQ(l[26], "current:NG");
    // The text goes through a temporary file beside the target, which must be gone after a good
    // save.
    EXPECT_FALSE(root_.exists("/customer/factory_test.dat.tmp"));
}

// A save replaces the file; appending would double the lines.
TEST_F(FactoryFiles, SavingTwiceWritesTheSameLines) {
    root_.mkdir("/customer");
    status_set_ok(check_status.lcd_status);
    for (status_byte_t &b : check_status.pressure_sensor_status) status_set_ok(b);
    ASSERT_TRUE(factorytest_record_write(FACTORY_RECORD_PATH));
    std::string first = root_.read(FACTORY_RECORD_PATH);
    ASSERT_TRUE(factorytest_record_write(FACTORY_RECORD_PATH));
    EXPECT_EQ(root_.read(FACTORY_RECORD_PATH), first);
    // The newline in front ties the match to the start of a line, so a longer key ending in the
    // same word cannot satisfy it.
    EXPECT_NE(first.find("\npressure_sensor:OK\n"), std::string::npos);
    EXPECT_NE(first.find("\nlcd:OK\n"), std::string::npos);
}

// Four sensors share one line. The fourth stays at 0 here, and that is enough to make the line NG.
TEST_F(FactoryFiles, PressureSensorIsOKOnlyWhenAllFourPassed) {
    root_.mkdir("/customer");
    for (int i = 0; i < 3; ++i) status_set_ok(check_status.pressure_sensor_status[i]);
    ASSERT_TRUE(factorytest_record_write(FACTORY_RECORD_PATH));
    EXPECT_NE(root_.read(FACTORY_RECORD_PATH).find("\npressure_sensor:NG\n"), std::string::npos);
}

// Nothing made /customer, so the open fails. The log names the final path, not the temporary one.
TEST_F(FactoryFiles, UnwritableFolderFailsWithTheOpenFailedLine) {
    EXPECT_FALSE(factorytest_record_write(FACTORY_RECORD_PATH));
    log_flush_persistent();
    EXPECT_NE(log().find("[ /customer/factory_test.dat ] open failed"), std::string::npos);
}

// A key missing from the file is not read as NG: the other bytes stay 0, although a save would
// write them as NG.
TEST_F(FactoryFiles, OnlyAFanLineSetsOnlyTheFanOKBit) {
    root_.write(FACTORY_RECORD_PATH, "fan:OK\n");
    factorytest_record_parse();
    EXPECT_EQ(check_status.fan_status.load(), STATUS_OK);
    for (status_byte_t *b : all_bytes())
        if (b != &check_status.fan_status) {
            EXPECT_EQ(b->load(), 0);
        }
}

TEST_F(FactoryFiles, ReadingBackAddsBitsPerKeyAndIgnoresOtherLines) {
    // "was OK" counts because OK may stand anywhere in the value, and for "NG OK" the OK wins.
    // "heater:" holds no OK and becomes NG. "fans" is not a key, and the indented lcd line is
    // ignored.
    root_.write(FACTORY_RECORD_PATH,
                "heater_air_left:NG\npressure_sensor:OK\nfull_fan: was OK\nheater:\n"
                "fans:OK\n  lcd:OK\nz_limit:NG OK\n");
    // The file has no camera line, so this bit must come through the reading unchanged.
    check_status.camera_status = STATUS_SHOWN;
    factorytest_record_parse();
    EXPECT_EQ(check_status.heater_air_left_status.load(), STATUS_NG);
    for (status_byte_t &b : check_status.pressure_sensor_status) EXPECT_EQ(b.load(), STATUS_OK);
    EXPECT_EQ(check_status.full_fan_status.load(), STATUS_OK);
    EXPECT_EQ(check_status.heater_status.load(), STATUS_NG);
    EXPECT_EQ(check_status.fan_status.load(), 0);
    EXPECT_EQ(check_status.lcd_status.load(), 0);
    EXPECT_EQ(check_status.z_limit_status.load(), STATUS_OK);
    EXPECT_EQ(check_status.camera_status.load(), STATUS_SHOWN);
}

// Texts are compared, not bytes. Sensors 0 and 2 get OK and 1 and 3 do not, so pressure_sensor is
// written as NG and reads back as NG for the four of them; the text is still the same.
TEST_F(FactoryFiles, WrittenResultsReadBackAlike) {
    root_.mkdir("/customer");
    std::vector<status_byte_t *> bytes = all_bytes();
    for (size_t i = 0; i < bytes.size(); i += 2) status_set_ok(*bytes[i]);
    ASSERT_TRUE(factorytest_record_write(FACTORY_RECORD_PATH));
    std::string text = factorytest_record_text();
    check_status_clear_results();
    factorytest_record_parse();
    EXPECT_EQ(factorytest_record_text(), text);
}

TEST_F(FactoryFiles, NoResultFileLeavesEveryByteClear) {
    factorytest_record_parse();
    for (status_byte_t *b : all_bytes()) EXPECT_EQ(b->load(), 0);
}

// ---- A kill in the middle of a save ----

constexpr const char *kChildEnv = "GLINT_FACTORY_SAVE_CHILD";

// Run only as the child of the test below: saves all-OK and all-NG results in turn until killed.
TEST(FactoryRecordKill, ChildSavesUntilKilled) {
    // An ordinary run lacks the variable and skips; without that the endless loop below would hang
    // the whole suite.
    const char *root = getenv(kChildEnv);
    if (!root) GTEST_SKIP() << "only as the child of KilledSaveLeavesAWholeFile";
    dev_root_set(root);
    std::vector<status_byte_t *> bytes = all_bytes();
    for (unsigned i = 0;; ++i) {
        // Even rounds store OK and odd rounds 0, which is written as NG, so two saves in a row
        // differ in every line.
        for (status_byte_t *b : bytes) b->store(i % 2 ? 0 : STATUS_OK);
        if (!factorytest_record_write(FACTORY_RECORD_PATH)) _exit(3);
        // By now both texts have been saved once, so the parent finds a file whenever it kills.
        if (i == 1) {
            std::ofstream(std::string(root) + "/started") << "1";
        }
    }
}

TEST(FactoryRecordKill, KilledSaveLeavesAWholeFile) {
    TempRoot root;
    root.mkdir("/customer");
    char self[4096];
    // readlink() adds no terminator, hence the byte kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string ok_text, ng_text;
    // Builds both allowed texts from the current keys: "fan:NG" is cut after its colon and becomes
    // "fan:OK" or "fan:NG".
    for (const char *v : {"OK", "NG"}) {
        std::string t;
        for (const std::string &l : lines_of(factorytest_record_text())) {
            t += l.substr(0, l.find(':') + 1) + v + "\n";
        }
        (v[0] == 'O' ? ok_text : ng_text) = t;
    }
    for (int round = 0; round < 3; ++round) {
        // The marker of the last round would end the wait before the new child has saved anything.
        std::remove(root.at("/started").c_str());
        // The filter picks the saving test alone, and the variable lifts its skip and hands over
        // this root.
        ChildProcess child({self, "--gtest_filter=FactoryRecordKill.ChildSavesUntilKilled"},
                           {std::string(kChildEnv) + "=" + root.path()}, root.at("/child.out"));
        ASSERT_TRUE(wait_until([&] { return root.exists("/started"); }, 60000));
        // Real processes need real time: let it save a few more times at a varying point.
        usleep(useconds_t(1000 + 3000 * round));
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a save.
        child.signal(SIGKILL);
        ASSERT_NE(child.wait(10000), -1);
        std::string text = root.read(FACTORY_RECORD_PATH);
        // Old or new content is fine; a cut, empty or mixed file matches neither text.
        EXPECT_TRUE(text == ok_text || text == ng_text) << "round " << round << ":\n" << text;
    }
}

}  // namespace
