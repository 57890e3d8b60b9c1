// The running print's record: what the engine knows of the print it runs, kept as the
// history row of that print (the history store saves it). Owns `his_file` and its lock: the
// engine, screen, board, LAN and cloud threads each set single fields while the history copies
// the whole record, so every access goes through the lock, held only for the copy or the field.
#pragma once
#include <mutex>

// The print's outcome in `FileRecord::fileState`.
enum { ePRINT_ERROR = 1, ePRINT_COMPLETE = 2, ePRINT_CANCEL = 3 };

// One history row. Texts are terminated and cut to their array.
struct FileRecord {
    int id;                    // row id, 0 while no row exists
    char fileName[256];        // base name of the print file
    char filePath[1024];       // full path at print time
    char fileDate[64];         // local date of the print's preparation, "%04d/%02d/%02d"
    char fileTime[64];         // elapsed print time "%02d:%02d:%02d"
    int fileState;             // ePRINT_ERROR while the print runs, the outcome once it ends
    char md5[33];              // file digest, written empty
    int begin_time;            // seconds since the epoch
    int end_time;              // equal to begin_time while the print runs
    int already_layer;         // layer reached (the start layer while it runs)
    int error_reason;          // print_error_cause_t, 0 when none
    char timelapse_url[256];   // "timelapse.h264" when a time-lapse was recorded
    char slice_info[256];      // JSON text
    char thumbnail_path[128];  // relative to /mnt, empty when none
    double total_weight_g;
    double total_volume_ml;
};
extern FileRecord his_file;
extern std::mutex his_file_mutex;

// A copy of the whole record.
FileRecord his_file_get();
int his_file_state();
void his_file_set_state(int state);
// The elapsed print time in seconds, as "%02d:%02d:%02d" (hours may pass 99), with the base
// below added.
void his_file_set_time(int seconds);
// The seconds of an elapsed time as written above ("%02d:%02d:%02d"); 0 for another text.
int his_file_time_seconds(const char *text);
// The time a print had before a power cut, added to the time its resume reports; 0 for a
// print of its own.
void his_file_set_time_base(int seconds);
// Changes fields of the record with its lock held; `fn` must only copy.
template <class Fn>
void his_file_edit(Fn &&fn) {
    std::lock_guard<std::mutex> lock(his_file_mutex);
    fn(his_file);
}
