// Storage of the running print's history record until the print history lands.
#include "files/print_history_standin.h"

FileRecord his_file;
