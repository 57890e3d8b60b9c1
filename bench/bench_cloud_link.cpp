// The cloud link with the local cloud and mosquitto: a print status change in the engine to
// its printInfo at the phone app (goal: median at most 1.2 s, the link's one-second cycle).
#include <benchmark/benchmark.h>
#include <cJSON.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "cloud/cloud_app.h"
#include "cloud/cloud_link.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/mosquitto_broker.h"
#include "cloudsim/phone_app.h"
#include "cloudsim/test_pki.h"
#include "machine/print/print_status.h"
#include "platform/net_iface.h"

namespace {
// Times how long a status change takes to reach a phone client through a broker on this machine.
// One function builds the chain in order: device root, test keys, broker, cloud replies and
// environment variables, and only then the device module, so that these are in place when it
// starts. The loop then flips the status between paused and printing and waits for the matching
// message.
constexpr const char *kSn = "0000a1b2c3d4e5f6";

// Looks only from index from onwards, so older messages with the same state do not count. The
// cJSON getters pass null through, so a text that is not JSON, or has no data or state, is simply
// no match.
bool has_state(const std::vector<std::string> &got, size_t from, const char *state) {
    for (size_t i = from; i < got.size(); ++i) {
        cJSON *j = cJSON_Parse(got[i].c_str());
        const char *s =
            cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetObjectItem(j, "data"), "state"));
        // s points into the parsed tree, so the comparison has to come before the delete.
        bool hit = s && strcmp(s, state) == 0;
        cJSON_Delete(j);
        if (hit) return true;
    }
    return false;
}

void BM_StatusChangeToPrintInfo(benchmark::State &state) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "glint-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    dev_root_set(tmpl);
    log_reset();
    g_log_level = LOG_LEVEL_ERROR;
    test_pki_t pki = make_test_pki(tmpl);
    const std::string server_topic = std::string("/vexora/dev/server/") + kSn;
    const std::string client_topic = std::string("/vexora/dev/client/") + kSn;
    mosquitto_broker broker(tmpl, pki.ca_file, pki.server_cert, pki.server_key,
                            {{"dev", "devpass", {server_topic}, {client_topic}},
                             {"app", "apppass", {client_topic}, {server_topic}}});
    cloud_server cloud(pki.server_cert, pki.server_key, pki.reg_pub);
    // The port is the broker's own, and the user name and password repeat its dev account; they
    // have to agree for the login to work.
    cloud.set_reply("/prod-api/printer/public/device_register", 200,
                    "{\"code\":200,\"data\":{\"mqttIp\":\"127.0.0.1\",\"mqttPort\":\"" +
                        std::to_string(broker.port()) +
                        "\",\"clientId\":\"dev-bench\",\"userName\":\"dev\",\"password\":"
                        "\"devpass\"}}");
    cloud.set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
    setenv("PRINTER_CLOUD_HOST", cloud.host().c_str(), 1);
    setenv("PRINTER_CLOUD_CA_FILE", pki.ca_file.c_str(), 1);
    setenv("PRINTER_CLOUD_KEY_FILE", pki.reg_key.c_str(), 1);
    // Skips the four leading zeros, which leaves a1b2c3d4e5f6, twelve hex digits.
    setenv("PRINTER_WLAN_MAC", kSn + 4, 1);
    g_net_connect = true;
    drel_ota_init_module();
    while (!(mqtt.flags.load() & MQTT_FLAG_ONLINE))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    phone_app app(broker.port(), pki.ca_file, "app", "apppass", kSn);
    drel_ota_set_flag(MQTT_FLAG_PRINTING, 0);
    std::vector<double> ms;
    bool paused = false;
    for (auto _ : state) {
        paused = !paused;
        // Counted before the report goes out, so a quick answer is not missed. The third iteration
        // wants "pause" again, and the first one's message lies below this index.
        size_t from = app.received().size();
        auto t0 = std::chrono::steady_clock::now();
        mqtt_report_print_status(paused ? PAUSED : PRINTING);
        const char *want = paused ? "pause" : "print";
        bool ok = app.wait_for(
            [&](const std::vector<std::string> &got) { return has_state(got, from, want); },
            std::chrono::seconds(10));
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("no printInfo");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        // The library takes manual time in seconds, while ms holds milliseconds.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        // With all 20 samples this is index 10, the higher of the two middle values.
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["max_ms"] = ms.back();
        state.counters["goal_ms"] = 1200;
    }
    drel_ota_set_flag(0, MQTT_FLAG_PRINTING);
    drel_ota_deinit_module();
    cloud.stop();
    std::filesystem::remove_all(tmpl);
}
}  // namespace

// The fixed count also keeps the library from calling the function repeatedly to find one, with
// the whole setup each time.
BENCHMARK(BM_StatusChangeToPrintInfo)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseManualTime();
