// Shared between the line writer (log.cpp) and the flash copy (log_persist.cpp); no other unit
// includes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Creates `dir` (mode 0755) and any missing parents. Returns 0, or the errno of the failure
// ("exists" is no failure).
int log_make_dir(const std::string &dir);

// Writes `v` in decimal to `out` (room for 20 characters), without a terminator; returns the
// count written. Signal-safe.
size_t log_format_u64(char *out, uint64_t v);

// Reports a failure of the log machinery on standard error, once while `*done` is unset.
void log_report_once(bool *done, const char *what, const char *path, int err);

// Closes the flash copy and forgets the stream's state; the paths are taken anew from the
// device root and the next flush reloads the state file.
void log_persist_reset();
