// The `Reader` object through which every print file is read: a stdio stream opened
// read-only, with its five operations. Owns the instances `G_Reader` (the file being
// printed; only with `reader_mutex` held), `G_Preview_Reader` (screens reading a file before
// printing it) and `Lo_UpdateReader` (the board firmware file). No locking of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <pthread.h>

struct Reader {
    FILE *file;          // null when closed
    char filename[512];  // logical path of the open file, empty when closed
    // Opens `path` (a logical path, put below the device root here) read-only; a stream that
    // is still open is closed first. True on success.
    bool (*Open)(const char *path, Reader *reader);
    // Absolute seek; logs and does nothing more on failure.
    void (*FSeek)(int64_t offset, Reader *reader);
    // Closes the stream; harmless when nothing is open.
    void (*Close)(Reader *reader);
    // Reads up to `length` bytes; the count read, (size_t)-1 when no file is open.
    size_t (*Read)(void *buffer, size_t length, Reader *reader);
    // Current offset, -1 when no file is open.
    int64_t (*FTell)(Reader *reader);
};

// Fills the five operations and marks the reader closed.
void Reader_init(Reader *reader);
// Size in bytes of the reader's open file, -1 when none is open or it cannot be read.
int64_t reader_size(const Reader *reader);

// Recursive; the print-file readers and the USB scan.
extern pthread_mutex_t reader_mutex;

extern Reader G_Reader;
extern Reader G_Preview_Reader;

// True when `G_Reader` has a stick file open (takes `reader_mutex`); the USB scan asks it when
// the stick's device name changes.
bool print_reader_reads_stick();
extern Reader Lo_UpdateReader;

// Holds `reader_mutex` (recursive) for a scope.
class ReaderLock {
  public:
    ReaderLock() { pthread_mutex_lock(&reader_mutex); }
    ~ReaderLock() { pthread_mutex_unlock(&reader_mutex); }
    ReaderLock(const ReaderLock &) = delete;
    ReaderLock &operator=(const ReaderLock &) = delete;
};
