// Stand-in: the cloud's transfer of a video is not built yet; every queued video ends failed
// (the queue then shows its failure box).
#include "base/log.h"
#include "cloud/video_upload.h"
#include "files/upload_queue.h"

void *video_upload_thread(void *arg) {
    auto *task = static_cast<upload_task_t *>(arg);
    if (!task) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO UPLOAD ] invalid task (task=%p)\n", arg);
        return nullptr;
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO UPLOAD ] cloud transfer not built yet, failed: %s\n",
                   task->path);
    upload_queue_task_end(task, false);
    delete task;
    return nullptr;
}
