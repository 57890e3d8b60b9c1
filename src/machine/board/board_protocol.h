// The board command table: every frame the controller sends is declared once here, in
// BOARD_COMMANDS; the command ids, the encoder, the sender and the frame description used to
// read traffic logs are derived from it. Owns no state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/board/board_frames.h"

// What the board sends back for a command.
enum BoardAnswer : uint8_t {
    ANSWER_ACK,     // an answer frame (kind FF) with the same group and sub-command
    ANSWER_REPORT,  // a data frame with the same group and sub-command
};

constexpr int16_t PAYLOAD_VARIABLE = -1;  // 0..1024 bytes
constexpr uint8_t SUB_FROM_ARG = 0xFF;    // the sub-command is an argument (self-test mode)

// Every command the controller sends, once: id, name (the sending function's, for the traffic
// log), channel, group, sub-command, kind, payload length, what answers it.
// clang-format off
#define BOARD_COMMANDS(X) \
    X(INIT_REQUEST,              "init_request",                    CH_MCU,    0x41, 0x00,         KIND_CMD,   0,                ANSWER_ACK) \
    X(INIT_REQUEST_HEATER,       "init_request",                    CH_HEATER, 0x41, 0x00,         KIND_CMD,   0,                ANSWER_ACK) \
    X(READ_MCU_VERSION,          "read_mcu_version",                CH_MCU,    0x42, 0x00,         KIND_QUERY, 0,                ANSWER_REPORT) \
    X(READ_HEATER_VERSION,       "read_heater_version",             CH_HEATER, 0x42, 0x00,         KIND_QUERY, 0,                ANSWER_REPORT) \
    X(SKIP_IAP,                  "Skip_iap",                        CH_MCU,    0x43, 0x00,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(SKIP_IAP_HEATER,           "Skip_iap_heater",                 CH_HEATER, 0x43, 0x00,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(IAP_PACKET,                "iap_packet",                      CH_MCU,    0x43, 0x01,         KIND_CMD,   PAYLOAD_VARIABLE, ANSWER_REPORT) \
    X(IAP_PACKET_HEATER,         "iap_packet_heater",               CH_HEATER, 0x43, 0x01,         KIND_CMD,   PAYLOAD_VARIABLE, ANSWER_REPORT) \
    X(SKIP_APP,                  "Skip_app",                        CH_MCU,    0x43, 0x02,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(SKIP_APP_HEATER,           "Skip_app_heater",                 CH_HEATER, 0x43, 0x02,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(SET_STATUS_SYNC,           "Set_Status_Sync",                 CH_MCU,    0x50, 0x00,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(READ_DEVICE_RECORD,        "Read_Device_Record",              CH_MCU,    0x50, 0x01,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(RESET_DEVICE_RECORD,       "Reset_Device_Record",             CH_MCU,    0x50, 0x02,         KIND_CMD,   1,                ANSWER_ACK) \
    X(RESUME_PRINT,              "resume_print",                    CH_MCU,    0x51, 0x03,         KIND_QUERY, 1,                ANSWER_REPORT) \
    X(UV_SWITCH,                 "UV_Switch",                       CH_MCU,    0x60, 0x01,         KIND_CMD,   1,                ANSWER_ACK) \
    X(LED_SWITCH,                "LED_Switch",                      CH_MCU,    0x60, 0x02,         KIND_CMD,   1,                ANSWER_ACK) \
    X(FAN_LIGHT,                 "fan_en",                          CH_MCU,    0x60, 0x03,         KIND_CMD,   4,                ANSWER_ACK) \
    X(MOTOR_EN,                  "motor_en",                        CH_MCU,    0x60, 0x04,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(SET_HEAT_SW,               "set_heat_sw",                     CH_HEATER, 0x60, 0x05,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(FOREIGN_MATTER_SW,         "ForeignMatter_Detection_Sw",      CH_MCU,    0x61, 0x02,         KIND_CMD,   1,                ANSWER_ACK) \
    X(FAILURE_DETECTION_SW,      "Failure_Detection_Sw",            CH_MCU,    0x61, 0x04,         KIND_CMD,   1,                ANSWER_ACK) \
    X(AUTO_LEVELING_SW,          "auto_leveling_sw",                CH_MCU,    0x61, 0x06,         KIND_CMD,   8,                ANSWER_REPORT) \
    X(LEVELING_DETECT,           "leveling_detect",                 CH_MCU,    0x61, 0x08,         KIND_QUERY, 12,               ANSWER_REPORT) \
    X(READ_PRESSURE,             "Read_pressure",                   CH_MCU,    0x62, 0x01,         KIND_QUERY, 1,                ANSWER_REPORT) \
    X(SELF_TEST,                 "Self_Test",                       CH_MCU,    0x63, SUB_FROM_ARG, KIND_CMD,   1,                ANSWER_REPORT) \
    X(SELF_TEST_HEATER,          "Self_Test",                       CH_HEATER, 0x63, SUB_FROM_ARG, KIND_CMD,   1,                ANSWER_REPORT) \
    X(SET_HEAT_TEMPERATURE,      "Set_Heat_Temperature",            CH_HEATER, 0x64, 0x00,         KIND_CMD,   12,               ANSWER_REPORT) \
    X(READ_HEAT_TEMPERATURE,     "Read_Heat_Temperature",           CH_HEATER, 0x64, 0x01,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(AXIS_RESET,                "AxisReset",                       CH_MCU,    0x70, 0x00,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(MOVE,                      "motor_Movement_NonBlocking",      CH_MCU,    0x70, 0x02,         KIND_CMD,   12,               ANSWER_ACK) \
    X(SET_ZERO,                  "SetZero",                         CH_MCU,    0x70, 0x04,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(AXIS_ZERO_PRINT_START,     "AxisZero_PrintStart",             CH_MCU,    0x70, 0x05,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(MOVEMENT_STOPS,            "MovementStops",                   CH_MCU,    0x70, 0x07,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(MOVE_1MM,                  "motor_Movement_NonBlocking_1mm",  CH_MCU,    0x70, 0x12,         KIND_CMD,   12,               ANSWER_REPORT) \
    X(MOVE_ABS,                  "motor_Movement_abs_NonBlocking",  CH_MCU,    0x70, 0x13,         KIND_CMD,   12,               ANSWER_ACK) \
    X(LOCATION_QUERY,            "motor_LocationQuery",             CH_MCU,    0x70, 0x80,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(OFFSET_QUERY,              "motor_offset_query",              CH_MCU,    0x70, 0x81,         KIND_QUERY, 0,                ANSWER_REPORT) \
    X(SET_EXPOSURE_TIME,         "SetExposureTime",                 CH_MCU,    0x71, 0x00,         KIND_CMD,   8,                ANSWER_REPORT) \
    X(SET_EXPOSURE_POWER,        "SetExposurePower",                CH_MCU,    0x71, 0x01,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(SET_EXPOSURE_SWITCH,       "SetExposureSwitch",               CH_MCU,    0x71, 0x02,         KIND_CMD,   1,                ANSWER_REPORT) \
    X(READY_TO_PRINT,            "ReadyToPrint",                    CH_MCU,    0x72, 0x00,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(SET_PRINTING_PARAMETERS,   "SetPrintingParameters",           CH_MCU,    0x72, 0x02,         KIND_CMD,   104,              ANSWER_REPORT) \
    X(PRINT_STATUS_SYNC,         "PrintStatusSync",                 CH_MCU,    0x72, 0x03,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(PRINT_PAUSE,               "PrintPause",                      CH_MCU,    0x72, 0x08,         KIND_CMD,   1,                ANSWER_REPORT) \
    X(PRINT_TERMINATED,          "PrintTerminated",                 CH_MCU,    0x72, 0x0A,         KIND_CMD,   1,                ANSWER_REPORT) \
    X(SET_RETRACT_COMPENSATION,  "SetRetractCompensation",          CH_MCU,    0x72, 0x0C,         KIND_SET,   16,               ANSWER_REPORT) \
    X(RESET_EXPOSURE_TIME,       "reset_exposure_time",             CH_MCU,    0x72, 0xE2,         KIND_SET,   0,                ANSWER_ACK) \
    X(LED_SW,                    "led_sw",                          CH_MCU,    0x73, 0x00,         KIND_CMD,   1,                ANSWER_REPORT) \
    X(LED_MODE,                  "led_mode",                        CH_MCU,    0x73, 0x01,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(LED_SET,                   "led_set",                         CH_MCU,    0x73, 0x02,         KIND_CMD,   36,               ANSWER_REPORT) \
    X(PRESET_LIGHTS,             "PresetLights",                    CH_MCU,    0x73, 0x03,         KIND_CMD,   1,                ANSWER_REPORT) \
    X(LED_PROGRESS,              "Led_PrintProgress",               CH_MCU,    0x73, 0x04,         KIND_CMD,   4,                ANSWER_REPORT) \
    X(READ_BOTTLE,               "Read_Bottle_Information_Q",       CH_HEATER, 0x74, 0x04,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(WRITE_BOTTLE,              "Write_Bottle_Information_Q",      CH_HEATER, 0x74, 0x05,         KIND_CMD,   PAYLOAD_VARIABLE, ANSWER_REPORT) \
    X(READ_SCRAPER,              "Read_Scraper_status_Q",           CH_HEATER, 0x75, 0x00,         KIND_CMD,   0,                ANSWER_REPORT) \
    X(SET_SCRAPER,               "Set_Scraper_status_Q",            CH_HEATER, 0x75, 0x01,         KIND_CMD,   12,               ANSWER_REPORT)
// clang-format on

enum BoardCmdId {
#define BOARD_COMMAND_ID(id, ...) BC_##id,
    BOARD_COMMANDS(BOARD_COMMAND_ID)
#undef BOARD_COMMAND_ID
        BC_COUNT
};

struct BoardCommandDef {
    BoardCmdId id;
    const char *name;
    uint8_t channel;
    uint8_t group;
    uint8_t sub;
    uint8_t kind;
    int16_t payload_len;
    BoardAnswer answer;
};

extern const BoardCommandDef kBoardCommands[BC_COUNT];

const BoardCommandDef &board_command_def(BoardCmdId id);
// The command the controller sends on `channel` with `group` and `sub`; null when none.
const BoardCommandDef *board_command_find(uint8_t channel, uint8_t group, uint8_t sub);
// Encodes command `id` into `out` (FRAME_MAX_LEN bytes). `sub` replaces the table's
// sub-command when the table says SUB_FROM_ARG. Returns the frame length, or -1 when the
// payload length does not match the table.
int board_command_encode(BoardCmdId id, const BYTE *payload, int len, BYTE *out, uint8_t sub = 0);
// Encodes and sends through the serial link; what the link's send returns (false also for a
// length the table refuses).
bool board_command_send(BoardCmdId id, const BYTE *payload = nullptr, int len = 0, uint8_t sub = 0);
// Sends the answer frame (kind FF, no payload) for a board frame.
bool board_answer_send(uint8_t channel, uint8_t group, uint8_t sub);

// One-line description of a frame for reading traffic logs: direction by address, the
// command or reply name from the tables, channel, group, sub-command, kind and length.
// Writes at most `cap` bytes (terminated); returns the text length.
int board_frame_describe(const BYTE *frame, int len, char *out, size_t cap);
