// The edges of a start, with the engine in this process, the program's own event wiring, the LAN
// link's dispatcher and the cloud's command handler: a stop from each source at each step of a
// start (its hand-over, the file check, the stick copy, the preheat, the stir) ends the start,
// answered done, with nothing printed, no history row, the recorder closed, and the printer
// free and idle, and the next start prints; a board error (over-pressure, a motor fault) at each
// step of the preparation ends the start as an error with its cause, named as such in the log; a
// main board that goes silent during the preparation ends it under its own box; a LAN start records
// a time-lapse whatever the start before left; and a stop from the LAN or the phone with no print
// under way ends whatever else holds the printer (or is refused naming it), never "idle" while it
// runs.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"         // drel_ota_get_print_id
#include "cloud/cloud_callback.h"    // ota_callback: the phone's stop
#include "cloud/cloud_link.h"        // mqtt
#include "cloud/ota/ota_messages.h"  // STATE_STOP
#include "core/config.h"
#include "files/file_copy.h"  // file_copy_write, the local copy's writes
#include "files/print_handoff.h"
#include "machine/board/board_frames.h"   // a board report fed as the receive thread does
#include "machine/board/board_replies.h"  // error_status_parse
#include "machine/print/hardware_owner.h"
#include "machine/print/print_events.h"  // print_end_figures_t
#include "machine/print/print_file.h"    // VXM_Main_Obj
#include "machine/print/print_record.h"  // ePRINT_COMPLETE
#include "machine/print/print_status.h"
#include "machine/print/print_timelapse.h"
#include "core/print_state.h"  // print_state_get_error_cause
#include "network/sdcp/sdcp_handlers.h"
#include "platform/storage.h"         // storage_read
#include "printing/print_controls.h"  // printing_confirm_stop
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/test_screens.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"

namespace fs = std::filesystem;

namespace {

// The recorder as the engine sees it: opened and closed counts.
std::atomic<int> g_opened{0}, g_closed{0};
char g_token;

void install_fake_recorder() {
    g_opened = g_closed = 0;
    print_events.camera_is_valid = [] { return 1; };
    print_events.camera_timelapse_stream_on = [] { return true; };
    print_events.timelapse_init = [](const timelapse_init_t *, timelapse_cb_t,
                                     void *) -> timelapse_ctx * {
        g_opened.fetch_add(1);
        return reinterpret_cast<timelapse_ctx *>(&g_token);
    };
    print_events.timelapse_deinit = [](timelapse_ctx *r) {
        if (r) g_closed.fetch_add(1);
    };
    print_events.timelapse_update = [](timelapse_ctx *, int) {};
    print_events.timelapse_ending_capture_pause = [](timelapse_ctx *) {};
    print_events.timelapse_ending_capture_resume = [](timelapse_ctx *) {};
    print_events.timelapse_ending_shot_gap_set = [](timelapse_ctx *, int) {};
    print_events.timelapse_ending_drop_next = [](timelapse_ctx *, int) {};
}

// The local copy's writes wait, from the first one on, until the test lets them go: the copy is
// under way while the test stops it.
struct CopyGate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
};
CopyGate g_gate;
ssize_t gated_write(int fd, const void *data, size_t n) {
    std::unique_lock<std::mutex> lk(g_gate.m);
    g_gate.entered = true;
    g_gate.cv.notify_all();
    g_gate.cv.wait_for(lk, std::chrono::seconds(60), [] { return g_gate.open; });
    lk.unlock();
    return ::write(fd, data, n);
}

enum class Source { Lan, Phone, Screen };
enum class Step { HandOver, FileCheck, StickCopy, Preheat, Stir };

struct StopRow {
    const char *name;
    Source source;
    Step step;
};

constexpr int kStart = 128, kStop = 130;

class PrintStartEdges : public InProcessPrint {
  protected:
    void TearDown() override {
        file_copy_write = ::write;
        print_handoff_storage_read = storage_read;
        {
            std::lock_guard<std::mutex> lk(g_gate.m);
            g_gate.entered = false;
            g_gate.open = true;
        }
        g_gate.cv.notify_all();
        InProcessPrint::TearDown();
        std::lock_guard<std::mutex> lk(g_gate.m);
        g_gate.open = false;
        mqtt.flags = 0;
        mqtt.print_state = 0;
    }
    // The engine with the program's wiring, the time-lapse on and the camera there, and the
    // settings of `step`.
    void start_printer(const std::string &settings, int report_ms = 40) {
        std::ofstream(root_ + "/customer/config.txt")
            << "cfg_version=1\nfirst_use=0\ntimelapse_video=1\nfile_check=0\nvat_stir=0\n"
               "preheat=0\n"
            << settings;
        write_file("/mnt/path/part.vxm");
        start_sims(report_ms);
        start_engine();
        ui([] {
            app_wire_events();
            register_test_screens();  // plain screens everywhere else, home among them
            ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing,
                               &g_ui_printing.screen_Printing);
            ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
        record_engine();
        install_fake_recorder();
    }
    // The Ack of a LAN command, through the dispatcher as the server thread calls it.
    static int lan(int cmd, const char *args = "{}") {
        return as_peer([cmd, args = std::string(args)] { return lan_call(cmd, args.c_str()); });
    }
    static int lan_call(int cmd, const char *args) {
        std::string req = R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
                          R"(,"RequestID":"rq","MainboardID":"","TimeStamp":1,"From":0,"Data":)" +
                          args + "}}";
        auto answer = sdcp_handle_request(req, nullptr);
        if (!answer) return -1;
        cJSON *r = cJSON_Parse(answer->c_str());
        const cJSON *ack =
            cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(r, "Data"), "Data"), "Ack");
        int code = cJSON_IsNumber(ack) ? ack->valueint : -1;
        cJSON_Delete(r);
        return code;
    }
    static int lan_start(const char *url) {
        return lan(kStart, (std::string(R"({"Filename":")") + url + "\"}").c_str());
    }
    // The stop from `source`; true when it was answered done. A peer's stop comes from its own
    // thread, unless the test holds the UI lock: then it is called here, under that lock.
    static bool stop_from(Source source, bool under_the_ui_lock = false) {
        switch (source) {
            case Source::Lan:
                return (under_the_ui_lock ? lan_call(kStop, "{}") : lan(kStop)) == 0;
            case Source::Phone: {
                auto stop = [] { return ota_callback(nullptr, 0, EVENT_PRINT_STOP, 0); };
                return (under_the_ui_lock ? stop() : as_peer(stop)) == OTA_ACK_DONE;
            }
            case Source::Screen:
                // The printing screen's Stop, confirmed.
                ui([] { printing_confirm_stop(); });
                return true;
        }
        return false;
    }
    static int stage_workers() {
        int n = 0;
        for (const char *w : {"printing", "preview", "file check", "preheat", "stir", "print copy"})
            n += worker_threads_running(w);
        return n;
    }
    // The start has ended and left nothing behind.
    bool start_over(int ms = 120000) {
        return pump_until(
            [] {
                return G_EnumZVQDLPPrintPrintStatus.load() == IDLE && stage_workers() == 0 &&
                       hw_owner_holder() == HW_NONE && !print_local_copy_running();
            },
            ms, 10);
    }
    // Nothing of the start reached the print proper: no layer, no row, no video.
    void expect_nothing_printed() {
        EXPECT_EQ(layers_told(), 0);
        EXPECT_FALSE(engine_->log_has("[ StartFirstPrint ] 开始列印")) << log();
        EXPECT_TRUE(finalized().empty());
        EXPECT_EQ(g_closed.load(), g_opened.load());
        EXPECT_EQ(timelapse.load(), nullptr);
        EXPECT_EQ(G_PrintingCancel.load(), 0);
        EXPECT_EQ(s_prepare_stages.load(), 0);
    }
    // The printer takes the next print and prints it whole.
    void expect_the_next_start_prints() {
        Config.File_Check = 0;
        Config.VatStir = 0;
        Config.Preheat = 0;
        file_copy_write = ::write;
        EXPECT_EQ(lan_start("/local/part.vxm"), 0) << log();
        ASSERT_TRUE(wait_reported(COMPLETE, 120000, 10)) << log();
        ASSERT_FALSE(finalized().empty());
        EXPECT_EQ(finalized().back().state, ePRINT_COMPLETE);
        EXPECT_EQ(finalized().back().layers, int(desc_.layers));
    }
    static bool home() { return ui_get_current_screen_id() == SCREEN_MAINPAGE; }
    static bool box_shown(const char *info) {
        pthread_mutex_lock(&mutex);
        bool shown = message_box_find_by_info(lv_i18n_get_text(info)) >= 0;
        pthread_mutex_unlock(&mutex);
        return shown;
    }
    // Taps the left button of the open box that says `info` (its OK); false when none is open.
    static bool answer_box(const char *info) {
        pthread_mutex_lock(&mutex);
        const int slot = message_box_find_by_info(lv_i18n_get_text(info));
        if (slot >= 0) lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
        pthread_mutex_unlock(&mutex);
        return slot >= 0;
    }
};

class StartStop : public PrintStartEdges, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StartStop, EndsTheStartAnsweredDoneWithNothingPrintedAndThePrinterFree) {
    const StopRow &r = GetParam();
    const char *settings = r.step == Step::FileCheck ? "file_check=1\n"
                           : r.step == Step::Preheat ? "preheat=1\n"
                           : r.step == Step::Stir    ? "vat_stir=1\n"
                                                     : "";
    start_printer(settings);
    // What the cloud is told of the start's end; the print before it left its start behind.
    struct Told {
        int layers, time_used;
        uint32_t start_time;
        std::string path;
    };
    static std::vector<Told> told;
    static std::mutex told_lock;
    told.clear();
    print_events.drel_ota_print_ended = [](const print_end_figures_t *f) {
        std::lock_guard<std::mutex> lk(told_lock);
        told.push_back({f->layers, f->time_used, f->start_time, f->path ? f->path : ""});
    };
    VXM_Main_Obj.print_start_time = 1000000000u;
    const time_t started = time(nullptr);
    const uint32_t last_print = drel_ota_get_print_id();
    bool done = false;
    switch (r.step) {
        case Step::HandOver:
            // Stopped the moment the start is answered: its hand-over has not run yet.
            ASSERT_EQ(lan_start("/local/part.vxm"), 0);
            done = stop_from(r.source);
            break;
        case Step::FileCheck:
            // The check's thread cannot end while the UI lock is held: the stop comes during it.
            pthread_mutex_lock(&mutex);
            start_print_on_screen("/mnt/path/part.vxm");
            EXPECT_TRUE(engine_->log_has("[ file check ] 开始")) << log();
            done = stop_from(r.source, true);
            pthread_mutex_unlock(&mutex);
            break;
        case Step::StickCopy: {
            fs::create_directories(root_ + "/dev");
            std::ofstream(root_ + "/dev/sdb1");
            write_file("/vendor/udisk_sdb1/part.vxm");
            file_copy_write = gated_write;
            print_handoff_storage_read = [](const char *, uint64_t *, uint64_t *, uint64_t *avail) {
                if (avail) *avail = uint64_t(8) << 30;
                return 0;
            };
            // The file screen's Print: the printer is the print's from the tap.
            ASSERT_TRUE(print_start_accept("the file screen"));
            snprintf(printFilePath, sizeof printFilePath, "%s", "/vendor/udisk_sdb1/part.vxm");
            ui([] { print_prepare(); });
            ASSERT_TRUE(pump_until(
                [] {
                    std::lock_guard<std::mutex> lk(g_gate.m);
                    return g_gate.entered;
                },
                60000))
                << log();
            done = stop_from(r.source);
            {
                std::lock_guard<std::mutex> lk(g_gate.m);
                g_gate.open = true;
            }
            g_gate.cv.notify_all();
            break;
        }
        case Step::Preheat:
        case Step::Stir:
            start_print_on_screen("/mnt/path/part.vxm");
            ASSERT_TRUE(
                wait_log(r.step == Step::Preheat ? "[ preheat ] 开始" : "[ stir ] 开始", 60000))
                << log();
            done = stop_from(r.source);
            break;
    }
    EXPECT_TRUE(done) << "the stop of a start under way was not answered done";
    ASSERT_TRUE(start_over()) << log();
    expect_nothing_printed();
    if (r.step == Step::Stir) {
        EXPECT_TRUE(engine_->log_has("[ stir ] 结束: 使用者取消列印")) << log();
    }
    // From the printing screen home; a start stopped before it showed leaves the screen alone.
    bool screen_was_up = r.step != Step::HandOver && r.step != Step::StickCopy;
    ASSERT_TRUE(pump_until([&] { return screen_was_up ? home() : true; }, 60000)) << log();
    EXPECT_NE(ui_get_current_screen_id(), SCREEN_PRINTING);
    if (r.step == Step::StickCopy) {
        EXPECT_FALSE(fs::exists(root_ + "/mnt/printpath/printfile.vxm"));
        EXPECT_FALSE(fs::exists(root_ + "/mnt/printpath/.printfile.vxm.part"));
    }
    // The cloud is told of a cancel, which its link reports once the start has ended, with the
    // start's own figures: nothing printed, no time, its own start.
    {
        std::lock_guard<std::mutex> lk(told_lock);
        ASSERT_EQ(told.size(), 1u) << log();
        EXPECT_EQ(told[0].layers, 0);
        EXPECT_EQ(told[0].time_used, 0);
        EXPECT_GE(time_t(told[0].start_time), started);
        EXPECT_NE(told[0].path.find("part.vxm"), std::string::npos);
    }
    EXPECT_NE(drel_ota_get_print_id(), last_print) << "reported under the last print's id";
    EXPECT_EQ(mqtt.print_state.load(), STATE_STOP);
    EXPECT_NE(mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED, 0u);
    expect_the_next_start_prints();
}

// The printing screen is not up during the hand-over or the stick copy: its Stop is not there.
const StopRow kStops[] = {
    {"LanStopDuringTheHandOver", Source::Lan, Step::HandOver},
    {"PhoneStopDuringTheHandOver", Source::Phone, Step::HandOver},
    {"LanStopDuringTheFileCheck", Source::Lan, Step::FileCheck},
    {"PhoneStopDuringTheFileCheck", Source::Phone, Step::FileCheck},
    {"ScreenStopDuringTheFileCheck", Source::Screen, Step::FileCheck},
    {"LanStopDuringTheStickCopy", Source::Lan, Step::StickCopy},
    {"PhoneStopDuringTheStickCopy", Source::Phone, Step::StickCopy},
    {"LanStopDuringThePreheat", Source::Lan, Step::Preheat},
    {"PhoneStopDuringThePreheat", Source::Phone, Step::Preheat},
    {"ScreenStopDuringThePreheat", Source::Screen, Step::Preheat},
    {"LanStopDuringTheStir", Source::Lan, Step::Stir},
    {"PhoneStopDuringTheStir", Source::Phone, Step::Stir},
    {"ScreenStopDuringTheStir", Source::Screen, Step::Stir},
};
INSTANTIATE_TEST_SUITE_P(EverySourceAtEveryStep, StartStop, ::testing::ValuesIn(kStops),
                         CaseName());

// A stick print whose local copy is made ends before its first layer: the copy goes with the
// start, as it goes with a print's end, whatever ended it.
enum class EarlyEnd {
    LanStopInTheStir,
    PhoneStopInThePreheat,
    FileCheckFails,
    OverPressureInThePreheat,
    BoardSilentInThePreheat,
    FileRefused
};

struct EarlyEndRow {
    const char *name;
    EarlyEnd end;
    const char *settings;
    const char *reached;  // the log line of the step the start is in when it ends
};

void PrintTo(const EarlyEndRow &r, std::ostream *os) {
    *os << r.name;
}

class StickStartEarlyEnd : public PrintStartEdges,
                           public ::testing::WithParamInterface<EarlyEndRow> {};

TEST_P(StickStartEarlyEnd, RemovesTheLocalCopy) {
    const EarlyEndRow &r = GetParam();
    start_printer(r.settings);
    fs::create_directories(root_ + "/dev");
    std::ofstream(root_ + "/dev/sdb1");
    if (r.end == EarlyEnd::FileRefused) {
        fs::create_directories(root_ + "/vendor/udisk_sdb1");
        std::ofstream(root_ + "/vendor/udisk_sdb1/part.vxm") << std::string(4096, 'x');
    } else {
        // A layer's marker broken: the header passes, the check finds it.
        if (r.end == EarlyEnd::FileCheckFails) desc_.broken = VxmBreak::BadMarker;
        write_file("/vendor/udisk_sdb1/part.vxm");
        desc_.broken = VxmBreak::None;
    }
    print_handoff_storage_read = [](const char *, uint64_t *, uint64_t *, uint64_t *avail) {
        if (avail) *avail = uint64_t(8) << 30;
        return 0;
    };
    // The file screen's Print: the copy is made, then the printing screen starts the print.
    ASSERT_TRUE(print_start_accept("the file screen"));
    snprintf(printFilePath, sizeof printFilePath, "%s", "/vendor/udisk_sdb1/part.vxm");
    ui([] { print_prepare(); });
    ASSERT_TRUE(wait_log("复制完成", 60000)) << log();
    ASSERT_TRUE(wait_log(r.reached, 60000)) << log();
    // The file's checks end the start by themselves, perhaps already: the copy was made.
    if (r.end != EarlyEnd::FileRefused && r.end != EarlyEnd::FileCheckFails) {
        ASSERT_EQ(g_print_type, 2) << "the stick file was not copied";
        ASSERT_TRUE(fs::exists(root_ + "/mnt/printpath/printfile.vxm"));
    }
    switch (r.end) {
        case EarlyEnd::LanStopInTheStir:
            EXPECT_TRUE(stop_from(Source::Lan));
            break;
        case EarlyEnd::PhoneStopInThePreheat:
            EXPECT_TRUE(stop_from(Source::Phone));
            break;
        case EarlyEnd::OverPressureInThePreheat:
            boards_->report_error(0x2);
            break;
        case EarlyEnd::BoardSilentInThePreheat:
            boards_->mcu_silent = true;
            break;
        case EarlyEnd::FileRefused:
        case EarlyEnd::FileCheckFails:
            break;  // the file's checks end it
    }
    ASSERT_TRUE(start_over()) << log();
    expect_nothing_printed();
    EXPECT_FALSE(fs::exists(root_ + "/mnt/printpath/printfile.vxm")) << log();
    EXPECT_EQ(g_print_type, 0);
    if (r.end == EarlyEnd::BoardSilentInThePreheat) {
        boards_->mcu_silent = false;
        ASSERT_TRUE(board_caught_up()) << log();
        // Its "Mainboard Error" box holds the next start until it is answered.
        ASSERT_TRUE(answer_box("mcu_error_info")) << log();
    }
    // The over-pressure box holds the next start until it is answered; the check's error form
    // stays up.
    if (r.end == EarlyEnd::OverPressureInThePreheat || r.end == EarlyEnd::FileCheckFails) return;
    expect_the_next_start_prints();
}

const EarlyEndRow kEarlyEnds[] = {
    {"LanStopInTheStir", EarlyEnd::LanStopInTheStir, "vat_stir=1\n", "[ stir ] 开始"},
    {"PhoneStopInThePreheat", EarlyEnd::PhoneStopInThePreheat, "preheat=1\n", "[ preheat ] 开始"},
    {"FileCheckFails", EarlyEnd::FileCheckFails, "file_check=1\n", "[ file check ] 开始"},
    {"OverPressureInThePreheat", EarlyEnd::OverPressureInThePreheat, "preheat=1\n",
     "[ preheat ] 开始"},
    {"BoardSilentInThePreheat", EarlyEnd::BoardSilentInThePreheat, "preheat=1\n",
     "[ preheat ] 开始"},
    {"FileRefused", EarlyEnd::FileRefused, "", "file refused, the print does not start"},
};
INSTANTIATE_TEST_SUITE_P(EachEnd, StickStartEarlyEnd, ::testing::ValuesIn(kEarlyEnds), CaseName());

// The main board goes silent during the preparation: the wait ends at the heartbeat's stop flag
// instead of the wait's own limit, the start ends on the home page under the board's own
// "Mainboard Error" box and no other (nobody asked for a start just then), and once the board is
// heard again and its box answered, a start prints.
struct SilentRow {
    const char *name;
    const char *settings;
    const char *silent_after;  // the log line after which the board goes silent
    int report_ms;             // the board's pace (a slow one keeps the stir's strokes going)
    bool never_homes;          // the board never reports its homing done
};

class SilentBoard : public PrintStartEdges, public ::testing::WithParamInterface<SilentRow> {};

TEST_P(SilentBoard, EndsThePreparationAtTheStopFlagUnderTheBoardsOwnBox) {
    const SilentRow &r = GetParam();
    start_printer(r.settings, r.report_ms);
    if (r.never_homes) {
        BoardLevelingScript script = boards_->leveling_script();
        script.home_ms = -1;
        boards_->set_leveling_script(script);
    }
    EXPECT_EQ(lan_start("/local/part.vxm"), 0);
    ASSERT_TRUE(wait_log(r.silent_after, 60000)) << log();
    boards_->mcu_silent = true;
    // The heartbeat check comes within 15 s of program time; the stir's own limit is 300 s.
    const uint64_t silent_at = mono_ms();
    ASSERT_TRUE(start_over()) << log();
    EXPECT_LT(mono_ms() - silent_at, 60000u) << "the preparation waited out its own limit";
    expect_nothing_printed();
    // The start's end leaves the printing screen for home with whatever box it opens.
    ASSERT_TRUE(pump_until([] { return home() && box_shown("mcu_error_info"); }, 60000)) << log();
    EXPECT_FALSE(box_shown("busy_board_silent")) << "a start refusal nobody asked for";
    EXPECT_EQ(lan_start("/local/part.vxm"), 1) << "a start on a silent board";
    boards_->mcu_silent = false;
    ASSERT_TRUE(board_caught_up()) << log();  // a frame of the board came again
    // Its "Mainboard Error" box asks the user to restart the printer: heard again, the board
    // takes no start until the box is answered.
    ASSERT_TRUE(box_shown("mcu_error_info")) << log();
    EXPECT_EQ(lan_start("/local/part.vxm"), 1) << "a start under the main board's box";
    ASSERT_TRUE(answer_box("mcu_error_info"));
    expect_the_next_start_prints();
}

const SilentRow kSilences[] = {
    {"DuringTheStirsHoming", "vat_stir=1\n", "[ stir ] 尚未归零", 40, true},
    {"DuringTheStirsStrokes", "vat_stir=1\n", "[ stir ] 开始上下摆动", 1000, false},
    {"DuringThePreheat", "preheat=1\n", "[ preheat ] 开始", 40, false},
};
INSTANTIATE_TEST_SUITE_P(Preparation, SilentBoard, ::testing::ValuesIn(kSilences), CaseName());

// A board error that ends the printer's run (over-pressure, a motor fault) at each step of a
// start's preparation ends the start as an error with its cause: nothing printed, the stir's
// strokes stopped, the printer free, the cloud told of a cancel, the error's box up until its OK;
// and the next start prints.
enum class Fault { OverPressure, Motor };
struct BoardErrorRow {
    const char *name;
    Fault fault;
    Step step;
};

class StartBoardError : public PrintStartEdges,
                        public ::testing::WithParamInterface<BoardErrorRow> {
  protected:
    // The board's error report, handled here as the receive thread handles it (under the UI
    // lock, which this thread may hold).
    static void report_now(uint32_t flags) {
        uint8_t payload[4] = {uint8_t(flags >> 24), uint8_t(flags >> 16), uint8_t(flags >> 8),
                              uint8_t(flags)};
        BYTE f[FRAME_OVERHEAD + 4];
        board_frame_build(f, CH_MCU, 0x51, 0x01, KIND_ANSWER, payload, 4);
        error_status_parse(f, 0);
    }
    // The plate's moves the board was told (stops, positions and offsets left out).
    int moves() {
        int n = 0;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == 0x70 && f.kind() != 0xFF && f.sub() != 0x07 &&
                f.sub() != 0x80 && f.sub() != 0x81)
                ++n;
        return n;
    }
};

TEST_P(StartBoardError, EndsTheStartAsAnErrorWithItsCauseAndNothingPrinted) {
    const BoardErrorRow &r = GetParam();
    const bool motor = r.fault == Fault::Motor;
    const char *info = motor ? "motor_error_info" : "overpressure_info";
    const char *settings = r.step == Step::FileCheck ? "file_check=1\n"
                           : r.step == Step::Preheat ? "preheat=1\n"
                                                     : "vat_stir=1\n";
    // A slow board keeps the stir's strokes going while the error comes.
    start_printer(settings, r.step == Step::Stir ? 1000 : 40);
    if (r.step == Step::FileCheck) {
        // The check's thread cannot end while the UI lock is held: the error comes during it.
        pthread_mutex_lock(&mutex);
        start_print_on_screen("/mnt/path/part.vxm");
        EXPECT_TRUE(engine_->log_has("[ file check ] 开始")) << log();
        report_now(motor ? 0x4 : 0x2);
        pthread_mutex_unlock(&mutex);
    } else {
        start_print_on_screen("/mnt/path/part.vxm");
        ASSERT_TRUE(
            wait_log(r.step == Step::Preheat ? "[ preheat ] 开始" : "[ stir ] 开始上下摆动", 60000))
            << log();
        ASSERT_TRUE(boards_->control(motor ? "board-error=motor" : "board-error=over-pressure"));
    }
    ASSERT_TRUE(start_over()) << log();
    expect_nothing_printed();
    EXPECT_EQ(his_file_state(), ePRINT_ERROR);
    EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_MOVE_ABNORMAL);
    EXPECT_EQ(mqtt.print_state.load(), STATE_STOP);
    EXPECT_NE(mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED, 0u);
    ASSERT_TRUE(pump_until([&] { return home() && box_shown(info); }, 60000)) << log();
    if (r.step == Step::Stir) {
        EXPECT_FALSE(engine_->log_has("全部完成")) << log();
        // The stir's end names the fault, not a stop of the user's.
        EXPECT_TRUE(
            engine_->log_has(motor ? "[ stir ] 结束: 电机故障" : "[ stir ] 结束: 压力值超限"))
            << log();
        EXPECT_FALSE(engine_->log_has("使用者取消列印")) << log();
        // No stroke after the stop.
        ASSERT_TRUE(board_caught_up()) << log();
        const int told = moves();
        run_program_ms(5000);
        ASSERT_TRUE(board_caught_up()) << log();
        EXPECT_EQ(moves(), told);
    }
    // The box's OK, then the next start.
    ASSERT_TRUE(answer_box(info));
    expect_the_next_start_prints();
}

const BoardErrorRow kBoardErrors[] = {
    {"OverPressureDuringTheFileCheck", Fault::OverPressure, Step::FileCheck},
    {"MotorFaultDuringTheFileCheck", Fault::Motor, Step::FileCheck},
    {"OverPressureDuringThePreheat", Fault::OverPressure, Step::Preheat},
    {"MotorFaultDuringThePreheat", Fault::Motor, Step::Preheat},
    {"OverPressureDuringTheStir", Fault::OverPressure, Step::Stir},
    {"MotorFaultDuringTheStir", Fault::Motor, Step::Stir},
};
INSTANTIATE_TEST_SUITE_P(EveryKindAtEveryStep, StartBoardError, ::testing::ValuesIn(kBoardErrors),
                         CaseName());

// A LAN start records a time-lapse with the setting on and a camera there, whatever the start
// before it left (here the zonal test's or the program's start: none).
TEST_F(PrintStartEdges, ALanStartRecordsATimeLapseWithTheSettingOn) {
    start_printer("");
    timelapse_open = 0;
    EXPECT_EQ(lan_start("/local/part.vxm"), 0);
    ASSERT_TRUE(wait_reported(COMPLETE, 120000, 10)) << log();
    EXPECT_EQ(g_opened.load(), 1) << "the LAN start recorded no time-lapse";
}

// The board's end of a print as it stood when the stop first waited on the camera, -1 before.
BoardSim *g_stop_boards;
std::atomic<int> g_terminates_at_camera_wait{-1};

// A LAN stop while the camera hangs: the board is told to end the print (its job, and with it
// the UV) before the stop waits on the camera for the video's last frame; the wait is bounded
// and the print ends.
TEST_F(PrintStartEdges, ALanStopEndsTheBoardsJobBeforeItWaitsOnTheCamera) {
    desc_.layers = 40;
    desc_.shapes.back().last_layer = 40;
    start_printer("");
    g_stop_boards = boards_.get();
    g_terminates_at_camera_wait = -1;
    // A hung camera: its stream never comes on.
    print_events.camera_timelapse_stream_on = [] {
        int unset = -1;
        g_terminates_at_camera_wait.compare_exchange_strong(unset,
                                                            g_stop_boards->count(0, 0x72, 0x0A));
        return false;
    };
    EXPECT_EQ(lan_start("/local/part.vxm"), 0) << log();
    ASSERT_TRUE(pump_until([this] { return layers_told() >= 3; }, 120000)) << log();
    EXPECT_TRUE(stop_from(Source::Lan)) << log();
    ASSERT_TRUE(start_over()) << log();
    EXPECT_GE(g_terminates_at_camera_wait.load(), 1)
        << "the stop waited on the camera before the board was told to end the print\n"
        << log();
    EXPECT_TRUE(engine_->log_has("wait camera stream timeout")) << log();
    ASSERT_FALSE(finalized().empty());
    EXPECT_EQ(finalized().back().state, ePRINT_CANCEL);
}

// A stop from the LAN or the phone while no print is under way: whatever holds the light or the
// plate is told to end (the UV off and the plate stopped at once; a holder whose run is its
// screen leaves it for the home page, a worker's run sees the stop), and its own way out lets
// go; an update and the power-loss offer are refused, named in the log. The LAN's answer says
// which (Ack 0 ended, Ack 1 refused, or idle while nothing holds the printer); the phone gets no
// answer to a stop. Nothing of it is a print: the cloud's print state stays as it was.
struct HolderStopRow {
    const char *name;
    hw_holder_t who;  // HW_NONE: nothing holds the printer
    unsigned drives;
    screen_id_t screen;  // where it runs
    bool leaves;         // its run is its screen: ended, the screen is left for home
    Source source;
    bool ended;  // false: refused (or idle)
};

class HolderStop : public PrintStartEdges, public ::testing::WithParamInterface<HolderStopRow> {};

TEST_P(HolderStop, EndsWhatHoldsThePrinterOrIsRefusedNamingIt) {
    const HolderStopRow &r = GetParam();
    start_printer("");
    ui([&r] { ui_LoadScreen(r.screen, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    ASSERT_EQ(ui_get_current_screen_id(), r.screen);
    if (r.who != HW_NONE) {
        ASSERT_TRUE(hw_owner_take(r.who, r.drives));
    }
    ASSERT_TRUE(board_caught_up()) << log();
    boards_->clear_received();
    const int state_before = mqtt.print_state.load();
    const bool answered_done = stop_from(r.source);
    if (r.source == Source::Lan) {
        EXPECT_EQ(answered_done, r.ended) << "the LAN's answer";
    }
    const char *name = hw_holder_name(r.who);
    const std::string by = r.source == Source::Lan ? "the LAN" : "the cloud";
    if (r.ended) {
        EXPECT_TRUE(hw_owner_stop_asked(r.who)) << "its worker is not told";
        EXPECT_TRUE(
            engine_->log_has(std::string("[ owner ] ") + name + " ended by a stop from " + by))
            << log();
    } else if (r.who != HW_NONE) {
        EXPECT_FALSE(hw_owner_stop_asked(r.who));
        EXPECT_TRUE(hw_owner_holds(r.who)) << "a holder that must not be cut was cut";
        EXPECT_TRUE(engine_->log_has("[ owner ] stop from " + by + " refused: " + name)) << log();
    }
    // At once: the UV off and the plate stopped, as far as the holder drives them.
    ASSERT_TRUE(board_caught_up()) << log();
    const bool light = r.ended && (r.drives & HW_DRIVES_LIGHT);
    const bool plate = r.ended && (r.drives & HW_DRIVES_PLATE);
    EXPECT_EQ(boards_->count(0, 0x71, 0x02, 0x00), light ? 1 : 0) << "the UV off";
    EXPECT_EQ(boards_->count(0, 0x70, 0x07, 0x00), plate ? 1 : 0) << "the plate's stop";
    EXPECT_EQ(mqtt.print_state.load(), state_before) << "told as a print's stop";
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    // A screen whose run was ended is left for home; any other stays with its way on.
    run_program_ms(300);
    EXPECT_EQ(ui_get_current_screen_id(), r.ended && r.leaves ? SCREEN_MAINPAGE : r.screen);
    if (r.who == HW_NONE) return;
    // Its own way out puts the rest back and lets go; the printer takes a print again.
    hw_owner_end(r.who);
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 120000)) << log();
    EXPECT_FALSE(hw_owner_stop_asked(r.who));
    EXPECT_EQ(lan_start("/local/part.vxm"), 0) << log();
    ASSERT_TRUE(wait_reported(COMPLETE, 120000, 10)) << log();
}

std::vector<HolderStopRow> holder_stop_rows() {
    constexpr unsigned L = HW_DRIVES_LIGHT, P = HW_DRIVES_PLATE, H = HW_DRIVES_HEAT,
                       F = HW_DRIVES_FANS;
    const struct {
        const char *name;
        hw_holder_t who;
        unsigned drives;
        screen_id_t screen;
        bool leaves, ended;
    } holders[] = {
        {"Nothing", HW_NONE, 0, SCREEN_MAINPAGE, false, false},
        {"ResumeOffer", HW_RESUME_OFFER, 0, SCREEN_MAINPAGE, false, false},
        {"VatCleaning", HW_VAT_CLEANING, L | F, SCREEN_VAT_CLEANING, false, true},
        {"ManualLeveling", HW_MANUAL_LEVELING, P, SCREEN_MANUAL_LEVELING, true, true},
        {"LevelingCheck", HW_LEVELING_CHECK, P, SCREEN_LEVEL_DETECT, true, true},
        {"ZAxis", HW_Z_AXIS, P, SCREEN_CONTROL, true, true},
        {"LcdTest", HW_LCD_TEST, L | F, SCREEN_LCDTEST, false, true},
        {"LightTest", HW_LIGHT_TEST, L, SCREEN_MAINPAGE, false, true},
        {"ConnectionCheck", HW_CONNECTION_CHECK, L | H | F, SCREEN_HARDWARE_TESTING, false, true},
        {"SelfTest", HW_SELF_TEST, H | F | L, SCREEN_TEST, false, true},
        {"StrainTest", HW_STRAIN_TEST, P, SCREEN_HARDWARE_TESTING, true, true},
        {"FpgaResetTest", HW_FPGA_RESET_TEST, L | F, SCREEN_HARDWARE_TESTING, false, true},
        {"FactoryTest", HW_FACTORY_TEST, HW_DRIVES_ALL, SCREEN_HARDWARE_TESTING, true, true},
        {"RemoteMove", HW_REMOTE_MOVE, P, SCREEN_MAINPAGE, false, true},
        {"Update", HW_UPDATE, L, SCREEN_SYSTEM_UPDATE, false, false},
    };
    static std::vector<std::string> names;
    names.reserve(2 * std::size(holders));
    std::vector<HolderStopRow> out;
    for (const auto &h : holders)
        for (Source source : {Source::Lan, Source::Phone}) {
            names.push_back(std::string(source == Source::Lan ? "LanStop" : "PhoneStop") + "While" +
                            h.name);
            out.push_back(
                {names.back().c_str(), h.who, h.drives, h.screen, h.leaves, source, h.ended});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryHolder, HolderStop, ::testing::ValuesIn(holder_stop_rows()),
                         CaseName());
}  // namespace
