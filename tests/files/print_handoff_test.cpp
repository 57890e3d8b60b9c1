// The print hand-off: where a print reads its file (size and free-space limits of the local
// copy, on sparse files), the local copy itself and its fallback, the camera-error box, and the
// cloud start that waits for an old printing screen.
#include "files/print_handoff.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "files/file_copy.h"
#include "files/file_list.h"
#include "machine/board/board_uart.h"  // mcu_alive, uart_heartbeat_check
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "platform/storage.h"
#include "platform/usb_stick.h"
#include "printing/ui_printing.h"
#include "settings/hardware_test.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace fs = std::filesystem;

namespace {

// Free bytes that the storage reading reports; a test sets it to the byte to hit a limit exactly.
uint64_t g_avail;
// Fills in only the free space and leaves the other two results untouched.
int fake_storage(const char *, uint64_t *, uint64_t *, uint64_t *avail) {
    if (avail) *avail = g_avail;
    return 0;
}
int g_copy_starts;
// Replaces the start of the copy thread: the call is counted, and with no copy running the screen
// stays at the busy overlay, where the test can look at it.
int count_copy_start() {
    ++g_copy_starts;
    return 0;
}
// 0 for no usable camera, 1 for a working one.
int g_camera;
int fake_camera() {
    return g_camera;
}

// The mount folder that belongs to the device node /dev/sdb1 made in SetUp.
constexpr char kStick[] = "/vendor/udisk_sdb1";

class Handoff : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        clock_install(&clock_);
        root_.mkdir("/dev");
        root_.write("/dev/sdb1", "");
        root_.mkdir(kStick);
        root_.mkdir("/mnt/path");
        // The scan comes after the device node and the mount folder exist, since it has to find
        // the stick through them.
        ASSERT_EQ(usbdev_scan(), 0);
        // 8 GiB, ample for any test that does not set its own value. The cast comes before the
        // shift because 8 << 30 does not fit in an int.
        g_avail = uint64_t(8) << 30;
        g_copy_starts = 0;
        g_camera = 0;
        print_handoff_storage_read = fake_storage;
        print_handoff_camera_valid = fake_camera;
        // No source chosen yet. The hand-off sets 0 for a local file, 1 for printing from the
        // stick and 2 for the local copy, so a -1 left over shows that no print was prepared.
        g_print_type = -1;
        timelapse_open = 0;
        goto_camera_test = 0;
        Roboto_Bold_48 = font_builtin_for(48);
        Roboto_Medium_32 = font_builtin_for(32);
        ui_LoadScreen(SCREEN_FILE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
        // The overlay is made first and another object after it, so the overlay starts out
        // underneath. Merely unhiding it would not satisfy overlay_shown().
        file_updata_overlay_create(test_screen[SCREEN_FILE]);
        lv_obj_create(test_screen[SCREEN_FILE]);  // the list, built after the overlay
    }
    void TearDown() override {
        // The copy thread ends on the stepped clock; it must not outlive the toolkit.
        for (int i = 0; i < 100000 && print_local_copy_running(); ++i) std::this_thread::yield();
        // The real functions go back only after the wait above, so that a copy still running does
        // not have them changed under it.
        print_handoff_storage_read = storage_read;
        print_handoff_camera_valid = default_camera_;
        print_local_copy_start = default_start_;
        file_copy_write = ::write;
        // These pointers are globals and the timers behind them belong to the toolkit, which ends
        // with this fixture; the next test must not take them for live ones.
        ui_timer = nullptr;
        s_remote_print_enter_timer = nullptr;
        g_ui_printing.screen_Printing = nullptr;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        g_usb_dev[0] = '\0';
        // clock_ is a member and dies with the fixture, so the program must not keep pointing at
        // it.
        clock_install(nullptr);
        UiFixture::TearDown();
    }
    // A file of `size` bytes that takes no disk space.
    void sparse(const std::string &logical, long long size) {
        fs::create_directories(fs::path(root_.at(logical)).parent_path());
        int fd = open(root_.at(logical).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Growing a file with ftruncate writes no data, so a file of 1.5 GiB costs next to
        // nothing.
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    // Shown, and above whatever the screen built after it (the list's rows).
    bool overlay_shown() {
        if (!cont_file_updata || lv_obj_has_flag(cont_file_updata, LV_OBJ_FLAG_HIDDEN))
            return false;
        lv_obj_t *parent = lv_obj_get_parent(cont_file_updata);
        // Index -1 is the last child, which LVGL draws over its siblings.
        return lv_obj_get_child(parent, -1) == cont_file_updata;
    }
    // lv_event_send runs the handlers before it returns, so a box opened by the click can be
    // looked up on the next line.
    static void click(lv_obj_t *btn) { lv_event_send(btn, LV_EVENT_CLICKED, nullptr); }
    // The slot of the open box with this text, or a negative number when there is none. The key is
    // translated first, because boxes are found by the text they show.
    static int box(const char *info) { return message_box_find_by_info(lv_i18n_get_text(info)); }

    TestClock clock_;
    // Read when the fixture is constructed, before SetUp or a test puts in a replacement, so
    // TearDown can restore the real function.
    int (*default_start_)() = print_local_copy_start;
    int (*default_camera_)() = print_handoff_camera_valid;
};

struct SourceCase {
    const char *name;
    const char *path;  // logical
    long long size;    // -1: no such file
    // Free space relative to the file's size, so that a row can state the margin directly.
    long long avail_minus_size;
    int type;
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const SourceCase &c, std::ostream *os) {
    *os << c.name;
}

class PrintSource : public Handoff, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(PrintSource, CopiesOnlyStickFilesThatFitTheLimits) {
    const SourceCase &c = GetParam();
    if (c.size >= 0) sparse(c.path, c.size);
    // For a file of 4096 bytes and one byte less than the margin this gives 4096 + 104857599 =
    // 104861695 free bytes. A missing file, size -1, counts as 0 bytes.
    g_avail = uint64_t(std::max(0LL, c.size) + c.avail_minus_size);
    snprintf(printFilePath, sizeof printFilePath, "%s", c.path);
    // Only the choice of the source is under test here, so no thread is started.
    print_local_copy_start = count_copy_start;

    print_prepare();
    run_ms(20);

    EXPECT_EQ(g_print_type, c.type);
    EXPECT_EQ(g_copy_starts, c.type == 2 ? 1 : 0);
    // A copy first shows the busy overlay; every other source loads the printing screen.
    EXPECT_EQ(overlay_shown(), c.type == 2);
    EXPECT_EQ(ui_get_current_screen_id() == SCREEN_PRINTING, c.type != 2);
}

// 1610612736 bytes, or 1.5 GiB: the largest file that is still copied.
constexpr long long kLimit = 0x60000000LL;
// 100 MiB that must stay free beyond the file itself.
constexpr long long kMargin = 104857600LL;

// Both limits are inclusive: a file of exactly the limit, or one with exactly the margin left
// over, is copied. The row above the size limit has four times the margin free, so only its size
// can decide. A "vendor" further along a local path does not make it a stick file.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintSource,
    ::testing::Values(
        SourceCase{"LimitSizeIsCopied", "/vendor/udisk_sdb1/a.vxm", kLimit, kMargin, 2},
        SourceCase{"OneByteUnderLimitIsCopied", "/vendor/udisk_sdb1/a.vxm", kLimit - 1, kMargin, 2},
        SourceCase{"OneByteOverLimitPrintsFromStick", "/vendor/udisk_sdb1/a.vxm", kLimit + 1,
                   kMargin * 4, 1},
        SourceCase{"FreeSpaceSizePlusMarginIsCopied", "/vendor/udisk_sdb1/d/a.vxm", 4096, kMargin,
                   2},
        SourceCase{"FreeSpaceOneByteShortPrintsFromStick", "/vendor/udisk_sdb1/a.vxm", 4096,
                   kMargin - 1, 1},
        SourceCase{"LocalFileIsPrintedWhereItLies", "/mnt/path/a.vxm", 4096, kMargin, 0},
        SourceCase{"VendorInsideLocalNameIsLocal", "/mnt/path/vendor/a.vxm", 4096, kMargin, 0},
        SourceCase{"MissingStickFilePrintsFromStick", "/vendor/udisk_sdb1/gone.vxm", -1, kMargin,
                   1}),
    CaseName());

class LocalCopy : public Handoff {
  protected:
    // Runs the UI until the copy's timer fired and the thread ended.
    bool finish() {
        // Both conditions are needed: the thread may have ended while the timer it armed still has
        // to load the next screen. The bound turns a copy that hangs into a failed test.
        for (int i = 0; i < 200000; ++i) {
            if (!print_local_copy_running() && !ui_timer) return true;
            // The copy thread arms its timer under the UI lock.
            pthread_mutex_lock(&mutex);
            run_ms(10);
            pthread_mutex_unlock(&mutex);
            std::this_thread::yield();
        }
        return false;
    }
    std::vector<std::string> copy_dir() {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(root_.at(PRINT_COPY_DIR)))
            out.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(LocalCopy, CopiesTheStickFileIntoAnEmptiedFolderThenLoadsThePrintingScreen) {
    std::string body;
    // The text repeats every 23 characters, which does not line up with blocks of a power of two,
    // so a block lost or written in the wrong place would show.
    for (int i = 0; i < 100000; ++i) body += char('a' + i % 23);
    root_.write("/vendor/udisk_sdb1/part.vxm", body);
    // An old file and an old folder: both must be gone, since copy_dir() may list nothing but the
    // new copy.
    root_.write("/mnt/printpath/old.vxm", "old");
    root_.mkdir("/mnt/printpath/olddir");
    snprintf(printFilePath, sizeof printFilePath, "%s", "/vendor/udisk_sdb1/part.vxm");

    print_prepare();
    ASSERT_TRUE(finish());

    EXPECT_EQ(g_print_type, 2);
    EXPECT_EQ(root_.read(PRINT_COPY_FILE), body);
    EXPECT_EQ(copy_dir(), std::vector<std::string>{"printfile.vxm"});
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

// A full disk as write() reports it: -1 with errno set, and nothing written.
ssize_t write_no_space(int, const void *, size_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(LocalCopy, AFailedCopyLeavesNoPartFileAndPrintsFromTheStick) {
    root_.write("/vendor/udisk_sdb1/part.vxm", std::string(50000, 'x'));
    snprintf(printFilePath, sizeof printFilePath, "%s", "/vendor/udisk_sdb1/part.vxm");
    // Put in before print_prepare, because the copy thread may write as soon as it starts.
    file_copy_write = write_no_space;

    print_prepare();
    ASSERT_TRUE(finish());

    // The source starts as 2 for the copy and falls back to 1 when the copy fails; the print still
    // goes ahead.
    EXPECT_EQ(g_print_type, 1);
    EXPECT_TRUE(copy_dir().empty());
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

class CameraCheck : public Handoff {
  protected:
    void SetUp() override {
        // The base comes first: it loads the file screen on which the button is made.
        Handoff::SetUp();
        root_.write("/mnt/path/a.vxm", "x");
        snprintf(row_.filePath, sizeof row_.filePath, "%s", "/mnt/path/a.vxm");
        snprintf(row_.fileName, sizeof row_.fileName, "%s", "a.vxm");
        print_btn_ = lv_btn_create(test_screen[SCREEN_FILE]);
        lv_obj_add_event_cb(print_btn_, usb_event_print, LV_EVENT_ALL, &row_);
    }
    // The button's handler gets a pointer to this row, so it is a member that lives as long as the
    // test and not a local of SetUp.
    usb_fileList row_{};
    lv_obj_t *print_btn_ = nullptr;
};

// While the heartbeat check finds the main board silent, Print opens a box that says so and
// nothing starts; once the board answers again, the print starts.
TEST_F(CameraCheck, WhileTheMainBoardIsSilentPrintSaysSoAndStartsNothing) {
    // With the time-lapse off the camera is not asked for, so the box can only come from the
    // silent board.
    Config.Timelapse_Video = false;
    mcu_alive = false;
    // Changing mcu_alive is not enough by itself; the check has to run for Print to see the new
    // state, both here and after the board is back.
    uart_heartbeat_check();
    click(print_btn_);
    run_ms(20);
    EXPECT_GE(box("busy_board_silent"), 0);
    EXPECT_NE(ui_get_current_screen_id(), SCREEN_PRINTING);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    mcu_alive = true;
    uart_heartbeat_check();
    click(print_btn_);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    // Globals this test leaves changed, put back by hand for the tests after it.
    PrintingThread_stop = 0;
    mcu_error_show = false;
}

TEST_F(CameraCheck, WithoutCameraTheBoxAsksAndPrintStartsWithoutTouchingTheTimeLapse) {
    Config.Timelapse_Video = true;
    timelapse_open = 1;
    click(print_btn_);
    int slot = box("camera_error");
    ASSERT_GE(slot, 0);
    EXPECT_NE(ui_get_current_screen_id(), SCREEN_PRINTING);

    // The right button prints without the camera; the left one, used in the next test, leads to
    // the hardware test.
    click(guider_ui.msgbox[slot].btn_right);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    EXPECT_EQ(g_print_type, 0);
    EXPECT_EQ(timelapse_open, 1);
    EXPECT_STREQ(printFilePath, "/mnt/path/a.vxm");
}

TEST_F(CameraCheck, CameraTestClearsTheTimeLapseAndOpensTheHardwareTest) {
    Config.Timelapse_Video = true;
    timelapse_open = 1;
    click(print_btn_);
    int slot = box("camera_error");
    ASSERT_GE(slot, 0);

    click(guider_ui.msgbox[slot].btn_left);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING);
    EXPECT_EQ(goto_camera_test, 1);
    // Still the value from SetUp: no print was prepared, and the printer is not held either.
    EXPECT_EQ(g_print_type, -1);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
}

// The hand-off leaves the recorder to the start, which decides it from the setting.
TEST_F(CameraCheck, AWorkingCameraPrintsAtOnce) {
    Config.Timelapse_Video = true;
    g_camera = 1;
    click(print_btn_);
    run_ms(20);
    EXPECT_LT(box("camera_error"), 0);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

TEST_F(CameraCheck, TimeLapseOffNeedsNoCamera) {
    Config.Timelapse_Video = false;
    click(print_btn_);
    run_ms(20);
    EXPECT_LT(box("camera_error"), 0);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

TEST_F(CameraCheck, APathTooLongForThePrintIsRefusedNotCut) {
    // 10 + 300 + 4 = 314 characters. A cut path could name another file, so the start is refused
    // with an error box.
    std::string longname = "/mnt/path/" + std::string(300, 'n') + ".vxm";
    snprintf(row_.filePath, sizeof row_.filePath, "%s", longname.c_str());
    // A marker that shows whether the refused start wrote to the print path at all.
    snprintf(printFilePath, sizeof printFilePath, "%s", "before");
    click(print_btn_);
    run_ms(20);
    EXPECT_STREQ(printFilePath, "before");
    EXPECT_NE(ui_get_current_screen_id(), SCREEN_PRINTING);
    EXPECT_GE(box("Error"), 0);
}

class RemoteStart : public Handoff {
  protected:
    // The completion page of the last print is still shown.
    void SetUp() override {
        Handoff::SetUp();
        ui_LoadScreen(SCREEN_PRINTING, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
        ASSERT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
        // A bare screen object plays the printing screen of the last print. The remote start waits
        // as long as this pointer is set, and a test ends the wait by clearing it.
        old_screen_ = lv_obj_create(nullptr);
        g_ui_printing.screen_Printing = old_screen_;
        G_EnumZVQDLPPrintPrintStatus = COMPLETE;
        snprintf(printFilePath, sizeof printFilePath, "%s", "/mnt/path/a.vxm");
    }
    void TearDown() override {
        g_ui_printing.screen_Printing = nullptr;
        Handoff::TearDown();
    }
    lv_obj_t *old_screen_ = nullptr;
};

// The wait is 20 ticks of 50 ms, 1000 ms in all: 500 ms make 10 ticks, 450 more make 19 and the
// last 50 the 20th. The second start at 500 ms must neither replace the timer nor restart the
// count, or the screen would come later.
TEST_F(RemoteStart, WaitsAtMostTwentyTicksAndIgnoresASecondStart) {
    print_start_remote();
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    lv_timer_t *wait = s_remote_print_enter_timer;
    ASSERT_NE(wait, nullptr);

    run_ms(500);
    print_start_remote();
    EXPECT_EQ(s_remote_print_enter_timer, wait);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);

    run_ms(450);  // 19 ticks of 50 ms
    EXPECT_EQ(s_remote_print_enter_timer, wait);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    run_ms(50);  // the 20th
    EXPECT_EQ(s_remote_print_enter_timer, nullptr);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    // Long enough for another full wait, so a timer left behind would have shown itself.
    run_ms(1000);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

TEST_F(RemoteStart, GoesOnAsSoonAsTheOldScreenIsGone) {
    print_start_remote();
    run_ms(150);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    g_ui_printing.screen_Printing = nullptr;
    // Slightly more than one tick, so the next look at the pointer is sure to fall inside it.
    run_ms(60);
    EXPECT_EQ(s_remote_print_enter_timer, nullptr);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

// No printing screen is left from an earlier print, so there is nothing to wait for and no timer
// is made.
TEST_F(Handoff, RemoteStartFromAnotherScreenLoadsThePrintingScreenAtOnce) {
    print_start_remote();
    run_ms(20);
    EXPECT_EQ(s_remote_print_enter_timer, nullptr);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
}

struct GuideStepCase {
    const char *name;
    int first_use;
};

class HandoffDuringTheGuide : public Handoff,
                              public ::testing::WithParamInterface<GuideStepCase> {};

// The guide's completion pages belong to its own test print, which the guide marks itself: a
// print handed over while the guide is under way (a resume offered on one of its screens, the
// command line's print) is an ordinary print and ends on the ordinary page.
TEST_P(HandoffDuringTheGuide, IsNoTestPrintOfTheGuide) {
    Config.first_use = GetParam().first_use;
    first_print_test = 0;
    snprintf(printFilePath, sizeof printFilePath, "/mnt/path/cube.vxm");
    // Set by hand, because print_start() is called directly and print_prepare(), which chooses the
    // source, is skipped.
    g_print_type = 0;
    print_start();
    run_ms(20);
    ASSERT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    // The flag was cleared before the start and must stay so at every step of the guide, even at
    // the test print's own step.
    EXPECT_EQ(first_print_test, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HandoffDuringTheGuide,
                         ::testing::Values(GuideStepCase{"LanguageStep", 1},
                                           GuideStepCase{"LcdTestStep", 2},
                                           GuideStepCase{"LevellingStep", 3},
                                           GuideStepCase{"TestPrintStep", 4}),
                         CaseName());

}  // namespace

// At start-up nothing of a copy the program did not finish is left taking the storage: the stick
// print's copy and its part file go, a file of the user's beside them stays.
TEST(HandoffLeftovers, TheStickPrintsCopyAndItsPartGoAtStartUp) {
    // A root of its own is enough, since the clean-up needs neither the screens nor the clock.
    TempRoot root;
    root.write("/mnt/printpath/printfile.vxm", "a finished copy");
    root.write("/mnt/printpath/.printfile.vxm.part", "half a copy");
    root.write("/mnt/path/.glintcopy-12-3.part", "half a file");
    root.write("/mnt/path/model.vxm", "the user's");
    // Both clean-ups are called because leftovers lie in two places: the print copy's folder and
    // the user's own folder, where only the part file may go.
    print_handoff_remove_leftovers();
    file_copy_remove_leftovers();
    EXPECT_FALSE(fs::exists(root.at("/mnt/printpath/printfile.vxm")));
    EXPECT_FALSE(fs::exists(root.at("/mnt/printpath/.printfile.vxm.part")));
    EXPECT_FALSE(fs::exists(root.at("/mnt/path/.glintcopy-12-3.part")));
    EXPECT_TRUE(fs::exists(root.at("/mnt/path/model.vxm")));
}
