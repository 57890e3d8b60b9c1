// The running print's record: what the engine knows of the print it runs, kept as the
// history row of that print (the history store saves it). Owns `his_file`; its writers are the
// start, the running print and the stop, which run one after another, so it has no lock.
#pragma once

// The print's outcome in `FileRecord::fileState`.
enum { ePRINT_ERROR = 1, ePRINT_COMPLETE = 2, ePRINT_CANCEL = 3 };

struct FileRecord {
    int fileState;  // ePRINT_ERROR while the print runs, the outcome once it ends
};
extern FileRecord his_file;
