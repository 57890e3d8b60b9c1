// The running print's history record as the print engine and the FPGA link mark its outcome,
// until the print history lands. Owns `his_file`.
#pragma once

enum { ePRINT_ERROR = 1, ePRINT_COMPLETE = 2, ePRINT_CANCEL = 3 };

struct FileRecord {
    int fileState;  // ePRINT_ERROR while the print runs
};
extern FileRecord his_file;
