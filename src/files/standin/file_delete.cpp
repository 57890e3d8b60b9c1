// Stand-in: no video is removed.
#include "files/file_delete.h"

void timelapse_file_number_limit() {}
