// The settings file: parsing and range checks, first start, migration, atomic rewrite with
// rollback, file mode, the runtime counter on a test clock, and lines over the 8191-byte limit.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <ostream>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "core/config.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kFile = "/customer/config.txt";

// The value of a key as the file would show it.
std::string field_text(const char *key) {
    // Looks the key up in the field table and reads the untyped address by the field's type tag,
    // so a wrong tag would read the wrong number of bytes. Booleans become 1 or 0 and small
    // integers become digits, as the file writes them.
    for (const auto &f : g_cfg_fields) {
        if (strcmp(f.key, key) != 0) continue;
        switch (f.type) {
            case CFG_STR:
                return static_cast<const char *>(f.addr);
            case CFG_INT:
                return std::to_string(*static_cast<int *>(f.addr));
            case CFG_BOOL:
                return std::to_string(*static_cast<bool *>(f.addr) ? 1 : 0);
            case CFG_U8:
                return std::to_string(*static_cast<uint8_t *>(f.addr));
        }
    }
    // An unknown key fails the test here and yields an empty string, so a misspelt key cannot pass
    // unnoticed even where the expected value is empty.
    ADD_FAILURE() << "no key " << key;
    return {};
}

// Every field of Config as text, for comparing whole records.
std::string record_text() {
    std::string s;
    for (const auto &f : g_cfg_fields) s += std::string(f.key) + "=" + field_text(f.key) + "\n";
    // These three are not in the field table because they are not saved in the file. They are
    // added by hand so that a rollback which loses them is noticed too.
    s += "heater=" + std::to_string(Config.Heater) +
         " vat_heat=" + std::to_string(Config.vat_heat) + " z=" + std::to_string(Config.Z_offset);
    return s;
}

// Keeps the permission and special bits and drops the file type. The record starts zeroed, so for
// a missing file the result is 0 and a comparison with 0600 fails.
unsigned file_mode(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs each test on a temporary root with a zeroed Config. Config, the runtime start and the log
// level are globals, so what one test leaves there would leak into the next.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Config = AllocationStructure{};  // as before start-up
        // Zero stands for a counter that has not been started; runtime_save refuses to work until
        // runtime_init has run.
        g_runtime_start = 0;
        saved_level_ = g_log_level;
        // The tests compare log text, so the messages of lower levels must be let through as well.
        g_log_level = LOG_LEVEL_DEBUG;
        root_.mkdir("/customer");
    }
    void TearDown() override { g_log_level = saved_level_; }

    TempRoot root_;
    int saved_level_ = 2;
};

// The text is a std::string and not a C string, so that a case can carry a NUL byte inside its
// value.
struct ParseCase {
    const char *name;
    std::string text;
    const char *key;
    std::string expected;
    const char *log;  // a fragment the log must show, "" for none
};

// Without this, gtest would print the raw bytes of the record in a failure message; the case name
// says more.
void PrintTo(const ParseCase &c, std::ostream *os) {
    *os << c.name;
}

class ConfigParse : public ConfigTest, public ::testing::WithParamInterface<ParseCase> {};

// Parses text directly, without a file. Defaults are set first, so a line that has no effect shows
// up as the default value.
TEST_P(ConfigParse, SetsTheFieldAndLogsTheProblem) {
    const ParseCase &c = GetParam();
    DefaultConfiguration();
    // The log goes to standard output, so capturing that gives the messages to compare.
    testing::internal::CaptureStdout();
    config_parse_text(c.text);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(field_text(c.key), c.expected);
    // An empty fragment means that the log is not checked; it does not demand silence.
    if (*c.log) {
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
}

// Cases that expect a default's own value set the opposite first, as file_check=0 before
// file_check=TRUE. The explicit length 18 keeps the NUL in the text: 13 for the key and '=', 1 for
// the NUL, 3 for the name, 1 for the newline. In the character case 62 letters and a three-byte
// character make 65 or more bytes; a cut at 63 would leave one stray byte, so the value ends at
// 62.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigParse,
    ::testing::Values(
        ParseCase{"BoolYes", "timelapse_video=yes\n", "timelapse_video", "1", ""},
        ParseCase{"BoolTrueUpper", "file_check=0\nfile_check=TRUE\n", "file_check", "1", ""},
        ParseCase{"BoolTwo", "vat_stir=0\nvat_stir=2\n", "vat_stir", "1", ""},
        ParseCase{"BoolNo", "timelapse_video=no\n", "timelapse_video", "0", ""},
        // A value that cannot be read changes nothing: the default, or the last readable line.
        ParseCase{"BoolJunk", "touch_beep=maybe\n", "touch_beep", "1", "不是数字"},
        ParseCase{"BoolJunkAfterAGoodLine", "touch_beep=0\ntouch_beep=maybe\n", "touch_beep", "0",
                  "此行不生效"},
        ParseCase{"BoolEmptyAfterAGoodLine", "vat_stir=0\nvat_stir=\n", "vat_stir", "0", ""},
        ParseCase{"IntEmptyAfterAGoodLine", "standby_time=30\nstandby_time=\n", "standby_time",
                  "30", "standby_time= 不是数字 (0 bytes), 此行不生效"},
        ParseCase{"IntJunkAfterAGoodLine", "language=2\nlanguage=abc\n", "language", "2", ""},
        ParseCase{"IntBlankAfterAGoodLine", "work_temp=35\nwork_temp=   \n", "work_temp", "35", ""},
        ParseCase{"U8JunkAfterAGoodLine", "status_light=1\nstatus_light=x\n", "status_light", "1",
                  ""},
        ParseCase{"GoodLineAfterABrokenOne", "standby_time=\nstandby_time=60\n", "standby_time",
                  "60", ""},
        ParseCase{"U8Above", "status_light=300\n", "status_light", "2", "超出范围 0..2, 改用 2"},
        ParseCase{"U8Below", "status_light=-4\n", "status_light", "2", "超出范围 0..2, 改用 2"},
        ParseCase{"NameEmptyKeepsTheDefault", "printer_name=\n", "printer_name",
                  "Korvo Brenta Zast Q9X VORN", "printer_name 为空"},
        ParseCase{"NameStartingWithANulKeepsTheDefault", std::string("printer_name=\0Q9X\n", 18),
                  "printer_name", "Korvo Brenta Zast Q9X VORN", "printer_name 为空"},
        ParseCase{"NameEmptyAfterAGoodLineKeepsIt", "printer_name=Lab\nprinter_name=\n",
                  "printer_name", "Lab", ""},
        ParseCase{"NameKeepsLeadingBlanks", "  printer_name \t=  My Q9X \n", "printer_name",
                  "  My Q9X ", ""},
        ParseCase{"CrLf", "# c\r\nlanguage=3\r\nwork_temp=35\r\n", "language", "3", ""},
        ParseCase{"LineWithoutEquals", "garbage line\nlanguage=2\n", "language", "2",
                  "略过无效行 (没有 '='): garbage line"},
        ParseCase{"UnknownKey", "colour=red\n", "language", "0", "忽略未知 key: colour"},
        ParseCase{"KeyIsCaseSensitive", "Language=4\n", "language", "0", "忽略未知 key: Language"},
        ParseCase{"Comment", "   # language=5\n", "language", "0", ""},
        ParseCase{"LaterLineWins", "language=1\nlanguage=2\n", "language", "2", ""},
        ParseCase{"LanguageAbove", "language=12\n", "language", "0", "language=12 超出范围 0..9"},
        ParseCase{"LanguageBelow", "language=-1\n", "language", "0", "超出范围 0..9, 改用 0"},
        ParseCase{"JunkAfterNumber", "language=3abc\n", "language", "3", "数字后面有多余字元"},
        ParseCase{"Overflow", "language=99999999999999999999\n", "language", "0", "超出范围"},
        ParseCase{"PwmBelowScreenRangeKept", "pwm_value=30\n", "pwm_value", "30", ""},
        ParseCase{"PwmAboveFullPower", "pwm_value=250\n", "pwm_value", "100",
                  "超出范围 1..100, 改用 100"},
        ParseCase{"PwmEmpty", "pwm_value=\n", "pwm_value", "60", "不是数字"},
        ParseCase{"StandbyZero", "standby_time=0\n", "standby_time", "10", "超出范围"},
        ParseCase{"FirstUseAbove", "first_use=7\n", "first_use", "1", "超出范围 0..4"},
        ParseCase{"TempUnitClamped", "temp_unit=5\n", "temp_unit", "1", "超出范围 0..1"},
        ParseCase{"WorkTempAbove", "work_temp=500\n", "work_temp", "30", "超出范围"},
        ParseCase{"PreheatAbove", "preheat=3\n", "preheat", "0", "超出范围"},
        ParseCase{"CfgVersionNegative", "cfg_version=-3\n", "cfg_version", "0", "超出范围"},
        ParseCase{"RuntimeHuge", "total_runtime=99999999999\n", "total_runtime",
                  std::to_string(INT_MAX), "超出范围"},
        ParseCase{"NameTooLong", "printer_name=" + std::string(100, 'x') + "\n", "printer_name",
                  std::string(63, 'x'), "printer_name 值过长 (100 bytes), 只保留前 63 bytes"},
        ParseCase{"NameCutOnCharBoundary", "printer_name=" + std::string(62, 'a') + "设备\n",
                  "printer_name", std::string(62, 'a'), "值过长"},
        ParseCase{"PortTooLong", "mqtt_port=123456789\n", "mqtt_port", "1234567", "值过长"}),
    CaseName());

// Every key with values outside what the screens and the record offer, or not readable at all.
// A number out of range becomes the nearest bound when that bound still means what the number
// meant (more than full power is full power; a long standby is the longest the screens offer);
// otherwise the default (no light, an unknown light mode, language or guide stage, a heater
// target no resin is printed at). A value that cannot be read leaves the default.
struct KeyRangeCase {
    const char *name;
    const char *key;
    std::string value;
    std::string expected;
};

void PrintTo(const KeyRangeCase &c, std::ostream *os) {
    *os << c.name;
}

class ConfigKeyRange : public ConfigTest, public ::testing::WithParamInterface<KeyRangeCase> {};

// Feeds one line per case and compares only the value; the messages are the business of
// ConfigParse. The capture just keeps the output quiet.
TEST_P(ConfigKeyRange, TakesTheBoundOrTheDefault) {
    const KeyRangeCase &c = GetParam();
    DefaultConfiguration();
    testing::internal::CaptureStdout();
    config_parse_text(std::string(c.key) + "=" + c.value + "\n");
    // Must be called although its result is dropped: it ends the capture, and gtest allows only
    // one at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(field_text(c.key), c.expected);
}

// Kept as a named array because the parameterised test and the check for completeness both walk
// it. Brightness shows both rules: 101 becomes the bound 100, while 0 becomes the default 60, as
// no light is not what a low value meant. Work temperature takes the default on both sides: 14 and
// 51 give 30, while 15 and 50 are kept.
const KeyRangeCase kKeyRanges[] = {
    {"UserNameTooLong", "user_name", std::string(100, 'u'), std::string(63, 'u')},
    {"PasswordTooLong", "password", std::string(70, 'p'), std::string(63, 'p')},
    {"PrinterNameTooLong", "printer_name", std::string(64, 'n'), std::string(63, 'n')},
    {"PwmNegativeTakesTheDefault", "pwm_value", "-5", "60"},
    {"PwmZeroTakesTheDefault", "pwm_value", "0", "60"},
    {"PwmOneIsKept", "pwm_value", "1", "1"},
    {"PwmCalibratedBelowTheScreensIsKept", "pwm_value", "35", "35"},
    {"PwmAboveFullPowerIsFullPower", "pwm_value", "101", "100"},
    {"PwmNotANumber", "pwm_value", "bright", "60"},
    {"StandbyOneMinute", "standby_time", "1", "10"},
    {"StandbyFourMinutes", "standby_time", "4", "10"},
    {"StandbyNegative", "standby_time", "-30", "10"},
    {"StandbyBetweenTheChoicesIsKept", "standby_time", "45", "45"},
    {"StandbyADayIsTheLongestChoice", "standby_time", "1440", "60"},
    {"StandbyNotANumber", "standby_time", "soon", "10"},
    {"TouchBeepTwoIsOn", "touch_beep", "2", "1"},
    {"StatusBeepNegativeIsOn", "status_beep", "-1", "1"},
    {"ResidueDetectionEmpty", "residue_detection", "", "1"},
    {"FailureDetectionNotANumber", "failure_detection", "maybe", "1"},
    {"StatusLightThree", "status_light", "3", "2"},
    {"StatusLight999", "status_light", "999", "2"},
    {"StatusLight255", "status_light", "255", "2"},
    {"StatusLightNegative", "status_light", "-4", "2"},
    {"StatusLightOffIsKept", "status_light", "0", "0"},
    {"StatusLightNotANumber", "status_light", "rgb", "2"},
    {"CfgVersionNegative", "cfg_version", "-3", "0"},
    {"PreheatThree", "preheat", "3", "0"},
    {"PreheatNegative", "preheat", "-1", "0"},
    {"VatStirNotANumber", "vat_stir", "stir", "1"},
    {"FirstUseSeven", "first_use", "7", "1"},
    {"FirstUseNegative", "first_use", "-1", "1"},
    {"FirstUseLastStageIsKept", "first_use", "4", "4"},
    {"TimelapseVideoTwoIsOn", "timelapse_video", "2", "1"},
    {"FileCheckEmpty", "file_check", "", "1"},
    {"OgModeThreeIsOn", "manual_leveling_og_mode", "3", "1"},
    {"TempUnitFiveIsFahrenheit", "temp_unit", "5", "1"},
    {"TempUnitNegativeIsFahrenheit", "temp_unit", "-1", "1"},
    {"TempUnitNotANumber", "temp_unit", "F", "0"},
    {"LanguageTen", "language", "10", "0"},
    {"LanguageNegative", "language", "-1", "0"},
    {"MqttIpTooLong", "mqtt_ip", std::string(200, '1'), std::string(127, '1')},
    {"MqttPortTooLong", "mqtt_port", "123456789", "1234567"},
    {"LowTempAlertNegativeIsOn", "lowtemp_alert", "-7", "1"},
    {"WifiSsidTooLong", "wifi_ssid", std::string(70, 's'), std::string(63, 's')},
    {"WifiPswTooLong", "wifi_psw", std::string(70, 'w'), std::string(63, 'w')},
    {"RuntimeNegative", "total_runtime", "-5", "0"},
    {"RuntimeBeyondAnInt", "total_runtime", "99999999999", std::to_string(INT_MAX)},
    {"WorkTempBelowTheRange", "work_temp", "14", "30"},
    {"WorkTempLowestIsKept", "work_temp", "15", "15"},
    {"WorkTempHighestIsKept", "work_temp", "50", "50"},
    {"WorkTempAboveTheRange", "work_temp", "51", "30"},
};

INSTANTIATE_TEST_SUITE_P(Config, ConfigKeyRange, ::testing::ValuesIn(kKeyRanges), CaseName());

// Keeps the table complete: a key added to g_cfg_fields without a row in kKeyRanges fails here,
// and the message names it.
TEST(ConfigKeyRangeTable, WalksEveryKey) {
    for (const auto &f : g_cfg_fields) {
        bool found = false;
        for (const KeyRangeCase &c : kKeyRanges) found = found || strcmp(c.key, f.key) == 0;
        EXPECT_TRUE(found) << f.key;
    }
}

// An editor that saves UTF-8 with a byte-order mark puts it before the first key.
struct MarkCase {
    const char *name;
    std::string text;
    // The values expected after the read. Except for the version, they differ from the defaults,
    // so a first line lost to the mark is noticed.
    std::vector<std::pair<const char *, std::string>> keys;
};

void PrintTo(const MarkCase &c, std::ostream *os) {
    *os << c.name;
}

class ConfigByteOrderMark : public ConfigTest, public ::testing::WithParamInterface<MarkCase> {};

// Goes through the file and Configuration_read, as at start-up, and not through the parser alone.
TEST_P(ConfigByteOrderMark, IsSkippedBeforeTheFirstLine) {
    const MarkCase &c = GetParam();
    root_.write(kFile, c.text);
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();
    for (const auto &[key, value] : c.keys) EXPECT_EQ(field_text(key), value) << key;
    // The value alone is not enough: a mark glued to the first key would be reported as an unknown
    // key, and one glued to a comment as a line without '='.
    EXPECT_EQ(log.find("忽略未知 key"), std::string::npos) << log;
    EXPECT_EQ(log.find("略过无效行"), std::string::npos) << log;
    EXPECT_EQ(log.find("以预设值"), std::string::npos) << log;
}

// The literals are split after the mark where the next letter is a hex digit: a \x escape takes in
// all hex digits that follow, so the f of first_use would become part of \xBF. A '#' or a blank
// ends the escape, so those texts need no split.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigByteOrderMark,
    ::testing::Values(MarkCase{"BeforeAKey",
                               "\xEF\xBB\xBF"
                               "first_use=0\ncfg_version=1\nlanguage=3\n",
                               {{"first_use", "0"}, {"language", "3"}}},
                      MarkCase{"BeforeTheComment",
                               "\xEF\xBB\xBF# Vexmora Zast Q9X VORN\nfirst_use=0\ncfg_version=1\n",
                               {{"first_use", "0"}}},
                      MarkCase{"WithCrLf",
                               "\xEF\xBB\xBF"
                               "first_use=0\r\ncfg_version=1\r\n",
                               {{"first_use", "0"}, {"cfg_version", "1"}}},
                      MarkCase{"AndBlanksBeforeAKey",
                               "\xEF\xBB\xBF  standby_time=30\ncfg_version=1\n",
                               {{"standby_time", "30"}}}),
    CaseName());

// Only a mark at the very start is the file's encoding; anywhere else it is part of the line.
TEST_F(ConfigTest, AMarkInsideTheTextIsNotSkipped) {
    DefaultConfiguration();
    testing::internal::CaptureStdout();
    // Returns the number of settings applied: the first line counts, its mark being skipped. The
    // second line keeps its mark as part of the key, which is then unknown, so first_use stays at
    // its default of 1.
    EXPECT_EQ(config_parse_text("\xEF\xBB\xBF"
                                "language=3\n\xEF\xBB\xBF"
                                "first_use=0\n"),
              1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Config.language, 3);
    EXPECT_EQ(Config.first_use, 1);
    EXPECT_NE(log.find("忽略未知 key"), std::string::npos) << log;
}

TEST_F(ConfigTest, FirstStartWritesDefaultsAndMasksSecretsInTheLog) {
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();

    std::string file = root_.read(kFile);
    // rfind with position 0 can match only at the start, so this compares the head of the file,
    // including the order of the first keys.
    EXPECT_EQ(file.rfind("# Vexmora Zast Q9X VORN 设定档 (key=value, '#' 为注解)\n"
                         "# 由程式自动产生; 手改后重启生效。未知的 key 会被忽略。\n"
                         "user_name=admin\npassword=804917\n"
                         "printer_name=Korvo Brenta Zast Q9X VORN\npwm_value=60\n",
                         0),
              0u)
        << file;
    EXPECT_NE(file.find("cfg_version=1\n"), std::string::npos);
    EXPECT_NE(file.find("\nwifi_psw=\ntotal_runtime=0\nwork_temp=30\n"), std::string::npos);
    // The file holds the passwords in clear text, so only its owner may read it.
    EXPECT_EQ(file_mode(root_.at(kFile)), 0600u);
    // The temp file has been renamed into place, so nothing of it may remain.
    EXPECT_FALSE(root_.exists("/customer/config.txt.tmp"));

    EXPECT_NE(log.find("无设定档"), std::string::npos);
    EXPECT_NE(log.find("(26 keys) ====="), std::string::npos);
    // Secrets are logged as a mask and a length. The length still tells whether one is set: the
    // empty wifi password shows as 0.
    EXPECT_NE(log.find("[ Config ] password=*** (len=6)\n"), std::string::npos);
    EXPECT_NE(log.find("[ Config ] wifi_psw=*** (len=0)\n"), std::string::npos);
    // Searches the whole log for the secret itself, so a leak through some other message is caught
    // as well.
    EXPECT_EQ(log.find("804917"), std::string::npos) << "a secret reached the log";
    EXPECT_NE(log.find("[ Config ] (runtime) Z_offset=0.00\n"), std::string::npos);
    EXPECT_NE(log.find("[ Config ] total_runtime=0 s (0.00 hours)\n"), std::string::npos);
    EXPECT_EQ(Config.cfg_version, 1);
    EXPECT_EQ(Config.PWM_value, 60);
}

TEST_F(ConfigTest, MigrationClearsPreheatOfAVersionZeroFile) {
    // Without a cfg_version line the file counts as version 0, which starts the migration.
    root_.write(kFile, "preheat=1\nwifi_psw=hunter22\n");
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(Config.Preheat, 0);
    EXPECT_EQ(Config.cfg_version, 1);
    EXPECT_NE(log.find("[ Config ] migrate v0->1: preheat 1 -> 0\n"), std::string::npos);
    // Counts the lines applied from the file, preheat and wifi_psw, not the keys that took their
    // defaults.
    EXPECT_NE(log.find("读入 2 个设定"), std::string::npos);
    EXPECT_EQ(log.find("hunter22"), std::string::npos);
    std::string file = root_.read(kFile);
    // The migration saves at once, and the new file must carry the user's password along with the
    // cleared preheat and the new version. Otherwise the next start would migrate again or lose
    // the setting.
    EXPECT_NE(file.find("\npreheat=0\n"), std::string::npos);
    EXPECT_NE(file.find("\ncfg_version=1\n"), std::string::npos);
    EXPECT_NE(file.find("\nwifi_psw=hunter22\n"), std::string::npos);
}

TEST_F(ConfigTest, AFileWithoutAnyKeyIsRebuiltFromDefaults) {
    // A comment and a line without '=' give no setting, so the count is zero and the file is
    // treated as unusable.
    root_.write(kFile, "# nothing here\nnonsense\n");
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("没有任何有效设定, 以预设值重建"), std::string::npos);
    EXPECT_NE(root_.read(kFile).find("\nlanguage=0\n"), std::string::npos);
}

// A good line and then a broken one for the same key: the good value stands, in memory and in
// the file the next save writes.
TEST_F(ConfigTest, ABrokenRepeatOfAKeyLeavesTheGoodValue) {
    root_.write(kFile,
                "cfg_version=1\nstandby_time=30\nstandby_time=\ntouch_beep=0\ntouch_beep=x\n");
    Configuration_read();
    EXPECT_EQ(Config.Standby_Time, 30);
    // The default is on, so off can only come from the good line before the broken one.
    EXPECT_FALSE(Config.touch_beep);
    // The save shows that the broken repeat does not reach the file either: it writes the values
    // held in memory.
    ASSERT_EQ(Configuration_write(), 0);
    std::string file = root_.read(kFile);
    EXPECT_NE(file.find("\nstandby_time=30\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\ntouch_beep=0\n"), std::string::npos) << file;
}

// Lines whose values cannot be read apply nothing: such a file counts as one without settings.
TEST_F(ConfigTest, AFileOfUnreadableValuesIsRebuiltFromDefaults) {
    root_.write(kFile, "standby_time=\nlanguage=abc\n");
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("没有任何有效设定, 以预设值重建"), std::string::npos) << log;
    // With nothing applied the default of 10 stands; the broken lines have set neither 0 nor
    // anything else.
    EXPECT_EQ(Config.Standby_Time, 10);
}

TEST_F(ConfigTest, AnExistingFileReadableByOthersBecomesPrivate) {
    root_.write(kFile, "cfg_version=1\npassword=s3cret\n");
    // Loosens the mode on purpose; reading the file at start must tighten it to 0600 without
    // losing its content.
    fs::permissions(root_.at(kFile), fs::perms(0644));
    testing::internal::CaptureStdout();
    Configuration_read();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_mode(root_.at(kFile)), 0600u);
    EXPECT_STREQ(Config.Password, "s3cret");

    // A temp file left over with a loose mode does not hand that mode to the new file.
    root_.write("/customer/config.txt.tmp", "stale");
    // If the save reused the leftover file with its 0666 mode, the rename would carry that mode
    // over to the settings file.
    fs::permissions(root_.at("/customer/config.txt.tmp"), fs::perms(0666));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Configuration_write(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_mode(root_.at(kFile)), 0600u);
}

// A writer that changes the name under the lock while another thread saves: every file holds
// one whole name, never half of each (the rewrite reads Config under the lock).
TEST_F(ConfigTest, ASaveNeverCarriesAHalfChangedName) {
    // 63 letters fill the name field up to its closing NUL, so the thread can change the letters
    // without ever touching the end of the string.
    const std::string a(63, 'a'), b(63, 'b');
    // Starts from a whole name, so the first save is valid even if the other thread has not run
    // yet.
    snprintf(Config.PrinterName, sizeof Config.PrinterName, "%s", a.c_str());
    // Keeps the forty saves from filling the output; only errors are still logged.
    g_log_level = LOG_LEVEL_ERROR;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (bool flip = false; !done.load(); flip = !flip) {
            pthread_mutex_lock(&Configuration_mutex);
            // Changes the name byte by byte inside one lock section. A save that read Config
            // without the same mutex could then write a name of mixed letters, which matches
            // neither string below.
            for (size_t i = 0; i < 63; ++i) Config.PrinterName[i] = flip ? 'b' : 'a';
            pthread_mutex_unlock(&Configuration_mutex);
        }
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Configuration_write(), 0);
        std::string text = root_.read(kFile);
        EXPECT_TRUE(text.find("printer_name=" + a + "\n") != std::string::npos ||
                    text.find("printer_name=" + b + "\n") != std::string::npos);
    }
    // The flag ends the loop and the join must follow before the locals go, because the thread
    // captures them by reference.
    done = true;
    changer.join();
}

struct RuntimeCase {
    const char *name;
    const char *value;
    int expected;
    const char *log;
};

void PrintTo(const RuntimeCase &c, std::ostream *os) {
    *os << "total_runtime=" << c.value;
}

class ConfigRuntimeRange : public ConfigTest, public ::testing::WithParamInterface<RuntimeCase> {};

// Reads the count from a file of the current version, so no migration takes part in the result.
TEST_P(ConfigRuntimeRange, KeepsARealCountAndZeroesANegativeOne) {
    root_.write(kFile, std::string("cfg_version=1\ntotal_runtime=") + GetParam().value + "\n");
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Config.Total_Runtime, GetParam().expected);
    EXPECT_NE(log.find(GetParam().log), std::string::npos) << log;
}

// Above 2000000 the count is reported but kept, since it may be a real one: 2000001 stays 2000001.
// A negative count cannot be real, so -5 becomes 0. Just below the limit only the usual line with
// the total is expected.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigRuntimeRange,
    ::testing::Values(RuntimeCase{"JustAboveTheRangeIsKept", "2000001", 2000001,
                                  "total_runtime 2000001 超出预期范围 (>2000000), 保留原值"},
                      RuntimeCase{"FarAboveTheRangeIsKept", "5000000", 5000000, "保留原值"},
                      RuntimeCase{"NegativeBecomesZero", "-5", 0, "total_runtime=-5 超出范围"},
                      RuntimeCase{"JustBelowTheLimit", "1999999", 1999999,
                                  "total_runtime=1999999 s"}),
    CaseName());

TEST_F(ConfigTest, WriteReplacesLineBreaksAndReadsBackTheSameRecord) {
    DefaultConfiguration();
    // A line break inside the name would end its line in the file and turn the rest into a line of
    // its own, so the save must write each break as a blank.
    strcpy(Config.PrinterName, "two\nlines\r!");
    strcpy(Config.wifi_ssid, "Home Net");
    Config.Status_Light = 1;
    Config.language = 7;
    Config.Timelapse_Video = false;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Configuration_write(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(root_.read(kFile).find("\nprinter_name=two lines !\n"), std::string::npos);

    // The name is set to the form the file holds, so that the record taken now can equal the one
    // read back.
    strcpy(Config.PrinterName, "two lines !");
    std::string written = record_text();
    // Wiping the record makes sure that each value compared below comes from the text and not from
    // what memory still held.
    Config = AllocationStructure{};
    testing::internal::CaptureStdout();
    // One applied line for each key of the table; fewer would mean that a written line does not
    // parse.
    EXPECT_EQ(config_parse_text(root_.read(kFile)), 26);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(record_text(), written);
}

// The flash failing to keep the temp file's data: fsync fails while this is set.
std::atomic<bool> g_fsync_fails{false};
}  // namespace

// Takes the place of the C library's fsync for this program. It has to stand outside the unnamed
// namespace, where it would get internal linkage and other files' calls would not reach it.
extern "C" int fsync(int fd) {
    if (g_fsync_fails.load()) {
        // Sets errno as the real call does on failure, so a message built from it makes sense.
        errno = EIO;
        return -1;
    }
    // RTLD_NEXT finds the next definition after this one, which is the library's own; a plain
    // lookup could return this function and recurse without end. The static makes the lookup run
    // once, even with several threads.
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {
// Ways the rewrite can fail on a device root where even root cannot write, or on a flash that
// fails.
enum class Breakage { TempIsAFolder, TargetIsAFolder, SyncFails };
// One way to make the save fail; the test sets it up, and the checks after the save differ by
// case.
struct BreakageCase {
    const char *name;
    Breakage how;
};

class ConfigWriteFailure : public ConfigTest, public ::testing::WithParamInterface<BreakageCase> {};

// Each case breaks one step of the save: opening the temp file, syncing it, or renaming it. After
// each one the caller must get -1 and be able to restore the earlier record.
TEST_P(ConfigWriteFailure, KeepsTheOldFileAndLetsTheCallerRollBack) {
    root_.write(kFile, "cfg_version=1\ntimelapse_video=1\n");
    testing::internal::CaptureStdout();
    Configuration_read();
    testing::internal::GetCapturedStdout();
    std::string before = root_.read(kFile);
    if (GetParam().how == Breakage::TempIsAFolder) {
        // A folder under the temp file's name makes the open fail even for root, whom file
        // permissions would not stop.
        root_.mkdir("/customer/config.txt.tmp");
    } else if (GetParam().how == Breakage::TargetIsAFolder) {
        // The file has to go first, because a folder is to take its name.
        fs::remove(root_.at(kFile));
        root_.write("/customer/config.txt/keep", "x");  // rename onto a non-empty folder fails
    }

    // Taken before the change, so it also covers the fields that are not in the file.
    std::string before_record = record_text();
    // The copy is a plain struct assignment; putting it back is the caller's part, done below only
    // when the save reports an error.
    AllocationStructure saved = Config;  // how a settings switch guards its change
    Config.Timelapse_Video = false;
    testing::internal::CaptureStdout();
    // The failure is switched on only around this one save, so the syncs of later tests reach the
    // real call.
    g_fsync_fails = GetParam().how == Breakage::SyncFails;
    int rc = Configuration_write();
    g_fsync_fails = false;
    std::string log = testing::internal::GetCapturedStdout();
    if (rc != 0) Config = saved;

    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.find("[ Config ] 设定档存档失败!\n"), std::string::npos);
    // The value read from the file was on, so on here means that the switch to off was undone.
    EXPECT_TRUE(Config.Timelapse_Video);
    EXPECT_EQ(record_text(), before_record);
    if (GetParam().how == Breakage::TempIsAFolder) {
        EXPECT_NE(log.find("open " + root_.at("/customer/config.txt.tmp") + " failed"),
                  std::string::npos);
        EXPECT_EQ(root_.read(kFile), before);
        // The folder in the way is not removed by the failed save.
        EXPECT_TRUE(fs::is_directory(root_.at("/customer/config.txt.tmp")));
    } else if (GetParam().how == Breakage::TargetIsAFolder) {
        EXPECT_NE(log.find("rename "), std::string::npos);
        // The temp file was complete when the rename failed, and it must be cleaned up and not
        // left beside the target.
        EXPECT_FALSE(root_.exists("/customer/config.txt.tmp"));
    } else {
        // Data the flash may not hold is never renamed over the good file.
        EXPECT_NE(log.find("fsync"), std::string::npos);
        // The old content is compared byte by byte: a failed sync must end the save before the
        // rename.
        EXPECT_EQ(root_.read(kFile), before);
        EXPECT_FALSE(root_.exists("/customer/config.txt.tmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigWriteFailure,
                         ::testing::Values(BreakageCase{"TempIsAFolder", Breakage::TempIsAFolder},
                                           BreakageCase{"TargetIsAFolder",
                                                        Breakage::TargetIsAFolder},
                                           BreakageCase{"SyncFails", Breakage::SyncFails}),
                         CaseName());

TEST_F(ConfigTest, FirstUseIsWrittenOnlyWhenItChanges) {
    testing::internal::CaptureStdout();
    Configuration_read();
    testing::internal::GetCapturedStdout();
    // With the file removed, its presence later tells whether a save took place.
    fs::remove(root_.at(kFile));

    testing::internal::CaptureStdout();
    // Equal to the default already in memory, so the call must return without a write.
    Configuration_set_first_use(1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("first_use 已经是 1, 不重复写档"), std::string::npos);
    EXPECT_FALSE(root_.exists(kFile));

    testing::internal::CaptureStdout();
    // A real change is saved by the call itself; the test makes no separate save before it looks
    // at the file.
    Configuration_set_first_use(0);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("first_use 1 -> 0 (引导状态转换, 立刻存档)"), std::string::npos);
    EXPECT_NE(root_.read(kFile).find("\nfirst_use=0\n"), std::string::npos);
}

TEST_F(ConfigTest, RuntimeSavesAddWholeSecondsWithoutDrift) {
    TestClock clock(1'000'000'000ull);
    // Puts the test clock in place of the real one for this scope, so a minute of run time passes
    // without waiting.
    ScopedClock use(clock);
    root_.write(kFile, "cfg_version=1\ntotal_runtime=1000\n");
    testing::internal::CaptureStdout();
    Configuration_read();
    // The counter has no start time yet, so the save must refuse; otherwise it would count from
    // zero on the clock.
    EXPECT_EQ(runtime_save(), -1);  // before runtime_init
    runtime_init();
    // The 0.4 s give no whole second. They must not be dropped: the start point stays, and they
    // count towards the next save.
    clock.advance_ms(400);
    EXPECT_EQ(runtime_save(), 0);  // not a whole second yet: nothing changes
    EXPECT_EQ(Config.Total_Runtime, 1000);
    // Now 0.4 + 60.3 = 60.7 s: 60 are added and 0.7 is carried.
    clock.advance_ms(60'300);  // 60.7 s since the start
    EXPECT_EQ(runtime_save(), 0);
    // 0.7 + 60.7 = 61.4 s: 61 are added and 0.4 is carried.
    clock.advance_ms(60'700);
    EXPECT_EQ(runtime_save(), 0);
    // 0.4 + 60.7 = 61.1 s: 61 are added, the session shown in the last log line. Dropping the
    // fraction at each save would give 1180 in the end and not 1182.
    clock.advance_ms(60'700);
    EXPECT_EQ(runtime_save(), 0);
    std::string log = testing::internal::GetCapturedStdout();

    // 182.1 s of run time: 182 whole seconds, the fractions carried from save to save.
    EXPECT_EQ(Config.Total_Runtime, 1182);
    EXPECT_NE(root_.read(kFile).find("\ntotal_runtime=1182\n"), std::string::npos);
    EXPECT_NE(log.find("[ Runtime ] runtime not initialized, skip save\n"), std::string::npos);
    // 1000 seconds divided by 3600 is 0.277, shown rounded as 0.28.
    EXPECT_NE(log.find("[ Runtime ] Previous total runtime: 1000 seconds (0.28 hours)\n"),
              std::string::npos);
    EXPECT_NE(log.find("current session = 61 seconds, total = 1182 seconds"), std::string::npos);
}

// Counts matches, stepping one character at a time, so overlapping ones count too. The tests use
// it to demand a message exactly as often as expected.
size_t count_of(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Settings a user would miss, as the file holds them and as they must read back.
const char *const kUserText =
    "wifi_ssid=Home Net\nwifi_psw=correct horse\nprinter_name=Bench Q9X\nlanguage=3\n"
    "standby_time=30\ntouch_beep=0\nwork_temp=35\n";
using KeyValues = std::vector<std::pair<const char *, std::string>>;
// The same settings as kUserText, one pair for each line; a change to one needs the same change to
// the other.
const KeyValues kUserKeys = {
    {"wifi_ssid", "Home Net"}, {"wifi_psw", "correct horse"}, {"printer_name", "Bench Q9X"},
    {"language", "3"},         {"standby_time", "30"},        {"touch_beep", "0"},
    {"work_temp", "35"}};

// Takes the first list by value and extends the copy, so the shared kUserKeys stays as it is for
// other cases.
KeyValues with(KeyValues kv, const KeyValues &more) {
    kv.insert(kv.end(), more.begin(), more.end());
    return kv;
}

// The old 10,000-byte case: a key crosses byte 8191 and another follows it.
std::string ten_thousand_bytes() {
    std::string text = "cfg_version=1\nlanguage=4\n";
    while (text.size() < 8180) text += "# padding padding padding padding padding padding\n";
    // The filler above has reached at least 8180 bytes, so this only cuts, and what remains of the
    // last line is still a comment. The newline then lands at offset 8179 and work_temp=40 fills
    // offsets 8180 to 8191. A read that stopped after 8191 bytes would see work_temp=4 and lose
    // status_light.
    text.resize(8179);
    text += "\nwork_temp=40\nstatus_light=1\n";
    while (text.size() < 10000) text += "# tail\n";
    // Trims the last comment to hit the size exactly; a cut comment is still skipped or empty.
    text.resize(10000);
    return text;
}

struct LongLineCase {
    const char *name;
    std::string text;
    KeyValues keys;               // what each key holds after start, and after a second start
    std::vector<size_t> skipped;  // numbers of the lines skipped as too long
    bool rebuilt;                 // no key at all: the file is rebuilt from defaults
};

void PrintTo(const LongLineCase &c, std::ostream *os) {
    *os << c.name;
}

class ConfigLongLine : public ConfigTest, public ::testing::WithParamInterface<LongLineCase> {};

// Starts twice on the same file. The first start shows that only the long lines are lost, the
// second that whatever the first one wrote back still holds the same settings.
TEST_P(ConfigLongLine, SkipsOnlyTheLongLineAndTheFileKeepsTheRest) {
    const LongLineCase &c = GetParam();
    root_.write(kFile, c.text);
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();

    for (const auto &[key, value] : c.keys) EXPECT_EQ(field_text(key), value) << key;
    // The line number in the message must be right even after earlier long lines, so skipped lines
    // have to be counted like the others.
    for (size_t n : c.skipped)
        EXPECT_EQ(count_of(log, "[W] [ Config ] 第 " + std::to_string(n) + " 行过长 ("), 1u)
            << "line " << n;
    // Together with the loop above this rules out messages about lines that are not on the list.
    EXPECT_EQ(count_of(log, "行过长"), c.skipped.size());
    // The limit applies to a single line; a large file with short lines must not be reported or
    // cut.
    EXPECT_EQ(log.find("超过 8191 bytes"), std::string::npos);
    if (c.rebuilt) {
        EXPECT_NE(log.find("没有任何有效设定, 以预设值重建"), std::string::npos);
    } else {
        EXPECT_EQ(log.find("以预设值"), std::string::npos) << "settings were read";
    }

    // The next start reads the same settings back from what the first one left.
    Config = AllocationStructure{};
    testing::internal::CaptureStdout();
    Configuration_read();
    log = testing::internal::GetCapturedStdout();
    // Repeats the value checks after memory was wiped, so they now depend on the file alone.
    for (const auto &[key, value] : c.keys) EXPECT_EQ(field_text(key), value) << "again: " << key;
    // Holds for the rebuilt case as well: the first start left a full set of defaults, which the
    // second one reads as ordinary settings.
    EXPECT_EQ(log.find("以预设值"), std::string::npos) << log;
}

// The key and '=' of printer_name take 13 bytes, so 8191 - 13 letters make a line of exactly the
// limit and one more goes over it. A long comment counts as a skipped line too, hence 1, 3 and 5
// in the case with several. The 24 MiB of x have no newline and so form one single line, which
// leaves no setting and causes the rebuild.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigLongLine,
    ::testing::Values(
        // No cfg_version: the migration rewrites the file, which must carry what was read.
        LongLineCase{"HundredKilobyteFirstLine",
                     "user_name=" + std::string(100'000, 'u') + "\n" + kUserText,
                     with(kUserKeys, {{"user_name", "admin"}, {"cfg_version", "1"}}),
                     {1},
                     false},
        LongLineCase{"LongLineInTheMiddle",
                     "cfg_version=1\nprinter_name=First\nprinter_name=" + std::string(9000, 'y') +
                         "\nlanguage=2\nwifi_ssid=Lab\n",
                     {{"printer_name", "First"}, {"language", "2"}, {"wifi_ssid", "Lab"}},
                     {3},
                     false},
        LongLineCase{"SeveralLongLines",
                     std::string(20'000, '#') + "\nlanguage=8\n" + std::string(9000, 'z') +
                         "\nwifi_ssid=Attic\n\tprinter_name=" + std::string(50'000, 'q') +
                         "\nstandby_time=60\n",
                     {{"language", "8"},
                      {"wifi_ssid", "Attic"},
                      {"printer_name", "Korvo Brenta Zast Q9X VORN"},
                      {"standby_time", "60"}},
                     {1, 3, 5},
                     false},
        LongLineCase{"NoTrailingNewline",
                     "cfg_version=1\n" + std::string(20'000, '#') + "\nstandby_time=45\nlanguage=6",
                     {{"standby_time", "45"}, {"language", "6"}},
                     {2},
                     false},
        LongLineCase{"LongLastLineWithoutNewline",
                     std::string("cfg_version=1\nlanguage=5\nwifi_psw=") + std::string(10'000, 'p'),
                     {{"language", "5"}, {"wifi_psw", ""}},
                     {3},
                     false},
        LongLineCase{"CrLfAroundALongLine",
                     "cfg_version=1\r\n" + std::string(9000, 'j') + "\r\nlanguage=7\r\n",
                     {{"language", "7"}},
                     {2},
                     false},
        // A line of exactly the limit is read (its value then cut to the field); one byte more
        // is skipped whole.
        LongLineCase{
            "LineOfExactlyTheLimit",
            "cfg_version=1\nprinter_name=" + std::string(8191 - 13, 'n') + "\nlanguage=1\n",
            {{"printer_name", std::string(63, 'n')}, {"language", "1"}},
            {},
            false},
        LongLineCase{
            "LineOneByteOverTheLimit",
            "cfg_version=1\nprinter_name=" + std::string(8192 - 13, 'n') + "\nlanguage=1\n",
            {{"printer_name", "Korvo Brenta Zast Q9X VORN"}, {"language", "1"}},
            {2},
            false},
        LongLineCase{"TenThousandBytesAreReadWhole",
                     ten_thousand_bytes(),
                     {{"language", "4"}, {"work_temp", "40"}, {"status_light", "1"}},
                     {},
                     false},
        LongLineCase{"HugeFileOfOnlyJunk",
                     std::string(24u << 20, 'x'),
                     {{"language", "0"},
                      {"printer_name", "Korvo Brenta Zast Q9X VORN"},
                      {"wifi_ssid", ""},
                      {"cfg_version", "1"}},
                     {1},
                     true}),
    CaseName());

TEST_F(ConfigTest, ADeviceInThePlaceOfTheFileIsNotReadForeverNorReplaced) {
    // The device yields zero bytes without end or newline, so a reader that did not check the file
    // type would never return.
    fs::create_symlink("/dev/zero", root_.at(kFile));
    testing::internal::CaptureStdout();
    Configuration_read();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("不是一般档案, 不读取"), std::string::npos) << log;
    EXPECT_NE(log.find("不覆写档案"), std::string::npos) << log;
    // A save renames its temp file over the target, which would replace the link with a regular
    // file; the link must therefore survive.
    EXPECT_TRUE(fs::is_symlink(root_.at(kFile)));
    EXPECT_FALSE(root_.exists("/customer/config.txt.tmp"));
    // The printer still starts, with the defaults in memory and the current version, although
    // nothing could be read or saved.
    EXPECT_EQ(Config.language, 0);
    EXPECT_EQ(Config.cfg_version, 1);
    EXPECT_STREQ(Config.PrinterName, "Korvo Brenta Zast Q9X VORN");
}

TEST_F(ConfigTest, DefaultsKeepTheNetworkFields) {
    // The four network fields are filled with values that differ from the defaults, so a reset
    // that touched them would show.
    strcpy(Config.mqtt_ip, "10.0.0.5");
    strcpy(Config.mqtt_port, "8883");
    strcpy(Config.wifi_ssid, "Lab");
    strcpy(Config.wifi_psw, "pw12345678");
    Config.PWM_value = 85;
    Config.Total_Runtime = 77;
    // Resets the other settings in place: the brightness goes from 85 back to 60 and the run time
    // from 77 to 0, while the network fields keep their values.
    DefaultConfiguration();
    EXPECT_STREQ(Config.mqtt_ip, "10.0.0.5");
    EXPECT_STREQ(Config.mqtt_port, "8883");
    EXPECT_STREQ(Config.wifi_ssid, "Lab");
    EXPECT_STREQ(Config.wifi_psw, "pw12345678");
    EXPECT_EQ(Config.PWM_value, 60);
    EXPECT_EQ(Config.Total_Runtime, 0);
    EXPECT_STREQ(Config.UserName, "admin");
}

}  // namespace

// The test print turns the time-lapse on in memory on the UI thread while the LAN link reports
// it from its own thread: the reader copies the field under the lock the writers change it with.
TEST_F(ConfigTest, AFieldReadOnAnotherThreadIsCopiedUnderTheLock) {
    std::atomic<bool> done{false};
    // Reads through config_get without taking the mutex here, because config_get locks by itself;
    // holding it around the call as well could block on a plain mutex.
    std::thread lan([&] {
        int on = 0;
        while (!done.load()) on += config_get(&AllocationStructure::Timelapse_Video) ? 1 : 0;
        EXPECT_GE(on, 0);
    });
    for (int i = 0; i < 2000; ++i) {
        // The writer takes the mutex for each single change, so reads and writes can interleave
        // many times over the 2000 rounds.
        pthread_mutex_lock(&Configuration_mutex);
        Config.Timelapse_Video = i % 2 == 0;
        pthread_mutex_unlock(&Configuration_mutex);
    }
    done = true;
    lan.join();
    // The last round has i = 1999, which is odd, so the final value is false. The check comes
    // after the join, when no other thread uses the field.
    EXPECT_FALSE(config_get(&AllocationStructure::Timelapse_Video));
}
