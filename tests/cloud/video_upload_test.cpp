// Time-lapse rows uploaded through the queue to the local cloud: the print id from the name,
// the row's bar following a throttled PUT, the cancels (queued, waiting for the one upload at
// a time, during the URL request, during the PUT, all on leaving) that never let a cancelled
// video reach the PUT, and which connections let a video be queued.
#include "cloud/video_upload.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/log.h"
#include "cloud/local_cloud.h"
#include "files/file_list.h"
#include "files/row_fixture.h"
#include "files/upload_queue.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/topbar.h"

namespace {
constexpr unsigned kWaitMs = 60000;  // only reached when an upload hangs
// The upload URL handed out by the local cloud points here, so the requests recorded under this
// path are the videos that were really sent.
constexpr const char *kPut = "/put/video";
// The print id is the digits between the last underscore and the dot, 1234567890 here. The cancel
// tests search the asked ids for it, so the name and that literal must change together.
constexpr const char *kVideo = "/mnt/path/timelapse_20261214_101010_1234567890.mjpeg";

// Holds the global UI mutex for one scope. Test code takes it around LVGL calls and row clicks
// because upload work runs on other threads meanwhile; the lock is dropped again before any wait.
struct UiLock {
    UiLock() { pthread_mutex_lock(&mutex); }
    ~UiLock() { pthread_mutex_unlock(&mutex); }
};

// Polls a condition another thread makes true; false when it never did.
bool eventually(const std::function<bool()> &pred) {
    // The deadline uses the steady clock, so a change of wall time cannot shorten or stretch it.
    // The predicate runs before the deadline is checked, so a condition that already holds returns
    // true without a sleep.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Fixture with a local cloud, a clean row list and wifi up. A test makes a row with video(),
// clicks it with queue(), and calls finish() before it checks what the cloud received.
class VideoUpload : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        g_log_level = LOG_LEVEL_DEBUG;
        lv_thread_register_main();
        clear_rows();
        upload_queue_transfer_install(nullptr);
        // These flags are globals that outlive a test; a value left by the previous one would
        // change how leaving the file screen behaves here.
        upload_file_done = 0;
        exit_later = 0;
        // The folder is made first because LocalCloud is given its path on construction.
        root_.mkdir("/pki");
        cloud_ = std::make_unique<LocalCloud>(root_.at("/pki"));
        cloud_->presign(kVideoUrlPath, kPut);
        // With neither wifi nor LAN up a click queues nothing, so the tests need a link by
        // default; Connection overrides it.
        ui_topbar_set_wifi(true, -50);
    }
    void TearDown() override {
        // The order matters: cancel, let the queue drain, stop it, then wait for uploads that run
        // outside the queue. Only then may the cloud go, since a running upload still talks to its
        // server.
        upload_queue_cancel_all();
        EXPECT_TRUE(upload_queue_wait_idle(kWaitMs));
        upload_queue_stop();
        EXPECT_TRUE(video_upload_wait_idle(kWaitMs));
        cloud_.reset();
        ui_topbar_set_wifi(false, 0);
        ui_topbar_set_lan(false);
        clear_rows();
        exit_later = 0;
        g_log_level = LOG_LEVEL_INFO;
        UiFixture::TearDown();
    }
    // Writes a file of the given size and adds its row. The default of 4096 bytes also serves as a
    // mark: CancelledVideo recognises the cancelled video in a PUT by that body size.
    usb_fileList *video(const std::string &path, size_t size = 4096) {
        root_.write(path, std::string(size, 'v'));
        UiLock ui;
        return add_row(lv_scr_act(), path);
    }
    // Runs a click handler under the UI lock, as the UI thread would. The row may be null, as for
    // the cancel-all handler.
    static void answer(lv_event_cb_t cb, void *row) {
        UiLock ui;
        click(cb, row);
    }
    // The state must have left idle by the time the click returns; whether the row is pending or
    // already running depends on what else is queued. Not usable where the click is expected to be
    // refused.
    void queue(usb_fileList *row) {
        answer(video_upload_event_handler, row);
        ASSERT_NE(upload_queue_state_of(row), UQ_IDLE);
    }
    // Two waits, because an upload can also be started by a direct call that the queue knows
    // nothing of, as the holder thread in CancelledVideo does.
    void finish() {
        ASSERT_TRUE(upload_queue_wait_idle(kWaitMs));
        ASSERT_TRUE(video_upload_wait_idle(kWaitMs));
    }
    std::string log_text() const { return root_.read("/tmp/logs/app.log"); }
    bool logged(const std::string &line) const {
        return log_text().find(line) != std::string::npos;
    }
    // The print ids the cloud was asked upload URLs for.
    std::vector<std::string> asked_ids() const {
        std::vector<std::string> ids;
        for (const auto &r : cloud_->server->requests(kVideoUrlPath)) {
            // The searched text is 11 characters long, so the id starts at at + 11 and ends before
            // the next quote. For {"printId":"5"} at is 1, the id starts at 12, the quote is at
            // 13, and the length is 13 - 1 - 11 = 1.
            size_t at = r.body.find("\"printId\":\"");
            if (at != std::string::npos)
                ids.push_back(r.body.substr(at + 11, r.body.find('"', at + 11) - at - 11));
        }
        return ids;
    }
    size_t puts() const { return cloud_->server->requests(kPut).size(); }
    // A row at rest: it can be clicked, its icon is unchecked, the close button is hidden and the
    // type label is shown. Takes the UI lock itself.
    static bool idle_look(const usb_fileList *r) {
        UiLock ui;
        return lv_obj_has_flag(r->obj, LV_OBJ_FLAG_CLICKABLE) &&
               !lv_obj_has_state(r->icon, LV_STATE_CHECKED) &&
               lv_obj_has_flag(r->close_btn, LV_OBJ_FLAG_HIDDEN) &&
               !lv_obj_has_flag(r->type_lbl, LV_OBJ_FLAG_HIDDEN);
    }
    static int bar(const usb_fileList *r) {
        UiLock ui;
        return lv_bar_get_value(r->slider);
    }
    // Counts the boxes showing the failure text in the current language. A name without a usable
    // id raises the same box as a failed connection.
    static int failure_boxes() {
        UiLock ui;
        return boxes_with_info(lv_i18n_get_text("Video_failed_by_connection"));
    }

    std::unique_ptr<LocalCloud> cloud_;
};

struct IdCase {
    const char *name;
    const char *file;
    const char *id;  // asked for, or null: never reaches the cloud
    bool warned;
};
class PrintIdFromName : public VideoUpload, public ::testing::WithParamInterface<IdCase> {};

TEST_P(PrintIdFromName, DecidesWhatTheCloudIsAsked) {
    const std::string path = std::string("/mnt/path/") + GetParam().file;
    usb_fileList *row = video(path);
    queue(row);
    finish();
    // The warning is matched together with the path, so a line about another file cannot satisfy
    // it.
    const bool warned = logged("out of range (legacy name?), upload anyway: " + path);
    EXPECT_EQ(warned, GetParam().warned);
    if (GetParam().id) {
        EXPECT_EQ(asked_ids(), std::vector<std::string>{GetParam().id});
        EXPECT_EQ(puts(), 1u);
        EXPECT_TRUE(logged("[ VIDEO UPLOAD ] start: path=" + path + ", print_id=" + GetParam().id +
                           ", ext=mjpeg"));
        EXPECT_TRUE(logged("[ VIDEO UPLOAD ] success: " + path));
        EXPECT_EQ(log_text().find("presig"), std::string::npos) << "the upload URL's signature";
        EXPECT_EQ(failure_boxes(), 0);
    } else {
        // Asks for requests to any path: a name that cannot be parsed stops the upload before even
        // the URL request, yet the user still gets a failure box.
        EXPECT_TRUE(cloud_->server->requests().empty());
        EXPECT_TRUE(logged("[ VIDEO UPLOAD ] cannot parse print_id from name, abort: " + path));
        EXPECT_EQ(failure_boxes(), 1);
    }
    EXPECT_TRUE(idle_look(row));
    EXPECT_EQ(bar(row), 0);
}

// Both ends of the ten-digit range from 1000000000 to 1999999999 pass without a warning. An id of
// 5 is warned about but sent unchanged. Letters in place of the number, or a number with no dot
// after it, give no id at all.
INSTANTIATE_TEST_SUITE_P(
    Names, PrintIdFromName,
    ::testing::Values(
        IdCase{"LowestCloudId", "timelapse_20261214_101010_1000000000.mjpeg", "1000000000", false},
        IdCase{"HighestCloudId", "timelapse_20261214_101010_1999999999.mjpeg", "1999999999", false},
        IdCase{"LegacyFive", "timelapse_20261214_101010_5.mjpeg", "5", true},
        IdCase{"NoNumber", "timelapse_20261214_101010_abc.mjpeg", nullptr, false},
        IdCase{"NoDotAfterNumber", "timelapse_20261214_101010_1234567890", nullptr, false}),
    CaseName());

TEST_F(VideoUpload, TheBarFollowsAThrottledPutAndReturnsToZero) {
    // 6 MiB at 2 MiB per second takes about three seconds, which leaves the 2 ms polling plenty of
    // time to catch the bar between its ends.
    constexpr size_t kSize = 6u << 20;
    cloud_->server->set_body_rate(kPut, 2u << 20);
    usb_fileList *row = video(kVideo, kSize);
    queue(row);
    // Both bounds are strict: 0 is also the value of an idle row, and 100 would not show that the
    // bar moved during the transfer.
    ASSERT_TRUE(eventually([&] {
        int v = bar(row);
        return v > 0 && v < 100;
    }));
    EXPECT_EQ(upload_file_done.load(), 1);
    finish();
    ASSERT_EQ(puts(), 1u);
    // The whole file arrived, so throttling slowed the body without cutting it.
    EXPECT_EQ(cloud_->server->requests(kPut)[0].body.size(), kSize);
    EXPECT_EQ(bar(row), 0);
    EXPECT_EQ(g_upload_progress.load(), 0);
    EXPECT_NE(upload_file_done.load(), 1);  // the file screen may be left without a question
    EXPECT_TRUE(idle_look(row));
}

// The moments in the order an upload passes through them; each case brings the row to exactly that
// point before the shared cancel and checks.
enum class cancel_at { queued, waiting_for_turn, url_request, put };
struct CancelCase {
    const char *name;
    cancel_at when;
};
class CancelledVideo : public VideoUpload, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledVideo, NeverReachesThePut) {
    const std::string other = "/mnt/path/timelapse_20261214_090000_1111111111.mjpeg";
    usb_fileList *row = nullptr;
    std::thread holder;  // the finished print's own upload, holding the one upload at a time
    switch (GetParam().when) {
        case cancel_at::queued: {
            // The first video needs about four seconds (4 MiB at 1 MiB per second), so the second
            // is still pending when it is cancelled.
            cloud_->server->set_body_rate(kPut, 1u << 20);
            usb_fileList *first = video(other, 4u << 20);
            queue(first);
            row = video(kVideo);
            queue(row);
            EXPECT_EQ(upload_queue_state_of(row), UQ_PENDING);
            break;
        }
        case cancel_at::waiting_for_turn: {
            cloud_->server->set_body_rate(kPut, 1u << 20);
            root_.write(other, std::string(3u << 20, 'o'));
            // Called directly, not through the queue, so the queue is free to start the row, which
            // then has to wait for its turn inside the upload itself.
            holder = std::thread([&] { drel_ota_video_upload(other.c_str(), 1111111111); });
            // The holder must have asked for its URL before the row is queued; otherwise the row
            // could get the turn first.
            ASSERT_TRUE(eventually([&] { return asked_ids().size() == 1; }));
            row = video(kVideo);
            queue(row);
            // The start line shows that the row has left the queue, while its own id has not yet
            // been asked for.
            ASSERT_TRUE(eventually(
                [&] { return logged("[ VIDEO UPLOAD ] start: path=" + std::string(kVideo)); }));
            break;
        }
        case cancel_at::url_request:
            cloud_->presign(kVideoUrlPath, kPut, 1500);
            row = video(kVideo);
            queue(row);
            ASSERT_TRUE(eventually([&] { return asked_ids().size() == 1; }));
            break;
        case cancel_at::put:
            cloud_->server->set_body_rate(kPut, 1u << 20);
            row = video(kVideo, 6u << 20);
            queue(row);
            // A bar above 0 means that part of the body has gone out; at 1 MiB per second the 6
            // MiB file is still far from done.
            ASSERT_TRUE(eventually([&] { return bar(row) > 0; }));
            break;
    }

    answer(video_upload_cancel_event_handler, row);
    // The row must look idle as soon as the click returns, not only after the worker has stopped.
    EXPECT_TRUE(idle_look(row));
    if (holder.joinable()) holder.join();
    finish();

    const std::vector<std::string> ids = asked_ids();
    // The id may reach the cloud only when the cancel came after the URL request; a video still
    // queued or waiting for its turn must not even ask.
    EXPECT_EQ(
        std::count(ids.begin(), ids.end(), "1234567890"),
        GetParam().when == cancel_at::url_request || GetParam().when == cancel_at::put ? 1 : 0);
    // The size tells the videos apart: the others are several MiB. The cancelled video of the PUT
    // case is 6 MiB too, so that case rests on the count of 0 below.
    for (const auto &r : cloud_->server->requests(kPut))
        EXPECT_NE(r.body.size(), 4096u) << "the cancelled video was put";
    const cancel_at when = GetParam().when;
    // Only the other video's PUT, where one ran.
    EXPECT_EQ(puts(), when == cancel_at::queued || when == cancel_at::waiting_for_turn ? 1u : 0u);
    EXPECT_EQ(logged("[ VIDEO UPLOAD ] stopped before start"), when == cancel_at::waiting_for_turn);
    EXPECT_EQ(logged("upload stopped before PUT"), when == cancel_at::url_request);
    // A cancel is the user's choice and must not be reported as a failed connection.
    EXPECT_EQ(failure_boxes(), 0);
    EXPECT_EQ(upload_queue_state_of(row), UQ_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CancelledVideo,
    ::testing::Values(CancelCase{"WhileQueued", cancel_at::queued},
                      CancelCase{"WhileWaitingForItsTurn", cancel_at::waiting_for_turn},
                      CancelCase{"DuringTheUrlRequest", cancel_at::url_request},
                      CancelCase{"DuringThePut", cancel_at::put}),
    CaseName());

TEST_F(VideoUpload, CancelAllOnLeavingStopsEveryVideoAndLoadsTheHomePage) {
    cloud_->server->set_body_rate(kPut, 1u << 20);
    ui_LoadScreen(SCREEN_FILE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    usb_fileList *a = video(kVideo, 6u << 20);
    usb_fileList *b = video("/mnt/path/timelapse_20261214_111111_1222222222.mjpeg");
    queue(a);
    queue(b);
    // Waits until the first video is in its PUT, so that cancel-all meets one running and one
    // queued video.
    ASSERT_TRUE(eventually([&] { return bar(a) > 0; }));
    // Set before the click, as when the user leaves the file screen during an upload. The page
    // change must then happen and clear the flag again.
    exit_later = 1;
    answer(video_upload_cancel_all_event_handler, nullptr);
    finish();
    run_ms(100);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(exit_later, 0);
    EXPECT_EQ(puts(), 0u);
    // Only the first id was asked for: the second video was dropped while still queued.
    EXPECT_EQ(asked_ids(), std::vector<std::string>{"1234567890"});
    EXPECT_EQ(upload_queue_pending_count(), 0);
}

struct LinkCase {
    const char *name;
    bool wifi, lan, queued;
};
class Connection : public VideoUpload, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Connection, DecidesWhetherTheVideoIsQueued) {
    ui_topbar_set_wifi(GetParam().wifi, -50);
    ui_topbar_set_lan(GetParam().lan);
    usb_fileList *row = video(kVideo);
    // Clicks through answer() because queue() would fail on the row that is refused for lack of a
    // link.
    answer(video_upload_event_handler, row);
    finish();
    EXPECT_EQ(puts(), GetParam().queued ? 1u : 0u);
    // Taken only for the box count, after finish(), so the lock is not held while uploads are
    // waited for.
    UiLock ui;
    EXPECT_EQ(boxes_with_info(lv_i18n_get_text("network_error")), GetParam().queued ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Links, Connection,
                         ::testing::Values(LinkCase{"WifiOnly", true, false, true},
                                           LinkCase{"WifiDownLanUp", false, true, true},
                                           LinkCase{"NeitherUp", false, false, false}),
                         CaseName());
}  // namespace
