// Storage of the running print's record and its lock.
#include "machine/print/print_record.h"

#include <cstdio>

FileRecord his_file;
std::mutex his_file_mutex;

FileRecord his_file_get() {
    std::lock_guard<std::mutex> lock(his_file_mutex);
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

void his_file_set_time(int seconds) {
    if (seconds < 0) seconds = 0;
    char text[sizeof his_file.fileTime];
    snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::lock_guard<std::mutex> lock(his_file_mutex);
    snprintf(his_file.fileTime, sizeof his_file.fileTime, "%s", text);
}
