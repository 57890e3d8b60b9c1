// The time-lapse recorder: the gap table, the free-space guards at the start and during a
// recording, write errors, and the ending shots on a clock the test holds.
#include "cloud/camera/timelapse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// Time stands until the test moves it; a sleep only yields, so the recorder's 10 ms poll
// spins without moving the program's time. The sleeps are counted so that a test can wait
// for the recorder to have made whole passes.
class HeldClock : public Clock {
  public:
    uint64_t monotonic_ns() override { return now_.load(); }
    // The requested duration is ignored, so a sleep does not bring the next due shot nearer. The
    // count changes under the mutex, and the waiter is notified after it is released so that it
    // does not wake into a held lock.
    void sleep_ns(uint64_t) override {
        {
            std::lock_guard<std::mutex> lk(m_);
            ++sleeps_;
        }
        cv_.notify_all();
        std::this_thread::yield();
    }
    // One millisecond is 1,000,000 ns. Nobody is woken by this; the recorder sees the new time at
    // its next poll, so a test follows it with settle() or a wait for an event.
    void advance_ms(uint64_t ms) { now_.fetch_add(ms * 1'000'000ull); }
    // Waits until the recorder thread has slept three more times (two full passes).
    void settle() {
        std::unique_lock<std::mutex> lk(m_);
        // The first of the three sleeps may end a pass that began before this call, with the old
        // state. The two passes after it start later and see what the test has set. The wait has
        // no time limit, so a recorder must be running.
        const uint64_t until = sleeps_ + 3;
        cv_.wait(lk, [&] { return sleeps_ >= until; });
    }

  private:
    std::atomic<uint64_t> now_{5'000'000'000ull};
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t sleeps_ = 0;
};

// The free space the statvfs seam reports, and a write error to inject.
std::atomic<long> g_free_mb{1000};
std::atomic<int> g_write_errno{0};

// With blocks of 1 MiB the number of available blocks is the free space in MiB: 300 blocks are 300
// MiB. Both size fields are equal, so the result is the same whichever one the reader multiplies
// by.
int fake_statvfs(const char *, struct statvfs *st) {
    memset(st, 0, sizeof *st);
    st->f_frsize = 1 << 20;
    st->f_bsize = 1 << 20;
    st->f_bavail = fsblkcnt_t(g_free_mb.load());
    return 0;
}
// A non-zero g_write_errno makes the write fail as a real one would, with no items written and
// errno set. With zero the data goes to the real file.
size_t fake_fwrite(const void *data, size_t size, size_t n, FILE *f) {
    if (int e = g_write_errno.load()) {
        errno = e;
        return 0;
    }
    return ::fwrite(data, size, n, f);
}
// Opening and closing stay real, so that video() can read back what the recorder wrote.
const timelapse_io_t k_fake_io = {fake_statvfs, ::fopen, fake_fwrite, ::fclose};

// Records the recorder's events.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> seen;

    // The recorder calls this with the context given to timelapse_init. Events may arrive on its
    // thread while the test reads them, so seen is touched under the mutex.
    static void cb(void *ctx, int event) {
        auto *self = static_cast<Events *>(ctx);
        {
            std::lock_guard<std::mutex> lk(self->m);
            self->seen.push_back(event);
        }
        self->cv.notify_all();
    }
    // A count at this moment. To show that an event did not come, let the recorder make its passes
    // with settle() first.
    int count(int event) {
        std::lock_guard<std::mutex> lk(m);
        int n = 0;
        for (int e : seen) n += e == event;
        return n;
    }
    // Waits (bounded in real time, the recorder polls on its own) for `n` events of a kind.
    bool wait_for(int event, int n) {
        std::unique_lock<std::mutex> lk(m);
        // Events that arrived before the call count too, and more than n is also a success. The
        // limit of 20 seconds runs on the real clock, not on the held one, so a missing event
        // gives false instead of a hang.
        return cv.wait_for(lk, std::chrono::seconds(20), [&] {
            int c = 0;
            for (int e : seen) c += e == event;
            return c >= n;
        });
    }
};

constexpr int kMjpeg = 2, kH264 = 1;

class Recorder : public ::testing::Test {
  protected:
    // The clock and the file functions are installed before a test opens a recorder, whose thread
    // uses them from its start. The two globals are reset because they outlive a single test.
    void SetUp() override {
        clock_install(&clock_);
        g_free_mb = 1000;
        g_write_errno = 0;
        timelapse_io_install(&k_fake_io);
        root_.mkdir("/mnt/path");
    }
    // The recorder goes first, while the clock and file functions it uses are still installed. In
    // tests that open none through open(), rec_ is null here, so timelapse_deinit has to accept
    // null.
    void TearDown() override {
        timelapse_deinit(rec_);
        timelapse_io_install(nullptr);
        clock_install(nullptr);
    }
    // Keeps the recorder in rec_ for TearDown, so a test may call this once. The result is null
    // when the recorder refuses to start.
    timelapse_ctx *open(int layers, int transition, int type = kMjpeg) {
        timelapse_init_t p{};
        p.layer_total = layers;
        p.transition = transition;
        p.fps = 30;
        p.type = type;
        snprintf(p.video_path, sizeof p.video_path, "/mnt/path/timelapse_test_1000000001.mjpeg");
        rec_ = timelapse_init(&p, Events::cb, &events_);
        return rec_;
    }
    std::string video() { return root_.read("/mnt/path/timelapse_test_1000000001.mjpeg"); }

    TempRoot root_;
    HeldClock clock_;
    Events events_;
    timelapse_ctx *rec_ = nullptr;
};

struct GapRow {
    const char *name;
    int layers, transition, capture_gap, tran_gap;
};
class RecorderGaps : public ::testing::TestWithParam<GapRow> {};

// At 30 frames a second, eight seconds make the 240 frames checked below.
TEST_P(RecorderGaps, EightSecondsOfVideoAtThirtyFrames) {
    const GapRow &r = GetParam();
    timelapse_gaps_t g = timelapse_gaps(r.layers, r.transition, 30);
    EXPECT_EQ(g.capture_gap, r.capture_gap);
    EXPECT_EQ(g.tran_gap, r.tran_gap);
    EXPECT_EQ(g.max_frames, 240);
}
// The gap is rounded up so that the frames fit: 1000 layers at a gap of 4 would make 250 frames,
// so it is 5. With 90 transition layers, 910 remain and a gap of 4 is enough; the 90 at a gap of 3
// make 30 frames, one second.
INSTANTIATE_TEST_SUITE_P(Layers, RecorderGaps,
                         ::testing::Values(GapRow{"Layers240", 240, 0, 1, 1},
                                           GapRow{"Layers241", 241, 0, 2, 1},
                                           GapRow{"Layers480", 480, 0, 2, 1},
                                           GapRow{"Layers1000", 1000, 0, 5, 1},
                                           GapRow{"Transition90", 1000, 90, 4, 3},
                                           GapRow{"TransitionBelowFps", 100, 20, 1, 1}),
                         CaseName());

struct SpaceRow {
    const char *name;
    long free_mb;
    bool records;
};
class RecorderStartSpace : public Recorder, public ::testing::WithParamInterface<SpaceRow> {};

TEST_P(RecorderStartSpace, RecordsFromThreeHundredMebibytes) {
    // Set before open(), because the start itself measures the free space.
    g_free_mb = GetParam().free_mb;
    EXPECT_EQ(open(100, 0) != nullptr, GetParam().records);
}
INSTANTIATE_TEST_SUITE_P(Free, RecorderStartSpace,
                         ::testing::Values(SpaceRow{"Exactly300", 300, true},
                                           SpaceRow{"Only299", 299, false},
                                           SpaceRow{"Plenty", 5000, true}),
                         CaseName());

TEST_F(Recorder, FewerLayersThanTheTransitionMakeNoVideo) {
    EXPECT_EQ(open(10, 20), nullptr);
}

TEST_F(Recorder, TransitionZeroGoesStraightToTheMiddle) {
    ASSERT_NE(open(240, 0), nullptr);
    // The state is read right after this call without waiting, so the update itself must change
    // it. The request for a frame comes from the recorder's thread and has to be waited for.
    timelapse_update(rec_, 0);
    EXPECT_EQ(timelapse_stats(rec_).state, 2);  // middle
    ASSERT_TRUE(events_.wait_for(TIMELAPSE_EVENT_FRAME_CAPTURE, 1));
}

TEST_F(Recorder, MiddleLayersAskForAFrameOnlyOnTheGap) {
    ASSERT_NE(open(480, 0), nullptr);  // gap 2
    timelapse_update(rec_, 3);
    timelapse_update(rec_, 4);
    ASSERT_TRUE(events_.wait_for(TIMELAPSE_EVENT_FRAME_CAPTURE, 1));
    timelapse_update(rec_, 5);
    clock_.settle();  // an odd layer must not ask
    // Exactly one event covers both odd layers: 3 before the request for layer 4, and 5 after it.
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_FRAME_CAPTURE), 1);
}

TEST_F(Recorder, LowSpaceStopsWritingButFramesAreStillTaken) {
    ASSERT_NE(open(100, 0), nullptr);
    const char frame[] = "\xff\xd8jpeg\xff\xd9";
    // Lowered after the opening, which would have refused less than 300. The 30th frame is still
    // written, then the measurement turns writing off, and the 31st is accepted but not stored.
    g_free_mb = 29;  // measured every 30th written frame
    for (int i = 0; i < 30; ++i) ASSERT_EQ(one_frame_capture(rec_, frame, sizeof frame), 1);
    EXPECT_EQ(timelapse_stats(rec_).write_disabled, 1);
    EXPECT_EQ(one_frame_capture(rec_, frame, sizeof frame), 1);
    EXPECT_EQ(timelapse_stats(rec_).frames_written, 30);
    // sizeof counts the terminating zero, so a frame has 9 bytes and the file 270. The recorder is
    // still open here, so the data must have left its buffers already.
    EXPECT_EQ(video().size(), 30 * sizeof frame);
}

// Older videos may be trimmed only once the new one holds a frame: the recorder says so once,
// at its first written frame, not at its opening nor when a write failed.
TEST_F(Recorder, TheFirstWrittenFrameIsToldOnce) {
    ASSERT_NE(open(100, 0), nullptr);
    const char frame[] = "frame";
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_FIRST_FRAME), 0) << "told at the opening";
    // EIO loses one frame without stopping the recorder. An error that ends writing for good would
    // leave no later frame to announce.
    g_write_errno = EIO;
    one_frame_capture(rec_, frame, sizeof frame);
    g_write_errno = 0;
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_FIRST_FRAME), 0) << "told for a frame not written";
    for (int i = 0; i < 3; ++i) one_frame_capture(rec_, frame, sizeof frame);
    // Counted without a wait: the event has to be sent within one_frame_capture, before it
    // returns.
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_FIRST_FRAME), 1);
}

// The counterpart of 29 MiB: 30 is the lowest value that keeps writing. The 31st frame lies beyond
// the measurement at the 30th and shows that it was passed.
TEST_F(Recorder, ThirtyMebibytesKeepWriting) {
    ASSERT_NE(open(100, 0), nullptr);
    const char frame[] = "frame";
    g_free_mb = 30;
    for (int i = 0; i < 31; ++i) one_frame_capture(rec_, frame, sizeof frame);
    EXPECT_EQ(timelapse_stats(rec_).write_disabled, 0);
    EXPECT_EQ(timelapse_stats(rec_).frames_written, 31);
}

struct WriteErrRow {
    const char *name;
    int err;
    bool stops;
};
class RecorderWriteError : public Recorder, public ::testing::WithParamInterface<WriteErrRow> {};

// Both frames are accepted whatever the error. The second is offered with the error gone, so its
// fate tells the cases apart: after ENOSPC nothing is written, after EIO one frame is.
TEST_P(RecorderWriteError, FullOrReadOnlyStopsForGoodOtherErrorsLoseOneFrame) {
    ASSERT_NE(open(100, 0), nullptr);
    const char frame[] = "frame";
    g_write_errno = GetParam().err;
    EXPECT_EQ(one_frame_capture(rec_, frame, sizeof frame), 1);
    g_write_errno = 0;
    EXPECT_EQ(one_frame_capture(rec_, frame, sizeof frame), 1);
    EXPECT_EQ(timelapse_stats(rec_).write_disabled, GetParam().stops ? 1 : 0);
    EXPECT_EQ(timelapse_stats(rec_).frames_written, GetParam().stops ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(Errors, RecorderWriteError,
                         ::testing::Values(WriteErrRow{"DiskFull", ENOSPC, true},
                                           WriteErrRow{"ReadOnly", EROFS, true},
                                           WriteErrRow{"InputOutput", EIO, false}),
                         CaseName());

TEST_F(Recorder, AnH264FrameNeedsTheSecondKeyFrameOfTheRequest) {
    ASSERT_NE(open(100, 0, kH264), nullptr);
    // After the start code 0, 0, 0, 1 comes the NAL header, whose low five bits are the type: 0x65
    // & 0x1f = 5 is a key frame, and 0x41 & 0x1f = 1 is not.
    const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x80};
    const uint8_t p[] = {0, 0, 0, 1, 0x41, 0x9a};
    EXPECT_EQ(one_frame_capture(rec_, p, sizeof p), 0);
    EXPECT_EQ(one_frame_capture(rec_, idr, sizeof idr), 0);
    EXPECT_EQ(one_frame_capture(rec_, idr, sizeof idr), 1);
    EXPECT_EQ(timelapse_stats(rec_).frames_written, 1);
}

// The capture thread hands frames over while the recorder's thread asks for the next ones: the
// key-frame count of a request is shared by the two.
TEST_F(Recorder, FramesFromTheCaptureThreadWhileTheRecorderAsksForMore) {
    ASSERT_NE(open(480, 0, kH264), nullptr);  // gap 2
    const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x80};
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread capture([&] {
        // After stop the loop goes on until a frame has been taken, so the check for more than
        // zero does not depend on thread timing. The limit of 4000 ends it even if none is
        // accepted.
        for (int i = 0; i < 4000 && (!stop.load() || taken.load() == 0); ++i)
            taken += one_frame_capture(rec_, idr, sizeof idr);
    });
    bool asked = true;
    // With a gap of 2, layers 2, 4 and so on to 20 each ask once, so layer / 2 requests are due by
    // then. Waiting for each one keeps two requests from merging.
    for (int layer = 2; layer <= 20 && asked; layer += 2) {
        timelapse_update(rec_, layer);
        asked = events_.wait_for(TIMELAPSE_EVENT_FRAME_CAPTURE, layer / 2);
    }
    stop = true;
    capture.join();
    // The result is asserted after the join, because leaving the test with a joinable std::thread
    // would end the program.
    ASSERT_TRUE(asked);
    EXPECT_GT(taken.load(), 0);
    // Each frame reported as taken must have been written once, with none lost between the two
    // threads.
    EXPECT_EQ(timelapse_stats(rec_).frames_written, taken.load());
}

TEST_F(Recorder, NegativeDropDropsNothing) {
    ASSERT_NE(open(10, 0), nullptr);
    timelapse_ending_drop_next(rec_, -3);
    // Layer 10 of 10 starts the ending. The clock stands still, so if the first shot were dropped
    // no other would fall due and the wait for a frame would fail.
    timelapse_update(rec_, 10);
    EXPECT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_START, 1));
    EXPECT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_FRAME, 1));
}

TEST_F(Recorder, EndingShotsKeepTheirGapAndResumeShootsAtOnce) {
    ASSERT_NE(open(10, 0), nullptr);
    timelapse_ending_shot_gap_set(rec_, 0);  // 100 ms
    timelapse_update(rec_, 10);
    ASSERT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_FRAME, 1));
    // 99 ms is one short of the gap and must give no shot; the single millisecond added later
    // completes the 100.
    clock_.advance_ms(99);
    clock_.settle();
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_ENDING_FRAME), 1);
    clock_.advance_ms(1);
    ASSERT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_FRAME, 2));

    timelapse_ending_capture_pause(rec_);
    // Ten gaps of 100 ms pass during the pause without a shot.
    clock_.advance_ms(1000);
    clock_.settle();
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_ENDING_FRAME), 2);
    timelapse_ending_shot_gap_set(rec_, 300);
    timelapse_ending_drop_next(rec_, 1);
    timelapse_ending_capture_resume(rec_);
    // The first due shot after the resume is dropped, the next one comes a gap later.
    clock_.settle();
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_ENDING_FRAME), 2);
    clock_.advance_ms(300);
    EXPECT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_FRAME, 3));
}

TEST_F(Recorder, ResumeWithoutDropShootsAtOnce) {
    ASSERT_NE(open(10, 0), nullptr);
    // A minute's gap on a clock that does not move means that the second shot can come from the
    // resume alone.
    timelapse_ending_shot_gap_set(rec_, 60'000);
    timelapse_update(rec_, 10);
    ASSERT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_FRAME, 1));
    timelapse_ending_capture_pause(rec_);
    timelapse_ending_capture_resume(rec_);
    EXPECT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_FRAME, 2));
}

TEST_F(Recorder, DeinitClosesTheEndingAndEndsTheStream) {
    // Built by hand because keep_stream is needed and the test ends the recorder itself. rec_
    // stays null, so TearDown does not release it a second time.
    timelapse_init_t p{};
    p.layer_total = 10;
    p.fps = 30;
    p.type = kMjpeg;
    p.keep_stream = 1;
    snprintf(p.video_path, sizeof p.video_path, "/mnt/path/v.mjpeg");
    timelapse_ctx *r = timelapse_init(&p, Events::cb, &events_);
    ASSERT_NE(r, nullptr);
    timelapse_update(r, 10);
    ASSERT_TRUE(events_.wait_for(TIMELAPSE_EVENT_ENDING_START, 1));
    timelapse_deinit(r);
    // No wait is needed: timelapse_deinit must have delivered the closing events by the time it
    // returns.
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_STREAM_KEEP_START), 1);
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_ENDING_END), 1);
    EXPECT_EQ(events_.count(TIMELAPSE_EVENT_STREAM_KEEP_END), 1);
}
}  // namespace
