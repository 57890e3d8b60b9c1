// Remote print: the checks and their answers, the name rules below the two storage roots, the
// printer held from an accepted request until its print has ended, and the settings a request
// may only turn on.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cloud/cloud_callback.h"  // ota_callback: the phone's stop
#include "cloud/cloud_link.h"      // mqtt
#include "cloud/cloud_path.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_messages.h"
#include "cloud/cloud_remote_print.h"
#include "core/config.h"
#include "files/print_handoff.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"  // mcu_alive, uart_heartbeat_check
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_status.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"

namespace {
struct started_t {
    std::string path;
    int type;
};
std::vector<started_t> g_started;

void record_start() {
    g_started.push_back({printFilePath, g_print_type});
}

class RemotePrint : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        Config.first_use = 0;  // a printer past its first-use guide
        g_started.clear();
        cloud_remote_print_start = record_start;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        Reader_init(&G_Reader);  // a start's road out closes the print file
        root_.write("/mnt/path/a.vxm", "x");
        root_.write("/mnt/path/models/b.VXM", "x");
        root_.write("/mnt/path/notes.txt", "x");
        root_.write("/etc/secret.vxm", "x");
        root_.mkdir("/mnt/path/folder.vxm");
        EXPECT_EQ(symlink(root_.at("/etc").c_str(), root_.at("/mnt/path/etc").c_str()), 0);
        EXPECT_EQ(
            symlink(root_.at("/etc/secret.vxm").c_str(), root_.at("/mnt/path/link.vxm").c_str()),
            0);
        EXPECT_EQ(mkfifo(root_.at("/mnt/path/pipe.vxm").c_str(), 0600), 0);
        root_.write("/vendor/udisk_sda1/models/only_a.vxm", "x");
        root_.write("/vendor/udisk_sdb1/models/only_b.vxm", "x");
        root_.write("/vendor/udisk_sda1/models/both.vxm", "x");
        root_.write("/vendor/udisk_sdb1/models/both.vxm", "x");
        root_.mkdir("/vendor/udisk_");  // no device name: never a stick
        root_.write("/vendor/udisk_/models/only_a.vxm", "x");
    }
    void TearDown() override {
        run_ms(20);  // no queued start outlives the test
        cloud_remote_print_start = print_start_remote;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        mqtt.flags = 0;
        mqtt.print_state = 0;
        UiFixture::TearDown();
    }
    static ota_remote_print_params_t request(const char *file, const char *type = "local") {
        ota_remote_print_params_t p{};
        snprintf(p.type, sizeof p.type, "%s", type);
        snprintf(p.fileName, sizeof p.fileName, "%s", file);
        p.sequence = 7;
        return p;
    }
};

struct Row {
    const char *name;
    const char *type;
    const char *file;
    int status;
    int code;
    const char *path;  // started path; null when nothing starts
    int print_type;
};

class RemotePrintTable : public RemotePrint, public ::testing::WithParamInterface<Row> {};

TEST_P(RemotePrintTable, AnswersAndStarts) {
    const Row &r = GetParam();
    G_EnumZVQDLPPrintPrintStatus = r.status;
    ota_remote_print_params_t p = request(r.file, r.type);
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), r.code);
    run_ms(20);
    if (!r.path) {
        EXPECT_TRUE(g_started.empty());
        EXPECT_EQ(hw_owner_holder(), HW_NONE) << "a refused request holds the printer";
        return;
    }
    EXPECT_TRUE(hw_owner_holds(HW_PRINT));
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].path, r.path);
    EXPECT_EQ(g_started[0].type, r.print_type);
}

const Row kRows[] = {
    {"LocalRelative", "local", "a.vxm", IDLE, 200, "/mnt/path/a.vxm", 0},
    {"LocalInFolderAnyCase", "local", "models/b.VXM", IDLE, 200, "/mnt/path/models/b.VXM", 0},
    {"LocalAbsolute", "local", "/mnt/path/a.vxm", IDLE, 200, "/mnt/path/a.vxm", 0},
    {"AfterCompletedPrint", "local", "a.vxm", COMPLETE, 200, "/mnt/path/a.vxm", 0},
    {"UsbVirtual", "local", "usb/models/only_b.vxm", IDLE, 200,
     "/vendor/udisk_sdb1/models/only_b.vxm", 1},
    {"UsbVirtualWithSlash", "local", "/usb/models/only_a.vxm", IDLE, 200,
     "/vendor/udisk_sda1/models/only_a.vxm", 1},
    {"UsbAbsolute", "local", "/vendor/udisk_sdb1/models/both.vxm", IDLE, 200,
     "/vendor/udisk_sdb1/models/both.vxm", 1},
    {"NotLocalType", "cloud", "a.vxm", IDLE, 400, nullptr, 0},
    {"WhilePreparing", "local", "a.vxm", PREPARE_PRINT, 409, nullptr, 0},
    {"WhilePrinting", "local", "a.vxm", PRINTING, 409, nullptr, 0},
    {"WhilePaused", "local", "a.vxm", PAUSED, 409, nullptr, 0},
    {"WhileStopping", "local", "a.vxm", STOPING, 409, nullptr, 0},
    {"Missing", "local", "none.vxm", IDLE, 404, nullptr, 0},
    {"UsbDotDot", "local", "usb/../etc", IDLE, 404, nullptr, 0},
    {"LocalDotDot", "local", "models/../a.vxm", IDLE, 404, nullptr, 0},
    {"UsbMissing", "local", "usb/models/none.vxm", IDLE, 404, nullptr, 0},
    {"UsbEmptyRest", "local", "usb/", IDLE, 404, nullptr, 0},
    {"AbsoluteOutsideRoots", "local", "/etc/secret.vxm", IDLE, 404, nullptr, 0},
    {"AbsoluteRootPrefixOnly", "local", "/mnt/pathological.vxm", IDLE, 404, nullptr, 0},
    {"AbsoluteStickWithoutDevice", "local", "/vendor/udisk_/models/only_a.vxm", IDLE, 404, nullptr,
     0},
    {"SymlinkedFolderToEtc", "local", "etc/secret.vxm", IDLE, 404, nullptr, 0},
    {"SymlinkedFile", "local", "link.vxm", IDLE, 404, nullptr, 0},
    {"NotAPrintFile", "local", "notes.txt", IDLE, 404, nullptr, 0},
    {"FolderNamedLikeAFile", "local", "folder.vxm", IDLE, 404, nullptr, 0},
    {"Fifo", "local", "pipe.vxm", IDLE, 404, nullptr, 0},
    {"EmptyComponent", "local", "models//b.VXM", IDLE, 404, nullptr, 0},
    // The mark a U+0000 of the request's JSON leaves in the name: refused whole, never cut at it.
    {"NulBeforeTraversal", "local", "a.vxm\x1a../../etc/passwd", IDLE, 404, nullptr, 0},
    {"NulAfterAPrintableName", "local", "a.vxm\x1a", IDLE, 404, nullptr, 0},
    {"NulInAFolderName", "local", "models\x1a/b.VXM", IDLE, 404, nullptr, 0},
    {"NulInAStickName", "local", "usb/models/only_a.vxm\x1a", IDLE, 404, nullptr, 0},
    {"NulInAnAbsoluteName", "local", "/mnt/path/a.vxm\x1ax", IDLE, 404, nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Requests, RemotePrintTable, ::testing::ValuesIn(kRows), CaseName());

// A name the request's record cannot hold whole is refused as an unknown one, never cut to the
// name of another file: "<name>.vxm2.vxm" must not print "<name>.vxm".
struct LongRow {
    const char *name;
    size_t extra;  // characters after the 255 of the file's logical path
    const char *answer;
    bool starts;
};

void PrintTo(const LongRow &r, std::ostream *os) {
    *os << r.name;
}

class RemotePrintLongName : public RemotePrint, public ::testing::WithParamInterface<LongRow> {
  protected:
    static int to_handler(ota_ctx_t *c, uintptr_t, EVENT_CODE_T e, intptr_t data) {
        if (e == EVENT_REMOTE_PRINT)
            cloud_remote_print_handle(c, reinterpret_cast<ota_remote_print_params_t *>(data));
        return OTA_ACK_DONE;
    }
};

TEST_P(RemotePrintLongName, IsAnsweredAsTheFileItNames) {
    const LongRow &r = GetParam();
    const std::string file = "/mnt/path/" + std::string(241, 'a') + ".vxm";
    ASSERT_EQ(file.size(), 255u);
    root_.write(file, "x");
    const std::string asked = file + std::string("2.vxm").substr(0, r.extra);
    ota_ctx_t *ctx = ota_init("0000a1b2c3d4e5f6", "Q9X", "V1.2.3", nullptr, to_handler);
    ASSERT_NE(ctx, nullptr);
    ota_dispatch(ctx,
                 "{\"kind\":\"remotePrint\",\"data\":{\"sequence\":6,\"type\":\"local\","
                 "\"fileName\":\"" +
                     asked + "\"}}");
    std::vector<std::string> answers;
    while (char *m = paq_dequeue(&ctx->ack_ring)) {
        answers.push_back(m);
        free(m);
    }
    ota_exit(ctx);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find(r.answer), std::string::npos) << answers[0];
    run_ms(20);
    if (!r.starts) {
        EXPECT_TRUE(g_started.empty());
        EXPECT_EQ(hw_owner_holder(), HW_NONE);
        return;
    }
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].path, file);
}

const LongRow kLongRows[] = {
    {"FillingItsField", 0, "\"msg\":\"accepted\",\"code\":200", true},
    {"OneOver", 1, "\"msg\":\"file not found\",\"code\":404", false},
    {"AnotherPrintFileAfterIt", 5, "\"msg\":\"file not found\",\"code\":404", false},
};
INSTANTIATE_TEST_SUITE_P(Requests, RemotePrintLongName, ::testing::ValuesIn(kLongRows), CaseName());

TEST_F(RemotePrint, TwoSticksHoldingTheFileResolveToTheFirstInFolderOrder) {
    std::vector<std::string> sticks = cloud_usb_sticks(10);
    ASSERT_EQ(sticks.size(), 2u);  // "udisk_" alone is no stick
    ota_remote_print_params_t p = request("usb/models/both.vxm");
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 200);
    run_ms(20);
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_EQ(g_started[0].path, "/vendor/udisk_" + sticks[0] + "/models/both.vxm");
}

TEST_F(RemotePrint, TheAcceptedStartHoldsThePrinterUntilItsPrintEndsAndNoLonger) {
    ota_remote_print_params_t p = request("a.vxm");
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 200);
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 409) << "before the start ran";
    run_ms(20);
    EXPECT_EQ(g_started.size(), 1u);
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 409) << "before the engine leaves IDLE";
    // A short print that completed, or a start whose file check failed: the printer is free at
    // once, with no window after the acceptance.
    hw_owner_release(HW_PRINT);
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 200);
    run_ms(20);
    EXPECT_EQ(g_started.size(), 2u);
}

// Whoever else holds the printer, the request is busy, nothing starts and the holder keeps it.
TEST_F(RemotePrint, EveryOtherHolderMakesTheRequestBusy) {
    for (int h = HW_PRINT; h < HW_HOLDER_COUNT; ++h) {
        auto holder = hw_holder_t(h);
        SCOPED_TRACE(hw_holder_name(holder));
        ASSERT_TRUE(hw_owner_take(holder, 0));
        snprintf(printFilePath, sizeof printFilePath, "%s", "/mnt/path/theirs.vxm");
        ota_remote_print_params_t p = request("a.vxm");
        EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 409);
        run_ms(20);
        EXPECT_TRUE(g_started.empty());
        EXPECT_TRUE(hw_owner_holds(holder));
        EXPECT_STREQ(printFilePath, "/mnt/path/theirs.vxm");
        hw_owner_release(holder);
    }
}

TEST_F(RemotePrint, SwitchesOnlyTurnSettingsOn) {
    Config.Timelapse_Video = true;
    Config.Residue_Detection = false;
    Config.Failure_Detection = false;
    Config.File_Check = true;
    Config.LowTemp_Alert = false;
    Config.VatStir = false;
    ota_remote_print_params_t p = request("a.vxm");
    p.timelapse = 0;
    p.residue_detection = 1;
    p.print_risk_warning = 0;
    p.file_check = 0;
    p.temperature_alert = 1;
    p.resin_stirring = 0;
    p.preheat = 1;
    ASSERT_EQ(cloud_remote_print_handle(nullptr, &p), 200);
    run_ms(20);
    ASSERT_EQ(g_started.size(), 1u);
    EXPECT_TRUE(Config.Timelapse_Video);
    EXPECT_TRUE(Config.Residue_Detection);
    EXPECT_FALSE(Config.Failure_Detection);
    EXPECT_TRUE(Config.File_Check);
    EXPECT_TRUE(Config.LowTemp_Alert);
    EXPECT_FALSE(Config.VatStir);
    // No camera in the tests: a time-lapse cannot be recorded.
    EXPECT_EQ(timelapse_open, 0);
}

// The phone's stop the moment its print is accepted, before the start's hand-over to the UI
// thread: the start ends there, nothing is started, the printer is free for the next print.
TEST_F(RemotePrint, ThePhonesStopBeforeTheHandOverEndsTheStart) {
    ota_remote_print_params_t p = request("a.vxm");
    ASSERT_EQ(cloud_remote_print_handle(nullptr, &p), 200);
    EXPECT_EQ(ota_callback(nullptr, 0, EVENT_PRINT_STOP, 0), OTA_ACK_DONE);
    run_ms(20);
    EXPECT_TRUE(g_started.empty()) << "the stopped start went on to print";
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    EXPECT_EQ(G_PrintingCancel.load(), 0);
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 200);
    run_ms(20);
    EXPECT_EQ(g_started.size(), 1u);
}

// While the heartbeat check finds the main board silent, the phone's print is busy.
TEST_F(RemotePrint, ThePrintIsBusyWhileTheMainBoardIsSilent) {
    mcu_alive = false;
    uart_heartbeat_check();
    ota_remote_print_params_t p = request("a.vxm");
    EXPECT_EQ(cloud_remote_print_handle(nullptr, &p), 409);
    run_ms(20);
    EXPECT_TRUE(g_started.empty());
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    mcu_alive = true;
    uart_heartbeat_check();  // a frame came within the check's period
    PrintingThread_stop = 0;
    mcu_error_show = false;
}

TEST_F(RemotePrint, APendingPowerLossResumeIsCleared) {
    resume_print_layer = 40;
    resume_print_need = 1;
    ota_remote_print_params_t p = request("a.vxm");
    ASSERT_EQ(cloud_remote_print_handle(nullptr, &p), 200);
    run_ms(20);
    EXPECT_EQ(resume_print_layer.load(), 0);
    EXPECT_EQ(resume_print_need.load(), 0);
}
}  // namespace
