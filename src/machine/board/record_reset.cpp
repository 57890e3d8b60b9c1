// The awaited wear-counter resets (see the header). A reset sent to a hung board may be lost in
// the line or come after the last record the program read; the board confirms nothing but the
// counter it reports afterwards.
#include "machine/board/record_reset.h"

#include <mutex>

#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_events.h"
#include "machine/board/board_replies.h"

namespace {
std::mutex s_lock;
// Per counter: awaited, and the count it had when the reset was asked for.
bool s_awaited[2];
uint32_t s_before[2];

const char *counter_name(int which) {
    return which == 1 ? "LCD" : "release film";
}

void send_reset(int which) {
    if (!Reset_Device_Record(which))
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ maintenance ] %s reset not sent: the board link is down\n",
                       counter_name(which));
}
}  // namespace

void device_record_reset_request(int which) {
    if (which != 0 && which != 1) return;
    DeviceRecordCounts c = device_record_counts();
    {
        std::lock_guard<std::mutex> lk(s_lock);
        uint32_t &count = which == 1 ? c.totalExposureTime : c.releaseCnt;
        // A reset asked for again while one is awaited keeps the count from before the first.
        if (!s_awaited[which]) s_before[which] = count;
        s_awaited[which] = true;
        count = 0;
    }
    device_record_store(c.releaseCnt, c.totalExposureTime);
    send_reset(which);
}

unsigned device_record_reset_check(uint32_t *releases, uint32_t *exposure_s) {
    unsigned done = 0, again = 0;
    {
        std::lock_guard<std::mutex> lk(s_lock);
        uint32_t *counts[2] = {releases, exposure_s};
        for (int which = 0; which < 2; ++which) {
            if (!s_awaited[which]) continue;
            // Zeroed, or below what it was: the board took the reset (it may have counted on).
            if (*counts[which] == 0 || *counts[which] < s_before[which]) {
                s_awaited[which] = false;
                done |= 1u << which;
            } else {
                *counts[which] = 0;
                again |= 1u << which;
            }
        }
    }
    for (int which = 0; which < 2; ++which) {
        if (again & (1u << which)) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ maintenance ] board record still shows the %s count, reset sent "
                           "again\n",
                           counter_name(which));
            send_reset(which);
        }
        if (done & (1u << which)) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ maintenance ] board record shows the %s reset\n",
                           counter_name(which));
            board_events.device_record_reset_done(which);
        }
    }
    return done;
}

void device_record_reset_board_back() {
    bool awaited[2];
    {
        std::lock_guard<std::mutex> lk(s_lock);
        awaited[0] = s_awaited[0];
        awaited[1] = s_awaited[1];
    }
    if (!awaited[0] && !awaited[1]) return;
    for (int which = 0; which < 2; ++which) {
        if (!awaited[which]) continue;
        log_printf_lvl(LOG_LEVEL_INFO, "[ maintenance ] board back: %s reset sent again\n",
                       counter_name(which));
        send_reset(which);
    }
    Read_Device_Record();
}

void device_record_reset_clear() {
    std::lock_guard<std::mutex> lk(s_lock);
    s_awaited[0] = s_awaited[1] = false;
    s_before[0] = s_before[1] = 0;
}
