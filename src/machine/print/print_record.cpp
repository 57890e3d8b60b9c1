// Storage of the running print's record.
#include "machine/print/print_record.h"

FileRecord his_file;
