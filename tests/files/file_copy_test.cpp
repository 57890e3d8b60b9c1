// The user's copies between stick and local storage: the free-space rule of each direction, a
// replace that fails for lack of space keeps the old file, cancelling a queued and the running
// row, folders that hold links, pipes and devices, and the part files killed copies left
// wherever copies write.
#include "files/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/ui_thread.h"
#include "files/file_list.h"
#include "files/file_screen.h"
#include "files/upload_queue.h"
#include "platform/storage.h"
#include "platform/usb_stick.h"
#include "support/case_name.h"
#include "support/file_hold_states.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace fs = std::filesystem;

namespace {

// Both are logical paths. The fixture creates them below root_, and root_.at() gives the matching
// path on the real file system.
constexpr char kStick[] = "/vendor/udisk_sdb1";
constexpr char kLocal[] = "/mnt/path";

// Free bytes that fake_storage reports. A test may lower it after SetUp, which puts it back to 8
// GiB for each test.
uint64_t g_avail;
// Ignores the path, so stick and local storage report the same free space. It fills only the last
// output, which may be null, and leaves the other two unwritten.
int fake_storage(const char *, uint64_t *, uint64_t *, uint64_t *avail) {
    if (avail) *avail = g_avail;
    return 0;
}

// The writes of the copy loop as a test scripts them.
struct WriteScript {
    // Guards the fields below once a copy runs, because the copy thread reads them in
    // scripted_write while the test thread changes them.
    std::mutex m;
    std::condition_variable cv;
    long long space = -1;  // bytes until ENOSPC, -1 unlimited
    bool hold = false;     // the next write waits until released
    bool held = false;     // a write waits
};
WriteScript g_script;

// Takes the place of ::write in the copy loop. It first waits if a hold is set, then charges the
// bytes to `space`. With space = 10000 and a 40000-byte file, writes succeed until 10000 bytes are
// taken, the one that would cross that limit is shortened, and the next fails with ENOSPC.
ssize_t scripted_write(int fd, const void *buf, size_t n) {
    {
        std::unique_lock<std::mutex> lk(g_script.m);
        if (g_script.hold) {
            g_script.held = true;
            g_script.cv.notify_all();
            // The wait gives up the lock, so release() and wait_held() can take it. The predicate
            // guards against spurious wake-ups, and the 60-second limit lets the copy thread go on
            // if a failed test never releases it.
            g_script.cv.wait_for(lk, std::chrono::seconds(60), [] { return !g_script.hold; });
            g_script.held = false;
        }
        if (g_script.space >= 0) {
            if (g_script.space == 0) {
                errno = ENOSPC;
                return -1;
            }
            // A short write, as a filling disk gives: the caller gets fewer bytes than it asked
            // for and meets ENOSPC only on its next call.
            n = std::min<size_t>(n, size_t(g_script.space));
            g_script.space -= (long long)n;
        }
    }
    // Runs after the script's lock is dropped, so real disk I/O never keeps the test thread
    // waiting for g_script.m.
    return ::write(fd, buf, n);
}

// Sets up a stick, local storage and a file screen, and swaps the copy's storage query and write
// for scripted ones. The copy runs in its own thread, so tests touch widgets under `mutex` while
// it may be running and call finish() before they check the files.
class FileCopy : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        clock_install(&clock_);
        // The device entry and the mount folder are made before usbdev_scan() looks for a stick.
        root_.mkdir("/dev");
        root_.write("/dev/sdb1", "");
        root_.mkdir(kStick);
        root_.mkdir(kLocal);
        ASSERT_EQ(usbdev_scan(), 0);
        // Far more than any test file plus the local margin of 104857600 bytes, so the check
        // before a copy passes unless a test lowers the value.
        g_avail = uint64_t(8) << 30;
        file_copy_storage_read = fake_storage;
        file_copy_write = scripted_write;
        {
            // The script is global and keeps what the previous test set, such as a spent `space`
            // of 0, so every test starts from unlimited and not held.
            std::lock_guard<std::mutex> lk(g_script.m);
            g_script.space = -1;
            g_script.hold = false;
        }
        ui_LoadScreen(SCREEN_FILE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
        screen_ = test_screen[SCREEN_FILE];
        // A running copy disables the back button and usb_option, and the tests read that state,
        // so both need real widgets here.
        g_ui_file.screen_File_imgbtn_Back = lv_btn_create(screen_);
        usb_option = lv_btn_create(screen_);
        // Rows start at index 1: the first add_row fills usbList_array[1], and the tests use the
        // same numbering.
        usb_num = 1;
    }
    void TearDown() override {
        // The order matters. A held write is let go first, since finish() could not see the thread
        // end otherwise, and the thread must be over before the rows, widgets and hooks it works
        // with are reset.
        release();
        EXPECT_TRUE(finish()) << "the copy thread did not end";
        // The rows are globals that outlive the test, so their widget pointers are cleared before
        // the next test uses the array.
        for (auto &row : usbList_array) row = usb_fileList{};
        usb_num = 1;
        g_ui_file = ui_file_t{};
        usb_option = nullptr;
        file_copy_storage_read = storage_read;
        file_copy_write = ::write;
        g_usb_dev[0] = '\0';
        clock_install(nullptr);
        UiFixture::TearDown();
    }

    // A row as the file screen builds it, for an entry of `folder`; selected.
    usb_fileList &add_row(const std::string &folder, const std::string &name, int kind) {
        // u_type is one global for the whole list, so the last add_row decides it. Rows of one
        // test therefore share the same kind.
        u_type = kind;
        usb_fileList &row = usbList_array[usb_num++];
        row = usb_fileList{};
        snprintf(row.fileName, sizeof row.fileName, "%s", name.c_str());
        snprintf(row.filePath, sizeof row.filePath, "%s/%s", folder.c_str(), name.c_str());
        row.obj = lv_btn_create(screen_);
        row.slider = lv_slider_create(row.obj);
        lv_obj_t *inner = lv_obj_create(row.slider);
        row.checkbox = lv_checkbox_create(inner);
        row.icon = lv_obj_create(inner);
        row.name_lbl = lv_label_create(inner);
        row.type_lbl = lv_label_create(row.slider);
        row.close_btn = lv_btn_create(row.slider);
        // A hidden close button together with an unchecked icon is the look of a row at rest;
        // copying() tests for the opposite.
        lv_obj_add_flag(row.close_btn, LV_OBJ_FLAG_HIDDEN);
        // The row's address is the event's user data and points into the global array, so it stays
        // valid after this function returns.
        lv_obj_add_event_cb(row.close_btn, usb_event_copy_btn, LV_EVENT_ALL, &row);
        lv_obj_add_state(row.checkbox, LV_STATE_CHECKED);
        return row;
    }
    // Presses the copy button and answers the question that opens with `answer_right`.
    void start_copy(const char *question) {
        // Widgets are shared with the copy thread, so the click and the answer happen under the UI
        // lock. It is released before returning, so that the thread can get it.
        pthread_mutex_lock(&mutex);
        lv_obj_t *copy = lv_btn_create(screen_);
        lv_obj_add_event_cb(copy, usb_event_copy, LV_EVENT_ALL, nullptr);
        click(copy);
        int slot = box(question);
        // EXPECT rather than ASSERT: an ASSERT would return here with the mutex still locked, and
        // the next lock would hang.
        EXPECT_GE(slot, 0) << question;
        if (slot >= 0) click(guider_ui.msgbox[slot].btn_right);
        pthread_mutex_unlock(&mutex);
    }
    // Runs the UI, with the UI lock held as the program's loop does, until the thread ended.
    bool finish() {
        // The UI lock is given up in every round so that the copy thread can take it. The bounded
        // count turns a thread that never ends into a false result instead of a hang. With no copy
        // running it returns true at once.
        for (int i = 0; i < 400000 && file_copy_running(); ++i) {
            pthread_mutex_lock(&mutex);
            run_ms(10);
            pthread_mutex_unlock(&mutex);
            std::this_thread::yield();
        }
        return !file_copy_running();
    }
    void hold_writes() {
        // Takes effect at the next write, so calling it before start_copy stops the copy at its
        // very first write.
        std::lock_guard<std::mutex> lk(g_script.m);
        g_script.hold = true;
    }
    // Waits (running the UI) until the copy loop stands in a held write.
    bool wait_held() {
        // The script's lock and the UI lock are taken one after the other, never nested, so this
        // loop cannot deadlock with a copy thread that needs either of them.
        for (int i = 0; i < 400000; ++i) {
            {
                std::lock_guard<std::mutex> lk(g_script.m);
                if (g_script.held) return true;
            }
            pthread_mutex_lock(&mutex);
            run_ms(10);
            pthread_mutex_unlock(&mutex);
            std::this_thread::yield();
        }
        return false;
    }
    void release() {
        // May be called when nothing is held, which TearDown relies on after a test has already
        // released.
        std::lock_guard<std::mutex> lk(g_script.m);
        g_script.hold = false;
        g_script.cv.notify_all();
    }
    // Lists files and folders at every level, relative to the given folder and sorted, since
    // directory iteration has no fixed order. Comparing the whole list also shows a part file that
    // was left behind.
    std::vector<std::string> names(const std::string &logical) {
        std::vector<std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(root_.at(logical)))
            out.push_back(fs::relative(e.path(), root_.at(logical)).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static void click(lv_obj_t *btn) { lv_event_send(btn, LV_EVENT_CLICKED, nullptr); }
    // Finds a box by its translated text; a negative result means that no such box is there.
    static int box(const char *info) { return message_box_find_by_info(lv_i18n_get_text(info)); }
    // True only when the icon is checked and the close button is visible. A row locked for an
    // upload has the same look, so this does not tell a copy from an upload.
    static bool copying(const usb_fileList &row) {
        return lv_obj_has_state(row.icon, LV_STATE_CHECKED) &&
               !lv_obj_has_flag(row.close_btn, LV_OBJ_FLAG_HIDDEN);
    }

    TestClock clock_;
    lv_obj_t *screen_ = nullptr;
};

// a.vxm exists in both places and b.vxm only on the stick, so the one question for both rows is
// the replace question.
TEST_F(FileCopy, StickFilesReplaceLocalOnesAndTheRowsComeBack) {
    root_.write("/vendor/udisk_sdb1/a.vxm", std::string(10000, 'n'));
    root_.write("/vendor/udisk_sdb1/b.vxm", "b");
    root_.write("/mnt/path/a.vxm", "old");
    add_row(kStick, "a.vxm", eUSB_usb);
    add_row(kStick, "b.vxm", eUSB_usb);

    // Holding the first write gives a steady moment in which to look at the rows and buttons in
    // mid-copy.
    hold_writes();

    start_copy("Replace_File_Confirm");
    ASSERT_TRUE(wait_held());
    // This lock can be had while a write is held only if the copy thread does not keep the UI lock
    // during its writes.
    pthread_mutex_lock(&mutex);
    EXPECT_TRUE(copying(usbList_array[1]));
    // Row 2 is still queued, yet it shows the copying look from the start, not only when its turn
    // comes.
    EXPECT_TRUE(copying(usbList_array[2]));
    EXPECT_TRUE(lv_obj_has_state(g_ui_file.screen_File_imgbtn_Back, LV_STATE_DISABLED));
    EXPECT_TRUE(lv_obj_has_state(usb_option, LV_STATE_DISABLED));
    pthread_mutex_unlock(&mutex);
    release();
    ASSERT_TRUE(finish());

    EXPECT_EQ(root_.read("/mnt/path/a.vxm"), std::string(10000, 'n'));
    EXPECT_EQ(root_.read("/mnt/path/b.vxm"), "b");
    // The exact list proves that no part file stayed beside the two copies.
    EXPECT_EQ(names(kLocal), (std::vector<std::string>{"a.vxm", "b.vxm"}));
    for (int i = 1; i <= 2; ++i) {
        EXPECT_FALSE(copying(usbList_array[i]));
        EXPECT_TRUE(lv_obj_has_flag(usbList_array[i].obj, LV_OBJ_FLAG_CLICKABLE));
    }
    EXPECT_FALSE(lv_obj_has_state(g_ui_file.screen_File_imgbtn_Back, LV_STATE_DISABLED));
    EXPECT_FALSE(lv_obj_has_state(usb_option, LV_STATE_DISABLED));
    // -1 means that no row is being copied.
    EXPECT_EQ(copy_active_index.load(), -1);
}

TEST_F(FileCopy, LocalFilesGoToTheMountedStick) {
    // A second folder below /vendor that is no mounted stick and sorts before udisk_sdb1. A copy
    // that simply took the first folder found would land here.
    root_.mkdir("/vendor/aaa_first_entry");
    root_.write("/mnt/path/m.vxm", "model");
    add_row(kLocal, "m.vxm", eUSB_local);

    start_copy("Copy_To_USB_Confirm");
    ASSERT_TRUE(finish());

    EXPECT_EQ(root_.read("/vendor/udisk_sdb1/m.vxm"), "model");
    EXPECT_TRUE(names("/vendor/aaa_first_entry").empty());
}

TEST_F(FileCopy, AReplaceThatRunsOutOfSpaceKeepsTheOldFileAndStopsTheRest) {
    root_.write("/vendor/udisk_sdb1/a.vxm", std::string(40000, 'n'));
    root_.write("/vendor/udisk_sdb1/b.vxm", "b");
    root_.write("/mnt/path/a.vxm", "old");
    add_row(kStick, "a.vxm", eUSB_usb);
    add_row(kStick, "b.vxm", eUSB_usb);
    // g_avail still reports 8 GiB, so the check before the copy passes and the failure comes from
    // a write, after 10000 of the 40000 bytes.
    g_script.space = 10000;

    start_copy("Replace_File_Confirm");
    ASSERT_TRUE(finish());

    EXPECT_EQ(root_.read("/mnt/path/a.vxm"), "old");
    // Neither a part file of a.vxm nor b.vxm is there.
    EXPECT_EQ(names(kLocal), std::vector<std::string>{"a.vxm"});
    int slot = box("Copy_Failed_No_Space");
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(lv_label_get_text(guider_ui.msgbox[slot].title), lv_i18n_get_text("Copy_File"));
    EXPECT_FALSE(copying(usbList_array[1]));
    EXPECT_FALSE(copying(usbList_array[2]));
}

TEST_F(FileCopy, CancelledRowsAreSkippedOrRemovedAndTheNextRowIsCopied) {
    root_.write("/vendor/udisk_sdb1/a.vxm", std::string(40000, 'a'));
    root_.write("/vendor/udisk_sdb1/b.vxm", "b");
    root_.write("/vendor/udisk_sdb1/c.vxm", "c");
    usb_fileList &a = add_row(kStick, "a.vxm", eUSB_usb);
    usb_fileList &b = add_row(kStick, "b.vxm", eUSB_usb);
    add_row(kStick, "c.vxm", eUSB_usb);
    hold_writes();

    start_copy("Copy_To_Local_Confirm");
    ASSERT_TRUE(wait_held());
    pthread_mutex_lock(&mutex);
    // The index of row a in usbList_array, as rows start at 1.
    EXPECT_EQ(copy_active_index.load(), 1);

    // The question pauses the running row; "No" lets it go on.
    click(a.close_btn);
    int slot = box("Cancel_Copy_Confirm");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(timer_state.load(), COPY_PAUSED);
    click(guider_ui.msgbox[slot].btn_left);
    EXPECT_EQ(timer_state.load(), COPY_RUN);

    // Cancels the running row for good. The state changes at once, but the copy thread stands in a
    // held write and can act on it only after release().
    click(a.close_btn);
    slot = box("Cancel_Copy_Confirm");
    ASSERT_GE(slot, 0);
    click(guider_ui.msgbox[slot].btn_right);
    EXPECT_EQ(timer_state.load(), COPY_CANCEL);

    // A queued row's look comes back at once.
    click(b.close_btn);
    slot = box("Cancel_Copy_Confirm");
    ASSERT_GE(slot, 0);
    click(guider_ui.msgbox[slot].btn_right);
    EXPECT_FALSE(copying(b));
    // A second cancel of the same row asks nothing.
    click(b.close_btn);
    // The boxes answered above must be gone from the search too, or this would find one of them.
    EXPECT_LT(box("Cancel_Copy_Confirm"), 0);
    pthread_mutex_unlock(&mutex);

    release();
    ASSERT_TRUE(finish());

    // The part file of the cancelled a.vxm is gone, b.vxm was never copied, and the queue still
    // went on to c.vxm.
    EXPECT_EQ(names(kLocal), std::vector<std::string>{"c.vxm"});
    EXPECT_EQ(root_.read("/mnt/path/c.vxm"), "c");
    // A cancel is the user's choice, so it must not end in an error box, and the state is back to
    // COPY_RUN for the next copy.
    EXPECT_LT(box("Error"), 0);
    EXPECT_EQ(timer_state.load(), COPY_RUN);
}

// What becomes of a copy of the middle row of three.
struct RowsCase {
    const char *name;
    bool confirm;     // the question is answered "Confirm" (else "Cancel")
    long long space;  // bytes until ENOSPC, -1 unlimited
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes when a test fails.
void PrintTo(const RowsCase &c, std::ostream *os) {
    *os << c.name;
}

class CopyRows : public FileCopy, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(CopyRows, EveryRowOfTheListIsClickableAgainWhenTheCopyIsOver) {
    const RowsCase &c = GetParam();
    for (const char *n : {"a.vxm", "b.vxm", "c.vxm"})
        root_.write(std::string(kStick) + "/" + n, std::string(5000, 'x'));
    usb_fileList &a = add_row(kStick, "a.vxm", eUSB_usb);
    add_row(kStick, "b.vxm", eUSB_usb);
    usb_fileList &c3 = add_row(kStick, "c.vxm", eUSB_usb);
    // Only the middle row stays selected, so the checks cover an unselected row on either side of
    // the copied one.
    lv_obj_clear_state(a.checkbox, LV_STATE_CHECKED);
    lv_obj_clear_state(c3.checkbox, LV_STATE_CHECKED);
    g_script.space = c.space;

    // start_copy always answers with the right button, so the steps are spelled out here to allow
    // for the declined case too.
    pthread_mutex_lock(&mutex);
    lv_obj_t *copy = lv_btn_create(screen_);
    lv_obj_add_event_cb(copy, usb_event_copy, LV_EVENT_ALL, nullptr);
    click(copy);
    int slot = box("Copy_To_Local_Confirm");
    ASSERT_GE(slot, 0);
    click(c.confirm ? guider_ui.msgbox[slot].btn_right : guider_ui.msgbox[slot].btn_left);
    pthread_mutex_unlock(&mutex);
    // After a declined question no copy runs, and finish() returns at once.
    ASSERT_TRUE(finish());

    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(usbList_array[i].fileName);
        EXPECT_TRUE(lv_obj_has_flag(usbList_array[i].obj, LV_OBJ_FLAG_CLICKABLE));
        EXPECT_FALSE(copying(usbList_array[i]));
    }
    EXPECT_FALSE(lv_obj_has_state(g_ui_file.screen_File_imgbtn_Back, LV_STATE_DISABLED));
    EXPECT_FALSE(lv_obj_has_state(usb_option, LV_STATE_DISABLED));
}

// The files have 5000 bytes each, so a space of 1000 makes the copy fail partway through the
// middle row.
INSTANTIATE_TEST_SUITE_P(Table, CopyRows,
                         ::testing::Values(RowsCase{"Copied", true, -1},
                                           RowsCase{"FailedForLackOfSpace", true, 1000},
                                           RowsCase{"QuestionDeclined", false, -1}),
                         CaseName());

// A copy over a held file (the one printed, or the one a power-loss offer would resume) is
// refused with the busy box of its holder, and the file stays; in either direction, and for a
// folder that holds it. The file's neighbours are copied when nothing holds it.
struct HeldTarget {
    const char *name;
    const char *from;   // the copied row's folder
    const char *entry;  // the row
    int list;           // the list it is shown in
    const char *held;   // the held file the copy would replace
};

class CopyHeld : public FileCopy, public ::testing::WithParamInterface<HoldRow> {
  protected:
    void TearDown() override {
        // Runs even when an ASSERT ended the test early, so a hold never reaches the next test.
        hold_undo();
        FileCopy::TearDown();
    }
};

TEST_P(CopyHeld, ACopyOverAHeldFileIsRefusedWithItsHoldersBox) {
    const HoldRow &c = GetParam();
    // All three targets run within one test, so the end of each round has to undo what SetUp would
    // otherwise reset.
    for (const HeldTarget &t :
         {HeldTarget{"StickToLocal", kStick, "part.vxm", eUSB_usb, "/mnt/path/part.vxm"},
          HeldTarget{"LocalToStick", kLocal, "part.vxm", eUSB_local, "/vendor/udisk_sdb1/part.vxm"},
          HeldTarget{"FolderToLocal", kStick, "models", eUSB_usb, "/mnt/path/models/part.vxm"}}) {
        SCOPED_TRACE(t.name);
        const std::string row_path = std::string(t.from) + "/" + t.entry;
        if (std::string(t.entry) == "models")
            root_.write(row_path + "/part.vxm", "new slicing");
        else
            root_.write(row_path, "new slicing");
        root_.write(t.held, "old slicing");
        add_row(t.from, t.entry, t.list);
        hold_apply(c.state, t.held);
        // Read after hold_apply, because the text of the expected busy box depends on who holds
        // the file now.
        const hw_holder_t holder = hw_owner_holder();
        pthread_mutex_lock(&mutex);
        lv_obj_t *copy = lv_btn_create(screen_);
        lv_obj_add_event_cb(copy, usb_event_copy, LV_EVENT_ALL, nullptr);
        click(copy);
        int busy = message_box_find_by_info(hw_busy_text(holder).c_str());
        // The wording depends on the direction and on whether something is replaced, so each
        // question is tried until one is found.
        int question = box("Replace_File_Confirm");
        if (question < 0) question = box("Copy_To_Local_Confirm");
        if (question < 0) question = box("Copy_To_USB_Confirm");
        // Exactly one of the two boxes may appear: the busy box for a held file, the question for
        // a free one.
        EXPECT_EQ(busy >= 0, c.held);
        EXPECT_EQ(question >= 0, !c.held);
        if (question >= 0) click(guider_ui.msgbox[question].btn_right);
        pthread_mutex_unlock(&mutex);
        ASSERT_TRUE(finish());
        EXPECT_EQ(root_.read(t.held), c.held ? "old slicing" : "new slicing");
        EXPECT_FALSE(copying(usbList_array[usb_num - 1]));
        hold_undo();
        pthread_mutex_lock(&mutex);
        // A box left from this round would be found by its text in the next one and falsify the
        // check there.
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade)) lv_obj_del(m.box_shade);
        pthread_mutex_unlock(&mutex);
        usbList_array[usb_num - 1] = usb_fileList{};
        // Every target therefore uses row 1 again, and usb_num - 1 above is always 1.
        usb_num = 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CopyHeld, ::testing::ValuesIn(kHoldRows), CaseName());

// The offer comes while the copy runs (started before it, on the file screen): the copy is
// refused as it would replace the file, the old file stays and the busy box says why.
TEST_F(FileCopy, AHoldThatBeginsDuringTheCopyRefusesItsReplace) {
    root_.write("/vendor/udisk_sdb1/part.vxm", std::string(10000, 'n'));
    root_.write("/mnt/path/part.vxm", "old slicing");
    add_row(kStick, "part.vxm", eUSB_usb);
    hold_writes();
    start_copy("Replace_File_Confirm");
    ASSERT_TRUE(wait_held());
    // The question was answered before the hold began, so only a check made at the replace itself
    // can still refuse this copy.
    hold_apply(HoldState::OfferStanding, "/mnt/path/part.vxm");
    release();
    ASSERT_TRUE(finish());
    EXPECT_EQ(root_.read("/mnt/path/part.vxm"), "old slicing");
    EXPECT_EQ(names(kLocal), std::vector<std::string>{"part.vxm"}) << "no part file left";
    EXPECT_GE(message_box_find_by_info(hw_busy_text(HW_RESUME_OFFER).c_str()), 0);
    EXPECT_FALSE(copying(usbList_array[1]));
    // FileCopy's own TearDown does not undo holds, unlike that of CopyHeld.
    hold_undo();
}

// A transfer that keeps its video uploading until the test ends it.
upload_task_t *g_held_upload;
// Keeps the task and never completes it, so the upload stays in progress. The test then has to
// delete the task.
int hold_upload(upload_task_t *task) {
    g_held_upload = task;
    return 0;
}
// A stop request ends nothing here; the held task lives until the test deletes it.
void ignore_stop() {}
const upload_transfer_t kHeldTransfer{hold_upload, ignore_stop};

TEST_F(FileCopy, ARowUploadingAVideoKeepsItsUploadLookThroughACopyOfAnotherRow) {
    root_.write("/mnt/path/timelapse_20240101_120000_1.mjpeg", "video");
    root_.write("/mnt/path/m.vxm", "model");
    usb_fileList &video = add_row(kLocal, "timelapse_20240101_120000_1.mjpeg", eUSB_local);
    lv_obj_clear_state(video.checkbox, LV_STATE_CHECKED);
    add_row(kLocal, "m.vxm", eUSB_local);
    // Has to be in place before the push, so that the queue hands the video to the holding
    // transfer.
    upload_queue_transfer_install(&kHeldTransfer);
    ASSERT_EQ(upload_queue_push(&video), 0);
    pthread_mutex_lock(&mutex);
    row_lock_for_upload(&video);
    pthread_mutex_unlock(&mutex);

    start_copy("Copy_To_USB_Confirm");
    ASSERT_TRUE(finish());

    EXPECT_EQ(root_.read("/vendor/udisk_sdb1/m.vxm"), "model");
    EXPECT_TRUE(lv_obj_has_flag(usbList_array[2].obj, LV_OBJ_FLAG_CLICKABLE));
    // The end of the copy restores row 2 but must leave the video's row alone, as its upload still
    // runs.
    EXPECT_FALSE(lv_obj_has_flag(video.obj, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_TRUE(copying(video)) << "the video's cancel button went while it still uploads";

    // The order matters. The held transfer never finishes by itself, so its task is deleted before
    // the wait for idle, and the transfer is taken out only after the queue has stopped.
    upload_queue_cancel_all();
    delete g_held_upload;
    g_held_upload = nullptr;
    EXPECT_TRUE(upload_queue_wait_idle(60000));
    upload_queue_stop();
    upload_queue_transfer_install(nullptr);
}

struct SpecialCase {
    const char *name;
    // Gets the real path, not the logical one, since it goes straight to system calls.
    void (*make)(const std::string &path);  // the entry on the real file system
};

void PrintTo(const SpecialCase &c, std::ostream *os) {
    *os << c.name;
}

class FolderCopy : public FileCopy, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(FolderCopy, CopiesOnlyRegularFilesAndFoldersAndReportsTheRest) {
    const SpecialCase &c = GetParam();
    if (std::string(c.name) == "DeviceNode" && geteuid() != 0)
        GTEST_SKIP() << "creating a device node needs root";
    root_.write("/vendor/udisk_sdb1/models/x.vxm", "x");
    root_.write("/vendor/udisk_sdb1/models/sub/y.vxm", "y");
    // Lies beside `models`, where the link "../secret" inside that folder leads. Following the
    // link would bring its content into the copy.
    root_.write("/vendor/udisk_sdb1/secret", "outside");
    c.make(root_.at("/vendor/udisk_sdb1/models/odd"));
    add_row(kStick, "models", eUSB_usb);

    start_copy("Copy_To_Local_Confirm");
    ASSERT_TRUE(finish());

    // `odd` is missing from the list while the files around it arrived. For the FIFO, an open that
    // waits for a writer would show earlier, as finish() returning false.
    EXPECT_EQ(names("/mnt/path/models"), (std::vector<std::string>{"sub", "sub/y.vxm", "x.vxm"}));
    EXPECT_EQ(copy_skipped_entries.load(), 1);
    // Skipped entries are reported in a box of their own and do not count as an error.
    EXPECT_GE(box("Copy_Skipped_Entries"), 0);
    EXPECT_LT(box("Error"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderCopy,
    ::testing::Values(
        SpecialCase{"Symlink",
                    [](const std::string &p) { ASSERT_EQ(symlink("../secret", p.c_str()), 0); }},
        SpecialCase{"Fifo", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        SpecialCase{"DeviceNode",
                    [](const std::string &p) {
                        ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
                    }}),
    CaseName());

struct SpaceCase {
    const char *name;
    int kind;
    // 0 is an exact fit and must start; -1 is one byte short and must not.
    long long spare;  // free space minus what the rule needs
    bool starts;
};

void PrintTo(const SpaceCase &c, std::ostream *os) {
    *os << c.name;
}

class CopySpace : public FileCopy, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(CopySpace, TheTargetMustHoldTheSelectionAndLocalStorageAMargin) {
    const SpaceCase &c = GetParam();
    std::string from = c.kind == eUSB_usb ? kStick : kLocal;
    root_.write(from + "/one.vxm", std::string(1000, '1'));
    root_.write(from + "/dir/two.vxm", std::string(300, '2'));
    root_.write(from + "/dir/deeper/three.vxm", std::string(20, '3'));
    add_row(from, "one.vxm", c.kind);
    add_row(from, "dir", c.kind);
    // Names the same file again but is not selected. If it were counted, the need would rise from
    // 1320 to 2320 bytes and the exact-fit cases would fail.
    usb_fileList &unselected = add_row(from, "one.vxm", c.kind);
    lv_obj_clear_state(unselected.checkbox, LV_STATE_CHECKED);
    // 1000 + 300 + 20 = 1320 bytes, with folders counted at every level. Only copies to local
    // storage add the margin of 104857600 bytes, giving 104858920; with spare = -1, 104858919
    // bytes are free and the copy is refused.
    long long need = 1320 + (c.kind == eUSB_usb ? 104857600LL : 0);
    g_avail = uint64_t(need + c.spare);

    EXPECT_EQ(check_copy_space_before_copy_(), c.starts);
    EXPECT_EQ(box("Copy_Failed_No_Space") >= 0, !c.starts);
}

INSTANTIATE_TEST_SUITE_P(Table, CopySpace,
                         ::testing::Values(SpaceCase{"ToLocalWithExactMargin", eUSB_usb, 0, true},
                                           SpaceCase{"ToLocalOneByteShort", eUSB_usb, -1, false},
                                           SpaceCase{"ToStickExactFit", eUSB_local, 0, true},
                                           SpaceCase{"ToStickOneByteShort", eUSB_local, -1, false}),
                         CaseName());

TEST_F(FileCopy, ATargetPathTooLongIsRefusedNotCut) {
    root_.write("/mnt/path/a.vxm", "a");
    // The name alone has PATH_MAX characters, so the whole path is over the limit whatever the
    // folder in front of it.
    std::string dest = std::string(kStick) + "/" + std::string(PATH_MAX, 'd');
    EXPECT_EQ(copy_with_progress("/mnt/path/a.vxm", dest.c_str(), 1), -1);
    EXPECT_EQ(copy_fail_errno.load(), ENAMETOOLONG);
    // A path cut to fit would have left an entry with a shortened name on the stick.
    EXPECT_TRUE(names(kStick).empty());
}

}  // namespace

// An entry of the print folder when a copy starts, and whether the start removes it: only the
// part files a killed copy left there go.
struct LeftoverCase {
    const char *name;
    const char *entry;  // below "/mnt/path"
    bool folder;
    bool removed;
};

void PrintTo(const LeftoverCase &c, std::ostream *os) {
    *os << c.name;
}

class CopyLeftovers : public FileCopy, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(CopyLeftovers, ACopyStartRemovesOnlyThePartFilesOfKilledCopiesInThePrintFolder) {
    const LeftoverCase &c = GetParam();
    std::string entry = std::string(kLocal) + "/" + c.entry;
    if (c.folder)
        root_.mkdir(entry);
    else
        root_.write(entry, std::string(5000, 'p'));
    // An ordinary copy that has to succeed beside the entry, since the removal is a side effect of
    // starting it.
    root_.write("/vendor/udisk_sdb1/a.vxm", "a");
    add_row(kStick, "a.vxm", eUSB_usb);

    start_copy("Copy_To_Local_Confirm");
    ASSERT_TRUE(finish());

    EXPECT_EQ(root_.read("/mnt/path/a.vxm"), "a");
    EXPECT_EQ(fs::exists(root_.at(entry)), !c.removed);
}

// To go, an entry must be a regular file that starts with ".glintcopy-" and ends in ".part". The
// cases that stay each miss something: the prefix, the ending, or being a file. The subfolder case
// shows that the start of a copy looks below the top folder too.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyLeftovers,
    ::testing::Values(LeftoverCase{"KilledCopysPart", ".glintcopy-4242-0.part", false, true},
                      LeftoverCase{"AnotherKilledCopysPart", ".glintcopy-17-31.part", false, true},
                      LeftoverCase{"UsersPartFile", "model.part", false, false},
                      LeftoverCase{"HiddenFileOfAnotherKind", ".glintcopy-notes.txt", false, false},
                      LeftoverCase{"UploadsPartFile", ".upload-01.part", false, false},
                      LeftoverCase{"PartInASubfolder", "sub/.glintcopy-1-1.part", false, true},
                      LeftoverCase{"FolderOfThatName", ".glintcopy-1-2.part", true, false}),
    CaseName());

namespace {
// A folder `depth` levels below `base` (logical).
std::string nested(const std::string &base, int depth) {
    // Depth 2 below "/mnt/path" gives "/mnt/path/d1/d2"; depth 0 gives the base itself.
    std::string path = base;
    for (int i = 1; i <= depth; ++i) path += "/d" + std::to_string(i);
    return path;
}

// What is below the storages at start-up, and whether the sweep removes it: a killed copy's part
// file wherever a copy writes (local storage and the stick, their folders down to the sweep's
// depth), nothing through a link, nothing but regular files of that name.
enum class Kind { File, Folder, LinkToFile, BehindLinkedFolder };
struct SweepCase {
    const char *name;
    std::string entry;  // logical path
    Kind kind;
    bool removed;
};

void PrintTo(const SweepCase &c, std::ostream *os) {
    *os << c.name;
}

class LeftoverSweep : public FileCopy, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(LeftoverSweep, AtStartUpOnlyThePartFilesOfKilledCopiesGoWhereCopiesWrite) {
    const SweepCase &c = GetParam();
    // The real path, for the std::filesystem calls; root_ takes the logical c.entry.
    const std::string entry = root_.at(c.entry);
    switch (c.kind) {
        case Kind::File:
            root_.write(c.entry, "half a copy");
            break;
        case Kind::Folder:
            root_.mkdir(c.entry);
            break;
        case Kind::LinkToFile:
            // The link has the name of a part file but points to a file outside both storages, so
            // neither the link nor its target may go.
            root_.write("/outside/precious", "kept");
            fs::create_directories(fs::path(entry).parent_path());
            fs::create_symlink(root_.at("/outside/precious"), entry);
            break;
        case Kind::BehindLinkedFolder:
            // A real part file by name, outside both storages. The link `linked` made below is the
            // only way to it from local storage, so it vanishes only if the sweep follows linked
            // folders.
            root_.write(c.entry, "not ours to sweep");
            root_.mkdir("/mnt/path/sub");
            fs::create_directory_symlink(fs::path(entry).parent_path(),
                                         root_.at("/mnt/path/sub/linked"));
            break;
    }
    root_.write("/mnt/path/sub/model.vxm", "the user's");
    root_.write("/vendor/udisk_sdb1/sub/model.vxm", "the user's");

    file_copy_remove_leftovers();

    // symlink_status looks at the link itself. A plain exists() on the path would follow it and
    // report on the target instead.
    EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.removed);
    if (c.kind == Kind::LinkToFile) {
        EXPECT_EQ(root_.read("/outside/precious"), "kept");
    }
    EXPECT_EQ(root_.read("/mnt/path/sub/model.vxm"), "the user's");
    EXPECT_EQ(root_.read("/vendor/udisk_sdb1/sub/model.vxm"), "the user's");
}

// The two depth cases fix the bound from both sides: a part file in a folder COPY_SWEEP_DEPTH
// levels down goes, and one a level deeper stays.
INSTANTIATE_TEST_SUITE_P(
    Table, LeftoverSweep,
    ::testing::Values(
        SweepCase{"LocalRoot", "/mnt/path/.glintcopy-9-0.part", Kind::File, true},
        SweepCase{"LocalSubfolder", "/mnt/path/sub/.glintcopy-9-1.part", Kind::File, true},
        SweepCase{"LocalAtTheDepthBound",
                  nested("/mnt/path", COPY_SWEEP_DEPTH) + "/.glintcopy-9-2.part", Kind::File, true},
        SweepCase{"LocalPastTheDepthBound",
                  nested("/mnt/path", COPY_SWEEP_DEPTH + 1) + "/.glintcopy-9-3.part", Kind::File,
                  false},
        SweepCase{"StickRoot", "/vendor/udisk_sdb1/.glintcopy-9-4.part", Kind::File, true},
        SweepCase{"StickSubfolder", "/vendor/udisk_sdb1/sub/deeper/.glintcopy-9-5.part", Kind::File,
                  true},
        SweepCase{"UsersFileInASubfolder", "/mnt/path/sub/model.part", Kind::File, false},
        SweepCase{"FolderOfThatName", "/mnt/path/sub/.glintcopy-9-6.part", Kind::Folder, false},
        SweepCase{"LinkOfThatName", "/mnt/path/sub/.glintcopy-9-7.part", Kind::LinkToFile, false},
        SweepCase{"BehindALinkedFolder", "/outside/.glintcopy-9-8.part", Kind::BehindLinkedFolder,
                  false}),
    CaseName());

// The sweep reads a bounded number of entries: a storage holding more parts than that keeps the
// rest for the next sweep.
TEST_F(FileCopy, TheSweepReadsABoundedNumberOfEntries) {
    const int extra = 50;
    // Makes 50 more entries than one sweep reads. All of them match the part name, so each entry
    // read is also one removed.
    for (int i = 0; i < COPY_SWEEP_ENTRIES + extra; ++i) {
        int fd = ::open(root_.at("/mnt/path/.glintcopy-7-" + std::to_string(i) + ".part").c_str(),
                        O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    file_copy_remove_leftovers();
    int left = 0;
    // The bool adds 1 for each regular file. Exactly 50 must remain: more would mean that the
    // sweep stopped early, fewer that it ignored its bound.
    for (const auto &e : fs::directory_iterator(root_.at("/mnt/path"))) left += e.is_regular_file();
    EXPECT_EQ(left, extra);
}
}  // namespace
