// Dispatch of board frames: link-level exchanges in code, every other reply from one table
// (channel, group, sub-command, least payload, answer placement, log line, handler).
#include "machine/board/board_dispatch.h"

#include <pthread.h>

#include <atomic>

#include "base/clock.h"
#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/board/board_update.h"
#include "machine/board/record_reset.h"
#include "machine/print/print_events.h"

namespace {
// Says when run_reply sends the table's answer: not at all, before the handler, or after the
// handler has returned. With ANS_LAST the board waits for its answer as long as the handler runs.
enum AnswerAt : uint8_t { ANS_NONE, ANS_FIRST, ANS_LAST };
// A received sub-command is a uint8_t, 0 to 255, so -1 can't collide with a real one.
constexpr int SUB_ANY = -1;

// One row per reply. `sub` is int16_t so that it holds both SUB_ANY and the whole range 0x00 to
// 0xFF; a uint8_t would turn -1 into 255.
struct BoardReplyDef {
    uint8_t channel;
    uint8_t group;
    int16_t sub;
    // 0 lets a frame of any length through to the handler.
    uint8_t min_len;  // payload bytes the handling reads
    AnswerAt answer;
    int log_level;  // of `log`; -1 none
    const char *log;
    // Gets the receive buffer and the offset of the frame's head, not of its payload. Null when
    // the log line and the answer are all the reply needs.
    void (*handler)(const BYTE *, int);
    // Printed when a frame is too short, and returned by board_reply_name.
    const char *name;
};

// The view points into the receive buffer and copies nothing, so it holds only while those bytes
// stay unchanged. Its length comes from the frame's own length field.
FrameView view(const BYTE *b, int off) {
    return FrameView::at(b, off);
}

void axis_home_report(const BYTE *b, int off) {
    board_move_status(b, off);
}
// Z_ResetComplete runs only when the first state byte is 2, while the status update at the end
// runs for each report, whatever its state.
void axis_homed_report(const BYTE *b, int off) {
    if (view(b, off).u8(0) == 2) Z_ResetComplete(b, off);
    log_printf_lvl(LOG_LEVEL_INFO, "轴复位完成\n");
    board_move_status(b, off);
}
// Frames of another kind with this sub-command pass without a log line. No payload is read, so the
// row asks for 0 bytes.
void axis_move_answer(const BYTE *b, int off) {
    if (view(b, off).kind() == KIND_ANSWER) log_printf_lvl(LOG_LEVEL_DEBUG, "轴移动回复\n");
}
void axis_print_start_report(const BYTE *b, int off) {
    FrameView v = view(b, off);
    MovementFlag.z0 = v.u8(0);
    MovementFlag.z1 = v.u8(1);
    MovementFlag.x = v.u8(2);
    log_printf_lvl(LOG_LEVEL_DEBUG, "轴移动至列印开始位置回复: (%d, %d, %d)\n", v.u8(0), v.u8(1),
                   v.u8(2));
}
// Same three state bytes as axis_print_start_report, but a first byte of 2 also raises
// `leveling_move_complete`. MovementFlag is written first, so the flag goes up with the axis
// states already stored.
void axis_print_start_done(const BYTE *b, int off) {
    FrameView v = view(b, off);
    MovementFlag.z0 = v.u8(0);
    MovementFlag.z1 = v.u8(1);
    MovementFlag.x = v.u8(2);
    if (v.u8(0) == 2) leveling_move_complete = true;
    log_printf_lvl(LOG_LEVEL_DEBUG, "轴移动至列印开始位置完成回复: (%d, %d, %d)\n", v.u8(0),
                   v.u8(1), v.u8(2));
}
// The stop is recorded first, then the position is asked for. The position comes later as a frame
// of its own, sub-command 0x80 of the same group, and goes to motor_LocationQuery_ed.
void axis_stopped(const BYTE *, int) {
    board_motion_stopped();
    motor_LocationQuery();
}
void motor_enable_answer(const BYTE *b, int off) {
    FrameView v = view(b, off);
    log_printf_lvl(LOG_LEVEL_INFO, "%02x-%02x-%02x\n", v.u8(0), v.u8(1), v.u8(2));
}
// Two big-endian floats, the delay at byte 0 and the exposure at byte 4, which is why the row
// demands 8 bytes.
void exposure_time_answer(const BYTE *b, int off) {
    FrameView v = view(b, off);
    log_printf_lvl(LOG_LEVEL_INFO, "延时曝光时间 = %f\n", double(v.bef(0)));
    log_printf_lvl(LOG_LEVEL_INFO, "曝光时间 = %f\n", double(v.bef(4)));
}
void exposure_power_answer(const BYTE *b, int off) {
    log_printf_lvl(LOG_LEVEL_INFO, "曝光功率 = %f\n", double(view(b, off).bef(0)));
}
// The parameters are parsed before the flag goes up; in the other order, code waiting on
// `para_as_flag` could go on before Print_Parameters_Read had run.
void para_answer(const BYTE *b, int off) {
    Print_Parameters_Read(b, off);
    box.para_as_flag = 1;
}
void layer_sync_answer(const BYTE *, int) {
    box.layer_sync_as_flag = 1;
}
// The row is ANS_FIRST, so the board already has its answer when this flag goes up. The same holds
// for layer_done.
void exposure_started(const BYTE *, int) {
    box.print_Preview = 1;
}
void layer_done(const BYTE *, int) {
    box.Move_Complete = 1;
}
// Moves the pause state from 1 to 2 and from no other value: if it is already 3 because the pause
// has completed, a late answer leaves it at 3. A failed exchange only overwrites the local
// `expected`.
void pause_answer(const BYTE *b, int off) {
    int expected = 1;
    box.pause_flag.compare_exchange_strong(expected, 2);
    log_printf_lvl(LOG_LEVEL_INFO, "tmp = %d\n", view(b, off).u8(0));
}
// A state of 0 stays 0, so a completion that arrives with no pause under way doesn't start one
// here. The print-state event is sent in either case.
void pause_done(const BYTE *, int) {
    if (box.pause_flag.load() != 0) box.pause_flag = 3;
    print_events.drel_ota_set_print_state(2);
}
// Marks only the answer to the terminate command; the end of the termination arrives as a separate
// frame, handled by terminate_done.
void terminate_answer(const BYTE *, int) {
    box.end_as_flag = 1;
}
// The print's end is told to the cloud by the print's own stop, after its figures: a second
// end flag from here would outlive that report and stand for the next print's end.
void terminate_done(const BYTE *, int) {
    // The row is ANS_LAST, so this is set before the board gets its answer.
    box.end_flag = 1;
}
void retract_answer(const BYTE *, int) {
    box.retract_comp_as_flag = 1;
}

// Short names that keep the table's columns narrow. N goes with a null log text, which run_reply
// tests before it uses the level.
constexpr int D = LOG_LEVEL_DEBUG, I = LOG_LEVEL_INFO, N = -1;

// clang-format off
const BoardReplyDef kReplies[] = {
    // main board
    {CH_MCU, 0x50, 0x00, 4,  ANS_NONE,  D, "设置设备状态同步\n",         GetDeviceSync,             "GetDeviceSync"},
    {CH_MCU, 0x50, 0x01, 8,  ANS_NONE,  D, "机器状态记录读取\n",         Device_Record,             "Device_Record"},
    {CH_MCU, 0x51, 0x00, 44, ANS_LAST,  N, nullptr,                      StateSynchronization,      "StateSynchronization"},
    {CH_MCU, 0x51, 0x01, 4,  ANS_FIRST, N, nullptr,                      error_status_parse,        "error_status_parse"},
    {CH_MCU, 0x51, 0x02, 4,  ANS_LAST,  N, nullptr,                      resume_print_report_parse, "resume_print_report_parse"},
    {CH_MCU, 0x51, 0x03, 0,  ANS_NONE,  I, "[ Parse ] recv continue print report\n", nullptr,     "continue_print_report"},
    {CH_MCU, 0x60, 0x04, 3,  ANS_NONE,  D, "电机使能回复\n",             motor_enable_answer,       "motor_en_answer"},
    {CH_MCU, 0x61, 0x03, 1,  ANS_FIRST, N, nullptr,                      Foreign_object_detection,  "Foreign_object_detection"},
    {CH_MCU, 0x61, 0x05, 1,  ANS_FIRST, N, nullptr,                      Failure_detection,         "Failure_detection"},
    {CH_MCU, 0x61, 0x06, 0,  ANS_NONE,  D, "自动调平开关回复回复\n",     nullptr,                   "auto_leveling_sw_answer"},
    {CH_MCU, 0x61, 0x07, 1,  ANS_FIRST, N, nullptr,                      leveling_command_answer,   "leveling_command_answer"},
    {CH_MCU, 0x61, 0x08, 0,  ANS_NONE,  D, "调平检测功能回复\n",         nullptr,                   "leveling_detect_answer"},
    {CH_MCU, 0x61, 0x09, 1,  ANS_FIRST, D, "调平检测结果回复",           leveling_detect_result,    "leveling_detect_result"},
    {CH_MCU, 0x62, 0x01, 16, ANS_NONE,  N, nullptr,                      pressure_data_parse,       "pressure_data_parse"},
    {CH_MCU, 0x63, SUB_ANY, 0, ANS_NONE, N, nullptr,                     self_test_read,            "self_test_read"},
    {CH_MCU, 0x70, 0x00, 3,  ANS_NONE,  I, "轴复位\n",                   axis_home_report,          "axis_reset_report"},
    {CH_MCU, 0x70, 0x01, 3,  ANS_NONE,  N, nullptr,                      axis_homed_report,         "Z_ResetComplete"},
    {CH_MCU, 0x70, 0x02, 0,  ANS_NONE,  N, nullptr,                      axis_move_answer,          "axis_move_answer"},
    {CH_MCU, 0x70, 0x03, 3,  ANS_FIRST, D, "轴移动完成回复\n",           axis_move_done,            "axis_move_done"},
    {CH_MCU, 0x70, 0x04, 1,  ANS_NONE,  D, "设置零点回复\n",             set_zero_result,           "set_zero_result"},
    {CH_MCU, 0x70, 0x05, 3,  ANS_NONE,  N, nullptr,                      axis_print_start_report,   "axis_print_start_answer"},
    {CH_MCU, 0x70, 0x06, 3,  ANS_NONE,  N, nullptr,                      axis_print_start_done,     "axis_print_start_done"},
    {CH_MCU, 0x70, 0x07, 0,  ANS_NONE,  D, "轴移动停止回复\n",           axis_stopped,              "axis_stop_answer"},
    {CH_MCU, 0x70, 0x12, 0,  ANS_NONE,  I, "轴移动 - 非阻塞指令应答\n",  nullptr,                   "axis_move_1mm_answer"},
    {CH_MCU, 0x70, 0x80, 4,  ANS_NONE,  D, "电机位置查询回复\n",         motor_LocationQuery_ed,    "motor_LocationQuery_ed"},
    {CH_MCU, 0x70, 0x81, 4,  ANS_NONE,  D, "轴偏移回复\n",               motor_offset_result,       "motor_offset_result"},
    {CH_MCU, 0x71, 0x00, 8,  ANS_NONE,  D, "曝光时间设置回复\n",         exposure_time_answer,      "exposure_time_answer"},
    {CH_MCU, 0x71, 0x01, 4,  ANS_NONE,  D, "曝光功率设置回复\n",         exposure_power_answer,     "exposure_power_answer"},
    {CH_MCU, 0x71, 0x02, 0,  ANS_NONE,  D, "曝光开关回复\n",             nullptr,                   "exposure_switch_answer"},
    {CH_MCU, 0x71, 0x03, 0,  ANS_NONE,  D, "曝光结束回复\n",             nullptr,                   "exposure_end_answer"},
    {CH_MCU, 0x72, 0x00, 1,  ANS_NONE,  D, "打印准备回复\n",             PrintReadyAck,             "PrintReadyAck"},
    {CH_MCU, 0x72, 0x01, 0,  ANS_FIRST, D, "打印准备完成回复\n",         PrintReadyComplete,        "PrintReadyComplete"},
    {CH_MCU, 0x72, 0x02, 0,  ANS_NONE,  D, "打印参数设置回复\n",         para_answer,               "Print_Parameters_Read"},
    {CH_MCU, 0x72, 0x03, 0,  ANS_NONE,  D, "打印层状态同步回复\n",       layer_sync_answer,         "layer_sync_answer"},
    {CH_MCU, 0x72, 0x04, 0,  ANS_FIRST, D, "曝光开始回复\n",             exposure_started,          "exposure_started"},
    {CH_MCU, 0x72, 0x05, 0,  ANS_NONE,  D, "曝光执行完成回复\n",         ExposureComplete,          "ExposureComplete"},
    {CH_MCU, 0x72, 0x06, 0,  ANS_FIRST, D, "抬升完成回复\n",             nullptr,                   "lift_done"},
    {CH_MCU, 0x72, 0x07, 0,  ANS_FIRST, D, "打印层动作执行完成回复\n",   layer_done,                "layer_done"},
    {CH_MCU, 0x72, 0x08, 0,  ANS_NONE,  D, "打印暂停回复\n",             pause_answer,              "pause_answer"},
    {CH_MCU, 0x72, 0x09, 0,  ANS_FIRST, D, "打印暂停执行完成回复\n",     pause_done,                "pause_done"},
    {CH_MCU, 0x72, 0x0A, 0,  ANS_NONE,  D, "打印终止回复\n",             terminate_answer,          "terminate_answer"},
    {CH_MCU, 0x72, 0x0B, 0,  ANS_LAST,  D, "打印终止执行完成回复\n",     terminate_done,            "terminate_done"},
    {CH_MCU, 0x72, 0x0C, 0,  ANS_NONE,  D, "回退后补偿参数设置回复\n",   retract_answer,            "retract_comp_answer"},
    {CH_MCU, 0x72, 0xC0, 0,  ANS_FIRST, N, nullptr,                      camera_location_ready,     "camera_location_ready"},
    {CH_MCU, 0x73, 0x00, 0,  ANS_NONE,  D, "灯光开关回复\n",             nullptr,                   "led_sw_answer"},
    {CH_MCU, 0x73, 0x01, 0,  ANS_NONE,  D, "灯光模式设置回复\n",         nullptr,                   "led_mode_answer"},
    {CH_MCU, 0x73, 0x02, 0,  ANS_NONE,  D, "灯光颜色设置回复\n",         nullptr,                   "led_set_answer"},
    {CH_MCU, 0x73, 0x03, 0,  ANS_NONE,  D, "预设灯光回复\n",             nullptr,                   "PresetLights_answer"},
    {CH_MCU, 0x73, 0x04, 0,  ANS_NONE,  D, "灯光进度回复\n",             nullptr,                   "Led_PrintProgress_answer"},
    // heater board
    {CH_HEATER, 0x60, 0x05, 0,  ANS_NONE, I, "料槽加热回复\n",           nullptr,                   "set_heat_sw_answer"},
    {CH_HEATER, 0x63, 0x07, 0,  ANS_NONE, N, nullptr,                    self_test_heater,          "self_test_heater"},
    {CH_HEATER, 0x64, 0x00, 0,  ANS_NONE, I, "设置料槽加热温度回复\n",   nullptr,                   "Set_Heat_Temperature_answer"},
    {CH_HEATER, 0x64, 0x01, 12, ANS_NONE, N, nullptr,                    ReadTemperature,           "ReadTemperature"},
};
// clang-format on

const BoardReplyDef *find_reply(uint8_t channel, uint8_t group, uint8_t sub) {
    // The first match wins, so a SUB_ANY row hides any later row of the same channel and group.
    // The main board's 0x63 row doesn't catch the heater's 0x63/0x07, because the channel is
    // compared too.
    for (const auto &r : kReplies)
        if (r.channel == channel && r.group == group && (r.sub == SUB_ANY || r.sub == sub))
            return &r;
    return nullptr;
}

// Order is length check, log, early answer, handler, late answer. Handlers rely on the length
// check and read their fixed fields without testing the length again.
void run_reply(const BoardReplyDef &r, const BYTE *b, int off) {
    FrameView v = view(b, off);
    // A short frame gets no handler call and no answer either. For example, a ReadTemperature
    // frame with 8 payload bytes fails against the 12 required and leaves only the warning.
    if (v.n < r.min_len) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ parse ] %s: 负载只有 %d bytes, 至少要 %d, 跳过这一帧\n",
                       r.name, v.n, r.min_len);
        return;
    }
    // The text goes through "%s", so a percent sign in a table entry would be printed and not read
    // as a format.
    if (r.log) log_printf_lvl(r.log_level, "%s", r.log);
    if (r.answer == ANS_FIRST) board_answer_send(r.channel, v.group(), v.sub());
    if (r.handler) r.handler(b, off);
    if (r.answer == ANS_LAST) board_answer_send(r.channel, v.group(), v.sub());
}

// True until the first main-board version reply, then false for the rest of the run.
std::atomic<bool> s_first_mcu_version{true};

// A board that announces itself is always answered first. What follows depends on the update
// state: the skip command while an update is waiting on this board, otherwise a request to
// initialise.
void link_announce(uint8_t ch) {
    bool heater = ch == CH_HEATER;
    // A frame without payload is exactly FRAME_OVERHEAD bytes long. Adding a payload here would
    // need a larger buffer.
    BYTE answer[FRAME_OVERHEAD];
    board_frame_build(answer, ch, 0x40, 0x00, KIND_ANSWER, nullptr, 0);
    if (heater) {
        log_printf("加热设备连接\n");
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "设备连接\n");
    }
    // The send hook may still be unset; the frame is then dropped without a log line.
    if (sUC.UartContext_Send) sUC.UartContext_Send(answer, FRAME_OVERHEAD);
    // Each board has its own waiting flag, so an update of one doesn't hold back the other's
    // normal start.
    if (heater ? s_heater_iap_waiting.load() : s_mcu_iap_waiting.load()) {
        if (heater) {
            log_printf("[ HEATER ] 升级中: 加热器重开机, 立即补送 Skip_iap, 略过开机初始化\n");
            Skip_iap_heater();
        } else {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ MCU ] 升级中: MCU 重开机, 立即补送 Skip_iap, 略过开机初始化\n");
            Skip_iap();
        }
        // Leaving here keeps the initialisation request off the line while the update is waiting.
        return;
    }
    // Spaces the two sends. It blocks the receive thread, so no further frame is parsed during
    // these 10 ms.
    sleep_ms(10);
    BYTE init[FRAME_OVERHEAD];
    board_command_encode(heater ? BC_INIT_REQUEST_HEATER : BC_INIT_REQUEST, nullptr, 0, init);
    if (heater) {
        log_printf("cmd1[12] = %02x\n", answer[12]);
        log_printf("cmdinit[12] = %02x\n", init[12]);
    }
    if (sUC.UartContext_Send) sUC.UartContext_Send(init, FRAME_OVERHEAD);
}

// The heater only needs its version read, while the main board gets the whole InitializeMcu
// sequence. Either is left out while that board's update is waiting, so that ordinary commands
// don't mix with the update.
void link_init_request(uint8_t ch) {
    if (ch == CH_HEATER) {
        log_printf("加热设备初始化\n");
        if (s_heater_iap_waiting.load()) {
            log_printf("[ HEATER ] 升级中: 略过 read_heater_version()\n");
            return;
        }
        sleep_ms(10);
        read_heater_version();
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "设备初始化\n");
    if (s_mcu_iap_waiting.load()) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MCU ] 升级中: 略过 InitializeMcu()\n");
        return;
    }
    InitializeMcu();
}

// Link-level groups of both boards; true when the frame was one of them.
bool link_level(uint8_t ch, const BYTE *b, int off) {
    // The group alone decides here, and these groups never reach kReplies: a table row for 0x40 to
    // 0x44 would have no effect.
    FrameView v = view(b, off);
    switch (v.group()) {
        case 0x40:
            link_announce(ch);
            return true;
        case 0x41:
            link_init_request(ch);
            return true;
        case 0x42:
            if (ch == CH_HEATER) {
                ReadVersion_heater(b, off);
                return true;
            }
            ReadVersion(b, off);
            sleep_ms(10);
            // exchange returns the old value, so the line is logged at the first version reply
            // only, even if the board restarts and reports again.
            if (s_first_mcu_version.exchange(false))
                log_printf_lvl(LOG_LEVEL_WARN, "[ selftest ] SELFTEST_ON_BOOT=0: 停用开机自检\n");
            return true;
        case 0x43:
            // Higher sub-commands are not passed on but still count as handled, so they don't fall
            // through to the table.
            if (v.sub() <= 0x02) board_update_loader_reply(ch, v.f);
            return true;
        case 0x44:
            // The answer carries sub-command 0x00 whatever sub-command the heartbeat came with.
            board_answer_send(ch, 0x44, 0x00);
            return true;
        default:
            return false;
    }
}

// Link-level groups go first, then the table. The two group log lines are written before the
// lookup, so they appear even for a sub-command that has no row.
void dispatch(uint8_t ch, const BYTE *b, int off) {
    if (link_level(ch, b, off)) return;
    FrameView v = view(b, off);
    if (ch == CH_MCU && v.group() == 0x70) log_printf_lvl(LOG_LEVEL_INFO, "轴操作\n");
    if (ch == CH_MCU && v.group() == 0x71) log_printf_lvl(LOG_LEVEL_INFO, "曝光功能\n");
    // A frame without a row ends here with no log line and no answer.
    if (const BoardReplyDef *r = find_reply(ch, v.group(), v.sub())) run_reply(*r, b, off);
}
}  // namespace

// The parser calls this only for frames whose checksum holds, so noise doesn't count as a sign of
// life. The board is marked alive before dispatch, so even a frame that no row handles counts.
void Parsing_mcu(const BYTE *buffer, int offset) {
    mcu_alive.store(true);
    mcu_heard_note(mono_ms());
    // Clearing the flag makes this run once per silence, at the first frame after it. The pending
    // record reset is told of the board's return before that frame is handled.
    if (mcu_silent.load(std::memory_order_relaxed)) {
        mcu_silent = false;
        log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] MCU answers again\n");
        device_record_reset_board_back();
    }
    dispatch(CH_MCU, buffer, offset);
}

// The lock covers only the two state marks and is released before dispatch, so a handler that
// takes `temperature_mutex` doesn't block on its own thread.
void Parsing_heater(const BYTE *buffer, int offset) {
    pthread_mutex_lock(&temperature_mutex);
    heater_online = 0;
    heater_alive.store(true);
    pthread_mutex_unlock(&temperature_mutex);
    dispatch(CH_HEATER, buffer, offset);
}

// Follows the order of dispatch: link-level groups by group alone, then the table. On the main
// channel 0x70/0x80 gives "motor_LocationQuery_ed", and 0x70/0x10 gives null. The names are string
// literals, so the caller must not free them.
const char *board_reply_name(uint8_t channel, uint8_t group, uint8_t sub) {
    switch (group) {
        case 0x40:
            return "announce";
        case 0x41:
            return "init_request";
        case 0x42:
            // The version reply is the one link-level group whose name depends on the channel, as
            // its handler does.
            return channel == CH_HEATER ? "ReadVersion_heater" : "ReadVersion";
        case 0x43:
            return "loader_reply";
        case 0x44:
            return "heartbeat";
        default:
            break;
    }
    const BoardReplyDef *r = find_reply(channel, group, sub);
    return r ? r->name : nullptr;
}
