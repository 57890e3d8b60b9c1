// The simulated cloud's own answers: the printer's unbind is confirmed with the unbind event,
// which the printer's cloud library raises; nothing else the printer publishes is answered.
#include "cloudsim/cloud_agent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloud/ota/cloud_fixture.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_messages.h"  // the state codes of a state report
#include "cloudsim/cloud_records.h"
#include "cloudsim/mosquitto_broker.h"
#include "support/case_name.h"
#include "support/child_process.h"  // wait_until
#include "support/temp_root.h"

namespace {
using namespace std::chrono_literals;

struct AnswerRow {
    const char *name;
    std::string message;  // as the printer publishes it
    std::string answer;
};

void PrintTo(const AnswerRow &r, std::ostream *os) {
    *os << r.name;
}

class CloudAnswer : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(CloudAnswer, ToWhatThePrinterPublishes) {
    EXPECT_EQ(cloud_answer_to_printer(GetParam().message), GetParam().answer);
}

const AnswerRow kAnswers[] = {
    {"TheUnbindMadeOnThePrinter",
     "{\n\t\"kind\":\t\"unbind\",\n\t\"supplierCode\":\t\"KWB299\",\n\t\"data\":\t{\n\t\t"
     "\"supplierCode\":\t\"KWB299\"\n\t},\n\t\"sn\":\t\"0000a1b2c3d4e5f6\",\n\t\"ts\":\t"
     "\"1767225600\"\n}",
     R"({"kind":"unbind","data":{"code":200}})"},
    {"AStateReport", R"({"kind":"printer","data":{"ac":"printInfo","state":"idle"}})", ""},
    {"TheBindInfoQuery", R"({"data":{"supplierCode":"KWB299"},"kind":"bindInfo"})", ""},
    {"NotJson", "unbind", ""},
    {"AKindThatIsNoText", R"({"kind":7})", ""},
    {"AnArray", R"(["unbind"])", ""},
};
INSTANTIATE_TEST_SUITE_P(Cloud, CloudAnswer, ::testing::ValuesIn(kAnswers), CaseName());

class CloudAgent : public CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        const std::string server = std::string("/vexora/dev/server/") + kSn;
        const std::string client = std::string("/vexora/dev/client/") + kSn;
        broker = std::make_unique<mosquitto_broker>(
            root.path(), pki.ca_file, pki.server_cert, pki.server_key,
            std::vector<broker_user_t>{{"dev", "devpass", {server}, {client}},
                                       {"app", "apppass", {client}, {server}},
                                       {"cloud", "cloudpass", {client}, {server}}});
        cloud->set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
        cloud->set_reply("/prod-api/printer/public/device_register", 200,
                         register_reply(broker->port()));
        ASSERT_EQ(ota_mqtt_register(ctx, kSn, "11", "KWB299"), 0);
    }
    void TearDown() override {
        ota_exit(ctx);
        ctx = nullptr;
        broker.reset();
        CloudTest::TearDown();
    }
    std::unique_ptr<mosquitto_broker> broker;
};

TEST_F(CloudAgent, AnUnbindMadeOnThePrinterComesBackAsTheUnbindEvent) {
    // The phone app listens beside the cloud's own client, as on a desktop run.
    phone_app phone(broker->port(), pki.ca_file, "app", "apppass", kSn);
    cloud_agent agent(broker->port(), pki.ca_file, "cloud", "cloudpass", kSn);
    ASSERT_EQ(mqtt_login(ctx), 0);
    ASSERT_TRUE(events.wait_count(EVENT_PRINTERINFO_QUERY, 1, 30s));  // serving
    EXPECT_EQ(events.count(EVENT_UNBIND), 0);
    ASSERT_EQ(mqtt_unbind(ctx), 0);
    EXPECT_TRUE(events.wait_count(EVENT_UNBIND, 1, 30s));
    EXPECT_EQ(agent.answered(), 1);  // the reports the printer sent on login got no answer
    EXPECT_TRUE(phone.wait_for(
        [](const std::vector<std::string> &got) {
            for (const std::string &m : got)
                if (m.find("\"unbind\"") != std::string::npos) return true;
            return false;
        },
        30s))
        << "the phone app lost its connection";
}

// The phone asks for the state right after a print: the printer is idle and names no file, and
// the report of the finished print is what the cloud kept.
TEST_F(CloudAgent, KeepsThePrintersLastReportAboutAPrint) {
    TempRoot records;
    phone_app phone(broker->port(), pki.ca_file, "app", "apppass", kSn);
    cloud_agent agent(broker->port(), pki.ca_file, "cloud", "cloudpass", kSn, records.path());
    ASSERT_EQ(mqtt_login(ctx), 0);
    ASSERT_TRUE(events.wait_count(EVENT_PRINTERINFO_QUERY, 1, 30s));  // serving
    ota_print_info_t done{STATE_DONE, "part.vxm", 10, 10, 20, 20, 1767225600, 7};
    ota_print_info_t idle{STATE_IDLE, "", 0, 0, 0, 0, 0, 7};
    ASSERT_EQ(ota_mqtt_send_printerinfo(ctx, &done), 0);
    ASSERT_EQ(ota_mqtt_send_printerinfo(ctx, &idle), 0);
    // Answered by the agent after it took both reports: once the answer is out, they are in.
    ASSERT_EQ(mqtt_unbind(ctx), 0);
    ASSERT_TRUE(wait_until([&] { return agent.answered() == 1; }, 30000));
    const std::string kept = cloud_last_print_report(records.path());
    EXPECT_NE(kept.find("\"done\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("part.vxm"), std::string::npos) << kept;
    // A request the broker acknowledges, as glint-phone's bind.
    EXPECT_EQ(phone.send_acknowledged(R"({"kind":"printer","data":{"ac":"state"}})", 30s), 0);
}

}  // namespace
