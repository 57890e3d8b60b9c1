// The status-driven print loop, the end of a print and its stop sequence, all on the
// printing thread (its only caller, so the stop never runs twice for one print).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "core/config.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"  // layer_skip_operate
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_pause.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_layer_step.h"
#include "machine/print/print_params.h"
#include "machine/print/print_resume.h"
#include "machine/print/print_resume_file.h"
#include "machine/print/print_prepare.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"
#include "machine/print/print_timelapse.h"
#include "machine/print/print_waits.h"
#include "machine/print/print_zonal.h"
#include "machine/print/standby.h"

namespace {
int s_seen_status = -1;

// Layers the board exposed: all of them once the print completed, else those before the layer
// it was last told (that one may not have finished).
int layers_printed(int state) {
    int total = int(ZVQDLPMain_GetTotalLayer());
    if (state == ePRINT_COMPLETE) return total;
    int told = int(VXM_Main_Obj.CurrentLayerNumber);
    return told > 1 ? (told - 1 < total ? told - 1 : total) : 0;
}

void remove_resume_record() {
    std::string path = dev_path(RESUME_PRINT_DATA_PATH);
    if (remove(path.c_str()) == 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[ resume print ] 列印收尾, 已清除续打资料档\n");
    else if (errno != ENOENT)
        log_printf_lvl(LOG_LEVEL_WARN, "[ resume print ] 清除续打资料档失败 %s: %s\n",
                       RESUME_PRINT_DATA_PATH, strerror(errno));
    remove(dev_path(RESUME_PRINT_DATA_TMP).c_str());
    resume_file_id_remove();
}

void terminate_handshake() {
    for (int send = 1; send <= PRINT_TERMINATE_SENDS; ++send) {
        if (send > 1)
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ StopPrint ] 打印结束命令没回复, 重发 PrintTerminated (第 %d 次)\n",
                           send - 1);
        PrintTerminated(1);
        for (int poll = 0; poll < terminate_polls_after_send(send); ++poll) {
            if (box.end_as_flag.load() == 1) {
                box.end_as_flag = 0;
                return;
            }
            sleep_ms(10);
        }
    }
}

void wait_termination_done() {
    for (int poll = 0; poll < PRINT_END_POLLS; ++poll) {
        if (box.end_flag.load() == 1) return;
        if (print_exit_requested()) {
            // The board's report would come after the link is closed: the stop goes on.
            log_printf_lvl(LOG_LEVEL_INFO, "[ StopPrint ] 程式结束中, 不等 MCU 回报打印终止完成\n");
            return;
        }
        sleep_ms(100);
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ StopPrint ] MCU 未回报打印终止完成 (%d ms), 继续收尾\n",
                   PRINT_END_POLLS * 100);
}

void outcome_signals(int state) {
    if (state == ePRINT_COMPLETE) {
        // The print is over: its total is what it took, not the last estimate, for the
        // completion page, the LAN status and the cloud alike.
        int used = int(print_time_used.load());
        print_state_set_time(used, used);
        print_events.beep_event(2, 500000, 2500);
        print_events.dripping_timer_show_start();
        print_events.ui_printing_set_status(UI_PRINT_STATUS_FINISHED);
        PresetLights(2);
    } else if (state == ePRINT_ERROR) {
        print_events.beep_event(3, 0, 0);
        PresetLights(0);
        print_events.ui_printing_show_error(nullptr);
    } else {
        status_light_set(Config.Status_Light);
    }
}

void end_of_print() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]\n", __func__, __LINE__);
    log_printf_lvl(LOG_LEVEL_INFO, "[ print_loop ] STOP_HAND\n");
    if (his_file_state() == ePRINT_CANCEL) {
        print_events.ui_async_status_bar_opa(76);
        print_events.ui_printing_set_status(UI_PRINT_STATUS_STOPPING);
    }
    VXM_Main_Obj.manual_finish_flag = true;
    ZVQDLPPrint_StopPrint();
    log_printf_lvl(LOG_LEVEL_INFO, "[ print_loop ] STOP_HAND 已结束打印\n");
    print_events.ui_printing_set_finish_button_style();
    print_events.ui_async_print_time_timer_stop();
    fan_state = 0;
    zonal_test_end("print loop end");
    if (timelapse_dripping_pending())
        log_printf_lvl(LOG_LEVEL_INFO, "[ StopPrint ] 滴液缩时还在录, 腔体灯留到录完再关\n");
    else
        print_events.ui_light_set(false);
    ShowPreviewThread_stop = 1;
    for (int i = 0; i < 60 && ShowPreviewThread_running.load() == 1; ++i) sleep_ms(10);
    bool completed = his_file_state() == ePRINT_COMPLETE;
    zvq_dlp_print_force_status(completed ? COMPLETE : IDLE);
    print_events.ui_async_ui_update_timer_stop();
    if (!completed) ui_dispatch([] { print_events.async_print_stoped_screen_jump(); });
}
}  // namespace

void ZVQDLPPrint_StopPrint() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ StopPrint ] 结束打印中\n");
    // The board ends its job, and with it the UV, before anything waits on the camera: a camera
    // that hangs holds up only the video's last frame, within its bound.
    zvq_dlp_print_set_status(STOP_HAND, STOPING);
    terminate_handshake();
    wait_termination_done();
    print_timelapse_on_print_done();
    remove_resume_record();
    if (foreign_Cancel_flag == 1) motor_auto_lift("[ StopPrint ] the foreign object's lift", 100);
    print_events.print_high_fail_risk_msgbox_destroy();
    print_events.ui_async_close_foreign_notice();
    print_events.ui_async_close_print_questions();
    int state = his_file_state();
    const int done = layers_printed(state);
    // The screen and the LAN status showed the layer last told; from now on they name the last
    // one done, as the history row and the cloud's end report do.
    print_events.ui_printing_set_layer(done, int(ZVQDLPMain_GetTotalLayer()));
    if (!g_zonal_exposure_test) {
        int reason = 0;
        if (state == ePRINT_ERROR) {
            print_error_cause_t cause = print_state_get_error_cause();
            reason = cause != PRINT_CAUSE_OK ? cause : PRINT_CAUSE_ERROR;
        }
        print_history_wait_begun();  // the outcome goes into the row, not before it
        // The time the print took, not the printing screen's last refresh of it.
        his_file_set_time(int(print_time_used.load()));
        print_events.print_history_finalize(state, done, reason);
    }
    outcome_signals(state);
    print_timelapse_finish(state == ePRINT_COMPLETE);
    if (!exposure_lcd_control(0))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ StopPrint ] FPGA 不可用, 黑场未送出\n");
    box.end_flag = 0;
    {
        ReaderLock lock;
        G_Reader.Close(&G_Reader);
    }
    zvq_dlp_print_set_status(STOPING, STOPPED);
    // Before the end flag: the reports of the end carry the print's own figures.
    print_report_end(done, true);
    print_events.drel_ota_set_flag(0x200, 0x100);
    fan_state = 0;
    fan_en(0, light_state, 0);
    sleep_ms(10);
    print_events.ui_heater_set(0);
    print_heat_profile_reset();
    print_stir_reset();
    s_prepare_stages = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ StopPrint ] 关加热\n");
    sleep_ms(10);
    Set_Status_Sync();
    print_local_copy_remove("the print ended");
    ui_dispatch([] { standby_showing_hidden(); });
    if (G_PrintingCancel.load()) G_PrintingCancel = 0;
}

void ZVQDLPPrint_PrintLoop() {
    int s = G_EnumZVQDLPPrintPrintStatus.load();
    if (s != s_seen_status) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ print_loop ] status = %s(%d)\n",
                       zvq_dlp_print_status_name(s), s);
        s_seen_status = s;
    }
    switch (s) {
        case IDLE:
            print_status_wait_change(IDLE, 1000);
            break;
        case PREPARE_PRINT:
        case RESUME_PRINT:
            if (s == PREPARE_PRINT) {
                log_printf_lvl(LOG_LEVEL_INFO, "[ print_loop ] 打印前准备\n");
                preparationBeforePrinting();
            } else {
                log_printf_lvl(LOG_LEVEL_INFO, "[ print_loop ] 断电续打 - 打印前准备\n");
                start_resume_print();
            }
            if (print_exit_requested()) break;  // the printing thread leaves at its next pass
            if (G_PrintingCancel.load() == 1) {
                zvq_dlp_print_force_status(STOP_HAND);
                break;
            }
            // The history row is whole before the first layer is told.
            print_history_wait_begun();
            sleep_ms(10);
            zvq_dlp_print_set_status(s, PRINTING);
            print_time_used = 0;
            print_events.ui_async_print_time_timer_start();
            break;
        case PRINTING:
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ print_loop ] 正在打印中...\n");
            print_events.ui_printing_set_pause_button(0);
            Printting();
            break;
        case PAUSEING:
            log_printf_lvl(LOG_LEVEL_INFO, "[ %s:%d ] 正在暂停中...\n", __func__, __LINE__);
            zvq_dlp_print_set_status(PAUSEING, PAUSED);
            print_events.ui_async_print_time_timer_pause();
            // A resume asked for while the pause was on its way goes on now.
            print_resume_kept_run();
            break;
        case PAUSED:
            print_status_wait_change(PAUSED, 1000);
            print_events.ui_printing_set_btn_pause_disable(0);
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ print_loop ] 等待恢复中\n");
            break;
        case RESUMING:
            log_printf_lvl(LOG_LEVEL_INFO, "[ print_loop ] 恢复打印中.........\n");
            zvq_dlp_print_set_status(RESUMING, PRINTING);
            print_events.ui_async_print_time_timer_resume();
            sleep_ms(10);
            PresetLights(240);
            sleep_ms(10);
            Led_PrintProgress();
            break;
        case STOP_HAND:
            end_of_print();
            break;
        default:
            break;
    }
}

int skip_layer(int n) {
    int total = int(ZVQDLPMain_GetTotalLayer());
    for (int i = 1; i <= n; ++i) {
        if (print_exit_requested()) return i - 1;
        int def, rc = 0;
        int64_t at;
        {
            ReaderLock lock;
            def = Get_Layer_Definition();
            if (def >= 0) rc = layer_skip_operate();
            at = G_Reader.FTell(&G_Reader);
        }
        if (def < 0 || rc < 0) {
            // Skipping on past a broken layer would resume at the wrong height.
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ skip layer ] layer %d / %d unreadable (layer_def=%d, walk=%d)\n", i,
                           total, def, rc);
            return i - 1;
        }
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ skip layer ] %d / %d, ftell: %lld\n", i, total,
                       (long long)at);
    }
    return n < 0 ? 0 : n;
}
