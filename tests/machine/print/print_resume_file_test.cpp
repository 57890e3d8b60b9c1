// The identity of the resume record's file, kept beside the record: written with each record
// save (the record keeps its 364 bytes), read back only for the record it was written for, and
// the rule that tells the record's file from another one under its name.
#include "machine/print/print_resume_file.h"

#include <fcntl.h>  // AT_FDCWD
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "machine/print/print_job.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace fs = std::filesystem;

namespace {
constexpr time_t kSliced = 1767225600;

// The record of a print of `path`, saved as the print's preparation saves it.
void save_record(const char *path, int total = 400) {
    resume_print_data = resume_print_data_t{};
    snprintf(resume_print_data.path, sizeof resume_print_data.path, "%s", path);
    resume_print_data.print_para.total_layer = uint16_t(total);
    ASSERT_EQ(resume_print_data_save(), 1);
}

class ResumeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/customer");
        write("/mnt/path/part.vxm", std::string(200000, 'a') + "tail", kSliced);
    }
    void TearDown() override {
        resume_print_data = resume_print_data_t{};
        resume_print_cloud_id = 0;
        resume_print_start_time = 0;
        resume_print_video[0] = '\0';
    }
    void write(const std::string &logical, const std::string &bytes, time_t mtime) {
        root_.write(logical, bytes);
        struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, root_.at(logical).c_str(), t, 0), 0);
    }
    // The identity kept for the record on disk, if any.
    static bool kept(resume_file_id_t *id) {
        if (resume_print_data_load() != 1) return false;
        return resume_file_id_load(resume_print_data, id);
    }
    TempRoot root_;
};

TEST_F(ResumeFile, EachRecordSaveWritesItsFilesIdentityBesideTheRecord) {
    save_record("/mnt/path/part.vxm");
    EXPECT_EQ(fs::file_size(root_.at("/customer/resume_print.dat")), 364u);
    EXPECT_EQ(fs::file_size(root_.at(RESUME_PRINT_FILE_PATH)), 312u);
    EXPECT_FALSE(root_.exists(RESUME_PRINT_FILE_TMP));
    resume_file_id_t id;
    ASSERT_TRUE(kept(&id));
    EXPECT_EQ(id.size, 200004u);
    EXPECT_EQ(id.mtime_sec, kSliced);
    EXPECT_TRUE(resume_file_id_same(id, "/mnt/path/part.vxm"));
    // A record of a file that cannot be read keeps none, not an older one.
    save_record("/mnt/path/gone.vxm");
    EXPECT_FALSE(root_.exists(RESUME_PRINT_FILE_PATH));
    EXPECT_FALSE(kept(&id));
    // The print's end removes it with the record.
    save_record("/mnt/path/part.vxm");
    resume_file_id_remove();
    EXPECT_FALSE(root_.exists(RESUME_PRINT_FILE_PATH));
}

// The cloud's id of the print is kept beside the record, so a print the power cut left is
// reported under the id it had; a side file written before it was kept still tells the file.
TEST_F(ResumeFile, ThePrintsCloudIdIsKeptBesideTheRecord) {
    resume_print_cloud_id = 1234567890u;
    save_record("/mnt/path/part.vxm");
    resume_print_cloud_id = 0;
    ASSERT_EQ(resume_print_data_load(), 1);
    resume_file_id_t id;
    resume_print_kept_t kept;
    ASSERT_TRUE(resume_file_id_load(resume_print_data, &id, &kept));
    EXPECT_EQ(kept.print_id, 1234567890u);
    // The same side file as the version before wrote it: 48 bytes, version 1.
    std::string side = root_.read(RESUME_PRINT_FILE_PATH).substr(0, 48);
    side[4] = 1;
    root_.write(RESUME_PRINT_FILE_PATH, side);
    kept.print_id = 7;
    ASSERT_TRUE(resume_file_id_load(resume_print_data, &id, &kept));
    EXPECT_EQ(kept.print_id, 0u);
    EXPECT_TRUE(resume_file_id_same(id, "/mnt/path/part.vxm"));
}

// The print's first start and its time-lapse video are kept beside the record too, so its resume
// is reported from its start and records on in its video; a side file of the build before (56
// bytes, version 2) still tells the file and the id, with no start and no video.
TEST_F(ResumeFile, ThePrintsStartAndVideoAreKeptBesideTheRecord) {
    resume_print_cloud_id = 1234567890u;
    resume_print_start_time = 1767225700u;
    snprintf(resume_print_video, sizeof resume_print_video, "%s",
             "/mnt/path/timelapse_20260101_000140_1234567890.mjpeg");
    save_record("/mnt/path/part.vxm");
    resume_print_cloud_id = 0;
    resume_print_start_time = 0;
    resume_print_video[0] = '\0';
    resume_print_kept_t kept;
    ASSERT_TRUE(resume_print_kept_load(&kept));
    EXPECT_EQ(kept.print_id, 1234567890u);
    EXPECT_EQ(kept.start_time, 1767225700u);
    EXPECT_STREQ(kept.video, "/mnt/path/timelapse_20260101_000140_1234567890.mjpeg");
    std::string side = root_.read(RESUME_PRINT_FILE_PATH).substr(0, 56);
    side[4] = 2;
    side.replace(52, 4, std::string(4, '\0'));
    root_.write(RESUME_PRINT_FILE_PATH, side);
    ASSERT_TRUE(resume_print_kept_load(&kept));
    EXPECT_EQ(kept.print_id, 1234567890u);
    EXPECT_EQ(kept.start_time, 0u);
    EXPECT_STREQ(kept.video, "");
    // No record, nothing kept.
    fs::remove(root_.at("/customer/resume_print.dat"));
    EXPECT_FALSE(resume_print_kept_load(&kept));
}

// A side file that is not whole, or not this record's, answers nothing.
struct SideCase {
    const char *name;
    void (*spoil)(const TempRoot &);
};

void PrintTo(const SideCase &c, std::ostream *os) {
    *os << c.name;
}

class ResumeFileSide : public ResumeFile, public ::testing::WithParamInterface<SideCase> {};

TEST_P(ResumeFileSide, IsIgnored) {
    save_record("/mnt/path/part.vxm");
    GetParam().spoil(root_);
    resume_file_id_t id;
    EXPECT_FALSE(kept(&id));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumeFileSide,
    ::testing::Values(
        SideCase{"CutShort",
                 [](const TempRoot &r) { fs::resize_file(r.at(RESUME_PRINT_FILE_PATH), 20); }},
        SideCase{"Longer",
                 [](const TempRoot &r) {
                     r.write(RESUME_PRINT_FILE_PATH, r.read(RESUME_PRINT_FILE_PATH) + "x");
                 }},
        SideCase{"Empty", [](const TempRoot &r) { r.write(RESUME_PRINT_FILE_PATH, ""); }},
        SideCase{"NotOurs",
                 [](const TempRoot &r) { r.write(RESUME_PRINT_FILE_PATH, std::string(48, 'x')); }},
        SideCase{"AnotherRecords",
                 [](const TempRoot &r) {
                     std::string side = r.read(RESUME_PRINT_FILE_PATH);
                     save_record("/mnt/path/part.vxm", 401);  // the layers edited
                     r.write(RESUME_PRINT_FILE_PATH, side);
                 }}),
    CaseName());

// The file now under the record's path, against the one the record was written for.
enum class Now { Untouched, Rewritten, Gone, Fifo };
struct SameCase {
    const char *name;
    Now now;
    const char *head;  // a rewritten file: 200000 of this letter, then `tail`
    const char *tail;
    time_t mtime;
    bool same;
};

void PrintTo(const SameCase &c, std::ostream *os) {
    *os << c.name;
}

class ResumeFileSame : public ResumeFile, public ::testing::WithParamInterface<SameCase> {};

TEST_P(ResumeFileSame, TellsTheRecordsFileFromAnother) {
    const SameCase &c = GetParam();
    save_record("/mnt/path/part.vxm");
    resume_file_id_t id;
    ASSERT_TRUE(kept(&id));
    const std::string file = root_.at("/mnt/path/part.vxm");
    switch (c.now) {
        case Now::Untouched:
            break;
        case Now::Rewritten:
            write("/mnt/path/part.vxm", std::string(200000, c.head[0]) + c.tail, c.mtime);
            break;
        case Now::Gone:
            fs::remove(file);
            break;
        case Now::Fifo:
            fs::remove(file);
            ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
            break;
    }
    EXPECT_EQ(resume_file_id_same(id, "/mnt/path/part.vxm"), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumeFileSame,
    ::testing::Values(
        SameCase{"Untouched", Now::Untouched, "", "", 0, true},
        // A copy of it, or the same bytes uploaded again: a new time, its content.
        SameCase{"SameBytesNewTime", Now::Rewritten, "a", "tail", kSliced + 3600, true},
        SameCase{"ReslicedSameSize", Now::Rewritten, "b", "tail", kSliced + 3600, false},
        SameCase{"OnlyItsEndChanged", Now::Rewritten, "a", "TAIL", kSliced + 3600, false},
        SameCase{"LongerAtTheSameTime", Now::Rewritten, "a", "tail!", kSliced, false},
        SameCase{"Gone", Now::Gone, "", "", 0, false},
        SameCase{"AFifoUnderItsName", Now::Fifo, "", "", 0, false}),
    CaseName());
}  // namespace
