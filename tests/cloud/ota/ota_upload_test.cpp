// Uploads against the local cloud: the presigned PUT (status, stop, https only), the video type
// from the file name, the form posts' part order, and the registration precheck.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"
#include "cloud_fixture.h"
#include "support/case_name.h"

namespace {
// Runs the upload calls against a local HTTPS cloud and judges them by return value, by the
// requests the cloud recorded, and by the flags and log left behind. The fixture stores the
// device's credentials first, because uploads are refused without a password. A video or log
// upload takes two steps: a POST-style request to the API path yields a presigned URL, then the
// file goes to that URL by PUT, so those tests script a reply for each step. Photo and thumbnail
// forms are one request each, and their parts are compared in the order received.
constexpr const char *kVideoPath = "/prod-api/printer/public/request_upload_video";
constexpr const char *kLogPath = "/prod-api/printer/public/request_upload_log";
constexpr const char *kImagePath = "/prod-api/printer/public/device_image";

class Upload : public CloudTest {
  protected:
    // The base SetUp has to run first, since the option calls below already use ctx.
    void SetUp() override {
        CloudTest::SetUp();
        ota_opt_set(ctx, "mqtt_username", "dev");
        ota_opt_set(ctx, "mqtt_password", "s3cr3t-pw");
    }
    // A file of `size` bytes under the root; its path.
    std::string make_file(const std::string &name, size_t size = 4096) {
        std::string path = root.path() + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before an upload can open it.
        std::ofstream(path, std::ios::binary) << std::string(size, 'v');
        return path;
    }
    // The cloud hands out a presigned URL on `api_path` that leads to a PUT target answering
    // `put_status`.
    void presign(const char *api_path, int put_status, const std::string &put_path = "/put/obj") {
        // The query carries the marker "presig", which lets a test search the log for a leaked
        // signature.
        cloud->set_reply(
            api_path, 200,
            "{\"code\":200,\"data\":{\"url\":\"" + api(put_path) + "?X-Amz-Signature=presig\"}}");
        cloud->set_reply(put_path, put_status, "", "text/plain");
    }
    // Keeps the order in which the parts arrived, so comparing the whole vector catches a missing,
    // extra or moved part.
    std::vector<std::string> part_names(const cloud_request_t &r) {
        std::vector<std::string> names;
        for (const auto &p : r.parts) names.push_back(p.name);
        return names;
    }
};

// `file` is the local name to upload and `type` the videoType expected in the URL request.
struct VideoCase {
    const char *name;
    const char *file;
    const char *type;
};
class VideoType : public Upload, public ::testing::WithParamInterface<VideoCase> {};
}  // namespace

TEST_P(VideoType, ComesFromTheExtension) {
    presign(kVideoPath, 200);
    std::string path = make_file(GetParam().file);
    char reply[256];
    ASSERT_EQ(mqtt_video_upload(ctx, path.c_str(), reply, sizeof reply, 42), 0);
    auto reqs = cloud->requests(kVideoPath);
    ASSERT_EQ(reqs.size(), 1u);
    // The body is compared as exact text, so key order and quoting count: the print id 42 must
    // arrive as the string "42". For b.MP4 the last field must read "mp4", in lower case.
    EXPECT_EQ(reqs[0].body, std::string("{\"sn\":\"0000a1b2c3d4e5f6\",\"password\":\"s3cr3t-pw\","
                                        "\"printId\":\"42\",\"videoType\":\"") +
                                GetParam().type + "\"}");
    // Neither the password sent in the body nor the signature in the returned URL may reach the
    // log.
    EXPECT_EQ(app_log().find("s3cr3t-pw"), std::string::npos);
    EXPECT_EQ(app_log().find("presig"), std::string::npos);
}

// Unlisted and missing extensions do not fail the upload: d.avi and e are both announced as mp4.
INSTANTIATE_TEST_SUITE_P(Files, VideoType,
                         ::testing::Values(VideoCase{"Mjpeg", "a.mjpeg", "mjpeg"},
                                           VideoCase{"UpperCaseMp4", "b.MP4", "mp4"},
                                           VideoCase{"H264", "c.h264", "h264"},
                                           VideoCase{"AviFallsBack", "d.avi", "mp4"},
                                           VideoCase{"NoExtension", "e", "mp4"}),
                         CaseName());

namespace {
// `status` is what the PUT target answers and `result` what the upload call must return. A refused
// PUT gives 1, not the HTTP status: 403 becomes 1.
struct PutCase {
    const char *name;
    int status;
    int result;
};
class PutStatus : public Upload, public ::testing::WithParamInterface<PutCase> {};
}  // namespace

TEST_P(PutStatus, OnlyA2xxIsSuccess) {
    presign(kVideoPath, GetParam().status);
    std::string path = make_file("v.mp4", 64 * 1024);
    char reply[256];
    EXPECT_EQ(mqtt_video_upload(ctx, path.c_str(), reply, sizeof reply, 7), GetParam().result);
    auto puts = cloud->requests("/put/obj");
    // Exactly one PUT, also for the 403 case, so a refusal is not retried.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(puts[0].body.size(), 64u * 1024);
    EXPECT_FALSE(puts[0].has("token"));  // the object store is not the API host's business
    // Both bits must be clear after a failure as well as a success, or the next upload would start
    // from stale state.
    EXPECT_EQ(ctx->flags.load() & (FLAGS_UPLOADING | FLAGS_UPLOAD_STOP), 0u);
}

INSTANTIATE_TEST_SUITE_P(Replies, PutStatus,
                         ::testing::Values(PutCase{"Ok200", 200, 0},
                                           PutCase{"NoContent204", 204, 0},
                                           PutCase{"Forbidden403", 403, 1}),
                         CaseName());

TEST_F(Upload, AStopAskedBeforeThePutIsKeptEvenThroughAPhotoPost) {
    presign(kVideoPath, 200);
    // The URL reply comes late, so the stop and the photo post land while the video waits.
    cloud->set_reply(kVideoPath, 200,
                     "{\"code\":200,\"data\":{\"url\":\"" + api("/put/obj") + "\"}}",
                     "application/json", 3000);
    cloud->set_reply(kImagePath, 200, "{\"code\":200}");
    std::string video = make_file("v.mp4");
    std::string photo = make_file("p.jpg");
    // Starts at a value that neither outcome returns, so a result that was never stored cannot
    // pass for a real one.
    std::atomic<int> video_ret{-100};
    std::thread uploader([&] {
        char reply[256];
        video_ret = mqtt_video_upload(ctx, video.c_str(), reply, sizeof reply, 1);
    });
    // The stop must come after the upload has begun, because one set while nothing runs is
    // ignored. A recorded URL request proves the video is under way and waiting for its delayed
    // reply.
    while (cloud->requests(kVideoPath).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ota_opt_set_int(ctx, "upload_stop", 1);
    char reply[256];
    // The photo post succeeds while the stop is pending, and must neither consume the stop nor
    // clear the uploading bit that belongs to the video.
    EXPECT_EQ(mqtt_photo_upload(ctx, photo.c_str(), reply, sizeof reply, 100, 3, 9), 0);
    EXPECT_NE(ctx->flags.load() & FLAGS_UPLOADING, 0u);  // the video still runs
    uploader.join();
    // The stop takes effect once the URL reply is in: the call returns 1, no PUT is made and
    // progress stays at 0.
    EXPECT_EQ(video_ret.load(), 1);
    EXPECT_TRUE(cloud->requests("/put/obj").empty());
    EXPECT_EQ(ota_opt_get(ctx, "progress"), 0);
    EXPECT_EQ(ctx->flags.load() & (FLAGS_UPLOADING | FLAGS_UPLOAD_STOP), 0u);
    EXPECT_NE(app_log().find("upload stopped before PUT"), std::string::npos);
}

TEST_F(Upload, AStopWithoutARunningUploadIsIgnored) {
    presign(kVideoPath, 200);
    // No upload is running here, so the request must not linger and cancel the one started below,
    // which has to reach 100.
    ota_opt_set_int(ctx, "upload_stop", 1);
    std::string path = make_file("v.mp4");
    char reply[256];
    EXPECT_EQ(mqtt_video_upload(ctx, path.c_str(), reply, sizeof reply, 1), 0);
    EXPECT_EQ(ota_opt_get(ctx, "progress"), 100);
}

TEST_F(Upload, NothingLeavesBeforeRegistration) {
    // An empty password alone makes the device count as unregistered, even though the username is
    // still set.
    ota_opt_set(ctx, "mqtt_password", "");
    std::string path = make_file("v.mp4");
    char reply[256];
    EXPECT_EQ(mqtt_video_upload(ctx, path.c_str(), reply, sizeof reply, 1), 1);
    EXPECT_EQ(ota_upload_log(ctx, path.c_str(), reply, sizeof reply), 1);
    // The missing file is reported although the password is missing too, and the log line carries
    // the caller's tag "t".
    EXPECT_EQ(ota_upload_precheck(ctx, (root.path() + "/none").c_str(), "t"), 1);
    EXPECT_TRUE(cloud->requests().empty());
    EXPECT_NE(app_log().find("[ mqtt_video_upload ] device not registered (sn/password missing)"),
              std::string::npos);
    EXPECT_NE(app_log().find("[ t ] file not found:"), std::string::npos);
}

namespace {
// `status` is the HTTP status of the URL reply, while `body` may hold a `code` of its own that
// also has to be 200.
struct UrlReplyCase {
    const char *name;
    int status;
    const char *body;
    int result;
};
class UrlReply : public Upload, public ::testing::WithParamInterface<UrlReplyCase> {};
}  // namespace

TEST_P(UrlReply, OnlyCode200WithAUrlLeadsToThePut) {
    cloud->set_reply(kLogPath, GetParam().status, GetParam().body);
    std::string path = make_file("log.tar.gz");
    char reply[256];
    EXPECT_EQ(ota_upload_log(ctx, path.c_str(), reply, sizeof reply), GetParam().result);
    // The URL request is the only one, so none of these replies led to a PUT on the cloud.
    EXPECT_EQ(cloud->requests().size(), 1u);
}

// With HTTP 200 an unusable body gives 1, whatever its own code says: the inner 403 also becomes
// 1. An HTTP error is passed through instead, so 502 returns 502.
INSTANTIATE_TEST_SUITE_P(
    Replies, UrlReply,
    ::testing::Values(UrlReplyCase{"NotJson", 200, "oops", 1},
                      UrlReplyCase{"Refused", 200, "{\"code\":403,\"msg\":\"no\"}", 1},
                      UrlReplyCase{"EmptyUrl", 200, "{\"code\":200,\"data\":{\"url\":\"\"}}", 1},
                      UrlReplyCase{"PlainHttpUrl", 200,
                                   "{\"code\":200,\"data\":{\"url\":\"http://127.0.0.1:1/x\"}}", 1},
                      UrlReplyCase{"HttpError", 502, "{}", 502}),
    CaseName());

TEST_F(Upload, TheLogArchiveGoesByPresignedPut) {
    presign(kLogPath, 200, "/put/log");
    std::string path = make_file("log.tar.gz", 1000);
    char reply[256];
    ASSERT_EQ(ota_upload_log(ctx, path.c_str(), reply, sizeof reply), 0);
    // The log request carries just the credentials, without the printId and videoType of the video
    // request.
    EXPECT_EQ(cloud->requests(kLogPath)[0].body,
              "{\"sn\":\"0000a1b2c3d4e5f6\",\"password\":\"s3cr3t-pw\"}");
    EXPECT_EQ(cloud->requests("/put/log").at(0).body.size(), 1000u);
}

TEST_F(Upload, APhotoGoesToItsPresignedUrlOverHttpsOnly) {
    cloud->set_reply("/put/photo", 200, "", "text/plain");
    std::string path = make_file("p.jpg", 500);
    EXPECT_EQ(ota_photo_upload_url(ctx, path.c_str(), api("/put/photo").c_str()), 0);
    // Same host and path as the accepted call, so the scheme alone causes the refusal.
    EXPECT_EQ(
        ota_photo_upload_url(ctx, path.c_str(), ("http://" + cloud->host() + "/put/photo").c_str()),
        1);
    EXPECT_EQ(ota_photo_upload_url(ctx, path.c_str(), ""), 1);
    // Only the https call arrived; the plain http and empty URLs were turned down before anything
    // was sent.
    EXPECT_EQ(cloud->requests("/put/photo").size(), 1u);
}

TEST_F(Upload, ThePhotoFormKeepsItsPartOrder) {
    cloud->set_reply(kImagePath, 201, "{\"code\":200}");
    std::string path = make_file("shot.jpg", 300);
    char reply[256];
    ASSERT_EQ(mqtt_photo_upload(ctx, path.c_str(), reply, sizeof reply, 1700000000, 3, 9), 0);
    auto reqs = cloud->requests(kImagePath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(part_names(reqs[0]),
              (std::vector<std::string>{"file", "sn", "username", "password", "Mode", "startTime",
                                        "currentLay", "totalLays", "ts", "format"}));
    EXPECT_EQ(reqs[0].parts[0].filename, "shot.jpg");
    EXPECT_EQ(reqs[0].parts[0].content_type, "image/jpeg");
    EXPECT_EQ(reqs[0].parts[0].data.size(), 300u);
    // Indexes follow the list above: part 5 is startTime and part 9 is format, here "jpg" for
    // shot.jpg.
    EXPECT_EQ(reqs[0].parts[5].data, "1700000000");
    EXPECT_EQ(reqs[0].parts[9].data, "jpg");
    // This form goes to the API host and carries the token, unlike the PUT and the thumbnail post.
    EXPECT_TRUE(reqs[0].has("token"));
    EXPECT_EQ(app_log().find("s3cr3t-pw"), std::string::npos);
    cloud->set_reply(kImagePath, 413, "{}");
    // The form post returns the HTTP error itself, 413, where a refused PUT would give 1.
    EXPECT_EQ(mqtt_photo_upload(ctx, path.c_str(), reply, sizeof reply, 0, 0, 0), 413);
}

TEST_F(Upload, TheThumbnailPostFollowsThePolicy) {
    cloud->set_reply("/bucket", 204, "", "text/plain");
    std::string png = make_file("t.png", 777);
    // Value-initialised, so any field not filled below is an empty string.
    ota_thumb_upload_policy_t policy{};
    snprintf(policy.postURL, sizeof policy.postURL, "%s", other("/bucket").c_str());
    snprintf(policy.policy, sizeof policy.policy, "eyJwb2xpY3kiOjF9");
    snprintf(policy.x_amz_algorithm, sizeof policy.x_amz_algorithm, "AWS4-HMAC-SHA256");
    snprintf(policy.x_amz_credential, sizeof policy.x_amz_credential, "cred");
    snprintf(policy.x_amz_date, sizeof policy.x_amz_date, "20261214T000000Z");
    snprintf(policy.x_amz_signature, sizeof policy.x_amz_signature, "deadbeefsig");
    ASSERT_EQ(ota_thumbnail_upload(ctx, &policy, png.c_str(), "thumbs/sn/model.png"), 0);
    auto reqs = cloud->requests("/bucket");
    ASSERT_EQ(reqs.size(), 1u);
    // The file must come last, because S3 ignores form fields that follow it.
    EXPECT_EQ(part_names(reqs[0]),
              (std::vector<std::string>{"key", "policy", "x-amz-algorithm", "x-amz-credential",
                                        "x-amz-date", "x-amz-signature", "file"}));
    EXPECT_EQ(reqs[0].parts[0].data, "thumbs/sn/model.png");
    // The file part is named after the last segment of the key, model.png, not after the local
    // t.png.
    EXPECT_EQ(reqs[0].parts[6].filename, "model.png");
    EXPECT_EQ(reqs[0].parts[6].content_type, "image/png");
    EXPECT_EQ(reqs[0].parts[6].data.size(), 777u);
    EXPECT_FALSE(reqs[0].has("token"));
    EXPECT_EQ(app_log().find("deadbeefsig"), std::string::npos);
    // The store's refusal echoes the signature it was given: its code is logged, not its text.
    cloud->set_reply("/bucket", 403,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>SignatureDoesNotMatch"
                     "</Code><SignatureProvided>deadbeefsig</SignatureProvided></Error>",
                     "application/xml");
    EXPECT_EQ(ota_thumbnail_upload(ctx, &policy, png.c_str(), "thumbs/sn/model.png"), 403);
    EXPECT_EQ(app_log().find("deadbeefsig"), std::string::npos);
    // Only the text inside the Code element of the XML reply reaches the log.
    EXPECT_NE(app_log().find("S3 upload failed http=403 resp=SignatureDoesNotMatch"),
              std::string::npos);

    snprintf(policy.postURL, sizeof policy.postURL, "http://%s/bucket", cloud->host().c_str());
    EXPECT_EQ(ota_thumbnail_upload(ctx, &policy, png.c_str(), "k.png"), 1);
    policy.postURL[0] = '\0';
    EXPECT_EQ(ota_thumbnail_upload(ctx, &policy, png.c_str(), "k.png"), 1);
    // The two requests are the accepted 204 and the refused 403; the http and empty post URLs sent
    // nothing.
    EXPECT_EQ(cloud->requests("/bucket").size(), 2u);
}
