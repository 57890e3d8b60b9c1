// Stand-in: no queue; no upload ever runs.
#include "files/upload_queue.h"

std::atomic<int> upload_file_done{0};
