// The resume rule of every source (see the header). The kept mark and the status it was kept in
// are looked at under one lock, so a resume that sees the pause still on its way is found by the
// print loop's look after it lands, and one that comes after the landing resumes at once.
#include "machine/print/print_pause.h"

#include <mutex>

#include "base/log.h"
#include "machine/board/board_commands.h"  // PrintPause
#include "machine/board/board_replies.h"   // box
#include "machine/print/print_events.h"
#include "machine/print/print_layer_step.h"  // PAUSE_FLAG_NONE
#include "machine/print/print_status.h"

namespace {
std::mutex s_lock;
bool s_kept = false;  // under s_lock

// After PAUSED -> RESUMING: the screen, the pause handshake's flag and the board's command.
void resume_carry_out() {
    print_events.ui_printing_set_btn_pause_disable(1);
    print_events.ui_printing_set_pause_button(0);
    box.pause_flag = PAUSE_FLAG_NONE;
    PrintPause(0);
}
}  // namespace

print_resume_t print_resume_request() {
    {
        std::lock_guard<std::mutex> lk(s_lock);
        if (G_EnumZVQDLPPrintPrintStatus.load() == PAUSEING) {
            s_kept = true;
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[printing] resume kept: the pause is on its way, resumed once it has "
                           "landed\n");
            return print_resume_t::Kept;
        }
        if (!zvq_dlp_print_set_status(PAUSED, RESUMING)) return print_resume_t::Refused;
    }
    resume_carry_out();
    return print_resume_t::Resumed;
}

bool print_resume_kept_drop() {
    std::lock_guard<std::mutex> lk(s_lock);
    const bool was = s_kept;
    s_kept = false;
    return was;
}

void print_resume_kept_run() {
    {
        std::lock_guard<std::mutex> lk(s_lock);
        if (!s_kept) return;
        s_kept = false;
        if (!zvq_dlp_print_set_status(PAUSED, RESUMING)) {
            log_printf_lvl(LOG_LEVEL_INFO, "[printing] kept resume dropped: the status is %s\n",
                           zvq_dlp_print_status_name(G_EnumZVQDLPPrintPrintStatus.load()));
            return;
        }
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[printing] the pause has landed: the kept resume goes on\n");
    resume_carry_out();
}
