// The power-loss resume offer headless on a temporary device root: the print file found again
// under the stick's new device name or in local storage (the record rewritten), the failure box
// with its texts, the offer's buttons, the cloud's resume command, the record's file held while
// the offer stands and the resumed print runs, and a file changed since the record.

#include <gtest/gtest.h>

#include <fcntl.h>  // AT_FDCWD
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/log.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_file_hold.h"
#include "machine/print/print_job.h"
#include "machine/print/print_resume_file.h"
#include "machine/print/print_status.h"
#include "printing/print_resume_offer.h"
#include "printing/sent_frames.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {
class ResumeOffer : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        lv_thread_register_main();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        root_.mkdir("/customer");
        root_.mkdir("/mnt/path");
        root_.mkdir("/vendor");
        root_.mkdir("/dev");
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        resume_print_need = 1;
        resume_print_layer = 120;
        printFilePath[0] = 0;
        g_print_type = -1;
    }
    void TearDown() override {
        UiFixture::TearDown();
        resume_print_need = 0;
        resume_print_layer = 0;
        resume_print_data = resume_print_data_t{};
        G_EnumZVQDLPPrintPrintStatus = IDLE;
    }
    // The record as the print start left it before the power loss.
    static void record(const char *path, int total = 400, float layer_height = 0.05f) {
        resume_print_data = resume_print_data_t{};
        snprintf(resume_print_data.path, sizeof resume_print_data.path, "%s", path);
        resume_print_data.print_para.total_layer = total;
        resume_print_data.print_para.layerHeight = layer_height;
        ASSERT_EQ(resume_print_data_save(), 1);
        resume_print_data = resume_print_data_t{};
    }
    // A stick mounted under `dev`, holding `file`.
    void stick(const std::string &dev, const std::string &file) {
        root_.write("/dev/" + dev, "");
        root_.write("/vendor/udisk_" + dev + file, "print file");
    }
    static std::string stored_path() {
        resume_print_data = resume_print_data_t{};
        if (resume_print_data_load() != 1) return "<no record>";
        return resume_print_data.path;
    }
    static int open_boxes() {
        int n = 0;
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade)) ++n;
        return n;
    }
    // The failure box's text, which opens with `reason`.
    static std::string failure_text(const char *reason = "cannot_resume") {
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade) && m.info &&
                strstr(lv_label_get_text(m.info), lv_i18n_get_text(reason)) ==
                    lv_label_get_text(m.info))
                return lv_label_get_text(m.info);
        return "";
    }
    static size_t declines() {
        size_t n = 0;
        for (const auto &f : SentFrames::of(CH_MCU, 0x51, 0x03))
            if (FrameView::at(f.data(), 0).u8(0) == 0) ++n;
        return n;
    }
    bool printing_started() { return ui_get_current_screen_id() == SCREEN_PRINTING; }

    SentFrames sent_;
};
}  // namespace

// Where the file is after the restart, and where the resume then reads it.
struct RemapCase {
    const char *name;
    const char *stored;
    const char *stick_dev;   // a stick mounted now, or null
    const char *stick_file;  // the file on it
    const char *local_file;  // a file in local storage, or null
    const char *resolved;    // the path printed, or null when the resume fails
    int print_type;
};

class ResumeRemap : public ResumeOffer, public ::testing::WithParamInterface<RemapCase> {};

TEST_P(ResumeRemap, FindsTheFileAndRewritesTheRecord) {
    const RemapCase &c = GetParam();
    record(c.stored);
    if (c.stick_dev) stick(c.stick_dev, c.stick_file);
    if (c.local_file) root_.write(c.local_file, "print file");
    previous_print_resume_start_impl();
    if (c.resolved) {
        EXPECT_STREQ(printFilePath, c.resolved);
        EXPECT_EQ(stored_path(), c.resolved);
        EXPECT_EQ(g_print_type, c.print_type);
        EXPECT_TRUE(printing_started());
        EXPECT_EQ(resume_print_need.load(), 1);  // the start resumes
        EXPECT_EQ(declines(), 0u);
    } else {
        EXPECT_FALSE(printing_started());
        EXPECT_EQ(resume_print_need.load(), 0);
        EXPECT_EQ(declines(), 1u);
        EXPECT_EQ(stored_path(), c.stored);
        // Layer 120 of 400 at 0.05 mm; the box says the file is gone.
        std::string text = failure_text("resume_file_changed");
        EXPECT_NE(text.find("6.00 mm"), std::string::npos) << text;
        EXPECT_NE(text.find("120/400"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumeRemap,
    ::testing::Values(
        RemapCase{"StickStillThere", "/vendor/udisk_sda1/a/part.vxm", "sda1", "/a/part.vxm",
                  nullptr, "/vendor/udisk_sda1/a/part.vxm", 1},
        RemapCase{"StickCameBackAsSdb1", "/vendor/udisk_sda1/a/part.vxm", "sdb1", "/a/part.vxm",
                  nullptr, "/vendor/udisk_sdb1/a/part.vxm", 1},
        RemapCase{"StickGoneLocalCopyOfTheSameName", "/vendor/udisk_sda1/a/part.vxm", nullptr,
                  nullptr, "/mnt/path/part.vxm", "/mnt/path/part.vxm", 0},
        RemapCase{"StickWithoutTheFileLocalCopy", "/vendor/udisk_sda1/a/part.vxm", "sdb1",
                  "/other.vxm", "/mnt/path/part.vxm", "/mnt/path/part.vxm", 0},
        RemapCase{"LocalFileStillThere", "/mnt/path/part.vxm", nullptr, nullptr,
                  "/mnt/path/part.vxm", "/mnt/path/part.vxm", 0},
        RemapCase{"LocalFileGone", "/mnt/path/part.vxm", nullptr, nullptr, nullptr, nullptr, 0},
        RemapCase{"NeitherPlace", "/vendor/udisk_sda1/part.vxm", "sdb1", "/other.vxm", nullptr,
                  nullptr, 0},
        // "vendor" elsewhere in the path is no stick: no stick rescan, no stick print.
        RemapCase{"VendorFolderInLocalStorage", "/mnt/path/vendor/part.vxm", nullptr, nullptr,
                  "/mnt/path/vendor/part.vxm", "/mnt/path/vendor/part.vxm", 0},
        RemapCase{"VendorFolderGoneLocalCopy", "/mnt/old/vendor/udisk_sda1/part.vxm", "sdb1",
                  "/part.vxm", "/mnt/path/part.vxm", "/mnt/path/part.vxm", 0}),
    CaseName());

TEST_F(ResumeOffer, MissingRecordFailsWithNoLayersAndNoHeight) {
    previous_print_resume_start_impl();
    EXPECT_FALSE(printing_started());
    EXPECT_EQ(resume_print_need.load(), 0);
    EXPECT_EQ(declines(), 1u);
    std::string text = failure_text();
    EXPECT_NE(text.find("0.00 mm"), std::string::npos) << text;
    EXPECT_NE(text.find("120/0"), std::string::npos) << text;
    int slot = message_box_find_by_info(text.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(lv_label_get_text(guider_ui.msgbox[slot].title),
                 lv_i18n_get_text("resume_failed"));
    EXPECT_STREQ(lv_label_get_text(guider_ui.msgbox[slot].label_left), lv_i18n_get_text("OK"));
    EXPECT_EQ(guider_ui.msgbox[slot].btn_right, nullptr);
}

TEST_F(ResumeOffer, CancelDeclinesOnceAndLeavesNothingPending) {
    previous_print_resume_message_box_create();
    int slot = message_box_find_by_info(lv_i18n_get_text("resume_info"));
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(lv_label_get_text(guider_ui.msgbox[slot].title),
                 lv_i18n_get_text("Power_Interrupted"));
    lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_EQ(resume_print_need.load(), 0);
    EXPECT_EQ(declines(), 1u);
    EXPECT_EQ(open_boxes(), 0);
    // A late cloud command starts nothing.
    previous_print_resume_start_remote();
    EXPECT_FALSE(printing_started());
    EXPECT_EQ(declines(), 1u);
}

TEST_F(ResumeOffer, ConfirmResumes) {
    record("/mnt/path/part.vxm");
    root_.write("/mnt/path/part.vxm", "print file");
    previous_print_resume_message_box_create();
    int slot = message_box_find_by_info(lv_i18n_get_text("resume_info"));
    ASSERT_GE(slot, 0);
    lv_event_send(guider_ui.msgbox[slot].btn_right, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_TRUE(printing_started());
    EXPECT_STREQ(printFilePath, "/mnt/path/part.vxm");
    EXPECT_EQ(open_boxes(), 0);
}

// The offer holds the printer while it stands: a start from elsewhere is refused, and the offer
// hands the printer to the resume or lets it go when declined or closed.
TEST_F(ResumeOffer, HoldsThePrinterWhileItStandsAndHandsItOnlyToTheResume) {
    record("/mnt/path/part.vxm");
    root_.write("/mnt/path/part.vxm", "print file");
    ASSERT_TRUE(previous_print_resume_message_box_create());
    EXPECT_TRUE(hw_owner_holds(HW_RESUME_OFFER));
    EXPECT_FALSE(print_start_accept("the LAN"));
    int slot = message_box_find_by_info(lv_i18n_get_text("resume_info"));
    ASSERT_GE(slot, 0);
    lv_event_send(guider_ui.msgbox[slot].btn_right, LV_EVENT_CLICKED, nullptr);
    EXPECT_TRUE(hw_owner_holds(HW_PRINT)) << "the resume is the print's from the tap";
}

TEST_F(ResumeOffer, DeclinedOrClosedItLetsThePrinterGo) {
    for (bool by_cancel : {true, false}) {
        SCOPED_TRACE(by_cancel ? "Cancel" : "closed by another box's rule");
        ASSERT_TRUE(previous_print_resume_message_box_create());
        int slot = message_box_find_by_info(lv_i18n_get_text("resume_info"));
        ASSERT_GE(slot, 0);
        if (by_cancel)
            lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
        else
            message_box_close_by_info(lv_i18n_get_text("resume_info"));
        run_ms(20);
        EXPECT_EQ(hw_owner_holder(), HW_NONE);
        resume_print_need = 1;
    }
}

// Nothing is offered over another holder: the offer waits (the resume stays pending) until the
// printer is free, and a Resume of an offer left from before acts on nothing.
TEST_F(ResumeOffer, WaitsWhileAnotherHoldsThePrinter) {
    ASSERT_TRUE(hw_owner_take(HW_VAT_CLEANING, 0));
    EXPECT_FALSE(previous_print_resume_message_box_create());
    EXPECT_EQ(open_boxes(), 0);
    EXPECT_TRUE(hw_owner_holds(HW_VAT_CLEANING));
    hw_owner_release(HW_VAT_CLEANING);
    EXPECT_TRUE(previous_print_resume_message_box_create());
}

// The cloud's resume command.
struct RemoteCase {
    const char *name;
    int status;
    int need;
    bool resumes;
};

class ResumeRemote : public ResumeOffer, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(ResumeRemote, ClosesTheOfferAndResumesOnlyWhenIdleWithAResumePending) {
    const RemoteCase &c = GetParam();
    record("/mnt/path/part.vxm");
    root_.write("/mnt/path/part.vxm", "print file");
    previous_print_resume_message_box_create();
    ASSERT_GE(message_box_find_by_info(lv_i18n_get_text("resume_info")), 0);
    // A language change in between: the offer is still found by its slot.
    ASSERT_EQ(lv_i18n_set_locale("en-BE"), 0);
    G_EnumZVQDLPPrintPrintStatus = c.status;
    resume_print_need = c.need;
    previous_print_resume_start_remote();
    EXPECT_EQ(printing_started(), c.resumes);
    EXPECT_EQ(open_boxes(), c.resumes ? 0 : 1);
    EXPECT_EQ(declines(), 0u);
    lv_i18n_set_locale("en-GB");
}

INSTANTIATE_TEST_SUITE_P(Table, ResumeRemote,
                         ::testing::Values(RemoteCase{"IdleAndPending", IDLE, 1, true},
                                           RemoteCase{"PrintRunning", PRINTING, 1, false},
                                           RemoteCase{"CompletionPage", COMPLETE, 1, false},
                                           RemoteCase{"NothingPending", IDLE, 0, false}),
                         CaseName());

// The record's file is held from the offer's showing to the end of the print it resumes: an
// upload, delete or copy is refused over it as over a printed file. Declined, it is free again.
TEST_F(ResumeOffer, TheRecordsFileIsHeldWhileTheOfferStandsAndThroughTheResumedPrint) {
    root_.write("/mnt/path/part.vxm", "print file");
    record("/mnt/path/part.vxm");
    EXPECT_FALSE(print_file_held("/mnt/path/part.vxm"));
    ASSERT_TRUE(previous_print_resume_message_box_create());
    EXPECT_TRUE(print_file_held("/mnt/path/part.vxm"));
    EXPECT_TRUE(print_file_held("/mnt/path", true)) << "its folder";
    EXPECT_FALSE(print_file_held("/mnt/path/other.vxm"));
    int slot = message_box_find_by_info(lv_i18n_get_text("resume_info"));
    ASSERT_GE(slot, 0);
    lv_event_send(guider_ui.msgbox[slot].btn_right, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    ASSERT_TRUE(printing_started());
    // Handed over, before the status has left IDLE.
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_TRUE(print_file_held("/mnt/path/part.vxm"));
    hw_owner_release(HW_PRINT);  // the resumed print's end
    EXPECT_FALSE(print_file_held("/mnt/path/part.vxm"));

    ASSERT_TRUE(previous_print_resume_message_box_create());
    EXPECT_TRUE(print_file_held("/mnt/path/part.vxm"));
    slot = message_box_find_by_info(lv_i18n_get_text("resume_info"));
    ASSERT_GE(slot, 0);
    lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_FALSE(print_file_held("/mnt/path/part.vxm")) << "declined";
    // A later holding of the printer holds nothing of the old record.
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    EXPECT_FALSE(print_file_held("/mnt/path/part.vxm"));
}

// The file the resume would read, against the one the record was written for.
enum class Then { Resumes, FileBox };
struct FileCase {
    const char *name;
    const char *stored;  // the record's path (the file is there when the record is written)
    void (*change)(const TempRoot &, const char *stored);  // what happened since
    Then then;
    const char *resolved;  // the file printed when it resumes
};

void PrintTo(const FileCase &c, std::ostream *os) {
    *os << c.name;
}

void set_mtime(const TempRoot &root, const std::string &logical, time_t sec) {
    struct timespec t[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, root.at(logical).c_str(), t, 0), 0);
}

class ResumeFile : public ResumeOffer, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ResumeFile, ResumesOnlyTheFileTheRecordWasWrittenFor) {
    const FileCase &c = GetParam();
    root_.write(c.stored, "print file, first slicing");
    set_mtime(root_, c.stored, 1767225600);
    record(c.stored);
    c.change(root_, c.stored);
    ASSERT_TRUE(previous_print_resume_message_box_create());
    int slot = message_box_find_by_info(lv_i18n_get_text("resume_info"));
    ASSERT_GE(slot, 0);
    lv_event_send(guider_ui.msgbox[slot].btn_right, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    if (c.then == Then::Resumes) {
        EXPECT_TRUE(printing_started());
        EXPECT_STREQ(printFilePath, c.resolved);
        EXPECT_EQ(declines(), 0u);
        return;
    }
    // The box says why; the offer ends as a declined one: the board told, nothing pending, the
    // printer free, the file free.
    EXPECT_FALSE(printing_started());
    EXPECT_EQ(declines(), 1u);
    EXPECT_EQ(resume_print_need.load(), 0);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    EXPECT_FALSE(print_file_held(c.stored));
    int shown = -1;
    for (int i = 0; i < UI_MSGBOX_SLOTS; ++i) {
        const ui_msgbox_t &m = guider_ui.msgbox[i];
        if (m.box_shade && lv_obj_is_valid(m.box_shade) && m.info &&
            strstr(lv_label_get_text(m.info), lv_i18n_get_text("resume_file_changed")))
            shown = i;
    }
    ASSERT_GE(shown, 0) << "no box names the changed file";
    EXPECT_STREQ(lv_label_get_text(guider_ui.msgbox[shown].title),
                 lv_i18n_get_text("resume_failed"));
    EXPECT_NE(std::string(lv_label_get_text(guider_ui.msgbox[shown].info)).find("120/400"),
              std::string::npos);
}

void unchanged(const TempRoot &, const char *) {}
void resliced_same_size(const TempRoot &r, const char *stored) {
    r.write(stored, "print file, other slicing");
    set_mtime(r, stored, 1767229200);
}
void resliced_longer(const TempRoot &r, const char *stored) {
    r.write(stored, "print file, a longer second slicing");
}
void removed(const TempRoot &r, const char *stored) {
    std::filesystem::remove(r.at(stored));
}
void same_bytes_uploaded_again(const TempRoot &r, const char *stored) {
    r.write(stored, "print file, first slicing");
    set_mtime(r, stored, 1767229200);
}
void record_from_before_side_files(const TempRoot &r, const char *stored) {
    std::filesystem::remove(r.at(RESUME_PRINT_FILE_PATH));
    resliced_longer(r, stored);
}
void side_file_of_another_record(const TempRoot &r, const char *stored) {
    std::string side = r.read(RESUME_PRINT_FILE_PATH);
    r.write(stored, "print file, another record's");
    resume_print_data = resume_print_data_t{};
    snprintf(resume_print_data.path, sizeof resume_print_data.path, "%s", stored);
    resume_print_data.print_para.total_layer = 400;
    resume_print_data.print_para.layerHeight = 0.05f;
    resume_print_data.print_para.exposureTime = 9.0f;
    ASSERT_EQ(resume_print_data_save(), 1);
    resume_print_data = resume_print_data_t{};
    r.write(RESUME_PRINT_FILE_PATH, side);  // the side file of the record before
    resliced_longer(r, stored);
}
void stick_gone_local_copy(const TempRoot &r, const char *stored) {
    std::filesystem::remove(r.at(stored));
    r.write("/mnt/path/part.vxm", "print file, first slicing");  // copied: a new time
    set_mtime(r, "/mnt/path/part.vxm", 1767229200);
}
void stick_gone_local_other(const TempRoot &r, const char *stored) {
    std::filesystem::remove(r.at(stored));
    r.write("/mnt/path/part.vxm", "print file, other slicing");
}
void stick_back_as_sdb1(const TempRoot &r, const char *stored) {
    std::filesystem::rename(r.at("/vendor/udisk_sda1"), r.at("/vendor/udisk_sdb1"));
    std::filesystem::remove(r.at("/dev/sda1"));
    r.write("/dev/sdb1", "");
    (void)stored;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumeFile,
    ::testing::Values(
        FileCase{"Unchanged", "/mnt/path/part.vxm", unchanged, Then::Resumes, "/mnt/path/part.vxm"},
        FileCase{"ReslicedSameSize", "/mnt/path/part.vxm", resliced_same_size, Then::FileBox,
                 nullptr},
        FileCase{"ReslicedLonger", "/mnt/path/part.vxm", resliced_longer, Then::FileBox, nullptr},
        FileCase{"Removed", "/mnt/path/part.vxm", removed, Then::FileBox, nullptr},
        FileCase{"SameBytesUploadedAgain", "/mnt/path/part.vxm", same_bytes_uploaded_again,
                 Then::Resumes, "/mnt/path/part.vxm"},
        FileCase{"RecordFromBeforeSideFiles", "/mnt/path/part.vxm", record_from_before_side_files,
                 Then::Resumes, "/mnt/path/part.vxm"},
        FileCase{"SideFileOfAnotherRecord", "/mnt/path/part.vxm", side_file_of_another_record,
                 Then::Resumes, "/mnt/path/part.vxm"},
        FileCase{"StickGoneLocalCopyOfIt", "/vendor/udisk_sda1/part.vxm", stick_gone_local_copy,
                 Then::Resumes, "/mnt/path/part.vxm"},
        FileCase{"StickGoneLocalFileOfAnotherSlicing", "/vendor/udisk_sda1/part.vxm",
                 stick_gone_local_other, Then::FileBox, nullptr},
        FileCase{"StickBackAsSdb1", "/vendor/udisk_sda1/part.vxm", stick_back_as_sdb1,
                 Then::Resumes, "/vendor/udisk_sdb1/part.vxm"}),
    CaseName());

TEST(ResumeFailureText, HeightIsLayerTimesLayerHeightAndNeverNegative) {
    char text[512];
    resume_print_format_failure_info(text, sizeof text, 120, 400, 0.05f);
    EXPECT_NE(strstr(text, "6.00 mm"), nullptr) << text;
    EXPECT_NE(strstr(text, "120/400"), nullptr) << text;
    resume_print_format_failure_info(text, sizeof text, -3, -1, NAN);
    EXPECT_NE(strstr(text, "0.00 mm"), nullptr) << text;
    EXPECT_NE(strstr(text, "0/0"), nullptr) << text;
    char small[8];
    resume_print_format_failure_info(small, sizeof small, 1, 2, 0.1f);
    EXPECT_EQ(strlen(small), 7u);
}
