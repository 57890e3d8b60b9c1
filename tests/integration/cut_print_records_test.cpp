// What the records say of a print cut by the program's exit or a power cut, with the printer and
// its peers as processes (glint-cloud with the phone app, glint-sim, glintpanel) started again
// on the same root. A print cut at a layer and then not resumed (the offer declined, or the
// file changed while the printer was off) keeps in its history row the layer it reached (and,
// cut by an exit, its time), and the cloud is told its end under the print's own id. A resume
// goes on in the cut print's history row and under its cloud id, whether the file is found where
// it was, on the stick that came back under another name, or as a copy of the same name in local
// storage.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/history_rows.h"
#include "support/lan_upload.h"
#include "support/slurp.h"
#include "support/whole_printer.h"

namespace fs = std::filesystem;

namespace {
constexpr const char *kOffer = "[ resume ] power-loss resume offer";
constexpr uint32_t kLayers = 40;

class CutPrint : public WholePrinter {
  protected:
    void SetUp() override {
        start({"cut",
               "a1b2c3d4e5f9",
               "0000a1b2c3d4e5f9",
               "first_use=0\nfile_check=0\nvat_stir=0\nheater=0\n",
               {},
               "主页建构 done"});
    }
    // The last layer the board keeps of its job (0: none).
    int kept_layer() { return atoi(slurp(root_ / "sim-board-job").c_str()); }
    // The id the phone's reports gave the print of `file`.
    std::string reported_id(const std::string &file) {
        std::string id;
        for (const std::string &t : phone_->received()) {
            PrintReport r = print_report(t);
            if (r.state == "print" && r.file == file && !r.print_id.empty()) id = r.print_id;
        }
        return id;
    }
    // The cloud's record of the last print: the last report that named a file.
    PrintReport cloud_record() { return print_report(slurp(top_ / "cloud/last-print.json")); }
    // A slicer's upload of `name` under way: the first `half` bytes of twice as many sent, the
    // upload left open. The answer's code.
    std::string upload_first_half(const std::string &name, size_t half) {
        return lan_upload_chunk(lan_port(), name, std::string(half, 'x'), 2 * half, "cut-upload");
    }
    // Runs the print until the board has done a few layers, then cuts it with `sig`;
    // `while_off` runs while the printer is off; it starts again and the offer stands.
    void cut_at_a_few_layers(int sig, const std::function<void()> &while_off = {}) {
        ASSERT_TRUE(wait_until([&] { return kept_layer() >= 3; }, kLongMs)) << log();
        ASSERT_NO_FATAL_FAILURE(restart_after(sig, "主页建构 done", while_off));
        ASSERT_TRUE(wait_log(kOffer)) << log();
    }
};

enum class NotResumed { Declined, FileChanged };

struct CutRow {
    const char *name;
    int signal;
    NotResumed how;
};

void PrintTo(const CutRow &r, std::ostream *os) {
    *os << r.name;
}

class CutNotResumed : public CutPrint, public ::testing::WithParamInterface<CutRow> {};

TEST_P(CutNotResumed, KeepsItsLayersAndTellsTheCloudItsEnd) {
    const CutRow &r = GetParam();
    write_print(root_ / "mnt/path/part.vxm", kLayers);
    ASSERT_EQ(phone_print("part.vxm"), 200) << log();
    ASSERT_TRUE(wait_until([&] { return !reported_id("part.vxm").empty(); }, kLongMs)) << log();
    const std::string id = reported_id("part.vxm");
    // A few seconds of print time, for the exit's checkpoint to keep.
    ASSERT_TRUE(phone_->wait_for(
        [](const std::vector<std::string> &got) {
            for (const std::string &t : got)
                if (print_report(t).state == "print" && print_report(t).time_used >= 2) return true;
            return false;
        },
        std::chrono::milliseconds(kLongMs)))
        << log();
    ASSERT_NO_FATAL_FAILURE(cut_at_a_few_layers(r.signal, [&] {
        // Another slicing under the name, one layer more.
        if (r.how == NotResumed::FileChanged) write_print(root_ / "mnt/path/part.vxm", kLayers + 1);
    }));
    const int kept = kept_layer();
    ASSERT_GE(kept, 3);
    ASSERT_LT(kept, int(kLayers));
    const size_t before = phone_->received().size();
    if (r.how == NotResumed::Declined) {
        ASSERT_TRUE(tap_box(false)) << log();  // Cancel
    } else {
        ASSERT_TRUE(tap_box(true)) << log();  // Resume: the file is not the one printed
        ASSERT_TRUE(wait_log("is not the file the record was written for")) << log();
    }
    ASSERT_TRUE(wait_log("left by the power cut closed as an error")) << log();

    // History: one row, an error, with the layers the print reached; an exit also kept its time.
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, 1);
    EXPECT_EQ(rows[0].layer, kept) << log();
    EXPECT_NE(rows[0].reason, 0);
    if (r.signal == SIGTERM) {
        EXPECT_NE(rows[0].time, "00:00:00") << log();
    }

    // The cloud is told the print's end, under its id, with the layers it reached.
    ASSERT_TRUE(phone_->wait_for(
        [&](const std::vector<std::string> &got) {
            for (size_t i = before; i < got.size(); ++i)
                if (print_report(got[i]).state == "cancel") return true;
            return false;
        },
        std::chrono::milliseconds(kLongMs)))
        << log();
    ASSERT_TRUE(wait_until([&] { return cloud_record().state == "cancel"; }, 30000))
        << slurp(top_ / "cloud/last-print.json");
    PrintReport last = cloud_record();
    EXPECT_EQ(last.file, "part.vxm");
    EXPECT_EQ(last.print_id, id);
    EXPECT_EQ(last.layer, kept);
    EXPECT_EQ(last.total, int(kLayers));
}

const CutRow kCuts[] = {
    {"ExitThenDeclined", SIGTERM, NotResumed::Declined},
    {"ExitThenFileChanged", SIGTERM, NotResumed::FileChanged},
    {"PowerCutThenDeclined", SIGKILL, NotResumed::Declined},
    {"PowerCutThenFileChanged", SIGKILL, NotResumed::FileChanged},
};
INSTANTIATE_TEST_SUITE_P(EachCut, CutNotResumed, ::testing::ValuesIn(kCuts), CaseName());

// Where the resumed print finds its file after the power cut.
enum class FoundAt { WhereItWas, StickUnderAnotherName, LocalCopyOfTheSameName };

struct FoundRow {
    const char *name;
    FoundAt at;
};

void PrintTo(const FoundRow &r, std::ostream *os) {
    *os << r.name;
}

class ResumeRow : public CutPrint, public ::testing::WithParamInterface<FoundRow> {};

TEST_P(ResumeRow, OnePrintOneRow) {
    const FoundRow &r = GetParam();
    write_print(root_ / "vendor/udisk_sda1/part.vxm", kLayers);
    fs::create_directories(root_ / "dev");
    std::ofstream(root_ / "dev/sda1").put('\0');
    ASSERT_TRUE(wait_log("[ usb status ] SET eUSB_ON, dev:sda1")) << log();
    ASSERT_EQ(lan({{kLanStart, R"({"Filename":"/usb/part.vxm"})"}})[0], 0) << log();
    ASSERT_TRUE(wait_until([&] { return !reported_id("part.vxm").empty(); }, kLongMs)) << log();
    const std::string id = reported_id("part.vxm");
    ASSERT_NO_FATAL_FAILURE(cut_at_a_few_layers(SIGKILL, [&] {
        if (r.at == FoundAt::StickUnderAnotherName) {
            fs::rename(root_ / "vendor/udisk_sda1", root_ / "vendor/udisk_sdb1");
            fs::rename(root_ / "dev/sda1", root_ / "dev/sdb1");
        } else if (r.at == FoundAt::LocalCopyOfTheSameName) {
            fs::copy_file(root_ / "vendor/udisk_sda1/part.vxm", root_ / "mnt/path/part.vxm");
            fs::remove_all(root_ / "vendor/udisk_sda1");
            fs::remove(root_ / "dev/sda1");
        }
    }));
    const size_t resumed = phone_->received().size();
    ASSERT_TRUE(tap_box(true)) << log();  // Resume
    ASSERT_TRUE(wait_log("-> RESUME_PRINT")) << log();
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    // One print, one id: the cloud hears of its end under the id it had before the cut.
    ASSERT_TRUE(phone_->wait_for(
        [&](const std::vector<std::string> &got) {
            for (const PrintReport &p : reports_from(got, resumed))
                if (p.state == "done") return true;
            return false;
        },
        std::chrono::milliseconds(kLongMs)))
        << log();
    for (const PrintReport &p : reports_from(phone_->received(), resumed)) {
        if (p.state == "print" || p.state == "done") {
            EXPECT_EQ(p.print_id, id) << p.state;
        }
    }
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u) << log();
    EXPECT_EQ(rows[0].state, 2);
    EXPECT_EQ(rows[0].layer, int(kLayers));
    EXPECT_EQ(rows[0].name, "part.vxm");
}

const FoundRow kFound[] = {
    {"WhereItWas", FoundAt::WhereItWas},
    {"StickUnderAnotherName", FoundAt::StickUnderAnotherName},
    {"LocalCopyOfTheSameName", FoundAt::LocalCopyOfTheSameName},
};
INSTANTIATE_TEST_SUITE_P(EachPlace, ResumeRow, ::testing::ValuesIn(kFound), CaseName());

// A resumed print cut again, by the exit while a slicer's upload is open, keeps its record: the
// next start offers it again, it resumes once more in its own row and under its own id, and the
// cloud is told its end.
TEST_F(CutPrint, AResumedPrintCutAgainWithAnUploadOpenIsOfferedAgain) {
    constexpr int kMany = 200;  // time for a second cut after the resume
    write_print(root_ / "mnt/path/long.vxm", kMany);
    ASSERT_EQ(lan({{kLanStart, R"({"Filename":"/local/long.vxm"})"}})[0], 0) << log();
    ASSERT_TRUE(wait_until([&] { return !reported_id("long.vxm").empty(); }, kLongMs)) << log();
    const std::string id = reported_id("long.vxm");
    ASSERT_NO_FATAL_FAILURE(cut_at_a_few_layers(SIGKILL));
    ASSERT_TRUE(tap_box(true)) << log();  // Resume
    ASSERT_TRUE(wait_log("-> RESUME_PRINT")) << log();
    const int resumed_at = kept_layer();
    ASSERT_TRUE(wait_until([&] { return kept_layer() > resumed_at; }, kLongMs)) << log();
    EXPECT_EQ(upload_first_half("other.vxm", 4096), "000000") << log();
    ASSERT_TRUE(wait_until([&] { return kept_layer() >= resumed_at + 3; }, kLongMs)) << log();
    ASSERT_NO_FATAL_FAILURE(restart_after(SIGTERM, "主页建构 done"));
    ASSERT_TRUE(wait_log(kOffer)) << log();
    const int cut_again_at = kept_layer();
    EXPECT_GE(cut_again_at, resumed_at + 3);
    ASSERT_LT(cut_again_at, kMany) << log();

    const size_t resumed = phone_->received().size();
    ASSERT_TRUE(tap_box(true)) << log();  // Resume
    ASSERT_TRUE(wait_log("-> COMPLETE(11)")) << log();
    ASSERT_TRUE(phone_->wait_for(
        [&](const std::vector<std::string> &got) {
            for (const PrintReport &p : reports_from(got, resumed))
                if (p.state == "done") return true;
            return false;
        },
        std::chrono::milliseconds(kLongMs)))
        << log();
    for (const PrintReport &p : reports_from(phone_->received(), resumed)) {
        if (p.state == "print" || p.state == "done") {
            EXPECT_EQ(p.print_id, id) << p.state;
        }
    }
    std::vector<HistoryRow> rows = history_rows(root_);
    ASSERT_EQ(rows.size(), 1u) << log();
    EXPECT_EQ(rows[0].state, 2);
    EXPECT_EQ(rows[0].layer, kMany);
}
}  // namespace
