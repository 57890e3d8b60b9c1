// Board firmware update over the serial line: the heater board first, then the main board, one
// update thread each, with bounded waits everywhere (loader 60 s, unanswered main-board packet
// 10 s, heater packet re-sent at most 5 times). Owns the update state below; the receive
// thread sets `update_ing` from the loader replies.
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/board/board_frames.h"

// The update manager's flag word: request, done and error bits of the current run; set with
// atomic ORs from any thread. While it is not 0, message boxes are refused.
extern std::atomic<uint32_t> update_flags;

enum : uint32_t {
    UPDATE_REQ_MCU = 0x1,
    UPDATE_REQ_FPGA = 0x2,
    UPDATE_REQ_LVGL = 0x4,
    UPDATE_REQ_HEATER = 0x8,
    UPDATE_REQ_FPGA_MASK = 0x10,
    UPDATE_DONE_MCU = 0x20,
    UPDATE_DONE_FPGA = 0x40,
    UPDATE_DONE_LVGL = 0x80,
    UPDATE_DONE_HEATER = 0x100,
    UPDATE_DONE_FPGA_MASK = 0x200,
    UPDATE_ALL_DONE = 0x400,
    UPDATE_REQ_FILE = 0x800,
    UPDATE_DONE_FILE = 0x1000,
    UPDATE_FLAG_ERROR = 0x2000,
    UPDATE_ERROR = UPDATE_FLAG_ERROR,
    UPDATE_SRC_USB = 0x4000,
    UPDATE_SRC_OTA = 0x8000,
    // Set with every request bit: an update runs.
    UPDATE_FLAG_IN_PROGRESS = 0x10000,
};

extern std::atomic<uint8_t> G_StartUpdateHEATERFlag;
extern std::atomic<uint8_t> G_StartUpdateMCUFlag;
extern std::atomic<int> stop_update_mcu_flag;
extern std::atomic<int> update_start;
extern std::atomic<int> update_ing;
extern std::atomic<int> update_done;
extern std::atomic<int> s_mcu_iap_waiting;
extern std::atomic<int> s_heater_iap_waiting;
extern int updata_ask_wait;
extern int64_t rxtime;
extern int64_t filesize;
extern int jindu;
extern int Lo_PackageNum;

// Time limits of the flows (milliseconds).
constexpr uint32_t IAP_ENTER_TIMEOUT_MS = 60000;
constexpr uint32_t IAP_REQUEST_PERIOD_MS = 700;
constexpr uint32_t UPDATE_STEP_MS = 50;
constexpr int HEATER_RESEND_STEPS = 40;
constexpr int HEATER_MAX_RESENDS = 5;
constexpr uint32_t MCU_PACKET_TIMEOUT_MS = 10000;

// Heater-first update thread entry; the argument is the run type (0 USB stick, 1 download) as
// intptr_t. The update manager sets G_StartUpdateHEATERFlag after starting it; the run's
// request, done and error bits are in `update_flags`.
void *update_heater_buf(void *type);
// Main-board part, started by update_heater_buf when the heater part ended.
void *update_mcu_buf(void *type);
// Starts update_heater_buf (detached) for `type` and sets G_StartUpdateHEATERFlag; 0, or -1
// with the error mark set.
int board_update_start(int type);
// True from board_update_start until the main-board part has ended.
bool board_update_running();
// The firmware file of a board for a run type ("%s/%s/%s": folder, model folder, name).
void board_update_file(int type, const char *name, char *out, int cap);

// Loader replies (group 43) from the dispatcher.
void board_update_loader_reply(uint8_t channel, const BYTE *frame);
