// The running print's history row (see the header). The record `his_file` is only copied in
// and out under its own lock; the database and the picture work happen on the copies.
#include "files/print_history.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "cloud/camera/timelapse.h"  // timelapse_stats
#include "core/ui_thread.h"
#include "files/history_db.h"
#include "files/thumbnail.h"
#include "machine/print/print_record.h"
#include "core/print_state.h"               // PRINT_CAUSE_ERROR
#include "machine/print/print_timelapse.h"  // timelapse_video_path, timelapse

std::atomic<int> s_active_history_id{0};

namespace {
// The finalize and the running row's checkpoint write one row: never an older copy over the
// outcome.
std::mutex s_row_write;

// A row its print never finished: the power went while it ran. Its end time is still its begin
// time and it has the running state with no error reason (a finalized error always has one).
bool unfinished(const FileRecord &r, const char *path) {
    return r.end_time == r.begin_time && r.fileState == ePRINT_ERROR && r.error_reason == 0 &&
           strcmp(r.filePath, path) == 0;
}

// The newest unfinished row of the file at `path`; false when there is none.
bool unfinished_row(const char *path, FileRecord *out) {
    int n = 0;
    FileRecord *rows = get_all_files(&n);
    bool found = false;
    for (int i = 0; rows && i < n; ++i)
        if (unfinished(rows[i], path) && (!found || rows[i].id > out->id)) {
            *out = rows[i];
            found = true;
        }
    free(rows);
    return found;
}

int hms_seconds(const char *text) {
    int h = 0, m = 0, sec = 0;
    if (sscanf(text, "%d:%d:%d", &h, &m, &sec) != 3 || h < 0 || m < 0 || sec < 0) return 0;
    long long total = (long long)h * 3600 + m * 60 + sec;
    return total > INT32_MAX ? INT32_MAX : int(total);
}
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
    his_file_set_time_base(0);
    return 0;
}

namespace {
// A resume goes on in the row of the print the power cut left: its begin, date, picture and
// time stay, so History shows one print with its whole time and the resumed print's outcome.
int continue_row(const FileRecord &left, int start_layer) {
    his_file_edit([&](FileRecord &r) {
        r.id = left.id;
        begin_fields(r, start_layer, left.begin_time);
        snprintf(r.fileDate, sizeof r.fileDate, "%s", left.fileDate);
        snprintf(r.fileTime, sizeof r.fileTime, "%s", left.fileTime);
        snprintf(r.thumbnail_path, sizeof r.thumbnail_path, "%s", left.thumbnail_path);
        r.total_weight_g = left.total_weight_g;
        r.total_volume_ml = left.total_volume_ml;
    });
    his_file_set_time_base(hms_seconds(left.fileTime));
    int rc = update_file_record(left.id, his_file_get());
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[history] resume: row id=%d not updated rc=%d\n", left.id,
                       rc);
    s_active_history_id.store(left.id);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[history] begin id=%d name=%s continues its print from layer %d\n", left.id,
                   left.fileName, start_layer);
    return left.id;
}
}  // namespace

int print_history_begin(int start_layer) {
    int active = 0;
    if (!s_active_history_id.compare_exchange_strong(active, -1)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[history] begin ignored: active_id=%d\n", active);
        return active > 0 ? active : -1;
    }
    int now = int(time(nullptr));
    FileRecord rec = his_file_get();
    FileRecord left{};
    if (start_layer > 0 && unfinished_row(rec.filePath, &left))
        return continue_row(left, start_layer);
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

int print_history_checkpoint(int layer) {
    std::lock_guard<std::mutex> lock(s_row_write);
    int id = s_active_history_id.load();
    if (id < 1) return 0;
    FileRecord rec;
    his_file_edit([&](FileRecord &r) {
        // A resume counts on from the layer it started at.
        if (layer > r.already_layer) r.already_layer = layer;
        rec = r;
    });
    int rc = update_file_record(id, rec);
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[history] checkpoint failed: id=%d rc=%d\n", id, rc);
    return rc;
}

int print_history_close_unfinished(const char *path, int state) {
    if (!path || !*path) return 0;
    std::lock_guard<std::mutex> lock(s_row_write);
    FileRecord left;
    if (!unfinished_row(path, &left)) return 0;
    // The end a running row never had, when it is known not to go on: an error, or a stop.
    left.end_time = int(time(nullptr));
    const bool stopped = state == ePRINT_CANCEL;
    left.fileState = stopped ? ePRINT_CANCEL : ePRINT_ERROR;
    left.error_reason = stopped ? 0 : PRINT_CAUSE_ERROR;
    int rc = update_file_record(left.id, left);
    log_printf_lvl(rc == 0 ? LOG_LEVEL_INFO : LOG_LEVEL_WARN,
                   "[history] row %d left by the power cut closed as %s (layer %d, %s) rc=%d\n",
                   left.id, stopped ? "stopped" : "an error", left.already_layer, left.fileTime,
                   rc);
    return rc;
}

int print_history_finalize(int state, int layer, int reason) {
    std::lock_guard<std::mutex> lock(s_row_write);
    // Only an active row is taken; a row still being inserted is left to its begin.
    int id = s_active_history_id.load();
    do {
        if (id < 1) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[history] finalize ignored: no active record state=%d\n", state);
            return 0;
        }
    } while (!s_active_history_id.compare_exchange_weak(id, 0));
    // The recorder is still open here (it is closed or handed to the tail after the history);
    // a video it opened but never wrote a frame into is none (no camera frames, a full disk).
    bool recorded =
        timelapse_video_path[0] != '\0' && timelapse_stats(timelapse.load()).frames_written > 0;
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
