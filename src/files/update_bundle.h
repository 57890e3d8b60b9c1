// The file bundle of an update: records of (mode, name, target, size, data), little-endian,
// up to the end of the file. A bundle is read whole and checked before anything is written, so
// a malformed one changes no file; each write goes to a temp file beside its target and is
// renamed over it once synced. No shell is involved anywhere.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t BUNDLE_TEXT_LEN = 256;

struct BundleRecord {
    uint32_t mode = 0;
    std::string name;    // up to its NUL
    std::string target;  // "" for a delete record
    uint64_t size = 0;   // data bytes that follow; always 0 for a delete record
    bool is_delete() const { return target.empty(); }
};

enum BundleRead {
    BUNDLE_END = 0,     // clean end: no byte left where a record would start
    BUNDLE_RECORD = 1,  // `rec` holds the next header; the stream stands at its data
    BUNDLE_BAD = -1,    // malformed record (logged)
};

// Space figures of the storage the bundle writes to (storage_read unless a test replaced it).
extern int (*bundle_storage_read)(const char *mnt_path, uint64_t *total, uint64_t *used,
                                  uint64_t *avail);

// Reads the next record header of the bundle `f` (a file or a memory file), `index` counting
// from 0 for the logs. `left` holds the bytes of the bundle from the current position and is
// reduced by what was read; a size beyond it is refused here, before any target is touched.
BundleRead bundle_read_record(FILE *f, int index, uint64_t *left, BundleRecord *rec);

// Why the logical path `path` may not be written or deleted by a bundle, or nullptr when it
// may: it must be absolute with a file name, have no ".." component, no parent that is a
// symbolic link, and resolve below the device root.
const char *bundle_path_problem(const std::string &path);

// Reads every record of `f` from its start, checking headers, sizes and paths and skipping
// the data. The number of records, or -1 (logged) for a bundle that must not be installed.
int bundle_scan(FILE *f);

// Checks `f` whole, then installs its records in order. The number of records, or -1 (logged)
// when the bundle was refused or a write failed; a failed write leaves its old target as it was.
// `stop`, when given, ends the install (as a failure) between records once it is set.
int bundle_install(FILE *f, const std::atomic<bool> *stop = nullptr);
