// The power-loss resume record "/customer/resume_print.dat": written whole through a
// temporary file (fsync, rename, folder fsync), read back only when it has its full length. The
// identity of the file it names is written beside it each time (print_resume_file.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"  // VXM_Main_Obj: the print's start
#include "machine/print/print_job.h"
#include "machine/print/print_resume_file.h"
#include "machine/print/print_timelapse.h"  // timelapse_video_path

resume_print_data_t resume_print_data;
std::atomic<uint32_t> resume_print_cloud_id{0};
std::atomic<uint32_t> resume_print_start_time{0};
char resume_print_video[256];

namespace {
constexpr unsigned RECORD_SIZE = sizeof(resume_print_data_t);

// The record on disk into `out` when it has its full length; the bytes read.
size_t record_read(resume_print_data_t *out) {
    memset(out, 0, sizeof *out);
    FILE *f = fopen(dev_path(RESUME_PRINT_DATA_PATH).c_str(), "rb");
    if (!f) return 0;
    size_t n = fread(out, 1, RECORD_SIZE, f);
    fclose(f);
    if (n != RECORD_SIZE) memset(out, 0, sizeof *out);
    out->path[sizeof out->path - 1] = '\0';
    return n;
}
}  // namespace

void resume_print_kept_of_this_print() {
    resume_print_cloud_id = print_events.drel_ota_get_print_id();
    resume_print_start_time = VXM_Main_Obj.print_start_time.load();
    snprintf(resume_print_video, sizeof resume_print_video, "%s", timelapse_video_path);
}

bool resume_print_kept_load(resume_print_kept_t *kept) {
    resume_print_data_t record;
    resume_file_id_t ignored;
    return record_read(&record) == RECORD_SIZE && resume_file_id_load(record, &ignored, kept);
}

int resume_print_data_save() {
    std::string tmp = dev_path(RESUME_PRINT_DATA_TMP);
    std::string path = dev_path(RESUME_PRINT_DATA_PATH);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ resume print ] 续打资料写档失败 %s: %s —— 这次列印无法断电续打\n",
                       RESUME_PRINT_DATA_TMP, strerror(errno));
        return 0;
    }
    size_t written = 0;
    bool ok = fd_write_all(fd, &resume_print_data, RECORD_SIZE, &written) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        log_printf_lvl(
            LOG_LEVEL_ERROR,
            "[ resume print ] 续打资料写入不完整 (%u/%u bytes): %s —— 这次列印无法断电续打\n",
            unsigned(written), RECORD_SIZE, strerror(err));
        remove(tmp.c_str());
        return 0;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ resume print ] 续打资料 rename 失败 %s: %s —— 这次列印无法断电续打\n",
                       RESUME_PRINT_DATA_PATH, strerror(errno));
        remove(tmp.c_str());
        return 0;
    }
    int dir = open(dev_path("/customer").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    // After the record: cut between the two, the older side file names another record and is
    // ignored, so the resume goes on as one from before side files.
    resume_print_kept_t kept;
    kept.print_id = resume_print_cloud_id.load();
    kept.start_time = resume_print_start_time.load();
    snprintf(kept.video, sizeof kept.video, "%s", resume_print_video);
    resume_file_id_save(resume_print_data, kept);
    return 1;
}

int resume_print_data_load() {
    memset(&resume_print_data, 0, sizeof resume_print_data);
    FILE *f = fopen(dev_path(RESUME_PRINT_DATA_PATH).c_str(), "rb");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ resume print ] 无续打资料档 %s, 不做断电续打\n",
                       RESUME_PRINT_DATA_PATH);
        return 0;
    }
    size_t n = fread(&resume_print_data, 1, RECORD_SIZE, f);
    fclose(f);
    if (n != RECORD_SIZE) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ resume print ] 续打资料档长度不对 (%u/%u bytes), 不做断电续打\n",
                       unsigned(n), RECORD_SIZE);
        memset(&resume_print_data, 0, sizeof resume_print_data);
        return 0;
    }
    resume_print_data.path[sizeof resume_print_data.path - 1] = '\0';
    log_printf_lvl(LOG_LEVEL_INFO, "[ resume print ] 载入续打资料: %s\n", resume_print_data.path);
    return 1;
}
