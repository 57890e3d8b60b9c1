// The file work of the error-log export, without a shell: the copy of the collected files
// into a folder on the stick and the tar.gz of the text logs, both in-process. Collected
// paths are data only; sources are opened without following symlinks and must be regular
// files, and every target is created below the folder given.
#pragma once
#include <string>
#include <vector>

#include "cloud/log_export.h"

// Copies every entry to `dest` (logical) + its logical path (leading slash dropped), making
// the folders on the way; a folder on the way that is a symlink or a file is refused. The
// number of entries not copied (each logged).
int log_export_copy_tree(const std::vector<log_export_entry_t> &entries, const std::string &dest);

// Writes the entries into a new gzip'd (level 1) tar at the real path `archive` (an open
// descriptor of it, `fd`), members named by their logical paths without the leading slash.
// An entry that cannot be read is logged and left out. The number of members written, or -1
// when the archive itself failed.
int log_export_write_targz(const std::vector<log_export_entry_t> &entries, int fd);

// A private folder (mode 0700) below /tmp holding one new empty file for the archive: its
// real path and open descriptor. False when either cannot be made (logged).
struct log_export_tmp_t {
    std::string dir, file;
    int fd = -1;
};
bool log_export_tmp_make(log_export_tmp_t *t);
// Closes and removes the file and its folder.
void log_export_tmp_remove(log_export_tmp_t *t);
