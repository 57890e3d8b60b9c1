// What the boards report: the print handshake flags `box`, the move status, the state report,
// the device record, versions, temperatures, levelling and self-test results, and the two
// handshakes built around a command and its reply (print prepare, layer sync). Handlers run on
// the serial receive thread; waiting threads poll the atomics.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "base/shared_text.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_protocol.h"  // BoardCmdId, board_command_send

struct print_box {
    std::atomic<int> Layers_Num;
    std::atomic<int> Total_Layers;
    std::atomic<int> readyToPrint;
    std::atomic<int> readyToPrintAck;
    std::atomic<int> Exposure_Complete;
    std::atomic<int> Move_Complete;
    std::atomic<int> pause_flag;
    std::atomic<int> end_flag;
    std::atomic<int> end_as_flag;
    std::atomic<int> para_as_flag;
    std::atomic<int> retract_comp_as_flag;
    std::atomic<int> layer_sync_as_flag;
    std::atomic<int> pause_stage;
    std::atomic<int> print_Preview;
    std::atomic<int> print_error;
    std::atomic<int> print_setting_flag;
};

struct AxisMovementFlag {
    std::atomic<int> z0, z1, x;  // 1 moving, 2 done, 0 failed
};

// Written by the receive thread, read by the screens' timers, the print's preparation and the
// cloud: whole values per field.
struct DevStateSt {
    std::atomic<uint8_t> uvSW, ledSW, fan0SW, fan1SW, fan2SW;
    std::atomic<uint8_t> motor1EN, motor2EN, motor3EN;
    std::atomic<uint8_t> trough0HeatSW, trough1HeatSW;
    std::atomic<uint8_t> limitZ0, limitZ1, limitX0;
    std::atomic<uint8_t> homingCpt[3];
    std::atomic<float> mcu_pressure[4];
    std::atomic<float> pressureValue;
    std::atomic<float> NTC[4];
    std::atomic<float> trough0Temp, trough1Temp;
};

struct DevStateSyncSt {
    uint8_t SyncMode;
    uint8_t reserve;
    uint16_t SyncPeriodMs;
};

struct Device_Record_s {
    uint32_t releaseCnt;
    uint32_t totalExposureTime;
    std::atomic<int> Device_Record_flag;
};

extern print_box box;
extern AxisMovementFlag MovementFlag;
extern DevStateSt devState;
extern DevStateSyncSt devStateSync;
extern Device_Record_s Device_Record_s_info;

// The two wear counters of the last device record, copied together under the lock the receive
// thread writes them with (a reader never sees one counter of one answer and one of another).
struct DeviceRecordCounts {
    uint32_t releaseCnt;
    uint32_t totalExposureTime;
};
DeviceRecordCounts device_record_counts();
// Stores an answer's counters (receive thread; tests).
void device_record_store(uint32_t release_cnt, uint32_t total_exposure_s);
// Version texts of the boards' last answers (receive thread), read by the screens, the update
// check and the LAN link.
extern SharedText<24> mcu_version;
extern SharedText<24> heater_version;
// The heater board's chamber reading, written by the receive thread, read by any thread.
extern std::atomic<float> temper_val;
// Advanced by every temperature answer of the heater board (0: no reading yet).
extern std::atomic<uint32_t> g_temperature_reply_cnt;
// The Z position of the last answer (receive thread), read by the screens and the cloud.
extern std::atomic<float> motor_Location;
extern std::atomic<int> motor_Location_flag;
// Written by the receive thread, polled by the levelling screens' timers.
extern std::atomic<uint8_t> g_detect_step;
extern std::atomic<uint8_t> g_detect_whole_result;
extern std::atomic<uint8_t> g_detect_part_result[4];
extern std::atomic<uint8_t> g_set_zero_result;
extern std::atomic<uint32_t> g_pressure_reply_cnt;
extern std::atomic<bool> leveling_reset_done;
extern std::atomic<bool> leveling_move_complete;
extern std::atomic<int> resume_print_layer;
extern std::atomic<int> resume_print_need;
// With `resume_print_need`: 1 when the pending resume is a print started at a later layer (a
// LAN start), whose parameters come from the file being started; 0 for a power-loss resume,
// which takes them from the power-loss record of that same file.
extern std::atomic<int> resume_print_from_file;
extern std::atomic<int> self_test_flag;
// The last self-test answer's bytes, written by the receive thread before it raises
// `self_test_flag`.
extern std::atomic<uint8_t> status[5];
// Set with a resume report that names a layer; the heater timer offers the resume once.
extern std::atomic<int> resume_print_show;
// Set by the Z-axis screen while its own slider move must not be overwritten by a query.
extern std::atomic<int> set_location_ignore_query;

// Heater and vat state: seconds since the heater board last answered (under
// `temperature_mutex`), whether it answers, the vat temperature read last (receive thread)
// and the vat's presence as the heater timer judges it (UI thread; read by the print's
// threads). `vat_offline_cnt` is the heater timer's own.
extern pthread_mutex_t temperature_mutex;
extern int heater_online;
extern std::atomic<bool> heater_alive;
extern std::atomic<float> vat_is_valid;
extern int vat_offline_cnt;
extern std::atomic<bool> vat_online;
// `heater_online` read under `temperature_mutex`.
int heater_online_get();
// Counts one more second without a heater answer under `temperature_mutex`; the new count.
int heater_online_tick();

// The board's fault state: its error report's motor bit, standing until a report without it (in
// practice until the printer is restarted, as the motor's box asks).
extern std::atomic<bool> board_motor_fault;
// A move the printer makes on its own (not one the user asked for, nor a print's layer) may go:
// false, logged naming `what`, while a motor fault stands: a faulty motor must not be driven.
// Any thread.
bool board_auto_move_allowed(const char *what);

// Print-prepare handshake: up to 10 sends of 72 00, 2 s each; true on the board's ack.
bool ReadyToPrint();
// What a send through a gate came to: refused by the gate sends nothing more.
enum class BoardSent { Sent, Failed, Refused };
using BoardSend = BoardSent (*)(BoardCmdId id, const BYTE *payload, int len);
// board_command_send as a BoardSend.
BoardSent board_send_ungated(BoardCmdId id, const BYTE *payload, int len);
// Layer synchronisation: up to 3 sends of 72 03 with `layer`, 500 ms each, through `send` (the
// print's gate). True when the board was sent the layer; false when `send` refused the first.
bool PrintStatusSync(int layer, BoardSend send = board_send_ungated);

void motor_move_done_notify();
uint32_t motor_move_done_seq();
uint32_t axis_home_done_seq();

// Plate moves told to the board and not yet ended: each move or homing command counts one, each
// end report (move done, homed) ends one, and the board's answer to a stop ends those told before
// that stop. Any thread.
void board_motion_told();
bool board_motion_settled();
// How long the board's answer to a stop is waited for (it comes within milliseconds); a stop
// unanswered for longer is taken as lost.
constexpr uint64_t BOARD_STOP_ANSWER_MS = 2000;
// A stop goes to the board: its answer ends the moves told before it, not those told after.
// Returns the stop's number.
uint64_t board_motion_stop_told();
// That stop could not be sent after all.
void board_motion_stop_unsent();
// Whether the board has answered stop `id` and every stop before it (or they were taken as lost).
bool board_motion_stop_answered(uint64_t id);
// The board's answer to a stop: the moves told before the oldest stop on record have ended.
void board_motion_stopped();
// Forgets moves whose end never came (a new holder of the hardware starts from a still plate); a
// stop answered later ends none of the moves told after this.
void board_motion_forget();

// Handlers: each gets the receive buffer and the offset of a complete frame.
void GetDeviceSync(const BYTE *buf, int off);
void Device_Record(const BYTE *buf, int off);
void StateSynchronization(const BYTE *buf, int off);
void error_status_parse(const BYTE *buf, int off);
void resume_print_report_parse(const BYTE *buf, int off);
void Foreign_object_detection(const BYTE *buf, int off);
void Failure_detection(const BYTE *buf, int off);
void leveling_command_answer(const BYTE *buf, int off);
void leveling_detect_result(const BYTE *buf, int off);
void pressure_data_parse(const BYTE *buf, int off);
void self_test_read(const BYTE *buf, int off);
void self_test_heater(const BYTE *buf, int off);
void Z_ResetComplete(const BYTE *buf, int off);
void axis_move_done(const BYTE *buf, int off);
// The three axes' move status of a report (payload bytes 0..2) into `MovementFlag`, logged.
void board_move_status(const BYTE *buf, int off);
void set_zero_result(const BYTE *buf, int off);
void motor_LocationQuery_ed(const BYTE *buf, int off);
void motor_offset_result(const BYTE *buf, int off);
void ReadVersion(const BYTE *buf, int off);
void ReadVersion_heater(const BYTE *buf, int off);
void ReadTemperature(const BYTE *buf, int off);
void PrintReadyAck(const BYTE *buf, int off);
void PrintReadyComplete(const BYTE *buf, int off);
void Print_Parameters_Read(const BYTE *buf, int off);
void ExposureComplete(const BYTE *buf, int off);
void camera_location_ready(const BYTE *buf, int off);

// Clears the whole `box` (print start and resume, tests).
void print_box_clear();
