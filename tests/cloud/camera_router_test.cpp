// The frame router on its own (frames handed in as the capture thread would): photos, the
// time-lapse requests, the live-stream gate, the previews and the H264 key-frame test.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "cloud/camera/camera.h"
#include "cloud/camera/timelapse.h"
#include "cloud/stream/live_stream.h"
#include "lvgl.h"
#include "machine/print/print_timelapse.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// The capture deadlines read the monotonic milliseconds: the test sets them. The recorder's
// thread sleeps between its looks as it does on the system clock (a test clock's sleeps
// would return at once and keep it spinning).
class DeadlineClock : public Clock {
  public:
    uint64_t monotonic_ns() override { return now_.load(); }
    void sleep_ns(uint64_t ns) override {
        timespec req{time_t(ns / 1'000'000'000ull), long(ns % 1'000'000'000ull)};
        nanosleep(&req, nullptr);
    }
    void advance_ms(uint64_t ms) { now_.fetch_add(ms * 1'000'000ull); }

  private:
    std::atomic<uint64_t> now_{1'000'000'000ull};
};

std::vector<uint8_t> jpeg(uint8_t tag) {
    return {0xff, 0xd8, 0xff, 0xe0, tag, tag, 0xff, 0xd9};
}

class Router : public ::testing::Test {
  protected:
    void SetUp() override {
        capture_flags = 0;
        stream_start = 0;
        cam.type = TYPE_MJPEG;
        root_.mkdir("/mnt/capture");
        root_.mkdir("/mnt/path");
    }
    void TearDown() override {
        timelapse_ctx *r = timelapse.exchange(nullptr);
        timelapse_deinit(r);
        capture_flags = 0;
        stream_start = 0;
        cam.type = TYPE_YUYV;
    }
    int feed(std::vector<uint8_t> f, CAM_DATATYPE type = TYPE_MJPEG) {
        return camera_cb(f.data(), int(f.size()), type);
    }
    // A recorder with its thread idle (no layer fed), for the router's one-frame path.
    void open_recorder() {
        timelapse_init_t p{};
        p.layer_total = 100;
        p.fps = 30;
        p.type = 2;
        snprintf(p.video_path, sizeof p.video_path, "/mnt/path/router.mjpeg");
        timelapse = timelapse_init(&p, nullptr, nullptr);
        ASSERT_NE(timelapse.load(), nullptr);
    }

    TempRoot root_;
    DeadlineClock clock_;
    ScopedClock scoped_{clock_};
};

TEST_F(Router, TwoPhotoRequestsBeforeAFrameMakeOnePhoto) {
    capture_flags.fetch_or(CAPTURE_PHOTO_REQ);
    capture_flags.fetch_or(CAPTURE_PHOTO_REQ);
    EXPECT_EQ(feed(jpeg(1)), 1);
    EXPECT_EQ(feed(jpeg(2)), 0);
    const std::vector<uint8_t> first = jpeg(1);
    EXPECT_EQ(root_.read("/mnt/capture/cap_frame.jpg"), std::string(first.begin(), first.end()));
    EXPECT_FALSE(root_.exists("/mnt/capture/cap_frame.jpg.tmp"));
    EXPECT_TRUE(capture_flags.load() & CAPTURE_PHOTO_DONE);
}

TEST_F(Router, APhotoThatCannotBeWrittenIsNotReportedDone) {
    root_.write("/mnt/capture/cap_frame.jpg.tmp/blocker", "");  // the temporary name is a folder
    capture_flags.fetch_or(CAPTURE_PHOTO_REQ);
    feed(jpeg(1));
    EXPECT_FALSE(capture_flags.load() & CAPTURE_PHOTO_DONE);
    EXPECT_FALSE(root_.exists("/mnt/capture/cap_frame.jpg"));
}

TEST_F(Router, AOneFrameRequestPastItsTimeoutIsDropped) {
    open_recorder();
    capture_timeout = Main_GetTime0();
    clock_.advance_ms(1);
    capture_flags.fetch_or(CAPTURE_TL_ONE_FRAME);
    EXPECT_EQ(feed(jpeg(1)), 1);
    EXPECT_FALSE(capture_flags.load() & CAPTURE_TL_ONE_FRAME);
    EXPECT_EQ(timelapse_stats(timelapse).frames_written, 0);
}

TEST_F(Router, AOneFrameRequestInTimeIsWrittenOnce) {
    open_recorder();
    capture_timeout = Main_GetTime0() + 1000;
    capture_flags.fetch_or(CAPTURE_TL_ONE_FRAME);
    feed(jpeg(1));
    feed(jpeg(2));
    EXPECT_FALSE(capture_flags.load() & CAPTURE_TL_ONE_FRAME);
    EXPECT_EQ(timelapse_stats(timelapse).frames_written, 1);
}

TEST_F(Router, TheTimeoutSurvivesTheMillisecondsWrapping) {
    open_recorder();
    // A deadline just past the wrap while the clock is just before it is still ahead.
    clock_.advance_ms(uint32_t(0u - Main_GetTime0() - 10));
    capture_timeout = Main_GetTime0() + 100;
    capture_flags.fetch_or(CAPTURE_TL_ONE_FRAME);
    feed(jpeg(1));
    EXPECT_EQ(timelapse_stats(timelapse).frames_written, 1);
}

TEST_F(Router, RealtimeFramesGoToTheRecorderWithoutARequestBeingUsedUp) {
    capture_flags.fetch_or(CAPTURE_TL_REALTIME);
    EXPECT_EQ(feed(jpeg(1)), 1);  // no recorder: taken and thrown away
    EXPECT_TRUE(capture_flags.load() & CAPTURE_TL_REALTIME);
}

TEST_F(Router, LiveSendsNothingUntilAViewerAsksThenStartsOnTheNextFrame) {
    capture_flags.fetch_or(CAPTURE_LIVE_REQ);
    EXPECT_EQ(feed(jpeg(1)), 1);
    EXPECT_FALSE(capture_flags.load() & CAPTURE_LIVE_ON);
    stream_start = 1;
    feed(jpeg(2));
    EXPECT_TRUE(capture_flags.load() & CAPTURE_LIVE_ON);
    EXPECT_FALSE(capture_flags.load() & CAPTURE_LIVE_REQ);
}

TEST_F(Router, KeepStreamCountsEveryFrameAsUsed) {
    EXPECT_EQ(feed(jpeg(1)), 0);
    capture_flags.fetch_or(CAPTURE_KEEP_STREAM);
    EXPECT_EQ(feed(jpeg(1)), 1);
    EXPECT_EQ(feed({1, 2, 3}, TYPE_H264), 1);
}

// Annex B samples as a camera sends them: parameter sets before a key frame, or a slice alone.
const std::vector<uint8_t> kKeyFrame = {0, 0, 0, 1,    0x67, 0x42, 0x00, 0x1f,
                                        0, 0, 0, 1,    0x68, 0xce, 0x3c, 0x80,
                                        0, 0, 1, 0x65, 0x88, 0x84};
const std::vector<uint8_t> kSliceFrame = {0, 0, 0, 1, 0x41, 0x9a, 0x24, 0x6c};

TEST_F(Router, H264LiveStartsOnlyOnAKeyFrame) {
    cam.type = TYPE_H264;
    stream_start = 1;
    capture_flags.fetch_or(CAPTURE_LIVE_REQ);
    EXPECT_EQ(feed(kSliceFrame, TYPE_H264), 1);
    EXPECT_FALSE(capture_flags.load() & CAPTURE_LIVE_ON);
    feed(kKeyFrame, TYPE_H264);
    EXPECT_TRUE(capture_flags.load() & CAPTURE_LIVE_ON);
}

struct IdrRow {
    const char *name;
    std::vector<uint8_t> bytes;
    bool idr;
};
class KeyFrame : public ::testing::TestWithParam<IdrRow> {};

TEST_P(KeyFrame, FindsAnIdrUnitBehindEitherStartCode) {
    const IdrRow &r = GetParam();
    EXPECT_EQ(h264_has_idr(r.bytes.data(), int(r.bytes.size())), r.idr);
    cam.type = TYPE_H264;
    EXPECT_EQ(is_i_frame(r.bytes.data(), int(r.bytes.size())), r.idr ? 1 : 0);
    cam.type = TYPE_MJPEG;
    EXPECT_EQ(is_i_frame(r.bytes.data(), int(r.bytes.size())), 0);
    cam.type = TYPE_YUYV;
}
INSTANTIATE_TEST_SUITE_P(
    Samples, KeyFrame,
    ::testing::Values(IdrRow{"ParameterSetsThenIdr", kKeyFrame, true},
                      IdrRow{"SliceOnly", kSliceFrame, false},
                      IdrRow{"ThreeByteStartCode", {0, 0, 1, 0x25, 0xb8}, true},
                      IdrRow{"StartCodeAtTheEnd", {0x41, 0, 0, 0, 1}, false},
                      IdrRow{"ShortStartCodeAtTheEnd", {0x41, 0, 0, 1}, false},
                      IdrRow{"Empty", {}, false}, IdrRow{"NoStartCode", {0x65, 0x65, 0x65}, false}),
    CaseName());

TEST_F(Router, AShortYuyvFrameIsDroppedAWholeOneConverted) {
    capture_flags.fetch_or(CAPTURE_HW_PREVIEW);
    cam.type = TYPE_YUYV;
    memset(rgbdata, 7, sizeof rgbdata);
    std::vector<uint8_t> frame(640 * 480 * 2, 128);
    frame[0] = 255;  // the first pixel bright
    EXPECT_EQ(camera_cb(frame.data(), int(frame.size()) - 1, TYPE_YUYV), 1);
    EXPECT_EQ(rgbdata[0], 7);
    EXPECT_EQ(camera_cb(frame.data(), int(frame.size()), TYPE_YUYV), 1);
    // Turned by 90 degrees: source (0, 0) lands at the end of the first row of a 480-wide
    // picture; mid-gray elsewhere.
    const uint8_t *px = rgbdata + (0 * 480 + 479) * 4;
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(rgbdata[0], 128);
}

TEST_F(Router, TheBigPreviewIsNotTurned) {
    capture_flags.fetch_or(CAPTURE_HW_PREVIEW);
    cam.type = TYPE_YUYV_BIG;
    std::vector<uint8_t> frame(1280 * 720 * 2, 128);
    frame[2 * (1280 * 1 + 2)] = 255;  // pixel (2, 1)
    camera_cb(frame.data(), int(frame.size()), TYPE_YUYV_BIG);
    EXPECT_EQ(big_rgbdata[(1280 * 1 + 2) * 4], 255);
    EXPECT_EQ(big_rgbdata[(1280 * 1 + 3) * 4], 128);
}
}  // namespace
