// The side file of the resume record (see the header). Any thread that may write the record.
#include "machine/print/print_resume_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/fd_write.h"
#include "base/log.h"
#include "machine/print/print_job.h"  // resume_print_data_t

namespace {
// The side file as stored, little-endian as the record is. Version 1 ends after `sample`,
// version 2 after `start_time` (then always 0).
struct disk_t {
    char magic[4];
    uint32_t version;
    uint64_t record;  // digest of the record's 364 bytes
    uint64_t size;
    int64_t mtime_sec;
    int64_t mtime_nsec;
    uint64_t sample;
    uint32_t print_id;    // the cloud's id of the print, 0 unknown
    uint32_t start_time;  // the print's first start, 0 unknown
    char video[256];      // its time-lapse video, terminated, empty when none
};
static_assert(sizeof(disk_t) == 312, "the side file's layout");
constexpr size_t kVersion1Size = 48;
constexpr size_t kVersion2Size = 56;
constexpr char kMagic[4] = {'G', 'R', 'F', 'I'};
constexpr uint32_t kVersion = 3;
constexpr size_t kSampleBytes = 65536;

// FNV-1a, 64 bits: a change of the file, not an attacker, is what it must notice.
uint64_t fnv(const void *data, size_t n, uint64_t h = 14695981039346656037ull) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t record_digest(const resume_print_data_t &record) {
    return fnv(&record, sizeof record);
}

// Reads up to `n` bytes at `at`; false on a read error.
bool read_at(int fd, off_t at, unsigned char *buf, size_t n, size_t *got) {
    *got = 0;
    while (*got < n) {
        ssize_t r = pread(fd, buf + *got, n - *got, at + off_t(*got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        *got += size_t(r);
    }
    return true;
}

// A video the recorder names, in local storage: the only file the resume records on in.
bool recorder_video(const char *logical) {
    constexpr const char kFolder[] = "/mnt/path/timelapse_";  // logical path
    constexpr const char kType[] = ".mjpeg";
    const size_t n = strlen(logical);
    return n > strlen(kFolder) + strlen(kType) && strncmp(logical, kFolder, strlen(kFolder)) == 0 &&
           strcmp(logical + n - strlen(kType), kType) == 0 &&
           !strchr(logical + strlen(kFolder), '/');
}
}  // namespace

bool resume_file_id_of(const char *logical, resume_file_id_t *out) {
    if (!logical || !logical[0]) return false;
    // Never waits on a FIFO, never follows a link out of the storage it names.
    int fd = open(dev_path(logical).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    static thread_local unsigned char buf[kSampleBytes];
    uint64_t h = fnv(nullptr, 0);
    if (ok) {
        size_t got = 0;
        ok = read_at(fd, 0, buf, kSampleBytes, &got);
        h = fnv(buf, got, h);
        off_t tail =
            st.st_size > off_t(2 * kSampleBytes) ? st.st_size - off_t(kSampleBytes) : off_t(got);
        if (ok && tail < st.st_size) {
            ok = read_at(fd, tail, buf, size_t(st.st_size - tail), &got);
            h = fnv(buf, got, h);
        }
    }
    close(fd);
    if (!ok) return false;
    out->size = uint64_t(st.st_size);
    out->mtime_sec = int64_t(st.st_mtim.tv_sec);
    out->mtime_nsec = int64_t(st.st_mtim.tv_nsec);
    out->sample = h;
    return true;
}

int resume_file_id_save(const resume_print_data_t &record, const resume_print_kept_t &kept) {
    resume_file_id_t id;
    if (!resume_file_id_of(record.path, &id)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ resume print ] %s cannot be read: no file identity beside the record\n",
                       record.path);
        resume_file_id_remove();
        return 0;
    }
    disk_t d{};
    memcpy(d.magic, kMagic, sizeof d.magic);
    d.version = kVersion;
    d.record = record_digest(record);
    d.size = id.size;
    d.mtime_sec = id.mtime_sec;
    d.mtime_nsec = id.mtime_nsec;
    d.sample = id.sample;
    d.print_id = kept.print_id;
    d.start_time = kept.start_time;
    snprintf(d.video, sizeof d.video, "%s", kept.video);
    std::string tmp = dev_path(RESUME_PRINT_FILE_TMP);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && fd_write_all(fd, &d, sizeof d) && fsync(fd) == 0;
    int err = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), dev_path(RESUME_PRINT_FILE_PATH).c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ resume print ] file identity not written %s: %s\n",
                       RESUME_PRINT_FILE_PATH, strerror(err));
        remove(tmp.c_str());
        // An older one names another record: it answers nothing, but it goes.
        remove(dev_path(RESUME_PRINT_FILE_PATH).c_str());
        return 0;
    }
    int dir = open(dev_path("/customer").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}

bool resume_file_id_load(const resume_print_data_t &record, resume_file_id_t *out,
                         resume_print_kept_t *kept) {
    if (kept) *kept = resume_print_kept_t{};
    FILE *f = fopen(dev_path(RESUME_PRINT_FILE_PATH).c_str(), "rb");
    if (!f) return false;
    disk_t d{};
    size_t n = fread(&d, 1, sizeof d, f);
    bool longer = fgetc(f) != EOF;
    fclose(f);
    // A side file written before the print's id (version 1), or its start and video (version 2),
    // were kept in it still tells the file.
    bool whole = (d.version == kVersion && n == sizeof d) ||
                 (d.version == 2 && n == kVersion2Size) || (d.version == 1 && n == kVersion1Size);
    if (!whole || longer || memcmp(d.magic, kMagic, sizeof kMagic) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ resume print ] file identity %s unreadable, ignored\n",
                       RESUME_PRINT_FILE_PATH);
        return false;
    }
    if (d.record != record_digest(record)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ resume print ] file identity belongs to another record, ignored\n");
        return false;
    }
    out->size = d.size;
    out->mtime_sec = d.mtime_sec;
    out->mtime_nsec = d.mtime_nsec;
    out->sample = d.sample;
    if (kept && d.version >= 2) kept->print_id = d.print_id;
    if (kept && d.version >= 3) {
        kept->start_time = d.start_time;
        d.video[sizeof d.video - 1] = '\0';
        if (recorder_video(d.video)) snprintf(kept->video, sizeof kept->video, "%s", d.video);
    }
    return true;
}

bool resume_file_id_same(const resume_file_id_t &known, const char *logical) {
    resume_file_id_t now;
    if (!resume_file_id_of(logical, &now)) return false;
    if (now.size != known.size) return false;
    if (now.mtime_sec == known.mtime_sec && now.mtime_nsec == known.mtime_nsec) return true;
    return now.sample == known.sample;
}

void resume_file_id_remove() {
    remove(dev_path(RESUME_PRINT_FILE_TMP).c_str());
    if (remove(dev_path(RESUME_PRINT_FILE_PATH).c_str()) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[ resume print ] %s not removed: %s\n",
                       RESUME_PRINT_FILE_PATH, strerror(errno));
}
