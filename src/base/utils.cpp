// Small helpers of every layer (see the header).
#include "base/utils.h"

#include <sys/time.h>

#include <climits>

std::atomic<int> G_ThreadExitFlag{0};

uint32_t get_tick_count() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

int CtoF(int celsius) {
    double f = 32 + celsius * 1.8;
    // Converting an out-of-range double to int is undefined; a corrupt reading must not be.
    if (f >= double(INT_MAX)) return INT_MAX;
    if (f <= double(INT_MIN)) return INT_MIN;
    return int(f);
}
