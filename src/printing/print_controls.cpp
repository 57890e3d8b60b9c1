// Pause, resume and stop of a running print (see the header). The pause-acknowledge thread only
// reads `box.pause_flag`; the board receive thread moves it on. Widget work is a stand-in.
#include "printing/print_controls.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "base/log.h"
#include "cloud/cloud_app.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_job.h"         // G_PrintingCancel
#include "machine/print/print_layer_step.h"  // PAUSE_FLAG_*
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "printing/ui_printing.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"

namespace {
std::atomic<int> s_ack_threads{0};

// Stand-ins of the printing screen's pausing box and stopping shade.
void pausing_box_show(bool show) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing screen ] pausing box %d\n", show ? 1 : 0);
}
void stopping_shade_show() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing screen ] stopping shade shown\n");
}

void async_pause_handler_finish_impl() {
    pausing_box_show(false);
    status_bar_opa(255);
}

void *EventsInit_ThreadPauseHandler(void *) {
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ pause ] handler thread start, pause_flag=%d, timeout=%d(x10s)\n",
                   box.pause_flag.load(), PAUSE_ACK_TRIES);
    int ticks = 0, tries = PAUSE_ACK_TRIES, times = 0;
    for (;;) {
        int flag = box.pause_flag.load();
        if (flag != PAUSE_FLAG_REQUEST && flag != PAUSE_FLAG_ING) break;
        sleep_us(100000);
        ++ticks;
        PauseAckStep step = pause_ack_step(box.pause_flag.load(), ticks, tries);
        if (step == PauseAckStep::End) break;
        if (step == PauseAckStep::Wait) continue;
        if (step == PauseAckStep::ResendRequest) {
            log_printf_lvl(LOG_LEVEL_DEBUG,
                           "[ pause ] REQUEST: no 0x08 ack, resend PrintPause(0x02) (no timeout in "
                           "this phase)\n");
        } else {
            --tries;
            log_printf_lvl(LOG_LEVEL_DEBUG,
                           "[ pause ] ING: no 0x09 ack, resend PrintPause(0x02), timeout left=%d\n",
                           tries);
        }
        PrintPause(2);
        ++times;
        ticks = 0;
        if (step == PauseAckStep::GiveUp) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ pause ] ING timeout (~200s), give up waiting MCU ack\n");
            break;
        }
    }
    int flag = box.pause_flag.load();
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ pause ] wait loop end, pause_flag=%d, times=%d, timeout left=%d\n", flag,
                   times, tries);
    // A resume that ended the wait must not get the pause light or a stopped time counter.
    if (flag != PAUSE_FLAG_NONE) {
        PresetLights(5);
        ui_async_print_time_timer_pause();
    }
    ui_dispatch([] { async_pause_handler_finish_impl(); });
    s_ack_threads.fetch_sub(1);
    return nullptr;
}

void start_ack_thread() {
    s_ack_threads.fetch_add(1);
    pthread_t t;
    int err = pthread_create(&t, nullptr, EventsInit_ThreadPauseHandler, nullptr);
    if (err != 0) {
        s_ack_threads.fetch_sub(1);
        errno = err;
        perror("创建线程失败");
        log_printf_lvl(LOG_LEVEL_ERROR, "[ pause ] acknowledge thread not created (%d)\n", err);
        return;
    }
    pthread_detach(t);
}

// The history end state of a stop that did not come from the engine.
int stop_history_state() {
    return print_state_get_error_cause() == PRINT_CAUSE_FOREIGN_BODY ? ePRINT_ERROR : ePRINT_CANCEL;
}
}  // namespace

PauseAckStep pause_ack_step(int flag, int ticks, int tries_left) {
    if (flag == PAUSE_FLAG_ING && ticks > PAUSE_ING_RESEND_TICKS)
        return tries_left - 1 < 0 ? PauseAckStep::GiveUp : PauseAckStep::ResendIng;
    if (flag == PAUSE_FLAG_REQUEST && ticks > PAUSE_REQUEST_RESEND_TICKS)
        return PauseAckStep::ResendRequest;
    if (flag != PAUSE_FLAG_REQUEST && flag != PAUSE_FLAG_ING) return PauseAckStep::End;
    return PauseAckStep::Wait;
}

bool pause_ack_thread_running() {
    return s_ack_threads.load() > 0;
}

void ui_printing_pause_start_impl() {
    if (!zvq_dlp_print_set_status(PRINTING, PAUSEING)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ pause ] not printing (status %d), pause ignored\n",
                       G_EnumZVQDLPPrintPrintStatus.load());
        return;
    }
    status_bar_opa(76);
    ui_printing_set_pause_button(1);
    ui_printing_set_btn_pause_disable(1);
    pausing_box_show(true);
    box.pause_flag = PAUSE_FLAG_REQUEST;
    PrintPause(2);
    start_ack_thread();
}

void ui_printing_pause_start() {
    ui_dispatch([] { ui_printing_pause_start_impl(); });
}

void printing_pause_resume() {
    log_printf_lvl(LOG_LEVEL_INFO, "[printing] resume print from pause.\n");
    ui_dispatch([] {
        ui_printing_set_btn_pause_disable(1);
        ui_printing_set_pause_button(0);
    });
    box.pause_flag = PAUSE_FLAG_NONE;
    PrintPause(0);
    if (!zvq_dlp_print_set_status(PAUSED, RESUMING))
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[printing] resume sent while the status is %d, not PAUSED\n",
                       G_EnumZVQDLPPrintPrintStatus.load());
}

void printing_stop_event() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s: %d ]确认停止打印\n", __func__, __LINE__);
    int state = stop_history_state();
    int now = int(time(nullptr));
    his_file_edit([&](FileRecord &r) {
        r.fileState = state;
        r.end_time = now;
    });
    G_PrintingCancel = 1;
    ui_dispatch([] {
        zvq_dlp_print_force_status(STOP_HAND);
        status_bar_opa(76);
        if (ui_printing_exists()) stopping_shade_show();
    });
    drel_ota_mark_cancel(0);
}

void printing_confirm_stop() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 使用者确认停止列印 (停止键)\n");
    his_file_set_state(ePRINT_CANCEL);
    G_PrintingCancel = 1;
    zvq_dlp_print_force_status(STOP_HAND);
    ui_dispatch([] {
        status_bar_opa(76);
        stopping_shade_show();
        ui_printing_start_stopping_shade_timeout();
    });
    drel_ota_mark_cancel(0);
}
