// The update run: which components a stick or cloud run installs, the ends without a run, the
// program copy's attempts, the program swap with a fault at each step, the error end waiting
// for a board update that still runs, the watchdog, and whole runs that end in a reboot.
#include "files/update_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/utils.h"
#include "core/firmware_version.h"
#include "files/update_bundle.h"
#include "files/update_manifest.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_update.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_status.h"
#include "platform/storage.h"
#include "platform/usb_stick.h"
#include "support/case_name.h"
#include "support/fake_command_runner.h"
#include "support/stepped_clock.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

// The update is tested at three depths: single steps called directly, the manager thread started
// on flags set by hand, and whole runs through firmware_update. Input comes from files in the
// stick or cloud folder of a temporary root and from a manifest map behind a hook. Progress is
// read from update_flags, s_update_running and the hardware holder, which are globals, so the
// fixture resets the flags around each test. Long waits of the program run on a stepped clock,
// while the tests themselves wait in real time for its threads.
constexpr char kStickFolder[] = "/vendor/udisk_sdb1/Vexmora_Brenta_Zast_Q9X_Vorn";
constexpr char kOtaFolder[] = "/mnt/vxm_ota/Vexmora_Brenta_Zast_Q9X_Vorn";

// Versions the fake manifest answers with, by component key: mcu, heater, fpga or lvgl.
std::map<std::string, std::string> g_manifest;
std::string fake_manifest(const char *key) {
    auto it = g_manifest.find(key);
    // An unlisted key and a key listed with empty text give the same answer, which is how a row
    // without a manifest version is expressed.
    return it == g_manifest.end() ? std::string() : it->second;
}

// The array size is deduced from the field, so the bound cannot be wrong; longer text is cut and
// still terminated.
template <size_t N>
void set_text(char (&field)[N], const char *text) {
    snprintf(field, N, "%s", text);
}

// Waits in real time (the run's threads are real) for the run to end; false after 60 s.
bool wait_run_end() {
    // 6000 rounds of 10 ms make the 60 s. The flag is read once more at the end, so a run that
    // stops during the last sleep still counts.
    for (int i = 0; i < 6000 && s_update_running.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !s_update_running.load();
}

// Waits in real time for the run's let-go: with no UI thread registered here its put-back runs
// on a worker of its own. False after 60 s.
bool wait_let_go() {
    // The holder is polled apart from s_update_running because the put-back may finish after the
    // run is already marked as ended.
    for (int i = 0; i < 6000 && hw_owner_holder() != HW_NONE; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return hw_owner_holder() == HW_NONE;
}

class UpdateRun : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        // Has to agree with udisk_sdb1 in kStickFolder, or the code would look for the stick
        // elsewhere.
        set_text(g_usb_dev, "sdb1");
        root_.mkdir("/dev");
        root_.mkdir("/tmp");
        root_.mkdir("/mnt");
        g_manifest.clear();
        update_manifest_lookup = fake_manifest;
        update_flags = 0;
        s_update_running = false;
        update_abort = false;
        // Long enough not to cut in on ordinary runs; the watchdog test lowers it to 1.
        update_watchdog_min = 30;
        G_ThreadExitFlag = 0;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        // The running versions that a manifest is compared with; the AllVersionsEqual row counts
        // on mcu being 1.0.0.
        mcu_version.set("1.0.0");
        heater_version.set("1.0.0");
        fpga_version.set("01.02");
        set_text(lvgl_version, "1.0.0");
    }
    void TearDown() override {
        update_manifest_lookup = usb_manifest_get_version;
        // Tests that set the fault hook do not clear it themselves, so it is dropped here.
        update_swap_fault = nullptr;
        update_flags = 0;
        s_update_running = false;
        G_ThreadExitFlag = 0;
        set_text(g_usb_dev, "");
        UiFixture::TearDown();
    }
    void stick(const char *file, const std::string &content = "firmware") {
        root_.write(std::string(kStickFolder) + "/" + file, content);
    }
    static bool box_shows(const char *phrase) {
        // The run's threads may post boxes at the same moment, so the search is made under the UI
        // mutex.
        pthread_mutex_lock(&mutex);
        bool shown = message_box_find_by_info(lv_i18n_get_text(phrase)) >= 0;
        pthread_mutex_unlock(&mutex);
        return shown;
    }
};

// ---- which components a run installs ----

struct DecisionCase {
    const char *name;
    // The rows write 0 for a stick run and 1 for a cloud run.
    int type;
    const char *file;
    const char *key;  // manifest key of the component, "" none
    const char *manifest;
    const char *running;
    // Request bits the pick must return; 0 when there is nothing to install.
    uint32_t wanted;
    // Number of components left out because their version equals the running one.
    int skipped;
};

class VersionDecision : public UpdateRun, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(VersionDecision, Table) {
    const DecisionCase &c = GetParam();
    std::string folder = c.type == UPDATE_TYPE_USB ? kStickFolder : kOtaFolder;
    // One image alone is put in the folder, so no other component can add a bit to the result.
    root_.write(folder + "/" + c.file, "image");
    if (*c.key) g_manifest[c.key] = c.manifest;
    // The component under test takes the row's version and the others keep those from SetUp.
    if (!strcmp(c.key, "mcu"))
        mcu_version.set(c.running);
    else if (!strcmp(c.key, "heater"))
        heater_version.set(c.running);
    else if (!strcmp(c.key, "fpga"))
        fpga_version.set(c.running);
    else if (*c.key)
        snprintf(lvgl_version, 10, "%s", c.running);
    // Starting at -1 shows that the count is written even when it is 0.
    int skipped = -1;
    EXPECT_EQ(update_pick_components(c.type, &skipped), c.wanted);
    EXPECT_EQ(skipped, c.skipped);
}

// On a stick run only an equal version is skipped. An older one is installed like a newer one
// (1.2.2 over 1.2.3), and so is a component whose manifest or running version is unknown. The mask
// and the bundle have no version and are taken when present; a cloud run does not compare at all.
INSTANTIATE_TEST_SUITE_P(
    Components, VersionDecision,
    ::testing::Values(
        DecisionCase{"McuEqual", 0, "marlin.bin", "mcu", "1.2.3", "1.2.3", 0, 1},
        DecisionCase{"McuOlder", 0, "marlin.bin", "mcu", "1.2.2", "1.2.3", UPDATE_REQ_MCU, 0},
        DecisionCase{"McuNewer", 0, "marlin.bin", "mcu", "1.3", "1.2.3", UPDATE_REQ_MCU, 0},
        DecisionCase{"McuRunningUnknown", 0, "marlin.bin", "mcu", "1.2.3", "", UPDATE_REQ_MCU, 0},
        DecisionCase{"McuNoManifest", 0, "marlin.bin", "mcu", "", "1.2.3", UPDATE_REQ_MCU, 0},
        DecisionCase{"HeaterEqual", 0, "app.bin", "heater", "2.0", "2.0", 0, 1},
        DecisionCase{"HeaterNewer", 0, "app.bin", "heater", "2.1", "2.0", UPDATE_REQ_HEATER, 0},
        DecisionCase{"FpgaEqual", 0, "fpga_kq9tz_04.bin", "fpga", "01.0a", "01.0a", 0, 1},
        DecisionCase{"FpgaOlder", 0, "fpga_kq9tz_04.bin", "fpga", "01.09", "01.0a", UPDATE_REQ_FPGA,
                     0},
        DecisionCase{"ProgramEqual", 0, "glintpanel", "lvgl", "1.0.0", "1.0.0", 0, 1},
        DecisionCase{"ProgramNoManifest", 0, "glintpanel", "lvgl", "", "1.0.0", UPDATE_REQ_LVGL, 0},
        DecisionCase{"MaskWheneverPresent", 0, "fpga_gray_kq9tz.bin", "", "", "",
                     UPDATE_REQ_FPGA_MASK, 0},
        DecisionCase{"BundleWheneverPresent", 0, "Vexmora_Brenta_Zast_Q9X_Vorn.bin", "", "", "",
                     UPDATE_REQ_FILE, 0},
        DecisionCase{"CloudIgnoresTheManifest", 1, "marlin.bin", "mcu", "1.2.3", "1.2.3",
                     UPDATE_REQ_MCU, 0}),
    CaseName());

// Without a device name there is no folder to look in, which gives no request and a skipped count
// of 0, not an error.
TEST_F(UpdateRun, NoStickFindsNothing) {
    set_text(g_usb_dev, "");
    int skipped = -1;
    EXPECT_EQ(update_pick_components(UPDATE_TYPE_USB, &skipped), 0u);
    EXPECT_EQ(skipped, 0);
}

// ---- ends without a run ----

struct NoRunCase {
    const char *name;
    int type;
    const char *file;    // in the update folder, "" none
    hw_holder_t holder;  // who holds the printer at the start
    // True stands for a first run in progress, which the call must leave alone.
    bool already_running;
    bool exiting;     // the program is exiting: no worker starts
    const char *box;  // phrase of the notice, "" none, "busy" the holder's busy box
};

class NoRun : public UpdateRun, public ::testing::WithParamInterface<NoRunCase> {};

TEST_P(NoRun, EndsAtOnceWithFlagsClearAndThePrinterAsItWas) {
    const NoRunCase &c = GetParam();
    if (*c.file)
        root_.write(
            std::string(c.type == UPDATE_TYPE_USB ? kStickFolder : kOtaFolder) + "/" + c.file,
            "firmware");
    // Set for every row, but it matters just where marlin.bin is the file: the image is found,
    // matches and is skipped.
    g_manifest["mcu"] = "1.0.0";  // equal to the running version
    if (c.holder != HW_NONE) {
        ASSERT_TRUE(hw_owner_take(c.holder, 0));
    }
    s_update_running = c.already_running;
    // Raised for the call alone and lowered right after, so the checks below do not run in an
    // exiting program.
    G_ThreadExitFlag = c.exiting;
    firmware_update(c.type);
    G_ThreadExitFlag = 0;
    EXPECT_EQ(update_flags.load(), 0u);
    // In SecondRunIgnored this stays true: the second call must not end the first run's mark. In
    // the other rows it must be false again.
    EXPECT_EQ(s_update_running.load(), c.already_running);
    // For the rows without a holder this also catches a printer that was taken and not given back
    // when the worker did not start.
    EXPECT_EQ(hw_owner_holder(), c.holder) << hw_holder_name(hw_owner_holder());
    // Each notice is checked for absence too, so a row expecting one must not show another, and
    // the busy and silent rows must show none of the three.
    for (const char *phrase : {"sentence_123", "sentence_125", "sentence_126"})
        EXPECT_EQ(box_shows(phrase), !strcmp(phrase, c.box)) << phrase;
    // The busy text depends on the holder. SecondRunIgnored comes here with HW_UPDATE and expects
    // no busy box.
    if (c.holder != HW_NONE) {
        pthread_mutex_lock(&mutex);
        bool busy = message_box_find_by_info(hw_busy_text(c.holder).c_str()) >= 0;
        pthread_mutex_unlock(&mutex);
        EXPECT_EQ(busy, !strcmp(c.box, "busy"));
    }
    // /mnt/test is where the program copy is staged, so its absence shows that no copy was begun.
    EXPECT_FALSE(root_.exists("/mnt/test")) << "something was installed";
}

// The notices differ by cause: sentence_125 when nothing was found, sentence_126 when everything
// found is already running, sentence_123 when the run could not start.
INSTANTIATE_TEST_SUITE_P(
    Ends, NoRun,
    ::testing::Values(
        NoRunCase{"EmptyFolder", UPDATE_TYPE_USB, "", HW_NONE, false, false, "sentence_125"},
        NoRunCase{"AllVersionsEqual", UPDATE_TYPE_USB, "marlin.bin", HW_NONE, false, false,
                  "sentence_126"},
        NoRunCase{"WorkerNotStarted", UPDATE_TYPE_USB, "glintpanel", HW_NONE, false, true,
                  "sentence_123"},
        NoRunCase{"RefusedWhilePrinting", UPDATE_TYPE_USB, "glintpanel", HW_PRINT, false, false,
                  "busy"},
        NoRunCase{"RefusedWhileTheFactoryTestHolds", UPDATE_TYPE_USB, "glintpanel", HW_FACTORY_TEST,
                  false, false, "busy"},
        NoRunCase{"CloudHandOverRefusedWhilePrinting", UPDATE_TYPE_OTA, "glintpanel", HW_PRINT,
                  false, false, "busy"},
        NoRunCase{"SecondRunIgnored", UPDATE_TYPE_USB, "glintpanel", HW_UPDATE, true, false, ""}),
    CaseName());

// ---- program copy ----

TEST_F(UpdateRun, ProgramCopyWithoutSourceGivesUpAtOnce) {
    // This clock adds up the sleeps asked for, so pauses can be checked without waiting for them.
    TestClock clock;
    ScopedClock use(clock);
    update_flags = UPDATE_SRC_USB | UPDATE_REQ_LVGL | UPDATE_FLAG_IN_PROGRESS;
    lvgl_cp_thread(nullptr);
    // Failure withdraws the program's request bit and sets the error mark; the source and
    // in-progress bits stay for the manager.
    EXPECT_EQ(update_flags.load(), UPDATE_SRC_USB | UPDATE_FLAG_IN_PROGRESS | UPDATE_FLAG_ERROR);
    // No sleep at all means that a missing source is not retried.
    EXPECT_EQ(clock.slept_ms(), 0u);
}

TEST_F(UpdateRun, ProgramCopyTriesSixTimesASecondApart) {
    TestClock clock;
    ScopedClock use(clock);
    stick("glintpanel", "new program");
    root_.mkdir("/mnt/test");  // the stage cannot be created
    update_flags = UPDATE_SRC_USB | UPDATE_REQ_LVGL | UPDATE_FLAG_IN_PROGRESS;
    lvgl_cp_thread(nullptr);
    EXPECT_EQ(update_flags.load(), UPDATE_SRC_USB | UPDATE_FLAG_IN_PROGRESS | UPDATE_FLAG_ERROR);
    // Six attempts have five pauses of 1000 ms between them, so there is no pause after the last.
    EXPECT_EQ(clock.slept_ms(), 5000u);
}

TEST_F(UpdateRun, ProgramCopyStagesAnExecutableCopy) {
    std::string program(300 * 1024, 'p');
    root_.write(std::string(kOtaFolder) + "/glintpanel", program);
    update_flags = UPDATE_SRC_OTA | UPDATE_REQ_LVGL | UPDATE_FLAG_IN_PROGRESS;
    lvgl_cp_thread(nullptr);
    // On success the request bit stays beside the done bit, unlike on failure, where it is
    // removed.
    EXPECT_EQ(update_flags.load(),
              UPDATE_SRC_OTA | UPDATE_REQ_LVGL | UPDATE_DONE_LVGL | UPDATE_FLAG_IN_PROGRESS);
    EXPECT_EQ(root_.read("/mnt/test"), program);
    struct stat st {};
    ASSERT_EQ(stat(root_.at("/mnt/test").c_str(), &st), 0);
    // The staged copy must be executable already, whatever mode the source file had.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// ---- program swap ----

int g_fault_step;
int fault_at(int step) {
    return step == g_fault_step ? EIO : 0;
}

struct SwapCase {
    const char *name;
    int fault;          // step failed by the hook, 0 none
    bool running;       // a program is in place before
    const char *stage;  // content of /mnt/test, nullptr none
    // 0, or the number of the step that failed.
    int rc;
    const char *after;  // /mnt/glintpanel afterwards
};

class ProgramSwap : public UpdateRun, public ::testing::WithParamInterface<SwapCase> {};

// The printer must have a complete program whichever step fails, so the file is required to exist
// and to hold exactly OLD or NEW.
TEST_P(ProgramSwap, AWholeProgramStaysInPlace) {
    const SwapCase &c = GetParam();
    if (c.running) root_.write("/mnt/glintpanel", "OLD");
    if (c.stage) root_.write("/mnt/test", c.stage);
    g_fault_step = c.fault;
    update_swap_fault = fault_at;
    EXPECT_EQ(update_program_swap(), c.rc);
    ASSERT_TRUE(root_.exists("/mnt/glintpanel"));
    EXPECT_EQ(root_.read("/mnt/glintpanel"), c.after);
    // The content decides, not the return code: when the folder sync fails, the result is 5
    // although the new program is already in place.
    if (!strcmp(c.after, "NEW")) {
        struct stat st {};
        ASSERT_EQ(stat(root_.at("/mnt/glintpanel").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_FALSE(root_.exists("/mnt/test"));
    }
    // After a good swap the former program is kept under .old, where it can still be found.
    if (c.rc == 0 && c.running) {
        EXPECT_EQ(root_.read("/mnt/glintpanel.old"), "OLD");
    }
}

// The steps run in this order: sync the stage, remove a stale .old, link the running program to
// .old, rename the stage over it, sync the folder. Until the rename the old program keeps its
// name, so faults 1 to 4 leave OLD and fault 5 leaves NEW. An empty or absent stage fails as step
// 1, before anything is touched.
INSTANTIATE_TEST_SUITE_P(Faults, ProgramSwap,
                         ::testing::Values(SwapCase{"NoFault", 0, true, "NEW", 0, "NEW"},
                                           SwapCase{"NoProgramBefore", 0, false, "NEW", 0, "NEW"},
                                           SwapCase{"StageSyncFails", 1, true, "NEW", 1, "OLD"},
                                           SwapCase{"StaleOldNotRemoved", 2, true, "NEW", 2, "OLD"},
                                           SwapCase{"LinkFails", 3, true, "NEW", 3, "OLD"},
                                           SwapCase{"RenameFails", 4, true, "NEW", 4, "OLD"},
                                           SwapCase{"FolderSyncFails", 5, true, "NEW", 5, "NEW"},
                                           SwapCase{"EmptyStage", 0, true, "", 1, "OLD"},
                                           SwapCase{"NoStage", 0, true, nullptr, 1, "OLD"}),
                         CaseName());

TEST_F(UpdateRun, StaleProgramIsRemovedAtStart) {
    root_.write("/mnt/glintpanel.old", "OLD");
    update_stale_binary_cleanup();
    EXPECT_FALSE(root_.exists("/mnt/glintpanel.old"));
    update_stale_binary_cleanup();  // nothing left: silent
}

TEST_F(UpdateRun, StagingCleanupOfACloudRunDropsThePackage) {
    root_.write("/mnt/test", "NEW");
    // The file sits one level down, so the package folder has to be removed with its contents.
    root_.write(std::string(kOtaFolder) + "/sub/a.bin", "x");
    // The source bit is what marks this as a cloud run, whose package is to be dropped.
    update_flags = UPDATE_SRC_OTA;
    update_staging_cleanup(1);
    EXPECT_FALSE(root_.exists("/mnt/test"));
    EXPECT_FALSE(root_.exists(kOtaFolder));
    // The parent folder stays, ready for another download.
    EXPECT_TRUE(root_.exists("/mnt/vxm_ota"));
}

// ---- the manager's ends ----

// A board update still in its loader wait (60 s, where it does not look at the error mark)
// when the run fails: the flags are cleared only after it has left.
TEST_F(UpdateRun, ErrorEndWaitsForTheBoardUpdate) {
    // Moves the program's clock ahead, so its 60 s wait takes far less real time.
    ClockStepper stepper(50);
    stick("app.bin", std::string(3000, 'h'));
    update_flags = UPDATE_SRC_USB | UPDATE_REQ_HEATER | UPDATE_FLAG_IN_PROGRESS;
    s_update_running = true;
    ASSERT_EQ(board_update_start(UPDATE_TYPE_USB), 0);
    // The error mark may be set only once the board update is inside its wait. Set earlier, it
    // could be noticed at once, and the test would not show that the manager waits. The limit is
    // 30 s of real time.
    for (int i = 0; i < 3000 && !s_heater_iap_waiting.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(s_heater_iap_waiting.load());
    // Or-ing the bit in keeps whatever the board update's own thread has set in the same word.
    update_flags.fetch_or(UPDATE_FLAG_ERROR);
    // The manager gives the printer back at its end, so the test first takes it as a real run
    // would.
    ASSERT_TRUE(hw_owner_take(HW_UPDATE, HW_DRIVES_LIGHT));
    uint64_t start = mono_ms();
    // Called on the test's own thread, so the manager is finished when it returns, though the
    // printer may be let go a little later.
    update_manager_thread(nullptr);
    EXPECT_TRUE(wait_let_go()) << hw_holder_name(hw_owner_holder());
    EXPECT_FALSE(board_update_running());
    // Part of the 60 s may have passed before `start` was taken, so half of it is required.
    EXPECT_GE(mono_ms() - start, 30000u);  // the loader wait, not a quick look
    EXPECT_EQ(update_flags.load(), 0u);
    EXPECT_FALSE(s_update_running.load());
    EXPECT_EQ(stop_update_mcu_flag.load(), 0);
    EXPECT_TRUE(box_shows("sentence_123"));
}

TEST_F(UpdateRun, WatchdogEndsARunThatNeverEnds) {
    ClockStepper stepper(200);
    // One minute, matching the 60000 ms checked below.
    update_watchdog_min = 1;
    // Requested, but nobody installs it.
    update_flags = UPDATE_SRC_USB | UPDATE_REQ_FPGA_MASK | UPDATE_FLAG_IN_PROGRESS;
    s_update_running = true;
    ASSERT_TRUE(hw_owner_take(HW_UPDATE, HW_DRIVES_LIGHT));
    uint64_t start = mono_ms();
    update_manager_thread(nullptr);
    EXPECT_TRUE(wait_let_go()) << hw_holder_name(hw_owner_holder());
    // Measured on the stepped clock: the run may not be given up before its full minute, however
    // short the real time was.
    EXPECT_GE(mono_ms() - start, 60000u);
    EXPECT_EQ(update_flags.load(), 0u);
    EXPECT_FALSE(s_update_running.load());
    EXPECT_TRUE(box_shows("sentence_123"));
}

// A stick run with the program and a bundle: both installed, the program swapped, the reboot
// asked of the command runner.
TEST_F(UpdateRun, StickRunSwapsTheProgramAndReboots) {
    ClockStepper stepper(50);
    // Has to be in place before the run starts, so that the reboot is recorded here.
    FakeCommandRunner commands;
    bundle_storage_read = [](const char *, uint64_t *, uint64_t *, uint64_t *avail) {
        *avail = 1ull << 40;
        return 0;
    };
    root_.write("/mnt/glintpanel", "OLD");
    root_.write("/mnt/data/target.cfg", "old");
    stick("glintpanel", "NEW");
    // One bundle record made by hand, 524 zero bytes: the name at 4, the target at 4 + 256 = 260
    // and the size at 516, whose low byte 3 is the length of "new". The mode stays 0, which with a
    // target still means a write.
    std::string rec(4 + 256 + 256 + 8, '\0');
    memcpy(&rec[4], "cfg", 3);
    memcpy(&rec[260], "/mnt/data/target.cfg", 20);
    rec[516] = 3;
    stick("Vexmora_Brenta_Zast_Q9X_Vorn.bin", rec + "new");
    // Returns while the run goes on in its threads, so results may be read only after
    // wait_run_end.
    firmware_update(UPDATE_TYPE_USB);
    EXPECT_TRUE(wait_run_end());
    // Put back once the run has ended, since its threads use the hook, and ahead of the ASSERT
    // below, which could leave the test early.
    bundle_storage_read = storage_read;
    EXPECT_EQ(root_.read("/mnt/glintpanel"), "NEW");
    EXPECT_EQ(root_.read("/mnt/glintpanel.old"), "OLD");
    EXPECT_FALSE(root_.exists("/mnt/test"));
    EXPECT_EQ(root_.read("/mnt/data/target.cfg"), "new");
    auto calls = commands.calls();
    // Exactly one command is allowed, and calls[0] may be read only if it is there.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{"reboot"});
    // The reboot came back (device root): the machine is usable again.
    EXPECT_EQ(update_flags.load(), 0u);
    EXPECT_TRUE(wait_let_go()) << hw_holder_name(hw_owner_holder());
}

// A cloud run of the program alone whose swap fails: the old program stays, no reboot, the
// program asks to exit for its supervisor.
TEST_F(UpdateRun, FailedSwapEndsTheProgramInsteadOfRebooting) {
    ClockStepper stepper(50);
    FakeCommandRunner commands;
    root_.write("/mnt/glintpanel", "OLD");
    root_.write(std::string(kOtaFolder) + "/glintpanel", "NEW");
    // Step 4 is the rename, so the stage and the .old link are ready but the old program still
    // holds its name.
    g_fault_step = 4;
    update_swap_fault = fault_at;
    firmware_update(UPDATE_TYPE_OTA);
    EXPECT_TRUE(wait_run_end());
    EXPECT_EQ(root_.read("/mnt/glintpanel"), "OLD");
    EXPECT_TRUE(commands.calls().empty());
    // The exit request takes the place of the reboot; TearDown clears it for the next test.
    EXPECT_EQ(G_ThreadExitFlag.load(), 1);
    EXPECT_TRUE(wait_let_go()) << hw_holder_name(hw_owner_holder());
}

}  // namespace
