// The live stream service against a scripted video kit: viewers come through the listener,
// frames go only to the viewers that asked, MJPEG is sent at most every 200 ms, send errors
// end one viewer's video, an eleventh session is refused, the light is saved once and
// restored, and an unbind tears the kit down and forgets the identity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.h"
#include "cloud/stream/live_stream.h"
#include "platform/net_iface.h"
#include "platform/video_kit.h"
#include "support/case_name.h"
#include "support/child_process.h"  // wait_until
#include "support/temp_root.h"

namespace {
// Program time stands until the test moves it; sleeps yield a little real time.
class HeldClock : public Clock {
  public:
    uint64_t monotonic_ns() override { return now_.load(); }
    void sleep_ns(uint64_t) override {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    void advance_ms(uint64_t ms) { now_.fetch_add(ms * 1'000'000ull); }

  private:
    std::atomic<uint64_t> now_{7'000'000'000ull};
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
    ASSERT_TRUE(soon([] { return !(g_stream_flag.load() & STREAM_STOP_REQ); }));
    EXPECT_EQ(g_light_state.load(), 0);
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
}  // namespace
