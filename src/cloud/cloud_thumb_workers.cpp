// The thumbnail upload worker: the file list's page of thumbnails, cached as "fl_<name>" in the
// thumbnail folder so that each is sent once, and the running print's history picture. One
// worker at a time; a job that comes while it runs waits for it, the latest of each kind only.
// Owns the waiting jobs and their lock; the worker frees each job it takes.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"        // ota_ctx_use
#include "cloud/cloud_file_list.h"  // CLOUD_THUMB_DIR
#include "cloud/cloud_thumb_jobs.h"
#include "files/thumbnail.h"

namespace {
// Each listing's job holds up to 50 uploads of up to 30 s: a worker per cloud message would let
// the cloud start any number of them. s_running is 1 from a start until the worker has freed
// its last job, and changes only under s_jobs_lock, with the waiting jobs.
std::mutex s_jobs_lock;
std::atomic<int> s_running{0};
fl_thumb_job_t *s_next_list = nullptr;
ota_thumb_ctx_t *s_next_print = nullptr;

// The cache name of an object key: its last component after "fl_".
std::string cache_name(const char *key) {
    const char *slash = strrchr(key, '/');
    char name[300];
    snprintf(name, sizeof name, "%s/fl_%s", CLOUD_THUMB_DIR, slash ? slash + 1 : key);
    return name;
}

void fl_thumb_upload_thread(fl_thumb_job_t *job) {
    for (int i = 0; i < job->n; ++i) {
        if (G_ThreadExitFlag.load()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ FILE LIST ] exit, %d thumbs not sent\n", job->n - i);
            break;
        }
        const fl_thumb_item_t &item = job->items[i];
        const std::string cache = cache_name(item.key);
        const std::string real = dev_path(cache);
        struct stat st;
        if (stat(real.c_str(), &st) == 0) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ FILE LIST ] thumb already sent: %s\n",
                           cache.c_str());
            continue;
        }
        if (thumbnail_generate_from_vxm(item.vxm, cache.c_str(), VXM_THUMB_116) != 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ FILE LIST ] no thumbnail from %s, skipped\n",
                           item.vxm);
            continue;
        }
        ota_ctx_use use;
        if (!use.get()) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ FILE LIST ] cloud module stopped, thumbs not sent\n");
            break;
        }
        int ret = ota_thumbnail_upload(use.get(), &job->pol, real.c_str(), item.key);
        if (ret != 0) {
            // Without the cache file a later listing sends it again.
            if (unlink(real.c_str()) != 0 && errno != ENOENT)
                log_printf_lvl(LOG_LEVEL_WARN, "[ FILE LIST ] cannot remove %s: %s\n",
                               cache.c_str(), strerror(errno));
            log_printf_lvl(LOG_LEVEL_WARN, "[ FILE LIST ] thumb upload failed (%d): %s\n", ret,
                           item.vxm);
        }
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ FILE LIST ] thumb upload worker done (%d files)\n", job->n);
    free(job);
}

void ota_thumb_upload_thread(ota_thumb_ctx_t *rec) {
    ota_ctx_use use;
    if (use.get())
        ota_thumbnail_upload(use.get(), &rec->pol, dev_path(rec->local).c_str(), rec->key);
    free(rec);
}

// Takes the next waiting job, the running print's first; false when none is left, and then the
// worker has ended under the same lock a start looks at, so no job is left waiting unseen.
bool take_next(fl_thumb_job_t **list, ota_thumb_ctx_t **print) {
    std::lock_guard<std::mutex> lk(s_jobs_lock);
    if (G_ThreadExitFlag.load() && (s_next_list || s_next_print)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ THUMB ] exit, waiting thumbnail jobs dropped\n");
        free(s_next_list);
        free(s_next_print);
        s_next_list = nullptr;
        s_next_print = nullptr;
    }
    *print = std::exchange(s_next_print, nullptr);
    *list = *print ? nullptr : std::exchange(s_next_list, nullptr);
    if (*print || *list) return true;
    s_running.store(0);
    return false;
}

void *run(void *arg) {
    thread_name_set("thumb-upload");
    auto *first = static_cast<std::pair<fl_thumb_job_t *, ota_thumb_ctx_t *> *>(arg);
    fl_thumb_job_t *list = first->first;
    ota_thumb_ctx_t *print = first->second;
    delete first;
    do {
        if (print) ota_thumb_upload_thread(print);
        if (list) fl_thumb_upload_thread(list);
    } while (take_next(&list, &print));
    return nullptr;
}

// Hands the job to the running worker's queue (a job of the same kind still waiting there is
// dropped: the newer request stands for it) or starts the worker with it.
template <class Job>
int start(Job *job, Job *&waiting, const char *what) {
    std::unique_lock<std::mutex> lk(s_jobs_lock);
    if (s_running.load() != 0) {
        if (waiting)
            log_printf_lvl(LOG_LEVEL_INFO, "[ THUMB ] waiting %s job replaced by a newer one\n",
                           what);
        free(waiting);
        waiting = job;
        return 0;
    }
    auto *first = new (std::nothrow) std::pair<fl_thumb_job_t *, ota_thumb_ctx_t *>();
    if (!first) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ THUMB ] worker start: out of memory\n");
        free(job);
        return -1;
    }
    if constexpr (std::is_same_v<Job, fl_thumb_job_t>)
        first->first = job;
    else
        first->second = job;
    s_running.store(1);
    if (int rc = worker_thread_start("thumbnail upload", run, first); rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ THUMB ] worker thread: %s\n", strerror(rc));
        s_running.store(0);
        delete first;
        free(job);
        return -1;
    }
    return 0;
}
}  // namespace

int fl_thumb_upload_start(fl_thumb_job_t *job) {
    if (!job) return -1;
    return start(job, s_next_list, "file list");
}

int ota_thumb_upload_start(ota_thumb_ctx_t *rec) {
    if (!rec) return -1;
    return start(rec, s_next_print, "print thumbnail");
}

int cloud_thumb_workers_running() {
    return s_running.load();
}
