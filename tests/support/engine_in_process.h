// The print engine inside the test process: the program's start-up steps that the engine
// needs (device root, GPIO lines, configuration, SPI, toolkit timers, board port and its receive
// thread, FPGA link, a temperature poll) against simulators the test runs, with the test thread
// as the UI thread and a clock the test steps. The test pumps the UI loop, so it can call the
// engine's command functions as the screens would, and it reads what the engine reported
// through hooks it installs. Owns nothing beyond what the program's own start-up owns.
// Header only: it needs the program's libraries, which only the test programs link.
#pragma once
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "core/config.h"
#include "base/log.h"
#include "machine/board/board_commands.h"  // Read_Heat_Temperature, Read_Device_Record
#include "machine/board/board_replies.h"   // board_motor_fault
#include "core/ui_thread.h"
#include "lvgl.h"
#include "machine/board/board_uart.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_start_hold.h"
#include "machine/print/print_status.h"
#include "base/clock.h"
#include "base/dev_path.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "platform/gpio.h"
#include "platform/spi.h"
#include "support/hang_report.h"
#include "support/stepped_clock.h"

class EngineInProcess {
  public:
    // `root` must already hold the simulators' device files.
    explicit EngineInProcess(std::string root) : root_(std::move(root)) {}
    ~EngineInProcess();
    EngineInProcess(const EngineInProcess &) = delete;
    EngineInProcess &operator=(const EngineInProcess &) = delete;

    // The start-up; false when a step failed. `timers` creates the toolkit timers the test wants
    // beside the engine's own (by default the heater board's temperature poll of the heater
    // timer, once a second); `timers_delete` removes them again.
    bool start(void (*timers)() = nullptr, void (*timers_delete)() = nullptr);
    // Runs the UI loop (timers, asynchronous calls) under the UI lock, moving the program's
    // clock and the toolkit tick `step_ms` a pass, until `done` holds or `timeout_ms` of real
    // time passed; returns `done`'s last value. A pass also waits a real millisecond, so with
    // the default step the program's time never outruns the simulators'.
    bool pump_until(const std::function<bool()> &done, int timeout_ms, int step_ms = 1);
    // Pumps for `ms` of real time.
    void pump_for(int ms);
    // The program log so far.
    std::string log() const;
    bool log_has(const std::string &text) const { return log().find(text) != std::string::npos; }

  private:
    std::string root_;
    bool started_ = false;
    void (*timers_delete_)() = nullptr;
};

namespace engine_in_process_detail {
inline lv_timer_t *heater_poll;
inline void heater_poll_create() {
    heater_poll = lv_timer_create([](lv_timer_t *) { Read_Heat_Temperature(); }, 1000, nullptr);
}
inline void heater_poll_delete() {
    if (heater_poll) lv_timer_del(heater_poll);
    heater_poll = nullptr;
}
}  // namespace engine_in_process_detail

inline EngineInProcess::~EngineInProcess() {
    if (!started_) return;
    pthread_mutex_lock(&mutex);
    if (timers_delete_) timers_delete_();
    pthread_mutex_unlock(&mutex);
    // No worker of this engine may outlive the devices and the root it uses: asked to leave as
    // at the program's exit, with the UI loop running for what they hand it on their way out.
    thread_exit_request();
    if (!pump_until([] { return worker_threads_running() == 0; }, 120000))
        ADD_FAILURE() << "workers still running at the engine's end";
    worker_threads_join_all(5000);
    G_ThreadExitFlag = 0;
    fpga_teok_monitor_stop();
    UartContext_Close();
    log_flush_persistent();
    // What the next engine of this test program must not inherit: the FPGA link and lines of
    // this root, and the status and stop flags of this print.
    if (spi.fd >= 0) close(spi.fd);
    spi.fd = -1;
    fpga_lines_forget();
    G_EnumZVQDLPPrintPrintStatus = IDLE;
    G_PrintingCancel = 0;
    PrintingThread_stop = 0;
    hw_owner_reset();
    print_start_hold_set("");
    mcu_error_show = false;
    mcu_silent = false;
    board_motor_fault = false;
    clock_install(nullptr);
}

// A display whose flush only acknowledges. One for the toolkit's life: the engines of one test
// program start on the toolkit the one before left, and a second registration of the shared
// driver would clear the draw context the first display still uses (and the displays run out).
inline void headless_display() {
    if (lv_disp_get_default()) return;
    static lv_disp_draw_buf_t buf;
    static lv_color_t pixels[1280 * 40];
    static lv_disp_drv_t drv;
    lv_disp_draw_buf_init(&buf, pixels, nullptr, sizeof pixels / sizeof pixels[0]);
    lv_disp_drv_init(&drv);
    drv.hor_res = 1280;
    drv.ver_res = 720;
    drv.draw_buf = &buf;
    drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
        lv_disp_flush_ready(d);
    };
    lv_disp_drv_register(&drv);
}

inline bool EngineInProcess::start(void (*timers)(), void (*timers_delete)()) {
    if (!timers) {
        timers = engine_in_process_detail::heater_poll_create;
        timers_delete = engine_in_process_detail::heater_poll_delete;
    }
    test_stepped_clock().set_stepper(std::this_thread::get_id());
    clock_install(&test_stepped_clock());
    dev_root_set(root_.c_str());
    log_reset();
    gpio_lines_setup();
    fpga_lines_open();
    Reader_init(&G_Reader);
    Reader_init(&G_Preview_Reader);
    Configuration_read();
    runtime_init();
    SpiHelper_init(&spi);
    spi.SpiHelper(&spi, "/dev/spidev0.0", 3, 8, 40000000);  // logical path
    lv_init();
    headless_display();  // boxes the engine opens need a screen to stand on
    lv_thread_register_main();
    mcu_reset(1);
    UartContext_init();
    if (!sUC.openUart("/dev/ttyS1", B115200)) return false;  // logical path
    pthread_mutex_lock(&mutex);
    RequestedVersion();
    exposure_lcd_control(0);
    fpga_teok_monitor_start();
    timers();
    timers_delete_ = timers_delete;
    pthread_mutex_unlock(&mutex);
    started_ = true;
    return true;
}

inline bool EngineInProcess::pump_until(const std::function<bool()> &done, int timeout_ms,
                                        int step_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The test thread is the UI thread: what it runs (the condition too, which may look at the
    // screens or act as a screen would) holds the UI lock, as the program's UI loop does.
    auto done_locked = [&] {
        pthread_mutex_lock(&mutex);
        bool d = done();
        pthread_mutex_unlock(&mutex);
        return d;
    };
    for (;;) {
        if (done_locked()) return true;
        if (std::chrono::steady_clock::now() >= end) return done_locked();
        // A step of 0 lets the program run without moving its time: only a sleep nobody steps
        // moves it, by its own length.
        if (step_ms > 0) test_stepped_clock().advance_ns(uint64_t(step_ms) * 1'000'000ull);
        pthread_mutex_lock(&mutex);
        lv_tick_inc(uint32_t(step_ms));
        lv_timer_handler();
        pthread_mutex_unlock(&mutex);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline void EngineInProcess::pump_for(int ms) {
    pump_until([] { return false; }, ms);
}

inline std::string EngineInProcess::log() const {
    std::ifstream in(root_ + "/tmp/logs/app.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fixture that prints a generated file with the engine in process, through the board and
// FPGA simulators over the real pty, SPI socket and GPIO files of a temporary device root.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "files/print_handoff.h"
#include "machine/print/print_job.h"  // printFilePath
#include "lib/board_sim.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/vxm_writer.h"
#include "machine/board/board_replies.h"  // temper_val
#include "machine/print/print_events.h"
#include "machine/print/print_status.h"
#include "printing/ui_printing.h"
#include "ui/screen_registry.h"

// What the engine reported through its hooks during one test: every status it entered (the
// cloud report of each change, in order) and each history row's end.
struct EngineRecord {
    struct Finalize {
        int state, layers, reason;
    };
    std::mutex m;
    std::vector<int> statuses;
    std::vector<Finalize> finalized;
    int rows = 0;
    // The status report the wiring installed: still told, so the cloud record follows.
    std::atomic<void (*)(int)> wired_status{nullptr};
};
inline EngineRecord &engine_record() {
    static EngineRecord r;
    return r;
}

class InProcessPrint : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "glint-inproc-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::string err;
        ASSERT_TRUE(devroot_layout(root_, &err)) << err;
        std::filesystem::create_directories(root_ + "/customer");
        std::ofstream(root_ + "/customer/config.txt")
            << "cfg_version=1\nvat_stir=0\nfile_check=0\n";
        desc_.layers = 6;
        desc_.lines = 120;
        desc_.params.bottom_layers = 2;
        desc_.shapes.push_back({VxmShape::Rect, 1000, 10, 9000, 100, 255, 1, 6});
    }
    void TearDown() override {
        engine_.reset();
        // The printing screen of this print goes with it (its delete hook clears its record).
        pthread_mutex_lock(&mutex);
        if (g_ui_printing.screen_Printing && lv_obj_is_valid(g_ui_printing.screen_Printing)) {
            lv_scr_load(lv_obj_create(nullptr));  // the next print's screen loads over this one
            lv_obj_del(g_ui_printing.screen_Printing);
        }
        g_ui_printing = ui_printing_t{};
        ui_screen_registry_reset();
        pthread_mutex_unlock(&mutex);
        if (fpga_) fpga_->stop();
        if (boards_) boards_->stop();
        print_events = print_events_t{};
        std::filesystem::remove_all(root_);
    }
    // Replaces the history and the status report hooks with recorders (after any wiring).
    static void record_engine() {
        EngineRecord &r = engine_record();
        {
            std::lock_guard<std::mutex> lk(r.m);
            r.statuses.clear();
            r.finalized.clear();
            r.rows = 0;
        }
        r.wired_status = print_events.mqtt_report_print_status;
        print_events.mqtt_report_print_status = [](int entered) {
            {
                std::lock_guard<std::mutex> lk(engine_record().m);
                engine_record().statuses.push_back(entered);
            }
            if (auto wired = engine_record().wired_status.load()) wired(entered);
        };
        print_events.print_history_begin = [](int) {
            std::lock_guard<std::mutex> lk(engine_record().m);
            return ++engine_record().rows;
        };
        print_events.print_history_finalize = [](int state, int layers, int reason) {
            std::lock_guard<std::mutex> lk(engine_record().m);
            engine_record().finalized.push_back({state, layers, reason});
        };
    }
    static std::vector<int> statuses() {
        std::lock_guard<std::mutex> lk(engine_record().m);
        return engine_record().statuses;
    }
    static std::vector<EngineRecord::Finalize> finalized() {
        std::lock_guard<std::mutex> lk(engine_record().m);
        return engine_record().finalized;
    }
    void start_sims(int report_ms = 40, int heartbeat_ms = 1000) {
        BoardSimOptions o;
        o.link_path = root_ + "/dev/ttyS1";
        o.root = root_;
        o.report_ms = report_ms;
        o.heartbeat_ms = heartbeat_ms;
        boards_ = std::make_unique<BoardSim>(o);
        ASSERT_EQ(boards_->start(), 0);
        fpga_ = std::make_unique<FpgaSim>(root_);
        ASSERT_EQ(fpga_->start(), 0);
    }
    void start_engine(void (*timers)() = nullptr, void (*timers_delete)() = nullptr) {
        record_engine();
        engine_ = std::make_unique<EngineInProcess>(root_);
        ASSERT_TRUE(engine_->start(timers, timers_delete));
        // The start would hold a print at the low-temperature notice before the first reading.
        ASSERT_TRUE(pump_until([] { return temper_val >= 23.0f; }, 60000)) << log();
    }
    std::string write_file(const std::string &logical) {
        std::filesystem::create_directories(std::filesystem::path(root_ + logical).parent_path());
        EXPECT_EQ(vxm_write(root_ + logical, desc_), "");
        return logical;
    }
    // The engine's print start on the UI thread (this one), without the printing screen: what
    // the screen's loaded event runs.
    void start_print(const std::string &logical) {
        snprintf(printFilePath, sizeof printFilePath, "%s", logical.c_str());
        g_print_type = 0;
        pthread_mutex_lock(&mutex);
        Print_start_event();
        pthread_mutex_unlock(&mutex);
    }
    // The print hand-off as the file screen makes it: the printing screen is built and its
    // loaded event starts the print.
    void start_print_on_screen(const std::string &logical) {
        snprintf(printFilePath, sizeof printFilePath, "%s", logical.c_str());
        g_print_type = 0;
        pthread_mutex_lock(&mutex);
        ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing,
                           &g_ui_printing.screen_Printing);
        print_start();
        pthread_mutex_unlock(&mutex);
    }
    // Every pass also lets the FPGA simulator look at its lines: a reset held for some stepped
    // milliseconds can pass in less real time than its own line poll takes on a loaded machine.
    bool pump_until(const std::function<bool()> &done, int ms, int step_ms = 1) {
        return engine_->pump_until(
            [&] {
                if (fpga_) fpga_->poll_lines();
                return done();
            },
            ms, step_ms);
    }
    std::string log() const { return engine_ ? engine_->log() : std::string(); }
    // Runs `fn` under the UI lock, as the program's other threads reach the screens. The test
    // thread is the UI thread: a screen's action called from the test goes through here too,
    // since the program's workers may touch the screens meanwhile.
    template <class Fn>
    static void ui(Fn fn) {
        pthread_mutex_lock(&mutex);
        fn();
        pthread_mutex_unlock(&mutex);
    }
    // Runs `fn` on a thread of its own, as the LAN server or the cloud link calls the program,
    // and waits for its result (the UI loop is not pumped meanwhile, so nothing the call hands
    // to the UI thread has run yet when it returns). A peer's call must not run on the test
    // thread: there it would touch the screens without the UI lock.
    template <class Fn>
    static auto as_peer(Fn fn) -> decltype(fn()) {
        return std::async(std::launch::async, std::move(fn)).get();
    }
    bool wait_log(const std::string &text, int ms, int step_ms = 1) {
        return pump_until([&] { return engine_->log_has(text); }, ms, step_ms);
    }
    bool wait_status(int wanted, int ms, int step_ms = 1) {
        return pump_until([&] { return G_EnumZVQDLPPrintPrintStatus.load() == wanted; }, ms,
                          step_ms);
    }
    // Waits until the engine has reported entering `wanted` `nth` times.
    bool wait_reported(int wanted, int ms, int step_ms = 1, int nth = 1) {
        return pump_until(
            [&] {
                std::vector<int> s = statuses();
                return std::count(s.begin(), s.end(), wanted) >= nth;
            },
            ms, step_ms);
    }
    int layers_told() { return boards_->count(0, 0x72, 0x03); }
    // Waits until the board simulator has read every frame the program wrote so far, and the
    // program every frame the simulator sent in answer: a query of the device record goes down
    // the line after them and its report comes back after theirs (both ends take frames in
    // order). A check of what either end received comes after this, never after a pause, which
    // a loaded machine outlasts. A silent board answers nothing: then only the way down counts.
    bool board_caught_up(int ms = 120000) {
        int before = boards_->count(0, 0x50, 0x01);
        bool answers = !boards_->silent.load();
        Device_Record_s_info.Device_Record_flag = 0;
        if (!Read_Device_Record()) return false;
        return pump_until(
            [&] {
                return boards_->count(0, 0x50, 0x01) > before &&
                       (!answers || Device_Record_s_info.Device_Record_flag.load() == 1);
            },
            ms);
    }
    // Pumps `ms` of program time, `step_ms` a pass, however long the machine takes for it: what
    // the program's timers do in that time is done.
    void run_program_ms(int ms, int step_ms = 10) {
        uint64_t end = mono_ms() + uint64_t(ms);
        ASSERT_TRUE(pump_until([&] { return mono_ms() >= end; }, 120000, step_ms));
    }
    // The engine entered the statuses of `road` in this order (others may lie between them).
    void expect_road(const std::vector<int> &road) {
        std::vector<int> seen = statuses();
        size_t at = 0;
        for (int step : road) {
            while (at < seen.size() && seen[at] != step) ++at;
            ASSERT_LT(at, seen.size())
                << "missing or out of order: " << zvq_dlp_print_status_name(step) << "\n"
                << log();
            ++at;
        }
    }

    std::string root_;
    VxmDescription desc_;
    std::unique_ptr<BoardSim> boards_;
    std::unique_ptr<FpgaSim> fpga_;
    std::unique_ptr<EngineInProcess> engine_;
};
