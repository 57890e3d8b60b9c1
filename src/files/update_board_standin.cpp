// Stand-in of the update screen's progress bar: remembers the value.
#include "files/update_board_standin.h"

#include <atomic>

namespace {
std::atomic<int> g_progress{-1};
}
void ui_update_set_progress(int percent) {
    g_progress = percent;
}
int ui_update_last_progress() {
    return g_progress.load();
}
