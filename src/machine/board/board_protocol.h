// The board command table: every frame the controller sends is declared once here (name,
// channel, group, sub-command, kind, payload length, what answers it). The encoder, the
// sender and the frame description used to read traffic logs are derived from it.
// Owns no state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/board/board_frames.h"

enum BoardCmdId {
    BC_INIT_REQUEST,
    BC_INIT_REQUEST_HEATER,
    BC_READ_MCU_VERSION,
    BC_READ_HEATER_VERSION,
    BC_SKIP_IAP,
    BC_SKIP_IAP_HEATER,
    BC_IAP_PACKET,
    BC_IAP_PACKET_HEATER,
    BC_SKIP_APP,
    BC_SKIP_APP_HEATER,
    BC_SET_STATUS_SYNC,
    BC_READ_DEVICE_RECORD,
    BC_RESET_DEVICE_RECORD,
    BC_RESUME_PRINT,
    BC_UV_SWITCH,
    BC_LED_SWITCH,
    BC_FAN_LIGHT,
    BC_MOTOR_EN,
    BC_SET_HEAT_SW,
    BC_FOREIGN_MATTER_SW,
    BC_FAILURE_DETECTION_SW,
    BC_AUTO_LEVELING_SW,
    BC_LEVELING_DETECT,
    BC_READ_PRESSURE,
    BC_SELF_TEST,
    BC_SELF_TEST_HEATER,
    BC_SET_HEAT_TEMPERATURE,
    BC_READ_HEAT_TEMPERATURE,
    BC_AXIS_RESET,
    BC_MOVE,
    BC_SET_ZERO,
    BC_AXIS_ZERO_PRINT_START,
    BC_MOVEMENT_STOPS,
    BC_MOVE_1MM,
    BC_MOVE_ABS,
    BC_LOCATION_QUERY,
    BC_OFFSET_QUERY,
    BC_SET_EXPOSURE_TIME,
    BC_SET_EXPOSURE_POWER,
    BC_SET_EXPOSURE_SWITCH,
    BC_READY_TO_PRINT,
    BC_SET_PRINTING_PARAMETERS,
    BC_PRINT_STATUS_SYNC,
    BC_PRINT_PAUSE,
    BC_PRINT_TERMINATED,
    BC_SET_RETRACT_COMPENSATION,
    BC_RESET_EXPOSURE_TIME,
    BC_LED_SW,
    BC_LED_MODE,
    BC_LED_SET,
    BC_PRESET_LIGHTS,
    BC_LED_PROGRESS,
    BC_READ_BOTTLE,
    BC_WRITE_BOTTLE,
    BC_READ_SCRAPER,
    BC_SET_SCRAPER,
    BC_COUNT
};

// What the board sends back for a command.
enum BoardAnswer : uint8_t {
    ANSWER_ACK,     // an answer frame (kind FF) with the same group and sub-command
    ANSWER_REPORT,  // a data frame with the same group and sub-command
};

constexpr int16_t PAYLOAD_VARIABLE = -1;  // 0..1024 bytes
constexpr uint8_t SUB_FROM_ARG = 0xFF;    // the sub-command is an argument (self-test mode)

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
