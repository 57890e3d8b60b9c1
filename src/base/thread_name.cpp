// Thread names through pthread_setname_np; a failure only loses the name, so it is not logged.
#include "base/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

void thread_name_set(const char *name) {
    // A job run on the main thread (a worker started inline when no thread could be made)
    // must not rename the process.
    if (!name || syscall(SYS_gettid) == getpid()) return;
    char cut[kThreadNameMax + 1] = {};
    strncpy(cut, name, kThreadNameMax);
    pthread_setname_np(pthread_self(), cut);
}
