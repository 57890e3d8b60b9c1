// What the core and the FPGA link read of the print engine until it lands: the print status,
// the cancel flags, the job-parameter refresh and the standby screen.
#pragma once
#include <atomic>
#include <cstdint>

enum ENUM_ZVQDLPPrintStatus {
    IDLE = 0,
    PREPARE_PRINT,
    RESUME_PRINT,
    PRINTING,
    PAUSEING,
    PAUSED,
    RESUMING,
    STOPING,
    STOPPED,
    STOP_HAND,
    STOP_HAND_END,
    COMPLETE,
};

extern std::atomic<int> G_EnumZVQDLPPrintPrintStatus;
// 1 while the print is being cancelled or was ended by the engine.
extern std::atomic<uint8_t> G_PrintingCancel;
// 1: the engine ended the print itself.
extern int Cancel_flag;

// Sets the status whatever it was (stop and error paths).
void zvq_dlp_print_force_status(int status);
// Copies the loaded file header into `printPara` (counts, layer height, motion pairs).
void updatePrintPara();

void standby_showing_create();
void timer_create_standby();
void standby_showing_delete();
