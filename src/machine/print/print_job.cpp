// The print start and the pre-print stage counter (UI thread and stage threads), the print
// proper with its printing and preview threads, and the 5 s screen refresh.
#include "machine/print/print_job.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>  // std::size
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/decimal_text.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/thread_state.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"  // mcu_unheard
#include "machine/fpga/fpga_image.h"   // fpga_preview_copy
#include "machine/print/print_events.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_file.h"
#include "machine/print/print_layer_step.h"
#include "machine/print/print_params.h"  // updatePrintPara
#include "machine/print/print_prepare.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_start_hold.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"
#include "machine/print/print_timelapse.h"
#include "machine/print/print_zonal.h"
#include "machine/print/standby.h"
#include "platform/net_iface.h"  // get_ip

char printFilePath[256];
int g_print_type;
int timelapse_open;
std::atomic<uint8_t> G_PrintingCancel{0};
std::atomic<int> s_prepare_stages{0};
std::atomic<int> PrintingThread_stop{0};
std::atomic<int> ShowPreviewThread_stop{0};
std::atomic<int> ShowPreviewThread_running{0};
std::atomic<int> currentLayerIndex{-1};
std::atomic<int> foreign_Cancel_flag{0};
std::atomic<float> start_temperature{0.0f};
lv_timer_t *ui_print_update_timer;
static_assert(SLICE_W == FPGA_PREVIEW_COLS && SLICE_H == FPGA_PREVIEW_ROWS);
uint8_t argb[SLICE_BYTES];
lv_img_dsc_t g_slice_img_dsc = {
    {LV_IMG_CF_TRUE_COLOR_ALPHA, 0, 0, SLICE_W, SLICE_H}, uint32_t(SLICE_BYTES), argb};

namespace {
constexpr float LOW_TEMP_C = 23.0f;
constexpr uint64_t HISTORY_CHECKPOINT_MS = 60000;
constexpr const char *LOCAL_COPY = "/mnt/printpath/printfile.vxm";  // logical path

std::atomic<bool> s_thread_running{false};
// The printing thread left its print under way at the program's exit.
std::atomic<bool> s_left_at_exit{false};
// The header in the engine is this start's (read by its printing screen's load): a start that
// ends before has no total of its own, the header is still the print's before.
std::atomic<bool> s_header_of_start{false};

// The printer's hold (`hw_owner_hold_id`) whose start drew its cloud print id when accepted.
std::atomic<uint64_t> s_id_hold{0};

// A start is accepted: from here its reports carry its own start (`first_start` for a print that
// goes on after a power loss, 0 for now), not the last print's.
void start_figures_begin(uint32_t first_start = 0) {
    VXM_Main_Obj.print_start_time = first_start ? first_start : uint32_t(time(nullptr));
    s_header_of_start = false;
    // The readers (the LAN status) see none of the last print's figures while this one checks
    // its file and stirs.
    print_state_set_layer(0, 0);
    print_state_set_progress(0);
    print_state_set_time(0, 0);
}
// The heater switch before this start's preheat flow took the heaters (-1: not taken yet), put
// back by a start that ends before its print.
std::atomic<int> s_heater_before{-1};
// What the start of a print's hold came to, once: (hold id << 1) | 1 when a stop ended it,
// (hold id << 1) when its print proper began. A mark of an earlier hold decides nothing.
std::atomic<uint64_t> s_start_decided{0};

// Decides the start of hold `id` once: a stop (`stopped`) or its print proper. Returns what was
// decided for it, by this call or an earlier one.
bool start_decide(uint64_t id, bool stopped) {
    uint64_t want = id << 1 | (stopped ? 1u : 0u);
    uint64_t old = s_start_decided.load();
    for (;;) {
        if (old >> 1 == id) return (old & 1u) != 0;
        if (s_start_decided.compare_exchange_weak(old, want)) return stopped;
    }
}

// A main board that answers nothing (the heartbeat's stop flag, cleared at each start): the
// start ends here instead of waiting on it.
bool start_end_if_board_silent(const char *step) {
    if (PrintingThread_stop.load() != 1) return false;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] %s: the main board does not answer, start ended\n",
                   step);
    // The silence that set the flag opened the board's own box: nobody asked for a start now.
    start_failed_back_home(PRINT_START_EXIT_BOARD_LOST);
    return true;
}

// A power-loss resume stopped before it printed is over, as a declined offer is: the board drops
// the job it kept and the cut print's row is closed as stopped. The layers the cut print reached
// (0 when no such resume was stopped).
int drop_stopped_resume() {
    if (!resume_print_need.load() || resume_print_from_file.load()) return 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] power-loss resume stopped before it printed: %s\n",
                   resume_print_data.path);
    resume_print_need = 0;
    const int reached = resume_print_layer.exchange(0);
    if (!resume_print(0))
        log_printf_lvl(LOG_LEVEL_WARN, "[ print ] the board's kept job not dropped\n");
    print_events.print_history_close_stopped(resume_print_data.path, reached);
    return reached;
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Texts of the parameter panel, numbers only (each row's caption names its unit): "a + b" pairs
// of distances and speeds, single values, and counts without decimals. The language's decimal
// mark, as every shown value.
enum class Pair { Distance, Speed };
std::string shown(float v, int decimals) {
    return decimal_text(double(v), decimals, print_text("decimal_mark"));
}
void set_pair(int which, Pair kind, float a, float b) {
    int decimals = kind == Pair::Distance ? 2 : 1;
    std::string text = shown(a, decimals) + " + " + shown(b, decimals);
    print_events.ui_printing_set_param_label(which, text.c_str());
}
void set_value(int which, float v) {
    print_events.ui_printing_set_param_label(which, shown(v, 2).c_str());
}
void set_count(int which, long n) {
    char text[24];
    snprintf(text, sizeof text, "%ld", n);
    print_events.ui_printing_set_param_label(which, text);
}

// The parameter panel's values of the loaded header and the job parameters.
void fill_param_labels() {
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    set_pair(UI_PRINT_PARAM_RETRACT_DISTANCE, Pair::Distance, h.RetractDist, h.Retract_second_Dist);
    set_pair(UI_PRINT_PARAM_RETRACT_SPEED, Pair::Speed, h.RetractSpeed, h.Retract_second_Speed);
    set_value(UI_PRINT_PARAM_REST_TIME_BEFORE_LIFT, printPara.restTimeBeforeLift);
    set_count(UI_PRINT_PARAM_TRANSITION_LAYER_COUNT, h.transition_layers);
    set_value(UI_PRINT_PARAM_TRANSITION_TIME_DECREMENT,
              printPara.transitionLayerIntervalTimeDiffeence);
    set_pair(UI_PRINT_PARAM_BT_LIFT_DISTANCE, Pair::Distance, h.BottomLiftDist,
             h.BottomLift_second_Dist);
    set_pair(UI_PRINT_PARAM_BT_RETRACT_DISTANCE, Pair::Distance, h.BottomRetractDist,
             h.BottomRetract_second_Dist);
    set_pair(UI_PRINT_PARAM_BT_RETRACT_SPEED, Pair::Speed, h.BottomRetractSpeed,
             h.BottomRetract_second_Speed);
    set_value(UI_PRINT_PARAM_BT_EXPOSURE_TIME, printPara.bottomExposureTime);
    set_value(UI_PRINT_PARAM_LAYER_HEIGHT, h.LayerThickness);
    set_value(UI_PRINT_PARAM_REST_TIME_AFTER_LIFT, printPara.restTimeAfterLift);
    set_value(UI_PRINT_PARAM_EXPOSURE_TIME, printPara.exposureTime);
    set_count(UI_PRINT_PARAM_BOTTOM_LAYERS_COUNT, long(h.Bottomlayers));
    set_pair(UI_PRINT_PARAM_LIFTING_DISTANCE, Pair::Distance, h.LiftDist, h.Lift_second_Dist);
    set_pair(UI_PRINT_PARAM_LIFTING_SPEED, Pair::Speed, h.LiftSpeed, h.Lift_second_Speed);
    set_pair(UI_PRINT_PARAM_BT_LIFTING_SPEED, Pair::Speed, h.BottomLiftSpeed,
             h.BottomLift_second_Speed);
    set_value(UI_PRINT_PARAM_REST_TIME_AFTER_RETRACT, printPara.restTimeAfterRetract);
}

void fill_printing_screen() {
    const char *name = base_name(printFilePath);
    print_events.ui_printing_set_param_label(UI_PRINT_PARAM_FILE_NAME, name);
    print_events.ui_printing_set_param_label(UI_PRINT_PARAM_LABEL_88, name);
    char ip[16] = "";
    char line[32];
    if (get_ip(net_eth_if(), ip, sizeof ip) == 0 || get_ip(net_wlan_if(), ip, sizeof ip) == 0)
        snprintf(line, sizeof line, "IP %s", ip);
    else
        snprintf(line, sizeof line, "%s", print_text("NO_IP"));
    print_events.ui_printing_set_ip_label(line);
    int kind = strstr(name, "Tremmix_") ? 0 : 1;
    print_events.ui_printing_set_preview_img(kind);
    print_events.ui_async_set_standby_preview_img(kind);
    fill_param_labels();
    print_events.ui_printing_set_height(0.0f, ZVQDLPMain_GetTotalHeight());
    print_events.ui_printing_set_exposure_times(int(printPara.exposureTime * 1000.0f),
                                                int(printPara.bottomExposureTime * 1000.0f));
}

// A start at a later layer that did not begin is dropped with it, so that the next start (from
// the screen, say) is not taken for it. A power-loss resume stays pending for its offer.
void drop_start_layer_request() {
    if (!resume_print_need.load() || !resume_print_from_file.load()) return;
    log_printf_lvl(LOG_LEVEL_WARN, "[ print ] start at layer %d dropped: the print did not begin\n",
                   resume_print_layer.load());
    resume_print_need = 0;
    resume_print_from_file = 0;
    resume_print_layer = 0;
}

// Back to IDLE by the legal road where there is one: a stop during the preparation, or a file
// that vanished under the check, left STOP_HAND with no print loop to end it.
void status_back_to_idle() {
    int s = G_EnumZVQDLPPrintPrintStatus.load();
    if (s == IDLE) return;
    if (s == STOP_HAND && zvq_dlp_print_set_status(STOP_HAND, STOP_HAND_END) &&
        zvq_dlp_print_set_status(STOP_HAND_END, IDLE))
        return;
    zvq_dlp_print_force_status(IDLE);
}

void start_exit_screen(print_start_exit_t how) {
    // A stop, or a silent board, before the printing screen was shown (the hand-over, the stick
    // copy) leaves the user where they are.
    bool home = (how != PRINT_START_EXIT_STOPPED && how != PRINT_START_EXIT_BOARD_SILENT &&
                 how != PRINT_START_EXIT_BOARD_LOST) ||
                print_events.ui_printing_exists();
    if (home) print_events.async_print_stoped_screen_jump();
    if (how == PRINT_START_EXIT_FILE_ERROR)
        print_events.print_notice_box(print_text("File_error"), print_text("file_error_info"));
    else if (how == PRINT_START_EXIT_START_FAILED)
        print_events.print_notice_box(print_text("Notice"), print_text("print_start_failed"));
    else if (how == PRINT_START_EXIT_BOARD_SILENT)
        print_events.print_notice_box(print_text("Notice"), print_text("busy_board_silent"));
}

void start_exit_screen_cb(void *how) {
    start_exit_screen(print_start_exit_t(reinterpret_cast<intptr_t>(how)));
}

// The printing thread could not be created: nothing prints, so the status must not stay
// in the preparation (nothing would ever move it on).
void printing_thread_failed(int err) {
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ StartFirstPrint ] 创建打印中线程失败: %s (%d) —— 本次列印不会开始\n",
                   strerror(err), err);
    start_failed_back_home(PRINT_START_EXIT_START_FAILED);
}

// The history row of the print proper, begun beside the preparation: the database insert and
// the picture (synced writes) took longer than the rest of the start. The printing thread waits
// for it before the resume record names the print, before the first layer and before the
// outcome, so a power cut or a stop finds the row whole.
struct HistoryBegin {
    std::mutex m;
    std::condition_variable cv;
    bool pending = false;
    int start_layer = 0;
};
// Never destroyed: its worker may finish while the process exits.
HistoryBegin &history_begin_job() {
    static HistoryBegin *j = new HistoryBegin;
    return *j;
}

void history_begin_now(int start_layer) {
    // Takes `mutex` itself, only for the copy of the preview.
    int row = print_events.print_history_begin(start_layer);
    if (row <= 0) log_printf_lvl(LOG_LEVEL_WARN, "[history] print continues without history row\n");
}

void history_begin_done() {
    HistoryBegin &j = history_begin_job();
    {
        std::lock_guard<std::mutex> lk(j.m);
        j.pending = false;
    }
    j.cv.notify_all();
}

void *history_begin_thread(void *) {
    thread_name_set("history-begin");
    HistoryBegin &j = history_begin_job();
    int start_layer;
    {
        std::lock_guard<std::mutex> lk(j.m);
        start_layer = j.start_layer;
    }
    history_begin_now(start_layer);
    history_begin_done();
    return nullptr;
}

// Begins the row on a worker; here when none can start. A row still being begun is this print's
// (a second start meanwhile is refused by its thread): never waited for here, where the UI
// thread may hold the `mutex` the begin needs.
void history_begin_start(int start_layer) {
    HistoryBegin &j = history_begin_job();
    {
        std::lock_guard<std::mutex> lk(j.m);
        if (j.pending) return;
        j.pending = true;
        j.start_layer = start_layer;
    }
    if (worker_thread_start("history begin", history_begin_thread) == 0) return;
    history_begin_now(start_layer);
    history_begin_done();
}

void *printing_thread(void *) {
    thread_name_set("printing");
    UartContext_SetPrintCycleThread();
    int tid = int(syscall(SYS_gettid));
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing thread ] started, tid=%d\n", tid);
    uint64_t last_checkpoint = mono_ms();
    bool left_at_exit = false;
    for (unsigned pass = 1; PrintingThread_stop.load() != 1; ++pass) {
        // The history row keeps the print's time as it goes: a power cut loses a minute at most.
        if (mono_ms() - last_checkpoint >= HISTORY_CHECKPOINT_MS) {
            last_checkpoint = mono_ms();
            // The layers the board has finished: those before the one it was last told.
            int told = int(VXM_Main_Obj.CurrentLayerNumber);
            print_events.print_history_checkpoint(told > 1 ? told - 1 : 0);
        }
        if (G_EnumZVQDLPPrintPrintStatus.load() == STOP_HAND) {
            ZVQDLPPrint_PrintLoop();  // the end of the print: the thread ends after it
            break;
        }
        if (print_exit_requested()) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ printing thread ] program exiting: print left at layer %d, status "
                           "%s, its resume record kept; the exit puts its hardware back\n",
                           ZVQDLPMain_GetCurrentLayerNum(),
                           zvq_dlp_print_status_name(G_EnumZVQDLPPrintPrintStatus.load()));
            left_at_exit = true;
            s_left_at_exit = true;
            break;
        }
        int acted = G_EnumZVQDLPPrintPrintStatus.load();
        ZVQDLPPrint_PrintLoop();
        print_heat_profile_tick();
        int s = G_EnumZVQDLPPrintPrintStatus.load();
        // The preparation showed this very progress at its start: the two frames (a line spacing
        // apart) would only hold up the first layer, whose pass shows it again.
        bool prepared = acted == PREPARE_PRINT && s == PRINTING;
        if (!prepared &&
            (s == PRINTING || s == PREPARE_PRINT || s == RESUME_PRINT || s == RESUMING))
            Led_PrintProgress();
        int cur = ZVQDLPMain_GetCurrentLayerNum();
        int total = int(ZVQDLPMain_GetTotalLayer());
        if (cur > 1) {
            print_events.ui_printing_set_layer(cur, total);
            print_events.ui_printing_set_progress(total ? int(float(cur) * 100.0f / float(total))
                                                        : 0);
            print_events.ui_printing_set_height(ZVQDLPMain_GetCurrentLayerHeight(),
                                                ZVQDLPMain_GetTotalHeight());
        }
        // A change of status (the preparation's end, a pause, a stop) is acted on at once.
        print_status_wait_change(acted, 100);
        if (pass % 20 == 0) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing thread ] pthread=%lu tid=%d stop=%d\n",
                           (unsigned long)pthread_self(), tid, PrintingThread_stop.load());
            Main_GetThreadState(tid);
        }
    }
    if (PrintingThread_stop.load() == 1) {
        // The main board went silent: a print under way ends failed instead of staying in its
        // status for ever.
        if (zvq_dlp_print_is_active()) print_stop_board_silent();
        if (G_EnumZVQDLPPrintPrintStatus.load() == STOP_HAND) ZVQDLPPrint_PrintLoop();
        log_printf_lvl(LOG_LEVEL_INFO, "[ printing thread ] stop requested, exit\n");
        PrintingThread_stop = 2;
    }
    s_thread_running = false;
    // The stop sequence put the light, the image, the fans and the heaters back. A print left by
    // the program's exit keeps the printer: the exit puts it back once the workers are joined.
    if (!left_at_exit) hw_owner_release(HW_PRINT);
    return nullptr;
}

void slice_clear() {
    memset(argb, 0, sizeof argb);
    for (size_t i = 3; i < SLICE_BYTES; i += 4) argb[i] = 255;
}

void slice_from_layer() {
    // The printing thread rewrites the rows while the next layer streams: take them whole.
    static uint8_t rows[SLICE_H][SLICE_W];
    fpga_preview_copy(rows, SLICE_H);
    for (int r = 0; r < SLICE_H; ++r)
        for (int c = 0; c < SLICE_W; ++c) {
            uint8_t v = rows[r][c] ? 255 : 0;
            uint8_t *px = argb + (size_t(r) * SLICE_W + size_t(c)) * 4;
            px[0] = px[1] = px[2] = v;
        }
}

void slice_redraw() {
    update_standby_img();
    ui_dispatch([] { print_events.ui_printing_invalidate_slice_img_nolock(); });
}

void *preview_thread(void *) {
    thread_name_set("print-preview");
    ShowPreviewThread_stop = 0;
    ShowPreviewThread_running = 1;
    int tid = int(syscall(SYS_gettid));
    // The slice is rewritten under the UI lock, so a draw never sees half a slice.
    ui_dispatch([] { slice_clear(); });
    slice_redraw();
    for (unsigned pass = 1; ShowPreviewThread_stop.load() != 1 && !print_exit_requested(); ++pass) {
        int expected = 1;
        if (box.print_Preview.compare_exchange_strong(expected, 0)) {
            ui_dispatch([] { slice_from_layer(); });
            slice_redraw();
            currentLayerIndex = VXM_Main_Obj.bmp_layer_buf_read.load();
            continue;
        }
        // An exposure's end shows the layer just exposed and keeps it until the next one (a
        // slice cleared here read as a black square for most of each layer). A short exposure
        // may end before this thread saw it start: its end alone shows it.
        expected = 2;
        if (box.print_Preview.compare_exchange_strong(expected, 0)) {
            ui_dispatch([] { slice_from_layer(); });
            slice_redraw();
        }
        sleep_ms(200);
        if (pass % 300 == 0) Main_GetThreadState(tid);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ preview ] 收到停止请求 (stop=%d), 执行绪退出\n",
                   ShowPreviewThread_stop.load());
    ShowPreviewThread_stop = 2;
    ShowPreviewThread_running = 0;
    return nullptr;
}

void low_temperature_notice() {
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ prepare ] 腔温 %.1f°C 低于 %.1f°C 且加热器关闭, 显示低温提示\n",
                   double(temper_val.load()), double(LOW_TEMP_C));
    print_events.low_temperature_box();
}
}  // namespace

const char *print_open_path() {
    if (strstr(printFilePath, "vendor") && g_print_type == 2) return LOCAL_COPY;
    return printFilePath;
}

void print_report_end(int layers, bool ran) {
    print_end_figures_t f;
    f.path = printFilePath;
    f.layers = layers;
    const bool header = s_header_of_start.load();
    f.total_layers = header ? int(ZVQDLPMain_GetTotalLayer()) : 0;
    if (ran) {
        f.time_used = int(print_time_used.load());
        print_state_lock();
        f.time_total = g_print_state.time_total_s;
        print_state_unlock();
    }
    if (f.time_total <= 0 && header) f.time_total = int(printPara.total_time);
    f.start_time = VXM_Main_Obj.print_start_time.load();
    print_events.drel_ota_print_ended(&f);
}

void print_local_copy_remove(const char *why) {
    if (g_print_type != 2) return;
    g_print_type = 0;
    if (remove(dev_path(LOCAL_COPY).c_str()) == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ print ] local copy removed: %s\n", why);
    else if (errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[ print ] local copy not removed (%s): %s\n", why,
                       strerror(errno));
}

bool print_thread_running() {
    return s_thread_running.load();
}

bool print_exit_requested() {
    return G_ThreadExitFlag.load() != 0;
}

void print_exit_checkpoint() {
    const bool left = s_left_at_exit.exchange(false);
    if (!left && !print_thread_running()) return;
    // The time as it stands, not as the screen's last refresh wrote it.
    his_file_set_time(int(print_time_used.load()));
    int told = int(VXM_Main_Obj.CurrentLayerNumber);
    int layers = told > 1 ? told - 1 : 0;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ exit ] history checkpoint of the print left: %d layers, %ds\n", layers,
                   int(print_time_used.load()));
    print_events.print_history_checkpoint(layers);
}

void print_engine_shutdown() {
    print_timelapse_shutdown();
    ReaderLock lock;
    if (G_Reader.file) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] print file closed: %s\n", printFilePath);
        G_Reader.Close(&G_Reader);
    }
}

bool print_start_accept(const char *by) {
    // No print can start on a board that answers nothing: its preparation would wait for it.
    if (mcu_unheard()) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ print ] start from %s refused: the main board does not answer\n", by);
        return false;
    }
    // Nor under a box that asks the user to see to the printer first.
    if (print_start_held(by)) return false;
    if (!hw_owner_take(HW_PRINT, 0, [] { return !zvq_dlp_print_is_active(); })) {
        const std::string why = hw_owner_refusal(HW_PRINT, 0);
        log_printf_lvl(LOG_LEVEL_WARN, "[ print ] start from %s refused: %s\n", by,
                       why.empty() ? "a print is under way" : why.c_str());
        return false;
    }
    start_figures_begin();
    // The print is the cloud's from its acceptance: a start stopped before its printing screen
    // is reported under an id of its own, not the last print's.
    print_events.drel_ota_new_print_id();
    s_id_hold = hw_owner_hold_id(HW_PRINT);
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start from %s accepted\n", by);
    return true;
}

void print_start_abandon(const char *why) {
    if (!hw_owner_holds(HW_PRINT)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start abandoned before the print: %s\n", why);
    hw_owner_release(HW_PRINT);
}

bool print_start_under_way() {
    uint64_t id = hw_owner_hold_id(HW_PRINT);
    return id != 0 && s_start_decided.load() >> 1 != id;
}

bool print_start_stop() {
    uint64_t id = hw_owner_hold_id(HW_PRINT);
    return id != 0 && start_decide(id, true);
}

bool print_start_stopped() {
    uint64_t id = hw_owner_hold_id(HW_PRINT);
    return id != 0 && s_start_decided.load() == (id << 1 | 1u);
}

bool print_start_end_if_stopped(const char *step) {
    if (!print_start_stopped()) return false;
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start stopped at %s\n", step);
    start_failed_back_home(PRINT_START_EXIT_STOPPED);
    return true;
}

void start_failed_back_home(print_start_exit_t how) {
    static const char *const kWhy[] = {
        "start cancelled", "file not printable", "start failed",     "file check failed",
        "start stopped",   "main board silent",  "main board silent"};
    const char *why = how >= 0 && how < int(std::size(kWhy)) ? kWhy[how] : "start failed";
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] start ended before the print (%s): %s\n", why,
                   printFilePath);
    const int reached = how == PRINT_START_EXIT_STOPPED ? drop_stopped_resume() : 0;
    drop_start_layer_request();
    zonal_test_end(why);
    {
        ReaderLock lock;
        G_Reader.Close(&G_Reader);
    }
    print_local_copy_remove("the start ended");
    print_report_end(reached, false);
    print_stir_reset();
    s_prepare_stages = 0;
    print_timelapse_start_failed();
    int heater = s_heater_before.exchange(-1);
    if (heater >= 0) print_events.ui_heater_leave_print_preheat_flow(heater != 0);
    status_back_to_idle();
    // A refused file has sent nothing to the board, and a failed check keeps its alarm light
    // until its OK.
    if (how == PRINT_START_EXIT_BOARD_SILENT || how == PRINT_START_EXIT_BOARD_LOST ||
        ((how == PRINT_START_EXIT_HOME || how == PRINT_START_EXIT_START_FAILED ||
          how == PRINT_START_EXIT_STOPPED) &&
         his_file_state() != ePRINT_ERROR))
        status_light_set(Config.Status_Light);
    print_events.ui_printing_set_status(UI_PRINT_STATUS_IDLE);
    if (G_PrintingCancel.load()) G_PrintingCancel = 0;
    hw_owner_release(HW_PRINT);
    if (how == PRINT_START_EXIT_CHECK_ERROR) return;  // the check's error form stays
    ui_dispatch([how] {
        // On the UI thread the start may be running inside the printing screen's load: home
        // loaded from there would delete that screen under the load, so it waits for the loop.
        if (lv_is_on_ui_thread() && print_events.ui_printing_exists())
            lv_async_call(start_exit_screen_cb, reinterpret_cast<void *>(intptr_t(how)));
        else
            start_exit_screen(how);
    });
}

void Print_start_event() {
    if (print_exit_requested()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Print_start_event ] program exiting, not started: %s\n",
                       printFilePath);
        print_start_abandon("program exiting");
        return;
    }
    // Every road to here took the printer for the print; one that did not may start only while
    // nothing else holds it.
    if (!hw_owner_holds(HW_PRINT) && !print_start_accept("the printing screen")) {
        print_events.async_print_stoped_screen_jump();
        return;
    }
    G_PrintingCancel = 0;
    // This print's own figures from here on, for the cloud also when the start ends before its
    // print: not the start and time of the print before it (a resume is handed the printer by
    // its offer, not accepted anew). A power-loss resume is the print the cut left: its start.
    const bool power_loss = resume_print_need.load() && !resume_print_from_file.load();
    start_figures_begin(power_loss ? resume_print_start_time.load() : 0);
    print_time_used = 0;
    // After the cancel flag's reset: a stop that came meanwhile sets it again, one before it
    // ended the start here.
    if (print_start_end_if_stopped("the printing screen's load")) return;
    if (mcu_unheard()) {
        // Handed over by the power-loss offer, or gone silent during the hand-over.
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ Print_start_event ] the main board does not answer, not started: %s\n",
                       printFilePath);
        start_failed_back_home(PRINT_START_EXIT_BOARD_SILENT);
        return;
    }
    s_heater_before = -1;
    // A heartbeat alarm of an earlier print must not stop this one.
    if (!s_thread_running.load()) PrintingThread_stop = 0;
    print_state_clear_error();
    print_stir_reset();
    s_prepare_stages = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ Print_start_event ] 开始列印流程, 档案: %s\n", printFilePath);
    bool opened, refused = false;
    {
        ReaderLock lock;
        opened = G_Reader.Open(print_open_path(), &G_Reader);
        if (!opened) {
            vxm_file_head_clear();
        } else {
            // The history picture is drawn from the preview at the print's begin, so it must be
            // this file's, whichever way the print was started; a short file leaves it black.
            VXM_Main_GetPreviewBig(&G_Reader);
            // The file is judged before anything moves: a refused header reaches neither the
            // board nor the FPGA.
            refused = vxm_read_header(&G_Reader) != 0 || vxm_header_check() != 0;
            if (refused) {
                G_Reader.Close(&G_Reader);
                vxm_file_head_clear();
            } else {
                VXM_Main_Obj.CurrentLayerNumber = 0;
                s_header_of_start = true;
            }
        }
    }
    if (!opened) {
        log_printf_lvl(
            LOG_LEVEL_ERROR,
            "[ Print_start_event ] 开档失败, 中止列印启动: %s (避免垃圾 header 流进列印引擎)\n",
            printFilePath);
        start_failed_back_home(PRINT_START_EXIT_FILE_ERROR);
        return;
    }
    if (refused) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ Print_start_event ] file refused, the print does not start: %s\n",
                       printFilePath);
        start_failed_back_home(PRINT_START_EXIT_FILE_ERROR);
        return;
    }
    print_events.preview_img_fill();
    if (print_events.print_history_prepare_context(printFilePath) != 0)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ Print_start_event ] 列印历史 context 准备失败 (不影响列印): %s\n",
                       printFilePath);
    if (!zvq_dlp_print_is_active()) {
        // A power-loss resume goes on under the id its print had; anything else (a slicer's start
        // at a layer too) is a new print.
        const uint32_t kept = power_loss ? resume_print_cloud_id.load() : 0;
        if (kept != 0)
            print_events.drel_ota_keep_print_id(kept);
        else if (s_id_hold.load() != hw_owner_hold_id(HW_PRINT))
            print_events.drel_ota_new_print_id();  // handed the printer, not accepted
    }
    updatePrintPara();
    fill_printing_screen();
    s_heater_before = Config.Heater ? 1 : 0;
    print_events.ui_heater_enter_print_preheat_flow();
    if (!Config.Preheat) print_events.ui_heater_set(0);
    print_timelapse_start();
    if (!Config.File_Check || resume_print_need.load()) {
        {
            ReaderLock lock;
            G_Reader.FSeek(0, &G_Reader);
        }
        print_preheat_or_start_print();
        return;
    }
    start_file_check();
}

void print_preheat_or_start_print() {
    if (print_start_end_if_stopped("the preparation")) return;
    if (start_end_if_board_silent("the preparation")) return;
    if (s_prepare_stages.load() > 0) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ prepare ] 准备阶段进行中, 忽略这次列印流程重入\n");
        return;
    }
    bool stir = print_stir_pending();
    if (Config.Preheat && heater_alive.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ prepare ] 列印前准备: 搅拌=%d 预热=%d (两者并行)\n",
                       stir ? 1 : 0, 1);
        print_events.ui_async_status_bar_opa(76);
        s_prepare_stages.fetch_add(1);
        if (stir) {
            s_prepare_stages.fetch_add(1);
            start_stir();
        }
        sleep_ms(10);
        start_preheat();
        return;
    }
    if (stir) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ prepare ] 列印前准备: 搅拌=%d 预热=%d (两者并行)\n", 1,
                       0);
        print_events.ui_async_status_bar_opa(76);
        s_prepare_stages.fetch_add(1);
        start_stir();
        return;
    }
    if (!Config.Heater && heater_alive.load() && temper_val.load() < LOW_TEMP_C) {
        low_temperature_notice();
        return;
    }
    PrintingWindowLogic_StartFirstPrint();
}

void print_prepare_stage_done(const char *who) {
    if (print_exit_requested()) {
        // The print is left where it stands; nothing may start now.
        log_printf_lvl(LOG_LEVEL_INFO, "[ prepare ] %s 结束: 程式结束中, 不起列印\n", who);
        return;
    }
    int left = s_prepare_stages.fetch_sub(1) - 1;
    if (left < 0) {
        s_prepare_stages = 0;
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ prepare ] %s 完成时计数已清零 (列印已取消?), 不接手起列印\n", who);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ prepare ] %s 完成, 还剩 %d 个准备阶段\n", who, left);
    if (left > 0) return;
    if (print_start_end_if_stopped("the preparation's end")) return;
    if (start_end_if_board_silent("the preparation's end")) return;
    if (G_PrintingCancel.load() != 1) {
        print_events.ui_async_status_bar_opa(255);
        PrintingWindowLogic_StartFirstPrint();
        return;
    }
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ prepare ] 准备阶段都完成了, 但列印已被取消, 不起列印, 回主页\n");
    start_failed_back_home(PRINT_START_EXIT_HOME);
}

void print_enter_prepare_status() {
    int wanted = resume_print_need.load() ? RESUME_PRINT : PREPARE_PRINT;
    if (G_EnumZVQDLPPrintPrintStatus.load() == wanted) return;
    // A stop made meanwhile is never undone: its step ends the start.
    if (print_start_stopped()) return;
    if (!zvq_dlp_print_set_status(IDLE, wanted) && G_EnumZVQDLPPrintPrintStatus.load() != STOP_HAND)
        zvq_dlp_print_force_status(wanted);
}

void PrintingWindowLogic_StartFirstPrint() {
    if (print_exit_requested()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ StartFirstPrint ] program exiting, not started: %s\n",
                       printFilePath);
        return;
    }
    // The print proper begins in the preparation's status; from here a stop goes through the
    // status and the printing thread. One that came first ends the start instead. Under the
    // stop's lock: a stop finds either the start or the print proper's status.
    bool stopped;
    {
        std::lock_guard<std::mutex> lock(his_file_mutex);
        uint64_t id = hw_owner_hold_id(HW_PRINT);
        stopped = id != 0 && start_decide(id, false);
        if (!stopped) print_enter_prepare_status();
    }
    if (stopped) {
        print_start_end_if_stopped("the print's begin");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ StartFirstPrint ] 开始列印: %s\n", printFilePath);
    print_heat_profile_reset();
    float chamber = temper_val.load();
    if (chamber >= -20.0f && chamber <= 80.0f) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ StartFirstPrint ] 记录起始腔温: %.2f\n", double(chamber));
        start_temperature = chamber;
        print_events.temperature_check_timer_create();
    }
    VXM_Main_Obj.filePath = printFilePath;
    print_time_used = 0;
    calculate_total_print_time();
    if (!g_zonal_exposure_test)
        history_begin_start(resume_print_need.load() ? resume_print_layer.load() : 0);
    if (s_thread_running.exchange(true)) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ StartFirstPrint ] 上一个打印中线程还在, 本次列印不会开始\n");
        printing_thread_failed(EBUSY);
        return;
    }
    PrintingThread_stop = 0;
    int err = worker_thread_start("printing", printing_thread);
    if (err != 0) {
        s_thread_running = false;
        printing_thread_failed(err);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ StartFirstPrint ] 打印中线程已建立\n");
    // From here the print's own end switches the heaters off.
    s_heater_before = -1;
    print_events.drel_ota_set_flag(0x100, 0);
    pthread_mutex_lock(&mutex);
    if (!ui_print_update_timer)
        ui_print_update_timer = lv_timer_create(print_ui_update_timer, 5000, nullptr);
    // The screen's times and height now, not at the timer's first turn five seconds on.
    update_printing_ui();
    ui_unlock();
    err = worker_thread_start("preview", preview_thread);
    if (err != 0) {
        log_printf_lvl(
            LOG_LEVEL_WARN,
            "[ StartFirstPrint ] 创建预览图线程失败: %s (%d) —— 列印继续, 但列印页不会更新预览图\n",
            strerror(err), err);
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[ StartFirstPrint ] 预览图线程已建立\n");
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ StartFirstPrint ] done\n");
}

void print_history_wait_begun() {
    HistoryBegin &j = history_begin_job();
    std::unique_lock<std::mutex> lk(j.m);
    j.cv.wait(lk, [&j] { return !j.pending; });
}

void start_first_print_event_handler(lv_event_t *e) {
    if (e && lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    PrintingWindowLogic_StartFirstPrint();
}

void turn_on_heater_by_event(lv_event_t *e) {
    if (e && lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The heater goes on and the print starts: a preheat the settings did not ask for would
    // report a stage that was never counted and leave the print unstarted.
    log_printf_lvl(LOG_LEVEL_INFO, "[ prepare ] 低温提示: 开加热器后直接列印\n");
    print_events.ui_heater_set(1);
    PrintingWindowLogic_StartFirstPrint();
}

void print_ui_update_timer(lv_timer_t *t) {
    if (!print_events.ui_printing_exists()) {
        lv_timer_del(t);
        if (ui_print_update_timer == t) ui_print_update_timer = nullptr;
        return;
    }
    update_printing_ui();
}

void update_printing_ui() {
    int cur = ZVQDLPMain_GetCurrentLayerNum();
    int total = int(ZVQDLPMain_GetTotalLayer());
    print_state_set_exposure_times(int(printPara.exposureTime * 1000.0f),
                                   int(printPara.bottomExposureTime * 1000.0f));
    print_state_set_height(ZVQDLPMain_GetCurrentLayerHeight(), ZVQDLPMain_GetTotalHeight());
    int used = int(print_time_used.load());
    // A refresh that comes after the end (the timer lives until the ending is through) keeps
    // the total the print took, not the estimate, for the completion page and the readers.
    int estimate = zvq_dlp_print_is_active() ? int(calculate_total_print_time_by_actual()) : used;
    print_state_set_time(used, estimate);
    his_file_set_time(used);
    int left = estimate - used;
    update_standby_showing(standby_percent(cur, total), left > 0 ? left / 60 : 0);
    print_events.ui_printing_refresh_print_params();
}
