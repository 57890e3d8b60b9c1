// The starts held by a box about the hardware (see the header).
#include "machine/print/print_start_hold.h"

#include <mutex>

#include "base/log.h"

namespace {
std::mutex s_m;
std::string s_title;
}  // namespace

void print_start_hold_set(const std::string &title) {
    std::lock_guard<std::mutex> lk(s_m);
    // Repeating the title that already holds changes nothing and logs nothing. A different
    // non-empty title replaces the old one, as a single title is kept.
    if (s_title == title) return;
    if (title.empty())
        log_printf_lvl(LOG_LEVEL_INFO, "[ print ] starts no longer held: the \"%s\" box answered\n",
                       s_title.c_str());
    else
        log_printf_lvl(LOG_LEVEL_INFO, "[ print ] starts held until the \"%s\" box is answered\n",
                       title.c_str());
    s_title = title;
}

std::string print_start_hold() {
    std::lock_guard<std::mutex> lk(s_m);
    return s_title;
}

bool print_start_held(const char *by) {
    // Takes a copy under the lock, so the refusal is logged with s_m free. Locking s_m here as
    // well would deadlock, since std::mutex is not recursive.
    std::string title = print_start_hold();
    if (title.empty()) return false;
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ print ] start from %s refused: the \"%s\" box asks to act on the printer\n",
                   by, title.c_str());
    return true;
}
