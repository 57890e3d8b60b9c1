// Formatting the local storage and the factory reset, on a temporary device root: what goes,
// what stays, links that are not followed, refusal while work runs, and a failing settings
// write that stops the reset before anything is removed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "core/config.h"
#include "files/history_db.h"
#include "files/file_copy.h"
#include "files/print_handoff.h"
#include "files/upload_queue.h"
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_link.h"
#include "settings/system_storage.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace fs = std::filesystem;

namespace {
// Each case runs on a freshly seeded tree below a temporary root: SetUp fills the folders, the
// history files and the old settings, the test calls the format, the reset or the busy check, and
// the asserts then read the disk, the global Config and the log. The print status, upload count,
// copy index and video upload state are process globals, so TearDown puts them back to idle;
// otherwise one case would make the next look busy. StorageBusy inherits both steps and adds a
// table of ways to be busy.
class Storage : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultConfiguration();
        log_reset();
        root_.mkdir("/customer");
        root_.write("/mnt/path/a.vxm", "a");
        root_.write("/mnt/path/sub/b.vxm", "b");
        root_.write("/mnt/capture/c.jpg", "c");
        root_.write("/mnt/printpath/d.vxm", "d");
        root_.write("/mnt/vxm_ota/e.bin", "e");
        root_.write("/mnt/file_history.db", "db");
        root_.write("/mnt/file_history.db-journal", "j");
        root_.write("/customer/Configuration.txt", "old");
        root_.write("/keep/precious.txt", "keep");
        // The link sits inside a folder that gets emptied and points outside it. A removal that
        // followed it would take precious.txt along.
        fs::create_directory_symlink(root_.at("/keep"), root_.at("/mnt/path/link"));
    }
    void TearDown() override {
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        g_active_uploads = 0;
        // Zero is a valid index and counts as a running copy, as the usb_copy row shows, so idle
        // has to be -1.
        copy_active_index = -1;
        upload_file_done = 0;
    }
    TempRoot root_;
};

TEST_F(Storage, FormatEmptiesTheFoldersRenewsTheHistoryAndFollowsNoLink) {
    EXPECT_EQ(format_local_storage(), 0);
    // symlink_status looks at the link itself. A plain exists() follows it, and would call a
    // leftover link gone if its target had been deleted.
    for (const char *gone :
         {"/mnt/path/a.vxm", "/mnt/path/sub", "/mnt/path/link", "/mnt/capture/c.jpg",
          "/mnt/printpath/d.vxm", "/mnt/vxm_ota/e.bin", "/mnt/file_history.db-journal"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root_.at(gone)))) << gone;
    EXPECT_TRUE(root_.exists("/mnt/path"));
    EXPECT_EQ(root_.read("/keep/precious.txt"), "keep");
    EXPECT_TRUE(root_.exists("/customer/Configuration.txt"));  // the settings stay

    // A later print still gets its history row.
    FileRecord rec{};
    snprintf(rec.fileName, sizeof rec.fileName, "after.vxm");
    snprintf(rec.filePath, sizeof rec.filePath, "/mnt/path/after.vxm");
    EXPECT_GT(insert_file(&rec), 0);
    int n = 0;
    free(get_all_files(&n));
    EXPECT_EQ(n, 1);
}

TEST_F(Storage, AFailureIsCountedAndTheRestStillGoes) {
    // A regular file under the folder's name makes this one step fail. The result is a count of
    // failures, here 1, and the file stays while the other folders are still emptied.
    fs::remove_all(root_.at("/mnt/vxm_ota"));
    root_.write("/mnt/vxm_ota", "not a folder");
    EXPECT_EQ(format_local_storage(), 1);
    EXPECT_FALSE(root_.exists("/mnt/path/a.vxm"));
    EXPECT_TRUE(root_.exists("/mnt/vxm_ota"));
}

TEST_F(Storage, FactoryResetWritesTheDefaultsKeepingTheLightAndThenRemoves) {
    // 77 has to survive the reset, while first_use must go from 0 to 1 and the name "Mine" must
    // vanish. Config and the written file are both checked, since only the file outlasts a reboot.
    Config.PWM_value = 77;
    Config.first_use = 0;
    Config.Standby_Time = 60;
    snprintf(Config.PrinterName, sizeof Config.PrinterName, "Mine");
    EXPECT_EQ(factory_reset_apply(true), 0);
    EXPECT_EQ(Config.PWM_value, 77);
    EXPECT_EQ(Config.first_use, 1);
    std::string file = root_.read("/customer/config.txt");
    EXPECT_NE(file.find("pwm_value=77"), std::string::npos);
    EXPECT_NE(file.find("first_use=1"), std::string::npos);
    EXPECT_EQ(file.find("Mine"), std::string::npos);
    EXPECT_FALSE(root_.exists("/mnt/path/a.vxm"));
    // The history is renewed: the old file is gone and an empty table stands in its place.
    EXPECT_NE(root_.read("/mnt/file_history.db"), "db");
    // Starting at -1 keeps a call that never sets the count from passing as an empty table.
    int rows = -1;
    free(get_all_files(&rows));
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(root_.exists("/customer/Configuration.txt"));
    EXPECT_TRUE(root_.exists("/mnt/capture/c.jpg"));  // only the print folder goes
    EXPECT_EQ(root_.read("/keep/precious.txt"), "keep");
}

TEST_F(Storage, AFailingSettingsWriteStopsTheResetWithNothingRemoved) {
    // A directory holding the temporary file's name blocks the open even for root, whom permission
    // bits would not stop.
    root_.mkdir("/customer/config.txt.tmp");  // the write cannot open its temporary file
    Config.PWM_value = 77;
    Config.first_use = 0;
    snprintf(Config.PrinterName, sizeof Config.PrinterName, "Mine");
    EXPECT_EQ(factory_reset_apply(false), -1);
    // The values in memory must stay as they were too, not just the files.
    EXPECT_STREQ(Config.PrinterName, "Mine");
    EXPECT_EQ(Config.first_use, 0);
    for (const char *kept :
         {"/mnt/path/a.vxm", "/mnt/file_history.db", "/customer/Configuration.txt"})
        EXPECT_TRUE(root_.exists(kept)) << kept;
    EXPECT_EQ(root_.read("/tmp/logs/app.log").find("SetZero"), std::string::npos);
}

TEST_F(Storage, TheResetEndsInTheRebootThroughTheCommandRunner) {
    FakeCommandRunner runner;
    TestClock clock;  // the fifteen seconds init gets pass at once
    ScopedClock scoped{clock};
    factory_reset_reboot();
    // The reboot runs on its own thread; it is done once it has given up on the kernel reboot.
    ASSERT_TRUE(wait_until(
        [&] {
            return root_.read("/tmp/logs/app.log").find("reboot(2) skipped") != std::string::npos;
        },
        60000));
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0], std::vector<std::string>{"reboot"});
    EXPECT_NE(root_.read("/tmp/logs/app.log").find("恢复原厂设定"), std::string::npos);
}

struct BusyCase {
    const char *name;
    void (*make_busy)();
};

class StorageBusy : public Storage, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(StorageBusy, RunningWorkIsNamed) {
    // Null before make_busy shows that the later answer comes from this row's change alone.
    EXPECT_EQ(storage_work_running(), nullptr);
    GetParam().make_busy();
    EXPECT_NE(storage_work_running(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorageBusy,
    ::testing::Values(BusyCase{"printing", [] { G_EnumZVQDLPPrintPrintStatus = PRINTING; }},
                      BusyCase{"paused", [] { G_EnumZVQDLPPrintPrintStatus = PAUSED; }},
                      BusyCase{"slicer_upload", [] { g_active_uploads = 1; }},
                      BusyCase{"usb_copy", [] { copy_active_index = 0; }},
                      BusyCase{"video_upload", [] { upload_file_done = 1; }}),
    CaseName());

TEST_F(Storage, AFinishedPrintIsNoRunningWork) {
    G_EnumZVQDLPPrintPrintStatus = COMPLETE;
    // 2 is a finished upload and does not block, unlike the 1 of the video_upload row; likewise
    // COMPLETE differs from IDLE but is not work.
    upload_file_done = 2;
    EXPECT_EQ(storage_work_running(), nullptr);
}
}  // namespace
