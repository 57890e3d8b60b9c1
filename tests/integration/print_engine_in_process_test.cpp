// Prints with the engine in this process, where a test needs to drive what the running program
// cannot be asked from outside: the program's clock stepped past the board-report wait limit,
// and the restart after a power cut that takes the resume offer as the cloud would.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <atomic>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "app/main_timers.h"
#include "app/wiring.h"
#include "machine/board/board_replies.h"
#include "core/print_state.h"
#include "files/history_db.h"
#include "files/png_read.h"
#include "files/print_history.h"
#include "machine/print/print_file.h"  // VXM_Main_Obj
#include "machine/print/print_job.h"
#include "machine/print/print_record.h"
#include "network/sdcp/sdcp_handlers.h"
#include "platform/usb_stick.h"
#include "printing/print_controls.h"
#include "printing/print_resume_offer.h"
#include "printing/ui_mainpage.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/ui_record.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/engine_in_process.h"
#include "support/gpio_faults.h"

namespace {
// Layer numbers the board was told (72 03), in order. A sync the board answered late (a loaded
// machine) is sent again: the repeat right behind it is the same telling.
std::vector<int> told_layers(BoardSim &b) {
    std::vector<int> out;
    for (const SimFrame &f : b.received())
        if (f.channel() == 0 && f.group() == 0x72 && f.sub() == 0x03 && f.kind() != 0xFF &&
            f.len() >= 4) {
            int layer = int(f.payload()[0]) << 24 | f.payload()[1] << 16 | f.payload()[2] << 8 |
                        f.payload()[3];
            if (out.empty() || out.back() != layer) out.push_back(layer);
        }
    return out;
}
}  // namespace

using PrintEngineInProcess = InProcessPrint;

namespace {
// The stepped clock, with a record of the printing thread's sleeps: the status each was made in,
// whether the board had been told a layer yet, and its length. Never destroyed: the printing
// thread may still sleep through it after its test.
class PrintingThreadSleeps : public Clock {
  public:
    struct Sleep {
        int status;
        int told;
        uint64_t ms;
    };
    static PrintingThreadSleeps &installed() {
        static PrintingThreadSleeps *c = new PrintingThreadSleeps(test_stepped_clock());
        {
            std::lock_guard<std::mutex> lk(c->m_);
            c->sleeps_.clear();
        }
        clock_install(c);
        return *c;
    }
    uint64_t monotonic_ns() override { return inner_.monotonic_ns(); }
    void sleep_ns(uint64_t ns) override {
        char name[16] = "";
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (strcmp(name, "printing") == 0) {
            std::lock_guard<std::mutex> lk(m_);
            sleeps_.push_back({G_EnumZVQDLPPrintPrintStatus.load(),
                               int(VXM_Main_Obj.CurrentLayerNumber.load()), ns / 1'000'000});
        }
        inner_.sleep_ns(ns);
    }
    std::vector<Sleep> sleeps() {
        std::lock_guard<std::mutex> lk(m_);
        return sleeps_;
    }

  private:
    explicit PrintingThreadSleeps(SteppedClock &inner) : inner_(inner) {}
    SteppedClock &inner_;
    std::mutex m_;
    std::vector<Sleep> sleeps_;
};
}  // namespace

// The printing thread acts on the change to PRINTING that ends the preparation at once: the
// first layer's image goes out without a pass's wait before it.
TEST_F(PrintEngineInProcess, TheFirstLayerStreamsAsSoonAsThePreparationHasEnded) {
    start_sims();
    start_engine();
    PrintingThreadSleeps &clock = PrintingThreadSleeps::installed();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 1; }, 60000)) << log();
    std::vector<PrintingThreadSleeps::Sleep> sleeps = clock.sleeps();
    clock_install(&test_stepped_clock());
    ASSERT_FALSE(sleeps.empty());  // the preparation's own waits were seen
    // The pauses of the stream's wait for the FPGA's busy line are a few milliseconds.
    for (const PrintingThreadSleeps::Sleep &s : sleeps)
        EXPECT_FALSE(s.status == PRINTING && s.told == 0 && s.ms >= 100)
            << "a " << s.ms << " ms sleep in PRINTING before the first layer was told";
}

// The preparation shows the print's progress light at its start; the first layer is not held up
// by showing the same again (two frames a line spacing apart) once the preparation has ended.
TEST_F(PrintEngineInProcess, TheProgressLightIsShownOnceBeforeTheFirstLayer) {
    start_sims();
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 1; }, 60000)) << log();
    int lights = 0;
    for (const SimFrame &f : boards_->received()) {
        if (f.channel() != 0 || f.kind() == 0xFF) continue;
        if (f.group() == 0x72 && f.sub() == 0x03) break;  // the first layer told
        if (f.group() == 0x73 && f.sub() == 0x04) ++lights;
    }
    EXPECT_EQ(lights, 1) << log();
}

TEST_F(PrintEngineInProcess, AMissingExposureReportEndsTheWaitAtItsLimitAndThePrintGoesOn) {
    start_sims(40, 200);  // heartbeats often enough for the faster clock below
    start_engine();
    print_state_set_time(0, 12345);  // an estimate the print will not take
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    boards_->drop_exposure_done = 1;  // the next layer's exposure is never reported done
    // The limit of a layer wait is at least a minute of program time: the clock is stepped
    // 40 ms a pass until the wait gives up.
    ASSERT_TRUE(pump_until([&] { return engine_->log_has("[ timeout ] 曝光等待超时"); }, 90000, 40))
        << log();
    ASSERT_TRUE(wait_reported(COMPLETE, 120000, 10)) << log();
    expect_road({PREPARE_PRINT, PRINTING, STOP_HAND, STOPING, STOPPED, COMPLETE});
    // The step went on as if the board had reported: every layer was told once, in order.
    std::vector<int> told = told_layers(*boards_);
    ASSERT_EQ(told.size(), desc_.layers);
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], int(i + 1));
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].layers, int(desc_.layers));  // every layer, not the preview's count
    EXPECT_EQ(log().find("移动等待超时"), std::string::npos);
    // A completed print's total is the time it took, for every reader of the record.
    print_state_t state = print_state_snapshot();
    EXPECT_EQ(state.time_total_s, state.time_used_s);
}

// A layer whose reports never came ends its waits at their limits; a report of it that comes
// late, before the next layer is told, is not that next layer's: its image stays on the LCD
// until the board has reported its own exposure done.
TEST_F(PrintEngineInProcess, ALateExposureReportDoesNotEndTheNextLayersWait) {
    start_sims(40, 200);
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    boards_->drop_layer_reports = 1;  // the next layer is never reported exposed nor moved
    ASSERT_TRUE(pump_until([&] { return engine_->log_has("[ timeout ] 曝光等待超时"); }, 90000, 40))
        << log();
    // Its exposure report, late: the printer is still waiting for the layer's move.
    const int answers = boards_->count(0, 0x72, 0x05, 0xFF);
    boards_->send_frame(0, 0x72, 0x05, 0x00);
    ASSERT_TRUE(pump_until([&] { return boards_->count(0, 0x72, 0x05, 0xFF) > answers; }, 5000))
        << log();
    const int told = layers_told();
    ASSERT_TRUE(pump_until([&] { return layers_told() > told; }, 90000, 40)) << log();
    ASSERT_TRUE(wait_reported(COMPLETE, 120000, 10)) << log();
    // After the layer told next, its own exposure report comes before the image after it.
    uint64_t told_at = 0, exposed_at = 0;
    int tells = 0;
    for (const SimFrame &f : boards_->received()) {
        if (f.channel() != 0 || f.group() != 0x72) continue;
        if (f.sub() == 0x03 && f.kind() != 0xFF && ++tells == told + 1) told_at = f.ms * 1000;
        if (told_at && !exposed_at && f.sub() == 0x05 && f.kind() == 0xFF) exposed_at = f.ms * 1000;
    }
    ASSERT_NE(exposed_at, 0u);
    for (const FpgaPattern &p : fpga_->patterns())
        if (p.kind == FpgaPattern::IMAGE && p.us > told_at) {
            EXPECT_GT(p.us, exposed_at) << "the next image went out during the exposure";
            break;
        }
}

TEST_F(PrintEngineInProcess,
       AnImageErrorThatPersistsIsResentThirtyTimesThenStopsThePrintWithTheFileError) {
    start_sims(40, 200);
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    int told = layers_told();
    FpgaFaults f;
    f.error_low_after_blocks = 1;  // every image from now on fails at its end
    fpga_->set_faults(f);
    // Each error costs an FPGA reset of most of a second: the clock is stepped 10 ms a pass.
    ASSERT_TRUE(wait_reported(IDLE, 120000, 10)) << log();
    std::string l = log();
    EXPECT_NE(l.find("超时/错误erro = 30 "), std::string::npos);
    EXPECT_EQ(l.find("超时/错误erro = 31 "), std::string::npos);
    expect_road({PRINTING, STOP_HAND, STOPING, STOPPED, IDLE});
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_ERROR);
    EXPECT_EQ(finalized()[0].reason, PRINT_CAUSE_FILE_ERROR);
    EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_FILE_ERROR);
    // The layer whose image never arrived was not told to the board.
    EXPECT_EQ(layers_told(), told);
    EXPECT_EQ(his_file.fileState, ePRINT_ERROR);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
}

TEST_F(
    PrintEngineInProcess,
    ARestartAfterAPowerCutOffersTheResumeOnceHomeWasShownAndConfirmFinishesFromTheRecordedLayer) {
    start_sims(60);
    std::string file = write_file("/mnt/path/part.vxm");
    {
        // The print runs in the real program, which the power cut kills.
        ChildProcess app({build_path("src/glintpanel"), "--root", root_, "--print", file},
                         {"PRINTER_ETH_IF=lo", "PRINTER_TEST_PRINT_DELAY_MS=2500",
                          "PRINTER_SDCP_TCP_PORT=0", "PRINTER_SDCP_UDP_PORT=0"},
                         root_ + "/app.out");
        // The program's start (its fonts) is slow under the sanitizers on a busy machine.
        ASSERT_TRUE(wait_until(
            [&] {
                std::ifstream in(root_ + "/tmp/logs/app.log");
                std::string all((std::istreambuf_iterator<char>(in)), {});
                return all.find("openUart mIsOpen") != std::string::npos;
            },
            120000));
        ASSERT_TRUE(wait_until([&] { return boards_->kept_layer() >= 2; }, 120000));
        app.signal(SIGKILL);
        ASSERT_NE(app.wait(5000), -1);
    }
    int kept = boards_->kept_layer();
    ASSERT_GE(kept, 2);
    ASSERT_LT(kept, int(desc_.layers));
    ASSERT_TRUE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
    std::filesystem::remove(root_ + "/tmp/logs/app.log");
    boards_->clear_received();

    // The heater timer of the program makes the resume offer once the home page was shown.
    app_wire_events();
    // The resume hands the print over through the printing screen.
    ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing, &g_ui_printing.screen_Printing);
    start_engine([] { main_timers_create(0); }, main_timers_delete);
    // The real history behind the engine's hooks, as the killed program had it.
    print_events.print_history_prepare_context = print_history_prepare_context;
    print_events.print_history_begin = print_history_begin;
    print_events.print_history_finalize = [](int state, int layers, int reason) {
        print_history_finalize(state, layers, reason);
    };
    ASSERT_TRUE(pump_until([&] { return resume_print_layer.load() == kept; }, 60000)) << log();
    // Not before the home page was shown, however long the heater timer runs.
    ASSERT_TRUE(pump_until([] { return heater_alive.load(); }, 60000)) << log();
    pump_until([] { return false; }, 3000);
    EXPECT_FALSE(engine_->log_has("[ resume ] power-loss resume offer")) << log();
    start_up_done = 1;
    // The offer waits for the board link (the heater timer runs only once it is alive).
    ASSERT_TRUE(wait_log("[ resume ] power-loss resume offer", 60000)) << log();
    int offer = message_box_find_by_info(lv_i18n_get_text("resume_info"));
    ASSERT_GE(offer, 0) << log();
    lv_event_send(guider_ui.msgbox[offer].btn_right, LV_EVENT_CLICKED, nullptr);  // Resume
    ASSERT_TRUE(wait_reported(COMPLETE, 120000)) << log();
    expect_road({RESUME_PRINT, PRINTING, STOP_HAND, STOPING, STOPPED, COMPLETE});
    EXPECT_GE(boards_->count(0, 0x51, 0x03), 1);  // the board was told to resume
    // The board was told the layers after the recorded one, each once.
    std::vector<int> told = told_layers(*boards_);
    ASSERT_EQ(told.size(), desc_.layers - size_t(kept));
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], kept + 1 + int(i));
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
    // History holds the one print: the row the cut left, finished by the resume.
    ASSERT_TRUE(wait_log("[history] finalize id=", 60000)) << log();
    int n = 0;
    FileRecord *rows = get_all_files(&n);
    ASSERT_EQ(n, 1) << log();
    EXPECT_EQ(rows[0].fileState, ePRINT_COMPLETE);
    EXPECT_EQ(rows[0].already_layer, int(desc_.layers));
    free(rows);
}

// A power-loss resume that fails (its record is of another version of the file) uses the
// request up: the next ordinary start prints the whole file from the first layer.
TEST_F(PrintEngineInProcess, AFailedResumeLeavesNothingForTheNextStart) {
    start_sims();
    start_engine();
    print_events.resume_failed_box = [](int, int, float) {};
    std::string file = write_file("/mnt/path/part.vxm");
    resume_print_data = resume_print_data_t{};
    snprintf(resume_print_data.path, sizeof resume_print_data.path, "%s", file.c_str());
    resume_print_data.print_para.total_layer = uint16_t(desc_.layers + 10);
    ASSERT_EQ(resume_print_data_save(), 1);
    resume_print_layer = 3;  // as the board's power-loss report leaves them
    resume_print_need = 1;
    resume_print_from_file = 0;
    start_print(file);
    ASSERT_TRUE(wait_log("[ resume print failed ] record of", 20000)) << log();
    ASSERT_TRUE(pump_until([] { return !print_thread_running(); }, 30000)) << log();
    const int told_before = layers_told();
    // The failed resume, too, ended on the completion page.
    std::vector<int> before = statuses();
    const int completes = int(std::count(before.begin(), before.end(), COMPLETE));
    start_print(file);
    ASSERT_TRUE(wait_reported(COMPLETE, 40000, 1, completes + 1)) << log();
    EXPECT_EQ(layers_told() - told_before, int(desc_.layers)) << log();
    std::vector<int> seen = statuses();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), RESUME_PRINT), 1) << log();
}

TEST_F(PrintEngineInProcess, ARefusedFileSendsNothingLeavesTheStatusIdleAndShowsTheFileError) {
    start_sims();
    start_engine();
    static int notices;
    notices = 0;
    print_events.print_notice_box = [](const char *, const char *) { ++notices; };
    desc_.params.layer_thickness = NAN;
    std::string file = write_file("/mnt/path/nan.vxm");
    // The start-up's own frames go first (its last is the Z offset query).
    ASSERT_TRUE(pump_until([&] { return boards_->count(0, 0x70, 0x81) >= 1; }, 60000));
    ASSERT_TRUE(board_caught_up()) << log();
    boards_->clear_received();
    unsigned images = fpga_->images();
    start_print(file);
    pump_until([] { return false; }, 1500);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_TRUE(statuses().empty());
    // Only the routine traffic: answers, heartbeats and the temperature poll.
    for (const SimFrame &f : boards_->received())
        EXPECT_TRUE(f.kind() == 0xFF || (f.group() == 0x64 && f.sub() == 0x01))
            << "sent " << std::hex << int(f.group()) << " " << int(f.sub());
    EXPECT_EQ(fpga_->images(), images);
}

TEST_F(PrintEngineInProcess, AStoppedPrintLeavesOneCancelledRowWithItsPicture) {
    start_sims();
    start_engine();
    // The real history behind the engine's hooks.
    print_events.print_history_prepare_context = print_history_prepare_context;
    print_events.print_history_begin = print_history_begin;
    print_events.print_history_finalize = [](int state, int layers, int reason) {
        print_history_finalize(state, layers, reason);
    };
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    ASSERT_GT(print_history_active_id(), 0);
    int begun = print_history_get_active_begin_time();
    // The stop as the LAN slicer link asks for it.
    pump_until(
        [] {
            printing_stop_event();
            return true;
        },
        60000);
    ASSERT_TRUE(wait_log("[history] finalize id=", 120000)) << log();
    EXPECT_EQ(print_history_active_id(), 0);
    EXPECT_EQ(print_history_get_active_begin_time(), 0);
    int n = 0;
    FileRecord *rows = get_all_files(&n);
    ASSERT_EQ(n, 1);
    FileRecord r = rows[0];
    free(rows);
    EXPECT_STREQ(r.fileName, "part.vxm");
    EXPECT_EQ(r.fileState, ePRINT_CANCEL);
    EXPECT_EQ(r.begin_time, begun);
    EXPECT_GE(r.end_time, r.begin_time);
    EXPECT_EQ(r.error_reason, 0);
    EXPECT_GE(r.already_layer, 1);
    EXPECT_LT(r.already_layer, int(desc_.layers));
    EXPECT_EQ(r.total_weight_g, double(desc_.params.total_weight));
    EXPECT_EQ(std::string(r.thumbnail_path), "thumbnails/thumb_" + std::to_string(r.id) + ".png");
    PngPicture pic = png_read_rgba(root_ + "/mnt/" + r.thumbnail_path);
    EXPECT_EQ(pic.width, 395);
    EXPECT_EQ(pic.height, 300);
}

namespace {
// The history begin behind the engine's hook, held until the test lets it go; it notes the
// thread it ran on. Never destroyed: a held worker may still wait while the test program ends.
struct HeldBegin {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    bool entered = false;
    std::string thread;
};
HeldBegin &held_begin() {
    static HeldBegin *h = new HeldBegin;
    return *h;
}
int held_history_begin(int start_layer) {
    HeldBegin &h = held_begin();
    {
        std::unique_lock<std::mutex> lk(h.m);
        char name[16] = "";
        pthread_getname_np(pthread_self(), name, sizeof name);
        h.thread = name;
        h.entered = true;
        // Bounded only so that a start that waits for it on the test's own thread ends.
        h.cv.wait_for(lk, std::chrono::seconds(30), [&h] { return h.released; });
    }
    return print_history_begin(start_layer);
}
void release_held_begin() {
    {
        std::lock_guard<std::mutex> lk(held_begin().m);
        held_begin().released = true;
    }
    held_begin().cv.notify_all();
}
}  // namespace

// The history row is begun beside the preparation, off the thread that starts the print; the
// resume record and the first layer wait for it, so a power cut or the board's first layer finds
// the row whole, with its picture.
TEST_F(PrintEngineInProcess, TheFirstLayerIsToldOnlyOnceTheHistoryRowAndTheResumeRecordAreWhole) {
    start_sims();
    start_engine();
    {
        std::lock_guard<std::mutex> lk(held_begin().m);
        held_begin().released = held_begin().entered = false;
        held_begin().thread.clear();
    }
    struct Release {
        ~Release() { release_held_begin(); }
    } release_at_end;
    print_events.print_history_prepare_context = print_history_prepare_context;
    print_events.print_history_begin = held_history_begin;
    print_events.print_history_finalize = [](int state, int layers, int reason) {
        print_history_finalize(state, layers, reason);
    };
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until(
        [] {
            std::lock_guard<std::mutex> lk(held_begin().m);
            return held_begin().entered;
        },
        60000))
        << log();
    {
        std::lock_guard<std::mutex> lk(held_begin().m);
        EXPECT_EQ(held_begin().thread, "history-begin");
    }
    // The preparation hands the job to the board meanwhile, and then waits for the row.
    ASSERT_TRUE(pump_until([&] { return boards_->count(0, 0x72, 0x02) >= 1; }, 60000)) << log();
    run_program_ms(3000);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PREPARE_PRINT);
    EXPECT_EQ(layers_told(), 0);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/customer/resume_print.dat"));
    release_held_begin();
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 1; }, 60000)) << log();
    EXPECT_EQ(std::filesystem::file_size(root_ + "/customer/resume_print.dat"), 364u);
    int id = print_history_active_id();
    ASSERT_GT(id, 0) << log();
    int n = 0;
    FileRecord *rows = get_all_files(&n);
    ASSERT_EQ(n, 1);
    FileRecord r = rows[0];
    free(rows);
    EXPECT_EQ(r.id, id);
    EXPECT_STREQ(r.fileName, "part.vxm");
    EXPECT_EQ(r.total_weight_g, double(desc_.params.total_weight));
    EXPECT_EQ(std::string(r.thumbnail_path), "thumbnails/thumb_" + std::to_string(id) + ".png");
    EXPECT_TRUE(std::filesystem::exists(root_ + "/mnt/" + r.thumbnail_path));
}

// Noise on the board line, sent every 250 ms while a print runs.
struct LineNoiseCase {
    const char *name;
    std::vector<uint8_t> (*noise)(int round);
};

class PrintUnderLineNoise : public InProcessPrint,
                            public ::testing::WithParamInterface<LineNoiseCase> {};

TEST_P(PrintUnderLineNoise, ThePrintCompletes) {
    start_sims();
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    auto next = std::chrono::steady_clock::now();
    int round = 0;
    bool done = pump_until(
        [&] {
            if (std::chrono::steady_clock::now() >= next) {
                boards_->send_raw(GetParam().noise(round++));
                next += std::chrono::milliseconds(250);
            }
            std::vector<int> s = statuses();
            return std::find(s.begin(), s.end(), COMPLETE) != s.end();
        },
        120000, 10);  // the noise keeps a loaded machine busy: 10 ms of program time a pass
    ASSERT_TRUE(done) << log();
    std::vector<int> told = told_layers(*boards_);
    ASSERT_EQ(told.size(), desc_.layers);
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
}

std::vector<uint8_t> random_bytes(int round, size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t seed = 2654435761u * uint32_t(round + 1);
    for (auto &c : b) {
        seed = seed * 1103515245u + 12345u;
        c = uint8_t(seed >> 16);
    }
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PrintUnderLineNoise,
    ::testing::Values(LineNoiseCase{"RandomGarbage", [](int r) { return random_bytes(r, 64); }},
                      LineNoiseCase{"BadChecksums",
                                    [](int) {
                                        // An exposure-done report whose checksum is wrong.
                                        std::vector<uint8_t> f = {0xEB, 0x90, 0, 0, 1, 0,   0,
                                                                  0,    0x72, 5, 0, 0, 0x00};
                                        return f;
                                    }},
                      LineNoiseCase{"Flood", [](int r) { return random_bytes(r, 1500); }},
                      LineNoiseCase{"FakeLongHeads",
                                    [](int) {
                                        return std::vector<uint8_t>{0xEB, 0x90, 0x03, 0xE8, 0x01};
                                    }},
                      LineNoiseCase{"JunkBetweenFrames",
                                    [](int) {
                                        return std::vector<uint8_t>{0x00, 0xEB, 0x55, 0x90, 0xEB};
                                    }}),
    CaseName());

TEST_F(PrintEngineInProcess, AMainBoardThatFallsSilentEndsThePrintWithTheBoardError) {
    start_sims();
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    boards_->stop();  // no heartbeat, no report from here on
    // The watchdog waits 15 s of program time: the clock is stepped 20 ms a pass.
    ASSERT_TRUE(wait_reported(IDLE, 120000, 20)) << log();
    expect_road({PRINTING, STOP_HAND, STOPING, STOPPED, IDLE});
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_ERROR);
    EXPECT_EQ(finalized()[0].reason, PRINT_CAUSE_ERROR);
    EXPECT_EQ(print_state_get_error_cause(), PRINT_CAUSE_ERROR);
    EXPECT_TRUE(pump_until([] { return !print_thread_running(); }, 60000));
}

// A LAN start of a file on the stick whose stick is pulled during the stir: the print proper
// stops at its first layer as the layers' own check stops it, with the stick's cause and before
// the board is told any layer, not as a file to slice again.
TEST_F(PrintEngineInProcess, AStickPulledDuringTheStirStopsThePrintAsAStickRemoved) {
    std::ofstream(root_ + "/customer/config.txt")
        << "cfg_version=1\nfirst_use=0\nvat_stir=1\nfile_check=0\n";
    std::filesystem::create_directories(root_ + "/dev");
    std::ofstream(root_ + "/dev/sdb1");
    const std::string file = write_file("/vendor/udisk_sdb1/part.vxm");
    start_sims();
    start_engine();
    usb_status = eUSB_ON;
    ASSERT_TRUE(as_peer([] { return print_start_accept("the LAN"); }));
    sdcp_start_ctx_t ctx{};
    snprintf(ctx.path, sizeof ctx.path, "%s", file.c_str());
    ctx.print_type = 1;
    ui([&] {
        ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing,
                           &g_ui_printing.screen_Printing);
        sdcp_start_print_async_cb(ctx);
    });
    ASSERT_TRUE(wait_log("[ stir ] 开始", 60000)) << log();
    // Pulled: its files go, and the USB watch finds it gone.
    std::filesystem::remove_all(root_ + "/vendor/udisk_sdb1");
    std::filesystem::remove(root_ + "/dev/sdb1");
    usb_status = eUSB_OFF;
    ASSERT_TRUE(pump_until(
        [] {
            return !finalized().empty() && hw_owner_holder() == HW_NONE &&
                   G_EnumZVQDLPPrintPrintStatus.load() == IDLE;
        },
        120000, 10))
        << log();
    EXPECT_EQ(layers_told(), 0) << log();
    EXPECT_EQ(finalized().back().state, ePRINT_ERROR);
    EXPECT_EQ(finalized().back().reason, PRINT_CAUSE_UDISK_REMOVE) << log();
}

namespace {
// The SPI transfers of the program, failing while `g_spi_fails` is set (the device seam's
// operation, wrapped once the engine has made its SPI object).
std::atomic<bool> g_spi_fails{false};
bool (*g_spi_write)(const uint8_t *, uint32_t, SpiHelper *) = nullptr;
bool failing_spi_write(const uint8_t *tx, uint32_t len, SpiHelper *self) {
    if (g_spi_fails.load()) return false;
    return g_spi_write(tx, len, self);
}

std::mutex g_box_m;
std::vector<std::string> g_error_boxes;
void record_error_box(const char *title, const char *) {
    std::lock_guard<std::mutex> lk(g_box_m);
    g_error_boxes.emplace_back(title ? title : "");
}
std::vector<std::string> error_boxes() {
    std::lock_guard<std::mutex> lk(g_box_m);
    return g_error_boxes;
}

// A fault of the FPGA's lines or transfers that sets in while layer 2 is being exposed.
struct LineFaultRow {
    const char *name;
    void (*inject)(GpioFaults &lines, FpgaSim &fpga);
    const char *logged;  // the fault as the log shows it (null: nothing to see)
};
void PrintTo(const LineFaultRow &r, std::ostream *os) {
    *os << r.name;
}

class PrintWithLineFaults : public InProcessPrint {
  protected:
    void TearDown() override {
        InProcessPrint::TearDown();  // the engine's threads end first: they use the lines
        faults_.reset();
        g_spi_fails = false;
    }
    // The faults are installed before the engine opens its lines, so that they meet them.
    void start() {
        faults_.emplace();
        start_sims(40, 200);
        start_engine();
        {
            std::lock_guard<std::mutex> lk(g_box_m);
            g_error_boxes.clear();
        }
        print_events.print_error_box = record_error_box;
        g_spi_write = spi.Write;
        spi.Write = failing_spi_write;
        start_print(write_file("/mnt/path/part.vxm"));
        ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 60000)) << log();
    }
    std::optional<GpioFaults> faults_;
};

class PrintUnderLineFaults : public PrintWithLineFaults,
                             public ::testing::WithParamInterface<LineFaultRow> {};
}  // namespace

TEST_P(PrintUnderLineFaults, ThePrintStopsWithTheFileErrorAndNoLayerIsToldWithoutItsImage) {
    // Layers enough that a fault set in late on a loaded machine still meets one: the print
    // ends at the fault.
    desc_.layers = 40;
    start();
    GetParam().inject(*faults_, *fpga_);
    // An image error costs an FPGA reset of most of a second: the clock is stepped 10 ms a pass.
    ASSERT_TRUE(wait_reported(IDLE, 120000, 10)) << log();
    EXPECT_TRUE(engine_->log_has(GetParam().logged)) << log();
    expect_road({PRINTING, STOP_HAND, STOPING, STOPPED, IDLE});
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_ERROR);
    EXPECT_EQ(finalized()[0].reason, PRINT_CAUSE_FILE_ERROR);
    EXPECT_EQ(his_file.fileState, ePRINT_ERROR);
    EXPECT_EQ(error_boxes(), std::vector<std::string>{print_text("File_error")});
    // Every layer the board was told had its image in the FPGA; the print did not run on.
    EXPECT_LT(layers_told(), int(desc_.layers));
    EXPECT_LE(layers_told(), int(fpga_->lit_images()));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PrintUnderLineFaults,
    ::testing::Values(LineFaultRow{"ChipSelectCannotFall",
                                   [](GpioFaults &l, FpgaSim &) { l.fail_writes(GPIO_FPGA_CS, 0); },
                                   "[ FPGA ] chip select low failed"},
                      LineFaultRow{"ChipSelectCannotRise",
                                   [](GpioFaults &l, FpgaSim &) { l.fail_writes(GPIO_FPGA_CS, 1); },
                                   "[ FPGA ] chip select high failed"},
                      LineFaultRow{"BusyUnreadable",
                                   [](GpioFaults &l, FpgaSim &) { l.fail_reads(GPIO_FPGA_BUSY); },
                                   "[ FPGA ] BUSY/ERROR unreadable during the layer stream"},
                      LineFaultRow{"TeOkUnreadable",
                                   [](GpioFaults &l, FpgaSim &) { l.fail_reads(GPIO_FPGA_TE_OK); },
                                   "[ FPGA ] TE_OK unreadable during the exposure wait"},
                      LineFaultRow{"ResetRefusedAfterAnImageError",
                                   [](GpioFaults &l, FpgaSim &f) {
                                       l.fail_writes(GPIO_FPGA_RESET, -1);
                                       FpgaFaults e;
                                       e.error_low_after_blocks = 1;
                                       f.set_faults(e);
                                   },
                                   "[ FPGA ] reset failed after image error"},
                      LineFaultRow{"EveryTransferRefused",
                                   [](GpioFaults &, FpgaSim &) { g_spi_fails = true; },
                                   "[ FPGA ] image SPI write failed"}),
    CaseName());

namespace {
class PrintThroughBriefLineFaults : public PrintWithLineFaults,
                                    public ::testing::WithParamInterface<LineFaultRow> {};
}  // namespace

TEST_P(PrintThroughBriefLineFaults, EveryLayerReachesTheFpgaAndThePrintCompletes) {
    start();
    GetParam().inject(*faults_, *fpga_);
    ASSERT_TRUE(wait_reported(COMPLETE, 120000, 10)) << log();
    if (GetParam().logged) {
        EXPECT_TRUE(engine_->log_has(GetParam().logged)) << log();
    }
    EXPECT_TRUE(error_boxes().empty());
    std::vector<int> told = told_layers(*boards_);
    ASSERT_EQ(told.size(), desc_.layers);
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], int(i + 1));
    EXPECT_GE(fpga_->lit_images(), desc_.layers);
    EXPECT_EQ(his_file.fileState, ePRINT_COMPLETE);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PrintThroughBriefLineFaults,
    ::testing::Values(
        // A moment of failure: the layer is sent again after the FPGA's reset.
        LineFaultRow{"ChipSelectFallsLate",
                     [](GpioFaults &l, FpgaSim &) { l.fail_writes(GPIO_FPGA_CS, 0, 50); },
                     "[ FPGA ] chip select low failed"},
        LineFaultRow{"ChipSelectRisesLate",
                     [](GpioFaults &l, FpgaSim &) { l.fail_writes(GPIO_FPGA_CS, 1, 50); },
                     "[ FPGA ] chip select high failed"},
        // Files opened from here on fail: the lines were kept open since the start.
        LineFaultRow{"NoDescriptorLeft", [](GpioFaults &l, FpgaSim &) { l.refuse_opens(true); },
                     nullptr}),
    CaseName());

namespace {
std::atomic<float> s_reported_height{-1.0f};
std::atomic<int> s_refreshes{0};
}  // namespace

// The printing screen's height follows each layer the board is told, and its times are filled
// as the print begins: neither waits for the refresh every few seconds (a screen read
// "0.00 mm" and "-- h -- min" mid-print).
TEST_F(PrintEngineInProcess, TheHeightFollowsEachLayerAndTheTimesShowFromTheStart) {
    start_sims();
    start_engine();
    s_reported_height = -1.0f;
    s_refreshes = 0;
    print_events.ui_printing_set_height = [](float cur, float) { s_reported_height = cur; };
    print_events.ui_printing_refresh_print_params = [] { ++s_refreshes; };
    start_print(write_file("/mnt/path/part.vxm"));
    // The pass that begins the print fills the times; the refresh timer is 5 s of program time
    // away.
    ASSERT_TRUE(wait_log("[ StartFirstPrint ] done", 60000)) << log();
    EXPECT_GE(s_refreshes.load(), 1);
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 3; }, 60000)) << log();
    const float layer = desc_.params.layer_thickness;
    EXPECT_TRUE(pump_until([&] { return s_reported_height.load() >= 2.0f * layer - 1e-4f; }, 60000))
        << "last reported height " << s_reported_height.load();
}

// The slice picture shows the layer last exposed, also between exposures: a slice cleared at
// each exposure's end read as an all-black square most of the time.
TEST_F(PrintEngineInProcess, TheSliceKeepsTheLayerLastExposedAfterItsExposureEnds) {
    start_sims();
    start_engine();
    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait_reported(COMPLETE, 120000)) << log();
    ASSERT_TRUE(pump_until([] { return ShowPreviewThread_running.load() == 0; }, 60000)) << log();
    size_t white = 0;
    pthread_mutex_lock(&mutex);
    for (size_t i = 0; i < SLICE_BYTES; i += 4) white += argb[i] == 255;
    pthread_mutex_unlock(&mutex);
    EXPECT_GT(white, 0u) << log();
}
