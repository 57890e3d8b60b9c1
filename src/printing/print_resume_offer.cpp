// The power-loss resume offer's decisions (see the header).
#include "printing/print_resume_offer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "core/config.h"
#include "cloud/cloud_app.h"  // drel_ota_print_ended
#include "core/ui_thread.h"
#include "files/print_handoff.h"
#include "files/print_history.h"  // print_history_close_unfinished, print_history_follow_file
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // resume_print_layer, resume_print_need
#include "machine/print/hardware_owner.h"
#include "machine/print/print_file_hold.h"
#include "machine/print/print_events.h"  // print_end_figures_t
#include "machine/print/print_job.h"
#include "machine/print/print_resume_file.h"
#include "machine/print/print_start_hold.h"
#include "machine/print/print_status.h"
#include "machine/print/print_timelapse.h"  // timelapse_video_holds_frames
#include "platform/usb_stick.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/value_text.h"
#include "ui/msgbox.h"
#include "ui/ui_async.h"
#include "ui/ui_record.h"

namespace {
constexpr const char *LOCAL_DIR = "/mnt/path";  // logical path

// The open offer: its slot and shade, so the remote start closes that box and no other.
int s_offer_slot = -1;
lv_obj_t *s_offer_shade;
// The file the loaded record was written for, when a side file says (`s_known`).
bool s_known;
resume_file_id_t s_known_id;

void forget_offer(lv_event_t *e) {
    if (s_offer_shade != lv_event_get_target(e)) return;
    s_offer_slot = -1;
    s_offer_shade = nullptr;
    // Declined or closed: nothing was resumed (a resume handed the printer on first).
    hw_owner_release(HW_RESUME_OFFER);
}

void close_offer() {
    int slot = s_offer_slot;
    lv_obj_t *shade = s_offer_shade;
    s_offer_slot = -1;
    s_offer_shade = nullptr;
    if (slot >= 0 && slot < UI_MSGBOX_SLOTS && shade && guider_ui.msgbox[slot].box_shade == shade &&
        lv_obj_is_valid(shade))
        lv_obj_del(shade);
}

// errno of a failed open, 0 when the file opens for reading.
int open_error(const std::string &logical) {
    FILE *f = fopen(dev_path(logical.c_str()).c_str(), "rb");
    if (!f) return errno ? errno : ENOENT;
    fclose(f);
    return 0;
}

// The cut print will not go on: its history row, left running by the power cut, is closed with
// the layers the board did, and the cloud is told its end under the id it had.
void close_cut_row() {
    if (!resume_print_data_load()) return;
    const int reached = resume_print_layer.load();
    resume_file_id_t ignored;
    resume_print_kept_t kept;
    resume_file_id_load(resume_print_data, &ignored, &kept);
    FileRecord row;
    print_history_close_unfinished(resume_print_data.path, ePRINT_ERROR, reached, &row,
                                   timelapse_video_holds_frames(kept.video));
    print_end_figures_t end;
    end.path = resume_print_data.path;
    end.layers = row.id > 0 ? row.already_layer : reached;
    end.total_layers = resume_print_data.print_para.total_layer;
    end.time_used = row.id > 0 ? his_file_time_seconds(row.fileTime) : 0;
    end.time_total = int(resume_print_data.print_para.total_time);
    end.start_time = row.id > 0 ? uint32_t(row.begin_time) : 0;
    end.print_id = kept.print_id;
    drel_ota_print_ended(&end);
}

// The failure text: `reason`, then where the print stopped.
void format_failure(char *buffer, size_t size, const char *reason, int layer, int total,
                    float layer_height) {
    if (!buffer || size == 0) return;
    if (layer < 0) layer = 0;
    if (total < 0) total = 0;
    float height = float(layer) * layer_height;
    if (!std::isfinite(height) || height < 0.0f) height = 0.0f;
    std::string where =
        ui_label_value_text(lv_i18n_get_text("Printing_Height"), ui_mm_text(double(height), 2));
    std::string layers = ui_label_value_text(lv_i18n_get_text("printing_layer"),
                                             std::to_string(layer) + "/" + std::to_string(total));
    snprintf(buffer, size, "%s\n\n%s\n%s", reason, where.c_str(), layers.c_str());
}

// The resume ends as a declined offer does, with a box that says why (`reason`, a phrase id).
void failed(int total, float height, const char *reason = "cannot_resume") {
    print_start_abandon("resume failed");
    close_cut_row();
    resume_print(0);
    resume_print_need = 0;
    char text[512];
    format_failure(text, sizeof text, lv_i18n_get_text(reason), resume_print_layer.load(), total,
                   height);
    message_box_create(lv_i18n_get_text("resume_failed"), text, nullptr, lv_i18n_get_text("OK"),
                       nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Whether the file at `logical` is the one the record was written for; a record written before
// side files were kept takes any file, as it always did.
bool records_file(const std::string &logical) {
    if (!s_known || resume_file_id_same(s_known_id, logical.c_str())) return true;
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ resume print ] %s is not the file the record was written for (changed or "
                   "replaced since)\n",
                   logical.c_str());
    return false;
}

// The record and `printFilePath` take `path`; a later power loss then resumes from there, and
// the resume goes on in the cut print's history row.
void remap(const std::string &stored, const std::string &path) {
    snprintf(printFilePath, sizeof printFilePath, "%s", path.c_str());
    snprintf(resume_print_data.path, sizeof resume_print_data.path, "%s", path.c_str());
    resume_print_data_save();
    print_history_follow_file(stored.c_str(), path.c_str());
}

// The stick came back under another device name: the same file below the mounted one.
bool remap_stick(const std::string &stored) {
    if (!usb_is_stick_path(stored.c_str())) return false;
    usbdev_scan();
    size_t slash = stored.find('/', strlen(USB_STICK_PREFIX));
    std::string root = usb_stick_root();
    if (slash == std::string::npos || root.empty()) return false;
    std::string moved = root + stored.substr(slash);
    if (moved.size() >= sizeof printFilePath || moved == stored || open_error(moved) != 0 ||
        !records_file(moved))
        return false;
    log_printf_lvl(LOG_LEVEL_WARN, "[ resume print ] U 盘列举名变了, 路径重对应: %s -> %s\n",
                   stored.c_str(), moved.c_str());
    remap(stored, moved);
    return true;
}

// Only a local file of the same name is left.
bool remap_local(const std::string &stored, int err) {
    size_t slash = stored.rfind('/');
    std::string candidate = std::string(LOCAL_DIR) + "/" +
                            (slash == std::string::npos ? stored : stored.substr(slash + 1));
    if (candidate == stored) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ resume print ] 档案开不了: %s (%s)\n", stored.c_str(),
                       strerror(err));
        return false;
    }
    if (candidate.size() >= sizeof printFilePath || open_error(candidate) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ resume print ] 原路径与本机同名档都开不了: %s / %s (%s)\n",
                       stored.c_str(), candidate.c_str(), strerror(err));
        return false;
    }
    if (!records_file(candidate)) return false;
    log_printf_lvl(LOG_LEVEL_WARN, "[ resume print ] 原路径开不了 (%s: %s), 改用本机同名档: %s\n",
                   stored.c_str(), strerror(err), candidate.c_str());
    remap(stored, candidate);
    return true;
}
}  // namespace

void previous_print_resume_start_impl() {
    if (!resume_print_data_load()) {
        failed(0, 0.0f);
        return;
    }
    resume_print_kept_t kept;
    s_known = resume_file_id_load(resume_print_data, &s_known_id, &kept);
    // The resumed print is the cut print: reported under its id and start, recorded on in its
    // video.
    resume_print_cloud_id = kept.print_id;
    resume_print_start_time = kept.start_time;
    snprintf(resume_print_video, sizeof resume_print_video, "%s", kept.video);
    snprintf(printFilePath, sizeof printFilePath, "%s", resume_print_data.path);
    log_printf_lvl(LOG_LEVEL_INFO, "[ resume print ] path: %s\n", printFilePath);
    std::string stored = printFilePath;
    int err = open_error(stored);
    bool found = err == 0 ? records_file(stored) : remap_stick(stored) || remap_local(stored, err);
    if (!found) {
        // Gone, or another file under its name: its layers would print over the saved ones.
        failed(int(resume_print_data.print_para.total_layer),
               resume_print_data.print_para.layerHeight, "resume_file_changed");
        return;
    }
    print_file_hold_resume(printFilePath);
    g_print_type = usb_is_stick_path(printFilePath) ? 1 : 0;
    print_start();
}

bool previous_print_resume_message_box_create() {
    // Asked again each second while something else holds the printer, or a box about the
    // hardware holds the starts: quietly.
    if (!print_start_hold().empty()) return false;
    if (hw_owner_holder() != HW_NONE || !hw_owner_take(HW_RESUME_OFFER, 0)) return false;
    // With the printer, the file the record names: nothing replaces it under the offer.
    if (resume_print_data_load()) print_file_hold_resume(resume_print_data.path);
    log_printf_lvl(LOG_LEVEL_INFO, "[ resume ] power-loss resume offer (layer %d)\n",
                   resume_print_layer.load());
    int slot =
        message_box_create(lv_i18n_get_text("Power_Interrupted"), lv_i18n_get_text("resume_info"),
                           nullptr, lv_i18n_get_text("Cancel"), lv_i18n_get_text("resume_print"),
                           previous_print_resume_cancel_event_handle,
                           previous_print_resume_confirm_event_handle, nullptr, nullptr);
    if (slot < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ resume print ] offer not shown, resume stays pending\n");
        hw_owner_release(HW_RESUME_OFFER);
        return false;
    }
    // The offer's: it goes when the offer lets go of the printer.
    message_box_set_holder(slot, HW_RESUME_OFFER);
    s_offer_slot = slot;
    s_offer_shade = guider_ui.msgbox[slot].box_shade;
    lv_obj_add_event_cb(s_offer_shade, forget_offer, LV_EVENT_DELETE, nullptr);
    return true;
}

void previous_print_resume_start_remote() {
    ui_dispatch([] {
        // A command that comes late (a print runs, or the resume was declined) starts nothing.
        int print_status = G_EnumZVQDLPPrintPrintStatus.load();
        if (print_status != IDLE || !resume_print_need.load()) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ resume print ] remote resume refused (status %d, pending %d)\n",
                           print_status, int(resume_print_need.load()));
            return;
        }
        // Not under a box that asks the user to see to the printer first; else the offer's
        // printer becomes the print's, with no offer shown yet a free one.
        if (print_start_held("the cloud's resume")) return;
        if (!hw_owner_pass(HW_RESUME_OFFER, HW_PRINT, 0) &&
            !print_start_accept("the cloud's resume"))
            return;
        close_offer();
        previous_print_resume_start_impl();
    });
}

void previous_print_resume_cancel_event_handle(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    close_cut_row();
    resume_print_need = 0;
    resume_print(0);
}

void previous_print_resume_confirm_event_handle(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // A box about the hardware came meanwhile: it is answered first, then the offer comes again.
    if (print_start_held("the resume offer")) {
        hw_busy_box(HW_NONE);
        resume_print_show = 1;
        return;
    }
    // Only the offer that holds the printer resumes: one left over from a print since is stale.
    if (!hw_owner_pass(HW_RESUME_OFFER, HW_PRINT, 0)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ resume print ] resume refused: %s holds the printer\n",
                       hw_holder_name(hw_owner_holder()));
        return;
    }
    previous_print_resume_start_impl();
}

void resume_print_format_failure_info(char *buffer, size_t size, int layer, int total,
                                      float layer_height) {
    format_failure(buffer, size, lv_i18n_get_text("cannot_resume"), layer, total, layer_height);
}

void resume_failed_box(int layer, int total, float layer_height) {
    char text[512];
    resume_print_format_failure_info(text, sizeof text, layer, total, layer_height);
    ui_dispatch([&] {
        int slot =
            message_box_create(lv_i18n_get_text("resume_failed"), text, nullptr,
                               lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
        // The failed resume ends its print, which leads home: the box is read there.
        message_box_set_owner(slot, msgbox_owner_screen(SCREEN_MAINPAGE));
    });
}
