// Deleting files and the retention of time-lapse videos in local storage.
#pragma once

// Removes the oldest time-lapse videos beyond the kept number.
void timelapse_file_number_limit();
