// Pause, resume and stop of a running print (see the header). The pause-acknowledge thread only
// reads `box.pause_flag` and the print status; the board receive thread moves the flag on.
#include "printing/print_controls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "cloud/cloud_app.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"         // G_PrintingCancel, foreign_Cancel_flag
#include "machine/print/print_layer_step.h"  // PAUSE_FLAG_*
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_stop.h"
#include "machine/print/standby.h"  // standby_showing_hidden
#include "printing/printing_widgets.h"
#include "printing/ui_printing.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"

namespace {
std::atomic<int> s_ack_threads{0};
msgbox_ref_t s_pause_question;  // the "Pause printing?" box while it is open

int spawn_worker(void *(*fn)(void *)) {
    return worker_thread_start("pause acknowledge", fn);
}

bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

void pause_box_show(bool show) {
    pr_show(g_ui_printing.cont_Pause, show);
}

void *EventsInit_ThreadPauseHandler(void *) {
    thread_name_set("pause-ack");
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ pause ] handler thread start, pause_flag=%d, timeout=%d(x10s)\n",
                   box.pause_flag.load(), PAUSE_ACK_TRIES);
    int ticks = 0, tries = PAUSE_ACK_TRIES, request_tries = PAUSE_REQUEST_TRIES, times = 0;
    PauseAckStep last = PauseAckStep::Wait;
    for (;;) {
        sleep_us(100000);
        if (G_ThreadExitFlag.load()) break;  // the board link closes with the program
        ++ticks;
        int flag = box.pause_flag.load();
        PauseAckStep step =
            pause_ack_step(flag, G_EnumZVQDLPPrintPrintStatus.load(), G_PrintingCancel.load() == 1,
                           ticks, flag == PAUSE_FLAG_REQUEST ? request_tries : tries);
        if (step == PauseAckStep::Wait) continue;
        last = step;
        if (step == PauseAckStep::End || step == PauseAckStep::Abandon) break;
        if (step == PauseAckStep::BoardSilent) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ pause ] REQUEST: no 0x08 ack after %d resends, the board does not "
                           "answer: print stopped\n",
                           PAUSE_REQUEST_TRIES);
            print_error_stop_print_(lv_i18n_get_text("mcu_error"),
                                    lv_i18n_get_text("mcu_error_info"), PRINT_CAUSE_ERROR);
            break;
        }
        if (step == PauseAckStep::ResendRequest) {
            --request_tries;
            log_printf_lvl(LOG_LEVEL_DEBUG,
                           "[ pause ] REQUEST: no 0x08 ack, resend PrintPause(0x02), left=%d\n",
                           request_tries);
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
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ pause ] wait loop end, pause_flag=%d, times=%d, timeout left=%d\n", flag,
                   times, tries);
    // The paused light and the stopped print time only for a pause the board carried out or
    // acknowledged: a resume, a stop or the print's end overtook the others.
    if (last == PauseAckStep::GiveUp || (last == PauseAckStep::End && flag == PAUSE_FLAG_PASUED)) {
        PresetLights(5);
        ui_async_print_time_timer_pause();
    }
    ui_dispatch([] { async_pause_handler_finish_impl(); });
    s_ack_threads.fetch_sub(1);
    return nullptr;
}

// The pause could not be followed up: the board is told to go on and the screen shows the
// print running again.
void undo_pause(int err) {
    log_printf_lvl(LOG_LEVEL_ERROR, "[ pause ] acknowledge thread not created (%d), pause undone\n",
                   err);
    box.pause_flag = PAUSE_FLAG_NONE;
    // No transition leads from PAUSEING back to PRINTING: the undo forces it, and only while
    // nothing else moved the status on. Nothing was sent to the board yet.
    if (G_EnumZVQDLPPrintPrintStatus.load() == PAUSEING) zvq_dlp_print_force_status(PRINTING);
    ui_printing_set_pause_button(0);
    ui_printing_set_btn_pause_disable(0);
    async_pause_handler_finish_impl();
    ui_async_error_box(lv_i18n_get_text("Notice"), lv_i18n_get_text("pause_failed"),
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, 0);
}

// The history end state of a stop that did not come from the engine.
int stop_history_state() {
    return print_state_get_error_cause() == PRINT_CAUSE_FOREIGN_BODY ? ePRINT_ERROR : ePRINT_CANCEL;
}
}  // namespace

int (*pause_ack_thread_spawn)(void *(*fn)(void *)) = spawn_worker;

PauseAckStep pause_ack_step(int flag, int print_status, bool cancelled, int ticks, int tries_left) {
    // A stop, a resume or the end of the print makes the wait pointless.
    if (cancelled || (print_status != PAUSEING && print_status != PAUSED))
        return PauseAckStep::Abandon;
    if (flag != PAUSE_FLAG_REQUEST && flag != PAUSE_FLAG_ING) return PauseAckStep::End;
    if (flag == PAUSE_FLAG_ING && ticks > PAUSE_ING_RESEND_TICKS)
        return tries_left - 1 < 0 ? PauseAckStep::GiveUp : PauseAckStep::ResendIng;
    if (flag == PAUSE_FLAG_REQUEST && ticks > PAUSE_REQUEST_RESEND_TICKS)
        return tries_left - 1 < 0 ? PauseAckStep::BoardSilent : PauseAckStep::ResendRequest;
    return PauseAckStep::Wait;
}

bool pause_ack_thread_running() {
    return s_ack_threads.load() > 0;
}

void async_pause_handler_finish_impl() {
    pause_box_show(false);
    status_bar_opa(255);
}

void ui_printing_pause_start_impl() {
    if (!zvq_dlp_print_set_status(PRINTING, PAUSEING)) {
        // A pause on its way stands: a resume asked for after it no longer follows it.
        if (G_EnumZVQDLPPrintPrintStatus.load() == PAUSEING && print_resume_kept_drop()) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ pause ] pausing already: the resume asked for meanwhile dropped\n");
            return;
        }
        log_printf_lvl(LOG_LEVEL_INFO, "[ pause ] not printing (status %d), pause ignored\n",
                       G_EnumZVQDLPPrintPrintStatus.load());
        return;
    }
    // A resume kept for an earlier pause (its print stopped before the pause landed) is none of
    // this one's.
    print_resume_kept_drop();
    status_bar_opa(TOPBAR_DIMMED_OPA);
    ui_printing_set_pause_button(1);
    ui_printing_set_btn_pause_disable(1);
    pause_box_show(true);
    box.pause_flag = PAUSE_FLAG_REQUEST;
    // The thread first, then the request: a refused thread is undone before the board or the
    // print loop can act on the pause (the thread's first look comes 100 ms later).
    s_ack_threads.fetch_add(1);
    int err = pause_ack_thread_spawn(EventsInit_ThreadPauseHandler);
    if (err != 0) {
        s_ack_threads.fetch_sub(1);
        errno = err;
        perror("创建线程失败");
        undo_pause(err);
        return;
    }
    PrintPause(2);
}

void ui_printing_pause_start() {
    ui_dispatch([] { ui_printing_pause_start_impl(); });
}

print_resume_t printing_pause_resume() {
    log_printf_lvl(LOG_LEVEL_INFO, "[printing] resume print from pause.\n");
    const print_resume_t r = print_resume_request();
    if (r == print_resume_t::Refused)
        log_printf_lvl(LOG_LEVEL_WARN, "[printing] resume refused: the status is %d, not PAUSED\n",
                       G_EnumZVQDLPPrintPrintStatus.load());
    return r;
}

void printing_stop_event() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s: %d ]确认停止打印\n", __func__, __LINE__);
    // The stop reaches the print (or its start) here; only the screens wait for the UI lock.
    if (print_stop_request(stop_history_state())) {
        const uint64_t hold = hw_owner_hold_id(HW_PRINT);
        int end = int(time(nullptr));
        his_file_edit([&](FileRecord &r) { r.end_time = end; });
        drel_ota_mark_cancel(0);
        // Shown later only while the stop still stands: the print's own end may come first.
        ui_dispatch_nowait([hold] {
            if (G_EnumZVQDLPPrintPrintStatus.load() == STOP_HAND ||
                (hold != 0 && hw_owner_hold_id(HW_PRINT) == hold))
                ui_printing_show_stopping_shade();
        });
        return;
    }
    ui_dispatch_nowait([] {
        int now = G_EnumZVQDLPPrintPrintStatus.load();
        if (now == COMPLETE) {
            // Nothing is left to stop: the page is closed as its OK does, so the printer is
            // idle for the next print.
            log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 停止: 列印已完成, 关闭完成页\n");
            print_complete_close();
            return;
        }
        // The print's own end is under way (or over): it is left to finish as it is.
        log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 停止: no print under way (status %d)\n", now);
    });
}

void printing_confirm_stop() {
    // A question answered after its print ended must not stop the next one, nor end one again.
    if (!print_stop_request(ePRINT_CANCEL)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 停止键确认: no print under way\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 使用者确认停止列印 (停止键)\n");
    ui_dispatch([] { ui_printing_show_stopping_shade(); });
    drel_ota_mark_cancel(0);
}

void screen_Printing_imgbtn_3_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ printing ] 暂停/恢复键按下\n");
    lv_obj_t *btn = lv_event_get_target(e);
    if (lv_obj_has_state(btn, LV_STATE_CHECKED)) {
        printing_pause_resume();
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 请求暂停列印, 弹确认窗\n");
    int slot = message_box_create(lv_i18n_get_text("Pause"), lv_i18n_get_text("sentence_49"),
                                  nullptr, lv_i18n_get_text("Cancel"), lv_i18n_get_text("Confirm"),
                                  nullptr, Printing_pause_confirm_event_handler, nullptr, nullptr);
    if (slot < 0) return;
    s_pause_question = message_box_ref(slot);
}

void print_control_questions_close() {
    if (message_box_close_ref(s_pause_question))
        log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 列印已结束, 关闭暂停确认窗\n");
    ui_printing_t &u = g_ui_printing;
    if (!pr_shown(u.cont_End)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 列印已结束, 关闭停止确认窗\n");
    pr_show(u.cont_End, false);
    // Under the stopping shade the bar stays dimmed until the screen goes.
    if (!pr_shown(u.stopping_shade)) status_bar_opa(255);
}

void Printing_pause_confirm_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    ui_printing_pause_start();
}

void screen_Printing_imgbtn_4_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] stop question open\n");
    pr_show(g_ui_printing.cont_End, true);
    status_bar_opa(TOPBAR_DIMMED_OPA);
}

void screen_Printing_btn_13_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    // A file the stream could not read leaves only the way out.
    if (box.print_error.load() == 1) return;
    pr_show(g_ui_printing.cont_End, false);
    status_bar_opa(255);
}

void printing_confirm_stop_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    printing_confirm_stop();
}

void screen_Printing_btn_39_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    // A box left open after its print ended must not stop the next one, nor end one again.
    if (!print_stop_request(stop_history_state())) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 警告弹窗停止键: no print under way\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 警告弹窗 (异物/温度) 确认停止列印\n");
    drel_ota_mark_cancel(0);
    foreign_Cancel_flag = 1;
    standby_showing_hidden();
}
