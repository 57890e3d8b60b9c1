// Shared pieces of the remote-view and UI-automation hooks: the name rule for files a command
// names, path joining, and the hooks' private folder "/mnt/.ui_hooks" (mode 0700, owned by
// the program) in which the command file, recordings, screenshots and UI dumps live; every
// file there is opened relative to the folder with O_NOFOLLOW.
#pragma once
#include <sys/types.h>

#include <cstddef>

inline constexpr const char *VNC_HOOKS_DIR = "/mnt/.ui_hooks";  // logical path

// 0 when `name` is a safe file name: not empty, not beginning with "-", not "." or "..", no
// "/", backslash or "..". Else -1.
int vnc_util_is_safe_path(const char *name);
// `folder`, "/" and `name` into `out`: 0, or -1 when it does not fit or an argument is null.
int vnc_util_path_join(char *out, size_t size, const char *folder, const char *name);

// Makes (mode 0700) and opens the private folder; refuses a link or a folder of another
// owner. 0 or -1 (logged). Any thread.
int vnc_private_dir_open();
void vnc_private_dir_close();
// Opens `name` (a safe name) in the private folder with O_NOFOLLOW: the descriptor, or -1.
int vnc_private_open(const char *name, int flags, mode_t mode);
// Renames `from` to `to` inside the private folder: 0 or -1.
int vnc_private_rename(const char *from, const char *to);
