// Which file the power-loss resume record was written for: its size, modification time and a
// digest of its first and last 64 KiB, kept beside the record in "/customer/resume_print.file"
// (the record's own 364-byte layout stays as it is), with what the record keeps of the print
// itself (resume_print_kept_t), so a print the power cut left is reported under the id and start
// it had and records on in its own time-lapse video. Written
// whole through a temporary file (fsync, rename, folder fsync) each time the record is; the side
// file names the record it belongs to by a digest of the record's bytes, so one left from another
// record is no answer.
#pragma once
#include <cstdint>

struct resume_print_data_t;

// What the side file keeps of the print itself.
struct resume_print_kept_t {
    uint32_t print_id = 0;    // the cloud's id of the print, 0 unknown
    uint32_t start_time = 0;  // its first start, seconds since the epoch, 0 unknown
    char video[256] = {};     // its time-lapse video (logical path), empty when none
};

constexpr const char *RESUME_PRINT_FILE_PATH = "/customer/resume_print.file";     // logical path
constexpr const char *RESUME_PRINT_FILE_TMP = "/customer/resume_print.file.tmp";  // logical path

// What is known of a file.
struct resume_file_id_t {
    uint64_t size = 0;
    int64_t mtime_sec = 0;
    int64_t mtime_nsec = 0;
    uint64_t sample = 0;  // digest of the first and the last 64 KiB
};

// The file at `logical` as it is now; false when it is no regular file or cannot be read.
bool resume_file_id_of(const char *logical, resume_file_id_t *out);
// Writes the side file for `record` and its print `kept`, from the file its path names now;
// without a readable file the side file goes (the record then resumes as one from before side
// files). 1 written, 0 not.
int resume_file_id_save(const resume_print_data_t &record, const resume_print_kept_t &kept);
// The side file of `record`; false when there is none, it is damaged or it belongs to another
// record. `kept` gets what it keeps of the print: a side file of an older build has no start and
// no video (and the oldest no id either), left 0 and empty.
bool resume_file_id_load(const resume_print_data_t &record, resume_file_id_t *out,
                         resume_print_kept_t *kept = nullptr);
// Whether the file now at `logical` is the one `known` describes: the same size, and the same
// modification time or, for a copy of it (a new modification time), the same digest.
bool resume_file_id_same(const resume_file_id_t &known, const char *logical);
// Removes the side file and its temporary (the print's end, with the record).
void resume_file_id_remove();
