// The cloud module's upload workers against the local HTTPS cloud: the photo (camera check,
// late presigned URL, dropped second request, chamber light, time limit, exit), the file-list
// and running-print thumbnails (sent once, sent again after a failure) and the finished print's
// video (its log lines and the busy flag). The camera's frames go through the real router;
// board frames are caught at the serial port; time moves through the stepped clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/utils.h"  // G_ThreadExitFlag
#include "cloud/camera/camera.h"
#include "cloud/cloud_app.h"
#include "cloud/cloud_file_list.h"
#include "cloud/cloud_link.h"
#include "cloud/cloud_thumb_jobs.h"
#include "cloud/cloud_workers.h"
#include "cloud/ota/cloud_fixture.h"
#include "lib/vxm_writer.h"
#include "machine/board/board_commands.h"
#include "machine/print/print_timelapse.h"  // capture_flags
#include "printing/sent_frames.h"
#include "support/case_name.h"
#include "support/stepped_clock.h"

namespace {
constexpr const char *kImagePath = "/prod-api/printer/public/device_image";
constexpr auto kThreadWait = std::chrono::seconds(60);  // a loaded machine, HTTPS under ASan
// Under the second after which the stepped clock would move by itself (the test stands still).
constexpr auto kStepWait = std::chrono::milliseconds(500);

// Waits for another thread to make `done` true; false when it does not within `limit`.
template <class F>
bool wait_for(F done, std::chrono::milliseconds limit = kThreadWait) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool mqtt_has(uint32_t bit) {
    return (mqtt.flags.load() & bit) != 0;
}

// The fan and chamber light commands sent so far: {fan1, light, fan2} each.
std::vector<std::array<int, 3>> fan_light_frames() {
    std::vector<std::array<int, 3>> out;
    for (const auto &f : SentFrames::of(CH_MCU, 0x60, 0x03)) {
        FrameView v = FrameView::at(f.data(), 0);
        out.push_back({v.u8(0), v.u8(1), v.u8(2)});
    }
    return out;
}

class Workers : public CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        ota_opt_set(ctx, "mqtt_username", "dev");
        ota_opt_set(ctx, "mqtt_password", "s3cr3t-pw");
        vxm_ota = ctx;
        mqtt.flags = 0;
        capture_flags = 0;
        cam.type = TYPE_MJPEG;
        cam.flags.fetch_or(CAM_OPEN);
        fan_state = 1;
        light_state = 0;
        root.mkdir("/mnt/capture");
        cloud->set_reply(kImagePath, 200, "{\"code\":200,\"msg\":\"image ok\"}");
        cloud->set_reply("/put/photo", 200, "", "text/plain");
        start_ = clock_.monotonic_ns();
    }
    void TearDown() override {
        EXPECT_TRUE(wait_for([] { return !mqtt_has(MQTT_FLAG_PHOTO_WORKER); }));
        EXPECT_TRUE(wait_for([] { return cloud_thumb_workers_running() == 0; }));
        cam.flags.fetch_and(~uint32_t(CAM_OPEN));
        cam.type = TYPE_YUYV;
        capture_flags = 0;
        mqtt.flags = 0;
        vxm_ota = nullptr;
        CloudTest::TearDown();
    }
    // Program seconds since the test began.
    double elapsed_s() { return double(clock_.monotonic_ns() - start_) / 1e9; }
    // Steps program time a second at a time until `done` holds; false after `max_s` steps. Each
    // step leaves the worker half a real second to act on it: a loaded machine may not run it
    // for a while, and only the program seconds are what the test counts.
    template <class F>
    bool step_until(F done, int max_s) {
        for (int s = 0; s < max_s; ++s) {
            if (wait_for(done, kStepWait)) return true;
            clock_.advance_ns(1'000'000'000ull);
        }
        return wait_for(done, kStepWait);
    }
    // The worker's first pass asked the camera for the photo.
    static bool capture_asked() { return (capture_flags.load() & CAPTURE_PHOTO_REQ) != 0; }
    // The camera's next MJPEG frame, through the router that writes the photo file.
    static void camera_frame() {
        std::vector<uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 0x42, 0x42, 0xff, 0xd9};
        camera_cb(jpeg.data(), int(jpeg.size()), TYPE_MJPEG);
    }
    // Delivers the photo and lets the worker find it and upload it.
    void deliver_and_finish() {
        camera_frame();
        ASSERT_TRUE(capture_flags.load() & CAPTURE_PHOTO_DONE);
        ASSERT_TRUE(step_until(
            [] { return mqtt_has(MQTT_FLAG_PHOTO_UPLOADING) || !mqtt_has(MQTT_FLAG_PHOTO_WORKER); },
            60));
        ASSERT_TRUE(wait_for([] { return !mqtt_has(MQTT_FLAG_PHOTO_WORKER); }));
    }
    std::string put_url() const { return api("/put/photo") + "?X-Amz-Signature=s1gn4tur3"; }

    SteppedClock &clock_ = test_stepped_clock();
    ScopedClock scoped_{clock_};
    SentFrames sent_;
    uint64_t start_ = 0;
};
}  // namespace

TEST_F(Workers, APhotoRequestWithoutACameraOnlyLogs) {
    cam.flags.fetch_and(~uint32_t(CAM_OPEN));
    photo_request(ctx, nullptr);
    EXPECT_NE(app_log().find("[ camera ] not valid"), std::string::npos);
    EXPECT_EQ(mqtt.flags.load(), 0u);
    EXPECT_EQ(capture_flags.load(), 0u);
    EXPECT_TRUE(fan_light_frames().empty());
}

TEST_F(Workers, AnImageRequestPostsThePhotoToDeviceImage) {
    mqtt.time_start = 1700000000;
    mqtt.layer_cur = 3;
    mqtt.layer_total = 9;
    photo_request(ctx, nullptr);
    ASSERT_TRUE(wait_for(capture_asked));
    deliver_and_finish();
    auto posts = cloud->requests(kImagePath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(cloud->requests("/put/photo").empty());
    std::string log = app_log();
    EXPECT_NE(log.find("[ camera ] photo requested (V1 device_image)"), std::string::npos);
    EXPECT_NE(log.find("[ photo upload done ] recv: {\"code\":200,\"msg\":\"image ok\"}"),
              std::string::npos);
    EXPECT_EQ(mqtt.flags.load(), 0u);
    EXPECT_EQ(capture_flags.load(), 0u);
}

TEST_F(Workers, ALateUrlTurnsAWaitingImageCaptureIntoAPut) {
    photo_request(ctx, nullptr);
    ASSERT_TRUE(wait_for(capture_asked));
    photo_request(ctx, put_url().c_str());
    EXPECT_NE(app_log().find("[ camera ] late V2 URL injected into in-flight capture"),
              std::string::npos);
    deliver_and_finish();
    EXPECT_EQ(cloud->requests("/put/photo").size(), 1u);
    EXPECT_TRUE(cloud->requests(kImagePath).empty());
    std::string log = app_log();
    EXPECT_NE(log.find("[ photo upload done ] V2 presigned PUT ret=0"), std::string::npos);
    EXPECT_EQ(log.find("s1gn4tur3"), std::string::npos);  // the signature is never logged
}

TEST_F(Workers, ASecondImageRequestDuringACaptureIsDropped) {
    photo_request(ctx, nullptr);
    ASSERT_TRUE(wait_for(capture_asked));
    photo_request(ctx, nullptr);
    EXPECT_NE(app_log().find("[ camera ] photo already in progress, request dropped (url=V1)"),
              std::string::npos);
    deliver_and_finish();
    EXPECT_EQ(cloud->requests(kImagePath).size(), 1u);
    // The next request after the capture starts a new one.
    photo_request(ctx, nullptr);
    ASSERT_TRUE(wait_for(capture_asked));
    deliver_and_finish();
    EXPECT_EQ(cloud->requests(kImagePath).size(), 2u);
}

TEST_F(Workers, TheChamberLightIsOnUntilThePhotoIsWritten) {
    photo_request(ctx, put_url().c_str());
    ASSERT_TRUE(wait_for(capture_asked));
    // Still waiting for the camera some seconds later: the light stays on.
    ASSERT_FALSE(step_until([] { return !mqtt_has(MQTT_FLAG_PHOTO_WORKER); }, 3));
    EXPECT_EQ(fan_light_frames(), (std::vector<std::array<int, 3>>{{1, 1, 1}}));
    deliver_and_finish();
    EXPECT_EQ(fan_light_frames(), (std::vector<std::array<int, 3>>{{1, 1, 1}, {1, 0, 1}}));
    EXPECT_EQ(cloud->requests("/put/photo").size(), 1u);
}

// A photo taken while the camera test shows its preview: the preview's format comes back
// after the photo, so its picture goes on instead of freezing.
TEST_F(Workers, TheCameraTestsPreviewGoesOnAfterThePhoto) {
    capture_flags.fetch_or(CAPTURE_HW_PREVIEW);
    camera_thread_set_type(TYPE_YUYV);
    photo_request(ctx, put_url().c_str());
    EXPECT_EQ(camera_thread_target_type(), TYPE_MJPEG) << "the photo is a JPEG";
    ASSERT_TRUE(wait_for(capture_asked));
    deliver_and_finish();
    EXPECT_EQ(camera_thread_target_type(), TYPE_YUYV);
    capture_flags.fetch_and(~uint32_t(CAPTURE_HW_PREVIEW));
    camera_thread_set_type(TYPE_MJPEG);
}

TEST_F(Workers, ACaptureWithoutAPhotoIsGivenUpAfterThirtySeconds) {
    fan_state = 0;  // the fans stay off throughout
    photo_request(ctx, put_url().c_str());
    ASSERT_TRUE(wait_for(capture_asked));
    clock_.advance_ns(25'000'000'000ull);
    ASSERT_FALSE(step_until([] { return !mqtt_has(MQTT_FLAG_PHOTO_WORKER); }, 1));
    ASSERT_TRUE(step_until([] { return !mqtt_has(MQTT_FLAG_PHOTO_WORKER); }, 10));
    EXPECT_GE(elapsed_s(), 30.0);
    EXPECT_EQ(fan_light_frames(), (std::vector<std::array<int, 3>>{{0, 1, 0}, {0, 0, 0}}));
    EXPECT_EQ(capture_flags.load(), 0u);
    EXPECT_EQ(mqtt.flags.load(), 0u);
    EXPECT_NE(app_log().find("[ camera ] no photo after 30 s, capture given up"),
              std::string::npos);
    // A late frame is no longer taken, and the next request goes to device_image: the URL of
    // the given-up capture is gone.
    camera_frame();
    EXPECT_EQ(capture_flags.load(), 0u);
    photo_request(ctx, nullptr);
    ASSERT_TRUE(wait_for(capture_asked));
    deliver_and_finish();
    EXPECT_EQ(cloud->requests(kImagePath).size(), 1u);
    EXPECT_TRUE(cloud->requests("/put/photo").empty());
}

// The cloud module's stop and the program's exit (the shutdown joins the workers before the
// cloud module stops) both end a capture at once, with the light back.
struct PhotoExitCase {
    const char *name;
    bool program;          // G_ThreadExitFlag, else the cloud module's MQTT_FLAG_EXIT
    uint32_t flags_after;  // mqtt.flags once the worker has gone
};

class PhotoExit : public Workers, public ::testing::WithParamInterface<PhotoExitCase> {
  protected:
    void TearDown() override {
        G_ThreadExitFlag = 0;
        Workers::TearDown();
    }
};

TEST_P(PhotoExit, EndsAWaitingCaptureWithTheLightBack) {
    const PhotoExitCase &c = GetParam();
    photo_request(ctx, nullptr);
    ASSERT_TRUE(wait_for(capture_asked));
    if (c.program)
        G_ThreadExitFlag = 1;
    else
        mqtt.flags.fetch_or(MQTT_FLAG_EXIT);
    ASSERT_TRUE(step_until([] { return !mqtt_has(MQTT_FLAG_PHOTO_WORKER); }, 3));
    EXPECT_EQ(fan_light_frames(), (std::vector<std::array<int, 3>>{{1, 1, 1}, {1, 0, 1}}));
    EXPECT_EQ(capture_flags.load(), 0u);
    EXPECT_EQ(mqtt.flags.load(), c.flags_after);
    EXPECT_TRUE(cloud->requests(kImagePath).empty());
}

const PhotoExitCase kPhotoExitCases[] = {
    {"TheCloudModuleStops", false, MQTT_FLAG_EXIT},
    {"TheProgramExits", true, 0},
};
INSTANTIATE_TEST_SUITE_P(Workers, PhotoExit, ::testing::ValuesIn(kPhotoExitCases), CaseName());

namespace {
class Thumbs : public Workers {
  protected:
    void SetUp() override {
        Workers::SetUp();
        vxm("/mnt/path/one.vxm");
        vxm("/mnt/path/two.vxm");
        cloud->set_reply("/bucket", 204, "", "text/plain");
        snprintf(pol_.postURL, sizeof pol_.postURL, "%s", api("/bucket").c_str());
        snprintf(pol_.key, sizeof pol_.key, "fl/");
        snprintf(pol_.policy, sizeof pol_.policy, "eyJwb2xpY3kiOjF9");
        snprintf(pol_.x_amz_algorithm, sizeof pol_.x_amz_algorithm, "AWS4-HMAC-SHA256");
        snprintf(pol_.x_amz_credential, sizeof pol_.x_amz_credential, "cred");
        snprintf(pol_.x_amz_date, sizeof pol_.x_amz_date, "20261214T000000Z");
        snprintf(pol_.x_amz_signature, sizeof pol_.x_amz_signature, "deadbeefsig");
    }
    void vxm(const char *abs) {
        VxmDescription d;
        d.layers = 2;
        d.lines = 1;
        std::string dir(abs);
        root.mkdir(dir.substr(0, dir.rfind('/')));
        ASSERT_EQ(vxm_write(root.at(abs), d), "") << abs;
    }
    // The cloud lists the files of local storage; waits for the thumbnail worker.
    void list() {
        ota_file_list_query_t q{};
        q.itemsPerPage = 20;
        q.policy = pol_;
        ASSERT_EQ(cloud_file_list_handle(ctx, &q), 2);
        ASSERT_TRUE(wait_for([] { return cloud_thumb_workers_running() == 0; }));
    }
    // Object keys the bucket was sent, in order.
    std::vector<std::string> sent_keys() {
        std::vector<std::string> keys;
        for (const auto &r : cloud->requests("/bucket")) keys.push_back(r.parts.at(0).data);
        return keys;
    }
    // The cache file of an object key.
    std::string cached(const std::string &key) {
        return "/mnt/thumbnails/fl_" + key.substr(key.rfind('/') + 1);
    }
    ota_thumb_upload_policy_t pol_{};
};
}  // namespace

TEST_F(Thumbs, AListingAskedTwiceSendsEachThumbnailOnce) {
    list();
    std::vector<std::string> keys = sent_keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    for (const std::string &k : keys) {
        EXPECT_EQ(k.rfind("fl/", 0), 0u) << k;
        EXPECT_TRUE(root.exists(cached(k))) << k;
    }
    EXPECT_NE(app_log().find("[ FILE LIST ] thumb upload worker done (2 files)"),
              std::string::npos);
    list();
    EXPECT_EQ(sent_keys(), keys);
}

TEST_F(Thumbs, AFailedUploadIsSentAgainByTheNextListing) {
    cloud->set_reply("/bucket", 500, "no", "text/plain");
    list();
    std::vector<std::string> keys = sent_keys();
    ASSERT_EQ(keys.size(), 2u);
    for (const std::string &k : keys) EXPECT_FALSE(root.exists(cached(k))) << k;
    cloud->set_reply("/bucket", 204, "", "text/plain");
    list();
    ASSERT_EQ(sent_keys().size(), 4u);
    for (const std::string &k : keys) EXPECT_TRUE(root.exists(cached(k))) << k;
    list();
    EXPECT_EQ(sent_keys().size(), 4u);
}

TEST_F(Thumbs, AFileWithoutAPreviewIsSkipped) {
    auto *job = static_cast<fl_thumb_job_t *>(calloc(1, sizeof(fl_thumb_job_t)));
    job->pol = pol_;
    job->n = 2;
    snprintf(job->items[0].vxm, sizeof job->items[0].vxm, "/mnt/path/gone.vxm");
    snprintf(job->items[0].key, sizeof job->items[0].key, "fl/aaaa.png");
    snprintf(job->items[1].vxm, sizeof job->items[1].vxm, "/mnt/path/one.vxm");
    snprintf(job->items[1].key, sizeof job->items[1].key, "bbbb.png");  // no folder in the key
    ASSERT_EQ(fl_thumb_upload_start(job), 0);
    ASSERT_TRUE(wait_for([] { return cloud_thumb_workers_running() == 0; }));
    EXPECT_EQ(sent_keys(), (std::vector<std::string>{"bbbb.png"}));
    EXPECT_FALSE(root.exists("/mnt/thumbnails/fl_aaaa.png"));
    EXPECT_TRUE(root.exists("/mnt/thumbnails/fl_bbbb.png"));
    EXPECT_NE(app_log().find("[ FILE LIST ] thumb upload worker done (2 files)"),
              std::string::npos);
}

TEST_F(Thumbs, TheRunningPrintsThumbnailIsSentWithItsKey) {
    root.write("/mnt/thumbnails/thumb_7.png", "png bytes");
    auto *rec = static_cast<ota_thumb_ctx_t *>(calloc(1, sizeof(ota_thumb_ctx_t)));
    rec->pol = pol_;
    snprintf(rec->local, sizeof rec->local, "/mnt/thumbnails/thumb_7.png");
    snprintf(rec->key, sizeof rec->key, "fl/cccc.png");
    ASSERT_EQ(ota_thumb_upload_start(rec), 0);
    ASSERT_TRUE(wait_for([] { return cloud_thumb_workers_running() == 0; }));
    auto posts = cloud->requests("/bucket");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].parts.at(0).data, "fl/cccc.png");
    EXPECT_EQ(posts[0].parts.back().data, "png bytes");
}

// The cloud asks for listings faster than the bucket takes their thumbnails: one worker runs,
// the listings in between are left out and the last one's thumbnails are sent after it.
TEST_F(Thumbs, ListingsDuringSlowUploadsRunOneWorkerAndEndWithTheLast) {
    vxm("/mnt/path/late/three.vxm");
    cloud->set_reply("/bucket", 204, "", "text/plain", 1500);
    ota_file_list_query_t q{};
    q.itemsPerPage = 20;
    q.policy = pol_;
    int peak = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == 7) snprintf(q.path, sizeof q.path, "late");
        cloud_file_list_handle(ctx, &q);
        peak = std::max(peak, cloud_thumb_workers_running());
    }
    EXPECT_LE(peak, 1);
    ASSERT_TRUE(wait_for([] { return cloud_thumb_workers_running() == 0; }));
    struct stat st;
    ASSERT_EQ(stat(root.at("/mnt/path/late/three.vxm").c_str(), &st), 0);
    const std::string last = cloud_thumb_key("fl/", "late/three.vxm", long(st.st_mtime));
    std::vector<std::string> keys = sent_keys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), last);
    EXPECT_TRUE(root.exists(cached(last)));
    EXPECT_LE(keys.size(), 3u) << "the first listing's two and the last one's";
}

namespace {
// What the video worker sent, and how the test's upload answers.
std::atomic<int> g_video_ret{0};
std::atomic<int> g_video_calls{0};
std::string g_video_path;
int g_video_print_id = 0;
SteppedClock *g_video_clock = nullptr;

int fake_video_send(const char *path, int print_id) {
    g_video_path = path;
    g_video_print_id = print_id;
    g_video_calls.fetch_add(1);
    g_video_clock->advance_ns(1'500'000'000ull);  // the upload takes 1.5 s
    return g_video_ret.load();
}

struct VideoCase {
    const char *name;
    long size;  // bytes; below 0: no file
    int ret;
    const char *line;
};

class Video : public ::testing::TestWithParam<VideoCase> {
  protected:
    void SetUp() override {
        g_video_clock = &clock_;
        video_upload_send = fake_video_send;
        g_video_calls = 0;
    }
    void TearDown() override {
        video_upload_send = video_upload_send_cloud;
        s_video_upload_busy = false;
    }
    TempRoot root_;
    SteppedClock &clock_ = test_stepped_clock();
    ScopedClock scoped_{clock_};
};

const VideoCase kVideoCases[] = {
    {"Sent", 3 * 1048576, 0, "[ VIDEO ] UPLOAD SUCCESS (3.0 MB in 1.5s, 2.00 MB/s)"},
    {"SentWithoutAReadableFile", -1, 0, "[ VIDEO ] UPLOAD SUCCESS (-1.0 MB in 1.5s, 0.00 MB/s)"},
    {"Refused", 3 * 1048576, 403, "[ VIDEO ] UPLOAD FAILED (ret=403, 3.0 MB, 1.5s)"},
    {"NoCloud", 1048576, -1, "[ VIDEO ] UPLOAD FAILED (ret=-1, 1.0 MB, 1.5s)"},
};
}  // namespace

TEST_P(Video, LogsTheOutcomeAndFreesTheWorker) {
    const VideoCase &c = GetParam();
    if (c.size >= 0) root_.write("/mnt/video/p.mp4", std::string(size_t(c.size), 'v'));
    g_video_ret = c.ret;
    auto *arg = static_cast<video_upload_arg_t *>(calloc(1, sizeof(video_upload_arg_t)));
    snprintf(arg->path, sizeof arg->path, "/mnt/video/p.mp4");
    arg->print_id = 1234567890;
    s_video_upload_busy = true;
    ASSERT_EQ(drel_video_upload_start(arg), 0);
    ASSERT_TRUE(wait_for([] { return !s_video_upload_busy.load(); }));
    EXPECT_EQ(g_video_calls.load(), 1);
    EXPECT_EQ(g_video_path, "/mnt/video/p.mp4");
    EXPECT_EQ(g_video_print_id, 1234567890);
    std::string log = root_.read("/tmp/logs/app.log");
    EXPECT_NE(log.find("[ VIDEO ] uploading [/mnt/video/p.mp4]"), std::string::npos);
    EXPECT_NE(log.find("printid = 1234567890"), std::string::npos);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Video, ::testing::ValuesIn(kVideoCases), CaseName());
