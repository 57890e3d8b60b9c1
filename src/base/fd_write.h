// Writing a whole buffer to a descriptor: write(2) may take only part of it, and a signal may
// interrupt it before anything is written.
#pragma once
#include <cstddef>

// Writes all `n` bytes of `data` to `fd`, retrying after EINTR. False on an error (errno set)
// or when the descriptor takes nothing (ENOSPC). `written`, when given, holds the bytes that went.
// Async-signal-safe: it only calls write(2).
bool fd_write_all(int fd, const void *data, size_t n, size_t *written = nullptr);
