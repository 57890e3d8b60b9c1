// The cloud link against the local cloud and mosquitto: registration from the MAC, login, the
// printInfo sequence of a completed, a cancelled and an error-stopped print as the phone sees
// it, and the print id and the cloud state the print status drives; a registration that fails
// is tried once a minute of program time and told once.
#include <cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "cloud/cloud_app.h"
#include "cloud/cloud_link.h"
#include "cloud/firmware_download.h"  // drel_ota_update_check
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_messages.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/mosquitto_broker.h"
#include "cloudsim/phone_app.h"
#include "cloudsim/test_pki.h"
#include "core/config.h"
#include "core/ui_thread.h"               // mutex
#include "machine/board/board_replies.h"  // resume_print_need
#include "machine/print/print_events.h"   // print_end_figures_t
#include "machine/print/print_file.h"     // VXM_Main_Obj
#include "machine/print/print_status.h"
#include "platform/net_iface.h"
#include "support/case_name.h"
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
using namespace std::chrono_literals;
constexpr auto kWait = 60s;  // generous: the suite runs beside other builds
constexpr const char *kMac = "a1b2c3d4e5f6";
constexpr const char *kSn = "0000a1b2c3d4e5f6";
constexpr const char *kRegister = "/prod-api/printer/public/device_register";

struct print_info {
    std::string state, file, print_id;
    int layer = -1, total = -1;
    long start = -1;
};

// printInfo messages among what the phone received, in order.
std::vector<print_info> print_infos(const std::vector<std::string> &got) {
    std::vector<print_info> out;
    for (const std::string &text : got) {
        cJSON *j = cJSON_Parse(text.c_str());
        cJSON *d = cJSON_GetObjectItem(j, "data");
        const char *ac = cJSON_GetStringValue(cJSON_GetObjectItem(d, "ac"));
        if (ac && std::string(ac) == "printInfo") {
            cJSON *pd = cJSON_GetObjectItem(d, "printData");
            cJSON *prog = cJSON_GetObjectItem(pd, "progData");
            print_info p{cJSON_GetStringValue(cJSON_GetObjectItem(d, "state")),
                         cJSON_GetStringValue(cJSON_GetObjectItem(pd, "file")),
                         cJSON_GetStringValue(cJSON_GetObjectItem(prog, "printId"))};
            auto number = [&](const char *n) {
                cJSON *v = cJSON_GetObjectItem(prog, n);
                return cJSON_IsNumber(v) ? v->valuedouble : -1.0;
            };
            p.layer = int(number("currentNum"));
            p.total = int(number("totalNum"));
            p.start = long(number("startTime"));
            out.push_back(p);
        }
        cJSON_Delete(j);
    }
    return out;
}

// The states of the printInfo messages from the first `first` on, repeats folded.
std::vector<std::string> states_from(const std::vector<print_info> &infos,
                                     const std::string &first) {
    std::vector<std::string> out;
    bool on = false;
    for (const print_info &p : infos) {
        on = on || p.state == first;
        if (on && (out.empty() || out.back() != p.state)) out.push_back(p.state);
    }
    return out;
}

void reset_record() {
    mqtt.flags = 0;
    mqtt.print_state = STATE_IDLE;
    mqtt.layer_cur = mqtt.layer_total = mqtt.time_total = mqtt.time_use = 0;
    mqtt.time_start = 0;
    mqtt_set_printing_file("");
    cloud_end_figures_clear();
}

class CloudLink : public ::testing::Test {
  protected:
    TempRoot root;
    test_pki_t pki = make_test_pki(root.path());
    std::unique_ptr<cloud_server> cloud;
    std::unique_ptr<mosquitto_broker> broker;
    std::unique_ptr<ClockStepper> stepper;

    void SetUp() override {
        g_log_level = LOG_LEVEL_DEBUG;
        reset_record();
        const std::string server = std::string("/vexora/dev/server/") + kSn;
        const std::string client = std::string("/vexora/dev/client/") + kSn;
        broker = std::make_unique<mosquitto_broker>(
            root.path(), pki.ca_file, pki.server_cert, pki.server_key,
            std::vector<broker_user_t>{{"dev", "devpass", {server}, {client}},
                                       {"app", "apppass", {client}, {server}}});
        cloud = std::make_unique<cloud_server>(pki.server_cert, pki.server_key, pki.reg_pub);
        cloud->set_reply(kRegister, 200,
                         "{\"code\":200,\"msg\":\"ok\",\"data\":{\"mqttIp\":\"127.0.0.1\","
                         "\"mqttPort\":\"" +
                             std::to_string(broker->port()) +
                             "\",\"clientId\":\"dev-client-01\",\"userName\":\"dev\","
                             "\"password\":\"devpass\"}}");
        cloud->set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
        setenv("PRINTER_CLOUD_HOST", cloud->host().c_str(), 1);
        setenv("PRINTER_CLOUD_CA_FILE", pki.ca_file.c_str(), 1);
        setenv("PRINTER_CLOUD_KEY_FILE", pki.reg_key.c_str(), 1);
        setenv("PRINTER_WLAN_MAC", kMac, 1);
        pthread_mutex_lock(&Configuration_mutex);
        Config.UserName[0] = Config.Password[0] = Config.mqtt_ip[0] = Config.mqtt_port[0] = 0;
        Config.Timelapse_Video = false;
        pthread_mutex_unlock(&Configuration_mutex);
        g_net_connect = true;
        // A cycle of the link thread takes a tenth of its second.
        stepper = std::make_unique<ClockStepper>(10);
    }
    void TearDown() override {
        drel_ota_deinit_module();
        stepper.reset();
        broker.reset();
        cloud->stop();
        g_net_connect = false;
        unsetenv("PRINTER_WLAN_MAC");
        reset_record();
        g_log_level = LOG_LEVEL_INFO;
    }
    std::unique_ptr<phone_app> online() {
        drel_ota_init_module();
        auto phone =
            std::make_unique<phone_app>(broker->port(), pki.ca_file, "app", "apppass", kSn);
        EXPECT_TRUE(wait_until([] { return mqtt.flags.load() & MQTT_FLAG_ONLINE; }));
        return phone;
    }
    template <class F>
    static bool wait_until(F f) {
        auto end = std::chrono::steady_clock::now() + kWait;
        while (!f()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);  // polling a condition, not waiting out time
        }
        return true;
    }
    // Among the messages from the `from`th on: the printer reports "idle" once it is serving,
    // before any print.
    static bool saw_state(phone_app &phone, const std::string &state, size_t from = 0) {
        return phone.wait_for(
            [&](const std::vector<std::string> &got) {
                std::vector<std::string> tail(got.begin() + std::min(from, got.size()), got.end());
                for (const print_info &p : print_infos(tail))
                    if (p.state == state) return true;
                return false;
            },
            kWait);
    }
    std::string app_log() const { return root.read("/tmp/logs/app.log"); }
};
}  // namespace

TEST_F(CloudLink, RegistersWithTheMacSerialAndKeepsTheBrokerAccess) {
    auto phone = online();
    EXPECT_STREQ(device_sn, kSn);
    auto regs = cloud->requests(kRegister);
    ASSERT_FALSE(regs.empty());
    EXPECT_NE(regs[0].body.find(kSn), std::string::npos);
    pthread_mutex_lock(&Configuration_mutex);
    std::string user = Config.UserName, ip = Config.mqtt_ip, port = Config.mqtt_port;
    pthread_mutex_unlock(&Configuration_mutex);
    EXPECT_EQ(user, "dev");
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(port, std::to_string(broker->port()));
    EXPECT_EQ(app_log().find("devpass"), std::string::npos) << "broker password logged";
}

TEST_F(CloudLink, WithoutAMacNoRegistrationUntilTheMacAppears) {
    unsetenv("PRINTER_WLAN_MAC");
    drel_ota_init_module();
    EXPECT_STREQ(device_sn, "0000");
    ASSERT_TRUE(
        wait_until([&] { return app_log().find("[ OTA SN ] retry") != std::string::npos; }));
    EXPECT_TRUE(cloud->requests(kRegister).empty());
    setenv("PRINTER_WLAN_MAC", kMac, 1);
    ASSERT_TRUE(wait_until([] { return mqtt.flags.load() & MQTT_FLAG_ONLINE; }));
    EXPECT_STREQ(device_sn, kSn);
}

// Counts `what` in `text`.
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(CloudLink, WithoutAKeyRegistrationIsTriedOnceAMinuteAndItsFaultLoggedOnce) {
    setenv("PRINTER_CLOUD_KEY_FILE", root.at("/customer/no_such_key.pem").c_str(), 1);
    cloud->set_reply(kRegister, 200, "{\"code\":401,\"msg\":\"signature refused\"}");
    const uint64_t start = mono_ms();
    drel_ota_init_module();
    ASSERT_TRUE(wait_until([&] { return mono_ms() > start + 150000; }));
    const size_t attempts = cloud->requests(kRegister).size();
    EXPECT_GE(attempts, 2u);
    EXPECT_LE(attempts, 3u) << "at most one registration a minute";
    EXPECT_EQ(count_of(app_log(), "no_such_key.pem"), 1u) << app_log();
    EXPECT_EQ(count_of(app_log(), "RSA_sign failed"), 1u);
}

TEST_F(CloudLink, WithoutAMacTheRetryIsLoggedOnceUntilItChanges) {
    unsetenv("PRINTER_WLAN_MAC");
    const uint64_t start = mono_ms();
    drel_ota_init_module();
    ASSERT_TRUE(wait_until([&] { return mono_ms() > start + 20000; }));
    EXPECT_EQ(count_of(app_log(), "[ OTA SN ] retry"), 1u);
}

TEST_F(CloudLink, CompletedPrintReportsStopDoneIdleWithItsFigures) {
    auto phone = online();
    uint32_t id = drel_ota_new_print_id();
    mqtt_report_print_status(PRINTING);
    drel_ota_set_flag(MQTT_FLAG_PRINTING, 0);
    // A refreshed report carries the print's id: waited for, not assumed to come in time.
    ASSERT_TRUE(phone->wait_for(
        [](const std::vector<std::string> &got) {
            for (const print_info &p : print_infos(got))
                if (p.state == "print" && !p.print_id.empty()) return true;
            return false;
        },
        kWait));
    // Completion, then the board's end reply.
    size_t ending = phone->received().size();
    drel_ota_set_flag(MQTT_FLAG_PRINT_FINISHED, 0);
    drel_ota_set_print_state(STATE_STOP);
    drel_ota_set_flag(MQTT_FLAG_PRINT_END, MQTT_FLAG_PRINTING);
    ASSERT_TRUE(saw_state(*phone, "idle", ending));
    auto infos = print_infos(phone->received());
    EXPECT_EQ(states_from(infos, "stop"), (std::vector<std::string>{"stop", "done", "idle"}));
    // A push goes out with the record as it stands; the refreshed ones carry the print's id.
    bool with_id = false;
    for (const print_info &p : infos) {
        if (p.state != "print" || p.print_id.empty()) continue;
        EXPECT_EQ(p.print_id, std::to_string(id));
        with_id = true;
    }
    EXPECT_TRUE(with_id);
    EXPECT_EQ(infos.back().file, "");
    EXPECT_EQ(mqtt.flags.load() &
                  (MQTT_FLAG_PRINT_FINISHED | MQTT_FLAG_PRINT_END | MQTT_FLAG_VIDEO_PENDING),
              0u);  // no time-lapse wanted: no video waits
}

TEST_F(CloudLink, CancelledPrintReportsStopCancelIdle) {
    auto phone = online();
    mqtt_report_print_status(PRINTING);
    drel_ota_set_flag(MQTT_FLAG_PRINTING, 0);
    ASSERT_TRUE(saw_state(*phone, "print"));
    size_t ending = phone->received().size();
    drel_ota_mark_cancel(0);
    drel_ota_set_flag(MQTT_FLAG_PRINT_END, MQTT_FLAG_PRINTING);
    ASSERT_TRUE(saw_state(*phone, "idle", ending));
    EXPECT_EQ(states_from(print_infos(phone->received()), "stop"),
              (std::vector<std::string>{"stop", "cancel", "idle"}));
}

// A print stopped in its preparation (or a start stopped before it) has no end report of the
// board to come: once the engine is idle and nothing holds the printer for a print, the state
// goes on as a stopped print's does, and the printer is idle for the phone's controls.
TEST_F(CloudLink, APrintStoppedBeforeItsFirstLayerReportsStopCancelIdle) {
    auto phone = online();
    mqtt_report_print_status(PREPARE_PRINT);
    ASSERT_TRUE(saw_state(*phone, "preparePrint"));
    size_t ending = phone->received().size();
    drel_ota_mark_cancel(0);
    ASSERT_TRUE(saw_state(*phone, "idle", ending)) << "the stop stayed: " << app_log();
    EXPECT_EQ(states_from(print_infos(phone->received()), "stop"),
              (std::vector<std::string>{"stop", "cancel", "idle"}));
    EXPECT_EQ(mqtt.print_state.load(), STATE_IDLE);
}

// An end flag the print before left behind (its board's report came after its end was told) is
// not the new print's: a start accepted after it and stopped before its first layer is told its
// own end.
TEST_F(CloudLink, AStartAfterTheLastPrintsStrayEndFlagIsToldItsOwnEnd) {
    auto phone = online();
    drel_ota_set_flag(MQTT_FLAG_PRINT_END, 0);
    drel_ota_new_print_id();
    mqtt_report_print_status(PREPARE_PRINT);
    ASSERT_TRUE(phone->wait_for(
        [](const std::vector<std::string> &got) {
            std::vector<std::string> s = states_from(print_infos(got), "preparePrint");
            return std::find(s.begin(), s.end(), "idle") != s.end();
        },
        kWait))
        << app_log();
    EXPECT_EQ(states_from(print_infos(phone->received()), "preparePrint"),
              (std::vector<std::string>{"preparePrint", "cancel", "idle"}));
}

// The power-loss offer's state stands while the offer does, and ends once it is declined.
TEST_F(CloudLink, ADeclinedPowerLossOfferEndsTheInterruptedState) {
    auto phone = online();
    resume_print_need = 1;
    drel_ota_send_printer_error(STATE_PRINT_INTERRUPTED_DETECT, "PrintInterruptedDetect");
    ASSERT_TRUE(saw_state(*phone, "PrintInterruptedDetect"));
    EXPECT_EQ(mqtt.print_state.load(), STATE_PRINT_INTERRUPTED_DETECT);
    size_t declined = phone->received().size();
    resume_print_need = 0;
    ASSERT_TRUE(saw_state(*phone, "idle", declined)) << app_log();
    EXPECT_EQ(mqtt.print_state.load(), STATE_IDLE);
    // The cut print had printed layers: its end is told as what it is.
    EXPECT_EQ(app_log().find("the print ended before its first layer"), std::string::npos)
        << app_log();
    EXPECT_NE(app_log().find("the print the power cut left is over"), std::string::npos)
        << app_log();
}

// The reports of a print's end carry the print's own figures, which the engine hands over at
// its end: the engine has let go of them by the time they go out (a stopped print's layer count
// is 0 again with the idle status, and a start stopped in its preparation or a cut print not
// resumed never had them in the engine). Idle then carries no print's figures.
enum class Ends { Completed, Stopped, StoppedInThePreparation, CutNotResumed };

struct EndRow {
    const char *name;
    Ends how;
    int layers;             // the layers the print reached
    const char *end_state;  // the report of the end
};

void PrintTo(const EndRow &r, std::ostream *os) {
    *os << r.name;
}

class CloudLinkEnd : public CloudLink, public ::testing::WithParamInterface<EndRow> {
  protected:
    void TearDown() override {
        resume_print_need = 0;
        VXM_Main_Obj.filePath = nullptr;
        VXM_Main_Obj.FileHead.totalLayers = 0;
        VXM_Main_Obj.CurrentLayerNumber = 0;
        CloudLink::TearDown();
    }
};

TEST_P(CloudLinkEnd, ReportsThePrintsOwnFigures) {
    const EndRow &r = GetParam();
    constexpr uint32_t kStart = 1790000000u, kCutId = 1234567890u;
    auto phone = online();
    // The print before this one left its start behind.
    VXM_Main_Obj.print_start_time = 1780000000u;
    VXM_Main_Obj.filePath = "/mnt/path/cube.vxm";
    VXM_Main_Obj.FileHead.totalLayers = 40;
    uint32_t id = kCutId;
    if (r.how == Ends::CutNotResumed) {
        resume_print_need = 1;
        drel_ota_send_printer_error(STATE_PRINT_INTERRUPTED_DETECT, "PrintInterruptedDetect");
        ASSERT_TRUE(saw_state(*phone, "PrintInterruptedDetect"));
    } else if (r.how == Ends::StoppedInThePreparation) {
        id = drel_ota_new_print_id();
        mqtt_report_print_status(PREPARE_PRINT);
        ASSERT_TRUE(saw_state(*phone, "preparePrint"));
    } else {
        id = drel_ota_new_print_id();
        VXM_Main_Obj.CurrentLayerNumber = uint16_t(r.layers + 1);
        mqtt_report_print_status(PRINTING);
        drel_ota_set_flag(MQTT_FLAG_PRINTING, 0);
        ASSERT_TRUE(saw_state(*phone, "print"));
    }
    const size_t ending = phone->received().size();
    // The engine's end: its figures handed over, then its layer count is 0 again.
    print_end_figures_t f;
    f.path = "/mnt/path/cube.vxm";
    f.layers = r.layers;
    f.total_layers = 40;
    f.time_used = 77;
    f.time_total = 300;
    f.start_time = kStart;
    f.print_id = r.how == Ends::CutNotResumed ? kCutId : 0;
    drel_ota_print_ended(&f);
    VXM_Main_Obj.CurrentLayerNumber = 0;
    switch (r.how) {
        case Ends::Completed:
            drel_ota_set_flag(MQTT_FLAG_PRINT_FINISHED, 0);
            drel_ota_set_print_state(STATE_STOP);
            drel_ota_set_flag(MQTT_FLAG_PRINT_END, MQTT_FLAG_PRINTING);
            break;
        case Ends::Stopped:
            drel_ota_mark_cancel(0);
            drel_ota_set_flag(MQTT_FLAG_PRINT_END, MQTT_FLAG_PRINTING);
            break;
        case Ends::StoppedInThePreparation:
            drel_ota_mark_cancel(0);
            break;
        case Ends::CutNotResumed:
            resume_print_need = 0;  // the offer declined
            break;
    }
    ASSERT_TRUE(saw_state(*phone, "idle", ending)) << app_log();
    const std::vector<std::string> got = phone->received();
    auto infos = print_infos(
        std::vector<std::string>(got.begin() + long(std::min(ending, got.size())), got.end()));
    auto end = std::find_if(infos.begin(), infos.end(),
                            [&](const print_info &p) { return p.state == r.end_state; });
    ASSERT_NE(end, infos.end()) << app_log();
    EXPECT_EQ(end->file, "cube.vxm");
    EXPECT_EQ(end->layer, r.layers);
    EXPECT_EQ(end->total, 40);
    EXPECT_EQ(end->start, long(kStart));
    EXPECT_EQ(end->print_id, std::to_string(id));
    EXPECT_EQ(infos.back().state, "idle");
    EXPECT_EQ(infos.back().file, "");
    EXPECT_EQ(infos.back().start, 0) << "idle kept the last print's start";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloudLinkEnd,
    ::testing::Values(EndRow{"Completed", Ends::Completed, 40, "done"},
                      EndRow{"StoppedAtALayer", Ends::Stopped, 5, "cancel"},
                      EndRow{"StoppedInThePreparation", Ends::StoppedInThePreparation, 0, "cancel"},
                      EndRow{"CutAndNotResumed", Ends::CutNotResumed, 9, "cancel"}),
    CaseName());

TEST_F(CloudLink, ErrorStopIsRepublishedUntilTheNextPrint) {
    auto phone = online();
    mqtt_report_print_status(PRINTING);
    drel_ota_set_flag(MQTT_FLAG_PRINTING, 0);
    ASSERT_TRUE(saw_state(*phone, "print"));
    drel_ota_set_flag(MQTT_FLAG_PRINT_CANCELLED, 0);
    drel_ota_set_print_state(STATE_ERROR);
    drel_ota_set_flag(MQTT_FLAG_PRINT_END, MQTT_FLAG_PRINTING);
    ASSERT_TRUE(phone->wait_for(
        [](const std::vector<std::string> &got) {
            auto infos = print_infos(got);
            int errors = 0;
            for (const print_info &p : infos) errors += p.state == "error";
            return errors >= 3;
        },
        kWait));
    // A report read just before the change may still go out once; then it stays "error".
    auto infos = print_infos(phone->received());
    ASSERT_GE(infos.size(), 2u);
    EXPECT_EQ(infos.back().state, "error");
    EXPECT_EQ(infos[infos.size() - 2].state, "error");
}

TEST_F(CloudLink, NetworkLossLogsTenWarningsThenRecovery) {
    auto phone = online();
    g_net_connect = false;
    ASSERT_TRUE(
        wait_until([&] { return app_log().find("连续 10 次没网路") != std::string::npos; }));
    // Three more down cycles stay quiet.
    uint64_t tenth = mono_ms();
    ASSERT_TRUE(wait_until([&] { return mono_ms() > tenth + 9000; }));
    g_net_connect = true;
    ASSERT_TRUE(wait_until(
        [&] { return app_log().find("[ MQTT ] network recovered") != std::string::npos; }));
    std::string log = app_log();
    size_t n = 0;
    for (size_t at = log.find("network not connected ("); at != std::string::npos;
         at = log.find("network not connected (", at + 1))
        ++n;
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(log.find("(11/10)"), std::string::npos);
}

// A print's end and the broker's absence: ended before the broker went away (its end published
// to a cloud that may not have heard it) or while it was away (nothing could be published). After
// the printer's new login a phone listening from before that login learns the print's end,
// with its file and print id, and then that the printer is idle.
struct AwayCase {
    const char *name;
    bool ends_while_away;
};

class CloudLinkAway : public CloudLink, public ::testing::WithParamInterface<AwayCase> {
  protected:
    // A "done" and an "idle" after it among what a phone received.
    static bool end_then_idle(const std::vector<std::string> &got) {
        const auto states = states_from(print_infos(got), "done");
        return std::find(states.begin(), states.end(), "idle") != states.end();
    }
    void complete() {
        drel_ota_set_flag(MQTT_FLAG_PRINT_FINISHED, 0);
        drel_ota_set_print_state(STATE_STOP);
        drel_ota_set_flag(MQTT_FLAG_PRINT_END, MQTT_FLAG_PRINTING);
    }
};

TEST_P(CloudLinkAway, AfterANewLoginTheLastPrintsEndAndTheStateAreReported) {
    auto phone = online();
    const uint32_t id = drel_ota_new_print_id();
    VXM_Main_Obj.filePath = "/mnt/path/part.vxm";  // what the record's refresh reads
    mqtt_report_print_status(PRINTING);
    drel_ota_set_flag(MQTT_FLAG_PRINTING, 0);
    ASSERT_TRUE(saw_state(*phone, "print"));
    if (!GetParam().ends_while_away) {
        complete();
        ASSERT_TRUE(phone->wait_for(end_then_idle, kWait));
    }
    // The broker goes; the new login waits until the phone listens again.
    phone.reset();
    cloud->set_reply(kRegister, 503, "{}");
    broker->kill();
    ASSERT_TRUE(wait_until([] { return !(mqtt.flags.load() & MQTT_FLAG_ONLINE); }));
    if (GetParam().ends_while_away) complete();
    ASSERT_TRUE(broker->start());
    phone = std::make_unique<phone_app>(broker->port(), pki.ca_file, "app", "apppass", kSn);
    cloud->set_reply(kRegister, 200,
                     "{\"code\":200,\"msg\":\"ok\",\"data\":{\"mqttIp\":\"127.0.0.1\","
                     "\"mqttPort\":\"" +
                         std::to_string(broker->port()) +
                         "\",\"clientId\":\"dev-client-01\",\"userName\":\"dev\","
                         "\"password\":\"devpass\"}}");

    ASSERT_TRUE(phone->wait_for(end_then_idle, kWait)) << "no end reported after the new login";
    bool end_named = false;
    for (const print_info &p : print_infos(phone->received()))
        end_named |= p.state == "done" && p.file == "part.vxm" && p.print_id == std::to_string(id);
    EXPECT_TRUE(end_named);
    VXM_Main_Obj.filePath = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Table, CloudLinkAway,
                         ::testing::Values(AwayCase{"EndedBeforeTheBrokerWentAway", false},
                                           AwayCase{"EndedWhileTheBrokerWasAway", true}),
                         CaseName());

struct RetryCase {
    const char *name;
    bool key;                        // the registration key is there
    int http;                        // the registration's HTTP status
    const char *body;                // and its reply
    std::vector<const char *> once;  // lines told once however often it is tried
};

class CloudLinkRetry : public CloudLink, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(CloudLinkRetry, AFailingRegistrationIsTriedOnceAMinuteAndToldOnce) {
    const RetryCase &c = GetParam();
    g_log_level = LOG_LEVEL_INFO;
    if (!c.key) setenv("PRINTER_CLOUD_KEY_FILE", (root.path() + "/no-key.pem").c_str(), 1);
    cloud->set_reply(kRegister, c.http, c.body);
    // A minute of program time in about half a second.
    stepper.reset();
    stepper = std::make_unique<ClockStepper>(100);
    drel_ota_init_module();
    // The program time of each registration the cloud receives.
    std::vector<uint64_t> at;
    ASSERT_TRUE(wait_until([&] {
        size_t n = cloud->requests(kRegister).size();
        while (at.size() < n) at.push_back(mono_ms());
        return at.size() >= 4;
    }));
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 59'000u) << "tries " << i << " and " << i + 1;
    std::string log = app_log();
    for (const char *line : c.once) {
        size_t n = 0;
        for (size_t p = log.find(line); p != std::string::npos; p = log.find(line, p + 1)) ++n;
        EXPECT_EQ(n, 1u) << line << "\n" << log;
    }
    EXPECT_FALSE(mqtt.flags.load() & MQTT_FLAG_ONLINE);
}

INSTANTIATE_TEST_SUITE_P(Failures, CloudLinkRetry,
                         ::testing::Values(RetryCase{"RefusedByTheCloud",
                                                     true,
                                                     500,
                                                     "{}",
                                                     {"[ MQTT ] post[", "request failed, http=500",
                                                      "ota_mqtt_register. ret = 500"}},
                                           RetryCase{"WithoutAKey",
                                                     false,
                                                     200,
                                                     "{\"code\":403,\"msg\":\"bad signature\"}",
                                                     {"registration key", "RSA_sign failed",
                                                      "ota_mqtt_register. ret = 403"}}),
                         CaseName());

// The board's receive thread reports a detection with the UI lock held: the error still
// reaches the phone, sent by the link thread.
TEST_F(CloudLink, APrinterErrorReportedUnderTheUiLockReachesThePhone) {
    auto phone = online();
    const uint32_t id = drel_ota_new_print_id();
    pthread_mutex_lock(&mutex);
    drel_ota_send_printer_error(STATE_FOREIGNOBJECT_DETECT, "foreignObjectDetect");
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(mqtt.print_state.load(), STATE_FOREIGNOBJECT_DETECT);
    EXPECT_TRUE(phone->wait_for(
        [&](const std::vector<std::string> &got) {
            for (const std::string &text : got) {
                cJSON *j = cJSON_Parse(text.c_str());
                cJSON *d = cJSON_GetObjectItem(j, "data");
                const char *kind = cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind"));
                const char *pid = cJSON_GetStringValue(cJSON_GetObjectItem(d, "printId"));
                const char *err =
                    cJSON_GetStringValue(cJSON_GetArrayItem(cJSON_GetObjectItem(d, "errors"), 0));
                bool hit = kind && err && pid && std::string(kind) == "printer_error" &&
                           std::string(err) == "foreignObjectDetect" && std::to_string(id) == pid;
                cJSON_Delete(j);
                if (hit) return true;
            }
            return false;
        },
        kWait));
}

TEST(CloudPrintId, TenDigitsBeginningWithOneAndIndependentPerPrint) {
    uint32_t a = drel_ota_new_print_id();
    uint32_t b = drel_ota_new_print_id();
    for (uint32_t id : {a, b}) {
        EXPECT_GE(id, 1000000000u);
        EXPECT_LE(id, 1999999999u);
    }
    EXPECT_NE(a, b);
    EXPECT_EQ(drel_ota_get_print_id(), b);
}

struct StatusRow {
    const char *name;
    int status;
    int before;
    int after;
    bool push;
};

class CloudStateFromStatus : public ::testing::TestWithParam<StatusRow> {};

TEST_P(CloudStateFromStatus, OnlySixStatusesDriveTheCloudState) {
    const StatusRow &r = GetParam();
    reset_record();
    mqtt.print_state = r.before;
    mqtt_report_print_status(r.status);
    EXPECT_EQ(mqtt.print_state.load(), r.after);
    EXPECT_EQ((mqtt.flags.load() & MQTT_FLAG_PUSH_PRINTINFO) != 0, r.push);
    reset_record();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloudStateFromStatus,
    ::testing::Values(StatusRow{"Prepare", PREPARE_PRINT, STATE_IDLE, STATE_PREPARE_PRINT, true},
                      StatusRow{"Resume", RESUME_PRINT, STATE_IDLE, STATE_RESUME_PRINT, true},
                      StatusRow{"Printing", PRINTING, STATE_PREPARE_PRINT, STATE_PRINT, true},
                      StatusRow{"Pausing", PAUSEING, STATE_PRINT, STATE_PAUSEING, true},
                      StatusRow{"Paused", PAUSED, STATE_PRINT, STATE_PAUSE, true},
                      StatusRow{"Resuming", RESUMING, STATE_PAUSE, STATE_RESUMING, true},
                      StatusRow{"StopingKeepsState", STOPING, STATE_PRINT, STATE_PRINT, false},
                      StatusRow{"CompleteKeepsStop", COMPLETE, STATE_STOP, STATE_STOP, false},
                      StatusRow{"IdleKeepsDone", IDLE, STATE_DONE, STATE_DONE, false}),
    CaseName());

TEST(CloudPrintIdBeforeStart, GetCreatesAndKeepsOneThatTheNextStartReplaces) {
    uint32_t kept = drel_ota_get_print_id();
    EXPECT_NE(kept, 0u);
    EXPECT_EQ(drel_ota_get_print_id(), kept);
    EXPECT_NE(drel_ota_new_print_id(), kept);
}

TEST_F(CloudLink, StoppingWaitsForACallInFlightAndRefusesNewOnes) {
    auto phone = online();
    std::atomic<bool> stopped{false};
    std::thread stopper;
    {
        ota_ctx_use call;
        ASSERT_NE(call.get(), nullptr);
        stopper = std::thread([&] {
            drel_ota_deinit_module();
            stopped = true;
        });
        // The stop clears the context first: a call begun now gets none.
        ASSERT_TRUE(wait_until([] { return vxm_ota.load() == nullptr; }));
        ota_ctx_use late;
        EXPECT_EQ(late.get(), nullptr);
        // The call in flight still has its context: the library answers from it.
        EXPECT_EQ(ota_opt_get(call.get(), "progress"), 0);
        EXPECT_FALSE(stopped.load());
    }
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(drel_ota_update_check(), -1);
}
