/*
 * Probes for namespace support with a throwaway child process, and moves one thread into a new
 * network namespace and back through a descriptor kept on the old one.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char **environ;

bool tool_installed(const char *path) {
    return access(path, X_OK) == 0;
}

bool net_namespaces_allowed() {
    if (!tool_installed("/usr/bin/unshare")) return false;
    char unshare_path[] = "/usr/bin/unshare", rn[] = "-rn", yes[] = "/bin/true";
    char *argv[] = {unshare_path, rn, yes, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, unshare_path, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // A signal can interrupt the wait; without the retry, status would stay 0 and read as a
    // successful exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

NetNamespace::NetNamespace() {
    home_fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_fd_ < 0) return;
    if (unshare(CLONE_NEWNET) != 0) {
        close(home_fd_);
        // With -1 here the destructor returns at once, as there is nothing to go back to.
        home_fd_ = -1;
        return;
    }
    entered_ = true;
}

NetNamespace::~NetNamespace() {
    if (home_fd_ < 0) return;
    if (entered_ && setns(home_fd_, CLONE_NEWNET) != 0)
        fprintf(stderr, "net namespace: back to the first one failed: %s\n", strerror(errno));
    close(home_fd_);
}
