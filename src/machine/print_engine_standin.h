// What the core reads of the print engine until it lands: the print status and the readers.
#pragma once
#include <atomic>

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

void Reader_init_all();
void standby_showing_create();
void timer_create_standby();
void standby_showing_delete();
