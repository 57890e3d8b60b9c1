// Formatting the local storage and the factory reset of the System screen: the file work,
// done in-process (folder contents removed without following links, each failure logged and
// counted), the history database removed and made again through the history module, and the
// check for running work whose files these would pull away. UI thread.
#pragma once

// Why the local files must not be removed now (a print under way, a slicer upload, a USB copy,
// a video upload), for the log; null when nothing runs.
const char *storage_work_running();

// Empties the print folder, the photo, print-copy and download folders and makes the history
// database anew. Returns the number of entries that could not be removed (0: all went).
int format_local_storage();

// Writes the default settings first (the light intensity kept, the first-use guide due): -1
// when that write fails, with `Config` and every file as they were. Then, unless `keep_offset`,
// tells the main board to drop the stored Z offset and levelling, empties the print folder,
// makes the history database anew and removes the old configuration file. Returns the number of
// entries that could not be removed.
int factory_reset_apply(bool keep_offset);

// Backlight off, then the graceful reboot on a worker thread, so the main loop stays free for
// the ordered shutdown the init system asks for.
void factory_reset_reboot();
