// The file screen's questions about time-lapse uploads, cloud side: "OK" queues a video and greys
// its row, "Yes" of a cancel question cancels one, the running or every upload, then finishes
// leaving the screen when that waited for the answer. UI thread (box callbacks).
#include "cloud/video_upload.h"

#include "base/log.h"
#include "files/file_list.h"     // usb_fileList_t, exit_later
#include "files/upload_queue.h"  // upload_queue_*, row_lock_for_upload
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/topbar.h"  // ui_topbar_snapshot: is there a connection

namespace {
bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

usb_fileList_t *row_of(lv_event_t *e) {
    return static_cast<usb_fileList_t *>(lv_event_get_user_data(e));
}

// Leaving the file screen waited for this answer: leave now.
void leave_if_waited() {
    if (!exit_later) return;
    exit_later = 0;
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 10);
}
}  // namespace

void video_upload_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    usb_fileList_t *row = row_of(e);
    if (!row) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO UPLOAD ] missing row context, ignore click\n");
        return;
    }
    ui_topbar_model_t bar = ui_topbar_snapshot();
    if (!bar.wifi_on && !bar.lan_on) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ VIDEO UPLOAD ] no network (wifi/LAN both down), prompt user\n");
        message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("network_error"), nullptr,
                           lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    if (upload_queue_push(row) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ VIDEO UPLOAD ] push failed (already queued or full): %s\n",
                       row->filePath);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD ] queued: %s\n", row->filePath);
    row_lock_for_upload(row);
}

void video_upload_cancel_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    usb_fileList_t *row = row_of(e);
    if (row) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD ] cancel row: %s\n", row->filePath);
        upload_queue_cancel(row);
        row_unlock_for_upload(row);
    } else {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ VIDEO UPLOAD ] cancel current uploading (no row context)\n");
        upload_queue_cancel_current_uploading();
    }
    leave_if_waited();
}

void video_upload_cancel_current_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD ] cancel current uploading (no row context)\n");
    upload_queue_cancel_current_uploading();
    leave_if_waited();
}

void video_upload_cancel_all_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ VIDEO UPLOAD ] cancel all queued uploads\n");
    upload_queue_cancel_all();
    leave_if_waited();
}
