// The scheduler state of the program's own threads, for the logs of long-lived threads.
#pragma once

// Logs the scheduler state of one of this process's threads (kernel thread id).
void Main_GetThreadState(int tid);
// Description of a /proc state letter and its log level; null for an unknown letter.
const char *thread_state_text(char state, int *level);
