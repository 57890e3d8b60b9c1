// The LAN link's pure pieces: JSON accessors, the route and web-origin rules, the multipart
// reader, the upload parameter readers, history ids, the probe and the path resolver on a real
// folder tree (links, FIFOs, a large folder).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "network/sdcp/sdcp_discovery.h"
#include "network/sdcp/sdcp_filelist.h"
#include "network/sdcp/sdcp_frame_queue.h"
#include "network/sdcp/sdcp_handlers.h"
#include "network/sdcp/sdcp_history.h"
#include "network/sdcp/sdcp_http.h"
#include "network/sdcp/sdcp_multipart.h"
#include "network/sdcp/sdcp_path.h"
#include "network/sdcp/sdcp_protocol.h"
#include "network/sdcp/sdcp_settings.h"
#include "network/sdcp/sdcp_status.h"
#include "network/sdcp/sdcp_upload.h"
#include "platform/usb_stick.h"
#include "support/case_name.h"
#include "support/file_hold_states.h"
#include "support/temp_root.h"

namespace {
// Owns a parsed or built cJSON tree. cJSON_Delete frees the root together with its children, so
// the item pointers the tests take out of a tree are borrowed: use them while the Json is alive
// and never free them on their own.
struct JsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

// --- JSON numbers -------------------------------------------------------------------------

struct IntRow {
    const char *name;
    const char *json;
    // The fallback the test passes is -7, so a row that wants -7 says the item was not accepted as
    // a number.
    int want;
};

class SdcpJsonInt : public ::testing::TestWithParam<IntRow> {};

// Looks up "cmd" while most rows spell the key "Cmd", so the lookup must ignore case. The fallback
// -7 differs from the values the rows hold, which keeps an accepted -5 apart from a refused item.
TEST_P(SdcpJsonInt, ReadsOnlyFiniteNumbersThatFit) {
    Json obj(cJSON_Parse(GetParam().json));
    ASSERT_TRUE(obj);
    EXPECT_EQ(sdcp_json_int_or(obj.get(), "cmd", -7), GetParam().want);
}

// Fractions are cut toward zero, 3.9 to 3. A number outside the int range gives the fallback and
// not the nearest limit: 1e12 is above 2147483647 and reads as -7. 1e400 does not fit a double
// either, and a number inside quotes is still a string.
INSTANTIATE_TEST_SUITE_P(Rows, SdcpJsonInt,
                         ::testing::Values(IntRow{"Plain", R"({"Cmd":128})", 128},
                                           IntRow{"CaseIgnored", R"({"cMD":5})", 5},
                                           IntRow{"Truncated", R"({"Cmd":3.9})", 3},
                                           IntRow{"Negative", R"({"Cmd":-5})", -5},
                                           IntRow{"TooBig", R"({"Cmd":1e12})", -7},
                                           IntRow{"TooSmall", R"({"Cmd":-1e12})", -7},
                                           IntRow{"Huge", R"({"Cmd":1e400})", -7},
                                           IntRow{"String", R"({"Cmd":"1"})", -7},
                                           IntRow{"Missing", R"({"X":1})", -7}),
                         CaseName{});

// JSON text has no spelling for NaN or infinity, so these items are built through the cJSON calls.
// The two functions differ on purpose here: the accessor gives its fallback for a number it can't
// use, while sdcp_report_int has none, turns a non-finite value into 0 and holds 1e20 at
// INT32_MAX.
TEST(SdcpJson, NonFiniteItemsCountAsMissing) {
    Json obj(cJSON_CreateObject());
    cJSON_AddNumberToObject(obj.get(), "Cmd", NAN);
    cJSON_AddNumberToObject(obj.get(), "Id", INFINITY);
    EXPECT_EQ(sdcp_json_int_or(obj.get(), "Cmd", 9), 9);
    EXPECT_EQ(sdcp_json_int_or(obj.get(), "Id", 9), 9);
    EXPECT_EQ(sdcp_report_int(NAN), 0);
    EXPECT_EQ(sdcp_report_int(INFINITY), 0);
    EXPECT_EQ(sdcp_report_int(2.9), 2);
    EXPECT_EQ(sdcp_report_int(1e20), INT32_MAX);
}

// An empty string counts as missing, just like a value of the wrong type, so a caller can't tell
// "" from an absent key. The last lookup asks for "good" and finds "Good".
TEST(SdcpJson, StringAccessorSkipsEmptyAndNonStrings) {
    Json obj(cJSON_Parse(R"({"Name":"","Other":5,"Good":"x"})"));
    EXPECT_STREQ(sdcp_json_str_or(obj.get(), "Name", "fb"), "fb");
    EXPECT_STREQ(sdcp_json_str_or(obj.get(), "Other", "fb"), "fb");
    EXPECT_STREQ(sdcp_json_str_or(obj.get(), "good", "fb"), "x");
}

TEST(SdcpProtocol, TopicsAndEnvelope) {
    char buf[64];
    sdcp_build_topic(buf, sizeof buf, SDCP_TOPIC_STATUS, "abc");
    EXPECT_STREQ(buf, "sdcp/status/abc");
    // A null id is replaced by eight f's, so the topic keeps its three parts.
    sdcp_build_topic(buf, sizeof buf, SDCP_TOPIC_RESPONSE, nullptr);
    EXPECT_STREQ(buf, "sdcp/response/ffffffff");
    // Topic number 6 names no topic. The buffer still holds the response topic from the call
    // before, so the empty result shows that it is cleared and not left with old text.
    sdcp_build_topic(buf, sizeof buf, 6, "abc");
    EXPECT_STREQ(buf, "");
    // The answer nests "Data" twice: the outer object carries Cmd and RequestID, the inner one the
    // Ack. The device id shows only in the Topic checked last.
    Json r(cJSON_Parse(sdcp_build_response_ack(130, "rq", 1, "dev").c_str()));
    ASSERT_TRUE(r);
    const cJSON *data = cJSON_GetObjectItem(r.get(), "Data");
    EXPECT_EQ(cJSON_GetObjectItem(data, "Cmd")->valueint, 130);
    EXPECT_STREQ(cJSON_GetObjectItem(data, "RequestID")->valuestring, "rq");
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetObjectItem(data, "Data"), "Ack")->valueint, 1);
    EXPECT_STREQ(cJSON_GetObjectItem(r.get(), "Topic")->valuestring, "sdcp/response/dev");
}

TEST(SdcpHandlers, PrinterNameIsCutOnACharacterBoundary) {
    // Room for six bytes and the terminator. In the first text the two-byte character would take
    // bytes 6 and 7, so the copy ends after five. The second needs 1+3+3 = 7 bytes, so its last
    // character is dropped whole and four bytes remain.
    char out[7];
    sdcp_copy_utf8(out, sizeof out, "abcde\xc3\xa9xyz");  // "é" would straddle the cut
    EXPECT_STREQ(out, "abcde");
    sdcp_copy_utf8(out, sizeof out, "a\xe6\x97\xa5\xe6\x9c\xac");  // two 3-byte characters
    EXPECT_STREQ(out, "a\xe6\x97\xa5");
    sdcp_copy_utf8(out, sizeof out, "short");
    EXPECT_STREQ(out, "short");
}

TEST(SdcpHandlers, TextThatIsNotJsonGetsNoAnswer) {
    // Starts at a value neither call writes, so the 0 and the 1 below show that the handler sets
    // the flag both when it gives no answer and when it gives one.
    int refresh = 7;
    EXPECT_FALSE(sdcp_handle_request("PING", &refresh));
    EXPECT_EQ(refresh, 0);
    auto r = sdcp_handle_request("{}", &refresh);
    ASSERT_TRUE(r);
    EXPECT_EQ(refresh, 1);  // no "Data": handled as command 0
}

// --- routes and web origins ----------------------------------------------------------------

struct RouteRow {
    const char *name;
    const char *method;
    const char *target;
    bool upgrade;
    sdcp_route_t want;
};

class SdcpRoute : public ::testing::TestWithParam<RouteRow> {};

// The target is given as it stands in the request line, query included. Only rows with the upgrade
// flag carry the header, so the same path can be judged with and without it.
TEST_P(SdcpRoute, FirstMatchingRuleWins) {
    sdcp_http_request req;
    req.method = GetParam().method;
    req.target = GetParam().target;
    if (GetParam().upgrade) req.headers.push_back({"upgrade", "WebSocket"});
    EXPECT_EQ(sdcp_route(req), GetParam().want);
}

// The upgrade is decided before the path: "/whatever" would be NotFound without the header. The
// upload path counts for POST only, a query after "/" is ignored, and a thumbnail name is a single
// segment, so "a/b.png" is not found.
INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpRoute,
    ::testing::Values(
        RouteRow{"Health", "GET", "/health", false, sdcp_route_t::Health},
        RouteRow{"Root", "GET", "/", false, sdcp_route_t::Attributes},
        RouteRow{"RootQuery", "GET", "/?x=1", false, sdcp_route_t::Attributes},
        RouteRow{"Upload", "POST", "/uploadFile/upload", false, sdcp_route_t::Upload},
        RouteRow{"UploadByGet", "GET", "/uploadFile/upload", false, sdcp_route_t::NotFound},
        RouteRow{"Thumb", "GET", "/thumbnails/a.png", false, sdcp_route_t::Thumbnail},
        RouteRow{"ThumbDeep", "GET", "/thumbnails/a/b.png", false, sdcp_route_t::NotFound},
        RouteRow{"UpgradeAnyPath", "GET", "/whatever", true, sdcp_route_t::Upgrade},
        RouteRow{"Other", "GET", "/index.html", false, sdcp_route_t::NotFound}),
    CaseName{});

// Returns 0 for a name that may be used, else the HTTP status to answer with. Two dots in a row
// are refused wherever they stand, so "..png" gets 403 although it has no slash. A name of 256
// characters is already too long.
TEST(SdcpHttp, ThumbnailNames) {
    EXPECT_EQ(sdcp_thumbnail_name_status(""), 400);
    EXPECT_EQ(sdcp_thumbnail_name_status(std::string(256, 'a')), 414);
    EXPECT_EQ(sdcp_thumbnail_name_status("..png"), 403);
    EXPECT_EQ(sdcp_thumbnail_name_status("a\\b"), 403);
    EXPECT_EQ(sdcp_thumbnail_name_status("a.png"), 0);
}

struct WebRow {
    const char *name;
    const char *host;    // null: absent
    const char *origin;  // null: absent
    bool allowed;
};

class SdcpWeb : public ::testing::TestWithParam<WebRow> {};

// The fixed arguments are the printer's address, its display name and its host name. A null
// pointer stands for a header the client did not send, which is not the same as one with an empty
// value.
TEST_P(SdcpWeb, OnlyThePrintersOwnPagesAndSlicers) {
    sdcp_http_header host{"Host", GetParam().host ? GetParam().host : ""};
    sdcp_http_header origin{"Origin", GetParam().origin ? GetParam().origin : ""};
    EXPECT_EQ(sdcp_web_request_allowed(GetParam().host ? &host : nullptr,
                                       GetParam().origin ? &origin : nullptr, "192.168.1.20",
                                       "Bench", "glint-bench"),
              GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpWeb,
    ::testing::Values(
        WebRow{"SlicerNoOrigin", "192.168.1.20:3030", nullptr, true},
        WebRow{"NoHeadersAtAll", nullptr, nullptr, true},
        WebRow{"Localhost", "localhost:3030", nullptr, true},
        WebRow{"PrinterName", "bench", nullptr, true},
        WebRow{"Ipv6Literal", "[::1]:3030", nullptr, true},
        WebRow{"RebindingHost", "evil.example:3030", nullptr, false},
        WebRow{"ForeignOrigin", "192.168.1.20:3030", "http://evil.example", false},
        WebRow{"NullOrigin", "192.168.1.20:3030", "null", false},
        WebRow{"OwnOrigin", "192.168.1.20:3030", "http://192.168.1.20", true},
        WebRow{"OriginMatchesHost", "10.0.0.5:3030", "http://10.0.0.5:3030", true},
        // The printer's own mDNS name, as a slicer or page that found it by
        // name sends it; any other name stays refused.
        WebRow{"OwnMdnsName", "glint-bench.local:3030", nullptr, true},
        WebRow{"OwnMdnsNameAnyCase", "Glint-Bench.LOCAL", nullptr, true},
        WebRow{"OwnMdnsNameRooted", "glint-bench.local.:3030", nullptr, true},
        WebRow{"OwnMdnsNameWithItsOrigin", "glint-bench.local:3030",
               "http://glint-bench.local:3030", true},
        WebRow{"ForeignMdnsName", "other-printer.local:3030", nullptr, false},
        WebRow{"OwnNameUnderAnotherDomain", "glint-bench.evil.example", nullptr, false},
        WebRow{"OwnNameWithoutLocal", "glint-bench:3030", nullptr, false},
        WebRow{"LocalAlone", ".local", nullptr, false},
        WebRow{"OwnMdnsNameForeignOrigin", "glint-bench.local", "http://evil.example", false}),
    CaseName{});

// With an empty host name the printer's own mDNS name would shrink to ".local". That and its
// variants must not match, or a printer without a name would take foreign names for its own.
TEST(SdcpWebHost, WithoutAHostNameNoMdnsNameIsOwn) {
    for (const char *name : {".local", "local", "bench.local"}) {
        sdcp_http_header host{"Host", name};
        EXPECT_FALSE(sdcp_web_request_allowed(&host, nullptr, "192.168.1.20", "", "")) << name;
    }
}

// --- multipart -----------------------------------------------------------------------------

TEST(SdcpMultipart, PartsNamesAndFileNames) {
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"Check\"\r\n\r\n1\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"File\"; filename=\"a b.ctb\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nDATA\r\n"
        "--XyZ--\r\n";
    // The boundary may come bare or in quotes; the quotes are not part of it.
    EXPECT_EQ(sdcp_multipart_boundary("multipart/form-data; boundary=XyZ"), "XyZ");
    EXPECT_EQ(sdcp_multipart_boundary("multipart/form-data; boundary=\"XyZ\""), "XyZ");
    std::vector<sdcp_multipart_part> parts;
    EXPECT_TRUE(sdcp_multipart_parse(body, "XyZ", &parts));
    // An assertion, because the lines below index the first two parts and would read past the
    // vector if fewer had come back.
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "Check");
    EXPECT_EQ(parts[0].body, "1");
    EXPECT_FALSE(parts[0].has_filename);
    // The file name keeps its space, and the body ends before the line break in front of the next
    // delimiter: "DATA", not "DATA" with CR and LF.
    EXPECT_EQ(parts[1].name, "File");
    EXPECT_EQ(parts[1].filename, "a b.ctb");
    EXPECT_EQ(parts[1].body, "DATA");
}

// The second part has no closing delimiter, so the parse returns false, but the finished part "A"
// stays in the vector and the cut one is not added. A caller has to look at the result and not
// just at whether parts came back.
TEST(SdcpMultipart, TruncatedBodyKeepsEarlierParts) {
    std::string body =
        "--B\r\nContent-Disposition: form-data; name=\"A\"\r\n\r\nx\r\n--B\r\n"
        "Content-Disposition: form-data; name=\"F\"\r\n\r\nunterminat";
    std::vector<sdcp_multipart_part> parts;
    EXPECT_FALSE(sdcp_multipart_parse(body, "B", &parts));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].body, "x");
}

// --- upload parameters ---------------------------------------------------------------------

struct HeaderRow {
    const char *name;
    // The request's headers and, next to them, the plain form fields. A value may come from either
    // place.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> fields;
    int rc;
    const char *md5;  // expected digest when rc is 0
};

class SdcpUploadHeaders : public ::testing::TestWithParam<HeaderRow> {};

// The rows keep c_str() pointers into these strings, so they have to outlive the tests and stay
// unchanged. The different letters show which source a digest was taken from; the zeros stand for
// no digest given.
const std::string kDigest(32, 'a');
const std::string kFieldDigest(32, 'b');
const std::string kZeros(32, '0');

// Each field becomes a part without a file name, the way the multipart reader hands on a plain
// form field. The digest is compared only when the read succeeds.
TEST_P(SdcpUploadHeaders, ReadsHeadersThenFields) {
    sdcp_http_request req;
    for (const auto &[n, v] : GetParam().headers) req.headers.push_back({n, v});
    std::vector<sdcp_multipart_part> parts;
    for (const auto &[n, v] : GetParam().fields) parts.push_back({n, "", false, v});
    upload_headers_t h{};
    ASSERT_EQ(sdcp_upload_read_headers(req, parts, &h), GetParam().rc);
    if (GetParam().rc == 0) {
        EXPECT_STREQ(h.md5, GetParam().md5);
    }
}

using KV = std::vector<std::pair<std::string, std::string>>;
// The smallest set of headers that is accepted with no fields. Rows add to it or take one header
// away, so a refusal can be traced to that one change.
const KV kBase = {{"Check", "1"}, {"Offset", "0"}, {"TotalSize", "10"}, {"Uuid", "u1"}};
KV with(KV kv, std::pair<std::string, std::string> extra) {
    kv.push_back(std::move(extra));
    return kv;
}
// Takes the set by value, so kBase stays whole for the other rows. The name is compared exactly,
// case included: a misspelt one removes nothing and the row would then test the full set.
KV without(KV kv, const std::string &name) {
    std::erase_if(kv, [&](const auto &p) { return p.first == name; });
    return kv;
}

// A digest of the wrong length is treated in two ways: in the header it refuses the request, in a
// field it counts as not given and leaves 32 zeros. The header wins when both are there. Check,
// Offset, TotalSize and Uuid are each required from one of the two places, the size also under
// "size" and the id under "fileId". 99999999999999999999 is above the largest 64-bit number, about
// 1.8e19, and is refused and not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpUploadHeaders,
    ::testing::Values(
        HeaderRow{"HeaderDigest", with(kBase, {"S-File-MD5", kDigest}), {}, 0, kDigest.c_str()},
        HeaderRow{"NoDigestIsZeros", kBase, {}, 0, kZeros.c_str()},
        HeaderRow{
            "FieldDigestWithoutHeader", kBase, {{"md5", kFieldDigest}}, 0, kFieldDigest.c_str()},
        HeaderRow{"HeaderBeatsField",
                  with(kBase, {"S-File-MD5", kDigest}),
                  {{"MD5", kFieldDigest}},
                  0,
                  kDigest.c_str()},
        HeaderRow{"ShortFieldIsZeros", kBase, {{"MD5", "abc"}}, 0, kZeros.c_str()},
        HeaderRow{"BadHeaderLength", with(kBase, {"S-File-MD5", "abc"}), {}, -1, ""},
        HeaderRow{"CheckFromField", without(kBase, "Check"), {{"check", "0"}}, 0, kZeros.c_str()},
        HeaderRow{"NoCheck", without(kBase, "Check"), {}, -1, ""},
        HeaderRow{
            "OffsetFromField", without(kBase, "Offset"), {{"offset", "0"}}, 0, kZeros.c_str()},
        HeaderRow{"OffsetNotANumber", without(kBase, "Offset"), {{"Offset", "1x"}}, -1, ""},
        HeaderRow{"OffsetOver64Bits",
                  without(kBase, "Offset"),
                  {{"Offset", "99999999999999999999"}},
                  -1,
                  ""},
        HeaderRow{"SizeFromField", without(kBase, "TotalSize"), {{"size", "5"}}, 0, kZeros.c_str()},
        HeaderRow{"NoSize", without(kBase, "TotalSize"), {}, -1, ""},
        HeaderRow{"UuidFromFileId", without(kBase, "Uuid"), {{"fileId", "f"}}, 0, kZeros.c_str()},
        HeaderRow{"NoUuid", without(kBase, "Uuid"), {}, -1, ""}),
    CaseName{});

// --- chunks written off the server thread ------------------------------------------------

// Requests as the server hands them over; the strings live as long as the object.
struct ChunkRequest {
    // One chunk of an upload: `at` is where its data starts in the file and `size` is the size of
    // the whole file, not of the chunk. ("w1", 3, 6, "def") is the second half of a six-byte file.
    ChunkRequest(const std::string &id, uint64_t at, uint64_t size, std::string data)
        : offset(std::to_string(at)), total(std::to_string(size)), uuid(id) {
        body = "--B\r\nContent-Disposition: form-data; name=\"File\"; filename=\"f.ctb\"\r\n\r\n" +
               data + "\r\n--B--\r\n";
        req.method = "POST";
        req.target = "/uploadFile/upload";
        req.headers = {{"Content-Type", type},
                       {"Check", "0"},
                       {"Offset", offset},
                       {"TotalSize", total},
                       {"Uuid", uuid}};
        req.body = body;
    }
    // req is filled from the strings beside it and is still in use while the chunk is being
    // written, so the object stays in one place and is passed by reference.
    ChunkRequest(const ChunkRequest &) = delete;
    std::string type = "multipart/form-data; boundary=B";
    std::string offset, total, uuid, body;
    sdcp_http_request req;
};

// The server side of an asynchronous chunk: the writer's hand-back is kept until `finish`, as
// if the server thread were busy with other clients meanwhile.
class PendingChunk {
  public:
    // Starts the upload at once. The first callback receives the hand-back and only stores it; the
    // second receives the answer's code, which arrives when finish runs that hand-back. Both
    // capture this, so the object must live until neither can be called any more.
    explicit PendingChunk(const ChunkRequest &c) {
        sdcp_upload_handle_async(
            c.req, [this](std::function<void()> fn) { posted_.set_value(std::move(fn)); },
            [this](int code, sdcp_http_reply) { code_ = code; });
    }
    // Runs the hand-back on this thread: the code answered.
    int finish() {
        // Waits until the hand-back has been given, then runs it here. A promise gives out its
        // future once, so finish can be called one time per object.
        posted_.get_future().get()();
        return code_;
    }

  private:
    // Carries the hand-back from the thread that posts it to the one that calls finish, with the
    // waiting and the memory ordering included. It takes one value: a second hand-back for the
    // same chunk would throw.
    std::promise<std::function<void()>> posted_;
    // No test expects 99, so it stands out when the hand-back ran without giving an answer.
    int code_ = 99;
};

// For chunks that must be answered inside the call, without a write. A posted hand-back is a test
// failure. The reply callback refers to the local code, so this helper does not fit a chunk that
// is answered later.
int answer_now(const ChunkRequest &c) {
    int code = 99;
    sdcp_upload_handle_async(
        c.req, [](std::function<void()>) { ADD_FAILURE() << "nothing to write"; },
        [&](int rc, sdcp_http_reply) { code = rc; });
    return code;
}

class SdcpUploadWriter : public ::testing::Test {
  protected:
    void SetUp() override { root_.mkdir("/mnt/path"); }
    // The upload state belongs to the module and not to the fixture, so it is ended after each
    // test. This runs before root_ is destroyed, while the folder with the temporary file still
    // exists.
    void TearDown() override { sdcp_upload_shutdown(); }
    // Looks at the temporary file numbered 00 only, which is enough while a test has a single
    // upload open.
    bool temp_left() const { return root_.exists("/mnt/path/.upload-00.part"); }
    TempRoot root_;
};

// While the first chunk's hand-back is outstanding, both a repeat of it and the chunk after it get
// -2, and neither ends the upload. Once the first is finished, the same `next` request is
// accepted; 3 + 3 bytes reach the total of 6, so the file appears under its own name and no upload
// is active.
TEST_F(SdcpUploadWriter, AnotherChunkWhileOneIsWrittenIsRefusedAndTheUploadGoesOn) {
    ChunkRequest first("w1", 0, 6, "abc"), again("w1", 0, 6, "abc"), next("w1", 3, 6, "def");
    PendingChunk pending(first);
    EXPECT_EQ(answer_now(again), -2);
    EXPECT_EQ(answer_now(next), -2);
    EXPECT_EQ(sdcp_upload_is_active(), 1);
    EXPECT_EQ(pending.finish(), 0);
    EXPECT_EQ(PendingChunk(next).finish(), 0);
    EXPECT_EQ(root_.read("/mnt/path/f.ctb"), "abcdef");
    EXPECT_EQ(sdcp_upload_is_active(), 0);
}

// The cancel reports success at once, although the chunk is still out. The chunk's own answer then
// turns into -2, and the temporary file is gone by the time that answer is given. The following
// chunk finds no upload to continue and is refused without a write.
TEST_F(SdcpUploadWriter, CancelWhileWrittenEndsTheUploadAfterTheWrite) {
    ChunkRequest first("w2", 0, 6, "abc"), next("w2", 3, 6, "def");
    PendingChunk pending(first);
    EXPECT_EQ(sdcp_upload_abort_by_uuid("w2"), 1);
    EXPECT_EQ(pending.finish(), -2);
    EXPECT_FALSE(temp_left());
    EXPECT_EQ(sdcp_upload_is_active(), 0);
    EXPECT_EQ(answer_now(next), -2);
}

// finish is not called here, so the shutdown has to clean up without the hand-back being run. The
// object is kept until the end because the upload still holds callbacks that point into it.
TEST_F(SdcpUploadWriter, StopWaitsForTheWriteAndRemovesTheTemporaryFile) {
    ChunkRequest first("w3", 0, 6, "abc");
    auto pending = std::make_unique<PendingChunk>(first);
    sdcp_upload_shutdown();
    EXPECT_FALSE(temp_left());
    EXPECT_EQ(sdcp_upload_is_active(), 0);
}

// --- frames for one WebSocket client ------------------------------------------------------

struct QueueRow {
    const char *name;
    const char *ops;   // a1/s1/r1: attributes, status, answer "1"; F: front being sent
    // The texts left in the queue, front first, parted by single spaces.
    const char *want;  // what waits, in order
};

class SdcpFrameQueue : public ::testing::TestWithParam<QueueRow> {};

TEST_P(SdcpFrameQueue, NewerReportsReplaceWaitingOnes) {
    // Bounds of 16 answers and 1 MiB, far above what the rows push, so that only the replacing is
    // tested.
    sdcp_frame_queue q(16, 1 << 20);
    std::istringstream ops(GetParam().ops);
    for (std::string op; ops >> op;) {
        // Asking for the front is what marks that frame as being sent, so the call matters
        // although its result is not used.
        if (op == "F") {
            q.front();
            continue;
        }
        // The first letter picks the kind, and the whole token is the frame's text, so the result
        // shows which version of a report survived.
        sdcp_frame_t kind = op[0] == 'a'   ? sdcp_frame_t::Attributes
                            : op[0] == 's' ? sdcp_frame_t::Status
                                           : sdcp_frame_t::Answer;
        ASSERT_TRUE(q.push(std::make_shared<const std::string>(op), kind));
    }
    std::string got;
    for (size_t i = 0; i < q.size(); ++i) got += (i ? " " : "") + q.text_at(i);
    EXPECT_EQ(got, GetParam().want);
}

// A newer report takes the place of the waiting one of its kind: s1 a1 s2 gives s2 a1. A frame
// being sent can't be changed, so in "a1 F s1 a2 s2" a2 goes to the end while s2 replaces s1 where
// it stands, giving a1 s2 a2. An answer in between also stops the replacing in place: a1 and s1
// are dropped and a2 and s2 follow r1, so a report made after an answer does not overtake it.
// Answers are kept even when their texts are equal.
INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpFrameQueue,
    ::testing::Values(QueueRow{"ReportsReplaceTheirWaitingCopy", "a1 s1 a2 s2", "a2 s2"},
                      QueueRow{"KindsKeptApart", "s1 a1 s2", "s2 a1"},
                      QueueRow{"FrameBeingSentStays", "a1 F s1 a2 s2", "a1 s2 a2"},
                      QueueRow{"ReportsFollowTheirAnswer", "a1 s1 r1 a2 s2", "r1 a2 s2"},
                      QueueRow{"AnswersAllStay", "r1 r2 a1 r3 r3", "r1 r2 a1 r3 r3"}),
    CaseName{});

// With a bound of two answers, 200 reports are still taken, because they replace one another: two
// answers, one attributes frame and one status frame make the size 4. The third answer is refused,
// and that false is the sign to cut the client.
TEST(SdcpFrameQueue, OnlyUnreadAnswersCutAClient) {
    sdcp_frame_queue q(2, 1 << 20);
    auto text = std::make_shared<const std::string>("x");
    EXPECT_TRUE(q.push(text, sdcp_frame_t::Answer));
    EXPECT_TRUE(q.push(text, sdcp_frame_t::Answer));
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(q.push(text, sdcp_frame_t::Attributes));
        EXPECT_TRUE(q.push(text, sdcp_frame_t::Status));
    }
    EXPECT_EQ(q.size(), 4u);
    EXPECT_FALSE(q.push(text, sdcp_frame_t::Answer));
}

// Few answers can hold much: their bytes cut a client too. Any one answer is taken while the
// client is within the bound, and the one being written no longer waits.
TEST(SdcpFrameQueue, UnreadAnswerBytesCutAClient) {
    // A bound of 100 bytes. The 1000-byte answer is taken because nothing waited before it, and
    // front takes it out of the count. Then 60, 30 and 10 add up to exactly 100, the status frame
    // not counted, and the next four bytes are refused. So the check looks at what already waits,
    // not at the sum with the new answer.
    sdcp_frame_queue q(256, 100);
    auto text = [](size_t n) { return std::make_shared<const std::string>(n, 'x'); };
    EXPECT_TRUE(q.push(text(1000), sdcp_frame_t::Answer)) << "larger than the bound alone";
    q.front();
    EXPECT_TRUE(q.push(text(60), sdcp_frame_t::Answer));
    EXPECT_TRUE(q.push(text(1000), sdcp_frame_t::Status)) << "reports do not count";
    EXPECT_TRUE(q.push(text(30), sdcp_frame_t::Answer));
    EXPECT_TRUE(q.push(text(10), sdcp_frame_t::Answer));
    EXPECT_FALSE(q.push(text(4), sdcp_frame_t::Answer)) << "100 bytes wait unread";
}

// Each answer fills the bound of 100 bytes by itself. The second push of a round works only
// because front has taken the first out of the count. Bytes that were not given back would make a
// later push fail, which is why the round is repeated.
TEST(SdcpFrameQueue, ReadAnswersFreeTheirBytes) {
    sdcp_frame_queue q(256, 100);
    auto text = std::make_shared<const std::string>(100, 'x');
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(q.push(text, sdcp_frame_t::Answer));
        q.front();
        ASSERT_TRUE(q.push(text, sdcp_frame_t::Answer));
        q.pop();
        q.front();
        q.pop();
    }
    EXPECT_TRUE(q.empty());
}

// The arguments are the free space, the size of the new upload and what open uploads still need.
// The first and third case leave exactly 1 MiB (11 - 10 and 20 - 10 - 9) and pass; in the second,
// one byte more is spoken for and the upload is refused.
TEST(SdcpUpload, SpaceCountsOpenUploads) {
    EXPECT_TRUE(sdcp_upload_space_ok(11 << 20, 10 << 20, 0));
    EXPECT_FALSE(sdcp_upload_space_ok(11 << 20, 10 << 20, 1));
    EXPECT_TRUE(sdcp_upload_space_ok(20 << 20, 10 << 20, 9 << 20));
}

// The text is compared whole, so the key order and the line break at the end are fixed too.
// Success has the six-digit code "000000", a failure its negative number as a string.
TEST(SdcpUpload, ReplyBodies) {
    EXPECT_EQ(
        sdcp_upload_reply_body(0),
        "{\"code\":\"000000\",\"success\":true,\"messages\":[],\"data\":{\"reason\":\"ok\"}}\n");
    EXPECT_EQ(sdcp_upload_reply_body(-5),
              "{\"code\":\"-5\",\"success\":false,\"messages\":[],\"data\":{\"reason\":\"disk "
              "full\"}}\n");
}

// --- history ids ---------------------------------------------------------------------------

struct IdsRow {
    const char *name;
    const char *json;
    // The ids that are kept, in the order given. An element that can't be read is left out and
    // does not fail the list.
    std::vector<int> want;
};

class SdcpHistoryIds : public ::testing::TestWithParam<IdsRow> {};

TEST_P(SdcpHistoryIds, ParsedWithRangeChecks) {
    Json ids(cJSON_Parse(GetParam().json));
    ASSERT_TRUE(ids);
    EXPECT_EQ(sdcp_history_parse_ids(ids.get()), GetParam().want);
}

// Eight characters are read as hex in either case, so "0000000a" is 10, while the ten digits of
// "1700000000" are read as decimal. "ffffffff" would be 4294967295, which does not fit an int, so
// it is dropped and not turned negative. The number 0 is a valid id here and must not be mistaken
// for a failed read.
INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpHistoryIds,
    ::testing::Values(IdsRow{"HexLower", R"(["65a1b2c3"])", {0x65a1b2c3}},
                      IdsRow{"HexUpper", R"(["65A1B2C3"])", {0x65a1b2c3}},
                      IdsRow{"DecimalText", R"(["1700000000"])", {1700000000}},
                      IdsRow{"Number", R"([42])", {42}}, IdsRow{"Zero", R"([0])", {0}},
                      IdsRow{"Junk", R"(["zz", {}, null, true, 1e30, "12abc!"])", {}},
                      IdsRow{"HexOverInt", R"(["ffffffff"])", {}},
                      IdsRow{"Mixed", R"([1, "x", "0000000a"])", {1, 10}}),
    CaseName{});

// The ids run from 1 to 200, so a last value of 100 shows that the first hundred are kept and the
// rest left out.
TEST(SdcpHistory, AtMostOneHundredIds) {
    Json ids(cJSON_CreateArray());
    for (int i = 0; i < 200; ++i) cJSON_AddItemToArray(ids.get(), cJSON_CreateNumber(i + 1));
    std::vector<int> got = sdcp_history_parse_ids(ids.get());
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.back(), 100);
}

// The task id is eight lower-case hex digits, padded with zeros, a form the id parser reads back
// to the same number. A begin time of 0 counts as not set, and the row's id 7 is used in its
// place.
TEST(SdcpHistory, TaskIdIsBeginTimeElseRowId) {
    FileRecord row{};
    row.id = 7;
    row.begin_time = 0x65a1b2c3;
    char id[16];
    sdcp_history_task_id(row, id, sizeof id);
    EXPECT_STREQ(id, "65a1b2c3");
    row.begin_time = 0;
    sdcp_history_task_id(row, id, sizeof id);
    EXPECT_STREQ(id, "00000007");
}

// --- discovery probe -----------------------------------------------------------------------

struct ProbeRow {
    const char *name;
    // A std::string and not a char pointer, because one row holds a zero byte that has to reach
    // the check together with the byte after it.
    std::string text;
    bool probe;
};

class SdcpProbe : public ::testing::TestWithParam<ProbeRow> {};

TEST_P(SdcpProbe, OnlyTheProbeText) {
    EXPECT_EQ(sdcp_is_probe(GetParam().text.data(), GetParam().text.size()), GetParam().probe);
}

// White space around the text is ignored, a zero byte is not. In the long row, 3 + 8 + 2 bytes
// come before the six of the probe and 10 + 34 after it, which makes 63, so the odd byte falls
// just outside the part that counts. In the last row it follows 62 spaces and is the 63rd byte,
// still inside, so the datagram is no probe.
INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpProbe,
    ::testing::Values(ProbeRow{"Upper", "M99999", true}, ProbeRow{"Lower", "m99999", true},
                      ProbeRow{"Padded", " \tM99999\r\n", true},
                      ProbeRow{"FourNines", "M9999", false}, ProbeRow{"SixNines", "M999999", false},
                      ProbeRow{"Other", "hello!", false}, ProbeRow{"Empty", "", false},
                      ProbeRow{"WithNul", std::string("M99999\0x", 8), false},
                      // Only the first 63 bytes of a datagram count (a fuzzer's find).
                      ProbeRow{"ProbeThenJunkAtByte63",
                               "\n\f\n" + std::string(8, '\r') + "\n\nm99999\n\n\n\r\r\n\n\r\r\r" +
                                   std::string(34, '\n') + "\x0e" + std::string(12, '\n'),
                               true},
                      ProbeRow{"JunkWithinTheFirst63", std::string(62, ' ') + "\x0e" + "M99999",
                               false}),
    CaseName{});

// --- the path resolver on a real tree ------------------------------------------------------

struct PlaceRow {
    const char *name;
    const char *url;
    // allow_root lets a URL name the storage's top folder itself, as a listing needs; allow_bare
    // lets a name without a prefix stand for a file in local storage.
    bool allow_root, allow_bare;
    sdcp_url_fault fault;
    const char *logical;  // when fault is None
};

class SdcpUrl : public ::testing::TestWithParam<PlaceRow> {
  protected:
    // The device name becomes part of the folder a /usb URL maps to: "sda1" gives
    // /vendor/udisk_sda1. It is a global, so it is emptied again after each test.
    void SetUp() override { snprintf(g_usb_dev, sizeof g_usb_dev, "sda1"); }
    void TearDown() override { g_usb_dev[0] = '\0'; }
};

// The fixture creates no files, so this tests the mapping of the text alone; whether the place
// exists is not asked. The place is compared only when there is no fault.
TEST_P(SdcpUrl, MapsUrlsToPlaces) {
    sdcp_place_t place;
    sdcp_url_result r =
        sdcp_url_to_place(GetParam().url, GetParam().allow_root, GetParam().allow_bare, &place);
    EXPECT_EQ(r.fault, GetParam().fault);
    if (GetParam().fault == sdcp_url_fault::None) {
        EXPECT_EQ(place.logical(), GetParam().logical);
    }
}

// Repeated slashes count as one. Two dots are refused even inside a name such as "a..b", not just
// as a segment of their own. A bare name may not start with a slash, so "/etc/passwd" is unknown
// and is not looked for in local storage. Nine segments are one of the refused cases, and the top
// folder alone is a fault unless allow_root is set.
INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpUrl,
    ::testing::Values(
        PlaceRow{"Local", "/local/a.ctb", false, true, sdcp_url_fault::None, "/mnt/path/a.ctb"},
        PlaceRow{"LocalSlashes", "/local///d/a.ctb", false, true, sdcp_url_fault::None,
                 "/mnt/path/d/a.ctb"},
        PlaceRow{"Usb", "/usb/d/m.ctb", false, true, sdcp_url_fault::None,
                 "/vendor/udisk_sda1/d/m.ctb"},
        PlaceRow{"Bare", "m.ctb", false, true, sdcp_url_fault::None, "/mnt/path/m.ctb"},
        PlaceRow{"BareNotAllowed", "m.ctb", false, false, sdcp_url_fault::Unknown, ""},
        PlaceRow{"SlashNoPrefix", "/etc/passwd", false, true, sdcp_url_fault::Unknown, ""},
        PlaceRow{"DotDot", "/local/../x", false, true, sdcp_url_fault::DotDot, ""},
        PlaceRow{"DotDotInName", "/local/a..b", false, true, sdcp_url_fault::DotDot, ""},
        PlaceRow{"EmptyRest", "/local/", false, true, sdcp_url_fault::EmptyRest, ""},
        PlaceRow{"RootForList", "/local/", true, false, sdcp_url_fault::None, "/mnt/path"},
        PlaceRow{"Deep", "/local/1/2/3/4/5/6/7/8/9", false, true, sdcp_url_fault::TooDeep, ""},
        PlaceRow{"ControlByte", "/local/a\x01", false, true, sdcp_url_fault::BadSegment, ""},
        PlaceRow{"Backslash", "/local/a\\b", false, true, sdcp_url_fault::BadSegment, ""}),
    CaseName{});

TEST(SdcpUrlUsb, NeedsAStickAndAPlainDeviceName) {
    sdcp_place_t place;
    // An empty device name means that no stick is in.
    g_usb_dev[0] = '\0';
    EXPECT_EQ(sdcp_url_to_place("/usb/a", false, true, &place).fault, sdcp_url_fault::NoUsb);
    // The name goes into a path, so one with a slash or dots would lead out of the stick's folder.
    // It gets a fault of its own, apart from the missing stick.
    snprintf(g_usb_dev, sizeof g_usb_dev, "../x");
    EXPECT_EQ(sdcp_url_to_place("/usb/a", false, true, &place).fault, sdcp_url_fault::BadUsbDev);
    // This test has no fixture to clean up after it, so it empties the global itself.
    g_usb_dev[0] = '\0';
}

class SdcpTree : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.write("/mnt/path/a.ctb", "x");
        root_.write("/mnt/path/d/inner.ctb", "y");
        root_.write("/vendor/udisk_sda1/real/m.ctb", "z");
        root_.write("/outside/secret.ctb", "s");
        // Two ways out of the storage: a linked folder on the stick and a linked file in local
        // storage, both leading to /outside, which no /local or /usb URL may reach.
        std::filesystem::create_directory_symlink(root_.at("/outside"),
                                                  root_.at("/vendor/udisk_sda1/link"));
        std::filesystem::create_symlink(root_.at("/outside/secret.ctb"),
                                        root_.at("/mnt/path/ln.ctb"));
        // Opening a FIFO for reading normally blocks until a writer comes, so code that opened it
        // like a file would hang the test instead of just failing it.
        ASSERT_EQ(mkfifo(root_.at("/mnt/path/fifo.ctb").c_str(), 0644), 0);
        snprintf(g_usb_dev, sizeof g_usb_dev, "sda1");
    }
    void TearDown() override { g_usb_dev[0] = '\0'; }
    TempRoot root_;
};

TEST_F(SdcpTree, OpensNoLinkAnywhereOnThePath) {
    sdcp_place_t place;
    // The mapping accepts the linked folder, since it works on the text only. The link is found
    // when the folders are opened.
    ASSERT_EQ(sdcp_url_to_place("/usb/link/secret.ctb", false, true, &place).fault,
              sdcp_url_fault::None);
    std::string leaf;
    // Cleared first, so that an ELOOP left by an earlier call can't satisfy the check below.
    errno = 0;
    EXPECT_LT(sdcp_place_open_parent(place, &leaf), 0);
    EXPECT_EQ(errno, ELOOP);
    ASSERT_EQ(sdcp_url_to_place("/usb/real/m.ctb", false, true, &place).fault,
              sdcp_url_fault::None);
    // What is opened is the folder holding the file; the file's own name comes back in leaf, to be
    // used relative to that folder.
    sdcp_fd parent(sdcp_place_open_parent(place, &leaf));
    EXPECT_TRUE(parent.ok());
    EXPECT_EQ(leaf, "m.ctb");
}

// At start-up the temporary files of uploads a kill or a power cut left go; the user's files
// stay.
TEST_F(SdcpTree, TheStartUpRemovesUploadsLeftOvers) {
    // Two different numbers, so the clean-up has to go by the form of the name and not just by the
    // first temporary file.
    root_.write("/mnt/path/.upload-00.part", "half an upload");
    root_.write("/mnt/path/.upload-07.part", "another");
    sdcp_upload_remove_leftovers();
    EXPECT_FALSE(root_.exists("/mnt/path/.upload-00.part"));
    EXPECT_FALSE(root_.exists("/mnt/path/.upload-07.part"));
    EXPECT_TRUE(root_.exists("/mnt/path/a.ctb"));
}

TEST_F(SdcpTree, ListingShowsFilesAndFoldersButNoLinksOrTemps) {
    root_.write("/mnt/path/.upload-00.part", "t");
    Json list(cJSON_Parse(sdcp_filelist_handle_url("/local/").c_str()));
    ASSERT_TRUE(cJSON_IsArray(list.get()));
    std::string names;
    const cJSON *e;
    cJSON_ArrayForEach(e, list.get()) {
        names += cJSON_GetObjectItem(e, "name")->valuestring;
        names += ";";
    }
    // The semicolon added after each name makes this match the full name, so "a.ctb" with
    // something behind it would not do. The folder below is looked for without it.
    EXPECT_NE(names.find("/local/a.ctb;"), std::string::npos) << names;
    EXPECT_NE(names.find("/local/d"), std::string::npos) << names;
    EXPECT_EQ(names.find(".upload-"), std::string::npos) << names;
    EXPECT_EQ(names.find("secret"), std::string::npos) << names;
    EXPECT_EQ(names.find("ln.ctb"), std::string::npos) << names;
    EXPECT_EQ(names.find("fifo"), std::string::npos) << names;
    // A folder reached through a link gives an empty list, not the files behind it.
    Json through(cJSON_Parse(sdcp_filelist_handle_url("/usb/link").c_str()));
    EXPECT_EQ(cJSON_GetArraySize(through.get()), 0);
}

// Builds the request as the delete handler reads it, with both lists present even when one is
// empty. It has no command number, because the tests hand it straight to the handler and not
// through the dispatcher. The inner objects belong to root and are freed with it.
std::string delete_request(const std::vector<std::string> &files,
                           const std::vector<std::string> &folders) {
    Json root(cJSON_CreateObject());
    cJSON *data = cJSON_AddObjectToObject(root.get(), "Data");
    cJSON *inner = cJSON_AddObjectToObject(data, "Data");
    cJSON *fl = cJSON_AddArrayToObject(inner, "FileList");
    for (const auto &f : files) cJSON_AddItemToArray(fl, cJSON_CreateString(f.c_str()));
    cJSON *dl = cJSON_AddArrayToObject(inner, "FolderList");
    for (const auto &f : folders) cJSON_AddItemToArray(dl, cJSON_CreateString(f.c_str()));
    return sdcp_json_print(root.get());
}

TEST_F(SdcpTree, DeleteRemovesLinksNotTheirTargets) {
    Json req(cJSON_Parse(delete_request({"/local/ln.ctb", "/local/a.ctb"}, {"/usb/link"}).c_str()));
    std::string err;
    // The result is 1 as soon as one entry fails, but the others are still worked through: a.ctb
    // comes after the refused link in the list and is deleted all the same.
    int rc = sdcp_delete_handle(req.get(), &err);
    EXPECT_TRUE(root_.exists("/outside/secret.ctb"));
    EXPECT_FALSE(root_.exists("/mnt/path/a.ctb"));
    // Neither link is followed nor removed; the plain file goes.
    EXPECT_EQ(rc, 1) << err;
    EXPECT_NE(err.find("/usb/link"), std::string::npos) << err;
    EXPECT_NE(err.find("/local/ln.ctb"), std::string::npos) << err;
}

// A LAN delete of a held file, or of a folder that holds it, fails for that entry (Ack 1, its URL
// in ErrData) and leaves it; the other entries go. A file of the same stem is no held file.
class SdcpDeleteHeld : public SdcpTree, public ::testing::WithParamInterface<HoldRow> {
  protected:
    void TearDown() override {
        // The hold is lifted before the tree's own clean-up, also when a test ends before its own
        // hold_undo.
        hold_undo();
        SdcpTree::TearDown();
    }
};

TEST_P(SdcpDeleteHeld, TheHeldFileAndItsFolderAreNotDeleted) {
    const HoldRow &c = GetParam();
    struct Target {
        const char *held;  // the held file
        const char *url;   // what the slicer deletes
        bool folder;
    };
    // Three ways to reach a held file: by its own URL, through the folder that contains it, and on
    // the stick. Rows whose state holds nothing run the same targets and expect a plain delete.
    for (const Target &t : {Target{"/mnt/path/part.vxm", "/local/part.vxm", false},
                            Target{"/mnt/path/d/part.vxm", "/local/d", true},
                            Target{"/vendor/udisk_sda1/real/m.ctb", "/usb/real/m.ctb", false}}) {
        SCOPED_TRACE(t.url);
        root_.write(t.held, "print");
        // Written anew on each pass, since the delete below removes it. Its name begins with the
        // held file's name, so a check that compared only the beginning would wrongly keep it.
        root_.write("/mnt/path/part.vxm.bak", "another file");
        hold_apply(c.state, t.held);
        std::vector<std::string> files{"/local/part.vxm.bak"}, folders;
        (t.folder ? folders : files).push_back(t.url);
        Json req(cJSON_Parse(delete_request(files, folders).c_str()));
        std::string err;
        EXPECT_EQ(sdcp_delete_handle(req.get(), &err), c.held ? 1 : 0) << err;
        EXPECT_EQ(root_.exists(t.held), c.held);
        // The URL is searched together with its quotes, so that "/local/part.vxm" is not found
        // inside "/local/part.vxm.bak".
        EXPECT_EQ(err.find(std::string("\"") + t.url + "\"") != std::string::npos, c.held) << err;
        EXPECT_FALSE(root_.exists("/mnt/path/part.vxm.bak"));
        hold_undo();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SdcpDeleteHeld, ::testing::ValuesIn(kHoldRows), CaseName());

TEST_F(SdcpTree, DeleteStopsAtTheCapForTheWholeCommand) {
    std::string dir = root_.at("/mnt/path/big");
    std::filesystem::create_directories(dir);
    // More files than one command may remove. Each is closed at once, or the loop would run out of
    // file descriptors.
    for (int i = 0; i < 6000; ++i) {
        int fd = open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    Json req(cJSON_Parse(delete_request({}, {"/local/big"}).c_str()));
    std::string err;
    EXPECT_EQ(sdcp_delete_handle(req.get(), &err), 1);
    size_t left = 0;
    for (auto it = std::filesystem::directory_iterator(dir); it != decltype(it)(); ++it) ++left;
    // 6000 files less 1000 left means that the command stopped after 5000. Which ones remain
    // depends on the folder's order, so only their number is checked. The result of 1 above tells
    // the client that the folder is not gone.
    EXPECT_EQ(left, 1000u);
}

TEST_F(SdcpTree, StartNeedsARegularFile) {
    // Sends the start through the dispatcher and returns the Ack, or -1 when there is no answer or
    // no number in it. An empty answer parses to null, which the cJSON lookups pass on as null.
    auto start = [](const char *name) {
        std::string req =
            std::string(R"({"Data":{"Cmd":128,"RequestID":"r","Data":{"Filename":")") + name +
            R"("}}})";
        Json r(cJSON_Parse(sdcp_handle_request(req, nullptr).value_or("").c_str()));
        const cJSON *ack = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Data"), "Ack");
        return cJSON_IsNumber(ack) ? ack->valueint : -1;
    };
    EXPECT_EQ(start("/local/fifo.ctb"), SDCP_ACK_NO_FILE);
    EXPECT_EQ(start("/local/ln.ctb"), SDCP_ACK_NO_FILE);
    EXPECT_EQ(start("/local/missing.ctb"), SDCP_ACK_NO_FILE);
    EXPECT_EQ(start("/usb/link/secret.ctb"), SDCP_ACK_NO_FILE);
    EXPECT_EQ(start("/local/../a.ctb"), SDCP_ACK_NO_FILE);
    // This file exists under local storage, but a bare name may not contain a folder; it would
    // have to be "/local/d/inner.ctb".
    EXPECT_EQ(start("d/inner.ctb"), SDCP_ACK_NO_FILE);
}

// A U+0000 inside a name or path of a request (escaped or a raw byte) must not cut it short:
// the name is refused whole, and nothing the cut name would have named is touched.
struct NulRequest {
    const char *name;
    int cmd;
    // A std::string, so that a raw zero byte inside the text is kept.
    std::string data;  // the request's inner "Data" object
    int ack;           // the answer's Ack
    const char *kept;  // a file that must still be there, or null
};

// Found by gtest through the row's namespace and used when it prints a parameter, so a failure
// shows the row's name. It has to stay in the same namespace as the type.
void PrintTo(const NulRequest &r, std::ostream *os) {
    *os << r.name;
}

class SdcpTreeNul : public SdcpTree, public ::testing::WithParamInterface<NulRequest> {};

TEST_P(SdcpTreeNul, RefusesTheWholeName) {
    const NulRequest &c = GetParam();
    std::string req = R"({"Data":{"Cmd":)" + std::to_string(c.cmd) + R"(,"RequestID":"r","Data":)" +
                      c.data + "}}";
    Json r(cJSON_Parse(sdcp_handle_request(req, nullptr).value_or("").c_str()));
    const cJSON *inner = cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Data");
    const cJSON *ack = cJSON_GetObjectItem(inner, "Ack");
    EXPECT_EQ(cJSON_IsNumber(ack) ? ack->valueint : -1, c.ack);
    // The file the name would have meant if it had been cut at the zero. It must survive a refused
    // delete.
    if (c.kept) {
        EXPECT_TRUE(root_.exists(c.kept));
    }
    // The list command answers with Ack 0 even here, so the empty list is the only sign of the
    // refusal. The folder d holds inner.ctb, so a cut name would have listed one entry.
    if (c.cmd == SDCP_CMD_GET_FILE_LIST) {
        const cJSON *list = cJSON_GetObjectItem(inner, "FileList");
        EXPECT_EQ(cJSON_GetArraySize(list), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sdcp, SdcpTreeNul,
    ::testing::Values(NulRequest{"StartWithNulBeforeTraversal", SDCP_CMD_START_PRINT,
                                 R"({"Filename":"/local/a.ctb\u0000/../../etc/passwd"})",
                                 SDCP_ACK_NO_FILE, nullptr},
                      NulRequest{"StartWithNulAfterAFile", SDCP_CMD_START_PRINT,
                                 R"({"Filename":"/local/a.ctb\u0000"})", SDCP_ACK_NO_FILE, nullptr},
                      NulRequest{"StartWithARawZeroByte", SDCP_CMD_START_PRINT,
                                 std::string(R"({"Filename":"/local/a.ctb)") + '\0' + R"(x"})",
                                 SDCP_ACK_NO_FILE, nullptr},
                      NulRequest{
                          "DeleteWithNul", SDCP_CMD_DELETE_FILES,
                          R"({"FileList":["/local/a.ctb\u0000x"],"FolderList":["/local/d\u0000"]})",
                          1, "/mnt/path/a.ctb"},
                      // The list answers (Ack 0) with nothing in it.
                      NulRequest{"ListWithNul", SDCP_CMD_GET_FILE_LIST,
                                 R"({"Url":"/local/d\u0000x"})", SDCP_ACK_OK, nullptr}),
    CaseName{});

TEST_F(SdcpTree, APrinterNameWithNulIsRefusedWhole) {
    root_.mkdir("/customer");
    DefaultConfiguration();
    // A copy, so that the comparison at the end is with the old name and not with the setting
    // itself. A cut name would have been stored as "Lab".
    std::string before = Config.PrinterName;
    std::string req = R"({"Data":{"Cmd":192,"RequestID":"r","Data":{"Name":"Lab\u0000 printer"}}})";
    Json r(cJSON_Parse(sdcp_handle_request(req, nullptr).value_or("").c_str()));
    const cJSON *ack = cJSON_GetObjectItem(
        cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Data"), "Ack");
    ASSERT_TRUE(cJSON_IsNumber(ack));
    EXPECT_EQ(ack->valueint, SDCP_ACK_REFUSED);
    EXPECT_EQ(std::string(Config.PrinterName), before);
}
// --- the connection cap ---------------------------------------------------------------------

struct CapRow {
    const char *name;
    const char *max_clients;      // PRINTER_SDCP_MAX_CLIENTS, null: unset
    const char *max_connections;  // PRINTER_SDCP_MAX_CONNECTIONS, null: unset
    int cap;
};

class SdcpConnectionCap : public ::testing::TestWithParam<CapRow> {
  protected:
    // Environment variables belong to the whole process, so a value left here would reach the
    // tests that run later.
    void TearDown() override {
        unsetenv("PRINTER_SDCP_MAX_CLIENTS");
        unsetenv("PRINTER_SDCP_MAX_CONNECTIONS");
    }
};

TEST_P(SdcpConnectionCap, ComesFromTheSettingAndLeavesRoomForPlainHttp) {
    const CapRow &r = GetParam();
    // Both variables are set or removed for each row, so a value from the shell that started the
    // tests can't change a result.
    for (auto [name, value] : {std::pair{"PRINTER_SDCP_MAX_CLIENTS", r.max_clients},
                               std::pair{"PRINTER_SDCP_MAX_CONNECTIONS", r.max_connections}}) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    EXPECT_EQ(sdcp_connection_cap(sdcp_options_from_env()), r.cap);
}

// Eight connections are kept free beyond the WebSocket clients: 40 clients need 48, so a setting
// of 30 is raised to that, and 200 clients give 208 with no setting at all. A value out of range
// or not a number is ignored and the default used; it is not moved to the nearest limit.
INSTANTIATE_TEST_SUITE_P(
    Settings, SdcpConnectionCap,
    ::testing::Values(CapRow{"Default", nullptr, nullptr, SDCP_MAX_CONNECTIONS_DEFAULT},
                      CapRow{"Set", nullptr, "100", 100},
                      CapRow{"BelowTheWebSocketClientsPlusHttp", "40", "30", 48},
                      CapRow{"OutOfRangeIgnored", nullptr, "5", SDCP_MAX_CONNECTIONS_DEFAULT},
                      CapRow{"NotANumberIgnored", nullptr, "many", SDCP_MAX_CONNECTIONS_DEFAULT},
                      CapRow{"ManyWebSocketClients", "200", nullptr, 208}),
    CaseName());

}  // namespace
