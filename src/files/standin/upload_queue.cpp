// Stand-in: no queue; no upload ever runs.
#include "files/upload_queue.h"

// Refuses each push with -1 and reports an idle queue with nothing pending, so cancelling one row
// also gives -1 and locking a row changes nothing.
std::atomic<int> upload_file_done{0};

int upload_queue_push(usb_fileList_t *) {
    return -1;
}
upload_state_t upload_queue_state_of(const usb_fileList_t *) {
    return UQ_IDLE;
}
int upload_queue_pending_count() {
    return 0;
}
int upload_queue_cancel(const usb_fileList_t *) {
    return -1;
}
void upload_queue_cancel_all() {}
void upload_queue_cancel_current_uploading() {}
void row_lock_for_upload(usb_fileList_t *) {}
void row_unlock_for_upload(usb_fileList_t *) {}
