// File bundle reader and installer.
#include "files/update_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "platform/storage.h"

namespace fs = std::filesystem;

// Called through this pointer by write_record before it writes any data, so a replacement figure
// decides whether a record fits.
int (*bundle_storage_read)(const char *, uint64_t *, uint64_t *, uint64_t *) = storage_read;

namespace {

constexpr size_t kChunk = 4096;
constexpr uint64_t kSpareBytes = 1048576;  // kept free on /mnt beyond the file itself

// Reads exactly n bytes; false on a short read.
bool read_exact(FILE *f, void *buf, size_t n, uint64_t *left) {
    // Checked before the subtraction below, so left cannot wrap under zero; a refused read leaves
    // the stream where it was.
    if (uint64_t(n) > *left) return false;
    size_t got = fread(buf, 1, n, f);
    *left -= got;
    return got == n;
}

// Little-endian: the last byte is taken first and ends up highest, so the four bytes 01 02 00 00
// give 0x0201, which is 513. The result holds at most eight bytes; the header reader asks for 4
// and 8.
uint64_t le(const unsigned char *b, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

// A 256-byte text field: its text up to the NUL, false when it holds none.
bool text_field(const unsigned char *b, std::string *out) {
    // The search stays inside the field, so a text without an end is refused and cannot run into
    // the next field. That leaves 255 bytes for the longest text; bytes after the first NUL are
    // ignored.
    const void *nul = memchr(b, 0, BUNDLE_TEXT_LEN);
    if (!nul) return false;
    out->assign(reinterpret_cast<const char *>(b),
                size_t(static_cast<const unsigned char *>(nul) - b));
    return true;
}

// Measures by seeking to the end, then puts the stream back, so the caller goes on reading from
// the same place.
uint64_t bytes_left(FILE *f) {
    off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end > here ? uint64_t(end - here) : 0;
}

// "/mnt/a/b" gives "/mnt/a" and "/b" gives "/". The path must contain a slash; bundle_path_problem
// has made sure of that before a target gets here.
std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A rename is recorded in the folder, not in the file, so the folder needs its own sync for the
// new name to survive a power cut. By then the file is already in place, hence a failure is logged
// and not returned.
void fsync_dir(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ file_update ] fsync '%s' 失败: %s\n", dir.c_str(),
                       strerror(errno));
    close(fd);
}

// A file that is already gone counts as deleted. Any other failure is logged and the install goes
// on with the next record, unlike a failed write. If the name is a symbolic link, unlink removes
// the link and not what it points to.
void delete_record(const BundleRecord &rec) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ file_update ] 删除 %s\n", rec.name.c_str());
    std::string p = dev_path(rec.name);
    if (unlink(p.c_str()) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 删除失败 '%s': %s\n", rec.name.c_str(),
                       strerror(errno));
}

void drop_temp(const std::string &tmp) {
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[ file_update ] 清理残文件失败 '%s': %s\n", tmp.c_str(),
                       strerror(errno));
}

// Writes the data of `rec` (the stream positioned at it) to a temp file beside the target and
// renames it over the target. false (logged) leaves the old target as it was.
bool write_record(FILE *f, int index, const BundleRecord &rec, uint64_t *left) {
    const char *target = rec.target.c_str();
    log_printf_lvl(LOG_LEVEL_INFO, "[ file_update ] 写入 %s -> %s (mode=%04o, %lu bytes)\n",
                   rec.name.c_str(), target, unsigned(rec.mode & 07777), (unsigned long)rec.size);
    std::string dir = dev_path(parent_of(rec.target));
    std::error_code ec;
    // Folders that exist already are no error, and the form with an error code reports trouble
    // without throwing.
    fs::create_directories(dir, ec);
    // Checked again now the folders exist: nothing may have put a link in their place.
    const char *problem = bundle_path_problem(rec.target);
    if (ec || problem) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 无法创建 '%s': %s\n", target,
                       ec ? ec.message().c_str() : problem);
        return false;
    }
    // An empty record creates an empty file and needs no data space, so the figures are not asked
    // for.
    if (rec.size != 0) {
        // Starts at zero, so a reader that fills nothing in counts as a full storage and the
        // record is refused.
        uint64_t avail = 0;
        bundle_storage_read("/mnt", nullptr, nullptr, &avail);  // logical path
        // A record of 1000 bytes needs about 1049576 free ones. The sum cannot wrap, because
        // bundle_read_record has already held the size to the bytes left in the bundle.
        if (avail + 1 < rec.size + kSpareBytes) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ file_update ] /mnt 空间不足 (avail=%llu, need=%llu), 放弃 '%s'\n",
                           (unsigned long long)avail, (unsigned long long)(rec.size + kSpareBytes),
                           target);
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ file_update ] 空间不足, 标记 UPDATE_FLAG_ERROR 并返回\n");
            return false;
        }
    }
    std::string base = rec.target.substr(rec.target.rfind('/') + 1);
    // The temp file sits in the target's own folder because rename works only within one file
    // system. The base name is cut to 200 bytes so that dot, name and suffix make at most 208,
    // below the usual limit of 255 for a file name.
    std::string tmp = dir + "/." + base.substr(0, 200) + ".XXXXXX";
    // mkstemp writes the chosen name back into tmp, which the rename and drop_temp need later. It
    // creates the file for the owner alone, so the record's mode has to be set further down.
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 无法创建 '%s': %s\n", target,
                       strerror(errno));
        return false;
    }
    std::vector<char> buf(kChunk);
    bool ok = true;
    for (uint64_t done = 0; ok && done < rec.size;) {
        // Full chunks, then the rest: 10000 bytes go as 4096, 4096 and 1808. A size of zero never
        // enters the loop.
        size_t want = size_t(std::min<uint64_t>(kChunk, rec.size - done));
        // When the bundle has too few bytes left nothing is read, and the zero falls into the
        // short data error below.
        size_t got = *left >= want ? fread(buf.data(), 1, want, f) : 0;
        *left -= std::min<uint64_t>(*left, got);
        if (got != want) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 文件数据不足 (记录 %d)\n", index);
            ok = false;
            break;
        }
        size_t put = 0;
        // write may take less than it was given, so the loop goes on from put. An interrupted call
        // is repeated; any other error, or no progress, ends the loop and shows as put differing
        // from got.
        while (put < got) {
            ssize_t w = write(fd, buf.data() + put, got - put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            put += size_t(w);
        }
        if (put != got) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ file_update ] 写入失败 '%s': %s (要求 %zu, 实写 %zu)\n", target,
                           strerror(errno), got, put);
            ok = false;
        }
        done += got;
    }
    // A copy that may not have reached the flash must not replace the good file.
    if (ok && fsync(fd) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] fsync '%s' 失败: %s\n", target,
                       strerror(errno));
        ok = false;
    }
    if (ok) {
        // Just the nine permission bits are applied: 0100755 becomes 0755, and 04755 loses its
        // set-user-ID bit. A mode of zero stands for 0644.
        mode_t mode = rec.mode ? mode_t(rec.mode & 0777) : mode_t(0644);
        // Set through the open file before the rename, so the target does not appear under its
        // name with the temp file's mode first. A refusal is logged and the file is installed all
        // the same.
        if (fchmod(fd, mode) != 0)
            log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 设置权限失败 '%s' mode=%04o: %s\n",
                           target, unsigned(mode), strerror(errno));
    }
    close(fd);
    // Replaces the old target in one step: whoever opens the name gets the whole old file or the
    // whole new one, and a process that has the old one open keeps it.
    if (ok && rename(tmp.c_str(), dev_path(rec.target).c_str()) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 无法创建 '%s': %s\n", target,
                       strerror(errno));
        ok = false;
    }
    // Every failure since mkstemp ends here with the descriptor closed, so the temp file is
    // removed in one place.
    if (!ok) {
        drop_temp(tmp);
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ file_update ] 写入失败, 标记 UPDATE_FLAG_ERROR 并返回\n");
        return false;
    }
    fsync_dir(dir);
    log_printf_lvl(LOG_LEVEL_INFO, "[ file_update ] %s 写入完成\n", target);
    return true;
}

}  // namespace

// A header takes 4 + 256 + 256 + 8 = 524 bytes. Nothing left at its start is the clean end, while
// even one stray byte is a malformed record. On BUNDLE_BAD the record may be partly filled and
// must not be used.
BundleRead bundle_read_record(FILE *f, int index, uint64_t *left, BundleRecord *rec) {
    unsigned char b[BUNDLE_TEXT_LEN];
    if (*left == 0) return BUNDLE_END;
    auto bad = [&](const char *what) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] %s (记录 %d)\n", what, index);
        return BUNDLE_BAD;
    };
    if (!read_exact(f, b, 4, left)) return bad("读取文件模式异常");
    rec->mode = uint32_t(le(b, 4));
    if (!read_exact(f, b, BUNDLE_TEXT_LEN, left)) return bad("读取文件名异常");
    if (!text_field(b, &rec->name)) return bad("文件名没有结尾");
    if (!read_exact(f, b, BUNDLE_TEXT_LEN, left)) return bad("读取目标路径异常");
    if (!text_field(b, &rec->target)) return bad("目标路径没有结尾");
    if (!read_exact(f, b, 8, left)) return bad("读取文件大小异常");
    rec->size = le(b, 8);
    // An empty target turns the record into a deletion of name. Whatever size the header gives is
    // dropped, so the next record is expected directly after this header.
    if (rec->is_delete()) {
        rec->size = 0;  // a delete record carries no data
        return BUNDLE_RECORD;
    }
    // Seeking past the end of a file succeeds, so bundle_scan could not notice an oversized record
    // by its seek; this comparison catches it.
    if (rec->size > *left) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 记录 %d 大小 %llu 超出剩余 %llu 字节\n",
                       index, (unsigned long long)rec->size, (unsigned long long)*left);
        return BUNDLE_BAD;
    }
    return BUNDLE_RECORD;
}

const char *bundle_path_problem(const std::string &path) {
    if (path.empty() || path[0] != '/') return "not an absolute path";
    if (path.back() == '/') return "no file name";
    // Collects the parents only: for "/mnt/a/b" it becomes "/mnt", then "/mnt/a". The last part is
    // not tested for being a link, since rename and unlink act on the link itself. Empty parts
    // from a doubled slash are skipped.
    std::string prefix;
    bool checking = true;
    size_t at = 1;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        // Compares the whole part, so a name such as "a..b" passes; the last part is tested too.
        if (part == "..") return "\"..\" in the path";
        bool last = end == path.size();
        if (!part.empty() && !last) {
            prefix += "/" + part;
            struct stat st {};
            // Folders that do not exist yet are made by the installer, never links.
            if (checking && lstat(dev_path(prefix).c_str(), &st) == 0) {
                if (S_ISLNK(st.st_mode)) return "a parent folder is a symbolic link";
            } else {
                // Below a folder that cannot be found there is nothing to examine, but the walk
                // goes on so that a later ".." is still refused.
                checking = false;
            }
        }
        at = end + 1;
    }
    if (dev_root_is_set()) {
        char root[PATH_MAX], deepest[PATH_MAX];
        std::string existing = dev_path(prefix.empty() ? std::string("/") : prefix);
        // realpath needs a path that exists, so missing folders are cut off from the end until one
        // is found, at the latest at the device root.
        while (access(existing.c_str(), F_OK) != 0 && existing.size() > dev_root().size())
            existing = existing.substr(0, existing.rfind('/'));
        if (!realpath(dev_root().c_str(), root) || !realpath(existing.c_str(), deepest))
            return "the path cannot be resolved";
        size_t n = strlen(root);
        // The character after the common part must be a slash or the end; otherwise a root of
        // "/tmp/dev" would also accept "/tmp/dev2".
        if (strncmp(deepest, root, n) != 0 || (deepest[n] != '/' && deepest[n] != '\0'))
            return "the path leaves the device root";
    }
    return nullptr;
}

// Walks the headers with the same reader as the install, so both agree on where each record
// starts. An empty file gives 0, which is a valid bundle.
int bundle_scan(FILE *f) {
    if (fseeko(f, 0, SEEK_SET) != 0) return -1;
    uint64_t left = bytes_left(f);
    BundleRecord rec;
    for (int index = 0;; ++index) {
        BundleRead r = bundle_read_record(f, index, &left, &rec);
        if (r == BUNDLE_END) return index;
        if (r == BUNDLE_BAD) return -1;
        // The path that will be touched: a delete record acts on its name, any other on its
        // target.
        const std::string &path = rec.is_delete() ? rec.name : rec.target;
        if (const char *problem = bundle_path_problem(path)) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 记录 %d 路径不可用 '%s': %s\n", index,
                           path.c_str(), problem);
            return -1;
        }
        if (rec.size && fseeko(f, off_t(rec.size), SEEK_CUR) != 0) return -1;
        // Kept in step with the seek, because the reader finds the end of the bundle from left and
        // not from the stream.
        left -= rec.size;
    }
}

int bundle_install(FILE *f, const std::atomic<bool> *stop) {
    int count = bundle_scan(f);
    if (count < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 更新包格式不对, 一个文件都不动\n");
        return -1;
    }
    // The scan has left the stream at the end, so the second pass rewinds and measures afresh.
    if (fseeko(f, 0, SEEK_SET) != 0) return -1;
    uint64_t left = bytes_left(f);
    BundleRecord rec;
    for (int index = 0; index < count; ++index) {
        // Looked at between records only: a record once begun is finished, and those installed
        // before the stop stay installed.
        if (stop && stop->load()) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ file_update ] 升级已中止 (记录 %d)\n", index);
            return -1;
        }
        // The scan promised count records, so even a clean end is a failure here.
        if (bundle_read_record(f, index, &left, &rec) != BUNDLE_RECORD) return -1;
        if (rec.is_delete()) {
            delete_record(rec);
        } else if (!write_record(f, index, rec, &left)) {
            // Records installed earlier are not rolled back; only the failing one keeps its old
            // target.
            return -1;
        }
    }
    return count;
}
