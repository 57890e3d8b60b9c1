// The capture thread against the simulated camera on the program's clock: frames reach the
// router, a stalled camera is reopened after 8 s and the hard-reset hook runs on the third
// reopen, an unplugged camera is given up and found again when plugged back in, and neither a
// camera that stops sending frames nor one that answers nothing holds up a control set from
// another thread or the thread's end.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "cloud/camera/camera.h"
#include "lib/camera_sim.h"
#include "support/case_name.h"
#include "support/child_process.h"  // wait_until
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
std::atomic<int> g_frames{0};
std::atomic<int> g_hard_resets{0};
std::mutex g_reopen_m;
std::vector<uint64_t> g_reopen_ms;  // program time of each hard reset

int count_frame(void *, int len, CAM_DATATYPE type) {
    if (len > 0 && type == TYPE_MJPEG) g_frames++;
    return 1;  // used: the stream never idles here
}
void hard_reset() {
    std::lock_guard<std::mutex> lk(g_reopen_m);
    g_reopen_ms.push_back(mono_ms());
    g_hard_resets++;
}

class Supervision : public ::testing::Test {
  protected:
    void SetUp() override {
        g_frames = 0;
        g_hard_resets = 0;
        g_reopen_ms.clear();
        root_.mkdir("/dev");
        ASSERT_EQ(sim_.start(), 0);
        camera_hard_reset_hook = hard_reset;
        ASSERT_EQ(camera_thread_init(30, 640, 480, TYPE_MJPEG, count_frame, nullptr), 0);
    }
    void TearDown() override {
        camera_thread_deinit();
        sim_.stop();
    }
    // Real-time bound for a condition the program reaches on its own stepped time.
    static bool soon(std::function<bool()> pred) { return wait_until(pred, 60000); }

    TempRoot root_;
    CameraSim sim_{root_.at("/dev/video0")};
    ClockStepper stepper_{5};  // five program milliseconds per real one
};

TEST_F(Supervision, FramesReachTheRouterInTheAskedFormat) {
    ASSERT_TRUE(soon([] { return g_frames.load() >= 5; }));
    EXPECT_EQ(camera_is_valid(), 1);
    EXPECT_EQ(sim_.pixelformat(), CameraSim::kFourccMjpeg);
    EXPECT_TRUE(soon([] { return camera_timelapse_stream_on(); }));
}

TEST_F(Supervision, AStalledCameraIsReopenedAndHardResetOnTheThirdReopen) {
    ASSERT_TRUE(soon([] { return g_frames.load() >= 3; }));
    const unsigned connections = sim_.connections();
    const uint64_t stalled_at = mono_ms();
    sim_.set_stalled(true);
    ASSERT_TRUE(soon([&] { return sim_.connections() >= connections + 1; }));
    // No frame for 8 s before the watchdog reopens.
    EXPECT_GE(mono_ms() - stalled_at, 8000u);
    ASSERT_TRUE(soon([] { return g_hard_resets.load() >= 1; }));
    // The reset comes with the third reopen; its connection may follow a moment later.
    EXPECT_TRUE(soon([&] { return sim_.connections() >= connections + 3; }))
        << sim_.connections() << " connections, " << connections << " before the stall";
    {
        std::lock_guard<std::mutex> lk(g_reopen_m);
        EXPECT_GE(g_reopen_ms[0] - stalled_at, 3 * 8000u);
    }
    sim_.set_stalled(false);
    const int frames = g_frames.load();
    EXPECT_TRUE(soon([&] { return g_frames.load() > frames; }));
}

TEST_F(Supervision, AnUnpluggedCameraIsGivenUpAndFoundAgain) {
    ASSERT_TRUE(soon([] { return g_frames.load() >= 3; }));
    sim_.set_unplugged(true);
    ASSERT_TRUE(soon([] { return camera_is_valid() == 0; }));
    EXPECT_TRUE(soon([] { return !camera_timelapse_stream_on(); }));
    // Given up after eleven failed captures in a row; then an open is tried every 2 s.
    const std::string log_path = "/tmp/logs/app.log";
    const uint64_t gone = mono_ms();
    ASSERT_TRUE(soon([&] { return mono_ms() >= gone + 20000; }));
    std::string log = root_.read(log_path);
    size_t last_failure = log.find("[ CAMERA failed times ] 10\n");
    EXPECT_NE(last_failure, std::string::npos);
    EXPECT_EQ(log.find("[ CAMERA failed times ] 11"), std::string::npos);
    EXPECT_GT(log.find("camera read data failed, restart camera."), last_failure);
    size_t tries = 0;
    for (size_t at = log.find("[ camera try reinit ]"); at != std::string::npos;
         at = log.find("[ camera try reinit ]", at + 1))
        ++tries;
    EXPECT_GE(tries, 9u);  // 20 s of program time at one try per 2 s
    EXPECT_LE(tries, 11u);
    const unsigned connections = sim_.connections();
    sim_.set_unplugged(false);
    ASSERT_TRUE(soon([] { return camera_is_valid() == 1; }));
    EXPECT_GT(sim_.connections(), connections);
    const int frames = g_frames.load();
    EXPECT_TRUE(soon([&] { return g_frames.load() > frames; }));
}

// Runs `fn` on a thread of its own; true when it ended within the real-time bound (a run that
// did not is left to the test binary's end).
bool ends(void (*fn)()) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([fn, done] {
        fn();
        *done = true;
    });
    if (!wait_until([&] { return done->load(); }, 60000)) {
        t.detach();
        return false;
    }
    t.join();
    return true;
}

enum class Fault { Stalled, Hung };
struct FaultCase {
    const char *name;
    Fault fault;
};
void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.name;
}

class SupervisionFault : public Supervision, public ::testing::WithParamInterface<FaultCase> {};

// The time-lapse's close sets the camera's controls while the capture thread waits for a frame:
// the answer to the control, read by the one, must not leave the other waiting for good on a
// frame that is not coming, and a camera that answers nothing fails the control in its time.
TEST_P(SupervisionFault, NeitherAControlSetNorTheThreadsEndWaitsForTheCamera) {
    ASSERT_TRUE(soon([] { return g_frames.load() >= 3; }));
    if (GetParam().fault == Fault::Stalled)
        sim_.set_stalled(true);
    else
        sim_.set_frozen(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ends([] { camera_set_auto_exposure(1); })) << "control set " << i;
    EXPECT_TRUE(ends(camera_thread_deinit)) << "the capture thread did not end";
    sim_.set_frozen(false);
    sim_.set_stalled(false);
}

INSTANTIATE_TEST_SUITE_P(Table, SupervisionFault,
                         ::testing::Values(FaultCase{"FramesStop", Fault::Stalled},
                                           FaultCase{"NothingAnswers", Fault::Hung}),
                         CaseName());

TEST_F(Supervision, ATypeSwitchReopensInTheNewFormat) {
    ASSERT_TRUE(soon([] { return g_frames.load() >= 2; }));
    camera_thread_set_type(TYPE_YUYV);
    ASSERT_TRUE(soon([] { return cam.type.load() == TYPE_YUYV; }));
    EXPECT_TRUE(soon([&] { return sim_.pixelformat() == CameraSim::kFourccYuyv; }));
}
}  // namespace

TEST_F(Supervision, AnAbsentCameraIsProbedAboutEveryFiveSeconds) {
    camera_thread_deinit();
    sim_.set_unplugged(true);
    ASSERT_EQ(camera_thread_init(30, 640, 480, TYPE_MJPEG, count_frame, nullptr), 0);
    const uint64_t started = mono_ms();
    ASSERT_TRUE(soon([&] { return mono_ms() >= started + 12000; }));
    EXPECT_EQ(camera_is_valid(), 0);
    const uint64_t plugged = mono_ms();
    sim_.set_unplugged(false);
    ASSERT_TRUE(soon([] { return camera_is_valid() == 1; }));
    // One try in five one-second passes: found within about five seconds.
    EXPECT_LE(mono_ms() - plugged, 6500u);
}
