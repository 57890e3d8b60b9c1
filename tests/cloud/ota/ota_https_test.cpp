// HTTPS requests against the local cloud: registration, verified TLS, https only, the token only
// to the API host, the update check's query, and package downloads (hash, cancel, stall).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/clock.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"
#include "cloud_fixture.h"
#include "support/case_name.h"
#include "support/stepped_clock.h"

namespace fs = std::filesystem;

namespace {
// Runs the library's HTTPS calls against a local cloud server and judges them by return value,
// stored options, the requests the server recorded and the log. A test first sets the server's
// reply or package for a path, then makes the call. In most download tests ota_update_check comes
// before ota_download_package, because it turns the offered URL, hash and version into the context
// fields the download works from. The last tests call the low-speed rule and the log redaction
// directly, with no server.
constexpr const char *kRegister = "/prod-api/printer/public/device_register";
constexpr const char *kInfoPath = "/mainboardVersionUpdate/getInfo.do7";

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // The i / 7 term keeps the bytes from repeating every 256, as i * 131 alone would: byte 0 is 0
    // and byte 256 is 36. Data written at a wrong offset therefore shows up in a comparison.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 7) & 0xff);
    return s;
}

}  // namespace

// MD5 of `data` in lower-case hex.
std::string test_md5_hex(const std::string &data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_md5(), nullptr);
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    // Size 3 is two digits and a terminator. Each round overwrites the terminator of the round
    // before, and the last one ends the text: 16 digest bytes give 32 digits.
    for (unsigned i = 0; i < len; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// ---- registration ----

namespace {
struct RegisterCase {
    const char *name;
    int status;
    const char *reply;
    // What ota_mqtt_register returns: 0 for code 200, the reply's own code or the HTTP status when
    // either reports a failure, and -2 when the body has no numeric code.
    int result;
    const char *port;      // mqtt_port afterwards
    const char *password;  // mqtt_password afterwards
};

class Register : public CloudTest, public ::testing::WithParamInterface<RegisterCase> {};
}  // namespace

TEST_P(Register, StoresTheBrokerFieldsOnlyOnSuccess) {
    const RegisterCase &c = GetParam();
    // Old values are put in first, so a field the call left alone can be told from one it cleared.
    ota_opt_set(ctx, "mqtt_port", "1111");
    ota_opt_set(ctx, "mqtt_password", "old");
    cloud->set_reply(kRegister, c.status, c.reply);
    EXPECT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), c.result);
    EXPECT_EQ(text_opt("mqtt_port"), c.port);
    EXPECT_EQ(text_opt("mqtt_password"), c.password);
}

// The port cases show that fields are taken one by one: 70000 does not fit a port, so 1111 stays,
// yet the password pw3 is stored and the result is 0. In Http500 the body has no code either, but
// the result is 500 and not -2, so the status is judged before the body.
INSTANTIATE_TEST_SUITE_P(
    Replies, Register,
    ::testing::Values(
        RegisterCase{"Code200FillsTheBroker", 200,
                     "{\"code\":200,\"msg\":\"ok\",\"data\":{\"mqttIp\":\"127.0.0.1\",\"mqttPort\":"
                     "\"8883\",\"clientId\":\"c1\",\"userName\":\"dev\",\"password\":\"pw1\"}}",
                     0, "8883", "pw1"},
        RegisterCase{"Code401LeavesThem", 200, "{\"code\":401,\"msg\":\"x\"}", 401, "1111", "old"},
        RegisterCase{"NotJson", 200, "<html>oops</html>", -2, "1111", "old"},
        RegisterCase{"NoCode", 200, "{\"msg\":\"x\"}", -2, "1111", "old"},
        RegisterCase{"CodeAsText", 200, "{\"code\":\"200\"}", -2, "1111", "old"},
        RegisterCase{"NumericPortKeptAsText", 200,
                     "{\"code\":200,\"data\":{\"mqttPort\":8883,\"password\":\"pw2\"}}", 0, "8883",
                     "pw2"},
        RegisterCase{"NumericPortOutOfRange", 200,
                     "{\"code\":200,\"data\":{\"mqttPort\":70000,\"password\":\"pw3\"}}", 0, "1111",
                     "pw3"},
        RegisterCase{"Http500", 500, "{}", 500, "1111", "old"}),
    CaseName());

TEST_F(CloudTest, RegistrationIsSignedAndItsSecretsStayOutOfTheLog) {
    cloud->set_reply(kRegister, 200, register_reply(8883, "s3cr3t-broker-pw"));
    ASSERT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), 0);
    auto reqs = cloud->requests(kRegister);
    ASSERT_EQ(reqs.size(), 1u);
    // The server was given the public half of the registration key in SetUp, so this covers the
    // signature itself and not just its presence.
    EXPECT_TRUE(reqs[0].sig_ok);
    const std::string &b = reqs[0].body;
    // rfind with position 0 can match only at the start, so this is a prefix test. It pins the
    // order of the fields and the tabs and newlines between them, and stops at ts, whose value
    // changes from run to run.
    EXPECT_EQ(b.rfind("{\n\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n\t\"model\":\t\"11\",\n"
                      "\t\"supplierCode\":\t\"KWB299\",\n\t\"ts\":\t\"",
                      0),
              0u)
        << b;
    EXPECT_NE(b.find("\"sig\":\t\""), std::string::npos);
    EXPECT_EQ(reqs[0].headers.at("token"), "Qm7tLx2WbN9cRz4KpV8hDs3FjY6gTe5A");
    // The fixture logs at trace level, so a reply body written to the log at that level would be
    // caught here.
    EXPECT_EQ(app_log().find("s3cr3t-broker-pw"), std::string::npos);
}

TEST_F(CloudTest, AnUnreadableOrOpenKeyLeavesTheSignatureEmpty) {
    cloud->set_reply(kRegister, 200, register_reply(8883));
    // A key file that others may read is not used. Registration is still sent, with an empty sig,
    // and returns 0 because this server answers 200 whatever the signature is.
    chmod(pki.reg_key.c_str(), 0644);
    ASSERT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), 0);
    setenv("PRINTER_CLOUD_KEY_FILE", (root.path() + "/no-such-key.pem").c_str(), 1);
    ASSERT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), 0);
    auto reqs = cloud->requests(kRegister);
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto &r : reqs) {
        EXPECT_NE(r.body.find("\"sig\":\t\"\""), std::string::npos) << r.body;
        EXPECT_FALSE(r.sig_ok);
    }
    EXPECT_NE(app_log().find("must be 0600"), std::string::npos);
    EXPECT_NE(app_log().find("RSA_sign failed"), std::string::npos);
}

TEST_F(CloudTest, TheBindCheckSucceedsOnlyOnCode200) {
    ota_opt_set(ctx, "mqtt_password", "pw");
    const char *path = "/prod-api/printer/public/checkBind";
    cloud->set_reply(path, 200, "{\"code\":401}");
    // Unlike registration, which hands back the code 401, the bind check turns it into -1.
    EXPECT_EQ(mqtt_http_checkBind(ctx), -1);
    cloud->set_reply(path, 200, "{\"code\":200}");
    EXPECT_EQ(mqtt_http_checkBind(ctx), 0);
    auto reqs = cloud->requests(path);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body,
              "{\n\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n\t\"password\":\t\"pw\",\n"
              "\t\"supplierCode\":\t\"\"\n}");
    // Searched with its quotes, since the two bare letters could turn up in unrelated log text.
    EXPECT_EQ(app_log().find("\"pw\""), std::string::npos);
}

// ---- TLS and https ----

namespace {
struct TlsCase {
    const char *name;
    bool rogue;  // certificate of an untrusted CA, else one for another host name
};
class TlsRefusal : public CloudTest, public ::testing::WithParamInterface<TlsCase> {};
}  // namespace

TEST_P(TlsRefusal, NoRequestReachesAnUnverifiedPeer) {
    // A second server next to the fixture's own. Its certificate fails in one respect per case,
    // the issuer or the host name, so each of the two checks is tested by itself.
    cloud_server bad(GetParam().rogue ? pki.rogue_cert : pki.wrong_host_cert,
                     GetParam().rogue ? pki.rogue_key : pki.wrong_host_key, "");
    // A good reply stands ready, so if verification let the request through, both calls below
    // would succeed and the test would notice.
    bad.set_reply("/x", 200, "{\"code\":200}");
    char reply[64];
    std::string url = "https://" + bad.host() + "/x";
    EXPECT_EQ(curl_get_func(url.c_str(), reply, sizeof reply), 1);
    EXPECT_NE(ota_post(url.c_str(), "{}", 2, reply, sizeof reply), 0);
    // An empty list means the connection ended before any HTTP was sent, so neither headers nor
    // body reached this peer.
    EXPECT_TRUE(bad.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, TlsRefusal,
                         ::testing::Values(TlsCase{"UntrustedCa", true},
                                           TlsCase{"WrongHostName", false}),
                         CaseName());

TEST_F(CloudTest, PlainHttpIsRefusedBeforeAnyConnection) {
    char reply[64];
    std::string url = "http://" + cloud->host() + "/x";
    EXPECT_EQ(curl_get_func(url.c_str(), reply, sizeof reply), 1);
    {
        // The fields are filled by hand because no update check runs here; they belong to the
        // shared context, so they are written under its lock.
        std::lock_guard<std::mutex> lk(ctx->lock);
        ota_copy_text(ctx->download_url, sizeof ctx->download_url,
                      ("http://" + cloud->host() + "/pkg/fw.bin").c_str());
        ota_copy_text(ctx->package_name, sizeof ctx->package_name, "fw.bin");
        ota_copy_text(ctx->download_fullpath, sizeof ctx->download_fullpath,
                      (root.path() + "/fw.bin").c_str());
    }
    EXPECT_EQ(ota_download_package(ctx, 0), 1);
    EXPECT_TRUE(cloud->requests().empty());
    // The return value 1 also stands for other failures, such as a refused certificate; the log
    // line shows that the scheme was the cause.
    EXPECT_NE(app_log().find("refused, not an https URL"), std::string::npos);
}

// ---- update check and download ----

namespace {
class Update : public CloudTest {
  protected:
    // 307200 bytes, more than one 256 KiB block of the download sink, so a download writes a full
    // block and a shorter last one.
    std::string data = pattern(300 * 1024);
    void SetUp() override {
        // Must come first: it creates the context that the option below is set on.
        CloudTest::SetUp();
        ota_opt_set(ctx, "download_dir", root.path().c_str());
    }
    // Tells the cloud to answer the next update check with this package. The update argument is
    // pasted in without quotes, so it must be valid JSON itself, such as true or false.
    void offer(const std::string &url, const std::string &hash, const char *update = "true") {
        cloud->set_reply(
            kInfoPath, 200,
            "{\"code\":200,\"data\":{\"packageUrl\":\"" + url + "\",\"packageHash\":\"" + hash +
                "\",\"updateStrategy\":1,\"version\":\"V2.0.0\",\"update\":" + update + "}}");
    }
    std::string file() const { return root.path() + "/fw.bin"; }
};
}  // namespace

TEST_F(Update, TheQueryIsWrittenAsTheCloudExpects) {
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    auto reqs = cloud->requests(kInfoPath);
    ASSERT_EQ(reqs.size(), 1u);
    // The device's serial, type and version from SetUp become the query, with the blanks of the
    // type escaped as %20.
    EXPECT_EQ(reqs[0].target,
              "/mainboardVersionUpdate/getInfo.do7?machineId=0000a1b2c3d4e5f6&machineType="
              "Vexmora%20Brenta%20Zast%20Q9X%20Vorn&version=V1.2.3");
    // The path is the download directory joined with the last part of the package URL.
    EXPECT_EQ(text_opt("download_fullpath"), file());
    EXPECT_EQ(text_opt("new_version"), "V2.0.0");
    EXPECT_EQ(ota_opt_get(ctx, "update_strategy"), 1);
}

TEST_F(Update, UpdateFalseMeansNoUpdateEvenWithAPackage) {
    offer(api("/pkg/fw.bin"), test_md5_hex(data), "false");
    // An explicit false gives -2, while the reply below, which has no data at all, gives -1.
    EXPECT_EQ(ota_update_check(ctx), -2);
    cloud->set_reply(kInfoPath, 200, "{\"code\":200}");
    EXPECT_EQ(ota_update_check(ctx), -1);
}

TEST_F(Update, DownloadWithTheRightHash) {
    cloud->set_package("/pkg/fw.bin", {data});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    EXPECT_EQ(ota_download_package(ctx, 1), 0);
    EXPECT_EQ(fs::file_size(file()), data.size());
    EXPECT_EQ(ota_opt_get(ctx, "progress"), 100);
    EXPECT_EQ(ctx->flags.load() & FLAGS_DOWNLOADING, 0u);
}

TEST_F(Update, AWrongOrUpperCaseHashFailsTheCheck) {
    cloud->set_package("/pkg/fw.bin", {data});
    // The package itself is intact; only the case of the offered hash differs. The comparison is
    // exact, so a hash must be offered in lower case to pass.
    std::string upper = test_md5_hex(data);
    for (char &c : upper) c = char(toupper(c));
    offer(api("/pkg/fw.bin"), upper);
    ASSERT_EQ(ota_update_check(ctx), 0);
    EXPECT_EQ(ota_download_package(ctx, 1), 1);
    offer(api("/pkg/fw.bin"), std::string(32, '0'));
    // The check is repeated so that the new hash replaces the one stored by the first offer.
    ASSERT_EQ(ota_update_check(ctx), 0);
    EXPECT_EQ(ota_download_package(ctx, 1), 1);
    EXPECT_NE(app_log().find("md5_verify failed"), std::string::npos);
}

namespace {
struct BigPackageCase {
    const char *name;
    bool corrupted;  // one byte flipped mid-file on the way
};
class BigPackage : public Update, public ::testing::WithParamInterface<BigPackageCase> {};
}  // namespace

// A package of many write blocks reaches the file whole and in order, and the check covers
// every byte of it.
TEST_P(BigPackage, IsWrittenAndCheckedWhole) {
    // 3145733 bytes: twelve blocks of 256 KiB and 5 bytes more, so the end of the file is a short
    // write.
    data = pattern(3 * 1024 * 1024 + 5);
    std::string sent = data;
    // One bit changes at offset 1572866. The offered hash is still that of the intact data, so the
    // length is right and only the digest can tell.
    if (GetParam().corrupted) sent[sent.size() / 2] ^= 0x01;
    cloud->set_package("/pkg/fw.bin", {sent});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    EXPECT_EQ(ota_download_package(ctx, 1), GetParam().corrupted ? 1 : 0);
    // The file holds what was sent even when the check fails; a failed hash does not remove it, so
    // a caller has to go by the return value.
    EXPECT_EQ(root.read("/fw.bin"), sent);
    EXPECT_NE(app_log().find(GetParam().corrupted ? "md5_verify failed" : "md5_verify successful"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Packages, BigPackage,
                         ::testing::Values(BigPackageCase{"Intact", false},
                                           BigPackageCase{"CorruptedMidFile", true}),
                         CaseName());

namespace {
struct FullDiskCase {
    const char *name;
    size_t size;
};
class FullDisk : public Update, public ::testing::WithParamInterface<FullDiskCase> {};
}  // namespace

// A write that fails while the bytes arrive ends the transfer; one that fails with the last
// bytes fails the download all the same.
TEST_P(FullDisk, FailsTheDownloadWithTheCause) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The download opens its usual path and ends up at /dev/full, where each write fails with
    // ENOSPC.
    fs::create_symlink("/dev/full", file());
    data = pattern(GetParam().size);
    cloud->set_package("/pkg/fw.bin", {data});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    EXPECT_EQ(ota_download_package(ctx, 1), 1);
    EXPECT_NE(app_log().find("No space left on device"), std::string::npos);
    EXPECT_EQ(app_log().find("md5_verify successful"), std::string::npos);
    EXPECT_EQ(ctx->flags.load() & FLAGS_DOWNLOADING, 0u);
}

// 1000 bytes stay below one block, so the write fails only when the sink is finished; 3 MiB fills
// blocks while data still arrives, so it fails during the transfer.
INSTANTIATE_TEST_SUITE_P(Sizes, FullDisk,
                         ::testing::Values(FullDiskCase{"ASmallPackage", 1000},
                                           FullDiskCase{"ALargePackage", 3 * 1024 * 1024}),
                         CaseName());

TEST_F(Update, ARedirectToAnotherHostCarriesNoToken) {
    // The API host answers with a redirect to the cloud's other name. The package is registered
    // below by path alone, without the query.
    cloud->set_package("/pkg/fw.bin",
                       {"", package_mode::redirect, 0, 0, other("/cdn/fw.bin?X-Amz-Signature=zz")});
    cloud->set_package("/cdn/fw.bin", {data});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    ASSERT_EQ(ota_download_package(ctx, 1), 0);
    auto first = cloud->requests("/pkg/fw.bin");
    auto second = cloud->requests("/cdn/fw.bin");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(first[0].has("token"));
    // The first request went to the API host and had the token; following the redirect to another
    // host must drop it.
    EXPECT_FALSE(second[0].has("token"));
    EXPECT_EQ(second[0].host, cloud->other_host());
    EXPECT_EQ(app_log().find("X-Amz-Signature=zz"), std::string::npos);
}

TEST_F(Update, APackageHostIsNeverSentTheToken) {
    cloud->set_package("/pkg/fw.bin", {data});
    // Here the offer names the other host directly, so the rule is tested on the first request,
    // without a redirect.
    offer(other("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    ASSERT_EQ(ota_download_package(ctx, 1), 0);
    auto reqs = cloud->requests("/pkg/fw.bin");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0].has("token"));
}

TEST_F(Update, ARedirectToPlainHttpIsRefused) {
    cloud->set_package("/pkg/fw.bin",
                       {"", package_mode::redirect, 0, 0, "http://" + cloud->host() + "/x"});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    EXPECT_EQ(ota_download_package(ctx, 0), 1);
    // The request to the https URL is made, but the plain http target it points to is never asked
    // for.
    EXPECT_TRUE(cloud->requests("/x").empty());
}

TEST_F(Update, CancelAtAboutFortyPercentLeavesNothing) {
    cloud->set_package("/pkg/fw.bin", {data, package_mode::throttle, 100 * 1024});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    std::atomic<int> seen{0};
    std::thread canceller([&] {
        // Waits for the transfer, not for time: progress moves with the bytes.
        while (ota_opt_get(ctx, "progress") < 40 && !(ctx->flags.load() & FLAGS_STOP))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Progress is read before the stop is sent, because a cancelled download sets it back to 0
        // and the range check below would then fail. 40 percent of this package is 122880 bytes.
        seen = int(ota_opt_get(ctx, "progress"));
        ota_opt_set_int(ctx, "download_stop", 1);
    });
    EXPECT_EQ(ota_download_package(ctx, 1), 1);
    // Joined before the checks, so seen is final and the stop command has returned.
    canceller.join();
    EXPECT_GE(seen.load(), 40);
    EXPECT_LT(seen.load(), 100);
    EXPECT_FALSE(fs::exists(file()));
    // Ending a transfer keeps the last progress value, as the context tests show; a cancelled
    // download resets it as well as removing the partial file.
    EXPECT_EQ(ota_opt_get(ctx, "progress"), 0);
    EXPECT_EQ(ctx->flags.load() & (FLAGS_DOWNLOADING | FLAGS_DOWNLOAD_STOP), 0u);
}

TEST_F(Update, AStalledDownloadIsAbortedByTheLowSpeedRule) {
    cloud->set_package("/pkg/fw.bin", {data, package_mode::stall, 0, 64 * 1024});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    // At this rate the 60 s of the low-speed rule pass in about 600 ms of real time. It starts
    // after the update check, so only the download runs on the fast clock.
    ClockStepper stepper(100);  // 100 ms of program time per real millisecond
    EXPECT_EQ(ota_download_package(ctx, 1), 1);
    EXPECT_NE(app_log().find("transfer below 1024 B/s for 60 s, aborted"), std::string::npos);
}

TEST_F(Update, ATruncatedDownloadFails) {
    cloud->set_package("/pkg/fw.bin", {data, package_mode::truncate, 0, 1000});
    offer(api("/pkg/fw.bin"), test_md5_hex(data));
    ASSERT_EQ(ota_update_check(ctx), 0);
    EXPECT_EQ(ota_download_package(ctx, 1), 1);
}

namespace {
struct NameCase {
    const char *name;
    const char *url;
    bool ok;
};
class PackageName : public Update, public ::testing::WithParamInterface<NameCase> {};
}  // namespace

TEST_P(PackageName, OnlyAPlainNameIsWritten) {
    std::string url = api(GetParam().url);
    // The server looks packages up by path, so the query is cut off. Without a question mark find
    // gives npos, and substr then keeps the whole text.
    cloud->set_package(std::string(GetParam().url).substr(0, std::string(GetParam().url).find('?')),
                       {data});
    offer(url, test_md5_hex(data));
    // The update check accepts bad names too; the name is judged in ota_download_package, which
    // returns 2 before it sends a request.
    ASSERT_EQ(ota_update_check(ctx), 0);
    int ret = ota_download_package(ctx, 1);
    if (GetParam().ok) {
        EXPECT_EQ(ret, 0);
    } else {
        EXPECT_EQ(ret, 2);
        EXPECT_TRUE(cloud->requests().size() == 1u);  // only the update check
    }
}

INSTANTIATE_TEST_SUITE_P(Names, PackageName,
                         ::testing::Values(NameCase{"Plain", "/pkg/fw-1.2_b+3.bin", true},
                                           NameCase{"QueryIsNotPartOfTheName",
                                                    "/pkg/fw.bin?X-Amz-Signature=1", true},
                                           NameCase{"DotDot", "/pkg/..", false},
                                           NameCase{"EscapedSlash", "/pkg/a%2Fb", false},
                                           NameCase{"EndsInSlash", "/pkg/", false},
                                           NameCase{"Blank", "/pkg/a%20b", false}),
                         CaseName());

// ---- pure rules ----

TEST(LowSpeed, AbortsOnlyAfterSixtySlowSeconds) {
    // The first call opens the window at 10 s. At 69 s only 59 s have passed; at 70 s the full 60
    // s have, with 1000 bytes against the 61440 that 1024 B/s would bring, so it aborts.
    ota_low_speed_t s;
    const uint64_t s1 = 1'000'000'000ull;
    EXPECT_FALSE(ota_low_speed_abort(&s, 10 * s1, 0));
    EXPECT_FALSE(ota_low_speed_abort(&s, 69 * s1, 1000));
    EXPECT_TRUE(ota_low_speed_abort(&s, 70 * s1, 1000));
    ota_low_speed_t fast;
    EXPECT_FALSE(ota_low_speed_abort(&fast, 0 + 1, 0));
    // 70000 bytes in 61 s are about 1147 B/s, fast enough, so counting starts again at 61 s. At
    // 100 s that window is 39 s old; at 122 s it is 61 s old and has gained 2 bytes, which aborts.
    EXPECT_FALSE(ota_low_speed_abort(&fast, 61 * s1, 70000));  // window passed, a new one
    EXPECT_FALSE(ota_low_speed_abort(&fast, 100 * s1, 70001));
    EXPECT_TRUE(ota_low_speed_abort(&fast, 122 * s1, 70002));
}

TEST(Redaction, SecretsAndQueriesNeverReachTheLog) {
    EXPECT_EQ(ota_url_for_log("https://h/p/a.bin?X-Amz-Signature=abc#f"), "https://h/p/a.bin");
    // Secret values are replaced by their length at any depth, a URL loses its query, and other
    // fields such as sn stay readable.
    EXPECT_EQ(ota_json_for_log("{\"sn\":\"x\",\"password\":\"hunter22\",\"data\":{\"policy\":"
                               "\"cG9saWN5\",\"x-amz-signature\":\"abcd\",\"url\":"
                               "\"https://s3/k?sig=1\"}}"),
              "{\"sn\":\"x\",\"password\":\"(8 chars)\",\"data\":{\"policy\":\"(8 chars)\","
              "\"x-amz-signature\":\"(4 chars)\",\"url\":\"https://s3/k\"}}");
    // Text that does not parse as JSON cannot be redacted field by field, so just its size is
    // logged: 9 characters up to the equals sign and 8 after it.
    EXPECT_EQ(ota_json_for_log("password=hunter22"), "(17 bytes, not JSON)");
    // The live stream's device id opens the printer's camera to whoever holds it.
    EXPECT_EQ(ota_json_for_log(R"j({"data":{"ac":"live","udid":"UDID-SECRET"}})j"),
              R"j({"data":{"ac":"live","udid":"(11 chars)"}})j");
}
