// Reader operations over a stdio stream. Files are opened "rb": the printer never writes a
// print file, and a print file on a read-only stick must still open.
#include "machine/print/print_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/dev_path.h"
#include "base/log.h"
#include "platform/usb_stick.h"

pthread_mutex_t reader_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
Reader G_Reader;
Reader G_Preview_Reader;
Reader Lo_UpdateReader;

namespace {

void reader_close(Reader *r) {
    if (!r || !r->file) return;
    if (fflush(r->file) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] fflush 失败 (%s): %s\n", r->filename,
                       strerror(errno));
    if (fclose(r->file) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] fclose 失败 (%s): %s\n", r->filename,
                       strerror(errno));
    r->file = nullptr;
    r->filename[0] = '\0';
}

bool reader_open(const char *path, Reader *r) {
    if (!r || !path) return false;
    // A second open without a close would leak the first stream.
    reader_close(r);
    size_t len = strlen(path);
    if (len >= sizeof r->filename) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] 开档失败 %s: path of %zu bytes too long\n",
                       path, len);
        return false;
    }
    FILE *f = fopen(dev_path(path).c_str(), "rb");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] 开档失败 %s: %s\n", path, strerror(errno));
        return false;
    }
    int fd = fileno(f);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    // The print file is read from its start to its end (the check, the print, a resume's skip):
    // the kernel may read further ahead of it. Asking for ranges ahead (WILLNEED) made the
    // check slower here: the kernel then reads them on this thread, in small pages.
    if (r == &G_Reader) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    r->file = f;
    memcpy(r->filename, path, len + 1);
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ reader ] 开档 %s\n", path);
    return true;
}

void reader_fseek(int64_t offset, Reader *r) {
    if (!r || !r->file) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] fseek %lld 失败: 档案未开启\n",
                       (long long)offset);
        return;
    }
    if (fseeko(r->file, off_t(offset), SEEK_SET) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] fseek %lld 失败 (%s): %s\n", (long long)offset,
                       r->filename, strerror(errno));
}

size_t reader_read(void *buffer, size_t length, Reader *r) {
    if (!r || !r->file) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] 读取 %d bytes 失败: 档案未开启\n", int(length));
        return size_t(-1);
    }
    return fread(buffer, 1, length, r->file);
}

int64_t reader_ftell(Reader *r) {
    if (!r || !r->file) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ reader ] ftell 失败: 档案未开启\n");
        return -1;
    }
    return int64_t(ftello(r->file));
}

}  // namespace

void Reader_init(Reader *reader) {
    reader->file = nullptr;
    reader->filename[0] = '\0';
    reader->Open = reader_open;
    reader->FSeek = reader_fseek;
    reader->Close = reader_close;
    reader->Read = reader_read;
    reader->FTell = reader_ftell;
}

int64_t reader_size(const Reader *r) {
    struct stat st {};
    if (!r || !r->file || fstat(fileno(r->file), &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool print_reader_reads_stick() {
    ReaderLock lk;
    return usb_is_stick_path(G_Reader.filename);
}
