// The print status machine: one atomic value says where the print engine stands. Every
// change goes through the table-checked compare-and-swap or the forced set of this unit;
// accepted changes are reported to the cloud client, wake the threads that wait for a change,
// and some wake the log flush. The value itself takes no lock.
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
constexpr int PRINT_STATUS_COUNT = COMPLETE + 1;

extern std::atomic<int> G_EnumZVQDLPPrintPrintStatus;

// Whether the table allows from -> to (self-transitions and STOP_HAND are not in the table).
bool print_status_allowed(int from, int to);
// Compare-and-swap along the allowed transitions: 1 accepted, 0 refused or lost.
int zvq_dlp_print_set_status(int from, int to);
// Sets the status whatever it was; transitions the table does not allow are logged.
void zvq_dlp_print_force_status(int to);
// True for PREPARE_PRINT ... RESUMING.
bool zvq_dlp_print_is_active();
// Waits up to `ms` while the status is still `seen`: returns at once when it differs already,
// and as soon as a change through this unit moves it. On the system clock the wait sleeps until
// woken; under another clock it runs through the seam in slices that look at the status.
void print_status_wait_change(int seen, uint64_t ms);
// "IDLE" ... "STOP_HAND_END"; "?" for COMPLETE and any other value.
const char *zvq_dlp_print_status_name(int status);
