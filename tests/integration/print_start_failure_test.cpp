// Every way a print start can fail, with the engine in this process, the program's own event
// wiring and the real printing screen: each ends on the home page or on an error box whose button
// leads out, idle, with no stage or print worker left, the time-lapse recorder closed without a
// video, the chamber light and the heaters as the start found them (the heaters' idle auto-off
// running again) and the printer free; the next start then prints normally.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/wiring.h"
#include "base/worker_threads.h"
#include "calibration/chamber_light.h"
#include "core/config.h"
#include "files/file_copy.h"  // file_copy_write, the local copy's writes
#include "files/print_handoff.h"
#include "machine/board/board_commands.h"  // light_state
#include "machine/print/hardware_owner.h"
#include "machine/print/print_record.h"  // ePRINT_COMPLETE
#include "machine/print/print_status.h"
#include "machine/print/print_timelapse.h"
#include "platform/storage.h"         // storage_read
#include "printing/heater_screen.h"   // heater_idle_timeout_suspended
#include "printing/print_controls.h"  // printing_confirm_stop
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"  // last_board_command
#include "support/test_screens.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"

namespace fs = std::filesystem;

namespace {

// The recorder as the engine sees it: opened and closed counts, the layer total it was opened
// with, and a first frame written at its video path (so a left-over video would show).
struct FakeRecorder {
    std::atomic<int> opened{0}, closed{0}, layer_total{0};
    char token;
};
FakeRecorder g_recorder;

void install_fake_recorder() {
    g_recorder.opened = g_recorder.closed = g_recorder.layer_total = 0;
    print_events.camera_is_valid = [] { return 1; };
    print_events.camera_timelapse_stream_on = [] { return true; };
    print_events.timelapse_init = [](const timelapse_init_t *p, timelapse_cb_t,
                                     void *) -> timelapse_ctx * {
        g_recorder.opened.fetch_add(1);
        g_recorder.layer_total = p->layer_total;
        std::ofstream(dev_path(p->video_path)) << "frame";
        return reinterpret_cast<timelapse_ctx *>(&g_recorder.token);
    };
    print_events.timelapse_deinit = [](timelapse_ctx *r) {
        if (r) g_recorder.closed.fetch_add(1);
    };
    print_events.timelapse_update = [](timelapse_ctx *, int) {};
    print_events.timelapse_ending_capture_pause = [](timelapse_ctx *) {};
    print_events.timelapse_ending_capture_resume = [](timelapse_ctx *) {};
    print_events.timelapse_ending_shot_gap_set = [](timelapse_ctx *, int) {};
    print_events.timelapse_ending_drop_next = [](timelapse_ctx *, int) {};
}

// The stick is pulled while the local copy writes its first chunk.
std::string g_stick_root;
ssize_t pull_stick_on_write(int, const void *, size_t) {
    std::error_code ec;
    fs::remove_all(g_stick_root + "/vendor/udisk_sdb1", ec);
    fs::remove(g_stick_root + "/dev/sdb1", ec);
    errno = EIO;
    return -1;
}

enum class How { Screen, StickCopy };
enum class FileIs { Good, Gone, AFolder, HeaderRefused, LayerBroken };
enum class End { Home, FileCheckError };

struct StartFailure {
    const char *name;
    const char *file;               // logical path of the file to print
    FileIs file_is = FileIs::Good;  // what stands there when the print starts
    How how = How::Screen;
    int file_check = 0, vat_stir = 0, preheat = 0;  // settings (the time-lapse is on)
    const char *stop_after = nullptr;  // the user stops once this is logged (null: no stop)
    int drop_ready = 0;                // print-prepare requests the board ignores
    bool light_on = false;             // the chamber light before the start
    bool heater_on = false;            // the heater switch before the start
    bool recorder = false;             // the start got as far as opening the recorder
    bool began = false;  // the print proper began: it ends as a stopped print does, its history
                         // row and video kept, nothing handed on
    End end = End::Home;
    const char *box = nullptr;  // info of the box that says why (null: none)
};

// Videos of earlier prints, as many as the retention keeps.
constexpr int kKeptVideos = 5;

class PrintStartFailure : public InProcessPrint,
                          public ::testing::WithParamInterface<StartFailure> {
  protected:
    void TearDown() override {
        file_copy_write = ::write;
        print_handoff_storage_read = storage_read;
        timelapse_open = 0;
        InProcessPrint::TearDown();
    }
    void start(const StartFailure &c) {
        std::ofstream(root_ + "/customer/config.txt")
            << "cfg_version=1\nfirst_use=0\ntimelapse_video=1\nfile_check=" << c.file_check
            << "\nvat_stir=" << c.vat_stir << "\npreheat=" << c.preheat << "\n";
        std::string logical = c.file;
        if (c.how == How::StickCopy) {
            fs::create_directories(root_ + "/dev");
            std::ofstream(root_ + "/dev/sdb1");
        }
        VxmDescription good = desc_;
        if (c.file_is == FileIs::HeaderRefused) desc_.params.layer_thickness = NAN;
        if (c.file_is == FileIs::LayerBroken) desc_.broken = VxmBreak::BadMarker;
        if (c.file_is == FileIs::AFolder)
            fs::create_directories(root_ + logical);
        else if (c.file_is != FileIs::Gone)
            write_file(logical);
        desc_ = good;
        fs::create_directories(root_ + "/mnt/path");
        for (int i = 1; i <= kKeptVideos; ++i)
            std::ofstream(root_ + "/mnt/path/timelapse_2026010" + std::to_string(i) + "_120000_" +
                          std::to_string(i) + ".mjpeg")
                << "frame";
        start_sims();
        start_engine();
        pthread_mutex_lock(&mutex);
        app_wire_events();
        register_test_screens();  // plain screens everywhere else, home among them
        ui_light_set(c.light_on);
        pthread_mutex_unlock(&mutex);
        if (c.heater_on) {
            ASSERT_TRUE(ui_heater_set(1)) << log();
        }
        record_engine();
        install_fake_recorder();
        boards_->drop_ready = c.drop_ready;
        timelapse_open = 1;
        if (c.how == How::Screen) {
            start_print_on_screen(logical);
            return;
        }
        g_stick_root = root_;
        file_copy_write = pull_stick_on_write;
        print_handoff_storage_read = [](const char *, uint64_t *, uint64_t *, uint64_t *avail) {
            if (avail) *avail = uint64_t(8) << 30;
            return 0;
        };
        // The file screen's Print: the printer is the print's from the tap.
        ASSERT_TRUE(print_start_accept("the file screen"));
        snprintf(printFilePath, sizeof printFilePath, "%s", logical.c_str());
        pthread_mutex_lock(&mutex);
        ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing,
                           &g_ui_printing.screen_Printing);
        print_prepare();
        pthread_mutex_unlock(&mutex);
    }
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    static bool home() { return ui_get_current_screen_id() == SCREEN_MAINPAGE; }
    static bool file_check_error_shown() {
        ui_printing_t &u = g_ui_printing;
        return ui_get_current_screen_id() == SCREEN_PRINTING && shown(u.cont_file_Checking) &&
               std::string(lv_label_get_text(u.file_checking_title)) ==
                   lv_i18n_get_text("File_error");
    }
    static int stage_workers() {
        int n = 0;
        for (const char *w : {"printing", "preview", "file check", "preheat", "stir"})
            n += worker_threads_running(w);
        return n;
    }
    static int timelapse_files(const std::string &folder) {
        int n = 0;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder, ec))
            n += e.path().filename().string().rfind("timelapse_", 0) == 0;
        return n;
    }
};

TEST_P(PrintStartFailure, EndsWithAWayOutIdleWithNothingLeftAndTheNextStartPrints) {
    const StartFailure &c = GetParam();
    start(c);
    if (c.stop_after) {
        ASSERT_TRUE(wait_log(c.stop_after, 60000)) << log();
        // The printing screen's Stop, confirmed.
        pthread_mutex_lock(&mutex);
        printing_confirm_stop();
        pthread_mutex_unlock(&mutex);
    }
    // The board's print-prepare wait is seconds of program time: 10 ms a pass.
    ASSERT_TRUE(pump_until(
        [&] {
            return G_EnumZVQDLPPrintPrintStatus.load() == IDLE && stage_workers() == 0 &&
                   (c.end == End::Home ? home() : file_check_error_shown());
        },
        120000, 10))
        << log();
    if (c.box) {
        ASSERT_TRUE(pump_until(
            [&] { return message_box_find_by_info(lv_i18n_get_text(c.box)) >= 0; }, 60000))
            << log();
        pthread_mutex_lock(&mutex);
        int slot = message_box_find_by_info(lv_i18n_get_text(c.box));
        ASSERT_GE(slot, 0);
        ASSERT_TRUE(shown(guider_ui.msgbox[slot].btn_left));
        lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
        EXPECT_LT(message_box_find_by_info(lv_i18n_get_text(c.box)), 0);
        pthread_mutex_unlock(&mutex);
    }
    if (c.end == End::FileCheckError) {
        // The error form's one button leads home.
        pthread_mutex_lock(&mutex);
        lv_event_send(g_ui_printing.file_checking_btn_skip, LV_EVENT_CLICKED, nullptr);
        pthread_mutex_unlock(&mutex);
        ASSERT_TRUE(pump_until(home, 60000)) << log();
    }
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
    EXPECT_EQ(s_prepare_stages.load(), 0);
    // The recorder was closed, no video of this start is kept or handed on, and the chamber
    // light is as it was.
    EXPECT_EQ(g_recorder.opened.load(), c.recorder ? 1 : 0);
    EXPECT_EQ(g_recorder.closed.load(), g_recorder.opened.load());
    EXPECT_EQ(timelapse.load(), nullptr);
    EXPECT_FALSE(timelapse_dripping_pending());
    if (!c.began) {
        EXPECT_STREQ(timelapse_video_path, "");
        // The kept videos of earlier prints are all still there: the retention trims only once
        // a new video holds a frame.
        EXPECT_EQ(timelapse_files(root_ + "/mnt/path"), kKeptVideos);
    }
    EXPECT_EQ(light_state, c.light_on ? 1 : 0);
    if (!c.began) {
        // The print proper switches the heaters off at its end; a start that ended before it
        // leaves them as it found them, their idle auto-off running again.
        EXPECT_EQ(Config.Heater, c.heater_on);
        ASSERT_TRUE(board_caught_up()) << log();
        std::vector<uint8_t> heat = last_board_command(*boards_, 1, 0x60, 0x05);
        if (!heat.empty()) {
            EXPECT_EQ(heat[0], c.heater_on ? 1 : 0) << "the heaters left switched";
        }
        pthread_mutex_lock(&mutex);
        EXPECT_FALSE(heater_idle_timeout_suspended);
        EXPECT_EQ(timer_Heater != nullptr, c.heater_on);
        pthread_mutex_unlock(&mutex);
    }
    EXPECT_EQ(hw_owner_holder(), HW_NONE) << "the failed start still holds the printer";

    // The next start prints the whole file, with a recorder of its own.
    Config.File_Check = 0;
    Config.VatStir = 0;
    Config.Preheat = 0;
    boards_->drop_ready = 0;
    file_copy_write = ::write;
    std::vector<int> before = statuses();
    int completes = int(std::count(before.begin(), before.end(), COMPLETE));
    start_print_on_screen(write_file("/mnt/path/good.vxm"));
    ASSERT_TRUE(wait_reported(COMPLETE, 120000, 10, completes + 1)) << log();
    ASSERT_FALSE(finalized().empty());
    EXPECT_EQ(finalized().back().state, ePRINT_COMPLETE);
    EXPECT_EQ(finalized().back().layers, int(desc_.layers));
    EXPECT_EQ(g_recorder.opened.load(), c.recorder ? 2 : 1);
    EXPECT_EQ(g_recorder.layer_total.load(), int(desc_.layers));
    EXPECT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 60000))
        << "the completed print still holds the printer";
}

const StartFailure kStartFailures[] = {
    {.name = "FileGone",
     .file = "/mnt/path/gone.vxm",
     .file_is = FileIs::Gone,
     .light_on = true,
     .box = "file_error_info"},
    {.name = "FileUnreadable",
     .file = "/mnt/path/folder.vxm",
     .file_is = FileIs::AFolder,
     .box = "file_error_info"},
    {.name = "StickPulledDuringTheCopy",
     .file = "/vendor/udisk_sdb1/part.vxm",
     .how = How::StickCopy,
     .box = "file_error_info"},
    {.name = "HeaderRefused",
     .file = "/mnt/path/nan.vxm",
     .file_is = FileIs::HeaderRefused,
     .box = "file_error_info"},
    {.name = "FileCheckFails",
     .file = "/mnt/path/broken.vxm",
     .file_is = FileIs::LayerBroken,
     .file_check = 1,
     .light_on = true,
     .recorder = true,
     .end = End::FileCheckError},
    {.name = "BoardNotReady",
     .file = "/mnt/path/part.vxm",
     .drop_ready = 1000,
     .recorder = true,
     .began = true,
     .box = "mcu_error_info"},
    {.name = "CancelledInPreheat",
     .file = "/mnt/path/part.vxm",
     .preheat = 1,
     .stop_after = "[ preheat ] 开始",
     .light_on = true,
     .recorder = true},
    {.name = "CancelledInPreheatWithTheHeatersOn",
     .file = "/mnt/path/part.vxm",
     .preheat = 1,
     .stop_after = "[ preheat ] 开始",
     .heater_on = true,
     .recorder = true},
    {.name = "CancelledInStir",
     .file = "/mnt/path/part.vxm",
     .vat_stir = 1,
     .stop_after = "[ stir ] 开始",
     .recorder = true},
};
INSTANTIATE_TEST_SUITE_P(Starts, PrintStartFailure, ::testing::ValuesIn(kStartFailures),
                         CaseName());

}  // namespace
