// The running print's history row (see the header). The record `his_file` is only copied in
// and out under its own lock; the database and the picture work happen on the copies. Every
// write of a row takes `s_row_write`, and first writes the rows the database did not take when
// they were due; a worker ("history retry") tries them again until the database takes them, and
// the exit leaves what it still did not take in "/customer/history_kept.bin" for the next run.
#include "files/print_history.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/camera/timelapse.h"  // timelapse_stats
#include "core/ui_thread.h"
#include "files/history_db.h"
#include "files/thumbnail.h"
#include "machine/print/print_file.h"  // VXM_Main_Obj: the file's resin figures
#include "machine/print/print_record.h"
#include "core/print_state.h"               // PRINT_CAUSE_ERROR
#include "machine/print/print_timelapse.h"  // timelapse_video_path, timelapse

std::atomic<int> s_active_history_id{0};

namespace {
// The begin, the checkpoints and the finalize write one row: never an older copy over the
// outcome. Also guards the unwritten rows below.
std::mutex s_row_write;

// The running print's row while the database has not taken it (its begin met a lock held past
// the busy wait, or a database that could not be opened): `his_file` holds it, with these.
std::unique_ptr<ThumbnailPixels> s_live_picture;
int s_live_start_layer = 0;

// Rows of prints that ended before the database took them, oldest first, each with its picture;
// the next history write writes them. A few at most: the oldest goes when one more comes.
struct Unwritten {
    FileRecord rec;
    std::unique_ptr<ThumbnailPixels> picture;
};
std::deque<Unwritten> s_unwritten;
constexpr size_t kUnwrittenMax = 4;

// The rows the exit could not write, for the next run (pictures are not kept: a row written from
// here has none). A header, then `count` whole records of this build's layout.
constexpr const char *kKeptPath = "/customer/history_kept.bin";
constexpr const char *kKeptTmp = "/customer/history_kept.bin.tmp";
struct KeptHeader {
    char magic[8];
    uint32_t record_size;
    uint32_t count;
};
constexpr char kKeptMagic[8] = {'G', 'L', 'H', 'K', 'E', 'P', 'T', '1'};
// Whether the file holds rows of `s_unwritten` that may since have been written.
bool s_kept_on_disk = false;

// The retry worker runs while rows wait; it clears this under `s_row_write` as it leaves.
bool s_retry_running = false;
constexpr uint64_t kRetryMs = 1000;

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

// The row says its print recorded a time-lapse video.
void name_video(FileRecord &r) {
    snprintf(r.timelapse_url, sizeof r.timelapse_url, "%s", "timelapse.h264");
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
    his_file_set_time_base(his_file_time_seconds(left.fileTime));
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

namespace {
void save_kept_locked();

// Writes the rows of ended prints the database did not take; stops at the first it still does
// not take. `s_row_write` held.
void write_unwritten_locked() {
    const size_t waiting = s_unwritten.size();
    while (!s_unwritten.empty()) {
        Unwritten &u = s_unwritten.front();
        int id = insert_file(&u.rec);
        if (id <= 0) break;
        char rel[sizeof u.rec.thumbnail_path];
        if (thumbnail_write_pixels(id, u.picture.get(), rel, sizeof rel) == 0) {
            memcpy(u.rec.thumbnail_path, rel, sizeof rel);
            if (int rc = update_file_record(id, u.rec); rc != 0)
                log_printf_lvl(LOG_LEVEL_WARN,
                               "[history] late row id=%d: picture not stored rc=%d\n", id, rc);
        }
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[history] row of %s (begun %d, state %d) written late id=%d\n",
                       u.rec.fileName, u.rec.begin_time, u.rec.fileState, id);
        s_unwritten.pop_front();
    }
    if (s_kept_on_disk && s_unwritten.size() != waiting) save_kept_locked();
}

// The running print's row, begun at `start_layer` with `his_file` as it stands: a resume goes
// on in its file's unfinished row, anything else gets a new row and its picture. The row id, or
// -1 when the database does not take it (nothing changed then). `s_row_write` held.
int write_begun_row_locked(int start_layer, const ThumbnailPixels *picture) {
    FileRecord rec = his_file_get();
    FileRecord left{};
    if (start_layer > 0 && unfinished_row(rec.filePath, &left))
        return continue_row(left, start_layer);
    int id = insert_file(&rec);
    if (id <= 0) return -1;
    // Only the id: the begin's fields are in the row, and an outcome another thread set meanwhile
    // (a stop tapped during the insert) stays.
    his_file_edit([&](FileRecord &r) { r.id = id; });
    thumbnail_save_pixels(id, picture);
    // The picture's path and the resin figures reach the row at once, so a crash mid-print
    // leaves no picture without its row.
    int rc = update_file_record(id, his_file_get());
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[history] begin: thumbnail path not stored id=%d rc=%d\n",
                       id, rc);
    s_active_history_id.store(id);
    return id;
}

// The running print's row, when its begin could not write it: written now if the database takes
// it. True when the print has its row (or needs none). `s_row_write` held.
bool write_live_locked() {
    if (s_active_history_id.load() != HISTORY_ROW_UNWRITTEN) return true;
    int id = write_begun_row_locked(s_live_start_layer, s_live_picture.get());
    if (id <= 0) return false;
    s_live_picture.reset();
    log_printf_lvl(LOG_LEVEL_INFO, "[history] row of %s written late id=%d\n",
                   his_file_get().fileName, id);
    return true;
}

// Writes the rows waiting in memory to the kept file (through a temporary file, synced), or
// removes the file once none wait. `s_row_write` held.
void save_kept_locked() {
    const std::string path = dev_path(kKeptPath);
    if (s_unwritten.empty()) {
        if (remove(path.c_str()) != 0 && errno != ENOENT)
            log_printf_lvl(LOG_LEVEL_WARN, "[history] %s not removed: %s\n", kKeptPath,
                           strerror(errno));
        s_kept_on_disk = false;
        return;
    }
    const std::string tmp = dev_path(kKeptTmp);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    KeptHeader h{};
    memcpy(h.magic, kKeptMagic, sizeof h.magic);
    h.record_size = sizeof(FileRecord);
    h.count = uint32_t(s_unwritten.size());
    bool ok = fd >= 0 && fd_write_all(fd, &h, sizeof h);
    for (const Unwritten &u : s_unwritten) ok = ok && fd_write_all(fd, &u.rec, sizeof u.rec);
    ok = ok && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[history] %zu row(s) not kept in %s: %s\n",
                       s_unwritten.size(), kKeptPath, strerror(errno));
        remove(tmp.c_str());
        return;
    }
    std::string dir_path = path.substr(0, path.rfind('/'));
    int dir = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    s_kept_on_disk = true;
}

// The rows an earlier run left in the kept file, before those of this run. `s_row_write` held.
void load_kept_locked() {
    if (s_kept_on_disk) return;  // the file holds what memory holds
    const std::string path = dev_path(kKeptPath);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return;
    KeptHeader h{};
    std::deque<Unwritten> rows;
    bool ok = fread(&h, sizeof h, 1, f) == 1 && memcmp(h.magic, kKeptMagic, sizeof h.magic) == 0 &&
              h.record_size == sizeof(FileRecord) && h.count <= kUnwrittenMax;
    for (uint32_t i = 0; ok && i < h.count; ++i) {
        Unwritten u{};
        ok = fread(&u.rec, sizeof u.rec, 1, f) == 1;
        if (!ok) break;
        u.rec.id = 0;
        u.rec.fileName[sizeof u.rec.fileName - 1] = '\0';
        u.rec.filePath[sizeof u.rec.filePath - 1] = '\0';
        u.rec.fileDate[sizeof u.rec.fileDate - 1] = '\0';
        u.rec.fileTime[sizeof u.rec.fileTime - 1] = '\0';
        u.rec.md5[sizeof u.rec.md5 - 1] = '\0';
        u.rec.timelapse_url[sizeof u.rec.timelapse_url - 1] = '\0';
        u.rec.slice_info[sizeof u.rec.slice_info - 1] = '\0';
        // The picture was not kept.
        u.rec.thumbnail_path[0] = '\0';
        rows.push_back(std::move(u));
    }
    ok = ok && fgetc(f) == EOF;
    fclose(f);
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[history] %s is not a file of kept rows: set aside\n",
                       kKeptPath);
        rename(path.c_str(), (path + ".bad").c_str());
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[history] %zu row(s) the last run could not write\n",
                   rows.size());
    while (!s_unwritten.empty() && rows.size() < kUnwrittenMax) {
        rows.push_back(std::move(s_unwritten.front()));
        s_unwritten.pop_front();
    }
    s_unwritten.swap(rows);
    s_kept_on_disk = true;
}

void *retry_thread(void *) {
    thread_name_set("history-retry");
    while (worker_sleep_ms(kRetryMs)) {
        std::lock_guard<std::mutex> lock(s_row_write);
        write_unwritten_locked();
        if (s_unwritten.empty()) {
            s_retry_running = false;
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(s_row_write);
    s_retry_running = false;
    return nullptr;
}

// Rows of ended prints wait for the database: tried again until it takes them (a running
// print's row is its checkpoints'). `s_row_write` held.
void retry_start_locked() {
    if (s_retry_running || s_unwritten.empty()) return;
    s_retry_running = worker_thread_start("history retry", retry_thread) == 0;
}
}  // namespace

int print_history_begin(int start_layer) {
    int active = 0;
    if (!s_active_history_id.compare_exchange_strong(active, -1)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[history] begin ignored: active_id=%d\n", active);
        return active > 0 ? active : -1;
    }
    int now = int(time(nullptr));
    // Only the preview copy needs the UI lock (taken before the row lock, never under it): the
    // database has its own locking and the picture is encoded from the copy, so a slow disk
    // never holds up the screens.
    pthread_mutex_lock(&mutex);
    std::unique_ptr<ThumbnailPixels> px = thumbnail_copy_preview();
    ui_unlock();
    double weight = VXM_Main_Obj.FileHead.TotalWeight;
    double volume = VXM_Main_Obj.FileHead.TotalVolume;
    // The begin's own fields only: an outcome another thread set meanwhile stays.
    his_file_edit([&](FileRecord &r) {
        r.id = 0;
        begin_fields(r, start_layer, now);
        r.total_weight_g = weight;
        r.total_volume_ml = volume;
    });
    std::lock_guard<std::mutex> lock(s_row_write);
    write_unwritten_locked();
    int id = write_begun_row_locked(start_layer, px.get());
    if (id <= 0) {
        // Not lost: the next checkpoint or the print's end writes it.
        s_live_picture = std::move(px);
        s_live_start_layer = start_layer;
        s_active_history_id.store(HISTORY_ROW_UNWRITTEN);
        log_printf_lvl(LOG_LEVEL_WARN, "[history] begin failed: insert_id=%d file=%s\n", id,
                       his_file_get().fileName);
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[history] the row of %s is kept: the next history write writes it\n",
                       his_file_get().fileName);
        return -1;
    }
    FileRecord r = his_file_get();
    log_printf_lvl(LOG_LEVEL_INFO, "[history] begin id=%d name=%s begin_time=%d\n", id, r.fileName,
                   r.begin_time);
    return id;
}

int print_history_checkpoint(int layer) {
    std::lock_guard<std::mutex> lock(s_row_write);
    write_unwritten_locked();
    write_live_locked();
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

int print_history_follow_file(const char *from, const char *to) {
    if (!from || !*from || !to || !*to || strcmp(from, to) == 0) return 0;
    std::lock_guard<std::mutex> lock(s_row_write);
    write_unwritten_locked();
    FileRecord left;
    if (!unfinished_row(from, &left)) return 0;
    const char *slash = strrchr(to, '/');
    snprintf(left.fileName, sizeof left.fileName, "%s", slash ? slash + 1 : to);
    snprintf(left.filePath, sizeof left.filePath, "%s", to);
    int rc = update_file_record(left.id, left);
    log_printf_lvl(rc == 0 ? LOG_LEVEL_INFO : LOG_LEVEL_WARN,
                   "[history] row %d left by the power cut follows its file: %s -> %s rc=%d\n",
                   left.id, from, to, rc);
    return rc;
}

int print_history_close_unfinished(const char *path, int state, int reached, FileRecord *closed,
                                   bool video) {
    if (closed) memset(closed, 0, sizeof *closed);
    if (!path || !*path) return 0;
    std::lock_guard<std::mutex> lock(s_row_write);
    write_unwritten_locked();
    FileRecord left;
    if (!unfinished_row(path, &left)) return 0;
    // The end a running row never had, when it is known not to go on: an error, or a stop.
    left.end_time = int(time(nullptr));
    // A cut before the first checkpoint left none: the board counted the layers it did.
    if (reached > left.already_layer) left.already_layer = reached;
    const bool stopped = state == ePRINT_CANCEL;
    left.fileState = stopped ? ePRINT_CANCEL : ePRINT_ERROR;
    left.error_reason = stopped ? 0 : PRINT_CAUSE_ERROR;
    if (video && !left.timelapse_url[0]) name_video(left);
    int rc = update_file_record(left.id, left);
    log_printf_lvl(rc == 0 ? LOG_LEVEL_INFO : LOG_LEVEL_WARN,
                   "[history] row %d left by the power cut closed as %s (layer %d, %s) rc=%d\n",
                   left.id, stopped ? "stopped" : "an error", left.already_layer, left.fileTime,
                   rc);
    if (closed) *closed = left;
    return rc;
}

namespace {
// Whether the print's video holds a frame: a video its recorder opened but never fed (no camera
// frames, a full disk) is none. The recorder is still open at the finalize (it is closed or handed
// to the tail after the history).
bool video_recorded() {
    if (!timelapse_video_path[0]) return false;
    if (timelapse_stats(timelapse.load()).frames_written > 0) return true;
    // A resume records on in the video its print began before the power cut.
    return timelapse_video_holds_frames(timelapse_video_path);
}

// The print's outcome into `his_file`; the record as it then stands.
FileRecord set_outcome(int state, int layer, int reason) {
    bool recorded = video_recorded();
    int now = int(time(nullptr));
    FileRecord rec;
    his_file_edit([&](FileRecord &r) {
        r.already_layer = layer;
        r.error_reason = reason;
        r.fileState = state;
        r.end_time = now;
        if (!r.timelapse_url[0] && recorded) name_video(r);
        rec = r;
    });
    return rec;
}

// The print ended and the database still does not take its row: the row, with its outcome and
// picture, waits for the next history write. -1. `s_row_write` held.
int keep_unwritten_locked(int state, int layer, int reason) {
    FileRecord rec = set_outcome(state, layer, reason);
    rec.id = 0;
    if (s_unwritten.size() >= kUnwrittenMax) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[history] row of %s (begun %d) dropped: %zu rows wait\n",
                       s_unwritten.front().rec.fileName, s_unwritten.front().rec.begin_time,
                       s_unwritten.size());
        s_unwritten.pop_front();
    }
    s_unwritten.push_back(Unwritten{rec, std::move(s_live_picture)});
    s_active_history_id.store(0);
    his_file_edit([](FileRecord &r) { r.id = 0; });
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[history] finalize: row of %s not written (state=%d layer=%d), kept for the "
                   "next history write\n",
                   rec.fileName, state, layer);
    if (s_kept_on_disk) save_kept_locked();
    retry_start_locked();
    return -1;
}
}  // namespace

int print_history_finalize(int state, int layer, int reason) {
    std::lock_guard<std::mutex> lock(s_row_write);
    write_unwritten_locked();
    if (!write_live_locked()) return keep_unwritten_locked(state, layer, reason);
    // Only an active row is taken; a row still being inserted is left to its begin.
    int id = s_active_history_id.load();
    do {
        if (id < 1) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[history] finalize ignored: no active record state=%d\n", state);
            return 0;
        }
    } while (!s_active_history_id.compare_exchange_weak(id, 0));
    FileRecord rec = set_outcome(state, layer, reason);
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

int print_history_write_kept() {
    std::lock_guard<std::mutex> lock(s_row_write);
    load_kept_locked();
    write_unwritten_locked();
    retry_start_locked();
    return int(s_unwritten.size());
}

int print_history_exit() {
    std::lock_guard<std::mutex> lock(s_row_write);
    write_unwritten_locked();
    if (s_unwritten.empty()) write_live_locked();
    if (s_active_history_id.load() == HISTORY_ROW_UNWRITTEN) {
        // A print left at the exit whose row was never taken: kept as it stands, unfinished, so
        // its resume goes on in it.
        s_unwritten.push_back(Unwritten{his_file_get(), std::move(s_live_picture)});
        s_unwritten.back().rec.id = 0;
        s_active_history_id.store(0);
        if (s_unwritten.size() > kUnwrittenMax) s_unwritten.pop_front();
    }
    if (s_unwritten.empty()) {
        if (s_kept_on_disk) save_kept_locked();
        return 0;
    }
    save_kept_locked();
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[history] exit: %zu row(s) the database did not take, kept in %s for the next "
                   "run\n",
                   s_unwritten.size(), kKeptPath);
    return int(s_unwritten.size());
}

void print_history_reset() {
    std::lock_guard<std::mutex> lock(s_row_write);
    s_active_history_id = 0;
    s_live_picture.reset();
    s_live_start_layer = 0;
    s_unwritten.clear();
    s_kept_on_disk = false;
}
