// Weak stand-in of the printing thread's stop request; the print job's unit overrides it.
#include "machine/print_job_board_standin.h"

__attribute__((weak)) std::atomic<int> PrintingThread_stop{0};
