// Private network namespaces for the tests that run real network daemons: whether the tools
// and namespaces are there, and a namespace the calling thread enters and leaves again.
#pragma once

// The program at `path` exists and may be run.
bool tool_installed(const char *path);
// A private network namespace may be made here (containers without the right refuse it).
bool net_namespaces_allowed();

// Moves the calling thread into a fresh network namespace; the processes it starts follow it.
// Only that thread moves: the tests that use it keep the network calls on the test's thread.
// Back to the namespace it came from when destroyed.
class NetNamespace {
  public:
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace &) = delete;
    NetNamespace &operator=(const NetNamespace &) = delete;

    bool entered() const { return entered_; }

  private:
    int home_fd_ = -1;
    bool entered_ = false;
};
