// The running print's record: what the engine knows of the print it runs, kept as the
// history row of that print (the history store saves it). Owns `his_file`; its writers are the
// start, the running print and the stop, which run one after another, so it has no lock.
#pragma once

// The print's outcome in `FileRecord::fileState`.
enum { ePRINT_ERROR = 1, ePRINT_COMPLETE = 2, ePRINT_CANCEL = 3 };

struct FileRecord {
    int id;
    char fileName[256];
    int fileState;  // ePRINT_ERROR while the print runs, the outcome once it ends
    char md5[33];
    int begin_time;  // epoch seconds
    int end_time;    // equals begin_time while the row is open
    int already_layer;
    int error_reason;  // a print_error_cause_t value
    char timelapse_url[256];
    char thumbnail_path[128];  // a file of the thumbnail folder
    double total_weight_g;
    double total_volume_ml;
};
extern FileRecord his_file;
