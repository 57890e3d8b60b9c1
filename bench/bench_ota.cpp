// The cloud library against the local cloud: a 64 MiB package download over TLS with its MD5
// check beside a plain libcurl GET of the same URL into a null sink (goal: at least 70 % of its
// speed), and a control request from the phone app to its control_ack back through mosquitto
// (goal: median at most 1.5 times the 50 ms service cycle).
#include <benchmark/benchmark.h>
#include <cJSON.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/mosquitto_broker.h"
#include "cloudsim/phone_app.h"
#include "cloudsim/test_pki.h"

namespace {
constexpr const char *kSn = "0000a1b2c3d4e5f6";
constexpr size_t kPackageSize = 64u << 20;

// The device root, PKI and HTTPS cloud shared by the benchmarks of one run.
struct local_cloud {
    std::string dir;
    test_pki_t pki;
    std::unique_ptr<cloud_server> server;
    std::string package, md5;

    local_cloud() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "glint-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        dir = tmpl;
        dev_root_set(dir);
        log_reset();
        g_log_level = LOG_LEVEL_ERROR;
        pki = make_test_pki(dir);
        server = std::make_unique<cloud_server>(pki.server_cert, pki.server_key, pki.reg_pub);
        setenv("PRINTER_CLOUD_HOST", server->host().c_str(), 1);
        setenv("PRINTER_CLOUD_CA_FILE", pki.ca_file.c_str(), 1);
        setenv("PRINTER_CLOUD_KEY_FILE", pki.reg_key.c_str(), 1);
        package.resize(kPackageSize);
        for (size_t i = 0; i < package.size(); ++i) package[i] = char((i * 2654435761u) >> 13);
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_Digest(package.data(), package.size(), d, &len, EVP_md5(), nullptr);
        char hex[2 * EVP_MAX_MD_SIZE + 1];
        for (unsigned i = 0; i < len; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
        md5 = hex;
        server->set_package("/pkg/fw.bin", {package});
        server->set_reply("/mainboardVersionUpdate/getInfo.do7", 200,
                          "{\"code\":200,\"data\":{\"packageUrl\":\"" + url() +
                              "\",\"packageHash\":\"" + md5 +
                              "\",\"updateStrategy\":1,\"version\":\"V2\",\"update\":true}}");
        server->set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
    }
    ~local_cloud() {
        server->stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string url() const { return "https://" + server->host() + "/pkg/fw.bin"; }
};

local_cloud &cloud() {
    static local_cloud c;
    return c;
}

size_t null_sink(char *, size_t size, size_t n, void *) {
    return size * n;
}

void BM_PlainCurlGet64MiB(benchmark::State &state) {
    local_cloud &c = cloud();
    for (auto _ : state) {
        CURL *h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, c.url().c_str());
        curl_easy_setopt(h, CURLOPT_CAINFO, c.pki.ca_file.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, null_sink);
        CURLcode rc = curl_easy_perform(h);
        curl_easy_cleanup(h);
        if (rc != CURLE_OK) state.SkipWithError("plain GET failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackageSize));
}

void BM_OtaDownload64MiBWithMd5(benchmark::State &state) {
    local_cloud &c = cloud();
    ota_ctx_t *ctx = ota_init(kSn, "Model", "V1", nullptr, nullptr);
    ota_opt_set(ctx, "download_dir", c.dir.c_str());
    for (auto _ : state) {
        if (ota_update_check(ctx) != 0 || ota_download_package(ctx, 1) != 0)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPackageSize));
    ota_exit(ctx);
}

void BM_ControlRequestToAck(benchmark::State &state) {
    local_cloud &c = cloud();
    const std::string server_topic = std::string("/vexora/dev/server/") + kSn;
    const std::string client_topic = std::string("/vexora/dev/client/") + kSn;
    mosquitto_broker broker(c.dir, c.pki.ca_file, c.pki.server_cert, c.pki.server_key,
                            {{"dev", "devpass", {server_topic}, {client_topic}},
                             {"app", "apppass", {client_topic}, {server_topic}}});
    static std::atomic<bool> serving{false};
    serving = false;
    ota_ctx_t *ctx =
        ota_init(kSn, "Model", "V1", nullptr, [](ota_ctx_t *, uintptr_t, EVENT_CODE_T e, intptr_t) {
            if (e == EVENT_PRINTERINFO_QUERY) serving = true;
            return int(OTA_ACK_DONE);
        });
    c.server->set_reply("/prod-api/printer/public/device_register", 200,
                        "{\"code\":200,\"data\":{\"mqttIp\":\"127.0.0.1\",\"mqttPort\":\"" +
                            std::to_string(broker.port()) +
                            "\",\"clientId\":\"dev-bench\",\"userName\":\"dev\",\"password\":"
                            "\"devpass\"}}");
    if (ota_mqtt_register(ctx, kSn, "11", "KWB299") != 0 || mqtt_login(ctx) != 0) {
        state.SkipWithError("no broker link");
        ota_exit(ctx);
        return;
    }
    while (!serving.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    phone_app app(broker.port(), c.pki.ca_file, "app", "apppass", kSn);
    std::vector<double> ms;
    int sequence = 0;
    for (auto _ : state) {
        ++sequence;
        std::string request =
            "{\"kind\":\"printer\",\"data\":{\"ac\":\"control\",\"control\":{\"target\":"
            "\"chamber_light\",\"action\":\"enable\",\"sequence\":" +
            std::to_string(sequence) + "}}}";
        const std::string needle = "\"sequence\":" + std::to_string(sequence) + "}";
        auto t0 = std::chrono::steady_clock::now();
        app.send(request);
        bool ok = app.wait_for(
            [&](const std::vector<std::string> &got) {
                return !got.empty() && got.back().find("control_ack") != std::string::npos &&
                       got.back().find(needle) != std::string::npos;
            },
            std::chrono::seconds(10));
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("no control_ack");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["max_ms"] = ms.back();
        state.counters["goal_ms"] = 75;
    }
    ota_exit(ctx);
}
}  // namespace

BENCHMARK(BM_PlainCurlGet64MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OtaDownload64MiBWithMd5)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ControlRequestToAck)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();
