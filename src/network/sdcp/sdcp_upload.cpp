// Chunked uploads: request parameters, the upload table, chunk writes, digest and rename.
// The table belongs to the server thread; a chunk's write, flush and digest run on a writer
// thread, which touches only what its job carries (the slot stays marked `writing` and is not
// freed meanwhile), so that a slow flush holds up no other client.
#include "network/sdcp/sdcp_upload.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "machine/print/print_file_hold.h"
#include "network/sdcp/sdcp_link.h"  // g_active_uploads
#include "network/sdcp/sdcp_path.h"

std::atomic<unsigned> g_active_uploads{0};

namespace {
struct upload_session_t {
    bool in_use;
    char uuid[40];
    char filename[128];
    char temp_name[24];  // the temporary file's name in the storage folder
    char temp_path[80];  // and its logical path
    char final_path[256];
    uint64_t total_size;
    uint64_t next_offset;
    bool check_enabled;
    char expected_md5[33];
    EVP_MD_CTX *md5_ctx;
    uint64_t last_activity_ms;
    bool writing;          // a chunk is being written; the slot is not freed meanwhile
    bool abort_requested;  // aborted while writing: done when the write ends
};

// One chunk to write: what the writer needs, copied out of the slot.
struct chunk_job_t {
    int slot;
    char temp_name[24];
    char temp_path[80];
    uint64_t offset;
    std::string_view data;  // the request body, kept by the caller until the reply
    EVP_MD_CTX *md5_ctx;    // the slot's, untouched by the server thread while writing
    int rc;                 // 0 or -3
};

upload_session_t g_sessions[SDCP_UPLOAD_SLOTS];

enum {
    UP_WRITE = 1,  // checks passed, the chunk is to be written
    UP_OK = 0,
    UP_PARAM = -1,      // "offset error"
    UP_OFFSET = -2,     // "offset not match"
    UP_OPEN = -3,       // "file open failed"
    UP_UNKNOWN = -4,    // "unknown error"
    UP_DISK_FULL = -5,  // "disk full"
    // Answered with the code slicers know (-3) and a reason of its own: the name is held by a
    // print or by the power-loss resume of one.
    UP_HELD = -103,
    // Answered -4 with a reason of their own, so the slicer can tell the user what to change.
    UP_MD5 = -104,
    UP_NAME_LONG = -105
};

// The code on the wire.
int wire_code(int code) {
    switch (code) {
        case UP_HELD:
            return UP_OPEN;
        case UP_MD5:
        case UP_NAME_LONG:
            return UP_UNKNOWN;
        default:
            return code;
    }
}

const char *reason_of(int code) {
    switch (code) {
        case UP_PARAM:
            return "offset error";
        case UP_OFFSET:
            return "offset not match";
        case UP_OPEN:
            return "file open failed";
        case UP_UNKNOWN:
            return "unknown error";
        case UP_DISK_FULL:
            return "disk full";
        case UP_HELD:
            return "file in use by a print";
        case UP_MD5:
            return "md5 mismatch";
        case UP_NAME_LONG:
            return "file name too long";
        default:
            return "unknown error";
    }
}

// The first field whose name is one of `names` (letter case ignored), null when none.
const sdcp_multipart_part *field(const std::vector<sdcp_multipart_part> &parts,
                                 std::initializer_list<const char *> names) {
    for (const sdcp_multipart_part &p : parts)
        for (const char *n : names)
            if (sdcp_iequals(p.name, n)) return &p;
    return nullptr;
}

// One or more decimal digits and nothing else, fitting 64 bits.
bool parse_u64(std::string_view s, uint64_t *out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        uint64_t d = uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// A number from header `header`, else from the first of the fields (31 bytes read at most).
int read_number(const sdcp_http_request &req, const std::vector<sdcp_multipart_part> &parts,
                const char *header, std::initializer_list<const char *> fields, const char *what,
                uint64_t *out) {
    const sdcp_http_header *h = req.find(header);
    if (h && parse_u64(h->value, out)) return 0;
    const sdcp_multipart_part *f = field(parts, fields);
    if (!f) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] %s missing (no header, no body field)\n",
                       what);
        return UP_PARAM;
    }
    std::string_view v = f->body.substr(0, 31);
    if (!parse_u64(v, out)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] %s from body parse fail: %.*s\n", what,
                       int(v.size()), v.data());
        return UP_PARAM;
    }
    log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/upload] %s from multipart field: %" PRIu64 "\n", what,
                   *out);
    return 0;
}

void copy_view(char *dst, size_t size, std::string_view v) {
    size_t n = v.size() < size - 1 ? v.size() : size - 1;
    memcpy(dst, v.data(), n);
    dst[n] = '\0';
}

void unlink_logical(const char *logical) {
    if (logical[0] && unlink(dev_path(logical).c_str()) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] unlink(%s) failed: %s\n", logical,
                       strerror(errno));
}

void free_slot(upload_session_t &s) {
    if (s.md5_ctx) EVP_MD_CTX_free(s.md5_ctx);
    memset(&s, 0, sizeof s);
    g_active_uploads.fetch_sub(1);
}

void abort_session(int slot) {
    upload_session_t &s = g_sessions[slot];
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[sdcp/upload] abort session slot=%d uuid=%s offset=%" PRIu64 "/%" PRIu64 "\n",
                   slot, s.uuid, s.next_offset, s.total_size);
    unlink_logical(s.temp_path);
    free_slot(s);
}

// Aborts now, or when the chunk being written is done.
void request_abort(int slot) {
    upload_session_t &s = g_sessions[slot];
    if (!s.writing) return abort_session(slot);
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/upload] abort of slot=%d uuid=%s after its write\n", slot,
                   s.uuid);
    s.abort_requested = true;
}

uint64_t due_of_open_uploads() {
    uint64_t due = 0;
    for (const upload_session_t &s : g_sessions)
        if (s.in_use && s.total_size > s.next_offset) due += s.total_size - s.next_offset;
    return due;
}

// The file name rule; the name without folders into `out`. 0, UP_NAME_LONG or -4.
int clean_filename(std::string_view name, char *out, size_t size) {
    if (name.size() > 127) return UP_NAME_LONG;
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string_view::npos)
        return UP_UNKNOWN;
    // A hidden name could meet a temporary file of the table (".upload-01.part").
    if (name.front() == '.') return UP_UNKNOWN;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return UP_UNKNOWN;
    copy_view(out, size, name);
    return 0;
}

// The storage folder exists (made 0755 when missing) and is a folder: 0 or -3.
int ensure_storage_folder() {
    std::string path = dev_path(SDCP_LOCAL_ROOT);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] mkdir %s failed: %s\n", SDCP_LOCAL_ROOT,
                           strerror(errno));
            return UP_OPEN;
        }
        if (stat(path.c_str(), &st) != 0) return UP_OPEN;
    }
    if (!S_ISDIR(st.st_mode)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] %s is not a folder\n", SDCP_LOCAL_ROOT);
        return UP_OPEN;
    }
    return 0;
}

bool is_open_temp(const char *name) {
    for (const upload_session_t &s : g_sessions)
        if (s.in_use && strcmp(s.temp_name, name) == 0) return true;
    return false;
}

// Temporary files left by a power cut or crash, except those of the open uploads.
void remove_leftover_temps() {
    sdcp_fd root(sdcp_open_root(SDCP_LOCAL_ROOT));
    if (!root.ok()) return;
    int fd = dup(root.get());
    if (fd < 0) return;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, ".upload-", 8) != 0 || !strstr(e->d_name, ".part")) continue;
        if (is_open_temp(e->d_name)) continue;
        if (unlinkat(root.get(), e->d_name, 0) == 0)
            log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/upload] removed left-over %s\n", e->d_name);
    }
    closedir(d);
}

// Writes the chunk at its offset and flushes it while the digest is fed: 0 or -3 (logged).
// Any thread.
int write_chunk(const chunk_job_t &job) {
    sdcp_fd root(sdcp_open_root(SDCP_LOCAL_ROOT));
    // Only the first chunk makes the file: one made again later (the storage was formatted
    // meanwhile) would hold zeros where the digest saw the earlier chunks.
    int create = job.offset == 0 ? O_CREAT | O_TRUNC : 0;
    sdcp_fd fd(root.ok() ? openat(root.get(), job.temp_name,
                                  O_WRONLY | create | O_NOFOLLOW | O_CLOEXEC, 0644)
                         : -1);
    if (!fd.ok()) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] open(%s) failed: %s\n", job.temp_path,
                       strerror(errno));
        return UP_OPEN;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || uint64_t(st.st_size) != job.offset) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[sdcp/upload] %s holds %lld bytes, not the %" PRIu64 " written\n",
                       job.temp_path, (long long)st.st_size, job.offset);
        return UP_OPEN;
    }
    // The digest takes a processor while the chunk goes to the disk; it is joined on every way
    // out. A digest of a failed chunk does not matter: the upload is aborted then.
    std::thread digest;
    if (job.md5_ctx) {
        auto feed = [&job] { EVP_DigestUpdate(job.md5_ctx, job.data.data(), job.data.size()); };
        try {
            digest = std::thread([feed] {  // a copy: `feed` ends with this block
                thread_name_set("lan-digest");
                feed();
            });
        } catch (const std::system_error &) {
            feed();
        }
    }
    struct Joiner {
        std::thread &t;
        ~Joiner() {
            if (t.joinable()) t.join();
        }
    } joiner{digest};
    if (lseek(fd.get(), off_t(job.offset), SEEK_SET) == off_t(-1)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] lseek(%s, %" PRIu64 ") failed: %s\n",
                       job.temp_path, job.offset, strerror(errno));
        return UP_OPEN;
    }
    const char *p = job.data.data();
    size_t left = job.data.size();
    while (left > 0) {
        ssize_t w = write(fd.get(), p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] write failed: %s\n",
                           w == 0 ? "wrote nothing" : strerror(errno));
            return UP_OPEN;
        }
        p += w;
        left -= size_t(w);
    }
    if (fsync(fd.get()) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] fsync(%s) failed: %s\n", job.temp_path,
                       strerror(errno));
    return 0;
}

// The writer's part of a chunk: write, digest, flush. Any thread.
void run_job(chunk_job_t &job) {
    job.rc = write_chunk(job);
}

// Writer threads, one per slot, so that no chunk waits for another upload's flush. Each slot
// has at most one chunk under way (another chunk of it is answered -2 meanwhile), which bounds
// the queue and the bodies held to four.
class Writers {
  public:
    void submit(std::function<void()> job) {
        std::lock_guard<std::mutex> lk(m_);
        if (threads_.empty())
            for (int i = 0; i < SDCP_UPLOAD_SLOTS; ++i)
                threads_.emplace_back([this] {
                    thread_name_set("lan-upload");
                    loop();
                });
        jobs_.push_back(std::move(job));
        cv_.notify_one();
    }
    // Lets the queued jobs finish, then ends the threads.
    void stop() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lk(m_);
            stopping_ = true;
            threads.swap(threads_);
        }
        cv_.notify_all();
        for (std::thread &t : threads) t.join();
        std::lock_guard<std::mutex> lk(m_);
        stopping_ = false;
    }

  private:
    void loop() {
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            cv_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lk.unlock();
            job();
            lk.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

Writers g_writers;

// The last byte arrived: digest check and rename. 0, -3, -4, UP_HELD or UP_MD5 (the slot is
// freed either way).
int finish(int slot) {
    upload_session_t &s = g_sessions[slot];
    if (s.check_enabled) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        char hex[33] = {};
        if (EVP_DigestFinal_ex(s.md5_ctx, md, &len) != 1 || len != 16) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] md5 final failed uuid=%s\n", s.uuid);
            abort_session(slot);
            return UP_UNKNOWN;
        }
        for (unsigned i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", md[i]);
        if (strcasecmp(hex, s.expected_md5) != 0) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/upload] md5 mismatch uuid=%s got=%s expected=%s\n", s.uuid, hex,
                           s.expected_md5);
            abort_session(slot);
            return UP_MD5;
        }
    }
    // The printed file, or the one a power-loss resume would read on from its saved layer.
    if (print_file_held(s.final_path)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] rename refused: %s is being printed\n",
                       s.final_path);
        abort_session(slot);
        return UP_HELD;
    }
    sdcp_fd root(sdcp_open_root(SDCP_LOCAL_ROOT));
    if (!root.ok() || renameat(root.get(), s.temp_name, root.get(), s.filename) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] rename(%s -> %s) failed: %s\n", s.temp_path,
                       s.final_path, strerror(errno));
        abort_session(slot);
        return UP_OPEN;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/upload] upload ok uuid=%s file=%s size=%" PRIu64 "\n",
                   s.uuid, s.filename, s.total_size);
    free_slot(s);
    return UP_OK;
}

// Opens a slot for a new upload (offset 0): the slot number, or a negative code.
int open_session(const upload_headers_t &h, const char *filename) {
    int slot = -1;
    for (int i = 0; i < SDCP_UPLOAD_SLOTS; ++i)
        if (!g_sessions[i].in_use) {
            slot = i;
            break;
        }
    if (slot < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] session map full\n");
        return UP_OFFSET;
    }
    if (int rc = ensure_storage_folder(); rc != 0) return rc;
    remove_leftover_temps();
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/upload] md5 init failed\n");
        EVP_MD_CTX_free(ctx);
        return UP_UNKNOWN;
    }
    upload_session_t &s = g_sessions[slot];
    memset(&s, 0, sizeof s);
    snprintf(s.uuid, sizeof s.uuid, "%s", h.uuid);
    snprintf(s.filename, sizeof s.filename, "%s", filename);
    snprintf(s.temp_name, sizeof s.temp_name, ".upload-%02d.part", slot);
    snprintf(s.temp_path, sizeof s.temp_path, "%s/.upload-%02d.part", SDCP_LOCAL_ROOT, slot);
    unlink_logical(s.temp_path);
    snprintf(s.final_path, sizeof s.final_path, "%s/%s", SDCP_LOCAL_ROOT, filename);
    s.total_size = h.total_size;
    s.next_offset = 0;
    s.check_enabled = h.check;
    memcpy(s.expected_md5, h.md5, sizeof s.expected_md5);
    s.md5_ctx = ctx;
    s.last_activity_ms = mono_ms();
    s.in_use = true;
    g_active_uploads.fetch_add(1);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[sdcp/upload] new session slot=%d uuid=%s file=%s size=%" PRIu64 "\n", slot,
                   s.uuid, s.filename, s.total_size);
    return slot;
}

// Every check of a request, up to the write: UP_WRITE with `job` filled and the slot marked
// writing, or the answer's code.
int prepare(const sdcp_http_request &req, chunk_job_t *job) {
    std::string_view ctype = req.header("Content-Type");
    if (ctype.size() < 19 || ctype.substr(0, 19) != "multipart/form-data") {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] not multipart/form-data (len=%d)\n",
                       req.find("Content-Type") ? int(ctype.size()) : -1);
        return UP_UNKNOWN;
    }
    std::vector<sdcp_multipart_part> parts;
    std::string_view boundary = sdcp_multipart_boundary(ctype);
    if (!boundary.empty()) sdcp_multipart_parse(req.body, boundary, &parts);

    upload_headers_t h;
    if (int rc = sdcp_upload_read_headers(req, parts, &h); rc != 0) return rc;

    // A size no upload may have is the sender's error, whatever room the disk has.
    if (h.total_size < 1 || h.total_size > SDCP_UPLOAD_TOTAL_MAX) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] bad TotalSize=%" PRIu64 "\n", h.total_size);
        return UP_PARAM;
    }

    if (h.offset == 0) {
        struct statvfs vfs;
        std::string storage = dev_path(SDCP_LOCAL_ROOT);
        if (statvfs(storage.c_str(), &vfs) == 0) {
            uint64_t avail = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
            uint64_t due = due_of_open_uploads();
            if (!sdcp_upload_space_ok(avail, h.total_size, due)) {
                log_printf_lvl(LOG_LEVEL_WARN,
                               "[sdcp/upload] disk full: need=%" PRIu64 " free=%" PRIu64 "\n",
                               h.total_size + SDCP_UPLOAD_CHUNK_MAX + due, avail);
                return UP_DISK_FULL;
            }
        } else {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] statvfs(%s) failed: %s\n",
                           SDCP_LOCAL_ROOT, strerror(errno));
        }
    }

    const sdcp_multipart_part *file = nullptr;
    for (const sdcp_multipart_part &p : parts) {
        if (!sdcp_iequals(p.name, "File")) continue;
        if (file) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] multiple File parts\n");
            return UP_UNKNOWN;
        }
        if (!p.has_filename || p.filename.empty()) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] File part missing filename\n");
            return UP_UNKNOWN;
        }
        if (p.body.empty()) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] File part empty body\n");
            return UP_UNKNOWN;
        }
        if (p.body.size() > SDCP_UPLOAD_CHUNK_MAX) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/upload] File part too large: %" PRIu64 " > %" PRIu64 "\n",
                           uint64_t(p.body.size()), SDCP_UPLOAD_CHUNK_MAX);
            return UP_UNKNOWN;
        }
        file = &p;
    }
    if (!file) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] no File part in multipart\n");
        return UP_UNKNOWN;
    }
    char filename[128];
    if (int rc = clean_filename(file->filename, filename, sizeof filename); rc != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] bad filename (%zu bytes)\n",
                       file->filename.size());
        return rc;
    }

    int slot = -1;
    for (int i = 0; i < SDCP_UPLOAD_SLOTS; ++i)
        if (g_sessions[i].in_use && strcmp(g_sessions[i].uuid, h.uuid) == 0) {
            slot = i;
            break;
        }
    if (slot >= 0) {
        upload_session_t &s = g_sessions[slot];
        if (s.writing || s.abort_requested) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/upload] chunk for uuid=%s while its previous one is written\n",
                           h.uuid);
            return UP_OFFSET;
        }
        if (s.total_size != h.total_size || s.check_enabled != h.check ||
            strcmp(s.filename, filename) != 0) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] session param mismatch uuid=%s\n",
                           h.uuid);
            abort_session(slot);
            return UP_OFFSET;
        }
        if (h.offset != s.next_offset) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/upload] offset mismatch uuid=%s got=%" PRIu64 " expected=%" PRIu64
                           "\n",
                           h.uuid, h.offset, s.next_offset);
            return UP_OFFSET;
        }
    } else {
        if (h.offset != 0) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/upload] first chunk for new uuid=%s but offset=%" PRIu64 "\n",
                           h.uuid, h.offset);
            return UP_OFFSET;
        }
        slot = open_session(h, filename);
        if (slot < 0) return slot;
    }

    upload_session_t &s = g_sessions[slot];
    std::string_view chunk = file->body;
    if (s.next_offset + chunk.size() > s.total_size) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] chunk overflow uuid=%s\n", s.uuid);
        abort_session(slot);
        return UP_PARAM;
    }
    job->slot = slot;
    memcpy(job->temp_name, s.temp_name, sizeof job->temp_name);
    memcpy(job->temp_path, s.temp_path, sizeof job->temp_path);
    job->offset = s.next_offset;
    job->data = chunk;
    // Only an upload that asked for the check needs its digest.
    job->md5_ctx = s.check_enabled ? s.md5_ctx : nullptr;
    job->rc = 0;
    s.writing = true;
    return UP_WRITE;
}

// Server thread, after the writer's part: the answer's code.
int complete(const chunk_job_t &job) {
    upload_session_t &s = g_sessions[job.slot];
    s.writing = false;
    if (s.abort_requested) {
        abort_session(job.slot);
        return UP_OFFSET;  // as for any chunk of an upload that is gone
    }
    if (job.rc != 0) {
        abort_session(job.slot);
        return UP_OPEN;
    }
    s.next_offset += job.data.size();
    s.last_activity_ms = mono_ms();
    if (s.next_offset < s.total_size) return UP_OK;
    return finish(job.slot);
}

void fill_reply(int code, sdcp_http_reply *reply) {
    reply->status = 200;
    reply->content_type = "application/json";
    reply->body = sdcp_upload_reply_body(code);
}

void log_request(const sdcp_http_request &req) {
    std::string_view uri = req.path();
    log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/upload] HTTP POST %.*s body=%d\n", int(uri.size()),
                   uri.data(), int(req.body.size()));
}
}  // namespace

int sdcp_upload_read_headers(const sdcp_http_request &req,
                             const std::vector<sdcp_multipart_part> &parts, upload_headers_t *out) {
    upload_headers_t h{};
    // Expected digest: the header; without one a 32-character field; else zeros.
    std::string_view md5 = req.header("S-File-MD5");
    if (md5.size() == 32) {
        copy_view(h.md5, sizeof h.md5, md5);
    } else if (md5.empty()) {
        const sdcp_multipart_part *f = field(parts, {"S-File-MD5", "MD5"});
        if (f && f->body.size() == 32) {
            copy_view(h.md5, sizeof h.md5, f->body);
            log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/upload] MD5 from multipart field (n=32)\n");
        } else {
            memset(h.md5, '0', 32);
            // Every chunk of such a slicer's upload: debug.
            log_printf_lvl(LOG_LEVEL_DEBUG,
                           "[sdcp/upload] S-File-MD5 header missing/empty, treat as zeros\n");
        }
    } else {
        const sdcp_multipart_part *f = field(parts, {"MD5", "S-File-MD5"});
        if (!f || f->body.size() < 32) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] bad S-File-MD5 length=%d (expected 32)\n",
                           int(md5.size()));
            return UP_PARAM;
        }
        copy_view(h.md5, sizeof h.md5, f->body.substr(0, 32));
        log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/upload] MD5 from multipart field (n=32)\n");
    }

    const sdcp_http_header *check = req.find("Check");
    if (check && (check->value == "0" || check->value == "1")) {
        h.check = check->value == "1";
    } else {
        const sdcp_multipart_part *f = field(parts, {"Check"});
        if (f && (f->body == "0" || f->body == "1")) {
            h.check = f->body == "1";
            log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/upload] Check from multipart field: %c\n",
                           f->body[0]);
        } else {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] Check missing/invalid (header=%s)\n",
                           check ? "present" : "absent");
            return UP_PARAM;
        }
    }

    if (int rc = read_number(req, parts, "Offset", {"Offset"}, "Offset", &h.offset); rc != 0)
        return rc;
    if (int rc = read_number(req, parts, "TotalSize", {"TotalSize", "TOTAL_SIZE", "Size"},
                             "TotalSize", &h.total_size);
        rc != 0)
        return rc;

    std::string_view uuid = req.header("Uuid");
    if (!uuid.empty() && uuid.size() <= 39) {
        copy_view(h.uuid, sizeof h.uuid, uuid);
    } else {
        const sdcp_multipart_part *f = field(parts, {"Uuid", "fileId"});
        if (!f || f->body.empty()) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/upload] Uuid missing (no header, no body field)\n");
            return UP_PARAM;
        }
        copy_view(h.uuid, sizeof h.uuid, f->body.substr(0, 39));
        log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/upload] Uuid from multipart field: %s\n", h.uuid);
    }
    *out = h;
    return 0;
}

std::string sdcp_upload_reply_body(int code) {
    char buf[160];
    if (code == 0)
        snprintf(
            buf, sizeof buf,
            "{\"code\":\"%s\",\"success\":true,\"messages\":[],\"data\":{\"reason\":\"ok\"}}\n",
            "000000");
    else
        snprintf(
            buf, sizeof buf,
            "{\"code\":\"%d\",\"success\":false,\"messages\":[],\"data\":{\"reason\":\"%s\"}}\n",
            wire_code(code), reason_of(code));
    return buf;
}

bool sdcp_upload_space_ok(uint64_t avail, uint64_t total_size, uint64_t due_of_open) {
    // Sizes are bounded (2 GiB a file, four files), so the sum cannot wrap.
    return avail >= total_size + SDCP_UPLOAD_CHUNK_MAX + due_of_open;
}

int sdcp_upload_handle(const sdcp_http_request &req, sdcp_http_reply *reply) {
    log_request(req);
    chunk_job_t job{};
    int code = prepare(req, &job);
    if (code == UP_WRITE) {
        run_job(job);
        code = complete(job);
    }
    fill_reply(code, reply);
    return wire_code(code);
}

void sdcp_upload_handle_async(const sdcp_http_request &req, const sdcp_upload_post_fn &post,
                              sdcp_upload_done_fn done) {
    log_request(req);
    auto job = std::make_shared<chunk_job_t>();
    int code = prepare(req, job.get());
    if (code != UP_WRITE) {
        sdcp_http_reply reply;
        fill_reply(code, &reply);
        return done(wire_code(code), std::move(reply));
    }
    g_writers.submit([job, post, done = std::move(done)]() mutable {
        run_job(*job);
        post([job, done = std::move(done)] {
            int rc = complete(*job);
            sdcp_http_reply reply;
            fill_reply(rc, &reply);
            done(wire_code(rc), std::move(reply));
        });
    });
}

void sdcp_upload_reap_expired(uint64_t now_ms) {
    if (g_active_uploads.load() == 0) return;
    for (int i = 0; i < SDCP_UPLOAD_SLOTS; ++i) {
        upload_session_t &s = g_sessions[i];
        if (!s.in_use || s.writing) continue;
        uint64_t age = now_ms - s.last_activity_ms;
        if (age > SDCP_UPLOAD_IDLE_MS) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/upload] reaping session slot=%d uuid=%s age_ms=%" PRIu64 "\n", i,
                           s.uuid, age);
            abort_session(i);
        }
    }
}

void sdcp_upload_remove_leftovers() {
    remove_leftover_temps();
}

void sdcp_upload_shutdown() {
    // The writes under way end first; what they would have answered is not sent any more.
    g_writers.stop();
    for (int i = 0; i < SDCP_UPLOAD_SLOTS; ++i)
        if (g_sessions[i].in_use) abort_session(i);
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/upload] shutdown, remaining active=%u\n",
                   g_active_uploads.load());
}

int sdcp_upload_abort_by_uuid(const char *uuid) {
    if (!uuid || !*uuid) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/upload] abort_by_uuid: empty uuid\n");
        return 0;
    }
    for (int i = 0; i < SDCP_UPLOAD_SLOTS; ++i)
        if (g_sessions[i].in_use && strcmp(g_sessions[i].uuid, uuid) == 0) {
            request_abort(i);
            return 1;
        }
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/upload] abort_by_uuid: uuid=%s not found (no-op)\n",
                   uuid);
    return 0;
}

int sdcp_upload_is_active() {
    return g_active_uploads.load() != 0 ? 1 : 0;
}

const char *sdcp_upload_active_temp_path(int slot) {
    if (slot < 0 || slot >= SDCP_UPLOAD_SLOTS || !g_sessions[slot].in_use) return nullptr;
    return g_sessions[slot].temp_path;
}

const char *sdcp_upload_active_final_path(int slot) {
    if (slot < 0 || slot >= SDCP_UPLOAD_SLOTS || !g_sessions[slot].in_use) return nullptr;
    return g_sessions[slot].final_path;
}
