// Opening files that came from outside the program (a USB stick, an update folder): a FIFO,
// socket or device put there under a file's name must neither stall the reader nor be read.
#pragma once
#include <cstdio>
#include <string>

// The regular file at `real_path` (dev_path already applied) opened read-only: its descriptor,
// or -1 when it is missing, unreadable or no regular file (errno set). Never waits.
int regular_file_fd(const std::string &real_path);
// The same as a stream, fopen's read `mode` ("r", "rb"); nullptr on the same failures.
FILE *regular_file_open(const std::string &real_path, const char *mode);
