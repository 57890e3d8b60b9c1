// The queue of time-lapse videos waiting for their upload to the cloud.
#pragma once
#include <atomic>

// 1 while a video upload runs, 2 when it has just ended, 0 once its progress was reset.
extern std::atomic<int> upload_file_done;
