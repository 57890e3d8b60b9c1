// The job a print hands to the motion board: the parameters from the file's header (or the
// zonal test's presets), the print-prepare handshake, the job parameters and the retract
// compensation with their resends, and the resume record. Printing thread.
#include "machine/print/print_params.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/log.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/lcd_link_fault.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_layer_step.h"
#include "machine/print/print_waits.h"
#include "machine/print/print_zonal.h"

namespace {

// A cancel, or the program's exit (the print is then left as it stands).
bool cancelled() {
    return G_PrintingCancel.load() == 1 || print_exit_requested();
}

// One send-and-wait exchange: up to `sends` sends of `send`, each looked for every 5 ms for
// 500 ms. The sends made (> 0) when acknowledged, 0 when not, -1 when the print was stopped or
// the program is exiting.
int acked_exchange(bool (*send)(), std::atomic<int> &ack, int sends, uint64_t *waited_ms,
                   bool stop_aware) {
    // `n` counts the sends made, so a first-try acknowledgement returns 1 and the callers take `n
    // - 1` as the number of resends.
    for (int n = 1; n <= sends; ++n) {
        // Cleared before the send: cleared after it, a quick acknowledgement could be wiped out
        // and the exchange would wait in vain. A late answer to send 1 that lands during send 2
        // counts for send 2, since both carry the same command.
        ack = 0;
        // The result is not looked at: a send that fails runs out its wait and is repeated like
        // one that went unanswered.
        send();
        uint64_t start = mono_ms();
        for (;;) {
            // Looked at before the stop tests, so an acknowledgement that is already in wins over
            // a cancel seen in the same pass. `waited_ms` runs from the last send only and is
            // written on success only.
            if (ack.load() == 1) {
                *waited_ms = mono_ms() - start;
                return n;
            }
            // Without `stop_aware` a cancel does not cut the exchange short; only the program's
            // exit does, through the next test.
            if (stop_aware && (cancelled() || PrintingThread_stop.load() != 0)) return -1;
            if (print_exit_requested()) return -1;
            if (mono_ms() - start >= PRINT_ACK_WAIT_MS) break;
            sleep_ms(PRINT_ACK_POLL_MS);
        }
        // The warning announces the next send, hence `n + 1`. After the last one nothing is logged
        // here: the caller reports the failure from the 0.
        if (n < sends) {
            if (stop_aware)
                log_printf_lvl(LOG_LEVEL_WARN,
                               "[ Print Para ] %s: 送出后 %dms 未收到应答, 重送 (第 %d/%d 次)\n",
                               "开印", int(PRINT_ACK_WAIT_MS), n + 1, sends);
            else
                log_printf_lvl(
                    LOG_LEVEL_WARN,
                    "[ Print Para ] 回退后补偿: 送出后 %dms 未收到应答, 重送 (第 %d 次)\n",
                    int(PRINT_ACK_WAIT_MS), n + 1);
        }
    }
    return 0;
}

// Gives the board command the `bool (*)()` shape that `acked_exchange` takes; the retract command
// below does the same.
bool send_para_cmd() {
    return SetPrintingParameters();
}
bool send_retract_cmd() {
    return SetRetractCompensation();
}

// Only index 0 of the lift and retract distances is printed, so a second stage taken from the
// header does not show in the log.
void log_print_para() {
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] 过渡层： %u\n", printPara.transitionLayerCount);
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] exposureTime = %f\n",
                   double(printPara.exposureTime));
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] printPara.bottomExposureTime = %f\n",
                   double(printPara.bottomExposureTime));
    log_printf_lvl(LOG_LEVEL_INFO,
                   " [ Print Para ] printPara.transitionLayerIntervalTimeDiffeence = %f\n",
                   double(printPara.transitionLayerIntervalTimeDiffeence));
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] 抬升前静止时间:%f\n",
                   double(printPara.restTimeBeforeLift));
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] 抬升后静止时间:%f\n",
                   double(printPara.restTimeAfterLift));
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] 回退后静止时间:%f\n",
                   double(printPara.restTimeAfterRetract));
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] 抬升距离:%f\n",
                   double(printPara.liftingDistance[0]));
    log_printf_lvl(LOG_LEVEL_INFO, " [ Print Para ] 回退距离:%f\n",
                   double(printPara.retractDistance[0]));
}

}  // namespace

// The commands go out 10 ms apart. `fan_en` takes the light's state along with the fans, so the
// current `light_state` is passed through.
void print_detection_switches_and_fans() {
    ForeignMatter_Detection_Sw(Config.Residue_Detection);
    sleep_ms(10);
    Failure_Detection_Sw(Config.Failure_Detection);
    sleep_ms(10);
    Set_Status_Sync();
    sleep_ms(10);
    fan_state = 1;
    fan_en(1, light_state, 1);
}

// Clears what the last print left in the board's reply flags. It must run before `ReadyToPrint()`:
// a `readyToPrint` still at 1 would end the wait for the board at once, and the parameters would
// go to a board that is not ready.
void ParameterInit() {
    print_state_clear_error();
    box.Exposure_Complete = 0;
    box.Layers_Num = 1;
    box.readyToPrintAck = 0;
    box.readyToPrint = 0;
    box.Move_Complete = 0;
    box.pause_flag = 0;
    box.end_flag = 0;
    box.end_as_flag = 0;
    box.print_error = 0;
    box.para_as_flag = 0;
    box.retract_comp_as_flag = 0;
    box.layer_sync_as_flag = 0;
    box.pause_stage = 0;
    read_errotime = 0;
    VXM_Main_Obj.CurrentLayerNumber = 0;
    foreign_Cancel_flag = 0;
    Cancel_flag = 0;
    VXM_Main_Obj.print_start_time = uint32_t(time(nullptr));
}

// The lock is held over the whole fill, presets included, so a reader that takes `printPara_mutex`
// sees either the old set or the new one, never header values about to be replaced.
void updatePrintPara() {
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    std::unique_lock<std::mutex> lock(printPara_mutex);
    PrintParaSt &p = printPara;
    p.total_layer = uint16_t(h.totalLayers);
    p.BottomLayerCount = h.Bottomlayers;
    p.transitionLayerCount = h.transition_layers;
    p.layerHeight = h.LayerThickness;
    p.waitingModeDuringPrinting = 0;
    p.transitionType = 0;
    p.bottomLiftDistance[0] = h.BottomLiftDist;
    p.bottomLiftDistance[1] = h.BottomLift_second_Dist;
    p.liftingDistance[0] = h.LiftDist;
    p.liftingDistance[1] = h.Lift_second_Dist;
    p.bottomRetractDistance[0] = h.BottomRetractDist;
    p.bottomRetractDistance[1] = h.BottomRetract_second_Dist;
    p.retractDistance[0] = h.RetractDist;
    p.retractDistance[1] = h.Retract_second_Dist;
    p.bottomLiftSpeed[0] = h.BottomLiftSpeed;
    p.bottomLiftSpeed[1] = h.BottomLift_second_Speed;
    p.liftingSpeed[0] = h.LiftSpeed;
    p.liftingSpeed[1] = h.Lift_second_Speed;
    p.bottomRetractSpeed[0] = h.BottomRetractSpeed;
    p.bottomRetractSpeed[1] = h.BottomRetract_second_Speed;
    p.retractSpeed[0] = h.RetractSpeed;
    p.retractSpeed[1] = h.Retract_second_Speed;
    // The presets are laid over the header's values, so this block must come after them. What it
    // does not name keeps the header's value, among them the layer count, the layer height and the
    // second stages at index 1.
    if (g_zonal_exposure_test) {
        const ui_zonal_exposure_data_t &z = zonal_exposure_data;
        // An index outside 0..3 falls back to 0: -1 and 4 both give 0, while 3 stays 3. The preset
        // index below is bounded in the same way.
        int code =
            z.number_select_index < 0 || z.number_select_index > 3 ? 0 : z.number_select_index;
        int preset =
            z.resin_select_index < 0 || z.resin_select_index > 3 ? 0 : z.resin_select_index;
        const PrintParaSt &r = z.resin_printPara[preset];
        // The odd entries of `time_data` are used: code 0 reads entry 1 and code 3 reads entry 7,
        // so the table needs at least 8 entries.
        p.exposureTime = z.time_data[2 * code + 1];
        p.bottomExposureTime = r.bottomExposureTime;
        p.restTimeAfterRetract = r.restTimeAfterRetract;
        p.transitionLayerCount = r.transitionLayerCount;
        p.bottomLiftDistance[0] = r.bottomLiftDistance[0];
        p.liftingDistance[0] = r.liftingDistance[0];
        p.bottomRetractDistance[0] = r.bottomRetractDistance[0];
        p.retractDistance[0] = r.retractDistance[0];
        p.bottomLiftSpeed[0] = r.bottomLiftSpeed[0];
        p.bottomRetractSpeed[0] = r.bottomRetractSpeed[0];
    }
    // Released before the logging, so other users of the mutex do not wait for nine log lines.
    lock.unlock();
    log_print_para();
}

// Two exchanges with different weight: without an answer to the job parameters the print is
// stopped, without one to the retract compensation it goes on.
void send_print_para() {
    updatePrintPara();
    uint64_t waited = 0;
    int sends = acked_exchange(send_para_cmd, box.para_as_flag, PRINT_PARA_SENDS, &waited, true);
    if (sends <= 0) {
        if (sends < 0) {
            if (print_exit_requested())
                log_printf_lvl(LOG_LEVEL_INFO, "[ Print Para ] %s: 程式结束中, 中止等待\n", "开印");
            else
                log_printf_lvl(LOG_LEVEL_WARN,
                               "[ Print Para ] %s: 等应答期间列印被取消/停止, 中止等待\n", "开印");
            return;
        }
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Print Para ] %s: 送了 %d 次都没有应答\n", "开印",
                       PRINT_PARA_SENDS);
        // A cancel can land after the last poll of the exchange. Looked at once more, it keeps a
        // print that is already ending from being reported as a board error.
        if (cancelled() || PrintingThread_stop.load() != 0) return;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Print Para ] 开印参数无应答 -> 停止列印\n");
        print_error_stop_print_(print_text("mcu_error"), print_text("mcu_error_info"),
                                PRINT_CAUSE_ERROR);
        return;
    }
    // The acknowledgement is used up here, so it cannot be taken for the answer to a later
    // exchange.
    box.para_as_flag = 0;
    if (sends > 1)
        log_printf_lvl(LOG_LEVEL_WARN, "[ Print Para ] %s: 重送第 %d 次后收到应答 (%dms)\n", "开印",
                       sends - 1, int(waited));
    sleep_ms(10);
    sends = acked_exchange(send_retract_cmd, box.retract_comp_as_flag, RETRACT_COMP_SENDS, &waited,
                           false);
    if (sends < 0) return;  // the program is exiting
    if (sends > 0) {
        box.retract_comp_as_flag = 0;
        if (sends > 1)
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ Print Para ] 回退后补偿: 重送第 %d 次后收到应答 (%dms)\n", sends - 1,
                           int(waited));
        return;
    }
    // No answer is a warning only: no error is raised, and the caller goes on with the job
    // parameters that were acknowledged above.
    log_printf_lvl(
        LOG_LEVEL_WARN,
        "[ Print Para ] 回退后补偿始终没有应答 —— MCU 可能是不支援 0x72 0x0C 的旧固件 (协议 V1.15 "
        "起才有), 本次列印将使用 MCU 内建的补偿行为\n");
}

// Returns nothing, so a failure shows only in the shared state, such as `G_PrintingCancel` set to
// 1 in the FPGA branches. The order matters: header, flags cleared, FPGA reset, board handshake,
// parameters, resume record.
void preparationBeforePrinting() {
    if (ZVQDLPPrint_PrepareToPrintGetParam() != 0) {
        // The file changed since the start was judged: it ends here, before the board is told.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] header re-read failed before the print: %s\n",
                       printFilePath);
        print_stop_file_error();
        return;
    }
    ParameterInit();
    Led_PrintProgress();
    if (!fpga_reset_async()) {
        if (print_exit_requested()) return;  // nothing starts while the program exits
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ print ] FPGA async reset could not start; cancel print preparation\n");
        G_PrintingCancel = 1;
        print_events.ui_async_show_high_fail_risk();
        return;
    }
    print_detection_switches_and_fans();
    sleep_ms(20);
    if (!ReadyToPrint()) return;
    log_printf_lvl(LOG_LEVEL_INFO, "等待打印准备完成\n");
    uint64_t start = mono_ms();
    // Polled every 100 ms. The cancel is looked at before the deadline, so a print stopped by the
    // user while the board is slow does not end as a board error.
    while (box.readyToPrint.load() != 1) {
        if (cancelled()) return;
        if (mono_ms() - start > READY_TO_PRINT_WAIT_MS) {
            // The board acknowledged the request but never reported itself ready.
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ print prepare ] MCU 打印准备完成 %ums 未回报 -> 停止列印\n",
                           unsigned(READY_TO_PRINT_WAIT_MS));
            print_error_stop_print_(print_text("mcu_error"), print_text("mcu_error_info"),
                                    PRINT_CAUSE_ERROR);
            return;
        }
        sleep_ms(100);
    }
    currentLayerIndex = -1;
    VXM_Main_Obj.bmp_layer_buf_read = -1;
    sleep_ms(10);
    box.readyToPrintAck = 0;
    box.readyToPrint = 0;
    send_print_para();
    // `send_print_para` has no result, so this is where a cancel during it is noticed. It must
    // come before the resume record, or a cancelled print would be saved as one to go on with.
    if (cancelled()) return;
    // A print that is itself being resumed keeps the record it came from. The flag is cleared only
    // after this test, or every resumed print would look like a new one here.
    if (!resume_print_need.load()) {
        // A power cut from here on resumes this print: its history row must be there to go on.
        print_history_wait_begun();
        log_printf_lvl(LOG_LEVEL_INFO, "save resume print data: %s\n", printFilePath);
        // The path, the parameters and the kept part are all filled in before the save, which
        // would otherwise write out values of an earlier print. A path too long for the field is
        // cut but still terminated.
        snprintf(resume_print_data.path, sizeof resume_print_data.path, "%s", printFilePath);
        resume_print_data.print_para = print_para_copy();
        resume_print_kept_of_this_print();
        resume_print_data_save();
    }
    resume_print_need = 0;
    resume_print_from_file = 0;
    // Taken before the FPGA is asked, so a link lost during the check counts as lost since the
    // mark and the fault is not reported a second time below.
    const unsigned long long link = lcd_link_mark();
    if (!fpga_check_ready(3)) {
        // An FPGA that does not answer is the LCD link's fault: it stops the print and says so.
        if (lcd_link_lost_since(link)) return;
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ print ] FPGA version unavailable after print preparation; cancel print "
                       "preparation\n");
        G_PrintingCancel = 1;
        print_events.ui_async_show_high_fail_risk();
    }
}
