// Storage of the running print's record and its lock.
#include "machine/print/print_record.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

// Holds one shared record that is copied whole or changed field by field under its mutex. The time
// base sits apart in an atomic, so elapsed time is summed and formatted before the lock is taken.
FileRecord his_file;
std::mutex his_file_mutex;

FileRecord his_file_get() {
    std::lock_guard<std::mutex> lock(his_file_mutex);
    // The copy is complete before the guard unlocks.
    return his_file;
}

int his_file_state() {
    std::lock_guard<std::mutex> lock(his_file_mutex);
    return his_file.fileState;
}

void his_file_set_state(int state) {
    std::lock_guard<std::mutex> lock(his_file_mutex);
    his_file.fileState = state;
}

namespace {
// Time the print had before a power cut, when its resume goes on in its row.
std::atomic<int> s_time_base{0};
}  // namespace

int his_file_time_seconds(const char *text) {
    int h = 0, m = 0, sec = 0;
    if (!text || sscanf(text, "%d:%d:%d", &h, &m, &sec) != 3 || h < 0 || m < 0 || sec < 0) return 0;
    // Widened first: 600000 hours is 2160000000 s, past INT32_MAX, and gets clamped.
    long long total = (long long)h * 3600 + m * 60 + sec;
    return total > INT32_MAX ? INT32_MAX : int(total);
}

// Leaves `fileTime` as it is; the base shows from the next `his_file_set_time`.
void his_file_set_time_base(int seconds) {
    s_time_base = seconds > 0 ? seconds : 0;
}

void his_file_set_time(int seconds) {
    if (seconds < 0) seconds = 0;
    // With base 3600, 125 s gives 3725, written "01:02:05".
    long long total = (long long)seconds + s_time_base.load();
    if (total > INT32_MAX) total = INT32_MAX;
    seconds = int(total);
    char text[sizeof his_file.fileTime];
    snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::lock_guard<std::mutex> lock(his_file_mutex);
    snprintf(his_file.fileTime, sizeof his_file.fileTime, "%s", text);
}
