// The layer step on the printing thread: the exposure wait, the next layer's image to the FPGA
// while the board lifts, the move wait and the next layer to the board, the last layer, and the
// error stops. The board's reports arrive in `box` from the serial receive thread, `G_Reader`
// is touched only under `reader_mutex`.
#include "machine/print/print_layer_step.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "core/ui_thread.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/lcd_link_fault.h"
#include "machine/print/print_board_gate.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_waits.h"
#include "machine/print/print_zonal.h"
#include "platform/spi.h"
#include "platform/usb_stick.h"

int64_t read_index;
int read_errotime;
int file_read_error_time;
int Cancel_flag;

namespace {

bool s_anim_shown;  // the first-layer animation is up

// A cancel, or the heartbeat watchdog's request to leave (the main board went silent): either
// way the step ends here and the printing thread ends the print. The program's exit ends the
// step too; the printing thread then leaves the print as it stands.
bool cancelled() {
    return G_PrintingCancel.load() == 1 || PrintingThread_stop.load() == 1 ||
           print_exit_requested();
}
bool mcu_paused() {
    return box.pause_flag.load() == PAUSE_FLAG_PASUED;
}

void hide_anim() {
    if (!s_anim_shown) return;
    s_anim_shown = false;
    print_events.ui_printing_show_bar_anim(0);
}

void show_layer_progress() {
    int cur = ZVQDLPMain_GetCurrentLayerNum();
    int total = int(ZVQDLPMain_GetTotalLayer());
    print_events.ui_printing_set_layer(cur, total);
    print_events.ui_printing_set_progress(total ? int(float(cur) * 100.0f / float(total)) : 0);
    // The height goes with the layer; the periodic refresh is seconds away.
    print_events.ui_printing_set_height(ZVQDLPMain_GetCurrentLayerHeight(),
                                        ZVQDLPMain_GetTotalHeight());
}

// The board is told the next layer through the print's gate; both counters rise together, and
// only when it was told: a stop accepted before leaves the print at the layer the board did. Its
// reports carry no layer: one of a layer whose wait gave up, come since, must not end the new
// layer's waits.
void tell_board_next_layer() {
    box.Exposure_Complete = 0;
    box.Move_Complete = 0;
    if (!PrintStatusSync(box.Layers_Num.load(), print_gate_send)) return;
    box.Layers_Num++;
    VXM_Main_Obj.CurrentLayerNumber++;
}

void stop_usb_removed() {
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ print ] USB drive removed while printing from USB -> stop print\n");
    print_error_stop_print_(print_text("Notice"), print_text("usb_removed_print_stop"),
                            PRINT_CAUSE_UDISK_REMOVE);
}
bool stick_gone_during_stick_print() {
    return usb_status.load() == eUSB_OFF && g_print_type == 1;
}

// --- the layer step ---------------------------------------------------------------------

enum class Next { Return, Expose, Stream, Move, Last };

// A TE_OK that cannot be read hides a fault of the exposure under way: the print stops.
Next stop_teok_unreadable() {
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ FPGA ] TE_OK unreadable during the exposure wait (layer %d); stop printing\n",
                   ZVQDLPMain_GetCurrentLayerNum());
    hide_anim();
    print_stop_file_error();
    return Next::Return;
}

// TE_OK low during the exposure wait: 72 E2 at once and every 5 s until it recovers.
// Next::Expose when it recovered, Next::Return when the step must end.
Next teok_low_recovery() {
    log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] ERROR_2 low, 发送重置曝光时间, 等待恢复...\n");
    print_gate_send(BC_RESET_EXPOSURE_TIME);
    uint64_t first = mono_ms(), last = first;
    for (;;) {
        int v = 1;
        if (fpga_teok_read(&v) != 0) return stop_teok_unreadable();
        if (v != 0) break;
        if (cancelled()) {
            hide_anim();
            return Next::Return;
        }
        if (mcu_paused()) {
            box.pause_stage = PRINT_STAGE_WAIT_EXPOSE;
            hide_anim();
            return Next::Return;
        }
        uint64_t now = mono_ms();
        TeokStep step = teok_low_step(now - first, now - last);
        if (step == TeokStep::GiveUp) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ failed ] FPGA ERROR_2 持续 %us 未恢复, 停止列印\n",
                           unsigned((now - first) / 1000));
            hide_anim();
            print_stop_file_error();
            return Next::Return;
        }
        if (step == TeokStep::Resend) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA ] ERROR_2 仍为 low (%us), 重送重置曝光时间\n",
                           unsigned((now - first) / 1000));
            print_gate_send(BC_RESET_EXPOSURE_TIME);
            last = now;
        }
        sleep_ms(100);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA ] ERROR_2 已恢复 (等了 %ums), 继续等待曝光完成\n",
                   unsigned(mono_ms() - first));
    return Next::Expose;
}

// B: the exposure of the layer the board was told last.
Next exposure_wait() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "等待曝光完成\n");
    int layer = ZVQDLPMain_GetCurrentLayerNum();
    uint64_t start = mono_ms();
    uint32_t limit = print_layer_wait_limit_ms(layer, print_para_copy());
    uint64_t last_teok = 0;
    while (box.Exposure_Complete.load() != 1) {
        uint64_t now = mono_ms();
        if (now - last_teok >= 100) {  // the line is looked at on the 100 ms rhythm
            last_teok = now;
            int v = 1;
            if (fpga_teok_read(&v) != 0) return stop_teok_unreadable();
            if (v == 0 && teok_low_recovery() == Next::Return) return Next::Return;
        }
        sleep_ms(PRINT_REPORT_POLL_MS);
        WaitStep step = report_wait_step(box.Exposure_Complete.load() == 1, cancelled(),
                                         mcu_paused(), mono_ms() - start, limit);
        if (step == WaitStep::Cancelled) {
            hide_anim();
            return Next::Return;
        }
        if (step == WaitStep::Paused) {
            hide_anim();
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ pause ] 曝光等待中收到 MCU 暂停完成, layer %d 原地保留\n", layer);
            box.pause_stage = PRINT_STAGE_WAIT_EXPOSE;
            return Next::Return;
        }
        if (step == WaitStep::TimedOut) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ timeout ] 曝光等待超时 (等了 %us, 上限 %us, layer %d)\n",
                           unsigned((mono_ms() - start) / 1000), limit / 1000, layer);
            break;
        }
    }
    box.Exposure_Complete = 0;
    if (s_anim_shown) {
        hide_anim();
        show_layer_progress();
    }
    if (VXM_Main_Obj.print_start_time < 1000000000u)
        VXM_Main_Obj.print_start_time = uint32_t(time(nullptr));
    return Next::Stream;
}

// C6: the stream broke or the stick was re-enumerated. Next::Stream to send the layer again,
// Next::Move to go on, Next::Return after a stop.
Next reopen_after_unreadable(int rc, int64_t after) {
    file_read_error_time++;
    usb_dev_change = 0;
    log_printf_lvl(LOG_LEVEL_WARN, "[warning] USB changing detected! reopen the print file...\n");
    {
        ReaderLock lock;
        if (G_Reader.file) clearerr(G_Reader.file);
    }
    // A layer that was sent whole resumes at the following record, never sent twice.
    if (rc >= 0 && after >= 0) read_index = after;
    int limit = reopen_limit(g_print_type);
    bool reopened = false;
    while (file_read_error_time <= limit) {
        if (print_exit_requested()) return Next::Return;
        if (g_print_type == 1) usbdev_scan();
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[warning] Attempt to reopen the print file. try times: %d/%d\n",
                       file_read_error_time, limit);
        if (file_error_reopen_file()) {
            reopened = true;
            break;
        }
        log_printf_lvl(LOG_LEVEL_WARN, "reopen print file failed. retry...\n");
        sleep_ms(reopen_pause_ms(g_print_type));
        file_read_error_time++;
    }
    if (!reopened) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ print ] print file could not be reopened after %d attempts (%s)\n", limit,
                       printFilePath);
        file_read_error_time = 0;
        if (stick_gone_during_stick_print())
            stop_usb_removed();
        else
            print_stop_file_error();
        return Next::Return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "reopen print file success. continue printing...\n");
    usb_dev_change = 0;
    return rc < 0 ? Next::Stream : Next::Move;
}

// C and D: the next layer's image to the FPGA while the board lifts and retracts.
Next stream_next_layer() {
    for (;;) {
        if (cancelled()) return Next::Return;
        if (ZVQDLPMain_GetCurrentLayerNum() >= int(ZVQDLPMain_GetTotalLayer())) return Next::Last;
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ %d ] 曝光完成, 发送下一层数据\n", __LINE__);
        const unsigned long long link = lcd_link_mark();
        int rc = Analysis_And_Transmit_Img_Data();
        // An FPGA that stopped answering is the LCD link's fault, not the file's; a stop that
        // came during the transfer ends the step here too, whatever the transfer did.
        if (lcd_link_lost_since(link) || cancelled()) return Next::Return;
        if (box.print_error.load() == 1) {
            box.print_error = 0;
            if (stick_gone_during_stick_print())
                stop_usb_removed();
            else
                print_stop_file_error();
            return Next::Return;
        }
        if (stick_gone_during_stick_print()) {
            stop_usb_removed();
            return Next::Return;
        }
        bool unreadable;
        int64_t after;
        {
            ReaderLock lock;
            unreadable = !G_Reader.file || ferror(G_Reader.file) || usb_dev_change.load();
            after = G_Reader.file ? G_Reader.FTell(&G_Reader) : -1;
        }
        // A layer that failed inside the file (gone, cut short) without a data-error mark is
        // unreadable too: going on would tell the board a layer the FPGA never got.
        if (rc == -1) unreadable = true;
        if (unreadable) {
            Next n = reopen_after_unreadable(rc, after);
            if (n == Next::Stream) continue;
            if (n == Next::Return) return n;
        } else {
            file_read_error_time = 0;
        }
        if (box.print_error.load() == 2) {
            box.print_error = 0;
            {
                ReaderLock lock;
                G_Reader.FSeek(read_index, &G_Reader);
            }
            read_errotime++;
            if (read_errotime > FPGA_IMAGE_ERROR_LIMIT) {
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[ failed ] fpga error retry times exceed limit. stop printing.\n");
                print_stop_file_error();
                return Next::Return;
            }
            char text[64];
            snprintf(text, sizeof text, "超时/错误erro = %d ", read_errotime);
            log_printf_lvl(LOG_LEVEL_WARN, "[ warning ] %s\n", text);
            if (!fpga_reset()) {
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[ FPGA ] reset failed after image error; stop printing\n");
                print_stop_file_error();
                return Next::Return;
            }
            const unsigned long long check = lcd_link_mark();
            if (!fpga_check_ready(3)) {
                if (lcd_link_lost_since(check)) return Next::Return;
                log_printf_lvl(
                    LOG_LEVEL_ERROR,
                    "[ FPGA ] readiness check failed after image error; stop printing\n");
                print_stop_file_error();
                return Next::Return;
            }
            continue;
        }
        read_index = print_reader_tell();
        log_printf_lvl(LOG_LEVEL_DEBUG, "等待移动完成，当前位置: %lld\n", (long long)read_index);
        return Next::Move;
    }
}

// E: the motion of the layer the board is finishing, then the next layer to the board.
Next move_wait() {
    int layer = ZVQDLPMain_GetCurrentLayerNum();
    uint64_t start = mono_ms();
    uint32_t limit = print_layer_wait_limit_ms(layer, print_para_copy());
    for (;;) {
        WaitStep step = report_wait_step(box.Move_Complete.load() == 1, cancelled(), mcu_paused(),
                                         mono_ms() - start, limit);
        if (step == WaitStep::Done) break;
        if (step == WaitStep::Cancelled) return Next::Return;
        if (step == WaitStep::Paused) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ pause ] 移动等待中收到 MCU 暂停完成, layer %d 不推进\n", layer);
            box.pause_stage = PRINT_STAGE_WAIT_MOVE;
            return Next::Return;
        }
        if (step == WaitStep::TimedOut) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ timeout ] 移动等待超时 (等了 %us, 上限 %us, layer %d)\n",
                           unsigned((mono_ms() - start) / 1000), limit / 1000, layer);
            break;
        }
        sleep_ms(PRINT_REPORT_POLL_MS);
    }
    box.Move_Complete = 0;
    print_events.ui_printing_set_btn_pause_disable(0);
    PrintParaSt para = print_para_copy();
    if (g_zonal_exposure_test &&
        uint32_t(layer) >= para.BottomLayerCount + para.transitionLayerCount &&
        !fpga_zonal_set_exposure()) {
        // The next layer would be exposed with the zone times of the one before.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] zone times not sent (layer %d); stop printing\n",
                       layer);
        print_stop_file_error();
        return Next::Return;
    }
    tell_board_next_layer();
    return Next::Return;
}

void write_fpga_error_count() {
    std::string path = dev_path(FPGA_ERROR_COUNT_PATH);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "open file error\n");
        return;
    }
    char text[32];
    int n = snprintf(text, sizeof text, "erorrtime:%d", read_errotime);
    if (write(fd, text, size_t(n)) != n)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] %s write failed: %s\n", FPGA_ERROR_COUNT_PATH,
                       strerror(errno));
    close(fd);
}

// F: the motion of the last layer, then the print is complete.
void after_last_layer() {
    int layer = ZVQDLPMain_GetCurrentLayerNum();
    uint64_t start = mono_ms();
    uint32_t limit = print_layer_wait_limit_ms(layer, print_para_copy());
    while (box.Move_Complete.load() != 1 && !cancelled()) {
        if (mcu_paused()) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ pause ] 末层移动等待中收到 MCU 暂停完成, 保留不结束\n");
            box.pause_stage = PRINT_STAGE_WAIT_MOVE;
            return;
        }
        sleep_ms(PRINT_REPORT_POLL_MS);
        if (mono_ms() - start > limit) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ timeout ] 移动等待超时 (等了 %us, 上限 %us, layer %d)\n",
                           unsigned((mono_ms() - start) / 1000), limit / 1000, layer);
            break;
        }
    }
    // The exit leaves the print unfinished, as a power cut would: no completion is recorded.
    if (print_exit_requested()) return;
    box.Move_Complete = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ %d ] 曝光完成, 已完成列印层数：%d。\n", __LINE__, layer);
    write_fpga_error_count();
    ui_dispatch([] { print_events.ui_printing_disable_end_buttons(); });
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s: %d ]确认停止打印\n", __func__, __LINE__);
    G_PrintingCancel = 1;
    his_file_set_state(ePRINT_COMPLETE);
    zvq_dlp_print_force_status(STOP_HAND);
    print_events.drel_ota_set_flag(0x400, 0);
    print_events.drel_ota_set_print_state(4);
}

// A.1: the very first layer.
Next first_layer() {
    if (cancelled()) return Next::Return;
    if (stick_gone_during_stick_print()) {
        stop_usb_removed();
        return Next::Return;
    }
    if (print_para_copy().restTimeAfterRetract < 150.0f) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ Print Para ] 首层准备中 (MCU 补偿约 %.0fs), 显示等待动画\n", 150.0);
        s_anim_shown = true;
        print_events.ui_printing_show_bar_anim(1);
    }
    print_events.ui_printing_set_layer_text(print_text("prepare_print"));
    print_events.ui_printing_set_pause_button(0);
    const unsigned long long link = lcd_link_mark();
    int rc = Analysis_And_Transmit_Img_Data();
    if (lcd_link_lost_since(link)) {
        hide_anim();
        return Next::Return;
    }
    if (rc < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FPGA ] first layer transmission failed: %d; stop printing\n", rc);
        hide_anim();
        if (stick_gone_during_stick_print())
            stop_usb_removed();
        else
            print_stop_file_error();
        return Next::Return;
    }
    tell_board_next_layer();
    read_index = print_reader_tell();
    return Next::Expose;
}

}  // namespace

int64_t print_reader_tell() {
    ReaderLock lock;
    return G_Reader.FTell(&G_Reader);
}

void print_stop_file_error() {
    print_error_stop_print_(print_text("File_error"), print_text("file_error_info"),
                            PRINT_CAUSE_FILE_ERROR);
}

void print_stop_board_silent() {
    log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] MCU 无回应 (心跳丢失) -> 停止列印\n");
    print_error_stop_print_(print_text("mcu_error"), print_text("mcu_error_info"),
                            PRINT_CAUSE_ERROR);
}

void Printting() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s : %d ] layer %d\n", __func__, __LINE__,
                   box.Layers_Num.load());
    Next at;
    if (box.Layers_Num.load() == 1 && box.pause_stage.load() == PRINT_STAGE_NONE) {
        at = first_layer();
    } else if (int stage = box.pause_stage.load(); stage != PRINT_STAGE_NONE) {
        box.pause_stage = PRINT_STAGE_NONE;
        log_printf_lvl(LOG_LEVEL_INFO, "[ pause ] 恢复列印: 重入 stage=%d, layer %d\n", stage,
                       box.Layers_Num.load());
        if (stage == PRINT_STAGE_WAIT_EXPOSE)
            at = Next::Expose;
        else
            at = ZVQDLPMain_GetCurrentLayerNum() < int(ZVQDLPMain_GetTotalLayer()) ? Next::Move
                                                                                   : Next::Last;
    } else {
        at = Next::Expose;
    }
    if (at == Next::Expose) at = exposure_wait();
    if (at == Next::Stream) at = stream_next_layer();
    if (at == Next::Move) at = move_wait();
    if (at == Next::Last) after_last_layer();
}

int file_error_reopen_file() {
    ReaderLock lock;
    G_Reader.Close(&G_Reader);
    char path[256];
    if (g_print_type == 1) {
        static const char kPrefix[] = "/vendor/udisk_";  // logical path
        const char *at = strstr(printFilePath, kPrefix);
        const char *rest = at ? strchr(at + sizeof kPrefix - 1, '/') : nullptr;
        if (!rest) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] stick path without %s: %s\n", kPrefix,
                           printFilePath);
            return 0;
        }
        static const char kStickFile[] = "/vendor/udisk_%s/%s";  // logical path
        int n = snprintf(path, sizeof path, kStickFile, usb_dev_name().c_str(), rest + 1);
        if (n < 0 || size_t(n) >= sizeof path) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ print ] rebuilt stick path too long for %s\n",
                           printFilePath);
            return 0;
        }
        log_printf_lvl(LOG_LEVEL_INFO, "check print file %s\n", path);
    } else {
        snprintf(path, sizeof path, "%s", print_open_path());
    }
    if (!G_Reader.Open(path, &G_Reader)) return 0;
    G_Reader.FSeek(read_index, &G_Reader);
    if (G_Reader.FTell(&G_Reader) == read_index)
        log_printf_lvl(LOG_LEVEL_INFO, "reopen print file %s success. offset = %lld\n", path,
                       (long long)read_index);
    if (g_print_type == 1) snprintf(printFilePath, sizeof printFilePath, "%s", path);
    return 1;
}

int fpga_zonal_set_exposure() {
    int code = zonal_exposure_data.number_select_index;
    if (code < 0 || code > 3) code = 0;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ %s : %d ] zonal set exposure, number=%d\n", __func__,
                   __LINE__, code);
    for (int i = 0; i < 2 * (code + 1); ++i) {
        int value = zonal_zone_ms(zonal_exposure_data.time_data, i);
        uint8_t cmd[5] = {0xF3, 0x00, uint8_t(((code + 1) * 32 + i + 3) % 256), uint8_t(value >> 8),
                          uint8_t(value)};
        bool sent = fpga_send_data_enable(1) && spi.Write(cmd, sizeof cmd, &spi);
        // The FPGA takes the command when the chip select rises.
        if (!fpga_send_data_enable(0)) sent = false;
        if (!sent) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] zone %d time not written\n", i);
            return 0;
        }
        log_printf_lvl(LOG_LEVEL_TRACE, "zonal data : 0x%x 0x%x 0x%x 0x%x 0x%x\n", cmd[0], cmd[1],
                       cmd[2], cmd[3], cmd[4]);
        sleep_ms(1);
    }
    return 1;
}

void print_error_stop_print_(const char *title, const char *info, print_error_cause_t cause) {
    print_state_set_error_cause(cause);
    ui_dispatch([&] {
        print_events.ui_async_status_bar_opa(76);
        print_events.ui_printing_set_status(UI_PRINT_STATUS_STOPPING);
        print_events.ui_printing_start_stopping_shade_timeout();
        print_events.print_error_box(title, info);
    });
    his_file_set_state(ePRINT_ERROR);
    Cancel_flag = 1;
    G_PrintingCancel = 1;
    zvq_dlp_print_force_status(STOP_HAND);
    print_events.drel_ota_set_flag(0x800, 0);
    print_events.drel_ota_set_print_state(6);
}
