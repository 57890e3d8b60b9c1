// Board reply handlers and the two command handshakes. Handlers run on the receive thread,
// take the UI lock `mutex` for UI work and may send while holding it.
#include "machine/board/board_replies.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/decimal_text.h"
#include "base/log.h"
#include "base/text_fill.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_events.h"
#include "machine/board/board_protocol.h"
#include "machine/board/record_reset.h"
#include "machine/fpga/fpga_image.h"  // lengthh
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"  // current and total layer
#include "machine/print/print_job.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_stop.h"
#include "machine/print/print_timelapse.h"

print_box box;
AxisMovementFlag MovementFlag;
DevStateSt devState;
DevStateSyncSt devStateSync;
Device_Record_s Device_Record_s_info;
SharedText<24> mcu_version;
SharedText<24> heater_version;
std::atomic<float> temper_val{0.0f};
std::atomic<uint32_t> g_temperature_reply_cnt{0};
std::atomic<float> motor_Location{0.0f};
std::atomic<int> motor_Location_flag{0};
std::atomic<uint8_t> g_detect_step{0};
std::atomic<uint8_t> g_detect_whole_result{0};
std::atomic<uint8_t> g_detect_part_result[4];
std::atomic<uint8_t> g_set_zero_result{0};
std::atomic<uint32_t> g_pressure_reply_cnt{0};
std::atomic<bool> leveling_reset_done{false};
std::atomic<bool> leveling_move_complete{false};
std::atomic<int> resume_print_layer{0};
std::atomic<int> resume_print_need{0};
std::atomic<int> resume_print_from_file{0};
std::atomic<int> self_test_flag{0};
std::atomic<uint8_t> status[5];
std::atomic<int> resume_print_show{0};
std::atomic<int> set_location_ignore_query{0};
pthread_mutex_t temperature_mutex = PTHREAD_MUTEX_INITIALIZER;
int heater_online;
std::atomic<bool> heater_alive{false};
std::atomic<float> vat_is_valid{-30.0f};
int vat_offline_cnt;
std::atomic<bool> vat_online{false};
std::atomic<bool> board_motor_fault{false};

bool board_auto_move_allowed(const char *what) {
    if (!board_motor_fault.load()) return true;
    log_printf_lvl(LOG_LEVEL_WARN, "[ mcu ] %s not made: the motor fault stands\n", what);
    return false;
}

int heater_online_get() {
    pthread_mutex_lock(&temperature_mutex);
    int online = heater_online;
    pthread_mutex_unlock(&temperature_mutex);
    return online;
}

int heater_online_tick() {
    pthread_mutex_lock(&temperature_mutex);
    int online = ++heater_online;
    pthread_mutex_unlock(&temperature_mutex);
    return online;
}

namespace {
std::mutex s_ready_to_print_mutex;
std::atomic<uint32_t> s_axis_move_done_seq{0};
std::atomic<uint32_t> s_axis_home_done_seq{0};
// A homing reported done before a state report said Z is homed: the report the homing's end asks
// for comes a moment after the homing's own look, and unlocks the Z-axis page then.
std::atomic<bool> s_homed_unlock_pending{false};
// A stop told to the board and not answered yet: its number and the moves told before it.
struct Stop {
    uint64_t id, mark, sent_ms;
};
// Moves told and ended, counted from the start; a stop ends the moves told before it was sent
// (the stops not answered yet, oldest first), not those told after it.
struct Motion {
    std::mutex m;
    uint64_t told = 0, ended = 0;
    uint64_t stops_told = 0;
    std::deque<Stop> stops;
};
Motion &motion() {
    static Motion *mo = new Motion;  // never destroyed: the receive thread may outlive exit
    return *mo;
}

// Stops unanswered for longer than the board ever takes are lost: no answer is counted on them.
void drop_lost_stops(Motion &mo) {
    const uint64_t now = mono_ms();
    while (!mo.stops.empty() && now - mo.stops.front().sent_ms >= BOARD_STOP_ANSWER_MS)
        mo.stops.pop_front();
}

void motion_ended() {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    if (mo.ended < mo.told) ++mo.ended;
}

constexpr int READY_ATTEMPTS = 10;
constexpr uint32_t READY_WAIT_MS = 2000;
constexpr int SYNC_ATTEMPTS = 3;
constexpr int SYNC_POLLS = 100;

FrameView view(const BYTE *b, int off) {
    return FrameView::at(b, off);
}

bool z_homed() {
    return devState.homingCpt[0] != 0;
}

// The four-character version texts at payload offset 0, 4, 8, 12.
void version_texts(const FrameView &v, char texts[4][5]) {
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 4; ++i) texts[t][i] = char(v.u8(t * 4 + i));
        texts[t][4] = '\0';
    }
}

void locked(void (*fn)()) {
    pthread_mutex_lock(&mutex);
    fn();
    ui_unlock();
}

// A board error that ends the printer's run (its box already open; `mutex` held): whoever holds
// the hardware is ended, and a print under way, in its preparation too, stops as an error with
// `cause`. Only a print still running is stopped: forcing the stop on an ended one (its
// completion page still up) would end it a second time.
void board_error_ends_the_run(const char *what, print_error_cause_t cause, bool plate_pressed) {
    hw_owner_board_error(what, plate_pressed);
    if (print_stop_request(ePRINT_ERROR, cause)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ %s: %d ]确认停止打印\n", "error_status_parse", __LINE__);
        print_events.drel_ota_mark_cancel(0);
        print_events.ui_async_status_bar_opa(76);
        print_events.ui_printing_set_status(4);
    }
}
}  // namespace

void print_box_clear() {
    for (std::atomic<int> *f :
         {&box.Layers_Num, &box.Total_Layers, &box.readyToPrint, &box.readyToPrintAck,
          &box.Exposure_Complete, &box.Move_Complete, &box.pause_flag, &box.end_flag,
          &box.end_as_flag, &box.para_as_flag, &box.retract_comp_as_flag, &box.layer_sync_as_flag,
          &box.pause_stage, &box.print_Preview, &box.print_error, &box.print_setting_flag})
        f->store(0);
}

bool ReadyToPrint() {
    std::lock_guard<std::mutex> lock(s_ready_to_print_mutex);
    box.readyToPrintAck = 0;
    unsigned retries = 0;
    // A cancel, or the program's exit (the print is then left as it stands).
    auto stopped = [] { return G_PrintingCancel.load() || print_exit_requested(); };
    for (int attempt = 1; attempt <= READY_ATTEMPTS; ++attempt) {
        if (box.readyToPrintAck.load() || stopped()) break;
        board_command_send(BC_READY_TO_PRINT);
        uint32_t start = Main_GetTime0();
        while (!box.readyToPrintAck.load() && !stopped() && Main_GetTime0() - start < READY_WAIT_MS)
            sleep_ms(100);
        if (box.readyToPrintAck.load() || stopped()) break;
        if (attempt < READY_ATTEMPTS) {
            ++retries;
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ print prepare ] 2 秒未收到 MCU 打印准备应答，重发 (第 %u/%u 次)\n",
                           retries, unsigned(READY_ATTEMPTS - 1));
        }
    }
    if (box.readyToPrintAck.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ print prepare ] MCU 打印准备应答成功，重发次数: %u\n",
                       retries);
        return true;
    }
    if (G_PrintingCancel.load()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ print prepare ] 等待应答期间取消打印，停止重发\n");
        return false;
    }
    if (print_exit_requested()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ print prepare ] 程式结束中，停止重发\n");
        return false;
    }
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ print prepare ] 打印准备送了 %u 次都没有应答 -> 报 MCU 无回应并取消列印\n",
                   unsigned(READY_ATTEMPTS));
    G_PrintingCancel = 1;
    board_events.mcu_error_box();
    return false;
}

BoardSent board_send_ungated(BoardCmdId id, const BYTE *payload, int len) {
    return board_command_send(id, payload, len) ? BoardSent::Sent : BoardSent::Failed;
}

bool PrintStatusSync(int layer, BoardSend send) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ print ] 層同步信號，當前層為%d\n", layer);
    box.layer_sync_as_flag = 0;
    BYTE p[4];
    put_be32(p, uint32_t(layer));
    bool sent = false;
    for (int attempt = 1; attempt <= SYNC_ATTEMPTS; ++attempt) {
        // A send the gate refused is a stop: a repeat would be refused as well.
        if (send(BC_PRINT_STATUS_SYNC, p, 4) == BoardSent::Refused) return sent;
        sent = true;
        for (int poll = 0; poll <= SYNC_POLLS; ++poll) {
            if (box.layer_sync_as_flag.load() == 1) {
                if (attempt > 1)
                    log_printf_lvl(LOG_LEVEL_INFO,
                                   "[ print ] 層同步第 %u 次送出才收到應答 (layer %u)\n",
                                   unsigned(attempt), unsigned(layer));
                return true;
            }
            if (G_PrintingCancel.load() == 1) return true;
            if (poll < SYNC_POLLS) sleep_ms(5);
        }
        log_printf_lvl(LOG_LEVEL_WARN, "[ print ] 層同步 %ums 未收到應答 (layer %u, 第 %u/%u 次)\n",
                       500u, unsigned(layer), unsigned(attempt), unsigned(SYNC_ATTEMPTS));
    }
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ print ] 層同步連送 %d 次都沒有應答 (layer %u), MCU 可能沒收到換層指令\n",
                   SYNC_ATTEMPTS, unsigned(layer));
    return sent;
}

void motor_move_done_notify() {
    s_axis_move_done_seq.fetch_add(1);
    motion_ended();
}
void board_motion_told() {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    ++mo.told;
}
uint64_t board_motion_stop_told() {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    drop_lost_stops(mo);
    mo.stops.push_back({++mo.stops_told, mo.told, mono_ms()});
    return mo.stops_told;
}
void board_motion_stop_unsent() {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    if (!mo.stops.empty()) mo.stops.pop_back();
}
bool board_motion_stop_answered(uint64_t id) {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    drop_lost_stops(mo);
    return mo.stops.empty() || mo.stops.front().id > id;
}
bool board_motion_settled() {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    return mo.ended >= mo.told;
}
void board_motion_forget() {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    mo.ended = mo.told;
    // The stops still on their way stay on record: an answer that comes now ends what was told
    // before them, which is over already, and not the moves told from here on.
    drop_lost_stops(mo);
}
void board_motion_stopped() {
    Motion &mo = motion();
    std::lock_guard<std::mutex> lk(mo.m);
    drop_lost_stops(mo);
    // An answer to no stop on record (one given up as lost) ends nothing it cannot know of.
    if (mo.stops.empty()) return;
    const uint64_t mark = mo.stops.front().mark;
    mo.stops.pop_front();
    if (mo.ended < mark) mo.ended = mark;
}
uint32_t motor_move_done_seq() {
    return s_axis_move_done_seq.load();
}
uint32_t axis_home_done_seq() {
    return s_axis_home_done_seq.load();
}

void GetDeviceSync(const BYTE *b, int off) {
    FrameView v = view(b, off);
    devStateSync.SyncMode = v.u8(0);
    devStateSync.reserve = v.u8(1);
    devStateSync.SyncPeriodMs = v.be16(2);
}

namespace {
std::mutex s_device_record_mutex;
}

DeviceRecordCounts device_record_counts() {
    std::lock_guard<std::mutex> lock(s_device_record_mutex);
    return {Device_Record_s_info.releaseCnt, Device_Record_s_info.totalExposureTime};
}

void device_record_store(uint32_t release_cnt, uint32_t total_exposure_s) {
    {
        std::lock_guard<std::mutex> lock(s_device_record_mutex);
        Device_Record_s_info.releaseCnt = release_cnt;
        Device_Record_s_info.totalExposureTime = total_exposure_s;
    }
    Device_Record_s_info.Device_Record_flag = 1;
}

void Device_Record(const BYTE *b, int off) {
    FrameView v = view(b, off);
    uint32_t releases = v.be32(0), exposure = v.be32(4);
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s ] releaseCnt: %d, totalExposureTime: %d\n",
                   "Device_Record", int(releases), int(exposure));
    device_record_reset_check(&releases, &exposure);
    device_record_store(releases, exposure);
}

void StateSynchronization(const BYTE *b, int off) {
    FrameView v = view(b, off);
    std::atomic<uint8_t> *bytes[16] = {
        &devState.uvSW,          &devState.ledSW,        &devState.fan0SW,
        &devState.fan1SW,        &devState.fan2SW,       &devState.motor1EN,
        &devState.motor2EN,      &devState.motor3EN,     &devState.trough0HeatSW,
        &devState.trough1HeatSW, &devState.limitZ0,      &devState.limitZ1,
        &devState.limitX0,       &devState.homingCpt[0], &devState.homingCpt[1],
        &devState.homingCpt[2]};
    for (int i = 0; i < 16; ++i) *bytes[i] = v.u8(i);
    devState.pressureValue = v.bef(16);
    for (int i = 0; i < 4; ++i) devState.NTC[i] = v.bef(20 + 4 * i);
    devState.trough0Temp = v.bef(36);
    devState.trough1Temp = v.bef(40);
    if (devState.homingCpt[0] != 0 && s_homed_unlock_pending.exchange(false)) {
        board_events.ui_zaxis_set_slider_locked(false);
        locked([] { motor_LocationQuery(); });
    }
}

void error_status_parse(const BYTE *b, int off) {
    uint32_t flags = view(b, off).be32(0);
    log_printf_lvl(LOG_LEVEL_WARN, "错误码：%X\n", flags);
    board_motor_fault = (flags & 0x4) != 0;
    pthread_mutex_lock(&mutex);
    if (flags & 0x1) {
        log_printf_lvl(LOG_LEVEL_ERROR, "压力传感器连接异常\n");
        // Stop Printing only while a print runs: after its end nothing is left to stop.
        board_events.pressure_sensor_error_box(zvq_dlp_print_is_active() ? 1 : 0);
    }
    if (flags & 0x2) {
        log_printf_lvl(LOG_LEVEL_WARN, "压力值超限制\n");
        board_events.overpressure_error_msgbox();
        // The box stands in front of the UV and the plate of the run that holds the printer;
        // the plate presses on something, so the run's end lifts it clear.
        board_error_ends_the_run("over-pressure report", PRINT_CAUSE_MOVE_ABNORMAL, true);
    }
    if (flags & 0x4) {
        log_printf_lvl(LOG_LEVEL_ERROR, "电机故障\n");
        board_events.motor_error_box();
        // A faulty motor must not be driven on: a print stops as at over-pressure, and nothing
        // is lifted.
        board_error_ends_the_run("motor fault report", PRINT_CAUSE_MOVE_ABNORMAL, false);
    }
    ui_unlock();
}

void resume_print_report_parse(const BYTE *b, int off) {
    int layer = int(view(b, off).be32(0));
    log_printf_lvl(LOG_LEVEL_INFO, "[ RECV ] 断电续打 layer: %d\n", layer);
    resume_print_layer = layer;
    resume_print_from_file = 0;
    resume_print_need = layer != 0;
    resume_print_show = layer != 0;
    if (layer == 0) return;
    // The cloud hears of the cut print under its own id and start, as its resume reports it.
    resume_print_kept_t kept;
    if (resume_print_kept_load(&kept)) {
        if (kept.print_id != 0) print_events.drel_ota_keep_print_id(kept.print_id);
        if (kept.start_time != 0) VXM_Main_Obj.print_start_time = kept.start_time;
    }
    print_events.drel_ota_send_printer_error(18, "PrintInterruptedDetect");
}

void Foreign_object_detection(const BYTE *b, int off) {
    int value = view(b, off).u8(0);
    log_printf_lvl(LOG_LEVEL_INFO, "异物检测：%d\n", value);
    if (value == 1) {
        pthread_mutex_lock(&mutex);
        // The warning acts on a running print (its Ignore resumes it): after the end the
        // report is told as while idle.
        if (zvq_dlp_print_is_active()) {
            print_events.drel_ota_send_printer_error(7, "foreignObjectDetect");
            log_printf_lvl(LOG_LEVEL_WARN, "异物检测到异常\n");
            print_state_set_error_cause(PRINT_CAUSE_FOREIGN_BODY);
            print_state_set_error(nullptr);
            print_events.ui_async_show_foreign_notice();
        } else {
            board_events.overpressure_error_msgbox();
        }
        ui_unlock();
    }
    PresetLights(0);
    print_events.beep_event(3, 0, 0);
}

void Failure_detection(const BYTE *b, int off) {
    if (lengthh <= 47999) {
        log_printf_lvl(LOG_LEVEL_WARN, "失败检测总点数太少\n");
        return;
    }
    int value = view(b, off).u8(0);
    log_printf_lvl(LOG_LEVEL_WARN, "失败检测：%d\n", value);
    if (value != 1) return;
    print_events.drel_ota_send_printer_error(8, "highFailureDetect");
    log_printf_lvl(LOG_LEVEL_ERROR, "失败检测到异常\n");
    print_events.ui_async_show_high_fail_risk();
    PresetLights(1);
}

void leveling_command_answer(const BYTE *b, int off) {
    int value = view(b, off).u8(0);
    log_printf_lvl(LOG_LEVEL_INFO, "自动调平：%d\n", value);
    if (value == 2) {
        locked(board_events.smart_leveling_ui_detecting_start);
        return;
    }
    board_events.z_axis_timer_stop();
    if (value == 1) {
        log_printf_lvl(LOG_LEVEL_INFO, "自动调平正常\n");
        board_events.ui_manual_leveling_detect_done_shade();
        board_events.smart_leveling_ui_detected_start();
        board_events.ui_zaxis_set_btn_27_disabled(false);
        board_events.ui_zaxis_set_slider_locked(false);
        board_events.ui_zaxis_set_location_enabled(true);
        return;
    }
    board_events.ui_zaxis_hide_step_6();
    locked(board_events.z_axis_timeout_warning_show);
}

void leveling_detect_result(const BYTE *b, int off) {
    FrameView v = view(b, off);
    uint8_t step = v.u8(0);
    // The results are stored before the step, so a reader that sees the step sees them.
    if (step == 1 && v.n >= 6) {
        bool all = true;
        for (int i = 0; i < 4; ++i) {
            g_detect_part_result[i] = v.u8(2 + i);
            all = all && v.u8(2 + i) == 1;
        }
        g_detect_whole_result = all ? 1 : 0;
    } else if (step == 2) {
        g_detect_whole_result = 255;
        for (auto &zone : g_detect_part_result) zone = 255;
    }
    g_detect_step = step;
    log_printf_lvl(LOG_LEVEL_INFO, "调平检测：%d. whole: %d, part: %d, %d, %d, %d\n", step,
                   g_detect_whole_result.load(), g_detect_part_result[0].load(),
                   g_detect_part_result[1].load(), g_detect_part_result[2].load(),
                   g_detect_part_result[3].load());
}

void pressure_data_parse(const BYTE *b, int off) {
    FrameView v = view(b, off);
    for (int i = 0; i < 4; ++i) devState.mcu_pressure[i] = v.bef(4 * i);
    g_pressure_reply_cnt.fetch_add(1);
}

void self_test_read(const BYTE *b, int off) {
    FrameView v = view(b, off);
    int mode = v.sub();
    static const char *const kEvenLogs[] = {"风扇状态读取回复\n",       "电机状态读取回复\n",
                                            "灯板状态读取回复\n",       "加热器状态读取回复\n",
                                            "温度传感器状态读取回复\n", "限位状态读取回复\n",
                                            "压力传感器状态读取回复\n"};
    if (mode % 2 == 0) {
        if (mode <= 12) log_printf_lvl(LOG_LEVEL_DEBUG, "%s", kEvenLogs[mode / 2]);
        return;
    }
    // The stored bytes per odd mode; the check marks belong to the self-test screens.
    static const int kBytes[] = {0, 3, 0, 3, 0, 1, 0, 2, 0, 5, 0, 3, 0, 4};
    int stored = mode < 14 ? kBytes[mode] : 0;
    uint8_t bytes[5] = {};
    for (int i = 0; i < stored; ++i) status[i] = bytes[i] = v.u8(i);
    // The heater's answer marks its item only when the heater board itself sends it.
    if (stored > 0 && mode != 7) board_events.self_test_answer(mode, bytes, stored);
    self_test_flag = 1;
    board_answer_send(mode == 7 ? CH_HEATER : CH_MCU, 0x63, uint8_t(mode));
}

void self_test_heater(const BYTE *b, int off) {
    FrameView v = view(b, off);
    log_printf_lvl(LOG_LEVEL_DEBUG, "加热自检回复\n");
    uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) status[i] = bytes[i] = v.u8(i);
    board_events.self_test_answer(7, bytes, 3);
    self_test_flag = 1;
    board_answer_send(CH_HEATER, 0x63, 0x07);
}

void Z_ResetComplete(const BYTE *, int) {
    board_answer_send(CH_MCU, 0x70, 0x01);
    pthread_mutex_lock(&mutex);
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 归零完成\n");
    leveling_reset_done = true;
    s_axis_home_done_seq.fetch_add(1);
    motion_ended();
    Set_Status_Sync();
    sleep_ms(10);
    ui_unlock();
    if (z_homed())
        board_events.ui_zaxis_set_slider_locked(false);
    else
        s_homed_unlock_pending = true;
    locked([] { motor_LocationQuery(); });
}

void axis_move_done(const BYTE *b, int off) {
    FrameView v = view(b, off);
    if (v.u8(0) == 2 && z_homed()) {
        sleep_ms(10);
        motor_Location_flag = 2;
        motor_LocationQuery();
    }
    if (!leveling_move_complete.load()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", "Parsing_mcu", __LINE__, "\n");
        leveling_move_complete = true;
    }
    motor_move_done_notify();
    board_move_status(b, off);
}

void board_move_status(const BYTE *b, int off) {
    FrameView v = view(b, off);
    MovementFlag.z0 = v.u8(0);
    MovementFlag.z1 = v.u8(1);
    MovementFlag.x = v.u8(2);
    log_printf_lvl(LOG_LEVEL_INFO, "z0 = %d\n", v.u8(0));
    log_printf_lvl(LOG_LEVEL_INFO, "z1 = %d\n", v.u8(1));
    log_printf_lvl(LOG_LEVEL_INFO, "x = %d\n", v.u8(2));
}

void set_zero_result(const BYTE *b, int off) {
    g_set_zero_result = view(b, off).u8(0);
    log_printf_lvl(LOG_LEVEL_INFO, "归零: %d\n", g_set_zero_result.load());
}

void motor_LocationQuery_ed(const BYTE *b, int off) {
    float at = view(b, off).bef(0);
    motor_Location = at;
    float z = at + Config.Z_offset;
    log_printf_lvl(LOG_LEVEL_DEBUG, "x0位置 %f\n", double(z));
    float scaled = z * 10.0f;
    int h = std::isfinite(scaled) && scaled > 0.0f ? (scaled < 1e6f ? int(scaled) : 999999) : 0;
    char text[24];
    snprintf(text, sizeof text, "%01d%01d%01d.%01d", h / 1000 % 10, h / 100 % 10, h / 10 % 10,
             h % 10);
    int expected = 2;
    if (!motor_Location_flag.compare_exchange_strong(expected, 0)) motor_Location_flag = 1;
    if (!z_homed()) return;
    if (!set_location_ignore_query) board_events.ui_zaxis_set_location(h, text);
    board_events.ui_zaxis_set_btn_to_top_disabled(float(h) >= 3140.0f - Config.Z_offset * 10.0f);
    board_events.ui_zaxis_set_btn_to_bottom_disabled(float(h) <= Config.Z_offset * 10.0f);
}

void motor_offset_result(const BYTE *b, int off) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 收到 Z 轴偏移\n");
    float offset = view(b, off).bef(0);
    Config.Z_offset = offset;
    float scaled = offset * 10.0f;
    int t = std::isfinite(scaled) && std::fabs(scaled) < 1e6f ? int(scaled) : 0;
    int a = t < 0 ? -t : t;
    char text[24];
    snprintf(text, sizeof text, "%s%03d.%01d", t < 0 ? "-" : "", a / 10, a % 10);
    board_events.ui_zaxis_set_location_min(text);
    board_events.ui_zaxis_set_slider_range(a, 3140);
    // The value as every screen writes a length: the language's decimal mark and "mm".
    std::string value = text_fill(print_text("value_mm"),
                                  {decimal_text(double(offset), 2, print_text("decimal_mark"))});
    char label[96];
    snprintf(label, sizeof label, "%s\n%s", print_text("Z-Offset"), value.c_str());
    board_events.ui_zaxis_set_offset_label(label);
    log_printf_lvl(LOG_LEVEL_DEBUG, "[%s] Z_Offset : %f\n", "motor_offset_result", double(offset));
}

void ReadVersion(const BYTE *b, int off) {
    char t[4][5];
    version_texts(view(b, off), t);
    log_printf_lvl(LOG_LEVEL_DEBUG, "读取版本号\n");
    log_printf_lvl(LOG_LEVEL_INFO, "硬件版本号：%s\n", t[0]);
    log_printf_lvl(LOG_LEVEL_INFO, "软件版本号：%s\n", t[1]);
    log_printf_lvl(LOG_LEVEL_INFO, "APP版本号：%s\n", t[2]);
    log_printf_lvl(LOG_LEVEL_INFO, "boot版本号：%s\n", t[3]);
    mcu_version.set(t[2]);
}

void ReadVersion_heater(const BYTE *b, int off) {
    char t[4][5];
    version_texts(view(b, off), t);
    log_printf_lvl(LOG_LEVEL_DEBUG, "读取加热版本号\n");
    log_printf_lvl(LOG_LEVEL_INFO, "硬件版本号：%s\n", t[0]);
    log_printf_lvl(LOG_LEVEL_INFO, "软件版本号：%s\n", t[1]);
    log_printf_lvl(LOG_LEVEL_INFO, "加热板版本号：%s\n", t[2]);
    log_printf_lvl(LOG_LEVEL_INFO, "boot版本号：%s\n", t[3]);
    heater_version.set(t[2]);
}

void ReadTemperature(const BYTE *b, int off) {
    FrameView v = view(b, off);
    vat_is_valid = v.bef(0);
    temper_val = v.bef(8);
    g_temperature_reply_cnt.fetch_add(1);
}

void PrintReadyAck(const BYTE *b, int off) {
    int reply = view(b, off).u8(0);
    if (reply == 1) {
        box.readyToPrintAck = 1;
        log_printf_lvl(LOG_LEVEL_INFO, "打印准备应答成功\n");
    } else {
        log_printf_lvl(LOG_LEVEL_WARN, "打印准备应答失败 (reply=%d)，等待 SOC 重发\n", reply);
    }
}

void PrintReadyComplete(const BYTE *, int) {
    log_printf_lvl(LOG_LEVEL_INFO, "打印准备完成\n");
    box.readyToPrint = 1;
}

void Print_Parameters_Read(const BYTE *, int) {}

void ExposureComplete(const BYTE *, int) {
    log_printf_lvl(LOG_LEVEL_INFO, "曝光完成\n");
    board_answer_send(CH_MCU, 0x72, 0x05);
    box.Exposure_Complete = 1;
    box.print_Preview = 2;
}

void camera_location_ready(const BYTE *, int) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu order ] camera capture location ready.\n");
    int layer = ZVQDLPMain_GetCurrentLayerNum();
    if (config_get(&AllocationStructure::Timelapse_Video) && timelapse &&
        uint32_t(layer) < ZVQDLPMain_GetTotalLayer()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ timelapse update ] %d\n", layer);
        print_events.timelapse_update(timelapse.load(), layer);
    }
}
