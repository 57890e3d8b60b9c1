// The command table and what is derived from it: encoding, sending, describing frames.
#include "machine/board/board_protocol.h"

#include <cstdio>

#include "base/log.h"
#include "machine/board/board_dispatch.h"
#include "machine/board/board_uart.h"

namespace {
constexpr uint8_t M = CH_MCU, H = CH_HEATER;
}

// clang-format off
const BoardCommandDef kBoardCommands[BC_COUNT] = {
    {BC_INIT_REQUEST,            "init_request",                   M, 0x41, 0x00, KIND_CMD,   0, ANSWER_ACK},
    {BC_INIT_REQUEST_HEATER,     "init_request",                   H, 0x41, 0x00, KIND_CMD,   0, ANSWER_ACK},
    {BC_READ_MCU_VERSION,        "read_mcu_version",               M, 0x42, 0x00, KIND_QUERY, 0, ANSWER_REPORT},
    {BC_READ_HEATER_VERSION,     "read_heater_version",            H, 0x42, 0x00, KIND_QUERY, 0, ANSWER_REPORT},
    {BC_SKIP_IAP,                "Skip_iap",                       M, 0x43, 0x00, KIND_CMD,   0, ANSWER_REPORT},
    {BC_SKIP_IAP_HEATER,         "Skip_iap_heater",                H, 0x43, 0x00, KIND_CMD,   0, ANSWER_REPORT},
    {BC_IAP_PACKET,              "iap_packet",                     M, 0x43, 0x01, KIND_CMD,   PAYLOAD_VARIABLE, ANSWER_REPORT},
    {BC_IAP_PACKET_HEATER,       "iap_packet_heater",              H, 0x43, 0x01, KIND_CMD,   PAYLOAD_VARIABLE, ANSWER_REPORT},
    {BC_SKIP_APP,                "Skip_app",                       M, 0x43, 0x02, KIND_CMD,   0, ANSWER_REPORT},
    {BC_SKIP_APP_HEATER,         "Skip_app_heater",                H, 0x43, 0x02, KIND_CMD,   0, ANSWER_REPORT},
    {BC_SET_STATUS_SYNC,         "Set_Status_Sync",                M, 0x50, 0x00, KIND_CMD,   4, ANSWER_REPORT},
    {BC_READ_DEVICE_RECORD,      "Read_Device_Record",             M, 0x50, 0x01, KIND_CMD,   0, ANSWER_REPORT},
    {BC_RESET_DEVICE_RECORD,     "Reset_Device_Record",            M, 0x50, 0x02, KIND_CMD,   1, ANSWER_ACK},
    {BC_RESUME_PRINT,            "resume_print",                   M, 0x51, 0x03, KIND_QUERY, 1, ANSWER_REPORT},
    {BC_UV_SWITCH,               "UV_Switch",                      M, 0x60, 0x01, KIND_CMD,   1, ANSWER_ACK},
    {BC_LED_SWITCH,              "LED_Switch",                     M, 0x60, 0x02, KIND_CMD,   1, ANSWER_ACK},
    {BC_FAN_LIGHT,               "fan_en",                         M, 0x60, 0x03, KIND_CMD,   4, ANSWER_ACK},
    {BC_MOTOR_EN,                "motor_en",                       M, 0x60, 0x04, KIND_CMD,   4, ANSWER_REPORT},
    {BC_SET_HEAT_SW,             "set_heat_sw",                    H, 0x60, 0x05, KIND_CMD,   4, ANSWER_REPORT},
    {BC_FOREIGN_MATTER_SW,       "ForeignMatter_Detection_Sw",     M, 0x61, 0x02, KIND_CMD,   1, ANSWER_ACK},
    {BC_FAILURE_DETECTION_SW,    "Failure_Detection_Sw",           M, 0x61, 0x04, KIND_CMD,   1, ANSWER_ACK},
    {BC_AUTO_LEVELING_SW,        "auto_leveling_sw",               M, 0x61, 0x06, KIND_CMD,   8, ANSWER_REPORT},
    {BC_LEVELING_DETECT,         "leveling_detect",                M, 0x61, 0x08, KIND_QUERY, 12, ANSWER_REPORT},
    {BC_READ_PRESSURE,           "Read_pressure",                  M, 0x62, 0x01, KIND_QUERY, 1, ANSWER_REPORT},
    {BC_SELF_TEST,               "Self_Test",                      M, 0x63, SUB_FROM_ARG, KIND_CMD, 1, ANSWER_REPORT},
    {BC_SELF_TEST_HEATER,        "Self_Test",                      H, 0x63, SUB_FROM_ARG, KIND_CMD, 1, ANSWER_REPORT},
    {BC_SET_HEAT_TEMPERATURE,    "Set_Heat_Temperature",           H, 0x64, 0x00, KIND_CMD,   12, ANSWER_REPORT},
    {BC_READ_HEAT_TEMPERATURE,   "Read_Heat_Temperature",          H, 0x64, 0x01, KIND_CMD,   0, ANSWER_REPORT},
    {BC_AXIS_RESET,              "AxisReset",                      M, 0x70, 0x00, KIND_CMD,   4, ANSWER_REPORT},
    {BC_MOVE,                    "motor_Movement_NonBlocking",     M, 0x70, 0x02, KIND_CMD,   12, ANSWER_ACK},
    {BC_SET_ZERO,                "SetZero",                        M, 0x70, 0x04, KIND_CMD,   4, ANSWER_REPORT},
    {BC_AXIS_ZERO_PRINT_START,   "AxisZero_PrintStart",            M, 0x70, 0x05, KIND_CMD,   4, ANSWER_REPORT},
    {BC_MOVEMENT_STOPS,          "MovementStops",                  M, 0x70, 0x07, KIND_CMD,   4, ANSWER_REPORT},
    {BC_MOVE_1MM,                "motor_Movement_NonBlocking_1mm", M, 0x70, 0x12, KIND_CMD,   12, ANSWER_REPORT},
    {BC_MOVE_ABS,                "motor_Movement_abs_NonBlocking", M, 0x70, 0x13, KIND_CMD,   12, ANSWER_ACK},
    {BC_LOCATION_QUERY,          "motor_LocationQuery",            M, 0x70, 0x80, KIND_CMD,   0, ANSWER_REPORT},
    {BC_OFFSET_QUERY,            "motor_offset_query",             M, 0x70, 0x81, KIND_QUERY, 0, ANSWER_REPORT},
    {BC_SET_EXPOSURE_TIME,       "SetExposureTime",                M, 0x71, 0x00, KIND_CMD,   8, ANSWER_REPORT},
    {BC_SET_EXPOSURE_POWER,      "SetExposurePower",               M, 0x71, 0x01, KIND_CMD,   4, ANSWER_REPORT},
    {BC_SET_EXPOSURE_SWITCH,     "SetExposureSwitch",              M, 0x71, 0x02, KIND_CMD,   1, ANSWER_REPORT},
    {BC_READY_TO_PRINT,          "ReadyToPrint",                   M, 0x72, 0x00, KIND_CMD,   0, ANSWER_REPORT},
    {BC_SET_PRINTING_PARAMETERS, "SetPrintingParameters",          M, 0x72, 0x02, KIND_CMD,   104, ANSWER_REPORT},
    {BC_PRINT_STATUS_SYNC,       "PrintStatusSync",                M, 0x72, 0x03, KIND_CMD,   4, ANSWER_REPORT},
    {BC_PRINT_PAUSE,             "PrintPause",                     M, 0x72, 0x08, KIND_CMD,   1, ANSWER_REPORT},
    {BC_PRINT_TERMINATED,        "PrintTerminated",                M, 0x72, 0x0A, KIND_CMD,   1, ANSWER_REPORT},
    {BC_SET_RETRACT_COMPENSATION,"SetRetractCompensation",         M, 0x72, 0x0C, KIND_SET,   16, ANSWER_REPORT},
    {BC_RESET_EXPOSURE_TIME,     "reset_exposure_time",            M, 0x72, 0xE2, KIND_SET,   0, ANSWER_ACK},
    {BC_LED_SW,                  "led_sw",                         M, 0x73, 0x00, KIND_CMD,   1, ANSWER_REPORT},
    {BC_LED_MODE,                "led_mode",                       M, 0x73, 0x01, KIND_CMD,   4, ANSWER_REPORT},
    {BC_LED_SET,                 "led_set",                        M, 0x73, 0x02, KIND_CMD,   36, ANSWER_REPORT},
    {BC_PRESET_LIGHTS,           "PresetLights",                   M, 0x73, 0x03, KIND_CMD,   1, ANSWER_REPORT},
    {BC_LED_PROGRESS,            "Led_PrintProgress",              M, 0x73, 0x04, KIND_CMD,   4, ANSWER_REPORT},
    {BC_READ_BOTTLE,             "Read_Bottle_Information_Q",      H, 0x74, 0x04, KIND_CMD,   0, ANSWER_REPORT},
    {BC_WRITE_BOTTLE,            "Write_Bottle_Information_Q",     H, 0x74, 0x05, KIND_CMD,   PAYLOAD_VARIABLE, ANSWER_REPORT},
    {BC_READ_SCRAPER,            "Read_Scraper_status_Q",          H, 0x75, 0x00, KIND_CMD,   0, ANSWER_REPORT},
    {BC_SET_SCRAPER,             "Set_Scraper_status_Q",           H, 0x75, 0x01, KIND_CMD,   12, ANSWER_REPORT},
};
// clang-format on

const BoardCommandDef &board_command_def(BoardCmdId id) {
    return kBoardCommands[id];
}

int board_command_encode(BoardCmdId id, const BYTE *payload, int len, BYTE *out, uint8_t sub) {
    if (id < 0 || id >= BC_COUNT) return -1;
    const BoardCommandDef &d = kBoardCommands[id];
    bool fits = d.payload_len == PAYLOAD_VARIABLE ? (len >= 0 && len <= FRAME_MAX_PAYLOAD)
                                                  : len == d.payload_len;
    if (!fits) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ UART ] %s: payload %d bytes, table says %d\n", d.name,
                       len, d.payload_len);
        return -1;
    }
    return board_frame_build(out, d.channel, d.group, d.sub == SUB_FROM_ARG ? sub : d.sub, d.kind,
                             payload, len);
}

bool board_command_send(BoardCmdId id, const BYTE *payload, int len, uint8_t sub) {
    BYTE frame[FRAME_MAX_LEN];
    int n = board_command_encode(id, payload, len, frame, sub);
    if (n < 0 || !sUC.UartContext_Send) return false;
    return sUC.UartContext_Send(frame, UINT(n));
}

bool board_answer_send(uint8_t channel, uint8_t group, uint8_t sub) {
    BYTE frame[FRAME_OVERHEAD];
    board_frame_build(frame, channel, group, sub, KIND_ANSWER, nullptr, 0);
    return sUC.UartContext_Send && sUC.UartContext_Send(frame, FRAME_OVERHEAD);
}

int board_frame_describe(const BYTE *frame, int len, char *out, size_t cap) {
    if (!out || cap == 0) return 0;
    if (!frame || len < FRAME_OVERHEAD || frame[0] != 0xEB || frame[1] != 0x90)
        return snprintf(out, cap, "not a frame (%d bytes)", len);
    FrameView v = FrameView::at(frame, 0);
    const char *name = nullptr;
    bool from_host = v.addr() == 0;
    if (v.kind() == KIND_ANSWER) {
        name = "answer";
    } else if (from_host) {
        for (const auto &d : kBoardCommands)
            if (d.channel == v.channel() && d.group == v.group() &&
                (d.sub == SUB_FROM_ARG || d.sub == v.sub())) {
                name = d.name;
                break;
            }
    } else {
        name = board_reply_name(v.channel(), v.group(), v.sub());
    }
    bool whole = len >= v.n + FRAME_OVERHEAD;
    bool sum_ok = whole && ProtocolParser_GetCheckSum(frame, v.n + FRAME_HEAD_LEN) ==
                               frame[v.n + FRAME_HEAD_LEN];
    int w = snprintf(out, cap, "%s %s %s %02X %02X k%02X n%d%s", from_host ? "host->" : "board->",
                     v.channel() == CH_HEATER ? "heater"
                     : v.channel() == CH_MCU  ? "mcu"
                                              : "ch?",
                     name ? name : "unknown", v.group(), v.sub(), v.kind(), v.n,
                     !whole   ? " (cut)"
                     : sum_ok ? ""
                              : " (bad checksum)");
    return w < 0 ? 0 : (size_t(w) >= cap ? int(cap - 1) : w);
}
