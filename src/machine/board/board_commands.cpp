// Command builders: payload layout per command, their log lines and the globals they touch.
// Framing and sending come from the command table (board_protocol).
#include "machine/board/board_commands.h"

#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_events.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"   // lengthh
#include "machine/print/print_file.h"  // current and total layer
#include "machine/print/print_job.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"

// Each builder packs its arguments into a payload and hands it to board_command_send under its
// BoardCmdId. The returned bool tells about the sending, not about the board's answer, which
// arrives elsewhere. Builders whose outcome is read from a global, such as MovementFlag or
// g_set_zero_result, therefore set that global before the frame goes. Homing and the relative and
// absolute moves also pass through told_move, which counts them once they are sent.
PrintParaSt printPara;
// Held just long enough to copy printPara, so no frame is built or sent under it.
std::mutex printPara_mutex;

PrintParaSt print_para_copy() {
    std::lock_guard<std::mutex> lock(printPara_mutex);
    return printPara;
}
// Fixed values, sent by SetRetractCompensation: 150 s for the first layer, 40 s while printing, 14
// layers in effect.
const RetractCompSt retractComp = {1, 0, {0, 0}, 150.0f, 40.0f, 14};
Scraper_status Scraper_status_info;
// One command carries both fans and the chamber light, so a caller that changes one must send the
// other again. These two globals remember the last values set for that purpose.
int light_state;
int fan_state;
// What set_heat_sw last asked for, not what the board confirmed. Atomic because the UI callback
// reads it apart from the caller that sets it.
std::atomic<int> heater_air_working{0};
std::atomic<int> heater_vat_working{0};

namespace {
// Only the low 8 bits of the value travel: 256 would be sent as 0.
bool send_u8(BoardCmdId id, int v) {
    BYTE b = BYTE(v);
    return board_command_send(id, &b, 1);
}
bool send_4u8(BoardCmdId id, int a, int b, int c, int d = 0) {
    BYTE p[4] = {BYTE(a), BYTE(b), BYTE(c), BYTE(d)};
    return board_command_send(id, p, 4);
}
// The buffer holds four floats at four bytes each, which is the upper limit for a caller's list;
// the callers here pass one to three.
bool send_floats(BoardCmdId id, std::initializer_list<float> values) {
    BYTE p[16];
    int n = 0;
    for (float v : values) {
        put_bef(p + n, v);
        n += 4;
    }
    return board_command_send(id, p, n);
}
// A move the board was told, counted until its end report.
bool told_move(bool sent) {
    if (sent) board_motion_told();
    return sent;
}
bool send_plain(BoardCmdId id) {
    return board_command_send(id);
}

void log_move(BYTE checksum_of, float z0, float z1, float x) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "z0 = %f\n", double(z0));
    log_printf_lvl(LOG_LEVEL_DEBUG, "z1 = %f\n", double(z1));
    log_printf_lvl(LOG_LEVEL_DEBUG, "x0 = %f\n", double(x));
    log_printf_lvl(LOG_LEVEL_DEBUG, "cmd[24] = %x\n", checksum_of);
}

// Shared by the relative moves. The frame is encoded here only so that its last byte can be
// logged; board_command_send is given the payload, not this frame.
bool send_move(BoardCmdId id, float z0, float z1, float x) {
    BYTE p[12];
    put_bef(p, z0);
    put_bef(p + 4, z1);
    put_bef(p + 8, x);
    BYTE frame[FRAME_MAX_LEN];
    int n = board_command_encode(id, p, 12, frame);
    log_move(frame[n - 1], z0, z1, x);
    // Truncated distances mark the move as running: a 0 would read as failed and a 2 as done,
    // so those two become 1.
    auto running = [](float v) {
        // 0.5 truncates to 0 and 2.7 to 2, so both become 1, while 10.0 stays 10 and -3.2 becomes
        // -3. An axis that is not asked to move passes 0 and is marked 1 as well.
        int t = int(v);
        return (t == 0 || t == 2) ? 1 : t;
    };
    // Set before the send, so that a quick end report is not overwritten by the running mark.
    MovementFlag.z0 = running(z0);
    MovementFlag.z1 = running(z1);
    MovementFlag.x = running(x);
    return board_command_send(id, p, 12);
}

// The configured switch for the status light. PresetLights and Led_PrintProgress ask it before
// sending; led_sw, led_mode and led_set do not.
bool status_light_on() {
    return Config.Status_Light != 0;
}
}  // namespace

// The layout is fixed at 104 bytes: 12 for the head, 7 single floats (28) up to offset 40, then 8
// pairs (64). Adding, dropping or reordering an entry shifts everything behind it and must match
// what the board expects.
void print_para_encode(const PrintParaSt &p, BYTE out[104]) {
    memset(out, 0, 104);
    out[0] = p.waitingModeDuringPrinting;
    out[1] = p.transitionType;
    put_be16(out + 2, p.total_layer);
    put_be32(out + 4, p.BottomLayerCount);
    put_be32(out + 8, p.transitionLayerCount);
    // These go to offsets 12 to 39 in this order: layerHeight at 12, exposureTime at 16,
    // restTimeAfterRetract at 36.
    const float singles[] = {p.layerHeight,         p.exposureTime,
                             p.bottomExposureTime,  p.transitionLayerIntervalTimeDiffeence,
                             p.restTimeBeforeLift,  p.restTimeAfterLift,
                             p.restTimeAfterRetract};
    int at = 12;
    for (float v : singles) {
        put_bef(out + at, v);
        at += 4;
    }
    // Each entry points to two floats, sent one after the other. The first pair starts at offset
    // 40 and the last, retractSpeed, fills 96 to 103.
    const float *pairs[] = {p.bottomLiftDistance, p.liftingDistance, p.bottomRetractDistance,
                            p.retractDistance,    p.bottomLiftSpeed, p.liftingSpeed,
                            p.bottomRetractSpeed, p.retractSpeed};
    for (const float *pair : pairs) {
        put_bef(out + at, pair[0]);
        put_bef(out + at + 4, pair[1]);
        at += 8;
    }
}

// Writes all 16 bytes itself, reserve included, so the caller's buffer need not be cleared first.
void retract_comp_encode(const RetractCompSt &r, BYTE out[16]) {
    out[0] = r.event;
    out[1] = r.exitTransMode;
    out[2] = r.reserve[0];
    out[3] = r.reserve[1];
    put_bef(out + 4, r.firstCompTime);
    put_bef(out + 8, r.printCompTime);
    put_be32(out + 12, r.effectLayerNum);
}

bool read_mcu_version() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] 读取 MCU 版本号\n");
    return send_plain(BC_READ_MCU_VERSION);
}
bool read_heater_version() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] 读取加热板版本号\n");
    return send_plain(BC_READ_HEATER_VERSION);
}
bool Skip_iap() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] MCU 跳过 IAP\n");
    return send_plain(BC_SKIP_IAP);
}
bool Skip_iap_heater() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 加热板跳过 IAP\n");
    return send_plain(BC_SKIP_IAP_HEATER);
}
bool Skip_app() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] MCU 跳转 APP\n");
    return send_plain(BC_SKIP_APP);
}
bool Skip_app_heater() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 加热板跳转 APP\n");
    return send_plain(BC_SKIP_APP_HEATER);
}
bool Set_Status_Sync() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] 状态同步\n");
    return send_4u8(BC_SET_STATUS_SYNC, 1, 0, 0, 0);
}
bool Read_Device_Record() {
    return send_plain(BC_READ_DEVICE_RECORD);
}
bool Reset_Device_Record(int mode) {
    return send_u8(BC_RESET_DEVICE_RECORD, mode);
}
// Any nonzero value is sent as 1, unlike UV_Switch or LED_Switch, which pass on the low byte of
// what they are given.
bool resume_print(int print) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ SEND ] resume_print: %d\n", print ? 1 : 0);
    return send_u8(BC_RESUME_PRINT, print ? 1 : 0);
}
bool UV_Switch(int on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] UV 灯板开关: %d\n", on);
    return send_u8(BC_UV_SWITCH, on);
}
bool LED_Switch(int on) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] LED 开关: %d\n", on);
    return send_u8(BC_LED_SWITCH, on);
}
// Sends its arguments as they are and leaves fan_state and light_state unchanged, so the next
// chamber_light_set sends the remembered fan value again.
bool fan_en(int fan1, int chamber_light, int fan2) {
    return send_4u8(BC_FAN_LIGHT, fan1, chamber_light, fan2);
}
bool chamber_light_set(int on) {
    light_state = on ? 1 : 0;
    return send_4u8(BC_FAN_LIGHT, fan_state, light_state, fan_state);
}
namespace {
std::mutex s_light_users_m;
unsigned s_light_users;  // under s_light_users_m
}  // namespace
// `user` is a bit mask, and each user needs a bit of its own. With users 1 and 2 both on the mask
// is 3; when 1 ends it is 2 and the light stays on; when 2 ends it is 0 and light_state alone
// decides.
bool chamber_light_want(unsigned user, bool on) {
    // The change and its frame together: two users ending at once leave the light as the last
    // frame says, which is what both together want.
    std::lock_guard<std::mutex> lk(s_light_users_m);
    s_light_users = on ? s_light_users | user : s_light_users & ~user;
    return send_4u8(BC_FAN_LIGHT, fan_state, light_state || s_light_users ? 1 : 0, fan_state);
}
// Gives the value chamber_light_want would send now, without sending anything.
int chamber_light_wanted() {
    std::lock_guard<std::mutex> lk(s_light_users_m);
    return light_state || s_light_users ? 1 : 0;
}
bool cooling_fan_set(int on) {
    fan_state = on ? 1 : 0;
    return send_4u8(BC_FAN_LIGHT, on, light_state, on);
}
bool motor_en(int en1, int en2, int en3) {
    return send_4u8(BC_MOTOR_EN, en1, en2, en3);
}

bool set_heat_sw(int air, int vat) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 加热开关: 空气=%d 料槽=%d\n", air, vat);
    heater_air_working = air != 0;
    heater_vat_working = vat != 0;
    // The callback captures nothing and reads the atomic when it runs, so after two quick switches
    // it shows the newer state.
    ui_dispatch([] {
        board_events.update_heater_ui();
        board_events.ui_topbar_set_heater_air_state(heater_air_working.load());
    });
    return send_4u8(BC_SET_HEAT_SW, air, vat, 0, 0);
}

bool ForeignMatter_Detection_Sw(int on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 异物检测开关: %d\n", on ? 1 : 0);
    return send_u8(BC_FOREIGN_MATTER_SW, on ? 1 : 0);
}
bool Failure_Detection_Sw(int on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 故障检测开关: %d\n", on ? 1 : 0);
    return send_u8(BC_FAILURE_DETECTION_SW, on ? 1 : 0);
}
// Waits 10 ms after the switch and then asks for a status sync, so the caller is blocked that
// long. The result is that of the switch command alone; the sync's is dropped.
bool auto_leveling_sw(int on, float threshold) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 自动调平开关: %d, 触发阈值 %.1f g\n", on,
                   double(threshold));
    // The switch takes byte 0, bytes 1 to 3 stay zero, and the threshold starts at byte 4.
    BYTE p[8] = {BYTE(on), 0, 0, 0};
    put_bef(p + 4, threshold);
    bool ok = board_command_send(BC_AUTO_LEVELING_SW, p, 8);
    sleep_ms(10);
    Set_Status_Sync();
    return ok;
}
bool leveling_detect(int start, float whole_diff, float part_diff) {
    // Cleared before the command goes, so a step left from an earlier detection is not read as
    // progress of this one.
    g_detect_step = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 调平检测: start=%d 整体差 %.1f 区域差 %.1f\n", start,
                   double(whole_diff), double(part_diff));
    BYTE p[12] = {BYTE(start), 0, 0, 0};
    put_bef(p + 4, whole_diff);
    put_bef(p + 8, part_diff);
    return board_command_send(BC_LEVELING_DETECT, p, 12);
}
bool Read_pressure() {
    return send_u8(BC_READ_PRESSURE, 0);
}
// Mode 6 selects the heater's command and any other mode the general one. The mode travels as the
// last argument of the send, while the payload holds only the on/off byte.
bool Self_Test(int mode, int onoff) {
    BYTE b = BYTE(onoff);
    return board_command_send(mode == 6 ? BC_SELF_TEST_HEATER : BC_SELF_TEST, &b, 1, uint8_t(mode));
}
bool Set_Heat_Temperature(float t1, float t2, float t3) {
    return send_floats(BC_SET_HEAT_TEMPERATURE, {t1, t2, t3});
}
bool Read_Heat_Temperature() {
    return send_plain(BC_READ_HEAT_TEMPERATURE);
}

// The arguments serve both as payload and as the new MovementFlag values, so an axis passed as 0
// is marked 0. Only a homing that includes z0 clears homingCpt[0], ahead of the send.
bool AxisReset(int z0, int z1, int x) {
    MovementFlag.z0 = z0;
    MovementFlag.z1 = z1;
    MovementFlag.x = x;
    if (z0) devState.homingCpt[0] = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 归零 AxisReset: z0=%d z1=%d x0=%d\n", z0, z1, x);
    return told_move(send_4u8(BC_AXIS_RESET, z0, z1, x));
}
bool motor_Movement_NonBlocking(float z0, float z1, float x) {
    return told_move(send_move(BC_MOVE, z0, z1, x));
}
bool SetZero(int z0, int z1, int x) {
    // Cleared first, so that a result seen later belongs to this request and not to the previous
    // one.
    g_set_zero_result = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 设置打印起点偏移 SetZero: z0=%d z1=%d x0=%d\n", z0, z1,
                   x);
    return send_4u8(BC_SET_ZERO, z0, z1, x);
}
// Marks MovementFlag as AxisReset does, but is not counted by told_move.
bool AxisZero_PrintStart(int z0, int z1, int x) {
    MovementFlag.z0 = z0;
    MovementFlag.z1 = z1;
    MovementFlag.x = x;
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 置零 AxisZero_PrintStart: z0=%d z1=%d x0=%d\n", z0, z1,
                   x);
    return send_4u8(BC_AXIS_ZERO_PRINT_START, z0, z1, x);
}
// `stop` may be null. Otherwise it receives the id even when sending failed, so the returned bool
// must be checked before waiting on that id.
bool MovementStops(int z0, int z1, int x, uint64_t *stop) {
    // On record before it goes: its answer may come before this returns.
    const uint64_t id = board_motion_stop_told();
    bool sent = send_4u8(BC_MOVEMENT_STOPS, z0, z1, x);
    if (!sent) board_motion_stop_unsent();
    if (stop) *stop = id;
    return sent;
}
bool motor_Movement_NonBlocking_1mm(float z0, float z1, float x) {
    return told_move(send_move(BC_MOVE_1MM, z0, z1, x));
}
// Goes through send_floats and not send_move, so MovementFlag keeps its value; the move is only
// counted through told_move.
bool motor_Movement_abs_NonBlocking(float z0, float z1, float x) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "set abs z0 = %f\n", double(z0));
    return told_move(send_floats(BC_MOVE_ABS, {z0, z1, x}));
}
// The permission is asked first, and when it is refused nothing is sent. False thus means either
// refused or not sent.
bool motor_auto_lift(const char *what, float mm) {
    return board_auto_move_allowed(what) && motor_Movement_NonBlocking(mm, 0, 0);
}
bool motor_auto_park(const char *what, float z) {
    return board_auto_move_allowed(what) && motor_Movement_abs_NonBlocking(z, 0, 0);
}
bool motor_LocationQuery() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "查询位置\n");
    return send_plain(BC_LOCATION_QUERY);
}
bool motor_offset_query() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] 查询 Z 轴偏移\n");
    return send_plain(BC_OFFSET_QUERY);
}
bool SetExposureTime(float delay, float exposure) {
    return send_floats(BC_SET_EXPOSURE_TIME, {delay, exposure});
}
bool SetExposurePower(float power) {
    return send_floats(BC_SET_EXPOSURE_POWER, {power});
}
bool SetExposureSwitch(int on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ Exposure Switch ] SetExposureSwitch: %d\n", on);
    return send_u8(BC_SET_EXPOSURE_SWITCH, on);
}

bool SetPrintingParameters() {
    // One copy serves both the log line and the payload, so they agree even if printPara changes
    // meanwhile.
    PrintParaSt para = print_para_copy();
    log_printf_lvl(
        LOG_LEVEL_INFO,
        "[打印参数] 总层数=%u 底层数量=%u 过渡层层数=%u 层高=%f 曝光时间=%f 底层曝光时间=%f\n",
        unsigned(para.total_layer), unsigned(para.BottomLayerCount),
        unsigned(para.transitionLayerCount), double(para.layerHeight), double(para.exposureTime),
        double(para.bottomExposureTime));
    BYTE p[104];
    print_para_encode(para, p);
    return board_command_send(BC_SET_PRINTING_PARAMETERS, p, 104);
}
bool PrintPause(int mode) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ mcu ] 打印暂停指令: %d\n", mode);
    return send_u8(BC_PRINT_PAUSE, mode);
}
bool PrintTerminated(int mode) {
    return send_u8(BC_PRINT_TERMINATED, mode);
}
bool SetRetractCompensation() {
    log_printf_lvl(
        LOG_LEVEL_INFO,
        "[ Print Para ] 回退后等待补偿: event=%u exitTrans=%u 首层=%.1fs 打印=%.1fs 有效层数=%u\n",
        unsigned(retractComp.event), unsigned(retractComp.exitTransMode),
        double(retractComp.firstCompTime), double(retractComp.printCompTime),
        unsigned(retractComp.effectLayerNum));
    BYTE p[16];
    retract_comp_encode(retractComp, p);
    return board_command_send(BC_SET_RETRACT_COMPENSATION, p, 16);
}
bool reset_exposure_time() {
    return send_plain(BC_RESET_EXPOSURE_TIME);
}

bool led_sw(int on) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] 状态灯开关: %d\n", on);
    return send_u8(BC_LED_SW, on);
}
// The period is cut to 16 bits and fills bytes 2 and 3: 65535 is the largest that survives, and
// 65536 would be sent as 0.
bool led_mode(int mode, int duty, int period) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] 状态灯模式: mode=%d duty=%d period=%d\n", mode, duty,
                   period);
    BYTE p[4] = {BYTE(mode), BYTE(duty)};
    put_be16(p + 2, uint16_t(period));
    return board_command_send(BC_LED_MODE, p, 4);
}
bool led_set(const uint8_t rgb[36]) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mcu ] 状态灯逐颗设置\n");
    return board_command_send(BC_LED_SET, rgb, 36);
}
// Returns false without sending when the status light is switched off in the configuration, the
// same result as a failed send.
bool PresetLights(int preset) {
    if (!status_light_on()) return false;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s ] state_light preset:%d\n", "PresetLights", preset);
    return send_u8(BC_PRESET_LIGHTS, preset);
}
bool Read_Bottle_Information_Q() {
    return send_plain(BC_READ_BOTTLE);
}
bool Write_Bottle_Information_Q(const uint8_t *data, int n) {
    return board_command_send(BC_WRITE_BOTTLE, data, n);
}
bool Read_Scraper_status_Q() {
    return send_plain(BC_READ_SCRAPER);
}
// Sends Scraper_status_info as it stands, so its fields must be filled before the call: four
// single bytes, then temperature and speed as floats.
bool Set_Scraper_status_Q() {
    const Scraper_status &s = Scraper_status_info;
    BYTE p[12] = {s.rstPos, s.runsW, s.heatersw, s.runMode};
    put_bef(p + 4, s.setTemp);
    put_bef(p + 8, s.runSpeed);
    return board_command_send(BC_SET_SCRAPER, p, 12);
}

// Keeps 10 ms between commands, so it blocks for at least 30 ms. No result is checked, and the
// version and offset are only requested here; they are not yet known on return.
void InitializeMcu() {
    motor_en(1, 0, 0);
    sleep_ms(10);
    SetExposurePower(float(Config.PWM_value));
    sleep_ms(10);
    read_mcu_version();
    sleep_ms(10);
    motor_offset_query();
}

// In modes 1 and 2 led_sw(1) comes last, so mode and colours are sent before the light is switched
// on. An unknown mode sends nothing.
void status_light_set(int mode) {
    switch (mode) {
        case 0:
            led_sw(0);
            break;
        case 1: {
            led_mode(2, 0, 0);
            uint8_t white[36];
            memset(white, 0xFF, sizeof white);
            led_set(white);
            led_sw(1);
            break;
        }
        case 2:
            led_mode(3, 0, 0);
            PresetLights(224);
            led_sw(1);
            break;
        default:
            break;
    }
}

void Led_PrintProgress() {
    // Asked here as well as in PresetLights, because the percentage goes out through send_floats,
    // which does not look at the setting.
    if (!status_light_on()) return;
    PresetLights(240);
    float total = float(ZVQDLPMain_GetTotalLayer());
    // Layer 50 of 200 gives 25.0; as integers the division would give 0. A total of 0, with no
    // layers known, gives 0 percent and avoids dividing by zero.
    float percent = total > 0.0f ? float(ZVQDLPMain_GetCurrentLayerNum()) / total * 100.0f : 0.0f;
    send_floats(BC_LED_PROGRESS, {percent});
}
