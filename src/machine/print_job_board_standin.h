// The printing thread's stop request, as a stand-in until the print job lands (weak: the job's
// unit replaces it). The missing-board alarm sets it; the print start must clear it, so that
// an alarm in one run cannot stop the next print.
#pragma once
#include <atomic>

extern std::atomic<int> PrintingThread_stop;
