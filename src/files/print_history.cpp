// The running print's history row (see the header). The record `his_file` is only copied in
// and out under its own lock; the database and the picture work happen on the copies.
#include "files/print_history.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/log.h"
#include "core/ui_thread.h"
#include "files/history_db.h"
#include "files/thumbnail.h"
#include "machine/print/print_record.h"
#include "machine/print/print_timelapse.h"  // timelapse_video_path

std::atomic<int> s_active_history_id{0};

namespace {
// The fields the begin owns, set in `r` for a print starting at `start_layer` at `now`.
void begin_fields(FileRecord &r, int start_layer, int now) {
    r.md5[0] = '\0';
    r.timelapse_url[0] = '\0';
    r.error_reason = 0;
    snprintf(r.slice_info, sizeof r.slice_info, "%s", "{}");
    r.already_layer = start_layer;
    r.begin_time = now;
    r.end_time = now;
}
}  // namespace

int print_history_prepare_context(const char *path) {
    if (!path || !path[0]) {
        log_printf_lvl(LOG_LEVEL_WARN, "[history] prepare_context: invalid path\n");
        return -1;
    }
    FileRecord r;
    memset(&r, 0, sizeof r);
    const char *slash = strrchr(path, '/');
    snprintf(r.fileName, sizeof r.fileName, "%s", slash ? slash + 1 : path);
    snprintf(r.filePath, sizeof r.filePath, "%s", path);
    if (get_date(r.fileDate, sizeof r.fileDate) != 0) r.fileDate[0] = '\0';
    r.id = 0;
    r.fileState = ePRINT_ERROR;
    snprintf(r.fileTime, sizeof r.fileTime, "%s", "00:00:00");
    his_file_edit([&](FileRecord &h) { h = r; });
    return 0;
}

int print_history_begin(int start_layer) {
    int active = 0;
    if (!s_active_history_id.compare_exchange_strong(active, -1)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[history] begin ignored: active_id=%d\n", active);
        return active > 0 ? active : -1;
    }
    int now = int(time(nullptr));
    FileRecord rec = his_file_get();
    begin_fields(rec, start_layer, now);
    // Only the preview copy needs the UI lock: the database has its own locking and the picture
    // is encoded from the copy, so a slow disk never holds up the screens.
    pthread_mutex_lock(&mutex);
    std::unique_ptr<ThumbnailPixels> px = thumbnail_copy_preview();
    ui_unlock();
    int id = insert_file(&rec);
    if (id <= 0) {
        s_active_history_id.store(0);
        his_file_edit([](FileRecord &r) { r.id = 0; });
        log_printf_lvl(LOG_LEVEL_WARN, "[history] begin failed: insert_id=%d file=%s\n", id,
                       rec.fileName);
        return -1;
    }
    // Only the begin's own fields: an outcome another thread set meanwhile (a stop tapped
    // during the insert) stays.
    his_file_edit([&](FileRecord &r) {
        r.id = id;
        begin_fields(r, start_layer, now);
    });
    thumbnail_save_pixels(id, px.get());
    // The picture's path and the resin figures reach the row at once, so a crash mid-print
    // leaves no picture without its row.
    int rc = update_file_record(id, his_file_get());
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[history] begin: thumbnail path not stored id=%d rc=%d\n",
                       id, rc);
    s_active_history_id.store(id);
    log_printf_lvl(LOG_LEVEL_INFO, "[history] begin id=%d name=%s begin_time=%d\n", id,
                   rec.fileName, now);
    return id;
}

int print_history_finalize(int state, int layer, int reason) {
    // Only an active row is taken; a row still being inserted is left to its begin.
    int id = s_active_history_id.load();
    do {
        if (id < 1) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[history] finalize ignored: no active record state=%d\n", state);
            return 0;
        }
    } while (!s_active_history_id.compare_exchange_weak(id, 0));
    bool recorded = timelapse_video_path[0] != '\0';
    int now = int(time(nullptr));
    FileRecord rec;
    his_file_edit([&](FileRecord &r) {
        r.already_layer = layer;
        r.error_reason = reason;
        r.fileState = state;
        r.end_time = now;
        if (!r.timelapse_url[0] && recorded)
            snprintf(r.timelapse_url, sizeof r.timelapse_url, "%s", "timelapse.h264");
        rec = r;
    });
    int rc = update_file_record(id, rec);
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[history] finalize failed: id=%d state=%d rc=%d\n", id,
                       state, rc);
    else
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[history] finalize id=%d state=%d layer=%d reason=%d rc=%d\n", id, state,
                       layer, reason, rc);
    his_file_edit([](FileRecord &r) { r.id = 0; });
    return rc;
}

int print_history_active_id() {
    int id = s_active_history_id.load();
    return id > 0 ? id : 0;
}

int print_history_get_active_begin_time() {
    if (s_active_history_id.load() <= 0) return 0;
    int t = 0;
    his_file_edit([&](FileRecord &r) { t = r.begin_time; });
    return t;
}
