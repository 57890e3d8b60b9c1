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
void resume_failed(int layer, int total, float height) {
    G_PrintingCancel = 1;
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
    if (!resume_print_data_load()) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ resume print ] 载入续打资料失败, 取消续印\n");
        resume_failed(layer, 0, 0.0f);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara = resume_print_data.print_para;
    }
    int total = int(ZVQDLPMain_GetTotalLayer());
    // A layer of 0 is no resume, and a record written for another file must not steer this one.
    if (layer <= 0 || layer >= total || printPara.total_layer != total) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ resume print failed ] resume_layer: %d, total_layer: %d\n", layer, total);
        if (printPara.total_layer != total)
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ resume print failed ] record total %u differs from the file's %d\n",
                           unsigned(printPara.total_layer), total);
        resume_failed(layer, total, printPara.layerHeight);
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
    VXM_Main_Obj.print_start_time = uint32_t(time(nullptr));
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
                   __func__, resume_print_data.path, int(printPara.total_layer),
                   double(printPara.layerHeight), double(printPara.bottomExposureTime));
    send_print_para();
    if (cancelled()) return;
    sleep_ms(10);
    resume_print_need = 0;
    resume_print(1);
    if (Analysis_And_Transmit_Img_Data() < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FPGA ] resume layer transmission failed; stop printing\n");
        print_stop_file_error();
        return;
    }
    PrintStatusSync(box.Layers_Num.load());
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
    });
}
