// Remote print: checks on the callback thread, the start on the UI thread.
#include "cloud/cloud_remote_print.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/json_nul.h"
#include "base/log.h"
#include "cloud/camera/camera.h"  // camera_is_valid
#include "cloud/cloud_link.h"
#include "cloud/cloud_path.h"
#include "core/config.h"
#include "files/print_handoff.h"          // print_start_remote
#include "machine/board/board_replies.h"  // resume_print_layer, resume_print_need
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"        // printFilePath, g_print_type
#include "machine/print/print_timelapse.h"  // print_timelapse_wanted
#include "machine/print/print_setup_gate.h"
#include "machine/print/print_status.h"
#include "ui/ui_async.h"

void (*cloud_remote_print_start)() = print_start_remote;

namespace {
int answer(ota_ctx_t *ctx, const ota_remote_print_params_t *p, int code, const char *msg) {
    ota_remote_print_ack(ctx, p->sequence, code, msg);
    return code;
}

const char *origin(int asked) {
    return asked == 1 ? "remote" : "config";
}

// An accepted request on its way to the UI thread. Dropped unrun (the UI went first), it gives
// the printer back.
struct StartJob final : ui_job_t {
    explicit StartJob(const ota_remote_print_ctx_t &c) : rp(c) {}
    ~StartJob() override {
        if (!ran) print_start_abandon("cloud start not run");
    }
    void run() override {
        ran = true;
        ota_remote_print_async_cb(rp);
    }
    ota_remote_print_ctx_t rp;
    bool ran = false;
};
}  // namespace

int cloud_remote_print_handle(ota_ctx_t *ctx, const ota_remote_print_params_t *p) {
    if (!p) return 400;
    char type[sizeof p->type], file[sizeof p->fileName];
    snprintf(type, sizeof type, "%s", p->type);
    snprintf(file, sizeof file, "%s", p->fileName);
    log_printf_lvl(LOG_LEVEL_INFO, "[ REMOTE PRINT ] recv: type=%s file=%s seq=%d\n", type, file,
                   p->sequence);
    if (strcmp(type, "local") != 0) return answer(ctx, p, 400, "only 'local' type supported");
    if (mqtt_printing()) return answer(ctx, p, 409, "printer busy");
    int now = G_EnumZVQDLPPrintPrintStatus.load();
    if (now != IDLE && now != COMPLETE) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ REMOTE PRINT ] reject: print status = %s\n",
                       zvq_dlp_print_status_name(now));
        return answer(ctx, p, 409, "printer busy");
    }
    if (json_name_has_control(p->fileName)) {
        // The mark of a U+0000 in the request's name: refused whole, never cut short at it.
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ REMOTE PRINT ] reject: control character (U+0000?) in the name\n");
        return answer(ctx, p, 404, "file not found");
    }
    sdcp_place_t place;
    switch (cloud_print_name_resolve(file, &place)) {
        case cloud_name_fault::None:
            break;
        case cloud_name_fault::UsbNotFound:
            log_printf_lvl(LOG_LEVEL_WARN, "[ REMOTE PRINT ] usb file not found: %s\n", file);
            return answer(ctx, p, 404, "file not found");
        case cloud_name_fault::NotPrintable:
            log_printf_lvl(LOG_LEVEL_WARN, "[ REMOTE PRINT ] not a print file: %s\n", file);
            return answer(ctx, p, 404, "file not found");
        default:
            log_printf_lvl(LOG_LEVEL_WARN, "[ REMOTE PRINT ] file not found: %s\n", file);
            return answer(ctx, p, 404, "file not found");
    }
    std::string path = place.logical();
    if (place.storage == SDCP_STORAGE_USB)
        log_printf_lvl(LOG_LEVEL_INFO, "[ REMOTE PRINT ] usb resolve: %s -> %s\n", file,
                       path.c_str());
    ota_remote_print_ctx_t rp{};
    snprintf(rp.path, sizeof rp.path, "%s", path.c_str());
    rp.timelapse = p->timelapse;
    rp.residue_detection = p->residue_detection;
    rp.print_risk_warning = p->print_risk_warning;
    rp.file_check = p->file_check;
    rp.preheat = p->preheat;
    rp.temperature_alert = p->temperature_alert;
    rp.resin_stirring = p->resin_stirring;
    // The printer is the print's from the 200 on, until it has printed or its start failed:
    // every other start meanwhile is answered busy. Taken before the call is queued: the UI
    // thread may run it before this returns.
    if (print_start_refused_during_setup("the cloud") || !print_start_accept("the cloud"))
        return answer(ctx, p, 409, "printer busy");
    if (!ui_async_job(std::make_unique<StartJob>(rp))) {
        // The job gave the printer back as it went.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ REMOTE PRINT ] async start could not be queued\n");
        return answer(ctx, p, 500, "out of memory");
    }
    return answer(ctx, p, 200, "accepted");
}

void ota_remote_print_async_cb(const ota_remote_print_ctx_t &rp) {
    // Accepted with the printer: nothing else can have started meanwhile.
    if (!hw_owner_holds(HW_PRINT)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ REMOTE PRINT ] dropped: the printer is held by %s\n",
                       hw_holder_name(hw_owner_holder()));
        return;
    }
    // The start's file first: a stop that came before the hand-over ends a start of this file,
    // and its end is reported with it.
    snprintf(printFilePath, sizeof printFilePath, "%.255s", rp.path);
    g_print_type = strncmp(rp.path, "/vendor/", 8) == 0 ? 1 : 0;  // logical path
    if (print_start_end_if_stopped("the cloud start's hand-over")) return;
    resume_print_layer = 0;
    resume_print_need = 0;

    pthread_mutex_lock(&Configuration_mutex);
    const bool old_tl = Config.Timelapse_Video, old_rd = Config.Residue_Detection,
               old_risk = Config.Failure_Detection, old_fc = Config.File_Check,
               old_ta = Config.LowTemp_Alert, old_stir = Config.VatStir;
    // A request only turns settings on; a switch it leaves at 0 keeps the user's choice.
    if (rp.timelapse == 1) Config.Timelapse_Video = true;
    if (rp.residue_detection == 1) Config.Residue_Detection = true;
    if (rp.print_risk_warning == 1) Config.Failure_Detection = true;
    if (rp.file_check == 1) Config.File_Check = true;
    if (rp.temperature_alert == 1) Config.LowTemp_Alert = true;
    if (rp.resin_stirring == 1) Config.VatStir = true;
    const bool tl = Config.Timelapse_Video, rd = Config.Residue_Detection,
               risk = Config.Failure_Detection, fc = Config.File_Check, ta = Config.LowTemp_Alert,
               stir = Config.VatStir;
    pthread_mutex_unlock(&Configuration_mutex);

    const bool camera_ok = camera_is_valid() != 0;
    // The start decides the recorder from the settings as they now stand.
    const int records = print_timelapse_wanted() && camera_ok ? 1 : 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ REMOTE PRINT ] start: %s (preheat=%d)\n", rp.path,
                   rp.preheat);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ REMOTE PRINT ] config: timelapse=%d(%s) residue=%d(%s) risk=%d(%s) "
                   "fcheck=%d(%s) tempalert=%d(%s) stir=%d(%s) (timelapse_open=%d cam=%s)\n",
                   tl, origin(rp.timelapse), rd, origin(rp.residue_detection), risk,
                   origin(rp.print_risk_warning), fc, origin(rp.file_check), ta,
                   origin(rp.temperature_alert), stir, origin(rp.resin_stirring), records,
                   camera_ok ? "valid" : "invalid");
    if (tl != old_tl || rd != old_rd || risk != old_risk || fc != old_fc || ta != old_ta ||
        stir != old_stir)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ REMOTE PRINT ] 远程指令把机台设定从 (tl=%d rd=%d risk=%d fc=%d ta=%d "
                       "stir=%d) 打开了, 这会随 Config 落地 flash\n",
                       old_tl, old_rd, old_risk, old_fc, old_ta, old_stir);
    cloud_remote_print_start();
}
