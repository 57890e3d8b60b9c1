// The print's side of the time-lapse at a start: whether the starting print records is decided
// from the setting at the start itself, whatever the start before left; and a start that ends
// before its own recorder leaves the last print's dripping tail recording, its video kept; a
// power-loss resume records on in the video its print began before the cut.
#include "machine/print/print_timelapse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "base/dev_path.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "machine/board/board_replies.h"  // resume_print_need, resume_print_from_file
#include "machine/print/print_job.h"
#include "machine/print/print_zonal.h"
#include "support/case_name.h"
#include "support/child_process.h"  // wait_until
#include "support/stepped_clock.h"
#include "support/temp_root.h"

namespace {
// The recorder as the engine sees it: opened and closed counts, and a first frame written at its
// video path (so a video removed or kept shows).
std::atomic<int> g_opened{0}, g_closed{0};
char g_token;

class TimelapseAtStart : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultConfiguration();
        g_opened = g_closed = 0;
        print_events = print_events_t{};
        print_events.camera_is_valid = [] { return 1; };
        print_events.drel_ota_get_print_id = [] { return uint32_t(1234567890); };
        print_events.timelapse_init = [](const timelapse_init_t *p, timelapse_cb_t,
                                         void *) -> timelapse_ctx * {
            g_opened.fetch_add(1);
            std::ofstream(dev_path(p->video_path), std::ios::app) << "frame";
            return reinterpret_cast<timelapse_ctx *>(&g_token);
        };
        print_events.timelapse_deinit = [](timelapse_ctx *r) {
            if (r) g_closed.fetch_add(1);
        };
        g_zonal_exposure_test = 0;
        root_.mkdir("/mnt/path");
        root_.mkdir("/mnt/capture");
    }
    void TearDown() override {
        print_timelapse_shutdown();
        resume_print_need = 0;
        resume_print_from_file = 0;
        resume_print_video[0] = '\0';
        g_zonal_exposure_test = 0;
        timelapse_open = 0;
        print_events = print_events_t{};
    }
    TempRoot root_;
};

struct StartRow {
    const char *name;
    bool setting;   // Config.Timelapse_Video
    bool zonal;     // the start is the zonal exposure test's
    int left_open;  // timelapse_open as the start before left it
    bool records;
};

class TimelapseDecision : public TimelapseAtStart,
                          public ::testing::WithParamInterface<StartRow> {};

TEST_P(TimelapseDecision, TheSettingDecidesAtEveryStartWhateverTheLastStartLeft) {
    const StartRow &r = GetParam();
    Config.Timelapse_Video = r.setting;
    g_zonal_exposure_test = r.zonal ? 1 : 0;
    timelapse_open = r.left_open;
    print_timelapse_start();
    EXPECT_EQ(timelapse.load() != nullptr, r.records);
    EXPECT_EQ(g_opened.load(), r.records ? 1 : 0);
    EXPECT_EQ(timelapse_open, r.records ? 1 : 0);
    print_timelapse_start_failed();
    EXPECT_EQ(g_closed.load(), g_opened.load());
}

const StartRow kStartRows[] = {
    // A LAN start after the zonal test (or a camera test, or nothing since the program began).
    {"OnAfterAStartThatRecordedNothing", true, false, 0, true},
    {"OnAfterAStartThatRecorded", true, false, 1, true},
    {"OffAfterAStartThatRecorded", false, false, 1, false},
    {"OffAfterAStartThatRecordedNothing", false, false, 0, false},
    {"ZonalTestWithTheSettingOn", true, true, 1, false},
    {"ZonalTestAfterAStartThatRecordedNothing", true, true, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Starts, TimelapseDecision, ::testing::ValuesIn(kStartRows), CaseName());

// A start that ends before its own recorder (a file that does not open, a stop during its
// hand-over) while the last print's dripping tail still records: the tail and its video stay.
TEST_F(TimelapseAtStart, AStartEndedBeforeItsRecorderLeavesTheLastPrintsTailRecording) {
    clock_install(&test_stepped_clock());
    Config.Timelapse_Video = true;
    timelapse_open = 1;
    print_timelapse_start();
    ASSERT_NE(timelapse.load(), nullptr);
    std::string video = timelapse_video_path;
    ASSERT_FALSE(video.empty());
    print_timelapse_finish(true);  // completed: the tail records the dripping and the lift
    ASSERT_TRUE(timelapse_dripping_pending());

    print_timelapse_start_failed();
    EXPECT_EQ(g_closed.load(), 0) << "the last print's tail was closed by a start that opened none";
    EXPECT_TRUE(timelapse_dripping_pending());
    EXPECT_TRUE(root_.exists(video)) << "the completed print's video was removed";
    EXPECT_EQ(timelapse_video_path, video);

    // The next start closes the tail, which then leaves.
    print_timelapse_start();
    EXPECT_EQ(g_closed.load(), 1);
    ASSERT_TRUE(wait_until(
        [] {
            test_stepped_clock().advance_ns(100'000'000ull);
            return worker_threads_running("timelapse tail") == 0;
        },
        60000));
    clock_install(nullptr);
}

// A power-loss resume is the print the cut left: its recorder goes on in the print's video after
// its last whole frame (a frame the cut left unfinished is dropped), and the video stays with the
// print when the resume has no camera or its start ends before the print. A start at a layer is a
// print of its own, with a video of its own.
struct ResumeRow {
    const char *name;
    bool power_loss;  // else a start at a layer (from the file)
    bool camera;
    const char *left;      // the video as the cut left it
    const char *expected;  // the print's video after the start, "" for a new one
};

void PrintTo(const ResumeRow &r, std::ostream *os) {
    *os << r.name;
}

class TimelapseResume : public TimelapseAtStart, public ::testing::WithParamInterface<ResumeRow> {};

TEST_P(TimelapseResume, RecordsOnInThePrintsVideo) {
    const ResumeRow &r = GetParam();
    const std::string kept = "/mnt/path/timelapse_20260101_000000_1234567890.mjpeg";
    root_.write(kept, r.left);
    Config.Timelapse_Video = true;
    if (!r.camera) print_events.camera_is_valid = [] { return 0; };
    resume_print_need = 1;
    resume_print_from_file = r.power_loss ? 0 : 1;
    snprintf(resume_print_video, sizeof resume_print_video, "%s", kept.c_str());
    print_timelapse_start();
    EXPECT_EQ(timelapse.load() != nullptr, r.camera);
    if (!r.expected[0]) {
        EXPECT_NE(timelapse_video_path, kept);
        EXPECT_EQ(root_.read(kept), r.left) << "the print before's video was touched";
        return;
    }
    EXPECT_EQ(timelapse_video_path, kept);
    EXPECT_EQ(root_.read(kept), r.expected);
    print_timelapse_start_failed();
    EXPECT_EQ(root_.read(kept), r.expected) << "the print's video went with a failed start";
}

const ResumeRow kResumeRows[] = {
    {"AfterItsWholeFrames", true, true, "\xFF\xD8one\xFF\xD9",
     "\xFF\xD8one\xFF\xD9"
     "frame"},
    {"AfterAFrameTheCutLeftUnfinished", true, true, "\xFF\xD8one\xFF\xD9\xFF\xD8tw",
     "\xFF\xD8one\xFF\xD9"
     "frame"},
    {"WithoutACameraTheVideoStaysThePrints", true, false, "\xFF\xD8one\xFF\xD9",
     "\xFF\xD8one\xFF\xD9"},
    {"AStartAtALayerHasAVideoOfItsOwn", false, true, "\xFF\xD8one\xFF\xD9", ""},
};
INSTANTIATE_TEST_SUITE_P(Starts, TimelapseResume, ::testing::ValuesIn(kResumeRows), CaseName());
}  // namespace
