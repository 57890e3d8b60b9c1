// The printer and the phone app through the local cloud, all as processes beside the test:
// glint-cloud (HTTPS cloud and mosquitto), glint-sim and glintpanel. The app binds, lists
// files, has bad names refused, starts a remote print that runs to its end with printInfo in
// order, is told "busy" while it runs, and pauses, resumes and stops a second print.
#include <cJSON.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cloudsim/phone_app.h"
#include "lib/touch_fifo.h"
#include "lib/vxm_writer.h"
#include "support/child_process.h"
#include "support/history_rows.h"
#include "support/slurp.h"
#include "support/whole_printer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr const char *kMac = "a1b2c3d4e5f6";
constexpr const char *kSn = "0000a1b2c3d4e5f6";
constexpr int kStartMs = 120000;  // fonts load slowly under the sanitizers on a busy machine

struct message {
    std::string kind, ac, state;
    int code = 0, sequence = -1;
    long ts = 0;
};

message parse(const std::string &text) {
    message m;
    cJSON *j = cJSON_Parse(text.c_str());
    auto str = [](cJSON *o, const char *n) {
        const char *v = cJSON_GetStringValue(cJSON_GetObjectItem(o, n));
        return std::string(v ? v : "");
    };
    cJSON *d = cJSON_GetObjectItem(j, "data");
    m.kind = str(j, "kind");
    m.ac = str(d, "ac");
    m.state = str(d, "state");
    if (cJSON *c = cJSON_GetObjectItem(d, "code"); cJSON_IsNumber(c)) m.code = c->valueint;
    if (cJSON *s = cJSON_GetObjectItem(d, "sequence"); cJSON_IsNumber(s)) m.sequence = s->valueint;
    m.ts = atol(str(j, "ts").c_str());
    cJSON_Delete(j);
    return m;
}

std::vector<message> parse_messages(const std::vector<std::string> &got) {
    std::vector<message> out;
    for (const std::string &t : got) out.push_back(parse(t));
    return out;
}

// Lines of the program's log that hold `what`.
int count_lines(const std::string &log, const std::string &what) {
    int n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) ++n;
    return n;
}

// Milliseconds between the first log line holding `from` and the next one holding `to`; -1 when
// either is missing. Lines begin "[YYYY-MM-DD HH:MM:SS.mmm]".
long log_span_ms(const std::string &log, const std::string &from, const std::string &to) {
    auto stamp = [](const std::string &line) {
        int h = 0, m = 0, sec = 0, ms = 0;
        if (sscanf(line.c_str(), "[%*d-%*d-%*d %d:%d:%d.%d]", &h, &m, &sec, &ms) != 4) return -1L;
        return ((h * 60L + m) * 60 + sec) * 1000 + ms;
    };
    long start = -1;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (start < 0 && line.find(from) != std::string::npos)
            start = stamp(line);
        else if (start >= 0 && line.find(to) != std::string::npos)
            return stamp(line) - start;
    }
    return -1;
}

// Frames of a raw MJPEG concatenation that decode; -1 when one does not.
int decoded_frames(const std::string &data) {
    tjhandle tj = tjInitDecompress();
    int frames = 0;
    size_t at = 0;
    while ((at = data.find("\xff\xd8", at)) != std::string::npos) {
        size_t end = data.find("\xff\xd9", at);
        if (end == std::string::npos) break;
        const auto *p = reinterpret_cast<const unsigned char *>(data.data() + at);
        unsigned long len = end + 2 - at;
        int w = 0, h = 0, sub = 0, cs = 0;
        if (tjDecompressHeader3(tj, p, len, &w, &h, &sub, &cs) != 0) {
            frames = -1;
            break;
        }
        std::vector<unsigned char> rgb(size_t(w) * h * 3);
        if (tjDecompress2(tj, p, len, rgb.data(), w, 0, h, TJPF_RGB, 0) != 0) {
            frames = -1;
            break;
        }
        ++frames;
        at = end + 2;
    }
    tjDestroy(tj);
    return frames;
}

class CloudPrint : public WholePrinter {
  protected:
    // A printer past its first-use guide (during the guide remote prints are refused), logged in
    // to the local cloud.
    void SetUp() override {
        start({"cloud", kMac, kSn, "first_use=0\n", {}, "mqtt_login. ret = 0."});
    }

    void write_print(const std::string &name, uint32_t layers) {
        VxmDescription d;
        d.layers = layers;
        d.lines = 1200;
        d.params.bottom_layers = 1;
        d.params.exposure_s = 0.3f;
        d.params.bottom_exposure_s = 0.5f;
        d.params.turn_off_s = 0.1f;
        d.params.rest_before_lift_s = d.params.rest_after_lift_s = 0.1f;
        d.params.rest_after_retract_s = 0.1f;
        VxmShape rect;
        rect.x0 = 2000;
        rect.y0 = 100;
        rect.x1 = 13100;
        rect.y1 = 1100;
        d.shapes.push_back(rect);
        fs::create_directories(root_ / "mnt/path");
        ASSERT_EQ(vxm_write((root_ / "mnt/path" / name).string(), d), "");
    }
    // Sends a remote print; its sequence.
    int remote_print(const std::string &name) {
        int seq = ++seq_;
        EXPECT_EQ(
            phone_->send("{\"kind\":\"remotePrint\",\"data\":{\"sequence\":" + std::to_string(seq) +
                         ",\"type\":\"local\",\"fileName\":\"" + name + "\",\"params\":{}}}"),
            0);
        return seq;
    }
    // The code of the remote-print answer with this sequence among `got` (0 while none came).
    static int answer(const std::vector<std::string> &got, int seq) {
        for (const message &m : parse_messages(got))
            if (m.kind == "remotePrint" && m.sequence == seq) return m.code;
        return 0;
    }
    int wait_answer(int seq) {
        int code = 0;
        // The predicate runs under the phone's lock: it reads only what it is handed.
        phone_->wait_for(
            [&](const std::vector<std::string> &got) { return (code = answer(got, seq)) != 0; },
            60s);
        return code;
    }
    bool wait_state(const std::string &state, size_t after = 0) {
        return phone_->wait_for(
            [&](const std::vector<std::string> &got) {
                auto all = parse_messages(got);
                for (size_t i = after; i < all.size(); ++i)
                    if (all[i].ac == "printInfo" && all[i].state == state) return true;
                return false;
            },
            120s);
    }
    void printer(const std::string &ac) {
        ASSERT_EQ(phone_->send("{\"kind\":\"printer\",\"data\":{\"ac\":\"" + ac + "\"}}"), 0);
    }
    // printInfo states from index `from` of what was received, repeats folded.
    std::vector<std::string> states(size_t from = 0) {
        std::vector<std::string> out;
        auto all = parse_messages(phone_->received());
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].ac == "printInfo" && (out.empty() || out.back() != all[i].state))
                out.push_back(all[i].state);
        return out;
    }
};
}  // namespace

TEST_F(CloudPrint, BoundAppPrintsToTheEndAndBadNamesAreRefused) {
    ASSERT_EQ(
        phone_->send(std::string("{\"kind\":\"bind\",\"data\":{\"msg\":\"success\",\"sn\":\"") +
                     kSn + "\",\"user\":\"alice\"}}"),
        0);
    ASSERT_TRUE(wait_until([&] { return log_has("[ MQTT ] bind success"); }, 120000)) << log();

    write_print("cube.vxm", 12);
    // The time-lapse needs the camera, which opens a few seconds after the start.
    ASSERT_TRUE(wait_until([&] { return log_has("cam opened"); }, 60000)) << log();
    fs::create_directories(root_ / "mnt/path");
    fs::create_symlink("/etc", root_ / "mnt/path/etc");
    // A NUL inside the JSON name must not cut it to the printable "cube.vxm".
    for (const char *bad : {"usb/../etc/passwd", "/etc/passwd", "etc/passwd", "nothing.vxm",
                            "cube.vxm\\u0000../../etc/passwd", "cube.vxm\\u0000"})
        EXPECT_EQ(wait_answer(remote_print(bad)), 404) << bad;

    // Two requests in one cycle start one print.
    size_t before = phone_->received().size();
    int first = remote_print("cube.vxm");
    int second = remote_print("cube.vxm");
    EXPECT_EQ(wait_answer(first), 200);
    EXPECT_EQ(wait_answer(second), 409);
    ASSERT_TRUE(wait_state("print", before)) << log();
    EXPECT_EQ(wait_answer(remote_print("cube.vxm")), 409);  // busy while it runs
    ASSERT_TRUE(wait_state("done", before)) << log();
    size_t done_at = 0;
    {
        auto got = parse_messages(phone_->received());
        for (size_t i = before; i < got.size() && !done_at; ++i)
            if (got[i].ac == "printInfo" && got[i].state == "done") done_at = i;
    }
    ASSERT_TRUE(wait_state("idle", done_at)) << log();

    auto s = states(before);
    // The answer came first; then the print's states in order, ending idle.
    auto all = parse_messages(phone_->received());
    size_t ack_at = 0, first_info = 0;
    for (size_t i = before; i < all.size(); ++i) {
        if (all[i].kind == "remotePrint" && all[i].sequence == first) ack_at = i;
        if (!first_info && all[i].ac == "printInfo" && all[i].state == "preparePrint")
            first_info = i;
    }
    EXPECT_LT(ack_at, first_info);
    std::vector<std::string> tail;
    for (const std::string &st : s)
        if (st == "preparePrint" || st == "print" || st == "stop" || st == "done" || st == "idle")
            if (tail.empty() || tail.back() != st) tail.push_back(st);
    while (!tail.empty() && tail.front() == "idle") tail.erase(tail.begin());
    EXPECT_EQ(tail, (std::vector<std::string>{"preparePrint", "print", "stop", "done", "idle"}))
        << ::testing::PrintToString(s);
    // stop, done and idle leave one cycle apart.
    long stop_ts = 0, idle_ts = 0;
    for (size_t i = before; i < all.size(); ++i) {
        if (all[i].ac != "printInfo") continue;
        if (all[i].state == "stop" && !stop_ts) stop_ts = all[i].ts;
        if (all[i].state == "idle" && stop_ts) idle_ts = all[i].ts;
    }
    EXPECT_GE(idle_ts - stop_ts, 1);
    EXPECT_EQ(log().find("[ REMOTE PRINT ] start"), log().rfind("[ REMOTE PRINT ] start"))
        << "the print started twice";

    // The time-lapse of the print goes to the cloud once the dripping wait is skipped.
    TouchFifo touch((root_ / "dev/input/event0").string());
    ASSERT_TRUE(wait_until(
        [&] {
            if (!touch.press(640, 518)) return false;
            std::this_thread::sleep_for(150ms);
            touch.release();
            return slurp(top_ / "cloud.out").find("PUT /sim-upload/video") != std::string::npos;
        },
        120000))
        << slurp(top_ / "cloud.out") << log();
    EXPECT_TRUE(wait_until([&] { return log_has("[ VIDEO ] UPLOAD SUCCESS"); }, 60000)) << log();
    // The video carries the print's id, in its name and in the upload request, and every frame
    // of it decodes.
    std::string print_id;
    for (const std::string &t : phone_->received()) {
        cJSON *j = cJSON_Parse(t.c_str());
        cJSON *prog = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(j, "data"), "printData"), "progData");
        const char *id = cJSON_GetStringValue(cJSON_GetObjectItem(prog, "printId"));
        if (id && *id) print_id = id;
        cJSON_Delete(j);
    }
    ASSERT_FALSE(print_id.empty());
    EXPECT_NE(slurp(top_ / "cloud.out").find("printId=" + print_id), std::string::npos)
        << slurp(top_ / "cloud.out");
    fs::path video;
    for (const auto &e : fs::directory_iterator(root_ / "mnt/path"))
        if (e.path().filename().string().rfind("timelapse_", 0) == 0 &&
            e.path().string().find("_" + print_id + ".mjpeg") != std::string::npos)
            video = e.path();
    ASSERT_FALSE(video.empty()) << "no time-lapse file of print " << print_id;
    // The file holds every frame the recorder says it wrote, each decoding: at most one per
    // camera position (the gap of a 12-layer print is 1; the last layer's comes when the layer
    // count has reached the total and starts nothing), then the ending shots, at most one per
    // 100 ms while the ending ran and one per 300 ms once resumed. How many positions the
    // camera served in time depends on the machine's load, not on the program.
    const int frames = decoded_frames(slurp(video));
    const int layers = count_lines(log(), "[ timelapse update ] ");
    EXPECT_EQ(layers, 11) << log();
    const std::string closed = "[ timelapse ] closed: ";
    const size_t at = log().find(closed);
    ASSERT_NE(at, std::string::npos) << log();
    EXPECT_EQ(frames, atoi(log().c_str() + at + closed.size())) << log();
    EXPECT_GE(frames, 2);  // a position and an ending shot at least
    const long shooting = log_span_ms(log(), "ending capture start", "ending capture paused");
    const long resumed = log_span_ms(log(), "ending capture resumed", "ending capture end");
    ASSERT_GE(shooting, 0) << log();
    EXPECT_LE(frames, layers + shooting / 100 + 1 + (resumed > 0 ? resumed / 300 + 1 : 0))
        << "shooting " << shooting << " ms, resumed " << resumed << " ms";
}

TEST_F(CloudPrint, MaintenanceResetWithASilentBoardStillReportsDevInfo) {
    std::ofstream(root_ / "sim-control") << "silent\n";
    ASSERT_TRUE(wait_until([&] { return !fs::exists(root_ / "sim-control"); }, 60000));
    // The report that follows the wait's end: the connection's own devInfo may still be on its
    // way on a loaded machine.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    phone_->on_message([this, reported](const std::string &text) {
        if (parse(text).kind == "devInfo" && log_has("等 MCU 维护记录回覆逾时")) *reported = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    printer("resetLCD");
    EXPECT_TRUE(wait_until([&] { return reported->load(); }, 30000)) << log();
    phone_->on_message(nullptr);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 500ms);  // the wait for the board's record ran out first
}

TEST_F(CloudPrint, AppPausesResumesAndStopsAPrint) {
    write_print("long.vxm", 400);
    size_t before = phone_->received().size();
    ASSERT_EQ(wait_answer(remote_print("long.vxm")), 200);
    ASSERT_TRUE(wait_state("print", before)) << log();
    printer("pause");
    ASSERT_TRUE(wait_state("pause", before)) << log();
    size_t paused = phone_->received().size();
    printer("resume");
    ASSERT_TRUE(wait_state("print", paused)) << log();
    size_t resumed = phone_->received().size();
    printer("stop");
    ASSERT_TRUE(wait_state("idle", resumed)) << log();
    auto s = states(resumed);
    auto stop = std::find(s.begin(), s.end(), "stop");
    ASSERT_NE(stop, s.end()) << ::testing::PrintToString(s);
    EXPECT_EQ(std::vector<std::string>(stop, s.end()),
              (std::vector<std::string>{"stop", "cancel", "idle"}))
        << ::testing::PrintToString(s);
}

// The phone's last print after a stop reads what the print did: the "cancel" report carries the
// layers it printed (as its history row does), of its file's total, under its id; the idle report
// after it names no print.
TEST_F(CloudPrint, AStoppedPrintsEndReportsTheLayersItPrinted) {
    write_print("forty.vxm", 40);
    const size_t before = phone_->received().size();
    ASSERT_EQ(wait_answer(remote_print("forty.vxm")), 200);
    ASSERT_TRUE(phone_->wait_for(
        [&](const std::vector<std::string> &got) {
            for (const PrintReport &r : reports_from(got, before))
                if (r.state == "print" && r.layer >= 5) return true;
            return false;
        },
        120s))
        << log();
    const size_t stopped = phone_->received().size();
    printer("stop");
    ASSERT_TRUE(wait_state("idle", stopped)) << log();
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_FALSE(rows.empty());
    const HistoryRow &row = rows.back();
    EXPECT_EQ(row.state, 3);
    EXPECT_GE(row.layer, 4);
    std::vector<PrintReport> ends = reports_from(phone_->received(), stopped);
    auto cancel = std::find_if(ends.begin(), ends.end(),
                               [](const PrintReport &r) { return r.state == "cancel"; });
    ASSERT_NE(cancel, ends.end()) << log();
    EXPECT_EQ(cancel->file, "forty.vxm");
    EXPECT_EQ(cancel->layer, row.layer) << "the history row says " << row.layer;
    EXPECT_EQ(cancel->total, 40);
    std::string id;
    for (const PrintReport &r : reports_from(phone_->received(), before))
        if (r.state == "print" && !r.print_id.empty()) id = r.print_id;
    EXPECT_EQ(cancel->print_id, id);
    EXPECT_EQ(ends.back().state, "idle");
    EXPECT_EQ(ends.back().start_time, 0) << "idle kept the print's start";
}

// A phone print stopped in its preparation (the vat stirred first) is reported with its own
// start, not the start of the print before it; idle after it names no print.
TEST_F(CloudPrint, APrintStoppedInItsPreparationReportsItsOwnStart) {
    write_print("cube.vxm", 4);
    size_t before = phone_->received().size();
    ASSERT_EQ(wait_answer(remote_print("cube.vxm")), 200);
    ASSERT_TRUE(wait_state("done", before)) << log();
    double earlier_start = -1;
    for (const PrintReport &r : reports_from(phone_->received(), before))
        if (r.file == "cube.vxm" && r.start_time > 0) earlier_start = r.start_time;
    ASSERT_GT(earlier_start, 0);
    ASSERT_TRUE(wait_until([&] { return time(nullptr) > time_t(earlier_start) + 1; }, 10000));

    const time_t asked = time(nullptr);
    before = phone_->received().size();
    const int stirs = count("[ stir ] 开始上下摆动");
    int seq = ++seq_;
    ASSERT_EQ(
        phone_->send("{\"kind\":\"remotePrint\",\"data\":{\"sequence\":" + std::to_string(seq) +
                     ",\"type\":\"local\",\"fileName\":\"cube.vxm\",\"params\":{"
                     "\"resinStirring\":true}}}"),
        0);
    ASSERT_EQ(wait_answer(seq), 200);
    ASSERT_TRUE(wait_count("[ stir ] 开始上下摆动", stirs + 1)) << log();
    printer("stop");
    ASSERT_TRUE(phone_->wait_for(
        [&](const std::vector<std::string> &got) {
            std::vector<PrintReport> all = reports_from(got, before);
            auto cancel = std::find_if(all.begin(), all.end(),
                                       [](const PrintReport &r) { return r.state == "cancel"; });
            return cancel != all.end() && std::find_if(cancel, all.end(), [](const PrintReport &r) {
                                              return r.state == "idle";
                                          }) != all.end();
        },
        120s))
        << log();
    std::vector<PrintReport> ends = reports_from(phone_->received(), before);
    for (const PrintReport &r : ends) {
        if (r.state == "idle") {
            EXPECT_EQ(r.start_time, 0) << "idle kept a print's start";
        } else if (r.state == "stop" || r.state == "cancel" || r.state == "preparePrint") {
            EXPECT_GE(r.start_time, double(asked)) << r.state << " reported the start before";
            EXPECT_EQ(r.file, "cube.vxm") << r.state;
        }
    }
}

// History keeps the time a print took to its end, as the cloud is told it, not the printing
// screen's last refresh of it (every 5 s).
TEST_F(CloudPrint, ACompletedPrintsHistoryTimeIsTheTimeItTook) {
    write_print("twenty.vxm", 20);
    const size_t before = phone_->received().size();
    ASSERT_EQ(wait_answer(remote_print("twenty.vxm")), 200);
    ASSERT_TRUE(wait_state("done", before)) << log();
    int used = -1;
    for (const PrintReport &r : reports_from(phone_->received(), before))
        if (r.state == "done") used = r.time_used;
    ASSERT_GT(used, 0);
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_FALSE(rows.empty());
    int h = 0, m = 0, s = 0;
    ASSERT_EQ(sscanf(rows.back().time.c_str(), "%d:%d:%d", &h, &m, &s), 3) << rows.back().time;
    const int kept = (h * 60 + m) * 60 + s;
    // The print's clock may tick once between the row and the report.
    EXPECT_GE(kept, used - 1) << rows.back().time << " against " << used << " s";
    EXPECT_LE(kept, used) << rows.back().time << " against " << used << " s";
}
