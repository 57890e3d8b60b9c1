// Names the calling thread after its job, so that top, perf and /proc/PID/task/*/comm tell the
// program's threads apart (bench/idle_cpu.sh prints CPU time by these names).
#pragma once

// Longest name the kernel keeps (the rest is cut off).
inline constexpr unsigned kThreadNameMax = 15;

// Names the calling thread `name` (cut to kThreadNameMax characters). The main thread keeps
// the program's name: it is the process's name too.
void thread_name_set(const char *name);
