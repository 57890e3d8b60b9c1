// Device root for path translation; written once at start-up, read by every thread after.
#include "base/dev_path.h"

namespace {
std::string g_root;

// The process table stays the kernel's on a desktop too: the processes the program starts run
// on this machine, not below the root.
bool process_table(std::string_view p) {
    return p == "/proc" || (p.size() > 6 && p.starts_with("/proc/") && p[6] >= '0' && p[6] <= '9');
}

bool passes_unchanged(std::string_view p) {
    return p.empty() || p.front() != '/' || p.starts_with("/proc/self/") || p == "/proc/meminfo" ||
           p == "/dev/urandom" || p == "/dev/null" || process_table(p);
}
}  // namespace

void dev_root_set(std::string_view root) {
    g_root.assign(root);
    while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
    if (g_root == "/") g_root.clear();
}

const std::string &dev_root() {
    return g_root;
}

bool dev_root_is_set() {
    return !g_root.empty();
}

std::string dev_path(std::string_view abs) {
    if (g_root.empty() || passes_unchanged(abs)) return std::string(abs);
    std::string out;
    out.reserve(g_root.size() + abs.size());
    out += g_root;
    out += abs;
    return out;
}
