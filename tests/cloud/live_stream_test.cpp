// The live stream service against a scripted video kit: viewers come through the listener,
// frames go only to the viewers that asked, MJPEG is sent at most every 200 ms, send errors
// end one viewer's video, an eleventh session is refused, the light is saved once and
// restored, and an unbind tears the kit down and forgets the identity. Then the service's
// decisions as a table, and on the clock seam a failing bring-up tried once a minute and told
// once, ended by a live stop, and a live start without any kit told once and dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/log.h"
#include "cloud/camera/camera.h"  // CAPTURE_LIVE_REQ
#include "cloud/stream/live_stream.h"
#include "machine/print/print_timelapse.h"  // capture_flags
#include "platform/net_iface.h"
#include "platform/video_kit.h"
#include "support/case_name.h"
#include "support/child_process.h"  // wait_until
#include "support/temp_root.h"

namespace {
// Program time stands until the test moves it; sleeps yield a little real time. Each clock
// starts an hour after the one before, so no test begins inside the restart gap that the
// service's stop at the end of the test before left behind.
class HeldClock : public Clock {
  public:
    HeldClock() : now_(next_start_ns_.fetch_add(3'600'000'000'000ull)) {}
    uint64_t monotonic_ns() override { return now_.load(); }
    void sleep_ns(uint64_t) override {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    void advance_ms(uint64_t ms) { now_.fetch_add(ms * 1'000'000ull); }

  private:
    static inline std::atomic<uint64_t> next_start_ns_{7'000'000'000ull};
    std::atomic<uint64_t> now_;
};

// The scripted kit: sessions the listener hands out, per-index send results, what was sent.
struct FakeKit {
    std::mutex m;
    std::deque<int> incoming;  // session ids the listener returns next
    std::set<int> open_sessions;
    std::map<int, int> sent;         // frames per AV index
    std::map<int, int> send_result;  // scripted result per AV index (default 0)
    std::set<int> closed;            // sessions closed by the program
    const video_kit_device_callbacks *cbs = nullptr;
    std::atomic<int> device_news{0};
    std::atomic<bool> up{false};
};
FakeKit *g_kit;

int k_log_attr(int, const char *, int, int, int) {
    return 0;
}
int k_set_region(const char *) {
    return 0;
}
const char *k_version() {
    return "fake";
}
int k_ok() {
    return 0;
}
void k_void() {}
int k_int(int) {
    return 0;
}
void k_iotc_deinit() {
    std::lock_guard<std::mutex> lk(g_kit->m);
    g_kit->open_sessions.clear();
    g_kit->up = false;
}
int k_device_new(const char *, const char *, const char *, const video_kit_device_callbacks *cbs,
                 void **device) {
    g_kit->cbs = cbs;
    g_kit->device_news++;
    g_kit->up = true;
    *device = g_kit;
    return 0;
}
void k_device_delete(void *) {}
int k_device_login(void *device) {
    g_kit->cbs->login_state(device, VK_LOGIN_CONNECTED);
    return 0;
}
int k_device_bind(void *, const char *, const char *, int, std::atomic<uint32_t> *abort) {
    while (!abort->load()) sleep_ms(10);
    return VK_BIND_TIMEOUT;
}
int k_iotc_login(void *) {
    return 0;
}
int k_listen(void *, int timeout_ms) {
    {
        std::lock_guard<std::mutex> lk(g_kit->m);
        if (!g_kit->incoming.empty()) {
            int sid = g_kit->incoming.front();
            g_kit->incoming.pop_front();
            g_kit->open_sessions.insert(sid);
            return sid;
        }
    }
    sleep_ms(uint64_t(timeout_ms));
    return VK_LISTEN_TIMEOUT;
}
int k_session_check(int sid, video_kit_session_info *info) {
    std::lock_guard<std::mutex> lk(g_kit->m);
    if (!g_kit->open_sessions.count(sid)) return VK_INVALID_SID;
    snprintf(info->remote_ip, sizeof info->remote_ip, "192.0.2.%d", sid + 1);
    return 0;
}
void k_session_close(int sid) {
    std::lock_guard<std::mutex> lk(g_kit->m);
    g_kit->open_sessions.erase(sid);
    g_kit->closed.insert(sid);
}
int k_av_start(const video_kit_av_config *in, video_kit_av_answer *out) {
    *out = {};
    return 100 + in->sid;  // AV index of a session
}
int k_av_resend(int, int) {
    return 0;
}
void k_av_stop(int) {}
int k_av_send(int av, const void *, int, const video_kit_frame_info *, int) {
    std::lock_guard<std::mutex> lk(g_kit->m);
    auto it = g_kit->send_result.find(av);
    int r = it == g_kit->send_result.end() ? 0 : it->second;
    if (r >= 0) g_kit->sent[av]++;
    return r;
}

video_kit make_kit() {
    video_kit k{};
    k.name = "scripted";
    k.log_attr = k_log_attr;
    k.set_region = k_set_region;
    k.iotc_version = k_version;
    k.av_version = k_version;
    k.nebula_init = k_ok;
    k.nebula_deinit = k_void;
    k.iotc_set_max_sessions = k_int;
    k.iotc_init = k_int;
    k.iotc_deinit = k_iotc_deinit;
    k.device_new = k_device_new;
    k.device_delete = k_device_delete;
    k.av_init = k_int;
    k.av_deinit = k_void;
    k.device_login = k_device_login;
    k.device_bind = k_device_bind;
    k.iotc_login = k_iotc_login;
    k.listen = k_listen;
    k.session_check = k_session_check;
    k.session_close = k_session_close;
    k.av_server_start = k_av_start;
    k.av_set_resend_size = k_av_resend;
    k.av_server_stop = k_av_stop;
    k.av_send_frame = k_av_send;
    return k;
}

std::atomic<int> g_light_state{0}, g_light_reads{0}, g_light_sets{0};
int light_state_fake() {
    g_light_reads++;
    return g_light_state.load();
}
void light_set_fake(bool on) {
    g_light_sets++;
    g_light_state = on ? 1 : 0;
}
const tutk_light_t k_light = {light_state_fake, light_set_fake};

class LiveStream : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        // The service's requests and counters as a fresh program has them, whatever the test
        // before left.
        g_stream_flag = 0;
        stream_start = 0;
        g_light_state = 0;
        g_light_reads = 0;
        g_light_sets = 0;
        ASSERT_EQ(gOnlineNum.load(), 0);
        g_kit = &kit_;
        kit_struct_ = make_kit();
        video_kit_install(&kit_struct_);
        tutk_light_install(&k_light);
        clock_install(&clock_);
        g_net_connect = true;
        tutk_set_identity("VIEWERTESTUDID", "");
        ASSERT_EQ(tutk_run(), 0);
        ASSERT_TRUE(soon([] { return tutk_inited(); }));
    }
    void TearDown() override {
        tutk_deinit();
        soon([] { return !tutk_inited() && tutk_viewer_threads() == 0; });
        tutk_stop_running();
        clock_install(nullptr);
        video_kit_install(nullptr);
        tutk_light_install(nullptr);
        g_net_connect = false;
        EXPECT_EQ(chdir(old_cwd_), 0);
    }
    static bool soon(std::function<bool()> pred) { return wait_until(pred, 120000); }
    // Starts the stream and lets two viewers in (AV indexes 100 and 101).
    void two_viewers() {
        g_stream_flag.fetch_or(STREAM_START_REQ);
        {
            std::lock_guard<std::mutex> lk(kit_.m);
            kit_.incoming = {0, 1};
        }
        ASSERT_TRUE(soon([] { return gOnlineNum.load() == 2; }));
    }
    int sent(int av) {
        std::lock_guard<std::mutex> lk(kit_.m);
        return kit_.sent[av];
    }
    void frame_after(int ms) {
        clock_.advance_ms(uint64_t(ms));
        const uint8_t jpeg[] = {0xff, 0xd8, 0xff, 0xd9};
        tutk_send_frame_codec(1, jpeg, sizeof jpeg, 1);
    }

    TempRoot root_;
    char old_cwd_[PATH_MAX] = {};
    FakeKit kit_;
    video_kit kit_struct_{};
    HeldClock clock_;
};

TEST_F(LiveStream, FramesGoOnlyToTheViewerThatAsked) {
    two_viewers();
    EXPECT_EQ(ExJsonRequestFn(100, "startVideo", "{\"value\":true}"), 200);
    EXPECT_EQ(stream_start.load(), 1);
    frame_after(1000);
    EXPECT_EQ(sent(100), 1);
    EXPECT_EQ(sent(101), 0);
    EXPECT_EQ(ExJsonRequestFn(101, "startVideo", "{\"value\":1}"), 400);
    EXPECT_EQ(ExJsonRequestFn(101, "startAudio", "{\"value\":true}"), 400);
    EXPECT_EQ(ExJsonRequestFn(105, "startVideo", "{\"value\":true}"), 400);
    EXPECT_EQ(ExJsonRequestFn(-1, "startVideo", "{\"value\":true}"), 400);
}

TEST_F(LiveStream, MjpegFramesEvery33MsGoOutEvery200Ms) {
    two_viewers();
    ASSERT_EQ(ExJsonRequestFn(100, "startVideo", "{\"value\":true}"), 200);
    frame_after(1000);
    for (int i = 1; i < 30; ++i) frame_after(33);
    // Sent at 0, 231, 462, 693 and 924 ms.
    EXPECT_EQ(sent(100), 5);
}

struct ErrRow {
    const char *name;
    int code;
    bool video_kept;
};
class LiveStreamSendError : public LiveStream, public ::testing::WithParamInterface<ErrRow> {};

TEST_P(LiveStreamSendError, OnlyThatViewerLosesItsVideo) {
    two_viewers();
    ASSERT_EQ(ExJsonRequestFn(100, "startVideo", "{\"value\":true}"), 200);
    ASSERT_EQ(ExJsonRequestFn(101, "startVideo", "{\"value\":true}"), 200);
    {
        std::lock_guard<std::mutex> lk(kit_.m);
        kit_.send_result[100] = GetParam().code;
    }
    frame_after(1000);
    {
        std::lock_guard<std::mutex> lk(kit_.m);
        kit_.send_result.erase(100);
    }
    frame_after(200);
    EXPECT_EQ(sent(100), GetParam().video_kept ? 1 : 0);
    EXPECT_EQ(sent(101), 2);
}
INSTANTIATE_TEST_SUITE_P(Codes, LiveStreamSendError,
                         ::testing::Values(ErrRow{"BufferFull", VK_AV_BUFFER_FULL, true},
                                           ErrRow{"SessionClosed", VK_AV_SESSION_CLOSED, false},
                                           ErrRow{"InvalidSid", VK_INVALID_SID, false}),
                         CaseName());

TEST_F(LiveStream, AnEleventhSessionIsRefused) {
    g_stream_flag.fetch_or(STREAM_START_REQ);
    {
        std::lock_guard<std::mutex> lk(kit_.m);
        for (int sid = 0; sid <= 10; ++sid) kit_.incoming.push_back(sid);
    }
    ASSERT_TRUE(soon([this] {
        std::lock_guard<std::mutex> lk(kit_.m);
        return kit_.closed.count(10) == 1;
    }));
    ASSERT_TRUE(soon([] { return gOnlineNum.load() == 10; }));
    EXPECT_EQ(tutk_viewer_threads(), 10);
}

TEST_F(LiveStream, TheLightIsSavedOnceAndRestored) {
    g_light_state = 0;
    g_stream_flag.fetch_or(STREAM_START_REQ);
    ASSERT_TRUE(soon([] { return g_light_state.load() == 1; }));
    g_stream_flag.fetch_or(STREAM_START_REQ);
    ASSERT_TRUE(soon([] { return !(g_stream_flag.load() & STREAM_START_REQ); }));
    EXPECT_EQ(g_light_reads.load(), 1);
    g_stream_flag.fetch_or(STREAM_STOP_REQ);
    // The request is taken before the light is put back.
    ASSERT_TRUE(soon([] { return !(g_stream_flag.load() & STREAM_STOP_REQ); }));
    EXPECT_TRUE(soon([] { return g_light_state.load() == 0; }));
    EXPECT_EQ(g_light_reads.load(), 1);
}

TEST_F(LiveStream, AnUnbindTearsDownDespiteOnlineViewersAndForgetsTheIdentity) {
    two_viewers();
    tutk_deinit();
    // The viewers still online bound the wait; then the kit goes and their threads end.
    ASSERT_TRUE(soon([] { return !tutk_inited(); }));
    ASSERT_TRUE(soon([] { return tutk_viewer_threads() == 0 && gOnlineNum.load() == 0; }));
    // The kit stays down without a new identity, and comes up with one.
    const int news = kit_.device_news.load();
    clock_.advance_ms(10'000);
    EXPECT_FALSE(tutk_inited());
    EXPECT_EQ(kit_.device_news.load(), news);
    tutk_set_identity("NEXTUDID", "");
    ASSERT_TRUE(soon([] { return tutk_inited(); }));
    EXPECT_EQ(kit_.device_news.load(), news + 1);
}

// ---- the service's decisions ----------------------------------------------------------------

struct StepCase {
    const char *name;
    live_view view;
    int last;         // the pace's last outcome (RETRY_NONE: never tried)
    uint64_t now_ms;  // the pace allows a try from 60000 on when it failed at 0
    live_step step;
};

// deinit, start, gap, kit, up, net, identity
constexpr live_view kStartWithKit{false, true, false, true, false, true, true};

class LiveNextStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(LiveNextStep, FollowsTheRequestTheKitAndThePace) {
    const StepCase &c = GetParam();
    retry_pace_t pace;
    if (c.last != RETRY_NONE) retry_record(&pace, c.last, 0, LIVE_BRINGUP_RETRY_MS);
    EXPECT_EQ(int(live_next_step(c.view, pace, c.now_ms)), int(c.step));
}

constexpr live_view with(live_view v, bool live_view::*field, bool value) {
    v.*field = value;
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiveNextStep,
    ::testing::Values(
        StepCase{"UnbindFirst", with(kStartWithKit, &live_view::deinit_req, true), -3, 0,
                 live_step::deinit},
        StepCase{"StartTooSoonAfterAStop", with(kStartWithKit, &live_view::in_restart_gap, true),
                 RETRY_NONE, 0, live_step::restart_gap},
        StepCase{"StartBringsTheKitUp", kStartWithKit, RETRY_NONE, 0, live_step::bring_up},
        StepCase{"IdentityAloneBringsItUpOnce", with(kStartWithKit, &live_view::start_req, false),
                 RETRY_NONE, 0, live_step::bring_up},
        StepCase{"NoRetryWithoutAStart", with(kStartWithKit, &live_view::start_req, false), -3,
                 120000, live_step::wait},
        StepCase{"RetryWaitsAMinute", kStartWithKit, -3, 59999, live_step::wait},
        StepCase{"RetryAfterAMinute", kStartWithKit, -3, 60000, live_step::bring_up},
        StepCase{"NoNetworkWaits", with(kStartWithKit, &live_view::net_up, false), RETRY_NONE, 0,
                 live_step::wait},
        StepCase{"NoIdentityWaits", with(kStartWithKit, &live_view::identity, false), RETRY_NONE, 0,
                 live_step::wait},
        StepCase{"StartWithoutAKitIsDropped", with(kStartWithKit, &live_view::kit_present, false),
                 RETRY_NONE, 0, live_step::no_kit},
        StepCase{
            "NoKitNoStartWaits",
            with(with(kStartWithKit, &live_view::kit_present, false), &live_view::start_req, false),
            RETRY_NONE, 0, live_step::wait},
        StepCase{"KitUpAndStartRunsASession", with(kStartWithKit, &live_view::kit_up, true), 0, 0,
                 live_step::session},
        StepCase{"KitUpWithoutStartWaits",
                 with(with(kStartWithKit, &live_view::kit_up, true), &live_view::start_req, false),
                 0, 0, live_step::wait}),
    CaseName());

// ---- bring-ups on the clock seam -------------------------------------------------------------

// Time moves only by the program's own sleeps, and never past a horizon the test sets: a sleep
// that would pass it waits there until the test moves it on.
class GatedClock : public Clock {
  public:
    uint64_t monotonic_ns() override {
        std::lock_guard<std::mutex> lk(m_);
        return now_;
    }
    void sleep_ns(uint64_t ns) override {
        std::unique_lock<std::mutex> lk(m_);
        const uint64_t end = now_ + ns;
        while (end > horizon_) {
            ++parked_;
            parked_at_ = horizon_;
            cv_.notify_all();
            cv_.wait(lk);
            --parked_;
        }
        if (end > now_) now_ = end;
    }
    void open_until_ms(uint64_t ms) {
        std::lock_guard<std::mutex> lk(m_);
        horizon_ = ms * 1'000'000ull;
        cv_.notify_all();
    }
    void open() {
        std::lock_guard<std::mutex> lk(m_);
        horizon_ = UINT64_MAX;
        cv_.notify_all();
    }
    uint64_t now_ms() { return monotonic_ns() / 1'000'000ull; }
    // The service reached the horizon (its next sleep would pass it).
    bool reached() {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::seconds(30),
                            [this] { return parked_ > 0 && parked_at_ == horizon_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t now_ = 5'000'000'000ull;
    uint64_t horizon_ = 5'000'000'000ull;
    int parked_ = 0;
    uint64_t parked_at_ = 0;  // the horizon the last sleeper stopped at
};

std::atomic<int> g_nebula_inits{0};
int k_nebula_init_fails() {
    g_nebula_inits++;
    return -1234;
}

class LiveStreamRetry : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        log_reset();
        g_kit = &kit_;
        kit_struct_ = make_kit();
        kit_struct_.nebula_init = k_nebula_init_fails;
        g_nebula_inits = 0;
        tutk_light_install(&k_light);
        clock_install(&clock_);
        g_net_connect = true;
        g_stream_flag = 0;
        capture_flags = 0;
    }
    void TearDown() override {
        clock_.open();
        tutk_stop_running();
        tutk_set_identity("", "");  // the next test brings its own
        clock_install(nullptr);
        video_kit_install(nullptr);
        tutk_light_install(nullptr);
        g_net_connect = false;
        g_stream_flag = 0;
        capture_flags = 0;
        EXPECT_EQ(chdir(old_cwd_), 0);
    }
    // Starts the service and waits until it rests (it first takes what an earlier service left).
    void start_service() {
        ASSERT_EQ(tutk_run(), 0);
        ASSERT_TRUE(clock_.reached());
    }
    // Lets the program's time run to `ms` after the start and waits until the service got there.
    void run_to(uint64_t ms) {
        clock_.open_until_ms(t0_ + ms);
        ASSERT_TRUE(clock_.reached());
    }
    // As the cloud's live-start and live-stop handlers leave the request bits.
    static void live_start() {
        g_stream_flag.fetch_or(STREAM_START_REQ);
        g_stream_flag.fetch_and(~uint32_t(STREAM_ACTIVE | STREAM_STOP_REQ));
        capture_flags.fetch_or(CAPTURE_LIVE_REQ);
    }
    static void live_stop() {
        g_stream_flag.fetch_or(STREAM_STOP_REQ);
        g_stream_flag.fetch_and(~uint32_t(STREAM_ACTIVE | STREAM_START_REQ));
        capture_flags.fetch_and(~uint32_t(CAPTURE_LIVE_ON | CAPTURE_LIVE_REQ));
    }
    int lines(const std::string &text) const {
        std::string log = root_.read("/tmp/logs/app.log");
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    TempRoot root_;
    char old_cwd_[PATH_MAX] = {};
    FakeKit kit_;
    video_kit kit_struct_{};
    GatedClock clock_;
    uint64_t t0_ = clock_.now_ms();
};

TEST_F(LiveStreamRetry, AFailingBringUpIsTriedOnceAMinuteToldOnceAndEndedByALiveStop) {
    video_kit_install(&kit_struct_);
    start_service();
    tutk_set_identity("FAILINGUDID", "");
    live_start();
    run_to(10 * 60'000);
    // Ten minutes: a try at the start and one a minute after each failure, no more.
    EXPECT_GE(g_nebula_inits.load(), 9);
    EXPECT_LE(g_nebula_inits.load(), 10);
    EXPECT_EQ(lines("[ STREAM ] online: init tutk once"), 1);
    EXPECT_EQ(lines("Nebula_Initialize failed. Exit"), 1);
    EXPECT_EQ(lines("[ STREAM deinit ] done"), 1);
    EXPECT_EQ(lines("[ STREAM ] tutk_init_once failed (-3), retry in 60s"), 1);
    EXPECT_FALSE(tutk_inited());

    // A live stop ends the tries; the next live start tries again within a minute.
    live_stop();
    run_to(12 * 60'000);
    const int tries = g_nebula_inits.load();
    run_to(20 * 60'000);
    EXPECT_EQ(g_nebula_inits.load(), tries);
    live_start();
    run_to(20 * 60'000 + 30'000);
    EXPECT_EQ(g_nebula_inits.load(), tries + 1);
    EXPECT_EQ(lines("Nebula_Initialize failed. Exit"), 1);
}

TEST_F(LiveStreamRetry, ALiveStartWithoutAKitIsToldOnceAndFreesTheCamera) {
    video_kit_install(nullptr);
    start_service();
    tutk_set_identity("NOKITUDID", "");
    live_start();
    run_to(10 * 60'000);
    EXPECT_EQ(g_stream_flag.load() & STREAM_START_REQ, 0u);
    EXPECT_EQ(capture_flags.load() & CAPTURE_LIVE_REQ, 0u) << "the camera may idle again";
    EXPECT_EQ(lines("[ STREAM ] live start: no video kit"), 1);
    EXPECT_EQ(lines("[ STREAM ] online: init tutk once"), 0);
    EXPECT_EQ(lines("[ STREAM ] no video kit on this system"), 0) << "the kit was never called";
    // The next live start is told again, once.
    live_start();
    run_to(20 * 60'000);
    EXPECT_EQ(lines("[ STREAM ] live start: no video kit"), 2);
    EXPECT_EQ(g_stream_flag.load() & STREAM_START_REQ, 0u);
}
}  // namespace
