// The cloud library against the local cloud: a 64 MiB package download over TLS to a file with
// its MD5 checked beside a plain libcurl GET of the same URL into a null sink, in rounds that
// alternate them (goal: at least 0.9 times its speed; CPU against the plain GET's and against
// the least any MD5 download could take, the plain GET plus the hash alone), from a cloud that
// sends as fast as loopback takes it and over links of 100 MB/s (a wired gigabit link) and
// 400 MB/s (the printer's far slower processor against a fast link: about the most one thread
// receiving, hashing and writing keeps here); and a control request from the phone app to its
// control_ack back through mosquitto (goal: median at most 1.5 times the 50 ms service cycle).
#include <benchmark/benchmark.h>
#include <cJSON.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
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
constexpr const char *kInfoPath = "/mainboardVersionUpdate/getInfo.do7";

std::string temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "glint-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    return tmpl;
}

void use_cloud(const std::string &dir, const test_pki_t &pki, const std::string &host) {
    dev_root_set(dir);
    log_reset();
    g_log_level = LOG_LEVEL_ERROR;
    setenv("PRINTER_CLOUD_HOST", host.c_str(), 1);
    setenv("PRINTER_CLOUD_CA_FILE", pki.ca_file.c_str(), 1);
    setenv("PRINTER_CLOUD_KEY_FILE", pki.reg_key.c_str(), 1);
}

std::string md5_hex(const std::string &data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_md5(), nullptr);
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < len; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// The package cloud serves from a child process: the server's TLS and copies then stay out of
// this process's CPU time, which is the printer's side alone, as on the device.
// `rate`: the link's bytes per second, 0 for as fast as loopback takes them.
struct package_cloud {
    std::string dir = temp_dir();
    test_pki_t pki = make_test_pki(dir);
    const std::string &package;
    std::string md5, host;
    size_t rate;
    pid_t child = -1;
    int hold_fd = -1;  // the child serves until this closes

    package_cloud(const std::string &data, size_t bytes_per_s) : package(data), rate(bytes_per_s) {
        md5 = md5_hex(package);
        int port_pipe[2], hold_pipe[2];
        if (pipe(port_pipe) != 0 || pipe(hold_pipe) != 0) abort();
        child = fork();
        if (child < 0) abort();
        if (child == 0) {
            // An earlier cloud's child must see its hold end close: this one keeps no copy.
            for (int fd : hold_ends()) close(fd);
            close(port_pipe[0]);
            close(hold_pipe[1]);
            serve(port_pipe[1], hold_pipe[0]);
            _exit(0);
        }
        close(port_pipe[1]);
        close(hold_pipe[0]);
        hold_fd = hold_pipe[1];
        hold_ends().push_back(hold_fd);
        int port = 0;
        if (read(port_pipe[0], &port, sizeof port) != ssize_t(sizeof port)) abort();
        close(port_pipe[0]);
        host = "127.0.0.1:" + std::to_string(port);
    }
    ~package_cloud() {
        close(hold_fd);
        waitpid(child, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string url() const { return "https://" + host + "/pkg/fw.bin"; }

  private:
    static std::vector<int> &hold_ends() {
        static std::vector<int> ends;
        return ends;
    }
    void serve(int port_fd, int hold) {
        prctl(PR_SET_NAME, "local-cloud");  // its threads inherit it: perf tells them apart
        cloud_server server(pki.server_cert, pki.server_key, pki.reg_pub);
        host = server.host();
        server.set_package("/pkg/fw.bin",
                           {package, rate ? package_mode::throttle : package_mode::normal, rate});
        server.set_reply(kInfoPath, 200,
                         "{\"code\":200,\"data\":{\"packageUrl\":\"" + url() +
                             "\",\"packageHash\":\"" + md5 +
                             "\",\"updateStrategy\":1,\"version\":\"V2\",\"update\":true}}");
        int port = server.port();
        if (write(port_fd, &port, sizeof port) != ssize_t(sizeof port)) return;
        char c;
        ssize_t n;
        do {
            n = read(hold, &c, 1);
        } while (n > 0 || (n < 0 && errno == EINTR));
        server.stop();
    }
};

// The package clouds' links in bytes per second, 0 for loopback's own pace.
constexpr int64_t kLinkRates[] = {0, 100'000'000, 400'000'000};

// Every package cloud, forked together before this process starts any thread.
package_cloud &package_cloud_at(int64_t rate) {
    static const std::string package = [] {
        std::string p(kPackageSize, '\0');
        for (size_t i = 0; i < p.size(); ++i) p[i] = char((i * 2654435761u) >> 13);
        return p;
    }();
    static const std::vector<std::unique_ptr<package_cloud>> clouds = [] {
        std::vector<std::unique_ptr<package_cloud>> v;
        for (int64_t r : kLinkRates)
            v.push_back(std::make_unique<package_cloud>(package, size_t(r)));
        return v;
    }();
    for (const auto &c : clouds)
        if (c->rate == size_t(rate)) return *c;
    abort();
}

// The device root, PKI and HTTPS cloud of the control round trip.
struct local_cloud {
    std::string dir = temp_dir();
    test_pki_t pki = make_test_pki(dir);
    std::unique_ptr<cloud_server> server =
        std::make_unique<cloud_server>(pki.server_cert, pki.server_key, pki.reg_pub);

    local_cloud() {
        use_cloud(dir, pki, server->host());
        server->set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
    }
    ~local_cloud() {
        server->stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

size_t null_sink(char *, size_t size, size_t n, void *) {
    return size * n;
}

bool plain_get(const package_cloud &c) {
    CURL *h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, c.url().c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, c.pki.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, null_sink);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc == CURLE_OK;
}

double clock_s(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One run's wall time, this process's CPU time (every thread of the printer's side) and the
// CPU time of the thread that ran the transfer.
struct run_cost {
    double wall_s = 0, cpu_s = 0, thread_cpu_s = 0;
};

run_cost measure(const std::function<bool()> &run, bool &ok) {
    double w0 = clock_s(CLOCK_MONOTONIC), p0 = clock_s(CLOCK_PROCESS_CPUTIME_ID),
           t0 = clock_s(CLOCK_THREAD_CPUTIME_ID);
    ok = run();
    return {clock_s(CLOCK_MONOTONIC) - w0, clock_s(CLOCK_PROCESS_CPUTIME_ID) - p0,
            clock_s(CLOCK_THREAD_CPUTIME_ID) - t0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double median_of(const std::vector<run_cost> &v, double run_cost::*f) {
    std::vector<double> x;
    for (const run_cost &r : v) x.push_back(r.*f);
    return median(x);
}

std::string loadavg_text() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "load ?";
    char s[64];
    snprintf(s, sizeof s, "load %.2f %.2f %.2f", l[0], l[1], l[2]);
    return s;
}

// What any download with its MD5 adds to a plain one at least: the hash of its bytes, on this
// thread alone. (Writing them to a file adds more, and on a virtual machine an unsteady amount:
// fresh page-cache pages may first have to come back from the host.)
double hash_cpu_s(const package_cloud &c) {
    const double t0 = clock_s(CLOCK_THREAD_CPUTIME_ID);
    (void)md5_hex(c.package);
    return clock_s(CLOCK_THREAD_CPUTIME_ID) - t0;
}

// The plain GET and the cloud library's download with its MD5, in rounds that alternate
// their order so that the machine's load falls on both alike.
void BM_PlainVsMd5Download64MiB(benchmark::State &state) {
    package_cloud &c = package_cloud_at(state.range(0));
    use_cloud(c.dir, c.pki, c.host);
    ota_ctx_t *ctx = ota_init(kSn, "Model", "V1", nullptr, nullptr);
    ota_opt_set(ctx, "download_dir", c.dir.c_str());
    if (ota_update_check(ctx) != 0) {
        state.SkipWithError("update check failed");
        ota_exit(ctx);
        return;
    }
    struct kind_t {
        const char *name;
        std::function<bool()> run;
        std::vector<run_cost> costs;
    };
    std::vector<kind_t> kinds;
    kinds.push_back({"plain", [&] { return plain_get(c); }, {}});
    // Each run starts without the last one's package, as on the printer, where the hand-over
    // renames every checked package away: overwriting it instead would add the file system's
    // flush of a file truncated and rewritten (ext4 starts it on close).
    const std::string package_path = c.dir + "/fw.bin";
    kinds.push_back({"md5", [&] { return ota_download_package(ctx, 1) == 0; }, {}});
    fprintf(stderr, "bench_ota: 64 MiB, link %s MB/s, %s\n",
            c.rate ? std::to_string(c.rate / 1'000'000).c_str() : "of loopback",
            loadavg_text().c_str());
    std::vector<double> hash_s;
    int round = 0;
    for (auto _ : state) {
        double wall = 0;
        std::string line;
        bool ok = true;
        for (size_t i = 0; i < kinds.size() && ok; ++i) {
            kind_t &k = kinds[(i + size_t(round)) % kinds.size()];
            unlink(package_path.c_str());
            run_cost r = measure(k.run, ok);
            if (!ok) {
                state.SkipWithError((std::string(k.name) + " download failed").c_str());
                break;
            }
            k.costs.push_back(r);
            wall += r.wall_s;
            char s[160];
            snprintf(s, sizeof s, "  %s %6.1f MB/s cpu %4.0f ms (thread %4.0f)", k.name,
                     double(kPackageSize) / r.wall_s / 1e6, r.cpu_s * 1e3, r.thread_cpu_s * 1e3);
            line += s;
        }
        if (!ok) break;
        hash_s.push_back(hash_cpu_s(c));
        state.SetIterationTime(wall);
        fprintf(stderr, "  round %d%s  hash alone %4.0f ms  %s\n", ++round, line.c_str(),
                hash_s.back() * 1e3, loadavg_text().c_str());
    }
    ota_exit(ctx);
    if (kinds[0].costs.empty() || kinds[0].costs.size() != kinds.back().costs.size()) return;
    const double pw = median_of(kinds[0].costs, &run_cost::wall_s);
    const double pc = median_of(kinds[0].costs, &run_cost::cpu_s);
    state.counters["plain_MBps"] = double(kPackageSize) / pw / 1e6;
    for (size_t i = 1; i < kinds.size(); ++i) {
        const std::string n = kinds[i].name;
        const double w = median_of(kinds[i].costs, &run_cost::wall_s);
        state.counters[n + "_MBps"] = double(kPackageSize) / w / 1e6;
        state.counters[n + "_speed_x"] = pw / w;
        state.counters[n + "_cpu_x"] = median_of(kinds[i].costs, &run_cost::cpu_s) / pc;
        state.counters[n + "_thread_cpu_x"] =
            median_of(kinds[i].costs, &run_cost::thread_cpu_s) / pc;
    }
    // The least CPU any download with its MD5 could take, against the plain one.
    state.counters["floor_cpu_x"] = (pc + median(hash_s)) / pc;
    // The best speed any download with its MD5 could have: the hash runs at one core's pace,
    // which may be slower than the transfer itself.
    state.counters["floor_speed_x"] = pw / std::max(pw, median(hash_s));
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) == 3) state.counters["load1"] = l[0];
}

void BM_ControlRequestToAck(benchmark::State &state) {
    static local_cloud c;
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

BENCHMARK(BM_PlainVsMd5Download64MiB)
    ->ArgName("link_Bps")
    ->Arg(kLinkRates[0])
    ->Arg(kLinkRates[1])
    ->Arg(kLinkRates[2])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->UseManualTime();
BENCHMARK(BM_ControlRequestToAck)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();
