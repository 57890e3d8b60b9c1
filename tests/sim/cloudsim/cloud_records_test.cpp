// What the simulated cloud keeps for the phone app: the photos the printer posts, in order, and
// the printer's last report about a print, which the idle report after it does not replace.
#include "cloudsim/cloud_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// Gives the record functions a fresh temporary directory in each test and reads back what they
// left in it. photo_post builds an upload whose last part is the picture, and the photo tests
// compare the returned paths, the file contents and the cloud_photos list. The report tests store
// the finished print kDone first, so a message that is refused can be told from one that replaced
// it.
cloud_request_t photo_post(const std::string &jpeg) {
    cloud_request_t r;
    r.method = "POST";
    r.path = "/prod-api/printer/public/device_image";
    r.parts = {{"sn", "", "", "SN1"}, {"file", "cap_frame.jpg", "image/jpeg", jpeg}};
    return r;
}

TEST(CloudRecords, KeepsEachPostedPhotoInOrder) {
    TempRoot dir;
    const std::string first = cloud_keep_photo(dir.path(), photo_post("first picture"));
    const std::string second = cloud_keep_photo(dir.path(), photo_post("second picture"));
    // Numbering starts at 1, padded to four digits, and the name sent with the picture,
    // cap_frame.jpg, is not used.
    EXPECT_EQ(first, dir.at("/photos/photo_0001.jpg"));
    EXPECT_EQ(second, dir.at("/photos/photo_0002.jpg"));
    EXPECT_EQ(dir.read("/photos/photo_0001.jpg"), "first picture");
    EXPECT_EQ(dir.read("/photos/photo_0002.jpg"), "second picture");
    EXPECT_EQ(cloud_photos(dir.path()), (std::vector<std::string>{first, second}));
}

TEST(CloudRecords, APostWithoutAPictureKeepsNothing) {
    TempRoot dir;
    cloud_request_t r = photo_post("");
    // The picture is the last part, so this leaves a post with the sn part alone.
    r.parts.pop_back();
    EXPECT_EQ(cloud_keep_photo(dir.path(), r), "");
    EXPECT_TRUE(cloud_photos(dir.path()).empty());
}

const std::string kDone =
    R"({"kind":"printer","data":{"ac":"printInfo","state":"done","printData":{"file":"part.vxm"}}})";

struct ReportRow {
    const char *name;
    std::string message;  // published after the finished print's report
    bool kept;
};

void PrintTo(const ReportRow &r, std::ostream *os) {
    *os << r.name;
}

class CloudPrintReport : public ::testing::TestWithParam<ReportRow> {};

TEST_P(CloudPrintReport, IsKeptWhenItNamesAPrint) {
    TempRoot dir;
    ASSERT_TRUE(cloud_keep_print_report(dir.path(), kDone));
    EXPECT_EQ(cloud_keep_print_report(dir.path(), GetParam().message), GetParam().kept);
    // A refused message must leave the earlier report unchanged: the idle row expects kDone back,
    // the b.vxm row its own text.
    EXPECT_EQ(cloud_last_print_report(dir.path()), GetParam().kept ? GetParam().message : kDone);
}

// The idle row has the same kind and ac as a kept report, so those two fields alone cannot decide.
const ReportRow kReports[] = {
    {"TheNextPrintsReport",
     R"({"kind":"printer","data":{"ac":"printInfo","state":"printing","printData":{"file":"b.vxm"}}})",
     true},
    {"TheIdleReportAfterIt",
     R"({"kind":"printer","data":{"ac":"printInfo","state":"idle","printData":{"file":""}}})",
     false},
    {"AControlAnswer", R"({"kind":"control_ack","data":{"code":200}})", false},
    {"NotJson", "printInfo", false},
};
INSTANTIATE_TEST_SUITE_P(Cloud, CloudPrintReport, ::testing::ValuesIn(kReports), CaseName());

TEST(CloudRecords, NoReportBeforeThePrinterSentOne) {
    TempRoot dir;
    EXPECT_EQ(cloud_last_print_report(dir.path()), "");
}

}  // namespace
