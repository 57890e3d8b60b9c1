// The resume after a power loss: the record checked against the file, the printed layers
// skipped, the job handed to the board again and the layer it stopped at sent anew. Printing
// thread.
#include "machine/print/print_resume.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/log.h"
#include "core/ui_thread.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/lcd_link_fault.h"
#include "machine/print/print_board_gate.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_layer_step.h"
#include "machine/print/print_params.h"
#include "machine/print/print_waits.h"

namespace {
// A cancel, or the program's exit (the print is then left resumable as it stands).
bool cancelled() {
    return G_PrintingCancel.load() == 1 || print_exit_requested();
}
// The print ends cancelled, and the request it came from is used up: left pending, it would
// turn the next ordinary start into this failing resume again.
void resume_failed(int layer, int total, float height) {
    G_PrintingCancel = 1;
    resume_print_need = 0;
    resume_print_from_file = 0;
    resume_print_layer = 0;
    print_events.resume_failed_box(layer, total, height);
}
}  // namespace

void start_resume_print() {
    if (ZVQDLPPrint_PrepareToPrintGetParam() != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ resume print ] header re-read failed: %s\n",
                       printFilePath);
        print_stop_file_error();
        return;
    }
    box.Layers_Num = 1;
    VXM_Main_Obj.bmp_layer_buf_read = -1;
    currentLayerIndex = -1;
    int layer = resume_print_layer.load();
    int total = int(ZVQDLPMain_GetTotalLayer());
    const bool from_file = resume_print_from_file.load() != 0;
    if (from_file) {
        // A start at a later layer: the parameters stay those just read from this file; a
        // power-loss record lying about belongs to another print.
        log_printf_lvl(LOG_LEVEL_INFO, "[ resume print ] start at layer %d of %s\n", layer,
                       printFilePath);
    } else {
        if (!resume_print_data_load()) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ resume print ] 载入续打资料失败, 取消续印\n");
            resume_failed(layer, 0, 0.0f);
            return;
        }
        // The record steers only the file it was written for.
        if (strcmp(resume_print_data.path, printFilePath) != 0 ||
            int(resume_print_data.print_para.total_layer) != total) {
            log_printf_lvl(
                LOG_LEVEL_ERROR,
                "[ resume print failed ] record of %s (%u layers), file %s (%d layers)\n",
                resume_print_data.path, unsigned(resume_print_data.print_para.total_layer),
                printFilePath, total);
            resume_failed(layer, total, resume_print_data.print_para.layerHeight);
            return;
        }
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara = resume_print_data.print_para;
    }
    // A layer of 0 is no resume, and at the total there is nothing left to print.
    if (layer <= 0 || layer >= total) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ resume print failed ] resume_layer: %d, total_layer: %d\n", layer, total);
        resume_failed(layer, total, print_para_copy().layerHeight);
        return;
    }
    print_events.ui_printing_set_layer_text(print_text("prepare_print"));
    int skipped = skip_layer(layer);
    if (print_exit_requested()) return;
    if (skipped != layer) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ resume print failed ] layers before %d could not be skipped\n", layer);
        resume_failed(layer, total, printPara.layerHeight);
        return;
    }
    resume_print_layer = 0;
    print_detection_switches_and_fans();
    sleep_ms(10);
    // After a power loss the print goes on from its own start; a start at a layer is a print of
    // its own.
    const uint32_t first_start = from_file ? 0 : resume_print_start_time.load();
    VXM_Main_Obj.print_start_time = first_start ? first_start : uint32_t(time(nullptr));
    box.Exposure_Complete = 0;
    box.readyToPrint = 1;
    box.para_as_flag = 0;
    box.retract_comp_as_flag = 0;
    box.pause_stage = 0;
    box.print_error = 0;
    box.Move_Complete = 0;
    box.pause_flag = 0;
    box.end_flag = 0;
    box.end_as_flag = 0;
    read_errotime = 0;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ %s ] path: %s. printpara: total: %d layerHeight: %f, expore_time: %f\n",
                   __func__, printFilePath, int(printPara.total_layer),
                   double(printPara.layerHeight), double(printPara.bottomExposureTime));
    send_print_para();
    if (cancelled()) return;
    if (from_file) {
        // As a fresh start does: a power loss during this print resumes this file.
        log_printf_lvl(LOG_LEVEL_INFO, "save resume print data: %s\n", printFilePath);
        snprintf(resume_print_data.path, sizeof resume_print_data.path, "%s", printFilePath);
        resume_print_data.print_para = print_para_copy();
        resume_print_kept_of_this_print();
        resume_print_data_save();
    }
    sleep_ms(10);
    resume_print_need = 0;
    resume_print_from_file = 0;
    resume_print(1);
    const unsigned long long link = lcd_link_mark();
    const int rc = Analysis_And_Transmit_Img_Data();
    if (lcd_link_lost_since(link)) return;
    if (rc < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FPGA ] resume layer transmission failed; stop printing\n");
        print_stop_file_error();
        return;
    }
    if (!PrintStatusSync(box.Layers_Num.load(), print_gate_send)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ resume ] sync layer_num : %d\n", box.Layers_Num.load());
    box.Layers_Num++;
    VXM_Main_Obj.CurrentLayerNumber++;
    read_index = print_reader_tell();
    int cur = ZVQDLPMain_GetCurrentLayerNum();
    char text[32];
    snprintf(text, sizeof text, "%d / %d", cur, total);
    ui_dispatch([&] {
        print_events.ui_printing_set_layer_text(text);
        print_events.ui_printing_set_layer(cur, total);
        print_events.ui_printing_set_progress(int(float(cur) / float(total) * 100.0f));
        print_events.ui_printing_set_height(ZVQDLPMain_GetCurrentLayerHeight(),
                                            ZVQDLPMain_GetTotalHeight());
    });
}
