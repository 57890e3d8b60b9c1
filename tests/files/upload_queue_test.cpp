// The upload queue with a scripted transfer: the test decides when and how each handed-over
// video ends. Covers the refusals, the cancels of a waiting and of the running video, the
// failure box, a transfer's late end after its slot was reused, and the file screen's upload
// and cancel answers.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "cloud/video_upload.h"
#include "core/ui_thread.h"
#include "files/file_list.h"
#include "files/row_fixture.h"
#include "files/upload_queue.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/topbar.h"

namespace {
constexpr unsigned kWaitMs = 20000;  // only reached when the queue is stuck

// The transfer: records what it is handed and how often a stop was asked.
struct Script {
    // Guards `started` and `stops`, which the scripted callbacks write and the fixture's getters
    // read.
    std::mutex m;
    std::condition_variable cv;
    // Owns the tasks handed over. Nothing is removed when a video ends, so index n - 1 stays the
    // n-th handover for the whole test.
    std::vector<std::unique_ptr<upload_task_t>> started;
    int stops = 0;
};
// The callbacks in kScripted take no context argument, so they reach the running test's Script
// through this pointer. They use it unchecked: it must be set before the transfer is installed and
// cleared only after the queue has stopped.
Script *g_script;

// Takes ownership of the task and reports a good start, but ends nothing: the video counts as
// running until the test calls upload_queue_task_end() or cancels it.
int scripted_start(upload_task_t *task) {
    std::lock_guard<std::mutex> lock(g_script->m);
    g_script->started.emplace_back(task);
    g_script->cv.notify_all();
    return 0;
}
// Only counts the request. A test that wants the stopped transfer to report its end does so
// itself.
void scripted_stop() {
    std::lock_guard<std::mutex> lock(g_script->m);
    g_script->stops++;
}
const upload_transfer_t kScripted = {scripted_start, scripted_stop};

// Holds the UI lock while the worker may touch the rows or open a box.
struct UiLock {
    // The fixture's helpers take this lock themselves, so a test calls them outside its own UiLock
    // scope.
    UiLock() { pthread_mutex_lock(&mutex); }
    ~UiLock() { pthread_mutex_unlock(&mutex); }
};

class UploadQueue : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        lv_thread_register_main();
        clear_rows();
        g_script = &script_;
        upload_queue_transfer_install(&kScripted);
        // Tests compare this with absolute values, so what an earlier test left must not carry
        // over.
        upload_file_done = 0;
        exit_later = 0;
    }
    // The order matters: the videos are cancelled and the queue is idle and stopped before the
    // transfer is removed, and only then does g_script go. The rows are deleted last, when no
    // upload can still refer to them.
    void TearDown() override {
        upload_queue_cancel_all();
        // EXPECT and not ASSERT, so that the rest of the cleanup still runs when the queue is
        // stuck.
        EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
        upload_queue_stop();
        upload_queue_transfer_install(nullptr);
        g_script = nullptr;
        ui_topbar_set_wifi(false, 0);
        ui_topbar_set_lan(false);
        clear_rows();
        exit_later = 0;
        UiFixture::TearDown();
    }
    // A log that does not exist yet reads as empty, so a search in it simply finds nothing.
    std::string log_text() const {
        return root_.exists("/tmp/logs/app.log") ? root_.read("/tmp/logs/app.log") : "";
    }
    usb_fileList *row(const std::string &name) {
        UiLock ui;
        return add_row(lv_scr_act(), "/mnt/path/" + name);
    }
    // The n-th task handed to the transfer (from 1), once it was handed over.
    upload_task_t task(size_t n) {
        std::unique_lock<std::mutex> lock(script_.m);
        // The predicate is checked before the first wait, so a handover that came before this call
        // is not missed. The wait releases the mutex, which scripted_start() needs to add a task.
        bool ok = script_.cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                      [&] { return script_.started.size() >= n; });
        EXPECT_TRUE(ok) << "transfer " << n << " never started";
        // A copy, so the test can keep an old task's slot and gen and report its end later. After
        // a timeout it is an empty task, with the failure already recorded.
        return ok ? *script_.started[n - 1] : upload_task_t{};
    }
    size_t started() {
        std::lock_guard<std::mutex> lock(script_.m);
        return script_.started.size();
    }
    int stops() {
        std::lock_guard<std::mutex> lock(script_.m);
        return script_.stops;
    }
    static int failure_boxes() {
        UiLock ui;
        return boxes_with_info(lv_i18n_get_text("Video_failed_by_connection"));
    }
    static bool greyed(const usb_fileList *r) {
        UiLock ui;
        return lv_obj_has_state(r->obj, LV_STATE_DISABLED) &&
               !lv_obj_has_flag(r->obj, LV_OBJ_FLAG_CLICKABLE) &&
               lv_obj_has_state(r->icon, LV_STATE_CHECKED) &&
               !lv_obj_has_flag(r->close_btn, LV_OBJ_FLAG_HIDDEN) &&
               lv_obj_has_flag(r->type_lbl, LV_OBJ_FLAG_HIDDEN);
    }
    // Not the negation of greyed(): all five properties must have changed back, so a row restored
    // halfway fails both checks.
    static bool restored(const usb_fileList *r) {
        UiLock ui;
        return !lv_obj_has_state(r->obj, LV_STATE_DISABLED) &&
               lv_obj_has_flag(r->obj, LV_OBJ_FLAG_CLICKABLE) &&
               !lv_obj_has_state(r->icon, LV_STATE_CHECKED) &&
               lv_obj_has_flag(r->close_btn, LV_OBJ_FLAG_HIDDEN) &&
               !lv_obj_has_flag(r->type_lbl, LV_OBJ_FLAG_HIDDEN);
    }
    static void ui_click(lv_event_cb_t cb, void *data) {
        UiLock ui;
        click(cb, data);
    }

    // GoogleTest builds a new fixture for each test, so handovers and stops count from zero.
    Script script_;
};

TEST_F(UploadQueue, SixthVideoFindsTheQueueFull) {
    usb_fileList *rows[6];
    for (int i = 0; i < 6; i++) rows[i] = row("timelapse_" + std::to_string(i) + ".mjpeg");
    for (int i = 0; i < 5; i++) EXPECT_EQ(upload_queue_push(rows[i]), 0) << i;
    EXPECT_EQ(upload_queue_push(rows[5]), -1);
    EXPECT_EQ(upload_queue_push(nullptr), -1);
    // The running video keeps its place in the count: five are pending whether or not the worker
    // has already taken the first, and so the sixth push is refused in either case.
    EXPECT_EQ(upload_queue_pending_count(), 5);

    // Makes sure the first video is running before the cancel. Otherwise it could be dropped while
    // waiting, and the counts of one start and one stop below would not be certain.
    task(1);
    upload_queue_cancel_all();
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_EQ(started(), 1u);
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(failure_boxes(), 0);
}

TEST_F(UploadQueue, TheSameVideoIsQueuedOnce) {
    usb_fileList *a = row("a.mjpeg");
    usb_fileList *b = row("b.mjpeg");
    EXPECT_EQ(upload_queue_push(a), 0);
    EXPECT_EQ(upload_queue_push(b), 0);
    EXPECT_EQ(upload_queue_push(a), -2);  // running by now, or still waiting
    EXPECT_EQ(upload_queue_push(b), -2);  // waiting
    // Another row of the same file (the list was rebuilt) is the same video.
    usb_fileList *again = row("b.mjpeg");
    EXPECT_EQ(upload_queue_push(again), -2);
    // Certain without waiting: one video runs at a time and nothing ends a here, so b cannot have
    // left the waiting state.
    EXPECT_EQ(upload_queue_state_of(again), UQ_PENDING);
}

TEST_F(UploadQueue, CancelledWaitingVideoIsNeverHandedOver) {
    usb_fileList *a = row("a.mjpeg");
    usb_fileList *b = row("b.mjpeg");
    ASSERT_EQ(upload_queue_push(a), 0);
    ASSERT_EQ(upload_queue_push(b), 0);
    // Once a is handed over, b is surely the waiting one.
    upload_task_t first = task(1);
    EXPECT_STREQ(first.path, a->filePath);
    EXPECT_EQ(upload_queue_state_of(a), UQ_UPLOADING);

    EXPECT_EQ(upload_queue_cancel(b), 0);
    EXPECT_EQ(upload_queue_state_of(b), UQ_IDLE);
    EXPECT_EQ(upload_queue_cancel(b), -1);
    EXPECT_EQ(stops(), 0);

    upload_queue_task_end(&first, true);
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_EQ(started(), 1u);
    EXPECT_EQ(failure_boxes(), 0);
    // SetUp() set this to 0; it reads 1 while a video is running and 2 after the successful end.
    EXPECT_EQ(upload_file_done.load(), 2);
}

TEST_F(UploadQueue, CancelledRunningVideoShowsNoFailure) {
    usb_fileList *a = row("a.mjpeg");
    {
        UiLock ui;
        // A direct push bypasses the click handler that greys the row. Without this the row would
        // look restored from the start and the last check would prove nothing.
        row_lock_for_upload(a);
    }
    ASSERT_EQ(upload_queue_push(a), 0);
    upload_task_t t = task(1);
    EXPECT_EQ(upload_queue_cancel(a), 0);
    EXPECT_EQ(stops(), 1);
    // The stopped transfer reports a failure after the cancel.
    upload_queue_task_end(&t, false);
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_EQ(failure_boxes(), 0);
    EXPECT_TRUE(restored(a));
}

TEST_F(UploadQueue, FailedVideoShowsTheBoxOnceAndCanBeQueuedAgain) {
    usb_fileList *a = row("a.mjpeg");
    {
        UiLock ui;
        row_lock_for_upload(a);
    }
    ASSERT_EQ(upload_queue_push(a), 0);
    upload_task_t t = task(1);
    EXPECT_EQ(upload_file_done.load(), 1);
    upload_queue_task_end(&t, false);
    upload_queue_task_end(&t, false);  // a second report changes nothing
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_EQ(failure_boxes(), 1);
    EXPECT_TRUE(restored(a));
    EXPECT_EQ(upload_queue_state_of(a), UQ_IDLE);
    EXPECT_NE(log_text().find("[ upload ] failed: /mnt/path/a.mjpeg"), std::string::npos);

    ASSERT_EQ(upload_queue_push(a), 0);
    upload_task_t again = task(2);
    // The same row gets a new gen on each run, which tells a report of the earlier run from one of
    // this run.
    EXPECT_NE(again.gen, t.gen);
    upload_queue_task_end(&again, true);
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    // Still the one box of the first run; the success adds none.
    EXPECT_EQ(failure_boxes(), 1);
}

TEST_F(UploadQueue, LateEndOfACancelledTransferLeavesTheNextTaskOfItsSlot) {
    usb_fileList *a = row("a.mjpeg");
    usb_fileList *b = row("b.mjpeg");
    ASSERT_EQ(upload_queue_push(a), 0);
    upload_task_t old = task(1);
    ASSERT_EQ(upload_queue_cancel(a), 0);
    // The slot must be free again before b is pushed, or b could land in another one.
    ASSERT_TRUE(upload_queue_wait_idle(kWaitMs));

    ASSERT_EQ(upload_queue_push(b), 0);
    upload_task_t now = task(2);
    // The case under test needs the same slot: only gen then tells the old report from the current
    // task.
    ASSERT_EQ(now.slot, old.slot);
    upload_queue_task_end(&old, false);
    // A bare wake-up without a matching end must not finish b either.
    upload_queue_signal_task_done();
    EXPECT_EQ(upload_queue_state_of(b), UQ_UPLOADING);
    EXPECT_EQ(upload_queue_pending_count(), 1);
    EXPECT_EQ(failure_boxes(), 0);

    upload_queue_task_end(&now, true);
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_EQ(failure_boxes(), 0);
}

TEST_F(UploadQueue, CancelCurrentStopsOnlyTheRunningVideo) {
    usb_fileList *a = row("a.mjpeg");
    usb_fileList *b = row("b.mjpeg");
    ASSERT_EQ(upload_queue_push(a), 0);
    ASSERT_EQ(upload_queue_push(b), 0);
    task(1);
    upload_queue_cancel_current_uploading();
    // Waits for b's handover, which follows only once the cancelled a has given way.
    upload_task_t second = task(2);
    EXPECT_STREQ(second.path, b->filePath);
    EXPECT_EQ(stops(), 1);
    upload_queue_task_end(&second, true);
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
}

TEST_F(UploadQueue, UploadAnswerQueuesAndGreysTheRow) {
    ui_topbar_set_lan(true);  // Wi-Fi down, the LAN up
    usb_fileList *a = row("a.mjpeg");
    ui_click(video_upload_event_handler, a);
    upload_task_t t = task(1);
    EXPECT_STREQ(t.path, a->filePath);
    EXPECT_TRUE(greyed(a));

    ui_click(video_upload_event_handler, a);
    EXPECT_NE(log_text().find("[ VIDEO UPLOAD ] push failed (already queued or full): "
                              "/mnt/path/a.mjpeg"),
              std::string::npos);
    // The refused second answer must not restore the row, since its first upload is still running.
    EXPECT_TRUE(greyed(a));

    upload_queue_task_end(&t, true);
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_TRUE(restored(a));
}

TEST_F(UploadQueue, UploadAnswerWithoutNetworkQueuesNothing) {
    usb_fileList *a = row("a.mjpeg");
    ui_click(video_upload_event_handler, a);
    EXPECT_EQ(upload_queue_pending_count(), 0);
    EXPECT_TRUE(restored(a));
    // Taken only now because restored() above locks for itself.
    UiLock ui;
    EXPECT_EQ(boxes_with_info(lv_i18n_get_text("network_error")), 1);
}

TEST_F(UploadQueue, CancelAnswerRestoresTheRowAndFinishesLeaving) {
    ui_topbar_set_wifi(true, -50);
    ui_LoadScreen(SCREEN_FILE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    usb_fileList *a = row("a.mjpeg");
    usb_fileList *b = row("b.mjpeg");
    ui_click(video_upload_event_handler, a);
    ui_click(video_upload_event_handler, b);
    task(1);

    ui_click(video_upload_cancel_event_handler, b);  // waiting: dropped, row restored at once
    EXPECT_EQ(upload_queue_state_of(b), UQ_IDLE);
    EXPECT_TRUE(restored(b));
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_FILE);

    // Leaving the screen is now pending. With no video left after this cancel, the flag returns to
    // 0 and the main page loads; the cancel of b above, with the flag at 0, stayed on the file
    // screen.
    exit_later = 1;
    ui_click(video_upload_cancel_event_handler, a);  // running: cancelled
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(exit_later, 0);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(failure_boxes(), 0);
}

TEST_F(UploadQueue, CancelAllAnswerEmptiesTheQueue) {
    ui_topbar_set_wifi(true, -50);
    usb_fileList *a = row("a.mjpeg");
    usb_fileList *b = row("b.mjpeg");
    ui_click(video_upload_event_handler, a);
    ui_click(video_upload_event_handler, b);
    // With a handed over, the single start expected below is a's, and b is dropped while waiting.
    task(1);
    ui_click(video_upload_cancel_all_event_handler, nullptr);
    EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
    EXPECT_EQ(started(), 1u);
    EXPECT_EQ(upload_queue_pending_count(), 0);
}
}  // namespace
