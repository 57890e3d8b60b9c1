// The whole program and its peers as processes beside an integration test: glint-cloud with the
// phone app, glint-sim on a fresh root, glintpanel with the cloud's environment, and the LAN
// link (a slicer's websocket) connected. Header-only: only the integration tests link the local
// cloud the phone app lives in, and the support library goes into every test.
#pragma once
#ifndef BOOST_BEAST_USE_STD_STRING_VIEW
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#endif
#include <utility>  // before Asio

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>

#include "cloudsim/phone_app.h"
#include "lib/touch_fifo.h"
#include "lib/vxm_writer.h"
#include "support/child_process.h"
#include "support/lan_port.h"
#include "support/slurp.h"

// How a test's printer is set up; the rest is the same for all.
struct WholePrinterSetup {
    std::string tag;  // names the temp folder: glint-<tag>-XXXXXX
    std::string mac, sn;
    std::string config;            // customer/config.txt
    std::vector<std::string> env;  // beside the usual environment of the program
    std::string ready;             // the log line that says the screen under test is up
};

class WholePrinter : public ::testing::Test {
  protected:
    using tcp = boost::asio::ip::tcp;
    // Fonts load slowly under the sanitizers on a busy machine.
    static constexpr int kStartMs = 120000;
    static constexpr int kLongMs = 120000;

    // What the phone received, as far as the tests read it.
    struct Message {
        std::string kind, ac, state;
        int code = 0, sequence = -1;
    };
    static std::vector<Message> parse_all(const std::vector<std::string> &got) {
        std::vector<Message> out;
        for (const std::string &text : got) {
            cJSON *j = cJSON_Parse(text.c_str());
            cJSON *d = cJSON_GetObjectItem(j, "data");
            auto str = [](cJSON *o, const char *n) {
                const char *v = cJSON_GetStringValue(cJSON_GetObjectItem(o, n));
                return std::string(v ? v : "");
            };
            Message m;
            m.kind = str(j, "kind");
            m.ac = str(d, "ac");
            m.state = str(d, "state");
            if (cJSON *c = cJSON_GetObjectItem(d, "code"); cJSON_IsNumber(c)) m.code = c->valueint;
            if (cJSON *s = cJSON_GetObjectItem(d, "sequence"); cJSON_IsNumber(s))
                m.sequence = s->valueint;
            out.push_back(m);
            cJSON_Delete(j);
        }
        return out;
    }

    // A printInfo report as the phone and the cloud read it (state "" for another message).
    struct PrintReport {
        std::string state, file, print_id;
        int layer = -1, total = -1, time_used = -1;
        double start_time = -1;
    };
    static PrintReport print_report(const std::string &text) {
        PrintReport r;
        cJSON *j = cJSON_Parse(text.c_str());
        cJSON *d = cJSON_GetObjectItem(j, "data");
        const char *ac = cJSON_GetStringValue(cJSON_GetObjectItem(d, "ac"));
        if (ac && std::string(ac) == "printInfo") {
            cJSON *pd = cJSON_GetObjectItem(d, "printData");
            cJSON *prog = cJSON_GetObjectItem(pd, "progData");
            auto text_of = [](cJSON *o, const char *n) {
                const char *v = cJSON_GetStringValue(cJSON_GetObjectItem(o, n));
                return std::string(v ? v : "");
            };
            auto number_of = [](cJSON *o, const char *n) {
                cJSON *v = cJSON_GetObjectItem(o, n);
                return cJSON_IsNumber(v) ? v->valuedouble : -1.0;
            };
            r.state = text_of(d, "state");
            r.file = text_of(pd, "file");
            r.print_id = text_of(prog, "printId");
            r.layer = int(number_of(prog, "currentNum"));
            r.total = int(number_of(prog, "totalNum"));
            r.time_used = int(number_of(prog, "currentTime"));
            r.start_time = number_of(prog, "startTime");
        }
        cJSON_Delete(j);
        return r;
    }

    // The printInfo reports among the messages from the `from`th on.
    static std::vector<PrintReport> reports_from(const std::vector<std::string> &got, size_t from) {
        std::vector<PrintReport> out;
        for (size_t i = from; i < got.size(); ++i) {
            PrintReport r = print_report(got[i]);
            if (!r.state.empty()) out.push_back(r);
        }
        return out;
    }

    // The program on a fresh root, the LAN link connected, the `ready` line logged, and a
    // print file mnt/path/next.vxm of 8 layers for the remote starts.
    void start(const WholePrinterSetup &setup) {
        namespace fs = std::filesystem;
        signal(SIGPIPE, SIG_IGN);
        std::string tmpl =
            (fs::temp_directory_path() / ("glint-" + setup.tag + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        top_ = tmpl;
        root_ = top_ / "root";
        fs::create_directories(root_ / "customer");
        std::ofstream(root_ / "customer/config.txt") << setup.config;
        cloud_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("sim/glint-cloud"), "--dir",
                                     (top_ / "cloud").string(), "--sn", setup.sn},
            std::vector<std::string>{}, (top_ / "cloud.out").string());
        ASSERT_TRUE(wait_until([&] { return fs::exists(top_ / "cloud/cloud.env"); }, 120000))
            << slurp(top_ / "cloud.out");
        std::ifstream in(top_ / "cloud/cloud.env");
        for (std::string line; std::getline(in, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        start_sim();
        std::vector<std::string> app_env = setup.env;
        for (const std::string &e :
             std::vector<std::string>{"PRINTER_ETH_IF=lo", "PRINTER_WLAN_MAC=" + setup.mac,
                                      "PRINTER_SDCP_TCP_PORT=0", "PRINTER_SDCP_UDP_PORT=0",
                                      "PATH=" + (root_ / "tools").string() + ":" + getenv("PATH")})
            app_env.push_back(e);
        for (const char *name :
             {"PRINTER_CLOUD_HOST", "PRINTER_CLOUD_CA_FILE", "PRINTER_CLOUD_KEY_FILE"})
            app_env.push_back(std::string(name) + "=" + env_[name]);
        app_env_ = app_env;
        sn_ = setup.sn;
        ASSERT_NO_FATAL_FAILURE(start_app(setup.ready));
        write_print(root_ / "mnt/path/next.vxm", 8);
    }
    void start_sim() {
        namespace fs = std::filesystem;
        sim_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("sim/glint-sim"), "--root", root_.string()},
            std::vector<std::string>{}, (top_ / "sim.out").string());
        ASSERT_TRUE(wait_until([&] { return fs::exists(root_ / "dev/spidev0.0"); }, 60000));
    }
    // The program logged in to the cloud, the phone app there, the LAN link connected and the
    // `ready` line logged.
    void start_app(const std::string &ready) {
        app_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{build_path("src/glintpanel"), "--root", root_.string()},
            app_env_, (top_ / "app.out").string());
        ASSERT_TRUE(wait_until([&] { return log_has("mqtt_login. ret = 0."); }, kStartMs)) << log();
        if (!phone_)
            phone_ =
                std::make_unique<phone_app>(atoi(env_["GLINT_CLOUD_BROKER_PORT"].c_str()),
                                            env_["PRINTER_CLOUD_CA_FILE"], "app", "apppass", sn_);
        ASSERT_TRUE(wait_until([&] { return lan_port() > 0; }, kStartMs)) << log();
        tcp::resolver res(ioc_);
        ws_.emplace(ioc_);
        boost::asio::connect(ws_->next_layer(),
                             res.resolve("127.0.0.1", std::to_string(lan_port())));
        ws_->handshake("127.0.0.1", "/");
        ws_->text(true);
        ASSERT_TRUE(wait_log(ready, kStartMs)) << log();
    }
    // The program ended by `sig` (SIGKILL as a power cut leaves it, SIGTERM as an exit), the
    // boards after it; `while_off` runs; then both start again on the same root and cloud, the
    // phone app still there, until `ready` is logged. From then on the log read is the new run's.
    void restart_after(int sig, const std::string &ready,
                       const std::function<void()> &while_off = {}) {
        boost::beast::error_code ec;
        if (ws_) ws_->next_layer().close(ec);
        ws_.reset();
        app_->signal(sig);
        ASSERT_NE(app_->wait(60000), -1) << "glintpanel did not end";
        sim_->signal(SIGKILL);
        sim_->wait(30000);
        app_.reset();
        sim_.reset();
        // The new boards' socket, not the one the old ones left, says they are up.
        std::error_code gone;
        std::filesystem::remove(root_ / "dev/spidev0.0", gone);
        log_from_ = slurp(root_ / "tmp/logs/app.log").size();
        if (while_off) while_off();
        ASSERT_NO_FATAL_FAILURE(start_sim());
        ASSERT_NO_FATAL_FAILURE(start_app(ready));
    }
    // The link first, the program before the boards it drives, the cloud last.
    void TearDown() override {
        boost::beast::error_code ec;
        if (ws_) ws_->next_layer().close(ec);
        phone_.reset();
        if (app_) {
            app_->signal(SIGTERM);
            EXPECT_NE(app_->wait(30000), -1) << "glintpanel did not exit";
        }
        app_.reset();
        sim_.reset();
        if (cloud_) {
            cloud_->signal(SIGTERM);
            cloud_->wait(10000);
        }
        cloud_.reset();
        if (!top_.empty()) std::filesystem::remove_all(top_);
    }

    // The log of the program's run (the root keeps one file across runs).
    std::string log() {
        std::string all = slurp(root_ / "tmp/logs/app.log");
        return log_from_ <= all.size() ? all.substr(log_from_) : all;
    }
    bool log_has(const std::string &s) { return log().find(s) != std::string::npos; }
    int count(const std::string &s) {
        std::string l = log();
        int n = 0;
        for (size_t at = l.find(s); at != std::string::npos; at = l.find(s, at + 1)) ++n;
        return n;
    }
    bool wait_log(const std::string &s, int ms = kLongMs) {
        return wait_until([&] { return log_has(s); }, ms);
    }
    bool wait_count(const std::string &s, int n, int ms = kLongMs) {
        return wait_until([&] { return count(s) >= n; }, ms);
    }
    int lan_port() { return lan_port_in_log(log()); }
    // A line for glint-sim, applied once it has taken the file.
    void sim_control(const std::string &line) {
        std::ofstream(root_ / "sim-control", std::ios::app) << line << "\n";
        ASSERT_TRUE(
            wait_until([&] { return !std::filesystem::exists(root_ / "sim-control"); }, 60000));
    }
    static void write_print(const std::filesystem::path &path, uint32_t layers) {
        VxmDescription d;
        d.layers = layers;
        d.lines = 400;
        d.params.bottom_layers = 1;
        VxmShape rect;
        rect.x0 = 1000;
        rect.y0 = 50;
        rect.x1 = 9000;
        rect.y1 = 350;
        d.shapes.push_back(rect);
        std::filesystem::create_directories(path.parent_path());
        ASSERT_EQ(vxm_write(path.string(), d), "");
    }
    // A finger on (x, y) for a moment, as the touch controller reports it.
    bool tap(int x, int y) {
        TouchFifo touch((root_ / "dev/input/event0").string());
        if (!touch.press(x, y)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return touch.release();
    }
    // A button of the message box opened last (left or right), at the height the log gives it.
    bool tap_box(bool right) {
        const std::string mark = "[ MESSAGE_BOX ] buttons at y ";
        int y = 0;
        if (!wait_until(
                [&] {
                    std::string l = log();
                    size_t at = l.rfind(mark);
                    y = at == std::string::npos ? 0 : atoi(l.c_str() + at + mark.size());
                    return y > 0;
                },
                kLongMs))
            return false;
        return tap(right ? 860 : 420, y);
    }
    // Taps (x, y) until `text` is logged once more: a button that becomes usable only after a
    // poll of the program (the stick's, say) may take a tap or two on a loaded machine.
    bool tap_until(int x, int y, const std::string &text, int tries = 10) {
        const int seen = count(text);
        for (int i = 0; i < tries; ++i) {
            if (!tap(x, y)) return false;
            if (wait_until([&] { return count(text) > seen; }, 3000)) return true;
        }
        return false;
    }

    // A stick in sda1 (its files written below vendor/udisk_sda1 first), seen by the program.
    void insert_stick() {
        std::filesystem::create_directories(root_ / "vendor/udisk_sda1");
        std::filesystem::create_directories(root_ / "dev");
        std::ofstream(root_ / "dev/sda1").put('\0');
        ASSERT_TRUE(wait_log("[ usb status ] SET eUSB_ON, dev:sda1")) << log();
    }
    // From the home page, the file screen's stick list and a tap on its first row until `logged`
    // (the row's detail or question) is logged.
    void open_stick_row(const std::string &logged) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(tap(72, 96));  // the Print tab
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(tap_until(358, 395, "u盘插入 : udisk_sda1")) << log();  // USB
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(tap_until(700, 285, logged)) << log();  // the first row
    }
    // From the home page, the Tools tab's Vat Cleaning screen, settled enough to take its Start.
    void open_vat_cleaning() {
        using namespace std::chrono_literals;
        ASSERT_TRUE(tap(72, 271));  // the Tools tab
        std::this_thread::sleep_for(600ms);
        const int switches = count("[ screen ] 切换");
        ASSERT_TRUE(tap(1052, 266));  // Vat Cleaning
        ASSERT_TRUE(wait_until([&] { return count("[ screen ] 切换") > switches; }, kLongMs))
            << log();
        std::this_thread::sleep_for(1500ms);
    }
    // The middle button of the message box opened last, at the height the log gives it.
    bool tap_box_button() {
        std::string l = log();
        size_t made = l.rfind("[ MESSAGE_BOX ] 建立 slot");
        const std::string mark = "[ MESSAGE_BOX ] buttons at y ";
        size_t at = l.find(mark, made == std::string::npos ? 0 : made);
        if (at == std::string::npos) return false;
        return tap(640, atoi(l.c_str() + at + mark.size()));
    }
    // The shade of the last box opened whose opening line holds `text` (its title or info), ""
    // while none was.
    std::string shade_of(const std::string &text) {
        std::string l = log();
        const std::string mark = "[ MESSAGE_BOX ] 建立 slot ";
        for (size_t at = l.rfind(mark); at != std::string::npos;
             at = at == 0 ? std::string::npos : l.rfind(mark, at - 1)) {
            size_t end = l.find('\n', at);
            std::string line = l.substr(at, end == std::string::npos ? end : end - at);
            if (line.find(text) == std::string::npos) continue;
            size_t open = line.find('('), close = line.find(')', open);
            if (open == std::string::npos || close == std::string::npos) return "";
            return line.substr(open + 1, close - open - 1);
        }
        return "";
    }
    bool closed(const std::string &shade) { return log_has("(" + shade + ") closed"); }
    // Waits for the box whose opening holds `text`; its shade ("" when none came).
    std::string wait_box(const std::string &text) {
        std::string shade;
        wait_until([&] { return !(shade = shade_of(text)).empty(); }, kLongMs);
        return shade;
    }
    // The box whose opening holds `text`, opened last, answered by a tap on its middle button;
    // true once it has closed (the program reads the tap at its next pass, not at once).
    bool answer_box_by_tap(const std::string &text) {
        using namespace std::chrono_literals;
        const std::string shade = wait_box(text);
        if (shade.empty()) return false;
        std::this_thread::sleep_for(500ms);  // drawn and standing
        return tap_box_button() && wait_until([&] { return closed(shade); }, kLongMs);
    }

    // Sends the LAN command `cmd` with `args` (its inner Data); its request id.
    std::string lan_send(int cmd, const std::string &args) {
        std::string id = "rq" + std::to_string(++requests_);
        std::string req = R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
                          R"(,"RequestID":")" + id +
                          R"(","MainboardID":"","TimeStamp":1,"From":0,"Data":)" + args + "}}";
        ws_->write(boost::asio::buffer(req));
        return id;
    }
    // The answer (its inner Data) of the LAN command `cmd` with `args`, read past every other
    // frame; null when none came. The caller deletes it.
    cJSON *lan_answer(int cmd, const std::string &args) {
        namespace beast = boost::beast;
        const std::string id = lan_send(cmd, args);
        for (int i = 0; i < 200000; ++i) {
            beast::flat_buffer b;
            ws_->read(b);
            std::string f = beast::buffers_to_string(b.data());
            if (f.find("\"Topic\":\"sdcp/response/") == std::string::npos ||
                f.find("\"RequestID\":\"" + id + "\"") == std::string::npos)
                continue;
            cJSON *r = cJSON_Parse(f.c_str());
            cJSON *data = cJSON_DetachItemFromObject(cJSON_GetObjectItem(r, "Data"), "Data");
            cJSON_Delete(r);
            return data;
        }
        return nullptr;
    }
    // The slicer's history detail of its newest task: its status (1 done, 2 error, 3 stopped)
    // and its error cause; {-1, -1} when there is none.
    std::pair<int, int> lan_newest_task() {
        std::pair<int, int> out{-1, -1};
        cJSON *list = lan_answer(320, "{}");
        const cJSON *ids = cJSON_GetObjectItem(list, "HistoryData");
        const cJSON *first = cJSON_GetArrayItem(ids, 0);
        if (cJSON_IsString(first)) {
            cJSON *detail = lan_answer(
                321, std::string(R"({"Id":[")") + cJSON_GetStringValue(first) + R"("]})");
            const cJSON *task =
                cJSON_GetArrayItem(cJSON_GetObjectItem(detail, "HistoryDetailList"), 0);
            const cJSON *status = cJSON_GetObjectItem(task, "TaskStatus");
            const cJSON *cause = cJSON_GetObjectItem(task, "ErrorStatusReason");
            if (cJSON_IsNumber(status) && cJSON_IsNumber(cause))
                out = {status->valueint, cause->valueint};
            cJSON_Delete(detail);
        }
        cJSON_Delete(list);
        return out;
    }
    // Sends LAN commands (Cmd, inner Data) back to back, then reads their Acks (in the order
    // sent; -1 for one that did not come).
    std::vector<int> lan(const std::vector<std::pair<int, std::string>> &commands) {
        namespace beast = boost::beast;
        std::map<std::string, int> acks;
        std::vector<std::string> ids;
        for (const auto &[cmd, args] : commands) ids.push_back(lan_send(cmd, args));
        for (int i = 0; i < 5000 && acks.size() < ids.size(); ++i) {
            beast::flat_buffer b;
            ws_->read(b);
            std::string f = beast::buffers_to_string(b.data());
            if (f.find("\"Topic\":\"sdcp/response/") == std::string::npos) continue;
            cJSON *r = cJSON_Parse(f.c_str());
            const cJSON *data = cJSON_GetObjectItem(r, "Data");
            const char *rid = cJSON_GetStringValue(cJSON_GetObjectItem(data, "RequestID"));
            const cJSON *ack = cJSON_GetObjectItem(cJSON_GetObjectItem(data, "Data"), "Ack");
            if (rid && cJSON_IsNumber(ack)) acks[rid] = ack->valueint;
            cJSON_Delete(r);
        }
        std::vector<int> out;
        for (const std::string &id : ids) out.push_back(acks.count(id) ? acks[id] : -1);
        return out;
    }
    static constexpr int kLanStart = 128, kLanStop = 130;
    static std::pair<int, std::string> start_of(const std::string &file) {
        return {kLanStart, R"({"Filename":"/local/)" + file + "\"}"};
    }
    static std::pair<int, std::string> stop() { return {kLanStop, "{}"}; }
    // The Ack of a LAN START of `file` (a local file, as a slicer names it).
    int lan_start(const std::string &file) { return lan({start_of(file)})[0]; }

    // The printer's states as the phone saw them from the `from`th message on, repeats folded.
    std::vector<std::string> states(size_t from) {
        std::vector<std::string> out;
        auto all = parse_all(phone_->received());
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].ac == "printInfo" && (out.empty() || out.back() != all[i].state))
                out.push_back(all[i].state);
        return out;
    }
    // The printer's state, from the `from`th message on, has come to "cancel" and then "idle".
    bool wait_cancel_then_idle(size_t from) {
        return wait_until(
            [&] {
                std::vector<std::string> s = states(from);
                auto cancel = std::find(s.begin(), s.end(), "cancel");
                return cancel != s.end() && std::find(cancel, s.end(), "idle") != s.end();
            },
            kLongMs);
    }

    // The phone's message of `kind` with `sequence`; its code (0 while none came).
    int phone_answer(const std::string &kind, int seq) {
        int code = 0;
        phone_->wait_for(
            [&](const std::vector<std::string> &got) {
                for (const Message &m : parse_all(got))
                    if (m.kind == kind && m.sequence == seq) code = m.code;
                return code != 0;
            },
            std::chrono::seconds(60));
        return code;
    }
    // The code the printer answers the phone's print of `file` with.
    int phone_print(const std::string &file) {
        int seq = ++seq_;
        EXPECT_EQ(
            phone_->send("{\"kind\":\"remotePrint\",\"data\":{\"sequence\":" + std::to_string(seq) +
                         ",\"type\":\"local\",\"fileName\":\"" + file + "\",\"params\":{}}}"),
            0);
        return phone_answer("remotePrint", seq);
    }

    std::filesystem::path top_, root_;
    size_t log_from_ = 0;
    std::vector<std::string> app_env_;
    std::string sn_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProcess> cloud_, sim_, app_;
    std::unique_ptr<phone_app> phone_;
    boost::asio::io_context ioc_;
    std::optional<boost::beast::websocket::stream<tcp::socket>> ws_;
    int requests_ = 0, seq_ = 100;
};
