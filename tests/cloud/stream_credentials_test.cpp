// The live stream's credential files: first start and restart, planted symlinks, file modes,
// and the readers of the two line formats.
#include "cloud/stream/stream_credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/log.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// Runs the test in the temporary root, which stands for the program's working directory.
class Credentials : public ::testing::Test {
  protected:
    // The credential file is looked for in the working directory, so the old one is kept here and
    // the process moves into the temporary root.
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
    }
    // This runs before the members are destroyed, so the process has left the temporary directory
    // by the time root_ goes.
    void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }
    // Returns the permission bits, or 0 for a path that cannot be examined, which matches none of
    // the expected modes. lstat does not follow links, so a symlink cannot pass with the mode of
    // its target.
    static unsigned mode_of(const std::string &path) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return 0;
        return st.st_mode & 0777;
    }
    // Counts line ends, not pieces of text: "a\nb" gives 1, so a missing final newline shows in
    // the result.
    static int lines(const std::string &text) {
        int n = 0;
        for (char c : text) n += c == '\n';
        return n;
    }

    TempRoot root_;
    char old_cwd_[PATH_MAX] = {};
};

// An empty string passes, so callers check the length as well. The cast is needed because isalnum
// is undefined for negative char values.
bool alphabet_only(const char *s) {
    for (; *s; ++s)
        if (!isalnum(static_cast<unsigned char>(*s))) return false;
    return true;
}

TEST_F(Credentials, FirstStartWritesTwoLinesARestartReadsThemBack) {
    char pin[10] = {}, secret[129] = {};
    ASSERT_EQ(loadDisposableParams(pin, secret, nullptr), 0);
    EXPECT_EQ(strlen(pin), 4u);
    EXPECT_EQ(strlen(secret), 8u);
    EXPECT_TRUE(alphabet_only(pin) && alphabet_only(secret));
    const std::string text = root_.read("/disposable_params");
    EXPECT_EQ(lines(text), 2);
    EXPECT_EQ(text, std::string("nebula_pin_code:") + pin + "\nnebula_secret_id:" + secret + "\n");
    EXPECT_EQ(mode_of(root_.at("/disposable_params")), 0600u);

    // The second call plays the restart. It gets fresh buffers, so equal values must have been
    // read back from what the first call stored.
    char pin2[10] = {}, secret2[129] = {};
    ASSERT_EQ(loadDisposableParams(pin2, secret2, nullptr), 0);
    EXPECT_STREQ(pin2, pin);
    EXPECT_STREQ(secret2, secret);
}

// A file a power cut left empty or cut is no set of credentials: fresh ones are made and kept.
struct TornCase {
    const char *name;
    const char *text;
};
class TornCredentials : public Credentials, public ::testing::WithParamInterface<TornCase> {};

TEST_P(TornCredentials, AreMadeAfresh) {
    root_.write("/disposable_params", GetParam().text);
    char pin[10] = {}, secret[129] = {};
    ASSERT_EQ(loadDisposableParams(pin, secret, nullptr), 0);
    EXPECT_EQ(strlen(pin), 4u);
    EXPECT_EQ(strlen(secret), 8u);
    // The file must hold exactly the values handed out, with nothing of the torn text left in
    // front or behind.
    EXPECT_EQ(root_.read("/disposable_params"),
              std::string("nebula_pin_code:") + pin + "\nnebula_secret_id:" + secret + "\n");
    EXPECT_FALSE(root_.exists("/disposable_params.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, TornCredentials,
    ::testing::Values(TornCase{"Empty", ""}, TornCase{"CutInThePin", "nebula_pin_code:AB"},
                      TornCase{"CutBeforeTheSecret", "nebula_pin_code:AB12\nnebula_secr"}),
    CaseName());

TEST_F(Credentials, TheValuesAreNeverLogged) {
    const int level = g_log_level;
    // At the most detailed level, messages that are normally held back would reach the log too.
    g_log_level = LOG_LEVEL_TRACE;
    char pin[10] = {}, secret[129] = {};
    ASSERT_EQ(loadDisposableParams(pin, secret, nullptr), 0);
    char psk[16] = {};
    const std::string ids = stream_identities_file();
    ASSERT_EQ(AppendPskToFile("admin", ids.c_str(), psk, sizeof psk), PSK_OK);
    g_log_level = level;
    const std::string log = root_.read("/tmp/logs/app.log");
    // An empty log would let the three searches below succeed without proving anything.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find(pin), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(log.find(psk), std::string::npos);
}

TEST_F(Credentials, APlantedSymlinkIsRefused) {
    root_.write("/elsewhere", "nebula_pin_code:PLNT\n");
    ASSERT_EQ(symlink(root_.at("/elsewhere").c_str(), root_.at("/disposable_params").c_str()), 0);
    char pin[10] = {}, secret[129] = {};
    EXPECT_EQ(loadDisposableParams(pin, secret, nullptr), -1);
    // An empty pin shows that PLNT was not read through the link; the next check shows that
    // nothing was written through it either.
    EXPECT_STREQ(pin, "");
    EXPECT_EQ(root_.read("/elsewhere"), "nebula_pin_code:PLNT\n");
}

TEST_F(Credentials, TheIdentitiesLiveInAPrivateFolderWithPrivateFiles) {
    const std::string ids = stream_identities_file();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(mode_of(stream_private_dir()), 0700u);
    char psk[16] = {}, back[16] = {};
    // Before the first append there is no file to read, which is a server error. Once the file
    // exists, an unknown identity such as "viewer" gives PSK_NOT_FOUND instead.
    EXPECT_EQ(GetPskFromFile("admin", ids.c_str(), back, sizeof back), PSK_SERVER_ERROR);
    ASSERT_EQ(AppendPskToFile("admin", ids.c_str(), psk, sizeof psk), PSK_OK);
    EXPECT_EQ(strlen(psk), 8u);
    EXPECT_EQ(mode_of(ids), 0600u);
    ASSERT_EQ(GetPskFromFile("admin", ids.c_str(), back, sizeof back), PSK_OK);
    EXPECT_STREQ(back, psk);
    EXPECT_EQ(GetPskFromFile("viewer", ids.c_str(), back, sizeof back), PSK_NOT_FOUND);
    // The key has 8 characters and needs 9 bytes with its terminator, so a buffer of 8 is refused.
    char tiny[8];
    EXPECT_EQ(AppendPskToFile("viewer", ids.c_str(), tiny, sizeof tiny), PSK_BAD_REQUEST);
}

TEST_F(Credentials, ASymlinkedPrivateFolderOrIdentitiesFileIsRefused) {
    root_.mkdir("/tmp");
    root_.mkdir("/other");
    ASSERT_EQ(symlink(root_.at("/other").c_str(), root_.at("/tmp/tutk").c_str()), 0);
    EXPECT_TRUE(stream_private_dir().empty());
    EXPECT_TRUE(stream_identities_file().empty());
    // With the planted folder link gone, the second half can get a real private folder and plant a
    // link at the file itself.
    ASSERT_EQ(unlink(root_.at("/tmp/tutk").c_str()), 0);

    const std::string ids = stream_identities_file();
    ASSERT_FALSE(ids.empty());
    root_.write("/victim", "admin:KEEP\n");
    // symlink fails if the name is taken, so this also shows that asking for the path did not
    // create the file.
    ASSERT_EQ(symlink(root_.at("/victim").c_str(), ids.c_str()), 0);
    char psk[16] = {};
    EXPECT_EQ(AppendPskToFile("admin", ids.c_str(), psk, sizeof psk), PSK_SERVER_ERROR);
    EXPECT_EQ(GetPskFromFile("admin", ids.c_str(), psk, sizeof psk), PSK_SERVER_ERROR);
    EXPECT_EQ(root_.read("/victim"), "admin:KEEP\n");
}

TEST_F(Credentials, ProfileAndSettingsFilesArePrivate) {
    EXPECT_EQ(tutk_profile_write_and_read(), tutk_profile_info);
    EXPECT_EQ(mode_of(stream_profile_file()), 0600u);
    EXPECT_EQ(tutk_settings_save("{\"a\":1}"), 0);
    EXPECT_EQ(mode_of(stream_settings_file()), 0600u);
}

TEST_F(Credentials, TheDefaultIdentityIsASettingWithABuiltInDefault) {
    const std::string builtin = tutk_default_udid();
    EXPECT_EQ(builtin.size(), 106u);
    // The first call has already returned the built-in value, so the setting has to be looked up
    // again on the next call. The line end is not part of the identity.
    root_.write("/customer/tutk_default_udid", "OURTESTUDID\n");
    EXPECT_EQ(tutk_default_udid(), "OURTESTUDID");
}

// One lookup: size is the buffer size told to psk_lookup, not the 64 bytes the test really has,
// and psk is the expected buffer content afterwards.
struct PskRow {
    const char *name;
    std::string text;
    const char *identity;
    unsigned size;
    int result;
    const char *psk;
};
class PskLookup : public ::testing::TestWithParam<PskRow> {};

TEST_P(PskLookup, FirstPairOfTheIdentityWins) {
    const PskRow &r = GetParam();
    // The marker shows that a lookup without success leaves the caller's buffer alone.
    char psk[64] = "unchanged";
    EXPECT_EQ(psk_lookup(r.text.data(), r.text.size(), r.identity, psk, r.size), r.result);
    EXPECT_STREQ(psk, r.psk);
}
// Size 9 holds 8 characters and the terminator: "12345678" fits, while "123456789" is refused
// rather than cut. The first row also covers a blank line at the start and a last line without a
// newline.
INSTANTIATE_TEST_SUITE_P(
    Lines, PskLookup,
    ::testing::Values(
        PskRow{"Found", "\nadmin:abc12345", "admin", 64, PSK_OK, "abc12345"},
        PskRow{"FirstWins", "admin:first\nadmin:second\n", "admin", 64, PSK_OK, "first"},
        PskRow{"PrefixIsNotTheIdentity", "admin2:x\n", "admin", 64, PSK_NOT_FOUND, "unchanged"},
        PskRow{"LongerIdentityNoMatch", "adm:x\n", "admin", 64, PSK_NOT_FOUND, "unchanged"},
        PskRow{"NoColon", "admin\n", "admin", 64, PSK_NOT_FOUND, "unchanged"},
        PskRow{"CarriageReturnDropped", "admin:abc\r\n", "admin", 64, PSK_OK, "abc"},
        PskRow{"BufferTooSmall", "admin:123456789\n", "admin", 9, PSK_BAD_REQUEST, "unchanged"},
        PskRow{"ExactFit", "admin:12345678\n", "admin", 9, PSK_OK, "12345678"},
        PskRow{"Empty", "", "admin", 64, PSK_NOT_FOUND, "unchanged"}),
    CaseName());

// The three expected values after parsing; an empty one means that the text gave nothing for that
// key.
struct ParamRow {
    const char *name;
    std::string text;
    const char *pin, *secret, *psk;
};
class ParamsParse : public ::testing::TestWithParam<ParamRow> {};

TEST_P(ParamsParse, KnownKeysOnlyWithinTheirBuffers) {
    const ParamRow &r = GetParam();
    // Zeroed buffers make a key that is absent read as an empty string.
    char pin[10] = {}, secret[129] = {}, psk[1025] = {};
    disposable_params_parse(r.text.data(), r.text.size(), pin, secret, psk);
    EXPECT_STREQ(pin, r.pin);
    EXPECT_STREQ(secret, r.secret);
    EXPECT_STREQ(psk, r.psk);
}
// Unlike a key lookup, a value that is too long is cut: twelve digits come back as nine, which
// fill the pin buffer of 10 with the terminator. A value also ends at a blank, so "ab cd" yields
// "ab".
INSTANTIATE_TEST_SUITE_P(
    Texts, ParamsParse,
    ::testing::Values(
        ParamRow{"AllThree", "nebula_pin_code:1234\nnebula_secret_id:abcd\nnebula_psk:zz\n", "1234",
                 "abcd", "zz"},
        ParamRow{"UnknownKeysAndNoColon", "x:1\nnothing\nnebula_pin_code:9\n", "9", "", ""},
        ParamRow{"LongPinCut", "nebula_pin_code:123456789012\n", "123456789", "", ""},
        ParamRow{"ValueEndsAtBlank", "nebula_secret_id:ab cd\n", "", "ab", ""},
        ParamRow{"NoFinalNewline", "nebula_psk:last", "", "", "last"}),
    CaseName());
}  // namespace
