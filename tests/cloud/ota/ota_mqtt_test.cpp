// The broker link against mosquitto with TLS: login rules, verified broker certificates, the
// first reports after the bind check, the answer ring through the service cycle, inbound
// payloads from the phone app, and a broker that dies and comes back.
#include <cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"
#include "cloud_fixture.h"
#include "cloudsim/mosquitto_broker.h"
#include "cloudsim/phone_app.h"
#include "support/case_name.h"

namespace {
using namespace std::chrono_literals;
constexpr auto kWait = 30s;  // generous: the suite runs beside other builds
// The bind check is polled, so the tests steer it by changing this path's reply and measure
// progress by counting its requests.
constexpr const char *kCheckBind = "/prod-api/printer/public/checkBind";

// Payloads that are not JSON or have no "kind" give an empty text, since the cJSON calls pass a
// null through. The text is copied before the tree is deleted because k points into it.
std::string kind_of(const std::string &payload) {
    cJSON *j = cJSON_Parse(payload.c_str());
    const char *k = cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind"));
    std::string out = k ? k : "";
    cJSON_Delete(j);
    return out;
}

// Returns -1 when the number is missing, so a lost sequence cannot be taken for sequence 0.
int sequence_of(const std::string &payload) {
    cJSON *j = cJSON_Parse(payload.c_str());
    cJSON *s = cJSON_GetObjectItem(cJSON_GetObjectItem(j, "data"), "sequence");
    int out = cJSON_IsNumber(s) ? s->valueint : -1;
    cJSON_Delete(j);
    return out;
}

// The two accounts have the same two topics with the lists swapped, so what the device sends
// reaches the phone and the other way round.
std::vector<broker_user_t> users() {
    const std::string server = std::string("/vexora/dev/server/") + kSn;
    const std::string client = std::string("/vexora/dev/client/") + kSn;
    return {{"dev", "devpass", {server}, {client}}, {"app", "apppass", {client}, {server}}};
}

class Mqtt : public CloudTest {
  protected:
    std::unique_ptr<mosquitto_broker> broker;

    void SetUp() override {
        // The base comes first: the broker needs its root folder and certificates, and the reply
        // below needs its cloud.
        CloudTest::SetUp();
        broker = std::make_unique<mosquitto_broker>(root.path(), pki.ca_file, pki.server_cert,
                                                    pki.server_key, users());
        cloud->set_reply(kCheckBind, 200, "{\"code\":200}");
    }
    void TearDown() override {
        // The context goes while its broker still runs, and the pointer is cleared before the base
        // class tears down so that it does not find a released context.
        ota_exit(ctx);
        ctx = nullptr;
        broker.reset();
        CloudTest::TearDown();
    }
    // The device learns the broker's port and its password from the registration reply, so this
    // must come before mqtt_login. A failed ASSERT here leaves this helper, not the calling test.
    void registered(int port) {
        cloud->set_reply("/prod-api/printer/public/device_register", 200,
                         register_reply(port, "devpass"));
        ASSERT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), 0);
    }
    std::unique_ptr<phone_app> app() {
        return std::make_unique<phone_app>(broker->port(), pki.ca_file, "app", "apppass", kSn);
    }
    // Logged in and serving: the first reports have gone out.
    void serving() {
        registered(broker->port());
        ASSERT_EQ(mqtt_login(ctx), 0);
        ASSERT_TRUE(events.wait_count(EVENT_PRINTERINFO_QUERY, 1, kWait));
    }
};
}  // namespace

TEST_F(Mqtt, AnEmptyPasswordMakesNoClient) {
    registered(broker->port());
    // Must follow the registration, which has just stored a valid password.
    ota_opt_set(ctx, "mqtt_password", "");
    EXPECT_EQ(mqtt_login(ctx), -2);
    EXPECT_EQ(ota_opt_get(ctx, "mqtt_isconnect"), 0);
    EXPECT_EQ(events.count(EVENT_MQTT_CONNECT), 0);
}

TEST_F(Mqtt, ASecondLoginChangesNothing) {
    serving();
    EXPECT_EQ(mqtt_login(ctx), 0);
    // One connect event after two logins shows that the second returned 0 without connecting
    // again.
    EXPECT_EQ(events.count(EVENT_MQTT_CONNECT), 1);
    EXPECT_EQ(ota_opt_get(ctx, "mqtt_isconnect"), 1);
}

TEST_F(Mqtt, AfterTheBindCheckDevInfoThenBindInfoThenThePrinterInfoQuery) {
    // The phone connects before the login so that it is listening when the first report goes out.
    auto phone = app();
    cloud->set_reply(kCheckBind, 200, "{\"code\":401}");
    registered(broker->port());
    ASSERT_EQ(mqtt_login(ctx), 0);
    // Nothing goes out while the cloud does not know the binding.
    while (cloud->requests(kCheckBind).size() < 2) std::this_thread::sleep_for(5ms);
    // The second request is sent after the first was refused, so one complete refusal has passed
    // by now and would have let a report through.
    EXPECT_TRUE(phone->received().empty());
    EXPECT_EQ(events.count(EVENT_PRINTERINFO_QUERY), 0);
    cloud->set_reply(kCheckBind, 200, "{\"code\":200}");
    ASSERT_TRUE(events.wait_count(EVENT_PRINTERINFO_QUERY, 1, kWait));
    // Delivery to the phone runs apart from the device's events, so the messages need their own
    // wait.
    ASSERT_TRUE(phone->wait_for([](const auto &got) { return got.size() >= 2; }, kWait));
    auto got = phone->received();
    EXPECT_EQ(kind_of(got[0]), "devInfo");
    EXPECT_EQ(kind_of(got[1]), "bindInfo");
    auto ev = events.copy();
    auto connect = std::find(ev.begin(), ev.end(), EVENT_MQTT_CONNECT);
    auto query = std::find(ev.begin(), ev.end(), EVENT_PRINTERINFO_QUERY);
    EXPECT_LT(connect, query);
}

// The check is asked again each second while it fails: a lasting failure is told once, not
// twice a second into a log that then rotates its history away.
TEST_F(Mqtt, ABindCheckThatKeepsFailingIsLoggedOnce) {
    cloud->set_reply(kCheckBind, 500, "{}");
    registered(broker->port());
    ASSERT_EQ(mqtt_login(ctx), 0);
    while (cloud->requests(kCheckBind).size() < 4) std::this_thread::sleep_for(5ms);
    cloud->set_reply(kCheckBind, 200, "{\"code\":200}");
    ASSERT_TRUE(events.wait_count(EVENT_PRINTERINFO_QUERY, 1, kWait));
    // Quiet repeats go to the debug level, which this test's log keeps.
    std::istringstream log(app_log());
    int told = 0;
    // A line counts when it has both the warning mark and the message, so repeats at another level
    // add nothing. At least four failed checks must give a count of 1.
    for (std::string line; std::getline(log, line);)
        told += line.find("][W] ") != std::string::npos &&
                line.find("request failed, http=500") != std::string::npos;
    EXPECT_EQ(told, 1);
}

TEST_F(Mqtt, FiveAnswersInOneCycleKeepTheNewestFourInOrder) {
    auto phone = app();
    registered(broker->port());
    // Queued before the login, so nothing drains the ring in between. It holds four, and the fifth
    // answer pushes out sequence 0.
    for (int seq = 0; seq < 5; ++seq) send_control_ack(ctx, seq, 200, "success");
    ASSERT_EQ(mqtt_login(ctx), 0);
    // Waits for four, not five: the displaced answer will not come.
    ASSERT_TRUE(phone->wait_for(
        [](const auto &got) {
            int acks = 0;
            for (const auto &m : got) acks += kind_of(m) == "control_ack";
            return acks >= 4;
        },
        kWait));
    std::vector<int> seqs;
    for (const auto &m : phone->received())
        if (kind_of(m) == "control_ack") seqs.push_back(sequence_of(m));
    EXPECT_EQ(seqs, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_NE(app_log().find("drop"), std::string::npos);
}

TEST_F(Mqtt, AControlRequestIsAnsweredAndANonJsonPayloadDiscarded) {
    serving();
    auto phone = app();
    // The bad payload goes first, so the answered control after it also shows that the link
    // survived.
    ASSERT_EQ(phone->send("not json {"), 0);
    ASSERT_EQ(phone->send("{\"kind\":\"printer\",\"data\":{\"ac\":\"control\",\"control\":{"
                          "\"target\":\"heater\",\"action\":\"enable\",\"sequence\":17}}}"),
              0);
    ASSERT_TRUE(events.wait_count(EVENT_CONTROL_HEATER_ENABLE, 1, kWait));
    ASSERT_TRUE(phone->wait_for(
        [](const auto &got) {
            for (const auto &m : got)
                if (kind_of(m) == "control_ack") return true;
            return false;
        },
        kWait));
    for (const auto &m : phone->received()) {
        if (kind_of(m) == "control_ack") {
            EXPECT_EQ(sequence_of(m), 17);
        }
    }
    // "not json {" is 10 characters long; the log names the size of the payload.
    EXPECT_NE(app_log().find("payload discarded (10 bytes, not JSON)"), std::string::npos);
}

TEST_F(Mqtt, ABrokerThatDiesIsReportedAndANewLoginWorks) {
    serving();
    broker->kill();
    ASSERT_TRUE(events.wait_count(EVENT_MQTT_DISCONNECT, 1, kWait));
    // The thread lets go of its client on its way out.
    for (auto end = std::chrono::steady_clock::now() + kWait;
         (ctx->flags.load() & FLAGS_THREAD_RUNNING) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    // The wait above ends at its deadline too, so this check is what reports a thread that did not
    // stop.
    EXPECT_EQ(ctx->flags.load() & (FLAGS_THREAD_RUNNING | FLAGS_MQTT_SERVING), 0u);
    EXPECT_EQ(ota_opt_get(ctx, "mqtt_isconnect"), 0);
    // There is no new registration before the login, so the broker has to return on the port the
    // context already knows.
    ASSERT_TRUE(broker->start());
    ASSERT_EQ(mqtt_login(ctx), 0);
    // The log was not cleared: 2 is the first connection plus this one.
    EXPECT_EQ(events.count(EVENT_MQTT_CONNECT), 2);
    EXPECT_TRUE(events.wait_count(EVENT_PRINTERINFO_QUERY, 2, kWait));
}

namespace {
struct BrokerTlsCase {
    const char *name;
    bool rogue;  // a certificate of an untrusted CA, else one for another host name
};
// Derives from CloudTest and not from Mqtt because it starts its own broker with a bad
// certificate.
class BrokerTls : public CloudTest, public ::testing::WithParamInterface<BrokerTlsCase> {};
}  // namespace

TEST_P(BrokerTls, AnUnverifiedBrokerIsRefused) {
    const bool rogue = GetParam().rogue;
    // CA, certificate and key are switched together, so the broker itself starts normally and the
    // refusal comes from the device's verification.
    mosquitto_broker bad(root.path(), rogue ? pki.rogue_ca_file : pki.ca_file,
                         rogue ? pki.rogue_cert : pki.wrong_host_cert,
                         rogue ? pki.rogue_key : pki.wrong_host_key, users());
    // Port and password are correct, which leaves the certificate as the reason for the failure.
    cloud->set_reply("/prod-api/printer/public/device_register", 200,
                     register_reply(bad.port(), "devpass"));
    ASSERT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), 0);
    // Both certificate faults give 3, distinct from the -2 of a missing password.
    EXPECT_EQ(mqtt_login(ctx), 3);
    EXPECT_EQ(ota_opt_get(ctx, "mqtt_isconnect"), 0);
    EXPECT_EQ(events.count(EVENT_MQTT_CONNECT), 0);
}

INSTANTIATE_TEST_SUITE_P(Brokers, BrokerTls,
                         ::testing::Values(BrokerTlsCase{"UntrustedCa", true},
                                           BrokerTlsCase{"WrongHostName", false}),
                         CaseName());
