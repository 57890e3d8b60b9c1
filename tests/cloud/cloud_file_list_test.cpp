// The cloud's file list: paging, the "usb/" folder, the two passes, the depth limit, the
// resolution filter, the figures read from the files and the thumbnail keys and jobs; and the
// running print's thumbnail request.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_file_list.h"
#include "cloud/cloud_link.h"
#include "cloud/ota/ota_internal.h"  // the answer ring the replies are queued on
#include "files/print_history.h"
#include "lib/vxm_writer.h"
#include "machine/print/print_status.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
// The thumbnail workers a listing started have finished with the device root.
void wait_for_thumb_workers() {
    // The deadline keeps a stuck worker from hanging the run: after 60 seconds the loop gives up
    // and the check below it reports the workers still counted.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cloud_thumb_workers_running() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(cloud_thumb_workers_running(), 0);
}

// Keeps the order of the entries, so callers can check positions as well as membership. The
// strings are copies and outlive the listing.
std::vector<std::string> names(const cloud_file_list_t &l) {
    std::vector<std::string> out;
    for (const ota_file_info_t &e : l.entries) out.push_back(e.name);
    return out;
}

// The tests count entries of this tree by hand, so a file or folder added to the root in SetUp
// changes the totals, the page cuts and the positions they expect.
class FileList : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/mnt/path/f1");
        root_.mkdir("/mnt/path/f2");
        root_.mkdir("/mnt/path/.hidden");
        root_.mkdir("/mnt/path/System Volume Information");
        vxm("/mnt/path/one.vxm", 7, 13.5f);
        vxm("/mnt/path/two.VXM", 3, 2.2f);
        vxm("/mnt/path/three.vxm", 1, 0.0f);
        vxm("/mnt/path/.dot.vxm", 1, 1.0f);
        vxm("/mnt/path/f1/inner.vxm", 2, 1.0f);
        // A complete file that differs in its resolution, so its absence from a listing of f1
        // shows the resolution filter at work rather than a failed read.
        VxmDescription foreign;
        foreign.lines = 1;
        foreign.broken = VxmBreak::WrongResolution;
        root_.mkdir("/mnt/path/f1");
        ASSERT_EQ(vxm_write(root_.at("/mnt/path/f1/foreign.vxm"), foreign), "");
        root_.write("/mnt/path/f1/short.vxm", "too short for a header");
        root_.write("/mnt/path/notes.txt", "x");
        root_.write("/elsewhere/out.vxm", "x");
        vxm("/elsewhere/real.vxm", 1, 1.0f);
        // Both links lead to targets that exist, one to a folder with files in it and one to a
        // well-formed print file. Their absence from the listing is therefore due to their being
        // links, not to their being broken.
        ASSERT_EQ(symlink(root_.at("/elsewhere").c_str(), root_.at("/mnt/path/lnk").c_str()), 0);
        ASSERT_EQ(
            symlink(root_.at("/elsewhere/real.vxm").c_str(), root_.at("/mnt/path/lnk.vxm").c_str()),
            0);
        vxm("/vendor/udisk_sda1/stick.vxm", 5, 4.0f);
        // Makes the parents too. Folder c lies three levels below the stick's top and d four,
        // which puts one on each side of the depth limit.
        root_.mkdir("/vendor/udisk_sda1/a/b/c/d");
        vxm("/vendor/udisk_sda1/a/b/c/deep.vxm", 5, 4.0f);
    }
    // The print time grows with the layers, so 7 layers give 4200 and 3 give 1800, and tests can
    // compare the estimates of two files. A failed ASSERT in here leaves this helper but not
    // SetUp, though the test is still marked as failed.
    void vxm(const char *abs, uint32_t layers, float weight) {
        VxmDescription d;
        d.layers = layers;
        d.lines = 1;
        d.params.total_weight = weight;
        d.params.print_times = layers * 600;
        std::string dir(abs);
        root_.mkdir(dir.substr(0, dir.rfind('/')));
        ASSERT_EQ(vxm_write(root_.at(abs), d), "") << abs;
    }
    // Zeroing the query leaves its thumbnail policy empty, so a test that wants thumbnails has to
    // fill in both the URL and the key itself.
    static ota_file_list_query_t query(const char *path, int page = 0, int per = 20) {
        ota_file_list_query_t q{};
        q.page = page;
        q.itemsPerPage = per;
        snprintf(q.path, sizeof q.path, "%s", path);
        return q;
    }
    TempRoot root_;
};

TEST_F(FileList, RootBeginsWithUsbThenFoldersThenPrintableFiles) {
    ota_file_list_query_t q = query("");
    cloud_file_list_t l = cloud_file_list_build(&q);
    // usb/, f1/, f2/, one, two, three: hidden, system, linked and foreign entries are left out.
    EXPECT_EQ(l.total, 6);
    std::vector<std::string> n = names(l);
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n[0], "usb/");
    // Directory order is not fixed, so the two folders are compared as a set, and so are the three
    // files after them. The positions still prove that folders come before files.
    EXPECT_EQ(std::set<std::string>(n.begin() + 1, n.begin() + 3),
              (std::set<std::string>{"f1/", "f2/"}));
    EXPECT_EQ(std::set<std::string>(n.begin() + 3, n.end()),
              (std::set<std::string>{"one.vxm", "two.VXM", "three.vxm"}));
    EXPECT_EQ(l.entries[0].resin_weight_total, -1);
    EXPECT_EQ(l.entries[1].layer_count, 0);
    EXPECT_EQ(l.entries[1].filament_weight_total, -1);
    EXPECT_FALSE(l.job);  // no thumbnail policy
}

TEST_F(FileList, WithoutAStickTheRootHasNoUsbFolder) {
    // Moves the stick's folder away from the place the listing looks in. The other five entries of
    // the root stay, which gives the total of 5.
    ASSERT_EQ(rename(root_.at("/vendor/udisk_sda1").c_str(), root_.at("/vendor/other").c_str()), 0);
    ota_file_list_query_t q = query("");
    cloud_file_list_t l = cloud_file_list_build(&q);
    EXPECT_EQ(l.total, 5);
    std::vector<std::string> n = names(l);
    EXPECT_EQ(std::count(n.begin(), n.end(), "usb/"), 0);
}

struct PageRow {
    const char *name;
    int page, per;
    // The page and size the listing reports back. A negative page comes back as 0, while a page
    // past the end keeps its number and has no entries.
    int want_page, want_per;
    size_t count;
    bool usb_first;
};

class FileListPaging : public FileList, public ::testing::WithParamInterface<PageRow> {};

TEST_P(FileListPaging, CutsThePageOutOfTheWholeListing) {
    const PageRow &r = GetParam();
    ota_file_list_query_t q = query("", r.page, r.per);
    cloud_file_list_t l = cloud_file_list_build(&q);
    EXPECT_EQ(l.page, r.want_page);
    EXPECT_EQ(l.per, r.want_per);
    EXPECT_EQ(l.total, 6);
    ASSERT_EQ(l.entries.size(), r.count);
    // An empty page has no first entry to look at, so usb_first means nothing in rows with a count
    // of 0.
    if (r.count) {
        EXPECT_EQ(std::string(l.entries[0].name) == "usb/", r.usb_first);
    }
}

// The root has six items with usb/ as the first. Page 1 of size 2 skips usb/ and one folder and
// lists two items; page 1 of size 4 skips four and lists the last two. The last row's offset is
// 2147483647 * 50 = 107374182350, too large for 32 bits.
const PageRow kPages[] = {
    {"ZeroPerPageMeansTwenty", 0, 0, 0, 20, 6, true},
    {"FiveHundredPerPageMeansFifty", 0, 500, 0, 50, 6, true},
    {"NegativePageListsPageZero", -3, 20, 0, 20, 6, true},
    {"SecondPageCountsUsbButDoesNotRepeatIt", 1, 2, 1, 2, 2, false},
    {"LastPartialPage", 1, 4, 1, 4, 2, false},
    {"PageBeyondTheEnd", 9, 4, 9, 4, 0, false},
    {"HugePageDoesNotOverflow", 2147483647, 50, 2147483647, 50, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Pages, FileListPaging, ::testing::ValuesIn(kPages), CaseName());

TEST_F(FileList, PagesTogetherListEveryItemOnce) {
    std::vector<std::string> all;
    for (int page = 0; page < 3; ++page) {
        ota_file_list_query_t q = query("", page, 2);
        // Each page comes from a separate build, so the pages fit together only if the order is
        // the same from call to call. The loop runs over copied names, so the temporary listing
        // may end before it.
        for (const std::string &n : names(cloud_file_list_build(&q))) all.push_back(n);
    }
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 6u);
}

struct PathRow {
    const char *name;
    const char *path;
    int total;
    std::vector<std::string> want;  // sorted names
};

class FileListPaths : public FileList, public ::testing::WithParamInterface<PathRow> {};

TEST_P(FileListPaths, ListsOrRefuses) {
    const PathRow &r = GetParam();
    ota_file_list_query_t q = query(r.path);
    cloud_file_list_t l = cloud_file_list_build(&q);
    EXPECT_EQ(l.total, r.total);
    std::vector<std::string> n = names(l);
    // Sorted because directory order is not fixed; the rows must give their names sorted as well.
    std::sort(n.begin(), n.end());
    EXPECT_EQ(n, r.want);
}

// Folder f1 holds three files but counts one, since the foreign and the short one are dropped from
// the total too. usb/a/b/c gives its file but not its subfolder d, and asking for d itself gives
// nothing although it exists. Names carry the path from the listing's root, not just the last
// part.
const PathRow kPaths[] = {
    {"LocalFolderForeignAndUnreadableNotCounted", "f1", 1, {"f1/inner.vxm"}},
    {"TrailingSlashesRemoved", "f1//", 1, {"f1/inner.vxm"}},
    {"UsbTop", "usb", 2, {"usb/a/", "usb/stick.vxm"}},
    {"UsbTopWithSlash", "usb/", 2, {"usb/a/", "usb/stick.vxm"}},
    {"UsbDepthThreeListsNoFolders", "usb/a/b/c", 1, {"usb/a/b/c/deep.vxm"}},
    {"UsbDepthFourEmpty", "usb/a/b/c/d", 0, {}},
    {"UsbDotDotRefused", "usb/../mnt", 0, {}},
    {"LocalDotDotRefused", "f1/..", 0, {}},
    {"SymlinkedFolderNotFollowed", "lnk", 0, {}},
    {"MissingFolder", "nothere", 0, {}},
    {"EmptyComponentRefused", "f1//x", 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Paths, FileListPaths, ::testing::ValuesIn(kPaths), CaseName());

// The reply a request gets, as the cloud library queues it.
struct ReplyRow {
    const char *name;
    std::string path;  // as the request's JSON decoded it (a U+0000 arrives as its mark, 0x1A)
    std::string reply_path;
    int total;
};

// GoogleTest finds this overload through the namespace of ReplyRow and prints the row's name in
// its messages; without it the row would be shown as raw bytes.
void PrintTo(const ReplyRow &r, std::ostream *os) {
    *os << r.name;
}

class FileListReply : public FileList, public ::testing::WithParamInterface<ReplyRow> {};

TEST_P(FileListReply, NamesThePathOfTheRequestOrNoneForAPathWithAMarkedNul) {
    const ReplyRow &r = GetParam();
    ota_ctx_t *ctx = ota_init("0000a1b2c3d4e5f6", "Q9X", "V1.2.3", nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    ota_file_list_query_t q = query(r.path.c_str());
    cloud_file_list_handle(ctx, &q);
    char *text = paq_dequeue(&ctx->ack_ring);
    ASSERT_NE(text, nullptr);
    // Copied and freed at once, so that a failing ASSERT further down cannot leak the queued text.
    std::string reply = text;
    free(text);
    ota_exit(ctx);
    // cJSON writes the control character 0x1A as this escape, so the search is made in the raw
    // text before parsing turns it back into one byte.
    EXPECT_EQ(reply.find("\\u001a"), std::string::npos) << reply;
    cJSON *j = cJSON_Parse(reply.c_str());
    ASSERT_NE(j, nullptr) << reply;
    const cJSON *data = cJSON_GetObjectItem(j, "data");
    const cJSON *path = cJSON_GetObjectItem(data, "path");
    // A missing "data" or "path" ends here as well, because the cJSON lookups pass a null on and a
    // null is not a string.
    ASSERT_TRUE(cJSON_IsString(path)) << reply;
    EXPECT_EQ(std::string(path->valuestring), r.reply_path);
    EXPECT_EQ(cJSON_GetObjectItem(data, "totalItems")->valueint, r.total);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(data, "list")), r.total);
    cJSON_Delete(j);
}

// A refusal alone keeps the requested path in the reply; a marked NUL empties it. The first NUL
// row splits its literal because a hex escape takes in the hex digits that follow, so "\x1a1"
// would be read as one escape. A slash after the mark needs no split.
const ReplyRow kReplies[] = {
    {"Listed", "f1", "f1", 1},
    {"RefusedDotDotKeepsItsPath", "usb/../mnt", "usb/../mnt", 0},
    {"RefusedDepthKeepsItsPath", "usb/a/b/c/d", "usb/a/b/c/d", 0},
    {"NulInsideAFolderName",
     "f\x1a"
     "1",
     "", 0},
    {"NulAfterAFolder", "f1\x1a", "", 0},
    {"NulBeforeATraversal", "f1\x1a/../..", "", 0},
    {"NulBelowTheSticks", "usb/\x1a", "", 0},
    {"NulAlone", "\x1a", "", 0},
};
INSTANTIATE_TEST_SUITE_P(Replies, FileListReply, ::testing::ValuesIn(kReplies), CaseName());

TEST_F(FileList, FiguresAreReadFromTheParameterBlock) {
    ota_file_list_query_t q = query("");
    cloud_file_list_t l = cloud_file_list_build(&q);
    // The pointers lead into the listing's own entries, so they hold while l exists and its
    // entries stay unchanged.
    auto find = [&](const char *name) -> const ota_file_info_t * {
        for (const ota_file_info_t &e : l.entries)
            if (std::string(e.name) == name) return &e;
        return nullptr;
    };
    const ota_file_info_t *one = find("one.vxm");
    const ota_file_info_t *two = find("two.VXM");
    const ota_file_info_t *three = find("three.vxm");
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(one->layer_count, 7);
    EXPECT_EQ(one->resin_weight_total, 14);  // 13.5 rounds up
    EXPECT_EQ(two->layer_count, 3);
    EXPECT_EQ(two->resin_weight_total, 2);
    // A weight of zero stays 0 and is distinct from -1, which stands where there is no figure, as
    // for folders.
    EXPECT_EQ(three->resin_weight_total, 0);
    EXPECT_GT(one->estimated_printing_time, two->estimated_printing_time);
    EXPECT_EQ(one->filament_weight_total, -1);
    EXPECT_STREQ(one->thumbnail_url, "");
}

// FNV-1a takes in one byte at a time, first xor and then multiply. The modification time is part
// of the text, so a file changed under the same name gets a new key. The prefix is put in front as
// it stands and must bring its own slash.
TEST(ThumbKey, FnvOneAWithThisPrintersBasis) {
    // Worked by hand over "a.vxm:1700000000" from basis 0x14650fb0739d0383.
    EXPECT_EQ(cloud_thumb_hash("a.vxm", 1700000000L), 0x7d08fbd0c9037385ULL);
    EXPECT_EQ(cloud_thumb_key("thumbs/u1/", "a.vxm", 1700000000L),
              "thumbs/u1/7d08fbd0c9037385.png");
}

TEST_F(FileList, ThumbnailKeysAndJobForThePagesFiles) {
    ota_file_list_query_t q = query("usb");
    snprintf(q.policy.postURL, sizeof q.policy.postURL, "%s", "https://bucket.example/");
    snprintf(q.policy.key, sizeof q.policy.key, "%s", "fl/");
    cloud_file_list_t l = cloud_file_list_build(&q);
    ASSERT_TRUE(l.job);
    // The folder usb/a/ is on the page as well but gets no item, so the job holds the stick's one
    // file.
    ASSERT_EQ(l.job->n, 1);
    struct stat st;
    ASSERT_EQ(stat(root_.at("/vendor/udisk_sda1/stick.vxm").c_str(), &st), 0);
    // The key is made from the name as listed and the file's real modification time, while the
    // job's item holds the device path the worker reads. Entry and item must carry the same key,
    // or the address told to the cloud would not match the upload.
    std::string key = cloud_thumb_key("fl/", "usb/stick.vxm", long(st.st_mtime));
    EXPECT_STREQ(l.job->items[0].vxm, "/vendor/udisk_sda1/stick.vxm");
    EXPECT_EQ(l.job->items[0].key, key);
    for (const ota_file_info_t &e : l.entries) {
        if (std::string(e.name) == "usb/stick.vxm")
            EXPECT_EQ(e.thumbnail_url, key);
        else
            EXPECT_STREQ(e.thumbnail_url, "");  // folders have none
    }
}

TEST_F(FileList, AHalfPolicyMakesNoThumbnails) {
    ota_file_list_query_t q = query("");
    snprintf(q.policy.postURL, sizeof q.policy.postURL, "%s", "https://bucket.example/");
    cloud_file_list_t l = cloud_file_list_build(&q);
    EXPECT_FALSE(l.job);
    for (const ota_file_info_t &e : l.entries) EXPECT_STREQ(e.thumbnail_url, "");
}

TEST_F(FileList, HandlingSendsAndHandsTheJobOver) {
    // Page -3 and size 0 are corrected to page 0 and size 20, so the whole root of six items is
    // handled.
    ota_file_list_query_t q = query("", -3, 0);
    // Nothing listens there: the worker's uploads fail at once.
    snprintf(q.policy.postURL, sizeof q.policy.postURL, "%s", "https://127.0.0.1:1/");
    snprintf(q.policy.key, sizeof q.policy.key, "%s", "fl/");
    EXPECT_EQ(cloud_file_list_handle(nullptr, &q), 6);
    ota_file_list_query_t refused = query("usb/../x");
    EXPECT_EQ(cloud_file_list_handle(nullptr, &refused), 0);
    // The worker may still be reading files below the fixture's root, which goes away with the
    // test.
    wait_for_thumb_workers();
}

TEST_F(FileList, RunningPrintThumbnailOnlyWhilePrintingWithAPicture) {
    ota_thumb_upload_policy_t pol{};
    // The flags are shared by the whole process, so just the printing bit is cleared, in case
    // another test left it set.
    mqtt.flags.fetch_and(~MQTT_FLAG_PRINTING);
    EXPECT_EQ(cloud_thumb_request_handle(&pol), cloud_thumb_result::NotPrinting);
    mqtt.flags.fetch_or(MQTT_FLAG_PRINTING);
    // Printing now, but the active history id is still 0, which counts as having no history entry.
    EXPECT_EQ(cloud_thumb_request_handle(&pol), cloud_thumb_result::NoHistory);
    s_active_history_id = 5;
    EXPECT_EQ(cloud_thumb_request_handle(&pol), cloud_thumb_result::NoPicture);
    // The id 5 set above picks this file name. Three bytes of text are enough here, since the
    // request is dispatched without the content being checked as an image.
    root_.write("/mnt/thumbnails/thumb_5.png", "png");
    EXPECT_EQ(cloud_thumb_request_handle(&pol), cloud_thumb_result::Dispatched);
    wait_for_thumb_workers();
    // Puts the shared id and flag back after the worker is done, so later tests in the same
    // process do not see a running print.
    s_active_history_id = 0;
    mqtt.flags.fetch_and(~MQTT_FLAG_PRINTING);
}
}  // namespace
