// Shared set-up of the cloud library's tests: a temporary device root (the log lands there), a
// test PKI, the local HTTPS cloud and the library's settings pointed at it, and an event
// recorder for the library's callback.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "cloud/ota/ota.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/test_pki.h"
#include "support/temp_root.h"

// Every event the library raised, in order, with its word (pointers are not kept).
struct event_log {
    std::mutex m;
    std::condition_variable cv;
    std::vector<EVENT_CODE_T> events;
    std::vector<intptr_t> words;

    void add(EVENT_CODE_T e, intptr_t w) {
        {
            std::lock_guard<std::mutex> lk(m);
            events.push_back(e);
            words.push_back(w);
        }
        cv.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> lk(m);
        events.clear();
        words.clear();
    }
    std::vector<EVENT_CODE_T> copy() {
        std::lock_guard<std::mutex> lk(m);
        return events;
    }
    int count(EVENT_CODE_T e) {
        std::lock_guard<std::mutex> lk(m);
        int n = 0;
        for (EVENT_CODE_T x : events) n += x == e;
        return n;
    }
    bool wait_count(EVENT_CODE_T e, int n, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, timeout, [&] {
            int c = 0;
            for (EVENT_CODE_T x : events) c += x == e;
            return c >= n;
        });
    }
};

inline event_log *g_events = nullptr;

// The callback of the tests: records, and frees the move record as the application must.
inline int record_event(ota_ctx_t *, uintptr_t, EVENT_CODE_T e, intptr_t data) {
    intptr_t word = data;
    if (e == EVENT_CONTROL_STATUS_PLATFORM_MOVE) {
        auto *p = reinterpret_cast<ota_platform_move_params_t *>(data);
        word = p->displacement * 1000 + p->speed;
        free(p);
    } else if (e != EVENT_BINDINFO_GET && e != EVENT_CONTROL_HEATER_TEMPERATURE) {
        word = 0;
    }
    if (g_events) g_events->add(e, word);
    return OTA_ACK_DONE;
}

constexpr const char *kSn = "0000a1b2c3d4e5f6";  // 16 characters, like the printer's

class CloudTest : public ::testing::Test {
  protected:
    TempRoot root;
    test_pki_t pki = make_test_pki(root.path());
    std::unique_ptr<cloud_server> cloud;
    event_log events;
    ota_ctx_t *ctx = nullptr;

    void SetUp() override {
        g_log_level = LOG_LEVEL_TRACE;
        g_events = &events;
        cloud = std::make_unique<cloud_server>(pki.server_cert, pki.server_key, pki.reg_pub);
        setenv("PRINTER_CLOUD_HOST", cloud->host().c_str(), 1);
        setenv("PRINTER_CLOUD_CA_FILE", pki.ca_file.c_str(), 1);
        setenv("PRINTER_CLOUD_KEY_FILE", pki.reg_key.c_str(), 1);
        unsetenv("PRINTER_CLOUD_TOKEN");
        ctx = ota_init(kSn, "Vexmora Brenta Zast Q9X Vorn", "V1.2.3", nullptr, record_event);
        ASSERT_NE(ctx, nullptr);
        events.clear();  // EVENT_PARAM_GET
    }
    void TearDown() override {
        ota_exit(ctx);
        cloud->stop();
        g_events = nullptr;
        g_log_level = LOG_LEVEL_INFO;
    }
    // https URL of a path on the local cloud (the API host) or on its other name.
    std::string api(const std::string &path) const { return "https://" + cloud->host() + path; }
    std::string other(const std::string &path) const {
        return "https://" + cloud->other_host() + path;
    }
    std::string app_log() const { return root.read("/tmp/logs/app.log"); }
    // Registration reply that names the broker.
    static std::string register_reply(int port, const std::string &password = "devpass") {
        return "{\"code\":200,\"msg\":\"ok\",\"data\":{\"mqttIp\":\"127.0.0.1\",\"mqttPort\":\"" +
               std::to_string(port) +
               "\",\"clientId\":\"dev-client-01\",\"userName\":\"dev\",\"password\":\"" + password +
               "\"}}";
    }
    std::string text_opt(const char *name) {
        char buf[512];
        EXPECT_EQ(ota_opt_get_text(ctx, name, buf, sizeof buf), 0) << name;
        return buf;
    }
};
