// The time-lapse of a print cut by a power cut, with the printer and its peers as processes
// (glint-cloud with the phone app, glint-sim with its camera, glintpanel) started again on the
// same root. A cut print that is not resumed keeps its video in its history row. A resumed print
// is the print it was: its video goes on in the one file the cut left (its frames first), which
// history names and the cloud gets, and the cloud hears of the cut and of the resume under the
// print's own id and start.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/history_rows.h"
#include "support/slurp.h"
#include "support/whole_printer.h"

namespace fs = std::filesystem;

namespace {
constexpr const char *kOffer = "[ resume ] power-loss resume offer";
constexpr uint32_t kLayers = 40;

class CutPrintVideo : public WholePrinter {
  protected:
    void SetUp() override {
        start({"cutvideo",
               "a1b2c3d4e5fa",
               "0000a1b2c3d4e5fa",
               "first_use=0\nfile_check=0\nvat_stir=0\nheater=0\ntimelapse_video=1\n",
               {},
               "主页建构 done"});
        // The time-lapse needs the camera, which opens a few seconds after the start.
        ASSERT_TRUE(wait_log("cam opened")) << log();
    }
    // The last layer the board keeps of its job (0: none).
    int kept_layer() { return atoi(slurp(root_ / "sim-board-job").c_str()); }
    // The time-lapse videos in local storage.
    std::vector<fs::path> videos() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(root_ / "mnt/path", ec))
            if (e.path().filename().string().rfind("timelapse_", 0) == 0) out.push_back(e.path());
        return out;
    }
    // The print's first report while it prints.
    PrintReport printing(const std::string &file) {
        for (const std::string &t : phone_->received()) {
            PrintReport r = print_report(t);
            if (r.state == "print" && r.file == file && !r.print_id.empty()) return r;
        }
        return {};
    }
    // A print of `file` runs with its video holding frames and the board a few layers on, then
    // the power goes; the printer starts again and offers the resume. The video as the cut
    // left it into `left`.
    void print_and_cut(const std::string &file, std::string *left) {
        write_print(root_ / "mnt/path" / file, kLayers);
        ASSERT_EQ(lan({{kLanStart, R"({"Filename":"/local/)" + file + R"("})"}})[0], 0) << log();
        ASSERT_TRUE(wait_until(
            [&] {
                std::vector<fs::path> v = videos();
                std::error_code ec;
                return kept_layer() >= 3 && v.size() == 1 && fs::file_size(v[0], ec) > 0;
            },
            kLongMs))
            << log();
        ASSERT_TRUE(wait_until([&] { return !printing(file).print_id.empty(); }, kLongMs)) << log();
        ASSERT_NO_FATAL_FAILURE(restart_after(SIGKILL, "主页建构 done", [&] {
            ASSERT_EQ(videos().size(), 1u);
            *left = slurp(videos()[0]);
        }));
        ASSERT_TRUE(wait_log(kOffer)) << log();
    }
    size_t cut_at_ = 0;  // the phone's messages before the cut
};

TEST_F(CutPrintVideo, ACutPrintNotResumedKeepsItsVideoInHistory) {
    std::string left;
    ASSERT_NO_FATAL_FAILURE(print_and_cut("part.vxm", &left));
    ASSERT_FALSE(left.empty());
    ASSERT_TRUE(tap_box(false)) << log();  // Cancel
    ASSERT_TRUE(wait_log("left by the power cut closed as an error")) << log();
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u) << log();
    EXPECT_EQ(rows[0].video, "timelapse.h264") << "the row does not name the video recorded";
    EXPECT_EQ(videos().size(), 1u);
}

TEST_F(CutPrintVideo, AResumedPrintIsOneVideoUnderItsOwnIdAndStart) {
    std::string left;
    ASSERT_NO_FATAL_FAILURE(print_and_cut("part.vxm", &left));
    const PrintReport before = printing("part.vxm");
    const fs::path video = videos()[0];
    EXPECT_NE(video.filename().string().find("_" + before.print_id + ".mjpeg"), std::string::npos)
        << video;
    // The cut is told under the print's id and start, in the state reported.
    ASSERT_TRUE(phone_->wait_for(
        [&](const std::vector<std::string> &got) {
            for (const PrintReport &p : reports_from(got, cut_at_))
                if (p.state == "PrintInterruptedDetect") return true;
            return false;
        },
        std::chrono::milliseconds(kLongMs)))
        << log();
    for (const PrintReport &p : reports_from(phone_->received(), cut_at_)) {
        if (p.state != "PrintInterruptedDetect") continue;
        EXPECT_EQ(p.print_id, before.print_id);
        EXPECT_EQ(p.start_time, before.start_time);
    }

    // The camera of the new run opens a few seconds after its start.
    ASSERT_TRUE(wait_log("cam opened")) << log();
    const size_t resumed = phone_->received().size();
    ASSERT_TRUE(tap_box(true)) << log();  // Resume
    ASSERT_TRUE(wait_log("-> RESUME_PRINT")) << log();
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    // The dripping wait skipped, the video goes to the cloud.
    ASSERT_TRUE(wait_until(
        [&] {
            if (!tap(640, 518)) return false;
            return slurp(top_ / "cloud.out").find("PUT /sim-upload/video") != std::string::npos;
        },
        kLongMs))
        << slurp(top_ / "cloud.out") << log();
    ASSERT_TRUE(wait_log("[ VIDEO ] UPLOAD SUCCESS")) << log();

    // Its reports since the resume: the print's own id and start.
    bool printed = false;
    for (const PrintReport &p : reports_from(phone_->received(), resumed)) {
        if (p.state != "print" && p.state != "done") continue;
        printed = true;
        EXPECT_EQ(p.print_id, before.print_id) << p.state;
        EXPECT_EQ(p.start_time, before.start_time) << p.state;
    }
    EXPECT_TRUE(printed);
    // One video: the frames from before the cut (up to its last whole one), then the resume's.
    ASSERT_EQ(videos().size(), 1u);
    EXPECT_EQ(videos()[0], video);
    const std::string whole = left.substr(0, left.rfind("\xFF\xD9") + 2);
    const std::string now = slurp(video);
    EXPECT_GT(now.size(), whole.size());
    EXPECT_EQ(now.compare(0, whole.size(), whole), 0) << "the frames before the cut are gone";
    EXPECT_NE(slurp(top_ / "cloud.out").find("printId=" + before.print_id), std::string::npos)
        << slurp(top_ / "cloud.out");
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u) << log();
    EXPECT_EQ(rows[0].state, 2);
    EXPECT_EQ(rows[0].video, "timelapse.h264");
}
}  // namespace
