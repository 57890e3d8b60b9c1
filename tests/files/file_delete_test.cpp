// Deleting marked rows on a device root: folders and files of the lists without any command,
// links inside a deleted folder left pointing at kept targets, history rows with their
// thumbnails; and the retention of time-lapse videos in local storage.
#include <gtest/gtest.h>

// Before the board headers, whose global `status` its parameter would shadow.
#include "support/fake_command_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/file_delete.h"
#include "files/file_list.h"
#include "files/history_db.h"
#include "files/row_fixture.h"
#include "machine/print/print_timelapse.h"  // timelapse_video_path
#include "support/case_name.h"
#include "support/file_hold_states.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"

namespace fs = std::filesystem;

namespace {
// The list rows, the kind of list and the recording's path are globals shared with the code under
// test, so both SetUp and TearDown put them back. A test adds rows with add_row, marks some with
// mark_row, clicks the delete entry point and answers the question through confirm or
// answer_cancel; it then reads the temporary root to see what is left.
class Deleting : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        lv_thread_register_main();
        root_.mkdir("/mnt/path");
        clear_rows();
        u_type = eUSB_local;
        // An empty path means that no recording is running; the retention tests fill it in when
        // they need one.
        timelapse_video_path[0] = '\0';
    }
    void TearDown() override {
        clear_rows();
        u_type = eUSB_usb;
        timelapse_video_path[0] = '\0';
        UiFixture::TearDown();
    }
    // A log that was not written yet reads as an empty text, so a search in it ends in npos and
    // fails the caller's own check instead of a read of a missing file.
    std::string log_text() const {
        return root_.exists("/tmp/logs/app.log") ? root_.read("/tmp/logs/app.log") : "";
    }
    // The question of the list, answered "Delete".
    static void confirm(const char *info_id) {
        // The box is found by its translated text, and a negative slot means it is not up. The
        // ASSERT keeps that slot from being used as an index, but it leaves this helper alone: the
        // calling test runs on to its own checks.
        int slot = box_slot(lv_i18n_get_text(info_id));
        ASSERT_GE(slot, 0) << "no question " << info_id;
        // "Delete", the question's action, is the orange button.
        lv_obj_t *del = guider_ui.msgbox[slot].btn_right;
        // Both colours go through lv_color_to32 because lv_color_t is a union, which has no
        // comparison of its own.
        EXPECT_EQ(lv_color_to32(lv_obj_get_style_bg_color(del, LV_PART_MAIN)),
                  lv_color_to32(lv_color_hex(UI_COLOR_ORANGE)));
        // 51 of 255 is an opacity of 20 %, the faint look that sets the cancelling button apart
        // from the action.
        EXPECT_EQ(lv_obj_get_style_bg_opa(guider_ui.msgbox[slot].btn_left, LV_PART_MAIN), 51);
        // lv_event_send runs the button's callbacks before it returns, so the callers can look at
        // the file system on the next line.
        lv_event_send(del, LV_EVENT_CLICKED, nullptr);
    }
    static void answer_cancel(const char *info_id) {
        int slot = box_slot(lv_i18n_get_text(info_id));
        ASSERT_GE(slot, 0) << "no question " << info_id;
        lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
    }
};

TEST_F(Deleting, FolderNamedLikeShellTextGoesWithoutAnyCommand) {
    // Stands before the click so that a command started by the deletion would be recorded here;
    // the test wants the record to stay empty.
    FakeCommandRunner runner;
    // Pasted between single quotes, this name would end the quoting early: rm -r '/mnt/path/a';
    // touch pwned; '' is three commands to a shell, the second of which leaves a file named pwned.
    const std::string folder = "/mnt/path/a'; touch pwned; '";
    root_.write(folder + "/inner/deep.vxm", "x");
    root_.write(folder + "/$(touch pwned2).vxm", "x");
    root_.write("/mnt/path/keep.vxm", "x");
    // A shell's touch would write into the working directory of the test, which lies outside the
    // temporary root. The check before the deletion rules out a file left by something else, which
    // would fail the test for the wrong reason.
    const fs::path cwd_pwned = fs::current_path() / "pwned";
    ASSERT_FALSE(fs::exists(cwd_pwned));
    mark_row(add_row(lv_scr_act(), folder));
    add_row(lv_scr_act(), "/mnt/path/keep.vxm");

    click(usb_del_list, nullptr);
    confirm("Delete_File_Confirm");

    EXPECT_TRUE(runner.calls().empty());
    EXPECT_FALSE(root_.exists(folder));
    EXPECT_TRUE(root_.exists("/mnt/path/keep.vxm"));
    EXPECT_FALSE(fs::exists(cwd_pwned));
    EXPECT_FALSE(root_.exists("/mnt/path/pwned"));
    // The log line still has the wording of a shell command, with the name put in unescaped. It is
    // text alone: the empty record of the runner above shows that nothing was executed.
    EXPECT_NE(log_text().find("[ delete dir ] cmd : rm -r '" + folder + "'"), std::string::npos);
    // The question has to be gone once it is answered, or it would still cover the list.
    EXPECT_EQ(boxes_with_info(lv_i18n_get_text("Delete_File_Confirm")), 0);
}

TEST_F(Deleting, LinksInsideADeletedFolderLeaveTheirTargets) {
    root_.write("/outside/kept.txt", "keep");
    root_.write("/outside/dir/also.txt", "keep");
    root_.write("/mnt/path/folder/own.vxm", "x");
    // The targets are given through root_.at, as real paths of the host, so the links resolve for
    // the file system itself. One points at a file and one at a folder, since a recursive delete
    // that follows links would empty the folder's target.
    fs::create_symlink(root_.at("/outside/kept.txt"), root_.at("/mnt/path/folder/file_link"));
    fs::create_symlink(root_.at("/outside/dir"), root_.at("/mnt/path/folder/dir_link"));
    // A link as a marked row of its own goes as a link too.
    fs::create_symlink(root_.at("/outside/dir"), root_.at("/mnt/path/top_link"));
    mark_row(add_row(lv_scr_act(), "/mnt/path/folder"));
    mark_row(add_row(lv_scr_act(), "/mnt/path/top_link"));

    click(usb_del_list, nullptr);
    confirm("Delete_File_Confirm");

    EXPECT_FALSE(root_.exists("/mnt/path/folder"));
    // symlink_status looks at the link itself. A check that follows links would call a link left
    // dangling "gone", and so hide a deletion that took the target and kept the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_.at("/mnt/path/top_link"))));
    EXPECT_EQ(root_.read("/outside/kept.txt"), "keep");
    EXPECT_EQ(root_.read("/outside/dir/also.txt"), "keep");
}

TEST_F(Deleting, MarkedFilesGoAndTheRestStays) {
    root_.write("/mnt/path/a.vxm", "a");
    root_.write("/mnt/path/b.vxm", "b");
    root_.write("/mnt/path/c.vxm", "c");
    mark_row(add_row(lv_scr_act(), "/mnt/path/a.vxm"));
    add_row(lv_scr_act(), "/mnt/path/b.vxm");
    mark_row(add_row(lv_scr_act(), "/mnt/path/c.vxm"));

    click(usb_del_list, nullptr);
    // Cancel keeps the marks as well as the files: the second question below deletes a and c
    // without either row being marked again.
    answer_cancel("Delete_File_Confirm");
    EXPECT_TRUE(root_.exists("/mnt/path/a.vxm"));

    click(usb_del_list, nullptr);
    confirm("Delete_File_Confirm");
    EXPECT_FALSE(root_.exists("/mnt/path/a.vxm"));
    EXPECT_TRUE(root_.exists("/mnt/path/b.vxm"));
    EXPECT_FALSE(root_.exists("/mnt/path/c.vxm"));
    // The rows go with the list, which is built again from what is left.
    EXPECT_EQ(usb_num, 1);
    EXPECT_EQ(usbList_array[1].obj, nullptr);
}

// The screen is covered while a print runs or the power-loss offer stands, but a question left
// open under the offer, answered once the resume has begun, must not take the held file (nor its
// folder): it stays, the busy box says why, the other marked rows go.
class DeletingHeld : public Deleting, public ::testing::WithParamInterface<HoldRow> {
  protected:
    // The hold is undone here and not at the end of the test body, so a fatal assertion cannot
    // leave it standing for the next row of the table. It goes before the base class takes the
    // rest down.
    void TearDown() override {
        hold_undo();
        Deleting::TearDown();
    }
};

TEST_P(DeletingHeld, AHeldFileOrItsFolderStaysAndTheRestGoes) {
    const HoldRow &c = GetParam();
    root_.write("/mnt/path/part.vxm", "print");
    // This folder does not contain the held file, so it must go in every state of the table, also
    // when part.vxm beside it stays.
    root_.write("/mnt/path/models/inner.vxm", "print");
    root_.write("/mnt/path/other.vxm", "other");
    mark_row(add_row(lv_scr_act(), "/mnt/path/part.vxm"));
    mark_row(add_row(lv_scr_act(), "/mnt/path/models"));
    mark_row(add_row(lv_scr_act(), "/mnt/path/other.vxm"));
    hold_apply(c.state, "/mnt/path/part.vxm");
    // Read before the click, so that the busy text looked for at the end is the one for the holder
    // that this state set up.
    const hw_holder_t holder = hw_owner_holder();
    click(usb_del_list, nullptr);
    confirm("Delete_File_Confirm");
    EXPECT_EQ(root_.exists("/mnt/path/part.vxm"), c.held);
    EXPECT_FALSE(root_.exists("/mnt/path/models"));
    EXPECT_FALSE(root_.exists("/mnt/path/other.vxm"));
    // Checks both directions: with a held file the busy box must be up, and without one it must
    // not appear.
    EXPECT_EQ(box_slot(hw_busy_text(holder).c_str()) >= 0, c.held);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeletingHeld, ::testing::ValuesIn(kHoldRows), CaseName());

TEST_F(Deleting, AFolderHoldingTheResumesFileStays) {
    root_.write("/mnt/path/models/part.vxm", "print");
    mark_row(add_row(lv_scr_act(), "/mnt/path/models"));
    // The marked row is the folder, while the file of the offer lies inside it. Comparing the two
    // paths for equality would miss that, so the deletion has to notice a held path below a marked
    // one.
    hold_apply(HoldState::OfferStanding, "/mnt/path/models/part.vxm");
    click(usb_del_list, nullptr);
    confirm("Delete_File_Confirm");
    EXPECT_TRUE(root_.exists("/mnt/path/models/part.vxm"));
    EXPECT_GE(box_slot(hw_busy_text(HW_RESUME_OFFER).c_str()), 0);
    // This test uses the plain fixture, whose TearDown does not undo a hold. The checks above are
    // non-fatal for this body, so the line is reached even when they fail.
    hold_undo();
}

TEST_F(Deleting, IsFileTellsRegularFilesFromTheRest) {
    root_.write("/mnt/path/f.vxm", "x");
    root_.mkdir("/mnt/path/d");
    // The result is not a truth value: 0 stands for a regular file, and -1 for a folder as well as
    // for a missing path.
    EXPECT_EQ(is_file("/mnt/path/f.vxm"), 0);
    EXPECT_EQ(is_file("/mnt/path/d"), -1);
    EXPECT_EQ(is_file("/mnt/path/missing"), -1);
    // The logged text says that the file cannot be accessed.
    EXPECT_NE(log_text().find("无法访问文件"), std::string::npos);
}

// Adds one history record with a print file and a thumbnail on disk, and the list row that belongs
// to it. Deleting in this list concerns the record and its thumbnail, while the print file has to
// survive.
class HistoryDeleting : public Deleting {
  protected:
    void SetUp() override {
        Deleting::SetUp();
        // A fixed time zone keeps date conversions the same on every machine; tzset makes the C
        // library take up the changed variable.
        setenv("TZ", "UTC0", 1);
        tzset();
        u_type = eUSB_history;
        root_.write("/mnt/path/cube.vxm", "print file");
        root_.write("/mnt/thumbnails/thumb_7.png", "png");
        FileRecord r;
        memset(&r, 0, sizeof r);
        snprintf(r.fileName, sizeof r.fileName, "cube.vxm");
        snprintf(r.filePath, sizeof r.filePath, "/mnt/path/cube.vxm");
        snprintf(r.fileDate, sizeof r.fileDate, "2026/01/02");
        snprintf(r.fileTime, sizeof r.fileTime, "00:10:00");
        r.fileState = 2;
        snprintf(r.slice_info, sizeof r.slice_info, "{}");
        // The record stores the thumbnail relative to /mnt: this text stands for the file written
        // above as /mnt/thumbnails/thumb_7.png.
        snprintf(r.thumbnail_path, sizeof r.thumbnail_path, "thumbnails/thumb_7.png");
        id_ = insert_file(&r);
        ASSERT_GT(id_, 0);
        row_ = add_row(lv_scr_act(), "/mnt/path/cube.vxm", uint16_t(id_));
    }
    // The count starts at -1, so a query that leaves it untouched cannot pass for an empty table.
    // The returned array belongs to the caller, and free accepts a null pointer if there is none.
    static int rows_left() {
        int n = -1;
        FileRecord *all = get_all_files(&n);
        free(all);
        return n;
    }
    int id_ = 0;
    usb_fileList *row_ = nullptr;
};

TEST_F(HistoryDeleting, PopupDeleteRemovesTheRowAndItsThumbnailAndKeepsTheFile) {
    // The popup's delete marks its row by itself before it asks, so the test needs no mark_row.
    click(usb_event_print_del, row_);
    EXPECT_TRUE(usb_row_selected(row_));
    confirm("Delete_History_Confirm");

    EXPECT_EQ(rows_left(), 0);
    EXPECT_FALSE(root_.exists("/mnt/thumbnails/thumb_7.png"));
    EXPECT_EQ(root_.read("/mnt/path/cube.vxm"), "print file");
}

TEST_F(HistoryDeleting, CancelOfThePopupQuestionUnmarksTheRow) {
    click(usb_event_print_del, row_);
    answer_cancel("Delete_History_Confirm");
    // A mark left behind by a cancelled question would take the row along with a later deletion of
    // marked rows.
    EXPECT_FALSE(usb_row_selected(row_));
    EXPECT_EQ(rows_left(), 1);
    EXPECT_TRUE(root_.exists("/mnt/thumbnails/thumb_7.png"));
}

// A recorded video's name for a date, a time and a print id.
std::string video(const char *date, const char *time, const char *id = "1000000001",
                  const char *ext = ".mjpeg") {
    return std::string("timelapse_") + date + "_" + time + "_" + id + ext;
}

// One run of the retention. Each name in removed also stands in files, and the test expects the
// names of files that are not in removed to survive.
struct RetentionCase {
    const char *name;
    std::vector<std::string> files;  // in /mnt/path
    std::string current;             // the recording that starts, "" for none
    std::vector<std::string> removed;
};

class Retention : public Deleting, public ::testing::WithParamInterface<RetentionCase> {};

TEST_P(Retention, KeepsTheNewestRecordedVideos) {
    const RetentionCase &c = GetParam();
    // The videos are written in the order of the table, which in several cases is not the order of
    // their dates. A choice by the files' own times would then take the wrong ones.
    for (const std::string &f : c.files) root_.write("/mnt/path/" + f, "v");
    if (!c.current.empty()) {
        root_.write("/mnt/path/" + c.current, "");
        // The retention learns of the running recording through this global alone; without it the
        // new file would count as one more finished video.
        snprintf(timelapse_video_path, sizeof timelapse_video_path, "/mnt/path/%s",
                 c.current.c_str());
    }
    timelapse_file_number_limit();
    for (const std::string &f : c.files) {
        // One loop checks both halves of the rule: a name in removed must be gone, another one
        // must still exist.
        bool gone = std::find(c.removed.begin(), c.removed.end(), f) != c.removed.end();
        EXPECT_EQ(root_.exists("/mnt/path/" + f), !gone) << f;
    }
    if (!c.current.empty()) {
        EXPECT_TRUE(root_.exists("/mnt/path/" + c.current));
    }
}

// Five videos remain, counting the running recording: six older ones beside a recording lose 6 - 4
// = 2, six without one lose 6 - 5 = 1. The order comes from the date and time in the name, so the
// id and the extension do not matter. In the case of the foreign names, seven files fail the name
// pattern and are neither counted nor removed, which leaves six videos and one deletion.
const RetentionCase kRetention[] = {
    {"SixOlderAndTheCurrentOne",
     {video("20260103", "080000"), video("20260101", "120000"), video("20260105", "090000"),
      video("20260102", "230000"), video("20260104", "000001"), video("20260106", "101010")},
     video("20260107", "070000"),
     {video("20260101", "120000"), video("20260102", "230000")}},
    {"LastDayOfTheYearIsOlderThanNewYear",
     {video("20260101", "000001"), video("20251231", "235959"), video("20260102", "000000"),
      video("20260103", "000000"), video("20260104", "000000"), video("20260105", "000000")},
     "",
     {video("20251231", "235959")}},
    {"TimeOfDayOrdersOneDate",
     {video("20260101", "235959"), video("20260101", "000000"), video("20260101", "120000"),
      video("20260101", "090000"), video("20260101", "180000")},
     video("20260102", "000000"),
     {video("20260101", "000000")}},
    {"ZeroDateGoesFirst",
     {video("00000000", "000000"), video("20200101", "000000"), video("20210101", "000000"),
      video("20220101", "000000"), video("20230101", "000000"), video("20240101", "000000")},
     "",
     {video("00000000", "000000")}},
    {"H264VideosCountAsWell",
     {video("20260101", "000000", "5", ".h264"), video("20260102", "000000"),
      video("20260103", "000000", "7", ".h264"), video("20260104", "000000"),
      video("20260105", "000000", "-12", ".h264"), video("20260106", "000000")},
     "",
     {video("20260101", "000000", "5", ".h264")}},
    {"ForeignNamesAreNeverTouched",
     {"timelapse_notes.mjpeg.txt", "timelapse_x.mjpeg", "timelapse_20200101_000000_1.mjpeg.bak",
      "my_timelapse_20200101_000000_1.mjpeg", "timelapse_20200101_000000_.mjpeg",
      "timelapse_2020010_000000_1.mjpeg", "timelapse_20200101_000000_1.mjpeg;rm -rf",
      video("20260101", "000000"), video("20260102", "000000"), video("20260103", "000000"),
      video("20260104", "000000"), video("20260105", "000000"), video("20260106", "000000")},
     "",
     {video("20260101", "000000")}},
    {"NothingBeyondTheKeptNumber",
     {video("20260101", "000000"), video("20260102", "000000"), video("20260103", "000000"),
      video("20260104", "000000")},
     video("20260105", "000000"),
     {}},
    {"FiveKeptWithoutARecording",
     {video("20260101", "000000"), video("20260102", "000000"), video("20260103", "000000"),
      video("20260104", "000000"), video("20260105", "000000")},
     "",
     {}},
};
INSTANTIATE_TEST_SUITE_P(Videos, Retention, ::testing::ValuesIn(kRetention), CaseName());

TEST_F(Deleting, RetentionLooksAtThirtyTwoVideosAndCountsTheRest) {
    std::vector<std::string> all;
    for (int i = 0; i < 40; i++) {
        char day[16];
        // Makes 40 different valid stamps: the day runs from 01 to 28 and the hour steps on after
        // that, so i = 27 gives 20260128 at 00 and i = 28 gives 20260101 at 01.
        snprintf(day, sizeof day, "202601%02d", i % 28 + 1);
        char hour[16];
        snprintf(hour, sizeof hour, "%02d0000", i / 28);
        all.push_back(video(day, hour));
        root_.write("/mnt/path/" + all.back(), "v");
    }
    const std::string current = video("20260301", "000000");
    root_.write("/mnt/path/" + current, "");
    snprintf(timelapse_video_path, sizeof timelapse_video_path, "/mnt/path/%s", current.c_str());

    timelapse_file_number_limit();

    int left = 0;
    for (const std::string &f : all) left += root_.exists("/mnt/path/" + f);
    // Of the 32 videos looked at, 4 are kept beside the recording and 28 go, so 12 of the 40
    // remain: these 4 and the 8 that were not looked at. Which videos those are depends on the
    // order of the directory, so the test checks the number and not the names.
    EXPECT_EQ(left, 40 - (32 - 4));
    EXPECT_TRUE(root_.exists("/mnt/path/" + current));
    // 8 is 40 - 32: the running recording, the 41st file in the folder, is not part of this count.
    EXPECT_NE(log_text().find("[ timelapse ] 8 file(s) beyond scan cap 32 not considered"),
              std::string::npos);
}

TEST_F(Deleting, RetentionWithoutLocalStorageDoesNothing) {
    // Takes away the folder that SetUp made. The call must neither fail on this nor create the
    // folder again.
    fs::remove_all(root_.at("/mnt/path"));
    timelapse_file_number_limit();
    EXPECT_FALSE(root_.exists("/mnt/path"));
}

TEST(TimelapseEntry, OrdersByAscendingKey) {
    timelapse_entry_t a{}, b{};
    // The key is date and time written as one number of 14 digits, so comparing numbers compares
    // moments. The pair lies on both sides of New Year, and the value is far beyond 32 bits, so
    // the comparison must not narrow it.
    a.key = 20251231235959;
    b.key = 20260101000000;
    EXPECT_LT(timelapse_entry_cmp(&a, &b), 0);
    EXPECT_GT(timelapse_entry_cmp(&b, &a), 0);
}
}  // namespace
