// Pre-print stages and print heating. The file check runs alone on its thread and hands on
// to `print_preheat_or_start_print`; preheat and stir run side by side and each report once
// through `print_prepare_stage_done`. The heat profile runs on the printing thread only.
#include "machine/print/print_prepare.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_record.h"  // his_file_mutex
#include "machine/print/print_status.h"
#include "machine/print/print_waits.h"

namespace {
// The skip of the file check. Cleared before the thread starts and used up by the thread when it
// acts on it.
std::atomic<int> s_stop{0};
std::atomic<bool> s_error{false};
// Set by the skip and also by the preheat thread itself, so target reached, stop, exit and skip
// all leave its loop through the same branch.
std::atomic<int> s_preheat_stop{0};
std::atomic<int> s_stir_stop{0};
// Set by every ending of the stir, a skip or a timeout too, so the stir is not offered again until
// `print_stir_reset`.
std::atomic<bool> s_stir_done{false};
std::atomic<bool> s_stir_running{false};
// This and the next two are plain variables, not atomics: a heat profile call from a second thread
// would race on them.
bool s_heater_was_on;
// 0 means that no heartbeat has been logged yet, which is why the tick never stores 0 as a time.
uint32_t s_last_beat_ms;
// NAN means that no target has been sent since the heater came on or the profile was reset.
float s_last_sent_c = NAN;
// `s_active` is the window between `temp_comp_begin` and `temp_comp_end`; `s_armed` says that a
// ramp has started within it. The four values after them mean something only while `s_armed` is
// set.
std::atomic<int> s_active{0};
std::atomic<int> s_armed{0};
// Hundredths of a degree: 25.5°C is kept as 2550.
std::atomic<int> s_base_c100{0};
std::atomic<int> s_target_c100{0};
std::atomic<int> s_dur_ms{0};
std::atomic<int64_t> s_t0_ms{0};

constexpr int PREHEAT_PASSES = 2400;  // one a second: 40 minutes
constexpr float STIR_LOW_MM = 2.0f;
constexpr float STIR_HIGH_MM = 15.0f;
constexpr int STIR_STROKES = 15;
constexpr int STIR_WAIT_POLLS = 3000;  // of 100 ms: 300 s

// Both bounds are exclusive, and a NAN fails both comparisons, so it counts as no valid reading.
bool valid_c(float c) {
    return c > -20.0f && c < 80.0f;
}
const char *resin_source() {
    return vat_online ? "料槽" : "热风机";
}

bool start_worker(const char *name, void *(*fn)(void *)) {
    return worker_thread_start(name, fn) == 0;
}

// Why a wait of the preparation ends before its own end: a stop (of the print, or of its start
// from any source), or the heartbeat's stop flag (the main board answers nothing). Null: none.
const char *prepare_interrupted() {
    // The stop is tested first: when the board has gone silent as well, the ending is still put
    // down to the stop.
    if (G_PrintingCancel.load() == 1 || print_start_stopped()) return "stopped";
    if (PrintingThread_stop.load() == 1) return "the main board does not answer";
    return nullptr;
}

// --- file check ---

void file_check_failed(int layer, int total, int def, int check) {
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ file check ] 第 %d / %d 层解析失败 (layer_def=%d, check=%d), 中止列印\n",
                   layer, total, def, check);
    print_state_set_error_cause(PRINT_CAUSE_FILE_ERROR);
    print_events.beep_event(3, 0, 0);
    PresetLights(0);
    // Before the form shows: its button then leads home, not on with the print.
    s_error = true;
    print_events.ui_printing_show_file_check_error();
    start_failed_back_home(PRINT_START_EXIT_CHECK_ERROR);
}

void *file_check_thread(void *) {
    thread_name_set("file-check");
    // The read-ahead buffer is 400 KiB: too big for a thread stack.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[FILE_CHECK_BUFFER_SIZE]);
    int total = int(ZVQDLPMain_GetTotalLayer());
    // The read-ahead position is shared state. Left over from an earlier run, it would have the
    // first layer parsed from bytes that are not in this new buffer.
    buffer_pos = 0;
    buffer_remaining = 0;
    for (int layer = 1; layer <= total; ++layer) {
        if (print_exit_requested()) {
            // Nothing follows the check now; the shutdown closes the file.
            log_printf_lvl(LOG_LEVEL_INFO, "[ file check ] 程式结束中, 停在第 %d / %d 层\n", layer,
                           total);
            return nullptr;
        }
        if (print_start_stopped()) {
            // The current layer has not been read yet, so a stop at layer 5 reports 4 layers
            // checked.
            log_printf_lvl(LOG_LEVEL_INFO, "[ file check ] stopped (%d / %d layers checked)\n",
                           layer - 1, total);
            print_start_end_if_stopped("the file check");
            return nullptr;
        }
        if (s_stop.load()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ file check ] 使用者跳过 (已检查 %d / %d 层)\n",
                           layer - 1, total);
            // A skip leaves the loop, not the thread: the file is rewound and the print goes on as
            // after a full check.
            s_stop = 0;
            break;
        }
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ file check ] layer %d / %d\n", layer, total);
        int def, check = 0;
        {
            // Taken anew for each layer, so other users of the reader get their turn between
            // layers. The definition and the data check share one hold because the second reads on
            // from where the first stopped.
            ReaderLock lock;
            def = Get_Layer_Definition_file_check(buffer.get());
            // Not run on a bad definition; `check` then stays 0, so a failure log with a negative
            // `layer_def` and `check=0` means that the data was never looked at.
            if (def >= 0) check = File_Check(buffer.get());
        }
        if (def < 0 || check < 0) {
            file_check_failed(layer, total, def, check);
            return nullptr;
        }
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ file check ] 通过 (%d 层)\n", total);
    // One turn of the UI lock for both: each turn may wait out a redraw, on the print's way.
    pthread_mutex_lock(&mutex);
    print_events.ui_printing_hide_file_check_box();
    print_events.ui_async_status_bar_opa(255);
    ui_unlock();
    {
        // The check has moved the file position through the layers; it goes back to the start
        // before the print is handed on.
        ReaderLock lock;
        G_Reader.FSeek(0, &G_Reader);
    }
    print_preheat_or_start_print();
    return nullptr;
}

// --- preheat ---

void *preheat_thread(void *) {
    thread_name_set("preheat");
    PresetLights(5);
    for (int pass = 0; pass < PREHEAT_PASSES; ++pass) {
        float raw = measured_resin_temperature();
        // Takes the measured value and comes before `resin_temperature()`, so a ramp that starts
        // in this pass already counts in `cur`.
        temp_comp_tick(raw);
        float cur = resin_temperature();
        // `cur` may be the ramp's value and not the measured one, so the preheat can end while the
        // sensor still reads less than the target. The closing log line gives both.
        if (cur >= float(Config.work_temp)) s_preheat_stop = 1;
        if (const char *why = prepare_interrupted()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ preheat ] %s, 收工\n", why);
            s_preheat_stop = 1;
        }
        if (print_exit_requested()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ preheat ] 程式结束中, 收工\n");
            s_preheat_stop = 1;
        }
        if (s_preheat_stop.load()) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ preheat ] 结束 (温度 %.1f / 目标 %d, 来源 %s, 实测 %.1f)\n",
                           double(cur), Config.work_temp, resin_source(), double(raw));
            break;
        }
        if (pass == PREHEAT_PASSES - 1)
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ preheat ] %d 分钟到了, 温度 %.1f 未达目标 %d, 直接进列印\n",
                           PREHEAT_PASSES / 60, double(cur), Config.work_temp);
        else
            sleep_ms(1000);
    }
    // Every way out of the loop comes through here, a stop and the exit included, so the stage is
    // reported once whatever ended it. The ramp is closed first, so from here on readers get the
    // measured temperature.
    temp_comp_end();
    print_events.ui_printing_show_preheat_box(0);
    print_prepare_stage_done("preheat");
    return nullptr;
}

// --- stir ---

enum class StirWait { Done, Skipped, Cancelled, BoardSilent, Exiting, TimedOut };

// Waits for `seq()` to change from `seq0`, 100 ms polls, watching skip, stop, the exit and the
// board.
StirWait stir_wait(uint32_t (*seq)(), uint32_t seq0) {
    // Any change of the count is the completion, not only a rise, so a counter that wraps round
    // still works. It is read before the skip and the stops, so a finished move counts as done
    // even when a skip arrives in the same pass.
    for (int poll = 1; poll <= STIR_WAIT_POLLS; ++poll) {
        if (seq() != seq0) return StirWait::Done;
        if (s_stir_stop.load()) return StirWait::Skipped;
        if (print_exit_requested()) return StirWait::Exiting;
        if (const char *why = prepare_interrupted()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] wait ended: %s\n", why);
            return G_PrintingCancel.load() == 1 || print_start_stopped() ? StirWait::Cancelled
                                                                         : StirWait::BoardSilent;
        }
        sleep_ms(100);
        if (poll % 100 == 0)
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ stir ] 仍在等轴动作完成 (已 %us/%ds), 按 Skip 可跳过\n",
                           unsigned(poll / 10), STIR_WAIT_POLLS / 10);
    }
    // The loop ends on a sleep; this last look catches a completion that came in during it.
    if (seq() != seq0) return StirWait::Done;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ stir ] 等轴动作完成超过 %ds 硬上限, MCU 未回完成通知\n",
                   STIR_WAIT_POLLS / 10);
    return StirWait::TimedOut;
}

StirWait stir_move_to(float mm) {
    // Read before the command goes out. Read after it, a move that finishes at once would already
    // be in the count, and the wait would run to its limit.
    uint32_t seq0 = motor_move_done_seq();
    motor_Movement_abs_NonBlocking(mm, 0, 0);
    return stir_wait(motor_move_done_seq, seq0);
}

// A stop with an error cause came from a fault (the board's report, the FPGA), not from the
// user: its ending names the fault.
const char *stir_fault_ending() {
    print_error_cause_t cause;
    {
        // A stop sets the cancel flag before its cause: its lock lets it finish first.
        std::lock_guard<std::mutex> lock(his_file_mutex);
        cause = print_state_get_error_cause();
    }
    switch (cause) {
        // No cause means that no fault stopped the print; the null makes `stir_ended_by` name the
        // user's cancel instead.
        case PRINT_CAUSE_OK:
            return nullptr;
        case PRINT_CAUSE_MOVE_ABNORMAL:
            return board_motor_fault.load() ? "电机故障, 列印中止 (已停轴)"
                                            : "压力值超限, 列印中止 (已停轴)";
        case PRINT_CAUSE_SG_OFFLINE:
            return "压力传感器异常, 列印中止 (已停轴)";
        case PRINT_CAUSE_LCD_LINK:
            return "LCD 无回应, 列印中止 (已停轴)";
        default:
            return "列印错误中止 (已停轴)";
    }
}

// The stir's ending when something other than the stir ended it.
const char *stir_ended_by(StirWait w) {
    switch (w) {
        case StirWait::Exiting:
            return "程式结束中 (已停轴)";
        case StirWait::BoardSilent:
            return "主板无回应, 列印中止 (已停轴)";
        default:
            if (const char *fault = stir_fault_ending()) return fault;
            return "使用者取消列印 (已停轴)";
    }
}

// Homes Z when needed; the ending text when the stir must end here, else null.
const char *stir_home() {
    // A non-zero value means that Z already has its coordinates, so absolute moves can start
    // without homing.
    if (devState.homingCpt[0] != 0) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] 座标系已建立 (homingCpt=1), 略过归零直接摆动\n");
        return nullptr;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] 尚未归零, 先归零 (注意: 归零方向朝下)\n");
    uint32_t seq0 = axis_home_done_seq();
    AxisReset(1, 0, 0);
    const StirWait w = stir_wait(axis_home_done_seq, seq0);
    switch (w) {
        case StirWait::Done:
            log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] 归零完成\n");
            return nullptr;
        case StirWait::Skipped:
            // Each ending other than `Done` stops the axis before returning, since the homing may
            // still be under way.
            MovementStops(1, 0, 0);
            return "归零期间使用者 Skip (已停轴)";
        case StirWait::Cancelled:
        case StirWait::BoardSilent:
        case StirWait::Exiting:
            MovementStops(1, 0, 0);
            return stir_ended_by(w);
        case StirWait::TimedOut:
            MovementStops(1, 0, 0);
            log_printf_lvl(LOG_LEVEL_ERROR, "[ stir ] 归零等待逾时, 跳过搅拌直接进列印\n");
            return "归零逾时 (已停轴)";
    }
    return nullptr;
}

// One stroke is a move up to 15 mm and one down to 2 mm, so 15 strokes are 30 moves, followed by a
// last move up that leaves the platform high.
const char *stir_strokes() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] 开始上下摆动\n");
    int done = 0;
    StirWait w = StirWait::Done;
    for (int i = 1; i <= STIR_STROKES && w == StirWait::Done; ++i) {
        w = stir_move_to(STIR_HIGH_MM);
        if (w == StirWait::Done) w = stir_move_to(STIR_LOW_MM);
        if (w != StirWait::Done) break;
        // Counted only after both halves: a skip on the way down in stroke 4 leaves `done` at 3.
        done = i;
        print_events.ui_printing_set_stir_progress(i, STIR_STROKES);
    }
    if (w == StirWait::Done) {
        // Skip, a stop, the board's silence or the limit only end this wait.
        if (stir_move_to(STIR_HIGH_MM) == StirWait::Cancelled) MovementStops(1, 0, 0);
        return "全部完成";
    }
    // One stop for all the early endings, ahead of the switch, so the axis is halted before the
    // texts that say so are returned.
    MovementStops(1, 0, 0);
    switch (w) {
        case StirWait::Skipped:
            log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] 使用者 Skip, 已完成 %d/%d 趟, 已停轴\n", done,
                           STIR_STROKES);
            return "使用者 Skip";
        case StirWait::Cancelled:
        case StirWait::BoardSilent:
        case StirWait::Exiting:
            return stir_ended_by(w);
        case StirWait::TimedOut:
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ stir ] 逾时收工: 只完成 %d/%d 趟, 已停轴, 直接进列印\n", done,
                           STIR_STROKES);
            return "等待逾时 (已停轴)";
        default:
            log_printf_lvl(
                LOG_LEVEL_ERROR,
                "[ stir ] 非预期的提早结束: 只完成 %d/%d 趟 (既非 Skip 也非取消), 已停轴\n", done,
                STIR_STROKES);
            return "非预期提早结束 (已停轴)";
    }
}

void stir_end(const char *ending) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] 结束: %s\n", ending);
    // Must be set before `s_stir_running` is cleared: the other way round, `stir_wanted` could
    // find neither set for a moment and let a second stir start. Both come before the stage
    // report, so what follows it sees the stir as finished.
    s_stir_done = true;
    s_stir_running = false;
    print_events.ui_printing_show_stir_box(0);
    print_prepare_stage_done("stir");
}

void *stir_thread(void *) {
    thread_name_set("vat-stir");
    log_printf_lvl(LOG_LEVEL_INFO, "[ stir ] 开始: %.1fmm <-> %.1fmm, %d 趟\n", double(STIR_LOW_MM),
                   double(STIR_HIGH_MM), STIR_STROKES);
    const char *ending = stir_home();
    // A null from the homing means go on; a text means that the stir is over, and no stroke is
    // made.
    if (!ending) ending = stir_strokes();
    stir_end(ending);
    return nullptr;
}

bool stir_wanted() {
    if (resume_print_need.load()) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ stir ] 断电续打, 跳过搅拌 (平台停在断电高度, 绝对移动/归零会撞机)\n");
        return false;
    }
    return Config.VatStir && !s_stir_done.load() && !s_stir_running.load();
}

}  // namespace

void start_file_check() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ file check ] 开始: %d 层\n", int(ZVQDLPMain_GetTotalLayer()));
    PresetLights(5);
    // Cleared before the thread exists, so a skip pressed right after the start is not lost.
    s_stop = 0;
    s_error = false;
    print_events.ui_printing_show_file_check_box(1);
    print_events.ui_async_status_bar_opa(76);
    if (start_worker("file check", file_check_thread)) return;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ file check ] 线程建立失败, 跳过检查直接进列印\n");
    print_events.ui_printing_hide_file_check_box();
    print_events.ui_async_status_bar_opa(255);
    {
        // Without a thread the start goes on as after a pass, and the same rewind and hand-over
        // are done here.
        ReaderLock lock;
        G_Reader.FSeek(0, &G_Reader);
    }
    print_preheat_or_start_print();
}

// Noticed between layers only: the layer being checked is finished first.
void file_check_skip() {
    s_stop = 1;
}
bool file_check_has_error() {
    return s_error.load();
}
void file_check_clear_error() {
    s_error = false;
}

void start_preheat() {
    // The heater is asked for only when preheating is configured, and a refusal skips the stage.
    // The skip is still reported as a stage end.
    if (Config.Preheat && print_events.ui_heater_set(1)) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ preheat ] 开始: 目标 %d°C, 当前 %.1f°C (来源 %s), 上限 %d 分钟\n",
                       Config.work_temp, double(measured_resin_temperature()), resin_source(),
                       PREHEAT_PASSES / 60);
        // Opened before the worker starts: the first pass calls `temp_comp_tick`, which does
        // nothing while the window is closed.
        temp_comp_begin();
        PresetLights(5);
        s_preheat_stop = 0;
        print_enter_prepare_status();
        print_events.ui_printing_show_preheat_box(1);
        if (start_worker("preheat", preheat_thread)) return;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ preheat ] 线程建立失败, 跳过预热\n");
        temp_comp_end();
        print_events.ui_printing_show_preheat_box(0);
        print_prepare_stage_done("preheat(thread failed)");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ preheat ] 跳过 (Preheat=%d, 加热器未就绪?)\n",
                   Config.Preheat);
    print_prepare_stage_done("preheat(skipped)");
}

void preheat_skip() {
    // The thread looks at this once a pass, so the preheat ends up to about a second later.
    s_preheat_stop = 1;
}

bool print_stir_pending() {
    return stir_wanted();
}

void start_stir() {
    if (!stir_wanted()) {
        print_prepare_stage_done("stir(skipped)");
        return;
    }
    s_stir_stop = 0;
    // Set before the worker starts, so a second `start_stir` finds a stir running and only reports
    // its stage as skipped.
    s_stir_running = true;
    print_enter_prepare_status();
    print_events.ui_printing_set_stir_progress(0, STIR_STROKES);
    print_events.ui_printing_show_stir_box(1);
    if (start_worker("stir", stir_thread)) return;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ stir ] 线程建立失败, 跳过搅拌\n");
    // Goes through the common ending, which takes the box down, clears the running flag, marks the
    // stir done and reports the stage.
    stir_end("线程建立失败");
}

void stir_skip() {
    s_stir_stop = 1;
}
// Makes the stir available again. `s_stir_running` is left alone, because it belongs to a stir
// that may still be at work.
void print_stir_reset() {
    s_stir_done = false;
    s_stir_stop = 0;
}
bool print_stir_running() {
    return s_stir_running.load();
}

void print_heat_profile_tick() {
    if (!zvq_dlp_print_is_active()) return;
    uint32_t now = uint32_t(mono_ms());
    // Keeps 0 free for "no heartbeat yet". The times are 32-bit and wrap after about 49.7 days;
    // the unsigned difference below stays right across the wrap.
    if (now == 0) now = 1;
    bool heater_on = Config.Heater && heater_alive.load();
    char last[16];
    if (std::isnan(s_last_sent_c))
        snprintf(last, sizeof last, "--");
    else
        snprintf(last, sizeof last, "%.1f°C", double(s_last_sent_c));
    float h = ZVQDLPMain_GetCurrentLayerHeight();
    if (s_last_beat_ms == 0 || now - s_last_beat_ms > 59999) {
        s_last_beat_ms = now;
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ heat profile ] 心跳: 高度 %.2fmm, 实测 %.1f°C, 目标 %s, 加热器 %s\n",
                       double(h), double(temper_val.load()), last, heater_on ? "ON" : "OFF");
    }
    if (!heater_on) {
        // Remembered so that the next tick with the heater on forgets the last target and sends
        // again, even if the height still asks for the same temperature.
        s_heater_was_on = false;
        return;
    }
    if (!s_heater_was_on) {
        s_last_sent_c = NAN;
        snprintf(last, sizeof last, "--");
    }
    s_heater_was_on = true;
    float target = heat_profile_target_c(h);
    // Compared with the last target sent, not the last one worked out, so small steps add up:
    // after 30.0, a target of 30.2 is held back and one of 30.25 is sent.
    if (!std::isnan(s_last_sent_c) && std::fabs(target - s_last_sent_c) < 0.25f) return;
    Set_Heat_Temperature(target, target, target);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ heat profile ] 高度 %.2fmm -> 目标 %.1f°C (上次 %s, 实测 %.1f°C)\n",
                   double(h), double(target), last, double(temper_val.load()));
    s_last_sent_c = target;
}

void print_heat_profile_reset() {
    s_heater_was_on = false;
    s_last_beat_ms = 0;
    s_last_sent_c = NAN;
}

void temp_comp_begin() {
    s_armed = 0;
    s_active = 1;
}

void temp_comp_end() {
    // The exchange lets only the first of several calls log the end. With `s_active` at 0,
    // `resin_temperature` is back to the measured value at once.
    int was_active = s_active.exchange(0);
    if (was_active && s_armed.load())
        log_printf_lvl(LOG_LEVEL_INFO, "[ temp comp ] 结束, 回报值回到实测\n");
    s_armed = 0;
}

void temp_comp_tick(float raw) {
    // A ramp starts at most once per window: once armed, later readings change neither its base
    // nor its length.
    if (!s_active.load() || s_armed.load()) return;
    if (!temp_comp_may_start(raw, Config.work_temp)) return;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    int ramp_s = temp_comp_ramp_seconds(uint32_t(tv.tv_usec));
    s_base_c100 = int(raw * 100.0f);
    s_target_c100 = Config.work_temp * 100;
    s_dur_ms = ramp_s * 1000;
    s_t0_ms = int64_t(mono_ms());
    // Set last: `resin_temperature` tests this flag before it reads the base, target, length and
    // start, so it never works with a half-written ramp.
    s_armed = 1;
    log_printf_lvl(LOG_LEVEL_INFO, "[ temp comp ] 起跑: %.1f°C -> %d°C, 斜坡 %d 秒\n", double(raw),
                   Config.work_temp, ramp_s);
}

float measured_resin_temperature() {
    float vat = vat_is_valid.load();
    // The vat's sensor comes first, but only while it is online and its reading is plausible;
    // otherwise the value is `temper_val`, passed on without a range check.
    if (vat_online.load() && valid_c(vat)) return vat;
    return temper_val.load();
}

float resin_temperature() {
    float m = measured_resin_temperature();
    if (!s_active.load() || !s_armed.load()) return m;
    int64_t elapsed = int64_t(mono_ms()) - s_t0_ms.load();
    return temp_comp_value(m, s_base_c100.load(), s_target_c100.load(), s_dur_ms.load(), elapsed);
}

bool temp_comp_may_start(float raw_c, int work_temp_c) {
    // With a work temperature of 30, a reading of 24.9 does not start the ramp, 25.0 does, and
    // 30.0 no longer does because the target is reached.
    return valid_c(raw_c) && raw_c >= 25.0f && raw_c < float(work_temp_c);
}

int temp_comp_ramp_seconds(uint32_t wall_usec) {
    // The remainder is 0..120, so the ramp lasts 300 to 420 seconds: 120 gives 420, and 121 gives
    // 300 again.
    return int(wall_usec % 121u) + 300;
}

float temp_comp_value(float measured_c, int base_c100, int target_c100, int dur_ms,
                      int64_t elapsed_ms) {
    // An implausible reading is handed back as it is, so the ramp does not cover up a sensor that
    // has failed.
    if (!valid_c(measured_c)) return measured_c;
    float base = float(base_c100) / 100.0f, target = float(target_c100) / 100.0f;
    float ramp;
    // The division is reached only when 0 < `elapsed_ms` < `dur_ms`, so a length of 0 never
    // divides and gives the target instead.
    if (elapsed_ms <= 0)
        ramp = base;
    else if (elapsed_ms < dur_ms)
        ramp = base + float(double(elapsed_ms) / double(dur_ms)) * (target - base);
    else
        ramp = target;
    // The ramp only lifts the value, never lowers it. From 25 to 30 over 300 s, the ramp stands at
    // 27.5 after 150 s: a measured 26 is reported as 27.5, a measured 28 as 28.
    return std::max(measured_c, ramp);
}
