// The error-log export against a simulated stick and the local cloud: what lands on the stick,
// file names that look like shell text, the 38-entry cap, a stick that mounts late (on a clock
// the test drives), two quick presses, and the archive the cloud receives.
#include "cloud/log_export.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "cloud/cloud_link.h"
#include "cloud/local_cloud.h"
#include "files/row_fixture.h"  // boxes_with_info, box_slot
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/topbar.h"

namespace fs = std::filesystem;

namespace {
constexpr unsigned kWaitMs = 60000;  // only reached when a worker hangs
constexpr const char *kStick = "/vendor/udisk_sdb";

// Scoped hold on the global UI mutex. The destructor unlocks it, so a failed ASSERT that returns
// from the middle of a block still lets the workers take the mutex.
struct UiLock {
    UiLock() { pthread_mutex_lock(&mutex); }
    ~UiLock() { pthread_mutex_unlock(&mutex); }
};

// Time stands until a sleep moves it; the stick appears once `mount_at_ms` passed.
class MountingClock : public Clock {
  public:
    // now_ is declared before mount_at_ns_, so it already holds its start value of 1 s when the
    // mount time is computed from it. With mount_at_ms = 3000 the stick appears at 1,000,000,000 +
    // 3,000,000,000 = 4,000,000,000 ns. Swapping the two members would read now_ uninitialised.
    MountingClock(const TempRoot &root, uint64_t mount_at_ms)
        : root_(root), mount_at_ns_(now_ + mount_at_ms * 1'000'000ull) {}
    uint64_t monotonic_ns() override { return now_.load(); }
    // Returns at once, so long waits cost no real time. All threads sleeping on this clock push
    // the same counter forward, hence the atomics, and exchange() lets a single caller create the
    // stick even if several cross the mount time together.
    void sleep_ns(uint64_t ns) override {
        if ((now_ += ns) >= mount_at_ns_ && !mounted_.exchange(true)) {
            root_.write("/dev/sdb", "");
            root_.mkdir(kStick);
        }
    }

  private:
    const TempRoot &root_;
    std::atomic<uint64_t> now_{1'000'000'000ull};
    uint64_t mount_at_ns_;
    std::atomic<bool> mounted_{false};
};

// Fixture that runs the export and upload workers against a temporary root folder, a fresh local
// cloud and a bound printer. No stick is plugged in at the start; a test adds one itself or lets
// MountingClock do it.
class LogExport : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        log_reset();
        g_log_level = LOG_LEVEL_DEBUG;
        log_printf_lvl(LOG_LEVEL_INFO, "[ test ] start\n");  // the program's own log exists
        lv_thread_register_main();
        // The address comes from the loopback interface.
        setenv("PRINTER_WLAN_IF", "glintnone0", 1);
        setenv("PRINTER_ETH_IF", "lo", 1);
        // LocalCloud writes its test PKI here and needs the folder to exist beforehand.
        root_.mkdir("/pki");
        cloud_ = std::make_unique<LocalCloud>(root_.at("/pki"));
        cloud_->presign(kLogUrlPath, "/put/log");
        // Without this flag the upload worker stops before it contacts the cloud, as the last test
        // shows.
        mqtt.flags.fetch_or(MQTT_FLAG_BOUND);
        // These three logs and the program's own make up the four fixed entries that the tests
        // below count on.
        root_.write("/customer/logs/app.log", "customer app log\n");
        root_.write("/customer/logs/mcu.log", "mcu log\n");
        root_.write("/customer/logs/startup.log", "startup log\n");
        root_.mkdir("/mnt");
    }
    void TearDown() override {
        // Workers started by a press may still be using the cloud context, so they have to finish
        // before cloud_ is destroyed below.
        EXPECT_TRUE(log_export_wait_idle(kWaitMs));
        // The flags, the top bar's USB state and the log level are global and outlive the fixture,
        // so they are put back for the next test.
        mqtt.flags.fetch_and(~uint32_t(MQTT_FLAG_BOUND));
        ui_topbar_set_usb(false);
        cloud_.reset();
        g_log_level = LOG_LEVEL_INFO;
        UiFixture::TearDown();
    }
    // Makes the same device node and mount folder as MountingClock, but at once, for tests that
    // don't exercise the wait.
    void plug_stick() const {
        root_.write("/dev/sdb", "");
        root_.mkdir(kStick);
    }
    std::string log_text() const { return root_.read("/tmp/logs/app.log"); }
    // The export folders made on the stick (logical paths).
    std::vector<std::string> export_dirs() const {
        std::vector<std::string> dirs;
        // directory_iterator throws on a missing folder, and tests without a stick expect an empty
        // list instead.
        if (!root_.exists(kStick)) return dirs;
        for (const auto &e : fs::directory_iterator(root_.at(kStick)))
            if (e.path().filename().string().rfind("logs_", 0) == 0)
                dirs.push_back(std::string(kStick) + "/" + e.path().filename().string());
        return dirs;
    }
    // EXPECT doesn't stop the test, so with no folder this returns an empty string rather than
    // reading dirs[0].
    std::string only_export_dir() const {
        auto dirs = export_dirs();
        EXPECT_EQ(dirs.size(), 1u);
        return dirs.empty() ? std::string() : dirs[0];
    }
    static int boxes(const char *info_id) {
        UiLock ui;
        return boxes_with_info(lv_i18n_get_text(info_id));
    }
    // Member names and contents of the archive PUT number `n` (from 0).
    std::map<std::string, std::string> archive_members(size_t n) const {
        std::map<std::string, std::string> members;
        auto puts = cloud_->server->requests("/put/log");
        EXPECT_GT(puts.size(), n);
        // The EXPECT above only records the failure; this return keeps puts[n] from reading past
        // the end.
        if (puts.size() <= n) return members;
        const std::string &body = puts[n].body;
        archive *a = archive_read_new();
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
        // libarchive reads straight from the body without copying it, so `puts` has to stay alive
        // until the archive is freed.
        EXPECT_EQ(archive_read_open_memory(a, body.data(), body.size()), ARCHIVE_OK);
        archive_entry *e;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            std::string data(size_t(archive_entry_size(e)), '\0');
            archive_read_data(a, data.data(), data.size());
            // A repeated member name would overwrite the earlier one, so the map can't reveal
            // duplicates in the archive.
            members[archive_entry_pathname(e)] = data;
        }
        archive_read_free(a);
        return members;
    }
    // Runs the worker's body on the test's own thread, so the result can be checked as soon as
    // this returns. The busy flag is set by hand because no button press does it here; the worker
    // is expected to leave it at 0.
    static void export_to_stick() {
        g_usb_export_busy = 1;
        usb_export_thread(nullptr);
    }
    static void upload() {
        g_log_upload_busy = 1;
        log_upload_thread(nullptr);
    }

    std::unique_ptr<LocalCloud> cloud_;
};

TEST_F(LogExport, TheStickFolderHoldsTheTableFilesPatternMatchesAndCoreDumps) {
    plug_stick();
    root_.write("/customer/logs/crash.log", "crash record\n");
    root_.write("/customer/logs/crash_20261214", "crash 1\n");
    root_.write("/customer/logs/log_stream.txt.1", "kit log\n");
    root_.write("/log_kit.txt", "top kit log\n");
    root_.write("/mnt/coredump.process_42.gz", "core 42");
    root_.write("/secret", "not a log");
    // The link's name fits the crash_ pattern, so leaving it out has to come from its being a
    // symlink.
    fs::create_symlink(root_.at("/secret"), root_.at("/customer/logs/crash_link"));

    export_to_stick();

    std::string dir = only_export_dir();
    for (const char *f : {"/customer/logs/app.log", "/customer/logs/mcu.log",
                          "/customer/logs/startup.log", "/customer/logs/crash.log",
                          "/customer/logs/crash_20261214", "/customer/logs/log_stream.txt.1",
                          "/log_kit.txt", "/mnt/coredump.process_42.gz", "/tmp/logs/app.log"})
        EXPECT_TRUE(root_.exists(dir + f)) << f;
    EXPECT_EQ(root_.read(dir + "/mnt/coredump.process_42.gz"), "core 42");
    EXPECT_EQ(root_.read(dir + "/customer/logs/mcu.log"), "mcu log\n");
    EXPECT_FALSE(root_.exists(dir + "/customer/logs/crash_link"));  // symlinks are not followed
    EXPECT_FALSE(root_.exists(dir + "/customer/logs/app.log.1"));
    EXPECT_EQ(boxes("sentence_120"), 1);
    EXPECT_EQ(g_usb_export_busy.load(), 0);
    std::string log = log_text();
    // A table file that doesn't exist is logged and skipped, and the export still succeeds.
    EXPECT_NE(log.find("[ LOG EXPORT ] /customer/logs/app.log.1 absent (正常), skip"),
              std::string::npos);
    // The nine entries are the files in the list above; the absent app.log.1 and the symlink are
    // not counted.
    EXPECT_NE(log.find("[ LOG EXPORT ] done, 9 entries -> " + dir), std::string::npos);
}

TEST_F(LogExport, AFailedCopyShowsTheFailureBox) {
    plug_stick();
    // Whatever second the export names its folder by, a file on the stick stands where the
    // copy needs the folder "customer".
    time_t now = time(nullptr);
    // Covers the current second and the 59 after it, so the test holds as long as the export names
    // its folder within a minute.
    for (int s = 0; s < 60; s++) {
        time_t t = now + s;
        struct tm tm {};
        char stamp[32];
        localtime_r(&t, &tm);
        // Has to match the export's own folder naming, for example logs_20261214_093000. With
        // another format the export would find a free name and succeed.
        strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
        // A regular file in the folder's place makes the copy fail even when the tests run as
        // root, which a permission bit would not.
        root_.write(std::string(kStick) + "/logs_" + stamp + "/customer", "not a folder");
    }
    export_to_stick();
    EXPECT_EQ(boxes("log_export_failed"), 1);
    EXPECT_EQ(boxes("sentence_120"), 0);
    EXPECT_NE(log_text().find("[ LOG EXPORT ] export failed (ret=3): "), std::string::npos);
}

// Each `file` starts with crash_ so that the export's pattern picks it up; the rest is what a
// shell would interpret.
struct NameCase {
    const char *name;
    const char *file;
};
class ShellLikeNames : public LogExport, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ShellLikeNames, AreCopiedAndPackedVerbatimAndNothingRuns) {
    FakeCommandRunner runner;
    plug_stick();
    const std::string file = std::string("/customer/logs/") + GetParam().file;
    root_.write(file, "payload\n");
    const fs::path cwd = fs::current_path();
    // A command such as "touch x" would leave its file in the working directory, so the names
    // there are recorded first and compared at the end.
    const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(cwd)) names.insert(e.path().string());
        return names;
    }();

    export_to_stick();
    upload();

    EXPECT_EQ(root_.read(only_export_dir() + file), "payload\n");
    // Archive members have no leading slash, so "/customer/logs/crash_;reboot" is looked up as
    // "customer/logs/crash_;reboot". at() throws if the member is missing, which fails the test.
    EXPECT_EQ(archive_members(0).at(file.substr(1)), "payload\n");
    EXPECT_TRUE(runner.calls().empty());
    for (const char *made : {"x", "y", "reboot"}) {
        EXPECT_FALSE(root_.exists(std::string("/") + made)) << made;
        EXPECT_FALSE(root_.exists(std::string("/customer/logs/") + made)) << made;
    }
    for (const auto &e : fs::directory_iterator(cwd))
        EXPECT_TRUE(before.count(e.path().string())) << "made: " << e.path();
}

INSTANTIATE_TEST_SUITE_P(Names, ShellLikeNames,
                         ::testing::Values(NameCase{"CommandSubstitution", "crash_$(touch x)"},
                                           NameCase{"Semicolon", "crash_;reboot"},
                                           NameCase{"Backquotes", "crash_`touch y`"},
                                           NameCase{"SpacesAndQuotes", "crash_a 'b' \"c\""}),
                         CaseName());

TEST_F(LogExport, FortyCrashFilesStopTheListAt38WithoutCoreDumps) {
    for (int i = 0; i < 40; i++) {
        // Two digits keep name order equal to number order, which the checks on the first and last
        // crash file rely on.
        char name[64];
        snprintf(name, sizeof name, "/customer/logs/crash_%02d", i);
        root_.write(name, "crash\n");
    }
    root_.write("/mnt/coredump.process_7.gz", "core");

    std::vector<log_export_entry_t> list = log_export_collect();

    // An ASSERT, since list[4] and back() below need a filled list.
    ASSERT_EQ(list.size(), size_t(LOG_EXPORT_MAX_ENTRIES));
    for (const log_export_entry_t &e : list) EXPECT_FALSE(e.coredump) << e.path;
    // Four fixed files (the program's own log among them), then the crash files in order.
    EXPECT_EQ(list[4].path, "/customer/logs/crash_00");
    // 38 entries less the 4 fixed ones leave 34 crash files, crash_00 to crash_33, at indexes 4 to
    // 37. crash_34 to crash_39 are dropped, and so is the core dump, which comes after them.
    EXPECT_EQ(list.back().path, "/customer/logs/crash_33");
    EXPECT_NE(log_text().find("[ LOG EXPORT ] 清单已满 (38), /customer/logs/crash_33 之后的略过"),
              std::string::npos);
}

TEST_F(LogExport, AStickThatMountsThreeSecondsLateIsUsed) {
    // Declared before ScopedClock so that it is destroyed after it, and the clock in use never
    // dangles.
    MountingClock clock(root_, 3000);
    ScopedClock use(clock);
    export_to_stick();
    EXPECT_EQ(export_dirs().size(), 1u);
    EXPECT_EQ(boxes("sentence_120"), 1);
    // The exact 3000 shows that the export's polling sleeps land on the mount time without
    // overshooting it.
    EXPECT_NE(log_text().find("[ LOG EXPORT ] USB mount ready after 3000 ms: /vendor/udisk_sdb"),
              std::string::npos);
}

TEST_F(LogExport, NoStickWithinTenSecondsShowsTheFailureBox) {
    // The mount time lies far beyond the ten seconds the export waits, so the stick never shows up
    // in this run.
    MountingClock clock(root_, 60000);
    ScopedClock use(clock);
    export_to_stick();
    EXPECT_EQ(boxes("log_export_failed"), 1);
    EXPECT_NE(log_text().find("[ LOG EXPORT ] no writable /vendor/udisk_* after 10000 ms"),
              std::string::npos);
}

TEST_F(LogExport, TwoQuickPressesGiveOneCopyAndOneUpload) {
    // The stick mounts and the cloud answers only after both presses.
    MountingClock clock(root_, 1000);
    ScopedClock use(clock);
    cloud_->presign(kLogUrlPath, "/put/log", 1500);
    // The press goes by the top bar's USB state, not by the mount folder, so it starts the export
    // although the folder doesn't exist yet.
    ui_topbar_set_usb(true);
    {
        UiLock ui;
        click(screen_btn_7_event_handler, nullptr);
        click(screen_btn_7_event_handler, nullptr);
    }
    // Counts and log lines are final once both workers are idle. The wait also has to succeed
    // before the local clock goes out of scope, since the workers sleep on it.
    ASSERT_TRUE(log_export_wait_idle(kWaitMs));
    EXPECT_EQ(export_dirs().size(), 1u);
    EXPECT_EQ(cloud_->server->requests(kLogUrlPath).size(), 1u);
    EXPECT_EQ(cloud_->server->requests("/put/log").size(), 1u);
    std::string log = log_text();
    // Export and upload each have their own busy flag, so the second press is turned away twice,
    // once by each.
    EXPECT_EQ(count(log, "[ LOG EXPORT ] usb export already running, ignore click"), 1);
    EXPECT_EQ(count(log, "[ LOG UPLOAD ] upload already running, ignore"), 1);
    EXPECT_EQ(count(log, "[ LOG UPLOAD ] background upload started"), 1);
}

TEST_F(LogExport, WithoutAStickThePressAsksForOneAndStillUploads) {
    {
        UiLock ui;
        click(screen_btn_7_event_handler, nullptr);
        int slot = box_slot(lv_i18n_get_text("sentence_119"));
        // A negative slot means no such box, and it would index msgbox out of range below.
        ASSERT_GE(slot, 0);
        lv_obj_t *last = lv_obj_get_child(guider_ui.msgbox[slot].box, -1);
        EXPECT_TRUE(last && lv_obj_check_type(last, &lv_img_class));  // the stick picture
    }
    // Waits after the block has released the UI lock, so a worker that needs the lock can finish.
    ASSERT_TRUE(log_export_wait_idle(kWaitMs));
    EXPECT_TRUE(export_dirs().empty());
    EXPECT_EQ(cloud_->server->requests("/put/log").size(), 1u);
    EXPECT_NE(log_text().find("[ LOG EXPORT ] clicked but no USB inserted, prompt user"),
              std::string::npos);
}

TEST_F(LogExport, TheCloudGetsAnArchiveOfExactlyTheTextLogsThenEachCoreDump) {
    root_.write("/customer/logs/crash_1", "crash one\n");
    root_.write("/log_kit.txt.2", "kit\n");
    root_.write("/mnt/coredump.process_1.gz", "core one");
    root_.write("/mnt/coredump.process_2.gz", "core two");

    upload();

    auto members = archive_members(0);
    std::set<std::string> names;
    for (const auto &m : members) names.insert(m.first);
    // Four fixed logs, one crash file and one kit log make the six files named in the upload's log
    // line. An exact set comparison also proves that no core dump went into the archive.
    EXPECT_EQ(names, (std::set<std::string>{"customer/logs/app.log", "customer/logs/mcu.log",
                                            "customer/logs/startup.log", "customer/logs/crash_1",
                                            "log_kit.txt.2", "tmp/logs/app.log"}));
    EXPECT_EQ(members["customer/logs/startup.log"], "startup log\n");
    auto puts = cloud_->server->requests("/put/log");
    // One PUT for the archive, then one for each of the two core dumps.
    ASSERT_EQ(puts.size(), 3u);
    // Compared as a set, so the order in which the two core dumps arrive doesn't matter.
    std::set<std::string> cores{puts[1].body, puts[2].body};
    EXPECT_EQ(cores, (std::set<std::string>{"core one", "core two"}));
    // The archive's private folder is gone again.
    for (const auto &e : fs::directory_iterator(root_.at("/tmp")))
        EXPECT_EQ(e.path().filename().string().rfind("vxm_log_upload", 0), std::string::npos)
            << e.path();
    EXPECT_NE(log_text().find("[ LOG UPLOAD ] text logs (6 file) uploaded"), std::string::npos);
    // LocalCloud puts this word in the query of each presigned URL, so a log line with the full
    // URL would be caught.
    EXPECT_EQ(log_text().find("presig"), std::string::npos);  // the upload URL's signature
}

TEST_F(LogExport, NotBoundNothingGoesToTheCloud) {
    mqtt.flags.fetch_and(~uint32_t(MQTT_FLAG_BOUND));
    upload();
    // requests() without a path covers the whole server, so even asking for an upload URL would
    // fail this.
    EXPECT_TRUE(cloud_->server->requests().empty());
    EXPECT_NE(log_text().find("[ LOG UPLOAD ] mqtt not bound, skip server upload"),
              std::string::npos);
}
}  // namespace
