// The LAN link's print commands (start, pause, stop, resume) in every print status and on the
// completion page, through the dispatcher as the server thread calls it, with the printing
// screen built: the Ack, the status the command leaves, the history end state, the screen, and
// that the printer stays usable (a later START is accepted once it is idle). The running
// print's own loop is not in this process: a status it moves on is checked as the command
// leaves it (the engine tests follow such a print to its end).

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "core/config.h"
#include "cloud/cloud_link.h"              // mqtt
#include "files/print_handoff.h"           // first_print_test
#include "machine/board/board_dispatch.h"  // Parsing_mcu
#include "machine/board/board_replies.h"   // box
#include "machine/board/board_uart.h"      // mcu_alive, uart_heartbeat_check
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "platform/usb_stick.h"  // g_usb_dev
#include "network/sdcp/sdcp_handlers.h"
#include "printing/print_controls.h"
#include "printing/printing_widgets.h"
#include "printing/sent_frames.h"
#include "printing/ui_printing.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"

namespace {
struct JsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

constexpr int kStart = 128, kPause = 129, kStop = 130, kResume = 131;

// What a command does in one situation: its Ack and the status it leaves.
struct Outcome {
    int ack, after;
};

struct Situation {
    const char *name;
    int status;
    bool page;  // the completion page is shown
    Outcome start, pause, stop, resume;
};

constexpr Outcome kRefused(int status) {
    return {1, status};
}

// START only while idle, PAUSE while printing, RESUME while paused; while a pause is on its way
// a PAUSE stands with it and a RESUME is kept until it has landed; STOP everywhere
// but idle, and it stops only a print under way: one that is ending keeps its own end, and on
// the completion page the stop closes the page as its OK does.
const Situation kSituations[] = {
    {"Idle", IDLE, false, {0, IDLE}, kRefused(IDLE), kRefused(IDLE), kRefused(IDLE)},
    {"PreparePrint",
     PREPARE_PRINT,
     false,
     kRefused(PREPARE_PRINT),
     kRefused(PREPARE_PRINT),
     {0, STOP_HAND},
     kRefused(PREPARE_PRINT)},
    {"ResumePrint",
     RESUME_PRINT,
     false,
     kRefused(RESUME_PRINT),
     kRefused(RESUME_PRINT),
     {0, STOP_HAND},
     kRefused(RESUME_PRINT)},
    {"Printing",
     PRINTING,
     false,
     kRefused(PRINTING),
     {0, PAUSEING},
     {0, STOP_HAND},
     kRefused(PRINTING)},
    {"Pausing", PAUSEING, false, kRefused(PAUSEING), {0, PAUSEING}, {0, STOP_HAND}, {0, PAUSEING}},
    {"Paused", PAUSED, false, kRefused(PAUSED), kRefused(PAUSED), {0, STOP_HAND}, {0, RESUMING}},
    {"Resuming",
     RESUMING,
     false,
     kRefused(RESUMING),
     kRefused(RESUMING),
     {0, STOP_HAND},
     kRefused(RESUMING)},
    {"Stopping",
     STOPING,
     false,
     kRefused(STOPING),
     kRefused(STOPING),
     {0, STOPING},
     kRefused(STOPING)},
    {"Stopped",
     STOPPED,
     false,
     kRefused(STOPPED),
     kRefused(STOPPED),
     {0, STOPPED},
     kRefused(STOPPED)},
    {"StopHand",
     STOP_HAND,
     false,
     kRefused(STOP_HAND),
     kRefused(STOP_HAND),
     {0, STOP_HAND},
     kRefused(STOP_HAND)},
    {"StopHandEnd",
     STOP_HAND_END,
     false,
     kRefused(STOP_HAND_END),
     kRefused(STOP_HAND_END),
     {0, STOP_HAND_END},
     kRefused(STOP_HAND_END)},
    {"Complete",
     COMPLETE,
     false,
     kRefused(COMPLETE),
     kRefused(COMPLETE),
     {0, IDLE},
     kRefused(COMPLETE)},
    {"CompletionPageShown",
     COMPLETE,
     true,
     kRefused(COMPLETE),
     kRefused(COMPLETE),
     {0, IDLE},
     kRefused(COMPLETE)},
};

struct Row {
    Situation situation;
    int cmd;
};

std::string row_text(const Row &r) {
    const char *cmd = r.cmd == kStart   ? "Start"
                      : r.cmd == kPause ? "Pause"
                      : r.cmd == kStop  ? "Stop"
                                        : "Resume";
    return std::string(cmd) + "While" + r.situation.name;
}

std::string row_name(const ::testing::TestParamInfo<Row> &info) {
    return row_text(info.param);
}

void PrintTo(const Row &r, std::ostream *os) {
    *os << row_text(r);
}

std::vector<Row> all_rows() {
    std::vector<Row> rows;
    for (const Situation &s : kSituations)
        for (int cmd : {kStart, kPause, kStop, kResume}) rows.push_back({s, cmd});
    return rows;
}

bool active(int status) {
    return status >= PREPARE_PRINT && status <= RESUMING;
}

class SdcpPrintControl : public UiFixture, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        Config.first_use = 0;  // a printer past its first-use guide
        log_reset();
        lv_thread_register_main();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing,
                           &g_ui_printing.screen_Printing);
        // A file the START names; empty, so the print it hands over is refused at its start.
        root_.write("/mnt/path/part.vxm", "");
        Reader_init(&G_Reader);
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        box.pause_flag = 0;
        printFilePath[0] = '\0';
        first_print_test = 0;
        mqtt.flags = 0;
        mqtt.print_state = 0;
        real_spawn_ = pause_ack_thread_spawn;
        // The acknowledge thread's wait is the pause tests' subject; here it is not started.
        pause_ack_thread_spawn = [](void *(*)(void *)) { return 0; };
    }
    void TearDown() override {
        pause_ack_thread_spawn = real_spawn_;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        box.pause_flag = 0;
        mqtt.flags = 0;
        mqtt.print_state = 0;
        UiFixture::TearDown();
        g_ui_printing = ui_printing_t{};
        stopping_shade_timeout_timer = nullptr;
    }
    // The Ack of one command.
    static int command(int cmd, const char *args = "{}") {
        std::string req = R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
                          R"(,"RequestID":"rq","MainboardID":"","TimeStamp":1,"From":0,"Data":)" +
                          args + "}}";
        auto answer = sdcp_handle_request(req, nullptr);
        if (!answer) return -1;
        Json r(cJSON_Parse(answer->c_str()));
        const cJSON *ack = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Data"), "Ack");
        return cJSON_IsNumber(ack) ? ack->valueint : -1;
    }
    static int start() { return command(kStart, R"({"Filename":"/local/part.vxm"})"); }
    static bool shown(lv_obj_t *o) { return pr_shown(o); }
    static bool logged(const std::string &text) {
        std::ifstream in(dev_path("/tmp/logs/app.log"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str().find(text) != std::string::npos;
    }
    // A START accepted and handed to the UI thread, which loads the printing screen with it.
    void expect_start_accepted() {
        EXPECT_EQ(start(), 0);
        run_ms(20);
        EXPECT_TRUE(logged("START_PRINT async: path=/mnt/path/part.vxm type=0 layer=0"));
        EXPECT_FALSE(sdcp_start_pending());
        EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    }

    SentFrames sent_;
    int (*real_spawn_)(void *(*)(void *)) = nullptr;
};

TEST_P(SdcpPrintControl, AnswersWithItsAckAndLeavesThePrinterUsable) {
    const Situation &s = GetParam().situation;
    const int cmd = GetParam().cmd;
    const Outcome want = cmd == kStart   ? s.start
                         : cmd == kPause ? s.pause
                         : cmd == kStop  ? s.stop
                                         : s.resume;
    // The screen as it stands in that status: the home page while idle, else the printing
    // screen, with its completion page in the last row.
    ui_LoadScreen(s.status == IDLE ? SCREEN_MAINPAGE : SCREEN_PRINTING, true, LV_SCR_LOAD_ANIM_NONE,
                  0, 0);
    ASSERT_EQ(ui_get_current_screen_id(), s.status == IDLE ? SCREEN_MAINPAGE : SCREEN_PRINTING);
    if (s.page) Printing_complete_show();
    G_EnumZVQDLPPrintPrintStatus = s.status;
    // A print under way has no end yet; any other has one (here: it completed).
    const int end_before = active(s.status) ? ePRINT_ERROR : ePRINT_COMPLETE;
    his_file_set_state(end_before);
    const bool stops = cmd == kStop && active(s.status);

    EXPECT_EQ(cmd == kStart ? start() : command(cmd), want.ack);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), want.after);
    EXPECT_EQ(his_file_state(), stops ? ePRINT_CANCEL : end_before);
    EXPECT_EQ(G_PrintingCancel.load(), stops ? 1 : 0);
    EXPECT_EQ((mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED) != 0, stops)
        << "the cloud is told of a cancel only when a print was stopped";
    // The shade without a button only over a print whose loop now ends it.
    EXPECT_EQ(shown(g_ui_printing.stopping_shade), stops);
    EXPECT_EQ(box.pause_flag.load(), cmd == kPause && s.status == PRINTING ? 1 : 0);

    if (want.after == IDLE) {
        if (cmd == kStart) {
            // The start itself: handed over, the printing screen loaded.
            run_ms(20);
            EXPECT_FALSE(sdcp_start_pending());
            EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
            return;
        }
        // Home with a way on, and the next print is taken.
        EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
        expect_start_accepted();
        return;
    }
    if (s.page) {
        // The page is still up with its OK, which takes the printer home and idle.
        ASSERT_TRUE(shown(g_ui_printing.cont_Print_Completed));
        lv_event_send(g_ui_printing.PrintComplete_btn_ok, LV_EVENT_CLICKED, nullptr);
        EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
        EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
        expect_start_accepted();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommandInEveryStatus, SdcpPrintControl,
                         ::testing::ValuesIn(all_rows()), row_name);

// The engine reads the file the LAN names where it lies, whatever its name: a local file as a
// touch start reads it, a stick file straight from the stick (no local copy is made for it).
TEST_F(SdcpPrintControl, StartOpensTheNamedFileWhateverItsName) {
    struct Case {
        const char *name, *url, *file;
    };
    const Case cases[] = {
        {"LocalNamedVendor", "/local/vendor.vxm", "/mnt/path/vendor.vxm"},
        {"Stick", "/usb/vendor.vxm", "/vendor/udisk_sda1/vendor.vxm"},
    };
    snprintf(g_usb_dev, sizeof g_usb_dev, "sda1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        root_.write(c.file, "");
        EXPECT_EQ(command(kStart, (std::string(R"({"Filename":")") + c.url + "\"}").c_str()), 0);
        run_ms(20);
        EXPECT_STREQ(print_open_path(), c.file);
    }
    g_usb_dev[0] = '\0';
}

// A STOP sent the moment a START is answered, before the start's hand-over to the UI thread has
// run: the start ends there, the STOP is answered done, nothing loads or prints, the printer is
// free and the next START is taken.
TEST_F(SdcpPrintControl, AStopRightAfterAnAcceptedStartEndsTheStartBeforeItsHandOver) {
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(command(kStop), 0) << "a stop of an accepted start answered \"already idle\"";
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_FALSE(logged("START_PRINT async: path=/mnt/path/part.vxm"));
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_EQ(G_PrintingCancel.load(), 0);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    EXPECT_EQ(command(kStop), 1) << "nothing holds the printer for a print: already idle";
    expect_start_accepted();
}

// A frame of the main board (one its dispatcher does not act on): the board answers again.
void main_board_frame() {
    BYTE f[13] = {0xEB, 0x90, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x7E, 0x7E, 0x00, 0x00, 0x00};
    for (int i = 0; i < 12; ++i) f[12] ^= f[i];
    Parsing_mcu(f, 0);
}

// The heartbeat check found the main board silent: a START is refused and nothing is taken, until
// a frame of the board comes again.
TEST_F(SdcpPrintControl, AStartWhileTheMainBoardIsSilentIsRefusedUntilItAnswersAgain) {
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    mcu_alive = false;
    uart_heartbeat_check();
    EXPECT_EQ(start(), 1);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    EXPECT_TRUE(logged("start from the LAN refused: the main board does not answer"));
    main_board_frame();
    expect_start_accepted();
    PrintingThread_stop = 0;
    mcu_error_show = false;
}
}  // namespace
