// The running print's row through its life: prepared, begun (with its picture stored in the row
// at once), finalised; the begins and finalizes that must be ignored; and a row the database
// would not take when it was due, written by a later history write.
#include "files/print_history.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "cloud/camera/timelapse.h"
#include "files/history_fixture.h"
#include "files/preview_img.h"
#include "machine/print/print_file.h"
#include "machine/print/print_record.h"
#include "machine/print/print_timelapse.h"
#include "support/db_lock_holder.h"
#include "support/case_name.h"

namespace {

class PrintHistory : public HistoryRoot {
  protected:
    // The rows as the program reads them (waiting out another connection's write).
    static int rows_now() {
        int n = 0;
        free(get_all_files(&n));
        return n;
    }
    void SetUp() override {
        HistoryRoot::SetUp();
        print_history_reset();
        timelapse_video_path[0] = '\0';
        his_file_edit([](FileRecord &r) { memset(&r, 0, sizeof r); });
        VXM_Main_Obj.FileHead.TotalWeight = 21.5f;
        VXM_Main_Obj.FileHead.TotalVolume = 19.75f;
        preview_img_fill();
    }
    void TearDown() override {
        print_history_reset();
        timelapse_video_path[0] = '\0';
    }
};

TEST_F(PrintHistory, APrintLeavesOneRowFromItsBeginToItsOutcome) {
    int before = int(time(nullptr));
    ASSERT_EQ(print_history_prepare_context("/vendor/udisk_sda1/models/cube 1.vxm"), 0);
    FileRecord ctx = his_file_get();
    EXPECT_STREQ(ctx.fileName, "cube 1.vxm");
    EXPECT_STREQ(ctx.filePath, "/vendor/udisk_sda1/models/cube 1.vxm");
    EXPECT_EQ(strlen(ctx.fileDate), 10u);
    EXPECT_STREQ(ctx.fileTime, "00:00:00");
    EXPECT_EQ(ctx.fileState, ePRINT_ERROR);
    EXPECT_EQ(print_history_active_id(), 0);

    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(print_history_active_id(), id);
    // The row holds the picture's path and the resin figures from the begin on.
    FileRecord r = row(id);
    EXPECT_STREQ(r.fileName, "cube 1.vxm");
    EXPECT_EQ(r.fileState, ePRINT_ERROR);
    EXPECT_STREQ(r.slice_info, "{}");
    EXPECT_STREQ(r.md5, "");
    EXPECT_GE(r.begin_time, before);
    EXPECT_EQ(r.end_time, r.begin_time);
    EXPECT_EQ(r.already_layer, 0);
    EXPECT_EQ(r.thumbnail_path, "thumbnails/thumb_" + std::to_string(id) + ".png");
    EXPECT_TRUE(root_.exists("/mnt/" + std::string(r.thumbnail_path)));
    EXPECT_EQ(r.total_weight_g, 21.5);
    EXPECT_EQ(r.total_volume_ml, 19.75);
    EXPECT_EQ(print_history_get_active_begin_time(), r.begin_time);

    his_file_set_time(3725);
    his_file_set_state(ePRINT_COMPLETE);
    EXPECT_EQ(print_history_finalize(ePRINT_COMPLETE, 6, 0), 0);
    r = row(id);
    EXPECT_EQ(r.fileState, ePRINT_COMPLETE);
    EXPECT_EQ(r.already_layer, 6);
    EXPECT_EQ(r.error_reason, 0);
    EXPECT_STREQ(r.fileTime, "01:02:05");
    EXPECT_GE(r.end_time, r.begin_time);
    EXPECT_EQ(his_file_get().id, 0);
    EXPECT_EQ(print_history_active_id(), 0);
    EXPECT_EQ(print_history_get_active_begin_time(), 0);
    EXPECT_EQ(count_rows(), 1);
}

struct LifeCase {
    const char *name;
    int begins;      // begins before the finalize (0, 1 or 2)
    bool broken_db;  // the database cannot be opened
    int start_layer;
    const char *video;  // the time-lapse recorder's file, "" when none recorded
    int frames;         // frames the recorder wrote; -1: no recorder
    // What must follow.
    int rows;         // rows in the table at the end (-1: not readable)
    const char *url;  // timelapse_url of the finished row
};

// Plenty of room, so the recorder opens and keeps writing.
int roomy_statvfs(const char *, struct statvfs *st) {
    memset(st, 0, sizeof *st);
    st->f_frsize = st->f_bsize = 1 << 20;
    st->f_bavail = 1000;
    return 0;
}
const timelapse_io_t k_roomy_io = {roomy_statvfs, ::fopen, ::fwrite, ::fclose};

class PrintHistoryLife : public PrintHistory, public ::testing::WithParamInterface<LifeCase> {
  protected:
    void TearDown() override {
        timelapse = nullptr;
        timelapse_deinit(recorder_);
        timelapse_io_install(nullptr);
        PrintHistory::TearDown();
    }
    // The print's recorder, open on `video` with `frames` written.
    void record(const char *video, int frames) {
        root_.mkdir("/mnt/path");
        timelapse_io_install(&k_roomy_io);
        timelapse_init_t p{};
        p.layer_total = 100;
        p.fps = 30;
        p.type = 2;  // MJPEG: every frame is written as it comes
        snprintf(p.video_path, sizeof p.video_path, "%s", video);
        recorder_ = timelapse_init(
            &p, [](void *, int) {}, nullptr);
        ASSERT_NE(recorder_, nullptr);
        const char frame[] = "frame";
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(one_frame_capture(recorder_, frame, sizeof frame), 1);
        ASSERT_EQ(timelapse_stats(recorder_).frames_written, frames);
        timelapse = recorder_;
    }
    timelapse_ctx *recorder_ = nullptr;
};

TEST_P(PrintHistoryLife, BeginsAndFinalizesActOnOneRowAtMost) {
    const LifeCase &c = GetParam();
    if (c.broken_db)
        root_.mkdir("/mnt/file_history.db");
    else
        free(get_all_files(nullptr));  // the table, so an empty one can be counted
    snprintf(timelapse_video_path, sizeof timelapse_video_path, "%s", c.video);
    if (c.frames >= 0) record(c.video, c.frames);
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = 0;
    for (int i = 0; i < c.begins; ++i) {
        int got = print_history_begin(c.start_layer);
        if (c.broken_db) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(print_history_active_id(), 0);
            continue;
        }
        ASSERT_GT(got, 0);
        if (i == 0) id = got;
        EXPECT_EQ(got, id) << "a second begin names the active row";
        EXPECT_EQ(row(id).already_layer, c.start_layer);
    }
    his_file_set_state(ePRINT_ERROR);
    int rc = print_history_finalize(ePRINT_ERROR, c.start_layer + 3, 24);
    // A row the database never took fails its end too, and is kept for a later write.
    EXPECT_EQ(rc == 0, !c.broken_db || c.begins == 0) << rc;
    EXPECT_EQ(print_history_active_id(), 0);
    if (c.rows < 0) return;
    EXPECT_EQ(count_rows(), c.rows);
    if (id > 0) {
        FileRecord r = row(id);
        EXPECT_EQ(r.fileState, ePRINT_ERROR);
        EXPECT_EQ(r.already_layer, c.start_layer + 3);
        EXPECT_EQ(r.error_reason, 24);
        EXPECT_STREQ(r.timelapse_url, c.url);
    }
    // A second finalize finds no row.
    EXPECT_EQ(print_history_finalize(ePRINT_COMPLETE, 99, 0), 0);
    if (id > 0) {
        EXPECT_EQ(row(id).fileState, ePRINT_ERROR);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrintHistoryLife,
    ::testing::Values(LifeCase{"FinalizeWithoutBegin", 0, false, 0, "", -1, 0, ""},
                      LifeCase{"DoubleBegin", 2, false, 0, "", -1, 1, ""},
                      LifeCase{"FailedInsert", 1, true, 0, "", -1, -1, ""},
                      LifeCase{"ResumeFromLayer120", 1, false, 120, "", -1, 1, ""},
                      // The camera gave nothing, or the disk was full from the start.
                      LifeCase{"TimeLapseWithoutAFrame", 1, false, 0,
                               "/mnt/path/timelapse_20260101_000000_7.mjpeg", 0, 1, ""},
                      LifeCase{"TimeLapseRecorded", 1, false, 0,
                               "/mnt/path/timelapse_20260101_000000_7.mjpeg", 2, 1,
                               "timelapse.h264"}),
    CaseName());

TEST_F(PrintHistory, AnOutcomeSetWhileTheRowIsBegunIsKept) {
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    // A stop tapped before the begin has copied its fields back.
    his_file_set_state(ePRINT_CANCEL);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(his_file_state(), ePRINT_CANCEL);
    EXPECT_EQ(his_file_get().id, id);
}

TEST_F(PrintHistory, AFinalizeThatMeetsAnotherConnectionsWriteLockWaitsAndLands) {
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    DbLockHolder holder(db_file());  // a LAN history read while the print ends
    int rc = holder.held() ? print_history_finalize(ePRINT_CANCEL, 17, 0) : -1;
    holder.release();
    ASSERT_TRUE(holder.held()) << "the second connection could not lock the database";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(row(id).fileState, ePRINT_CANCEL);
    EXPECT_EQ(row(id).already_layer, 17);
}

// ---- a row the database would not take when it was due ----

// Another connection held the database past the busy wait as the print began: its row is
// written by the print's next history write (a checkpoint) or by its end, with the begin's time
// and its picture, and the end's outcome lands in it.
struct LateCase {
    const char *name;
    bool checkpoint;  // a checkpoint comes between the lock's end and the print's
};

void PrintTo(const LateCase &c, std::ostream *os) {
    *os << c.name;
}

class PrintHistoryLate : public PrintHistory, public ::testing::WithParamInterface<LateCase> {
  protected:
    // The only row, as the program reads it.
    static FileRecord only_row() {
        int n = 0;
        FileRecord *rows = get_all_files(&n);
        FileRecord r{};
        if (rows && n == 1) r = rows[0];
        free(rows);
        return r;
    }
};

TEST_P(PrintHistoryLate, ARowTheLockKeptOutAtTheBeginIsWrittenLater) {
    free(get_all_files(nullptr));  // the table
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    const int before = int(time(nullptr));
    {
        DbLockHolder holder(db_file(), DbLockHolder::UntilReleased);
        ASSERT_TRUE(holder.held()) << "the second connection could not lock the database";
        EXPECT_EQ(print_history_begin(0), -1);
        EXPECT_EQ(print_history_active_id(), 0);
    }
    EXPECT_EQ(count_rows(), 0);
    const int after = int(time(nullptr));
    if (GetParam().checkpoint) {
        EXPECT_EQ(print_history_checkpoint(4), 0);
        int id = print_history_active_id();
        ASSERT_GT(id, 0);
        EXPECT_EQ(row(id).already_layer, 4);
        EXPECT_EQ(print_history_get_active_begin_time(), row(id).begin_time);
    }
    his_file_set_time(65);
    his_file_set_state(ePRINT_COMPLETE);
    EXPECT_EQ(print_history_finalize(ePRINT_COMPLETE, 6, 0), 0);
    EXPECT_EQ(print_history_active_id(), 0);
    ASSERT_EQ(count_rows(), 1);
    FileRecord r = only_row();
    EXPECT_STREQ(r.fileName, "part.vxm");
    EXPECT_EQ(r.fileState, ePRINT_COMPLETE);
    EXPECT_EQ(r.already_layer, 6);
    EXPECT_STREQ(r.fileTime, "00:01:05");
    EXPECT_GE(r.begin_time, before);
    EXPECT_LE(r.begin_time, after) << "the begin's time, not the write's";
    EXPECT_GE(r.end_time, r.begin_time);
    EXPECT_EQ(r.thumbnail_path, "thumbnails/thumb_" + std::to_string(r.id) + ".png");
    EXPECT_TRUE(root_.exists("/mnt/" + std::string(r.thumbnail_path)));
    EXPECT_EQ(r.total_weight_g, 21.5);
}

INSTANTIATE_TEST_SUITE_P(Table, PrintHistoryLate,
                         ::testing::Values(LateCase{"AtTheNextCheckpoint", true},
                                           LateCase{"AtThePrintsEnd", false}),
                         CaseName());

// Kept out at the end as well: the finished row waits in memory and the next history write (the
// next print's begin) writes it first, with its outcome and its own picture.
TEST_F(PrintHistory, ARowKeptOutToItsEndIsWrittenByTheNextHistoryWrite) {
    free(get_all_files(nullptr));
    ASSERT_EQ(print_history_prepare_context("/mnt/path/first.vxm"), 0);
    {
        DbLockHolder holder(db_file(), DbLockHolder::UntilReleased);
        ASSERT_TRUE(holder.held()) << "the second connection could not lock the database";
        EXPECT_EQ(print_history_begin(0), -1);
        his_file_set_state(ePRINT_CANCEL);
        EXPECT_NE(print_history_finalize(ePRINT_CANCEL, 3, 0), 0);
    }
    EXPECT_EQ(count_rows(), 0);
    ASSERT_EQ(print_history_prepare_context("/mnt/path/second.vxm"), 0);
    int second = print_history_begin(0);
    ASSERT_GT(second, 0);
    ASSERT_EQ(count_rows(), 2);
    std::vector<std::string> names = column("SELECT fileName FROM fileList ORDER BY id;");
    EXPECT_EQ(names, (std::vector<std::string>{"first.vxm", "second.vxm"}));
    int first = std::stoi(column("SELECT id FROM fileList WHERE fileName = 'first.vxm';")[0]);
    FileRecord r = row(first);
    EXPECT_EQ(r.fileState, ePRINT_CANCEL);
    EXPECT_EQ(r.already_layer, 3);
    EXPECT_EQ(r.thumbnail_path, "thumbnails/thumb_" + std::to_string(first) + ".png");
    EXPECT_TRUE(root_.exists("/mnt/" + std::string(r.thumbnail_path)));
    // The running print's record keeps its own row and picture.
    EXPECT_EQ(his_file_get().id, second);
    EXPECT_EQ(std::string(his_file_get().thumbnail_path),
              "thumbnails/thumb_" + std::to_string(second) + ".png");
    EXPECT_STREQ(row(second).fileName, "second.vxm");
}

// Kept out to its end, with no history write after it: the row is written once the database
// takes it.
TEST_F(PrintHistory, ARowKeptOutToItsEndIsWrittenOnceTheLockGoes) {
    free(get_all_files(nullptr));
    ASSERT_EQ(print_history_prepare_context("/mnt/path/first.vxm"), 0);
    {
        DbLockHolder holder(db_file(), DbLockHolder::UntilReleased);
        ASSERT_TRUE(holder.held()) << "the second connection could not lock the database";
        EXPECT_EQ(print_history_begin(0), -1);
        his_file_set_state(ePRINT_COMPLETE);
        EXPECT_NE(print_history_finalize(ePRINT_COMPLETE, 5, 0), 0);
    }
    // Polling the table (through the program's reader, which waits out the writer's lock), not
    // waiting out a time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rows_now() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(rows_now(), 1);
    std::vector<std::string> rows =
        column("SELECT fileName || ' ' || fileState || ' ' || already_layer FROM fileList;");
    EXPECT_EQ(rows, (std::vector<std::string>{"first.vxm 2 5"}));
}

// The exit writes what the database takes; what it does not (the lock held across the exit) is
// left for the next run, which writes it once the database takes it.
struct ExitCase {
    const char *name;
    bool held_at_the_exit;
};

void PrintTo(const ExitCase &c, std::ostream *os) {
    *os << c.name;
}

class PrintHistoryExit : public PrintHistory, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(PrintHistoryExit, NoKeptRowIsLost) {
    root_.mkdir("/customer");
    free(get_all_files(nullptr));
    ASSERT_EQ(print_history_prepare_context("/mnt/path/first.vxm"), 0);
    auto holder = std::make_unique<DbLockHolder>(db_file(), DbLockHolder::UntilReleased);
    ASSERT_TRUE(holder->held()) << "the second connection could not lock the database";
    EXPECT_EQ(print_history_begin(0), -1);
    his_file_set_state(ePRINT_CANCEL);
    EXPECT_NE(print_history_finalize(ePRINT_CANCEL, 3, 0), 0);
    if (!GetParam().held_at_the_exit) {
        holder.reset();
        EXPECT_EQ(print_history_exit(), 0);
        EXPECT_EQ(rows_now(), 1);
        EXPECT_FALSE(root_.exists("/customer/history_kept.bin"));
        return;
    }
    EXPECT_EQ(print_history_exit(), 1);
    EXPECT_TRUE(root_.exists("/customer/history_kept.bin"));
    // The next run, once the lock has gone.
    print_history_reset();
    holder.reset();
    EXPECT_EQ(print_history_write_kept(), 0);
    ASSERT_EQ(count_rows(), 1);
    std::vector<std::string> rows =
        column("SELECT fileName || ' ' || fileState || ' ' || already_layer FROM fileList;");
    EXPECT_EQ(rows, (std::vector<std::string>{"first.vxm 3 3"}));
    EXPECT_FALSE(root_.exists("/customer/history_kept.bin"));
    // Written once: a later run finds nothing left.
    print_history_reset();
    EXPECT_EQ(print_history_write_kept(), 0);
    EXPECT_EQ(count_rows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PrintHistoryExit,
                         ::testing::Values(ExitCase{"LockGoneByTheExit", false},
                                           ExitCase{"LockHeldAcrossTheExit", true}),
                         CaseName());

struct PathCase {
    const char *name;
    const char *path;
    int rc;
    const char *file_name;
};

class PrintHistoryPrepare : public PrintHistory, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PrintHistoryPrepare, TheNameIsThePartAfterTheLastSlash) {
    const PathCase &c = GetParam();
    his_file_edit([](FileRecord &r) { snprintf(r.md5, sizeof r.md5, "stale"); });
    EXPECT_EQ(print_history_prepare_context(c.path), c.rc);
    if (c.rc != 0) return;
    FileRecord r = his_file_get();
    EXPECT_STREQ(r.fileName, c.file_name);
    EXPECT_STREQ(r.md5, "");
    EXPECT_EQ(r.id, 0);
}

const std::string kLongName = std::string(300, 'n') + ".vxm";
const std::string kLongPath = "/mnt/path/" + kLongName;
const std::string kLongNameCut = kLongName.substr(0, 255);

INSTANTIATE_TEST_SUITE_P(
    Table, PrintHistoryPrepare,
    ::testing::Values(PathCase{"Missing", nullptr, -1, ""}, PathCase{"Empty", "", -1, ""},
                      PathCase{"NoSlash", "part.vxm", 0, "part.vxm"},
                      PathCase{"Nested", "/mnt/path/a/b.vxm", 0, "b.vxm"},
                      PathCase{"NameCutTo255", kLongPath.c_str(), 0, kLongNameCut.c_str()}),
    CaseName());

}  // namespace

namespace {
// A restart after a power cut: the process that held the active row is gone.
void power_cut() {
    s_active_history_id = 0;
    his_file_edit([](FileRecord &r) { memset(&r, 0, sizeof r); });
}
}  // namespace

// The running row keeps its time and the layers printed as the print goes, so a power cut loses
// little of them; the row still reads as not finished.
TEST_F(PrintHistory, TheRunningRowKeepsItsTimeAndLayersForAPowerCut) {
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    his_file_set_time(125);
    EXPECT_EQ(print_history_checkpoint(37), 0);
    FileRecord r = row(id);
    EXPECT_STREQ(r.fileTime, "00:02:05");
    EXPECT_EQ(r.already_layer, 37);
    EXPECT_EQ(r.fileState, ePRINT_ERROR);
    EXPECT_EQ(r.end_time, r.begin_time);
    power_cut();
    EXPECT_EQ(print_history_checkpoint(40), 0) << "no active row: nothing written";
}

// A cut print that will not be resumed: its row is closed as an error with what its last
// checkpoint wrote, and a later resume of the same file no longer attaches to it.
TEST_F(PrintHistory, ACutPrintNotResumedClosesItsRowWithItsLayersAndTime) {
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    his_file_set_time(125);
    ASSERT_EQ(print_history_checkpoint(12), 0);
    power_cut();
    EXPECT_EQ(print_history_close_unfinished("/mnt/path/other.vxm"), 0);
    EXPECT_EQ(row(id).error_reason, 0) << "another file's row is left";
    EXPECT_EQ(print_history_close_unfinished("/mnt/path/part.vxm"), 0);
    FileRecord r = row(id);
    EXPECT_EQ(r.fileState, ePRINT_ERROR);
    EXPECT_NE(r.error_reason, 0);
    EXPECT_GE(r.end_time, r.begin_time);
    EXPECT_EQ(r.already_layer, 12);
    EXPECT_STREQ(r.fileTime, "00:02:05");
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    EXPECT_NE(print_history_begin(120), id);
    EXPECT_EQ(count_rows(), 2);
}

// A cut print not resumed whose time-lapse video holds what it recorded before the cut: its row
// names the video, as a finished print's does.
TEST_F(PrintHistory, ACutPrintNotResumedNamesTheVideoItRecorded) {
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    power_cut();
    EXPECT_EQ(print_history_close_unfinished("/mnt/path/part.vxm", ePRINT_ERROR, 7, nullptr, true),
              0);
    EXPECT_STREQ(row(id).timelapse_url, "timelapse.h264");
}

// A resume stopped before it printed ends the cut print: its row is closed as stopped, and no
// later resume attaches to it.
TEST_F(PrintHistory, ACutPrintWhoseResumeWasStoppedClosesItsRowAsStopped) {
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    ASSERT_EQ(print_history_checkpoint(12), 0);
    power_cut();
    EXPECT_EQ(print_history_close_unfinished("/mnt/path/part.vxm", ePRINT_CANCEL), 0);
    FileRecord r = row(id);
    EXPECT_EQ(r.fileState, ePRINT_CANCEL);
    EXPECT_EQ(r.error_reason, 0);
    EXPECT_GE(r.end_time, r.begin_time);
    EXPECT_EQ(r.already_layer, 12);
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    EXPECT_NE(print_history_begin(120), id);
}

// The resume of a print the power cut left goes on in that print's row: one row, its time the
// time before the cut and after it, its outcome the resumed print's.
TEST_F(PrintHistory, AResumeContinuesTheRowThePowerCutLeft) {
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    int begun = row(id).begin_time;
    his_file_set_time(125);
    ASSERT_EQ(print_history_checkpoint(118), 0);
    power_cut();

    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    EXPECT_EQ(print_history_begin(120), id);
    EXPECT_EQ(count_rows(), 1);
    EXPECT_EQ(print_history_get_active_begin_time(), begun);
    his_file_set_time(10);  // the resumed print's own time
    his_file_set_state(ePRINT_CANCEL);
    ASSERT_EQ(print_history_finalize(ePRINT_CANCEL, 130, 0), 0);
    FileRecord r = row(id);
    EXPECT_EQ(r.fileState, ePRINT_CANCEL);
    EXPECT_STREQ(r.fileTime, "00:02:15");
    EXPECT_EQ(r.begin_time, begun);
    EXPECT_EQ(r.already_layer, 130);
    EXPECT_EQ(r.thumbnail_path, "thumbnails/thumb_" + std::to_string(id) + ".png");
    EXPECT_EQ(count_rows(), 1);
    // The next print counts its own time from zero.
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    his_file_set_time(7);
    EXPECT_STREQ(his_file_get().fileTime, "00:00:07");
}

// Only a resume continues a row, and only the unfinished row of its own file.
struct ContinueCase {
    const char *name;
    const char *left_path;  // the file of the row already there
    bool left_finished;     // that row was finalized
    int start_layer;        // of the new begin
    bool continued;
};

class ResumeRow : public PrintHistory, public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(ResumeRow, ContinuesOnlyItsOwnUnfinishedRow) {
    const ContinueCase &c = GetParam();
    ASSERT_EQ(print_history_prepare_context(c.left_path), 0);
    int left = print_history_begin(0);
    ASSERT_GT(left, 0);
    if (c.left_finished) {
        ASSERT_EQ(print_history_finalize(ePRINT_ERROR, 3, 19), 0);
    }
    power_cut();
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(c.start_layer);
    ASSERT_GT(id, 0);
    EXPECT_EQ(id == left, c.continued);
    EXPECT_EQ(count_rows(), c.continued ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumeRow,
    ::testing::Values(ContinueCase{"ItsOwnUnfinishedRow", "/mnt/path/part.vxm", false, 5, true},
                      ContinueCase{"AnotherFilesRow", "/mnt/path/other.vxm", false, 5, false},
                      ContinueCase{"AFinishedRow", "/mnt/path/part.vxm", true, 5, false},
                      ContinueCase{"AFreshStart", "/mnt/path/part.vxm", false, 0, false}),
    CaseName());

namespace {
// A cut print not resumed keeps the layers it reached: those its last checkpoint wrote, or the
// board's count of the layers done (the layer the resume would have gone on from) when that is
// further, as it is after a cut before the first checkpoint.
struct ReachedCase {
    const char *name;
    int checkpointed;  // layers the last checkpoint wrote, -1 for none
    int board_layer;   // the board's resume layer, 0 unknown
    int state;         // how the row is closed
    int want;
};

void PrintTo(const ReachedCase &c, std::ostream *os) {
    *os << c.name;
}

class CutRowLayers : public PrintHistory, public ::testing::WithParamInterface<ReachedCase> {};

TEST_P(CutRowLayers, KeepTheLayersThePrintReached) {
    const ReachedCase &c = GetParam();
    ASSERT_EQ(print_history_prepare_context("/mnt/path/part.vxm"), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    if (c.checkpointed >= 0) {
        his_file_set_time(70);
        ASSERT_EQ(print_history_checkpoint(c.checkpointed), 0);
    }
    power_cut();
    EXPECT_EQ(print_history_close_unfinished("/mnt/path/part.vxm", c.state, c.board_layer), 0);
    FileRecord r = row(id);
    EXPECT_EQ(r.already_layer, c.want);
    EXPECT_EQ(r.fileState, c.state);
    EXPECT_STREQ(r.fileTime, c.checkpointed >= 0 ? "00:01:10" : "00:00:00");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutRowLayers,
    ::testing::Values(ReachedCase{"NoCheckpointTheBoardsLayer", -1, 9, ePRINT_ERROR, 9},
                      ReachedCase{"CheckpointBehindTheBoard", 4, 9, ePRINT_ERROR, 9},
                      ReachedCase{"TheBoardsLayerUnknown", 12, 0, ePRINT_ERROR, 12},
                      ReachedCase{"StoppedResumeNoCheckpoint", -1, 7, ePRINT_CANCEL, 7},
                      ReachedCase{"StoppedResumeCheckpointAhead", 8, 7, ePRINT_CANCEL, 8}),
    CaseName());

// The file of a print the power cut left is found elsewhere (its stick back under another device
// name, or a copy of the same name in local storage): its row names the new place, so the
// resume goes on in it. Another file's row is left alone.
struct FollowCase {
    const char *name;
    const char *printed;  // the path the print was started from
    const char *from;     // the path followed
    const char *to;
    bool continued;
};

void PrintTo(const FollowCase &c, std::ostream *os) {
    *os << c.name;
}

class FollowedFile : public PrintHistory, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowedFile, TheResumeGoesOnInTheCutPrintsRow) {
    const FollowCase &c = GetParam();
    ASSERT_EQ(print_history_prepare_context(c.printed), 0);
    int id = print_history_begin(0);
    ASSERT_GT(id, 0);
    ASSERT_EQ(print_history_checkpoint(5), 0);
    power_cut();
    EXPECT_EQ(print_history_follow_file(c.from, c.to), 0);
    EXPECT_STREQ(row(id).filePath, c.continued ? c.to : c.printed);
    ASSERT_EQ(print_history_prepare_context(c.to), 0);
    EXPECT_EQ(print_history_begin(6) == id, c.continued);
    EXPECT_EQ(count_rows(), c.continued ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FollowedFile,
    ::testing::Values(FollowCase{"StickUnderAnotherName", "/vendor/udisk_sda1/models/part.vxm",
                                 "/vendor/udisk_sda1/models/part.vxm",
                                 "/vendor/udisk_sdb1/models/part.vxm", true},
                      FollowCase{"LocalCopyOfTheSameName", "/vendor/udisk_sda1/part.vxm",
                                 "/vendor/udisk_sda1/part.vxm", "/mnt/path/part.vxm", true},
                      FollowCase{"AnotherFilesRow", "/vendor/udisk_sda1/other.vxm",
                                 "/vendor/udisk_sda1/part.vxm", "/vendor/udisk_sdb1/part.vxm",
                                 false}),
    CaseName());
}  // namespace
