// The thumbnail upload workers: the file list's page of thumbnails, cached as "fl_<name>" in
// the thumbnail folder so that each is sent once, and the running print's history picture.
// Each worker owns its job and frees it; workers may overlap, each uses its own files.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"        // ota_ctx_use
#include "cloud/cloud_file_list.h"  // CLOUD_THUMB_DIR
#include "cloud/cloud_thumb_jobs.h"
#include "files/thumbnail.h"

namespace {
std::atomic<int> s_running{0};

// The cache name of an object key: its last component after "fl_".
std::string cache_name(const char *key) {
    const char *slash = strrchr(key, '/');
    char name[300];
    snprintf(name, sizeof name, "%s/fl_%s", CLOUD_THUMB_DIR, slash ? slash + 1 : key);
    return name;
}

void fl_thumb_upload_thread(fl_thumb_job_t *job) {
    for (int i = 0; i < job->n; ++i) {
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
    s_running.fetch_sub(1);
}

void ota_thumb_upload_thread(ota_thumb_ctx_t *rec) {
    ota_ctx_use use;
    if (use.get())
        ota_thumbnail_upload(use.get(), &rec->pol, dev_path(rec->local).c_str(), rec->key);
    free(rec);
    s_running.fetch_sub(1);
}

template <class Job, void (*Worker)(Job *)>
void *run(void *job) {
    Worker(static_cast<Job *>(job));
    return nullptr;
}

template <class Job, void (*Worker)(Job *)>
int start(Job *job) {
    s_running.fetch_add(1);
    if (int rc = worker_thread_start("thumbnail upload", run<Job, Worker>, job); rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ THUMB ] worker thread: %s\n", strerror(rc));
        s_running.fetch_sub(1);
        free(job);
        return -1;
    }
    return 0;
}
}  // namespace

int fl_thumb_upload_start(fl_thumb_job_t *job) {
    if (!job) return -1;
    return start<fl_thumb_job_t, fl_thumb_upload_thread>(job);
}

int ota_thumb_upload_start(ota_thumb_ctx_t *rec) {
    if (!rec) return -1;
    return start<ota_thumb_ctx_t, ota_thumb_upload_thread>(rec);
}

int cloud_thumb_workers_running() {
    return s_running.load();
}
