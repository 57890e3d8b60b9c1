// The command dispatcher of the LAN link.
#include "network/sdcp/sdcp_handlers.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/dev_path.h"
#include "base/json_nul.h"
#include "base/log.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "files/print_handoff.h"  // print_start
#include "lvgl.h"
#include "machine/board/board_replies.h"  // resume_print_layer, resume_print_need, ...
#include "machine/print/hardware_owner.h"
#include "machine/print/print_file.h"  // VXM_OFF_PARAMS, VXM_P_TOTAL_LAYERS, vxm_be32
#include "machine/print/print_job.h"   // printFilePath, g_print_type, print_start_accept
#include "machine/print/print_setup_gate.h"
#include "machine/print/print_status.h"
#include "machine/print/standby.h"  // standby_showing_hidden
#include "network/sdcp/sdcp_filelist.h"
#include "network/sdcp/sdcp_history.h"
#include "network/sdcp/sdcp_path.h"
#include "network/sdcp/sdcp_protocol.h"
#include "network/sdcp/sdcp_upload.h"
#include "printing/print_controls.h"
#include "settings/system_rows.h"  // system_on_off
#include "settings/ui_system.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"
#include "ui/ui_record.h"  // guider_ui

namespace {
struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

constexpr const char *kConfigFile = "/customer/config.txt";  // logical path
constexpr long kConfigMinSize = 516;                         // a complete file is longer

std::atomic<bool> s_start_pending{false};

// An accepted start on its way to the UI thread. Dropped unrun (the UI went first), it gives the
// printer back.
struct StartJob final : ui_job_t {
    explicit StartJob(const sdcp_start_ctx_t &c) : ctx(c) {}
    ~StartJob() override {
        if (ran) return;
        s_start_pending = false;
        print_start_abandon("LAN start not run");
    }
    void run() override {
        ran = true;
        sdcp_start_print_async_cb(ctx);
    }
    sdcp_start_ctx_t ctx;
    bool ran = false;
};

struct request_t {
    int cmd;
    const char *request_id;
    const char *device_id;
    const cJSON *args;  // the inner "Data" object, may be null
};

std::string ack(const request_t &r, int code) {
    return sdcp_build_response_ack(r.cmd, r.request_id, code, r.device_id);
}

// Size of the configuration file as written, -1 when it cannot be opened.
long config_file_size() {
    int fd = open(dev_path(kConfigFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    long size = fstat(fd, &st) == 0 ? long(st.st_size) : -1;
    close(fd);
    return size;
}

// Changes `Config` with `change` under Configuration_mutex, saves (the write takes the lock
// itself while it reads the record) and checks the save. On a failure `undo` runs under the
// lock with the record as it was before; it puts back only its own setting, and only while
// that still holds this change's value, so that what another writer changed meanwhile stays.
// The log texts name the setting and the old value.
template <class Change, class Undo, class LogFail>
bool save_config_change(Change change, Undo undo, LogFail log_fail) {
    pthread_mutex_lock(&Configuration_mutex);
    AllocationStructure before = Config;
    change();
    pthread_mutex_unlock(&Configuration_mutex);
    bool ok = false;
    if (Configuration_write() != 0) {
        log_fail(-2L, before);
    } else {
        long size = config_file_size();
        if (size < 0 || size < kConfigMinSize)
            log_fail(size, before);
        else
            ok = true;
    }
    if (!ok) {
        pthread_mutex_lock(&Configuration_mutex);
        undo(before);
        pthread_mutex_unlock(&Configuration_mutex);
    }
    return ok;
}

std::string set_printer_name(const request_t &r) {
    const char *name = sdcp_json_str_or(r.args, "Name", nullptr);
    if (!name) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] SET_PRINTER_NAME rejected, empty Name\n");
        return ack(r, SDCP_ACK_REFUSED);
    }
    if (json_name_has_control(name)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[sdcp/handler] SET_PRINTER_NAME rejected, control character (U+0000?) in "
                       "Name\n");
        return ack(r, SDCP_ACK_REFUSED);
    }
    char old_name[sizeof Config.PrinterName] = {};
    char new_name[sizeof Config.PrinterName] = {};
    sdcp_copy_utf8(new_name, sizeof new_name, name);
    bool ok = save_config_change(
        [&] {
            memcpy(old_name, Config.PrinterName, sizeof old_name);
            old_name[sizeof old_name - 1] = '\0';
            memcpy(Config.PrinterName, new_name, sizeof new_name);
        },
        [&](const AllocationStructure &before) {
            if (memcmp(Config.PrinterName, new_name, sizeof new_name) == 0)
                memcpy(Config.PrinterName, before.PrinterName, sizeof before.PrinterName);
        },
        [&](long size, const AllocationStructure &before) {
            if (size == -1 || size == -2)
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[sdcp/handler] SET_PRINTER_NAME write verify failed, rollback to "
                               "'%.63s'\n",
                               before.PrinterName);
            else
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[sdcp/handler] SET_PRINTER_NAME verify size=%ld, rollback\n", size);
        });
    if (!ok) return ack(r, SDCP_ACK_REFUSED);
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/handler] SET_PRINTER_NAME set to '%s' (was '%s')\n",
                   new_name, old_name);
    ui_dispatch_nowait([name = std::string(new_name)] {
        if (lv_obj_is_valid(g_ui_topbar.printer_name))
            lv_label_set_text(g_ui_topbar.printer_name, name.c_str());
        if (lv_obj_is_valid(g_ui_system.label_printer_name_val))
            lv_label_set_text(g_ui_system.label_printer_name_val, name.c_str());
    });
    return ack(r, SDCP_ACK_OK);
}

std::string set_timelapse(const request_t &r) {
    const cJSON *item = r.args ? cJSON_GetObjectItem(r.args, "Enable") : nullptr;
    int enable = -1;
    if (!sdcp_json_number_to_int(item, &enable) || (enable != 0 && enable != 1)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[sdcp/handler] SET_TIMELAPSE rejected, Enable=%d (not 0/1 or missing)\n",
                       cJSON_IsNumber(item) ? enable : -1);
        return ack(r, SDCP_ACK_REFUSED);
    }
    int old_value = 0;
    bool ok = save_config_change(
        [&] {
            old_value = Config.Timelapse_Video ? 1 : 0;
            Config.Timelapse_Video = enable == 1;
        },
        [&](const AllocationStructure &before) {
            if (Config.Timelapse_Video == (enable == 1))
                Config.Timelapse_Video = before.Timelapse_Video;
        },
        [&](long size, const AllocationStructure &before) {
            if (size == -1 || size == -2)
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[sdcp/handler] SET_TIMELAPSE write verify failed, rollback to %d\n",
                               before.Timelapse_Video ? 1 : 0);
            else
                log_printf_lvl(LOG_LEVEL_ERROR,
                               "[sdcp/handler] SET_TIMELAPSE verify size=%ld, rollback\n", size);
        });
    if (!ok) return ack(r, SDCP_ACK_REFUSED);
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/handler] SET_TIMELAPSE set to %d (was %d)\n", enable,
                   old_value);
    ui_dispatch_nowait([enable] { sdcp_set_timelapse_async_cb(enable); });
    return ack(r, SDCP_ACK_OK);
}

// The layer count in the header of the file `leaf` in `dir`, -1 when it cannot be read. Only
// its four bytes, through a descriptor of its own: the answer does not wait on a whole header,
// and the shared readers and the loaded header stay the print's.
int64_t header_layers(int dir, const char *leaf) {
    int fd = openat(dir, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    uint8_t b[4];
    struct stat st;
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        pread(fd, b, sizeof b, off_t(VXM_OFF_PARAMS) + VXM_P_TOTAL_LAYERS) == ssize_t(sizeof b);
    close(fd);
    return ok ? int64_t(vxm_be32(b)) : -1;
}

std::string start_print(const request_t &r, int status) {
    if (status != IDLE) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] START rejected, cur=%d (not IDLE)\n",
                       status);
        return ack(r, SDCP_ACK_REFUSED);
    }
    const char *name = sdcp_json_str_or(r.args, "Filename", nullptr);
    const cJSON *layer_item = r.args ? cJSON_GetObjectItem(r.args, "StartLayer") : nullptr;
    int start_layer = 0;
    // A number beyond int names no layer of any file; far below 0 it starts at the beginning as
    // any other start at 0 or below does.
    const bool layer_beyond = cJSON_IsNumber(layer_item) &&
                              !sdcp_json_number_to_int(layer_item, &start_layer) &&
                              !(layer_item->valuedouble < 0);
    if (!name) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] START rejected, empty Filename\n");
        return ack(r, SDCP_ACK_NO_FILE);
    }
    if (json_name_has_control(name)) {
        // The mark of a U+0000 in the request: the name must not be cut short at it.
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[sdcp/handler] START rejected, control character (U+0000?) in Filename\n");
        return ack(r, SDCP_ACK_NO_FILE);
    }
    sdcp_place_t place;
    if (sdcp_url_to_place(name, false, true, &place).fault != sdcp_url_fault::None) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] START rejected, bad path: %s\n", name);
        return ack(r, SDCP_ACK_NO_FILE);
    }
    std::string path = place.logical();
    // Only a regular file: a FIFO would hang the print start's open.
    std::string leaf;
    sdcp_fd parent(sdcp_place_open_parent(place, &leaf));
    struct stat st;
    if (!parent.ok() || fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] START rejected, file not found: %s\n",
                       path.c_str());
        return ack(r, SDCP_ACK_NO_FILE);
    }
    // A later layer must be one the file has: past its last one the print would only fail at
    // its start, after this answer had said yes.
    if (layer_beyond || start_layer > 0) {
        int64_t layers = header_layers(parent.get(), leaf.c_str());
        if (layers < 0) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/handler] START rejected, StartLayer given but the layer count "
                           "of %s is unreadable\n",
                           path.c_str());
            return ack(r, SDCP_ACK_REFUSED);
        }
        if (layer_beyond || start_layer >= layers) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[sdcp/handler] START rejected, StartLayer %.0f past the last layer of "
                           "%s (%lld layers)\n",
                           layer_item->valuedouble, path.c_str(), (long long)layers);
            return ack(r, SDCP_ACK_REFUSED);
        }
    }
    sdcp_start_ctx_t ctx{};
    snprintf(ctx.path, sizeof ctx.path, "%s", path.c_str());
    // A local file is read where it lies, as a touch start reads it; 2 would name the stick's
    // local copy, which the engine opens instead for any path containing "vendor".
    ctx.print_type = place.storage == SDCP_STORAGE_USB ? 1 : 0;
    ctx.start_layer = start_layer;
    // Accepted only with the printer: from here the start prints or fails with its own error,
    // and every other start is refused busy until it has.
    if (print_start_refused_during_setup("the LAN") || !print_start_accept("the LAN"))
        return ack(r, SDCP_ACK_REFUSED);
    s_start_pending = true;
    if (!ui_async_job(std::make_unique<StartJob>(ctx))) {
        // The job gave the printer back as it went.
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] START rejected, async call failed\n");
        return ack(r, SDCP_ACK_REFUSED);
    }
    return ack(r, SDCP_ACK_OK);
}

// A STOP while no print is under way: it ends whatever else holds the printer, or is refused
// naming it; "already idle" only while nothing does.
std::string stop_holder(const request_t &r) {
    hw_holder_t who = HW_NONE;
    switch (hw_owner_remote_stop("the LAN", &who)) {
        case HW_REMOTE_STOP_ENDED:
            log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/handler] STOP: %s ended\n", hw_holder_name(who));
            return ack(r, SDCP_ACK_OK);
        case HW_REMOTE_STOP_REFUSED:
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] STOP rejected, %s holds the printer\n",
                           hw_holder_name(who));
            return ack(r, SDCP_ACK_REFUSED);
        case HW_REMOTE_STOP_NOTHING:
            break;
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] STOP rejected, already IDLE\n");
    return ack(r, SDCP_ACK_REFUSED);
}

// The print controls answer from the print status as it is now and hand the screens' part over
// without waiting for the UI lock: the link answers while a screen loads.
std::string print_control(const request_t &r) {
    ui_dispatch_nowait([] { standby_showing_hidden(); });
    int status = G_EnumZVQDLPPrintPrintStatus.load();
    switch (r.cmd) {
        case SDCP_CMD_PAUSE_PRINT:
            // While a pause is on its way the request stands with it (and drops a resume asked
            // for meanwhile).
            if (status != PRINTING && status != PAUSEING) {
                log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] PAUSE rejected, cur=%d\n", status);
                return ack(r, SDCP_ACK_REFUSED);
            }
            ui_dispatch_nowait([] { ui_printing_pause_start_impl(); });
            return ack(r, SDCP_ACK_OK);
        case SDCP_CMD_RESUME_PRINT:
            // Paused, or a pause on its way (then carried out once it has landed).
            if (status != PAUSED && status != PAUSEING) {
                log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] RESUME rejected, cur=%d\n", status);
                return ack(r, SDCP_ACK_REFUSED);
            }
            // The resume's own look decides again when it runs (logged when refused then).
            ui_dispatch_nowait([] { printing_pause_resume(); });
            return ack(r, SDCP_ACK_OK);
        case SDCP_CMD_STOP_PRINT:
            // A start not printing yet (its hand-over, copy, file check) is IDLE too, and ended
            // by the stop.
            if (status == IDLE && !print_start_under_way()) return stop_holder(r);
            printing_stop_event();
            return ack(r, SDCP_ACK_OK);
        default:
            return start_print(r, status);
    }
}

std::string cancel_transfer(const request_t &r) {
    const char *uuid = sdcp_json_str_or(r.args, "Uuid", nullptr);
    if (!uuid) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/handler] CANCEL rejected, empty Uuid\n");
        return ack(r, SDCP_ACK_REFUSED);
    }
    int aborted = sdcp_upload_abort_by_uuid(uuid);
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/handler] CANCEL_TRANSFER uuid=%s %s\n", uuid,
                   aborted ? "aborted" : "no-op (not found)");
    return ack(r, SDCP_ACK_OK);
}

std::string dispatch(const request_t &r, const cJSON *root) {
    switch (r.cmd) {
        case SDCP_CMD_START_PRINT:
        case SDCP_CMD_PAUSE_PRINT:
        case SDCP_CMD_STOP_PRINT:
        case SDCP_CMD_RESUME_PRINT:
            return print_control(r);
        case SDCP_CMD_SET_PRINTER_NAME:
            return set_printer_name(r);
        case SDCP_CMD_TIMELAPSE:
            return set_timelapse(r);
        case SDCP_CMD_CANCEL_TRANSFER:
            return cancel_transfer(r);
        case SDCP_CMD_GET_FILE_LIST: {
            const cJSON *url = r.args ? cJSON_GetObjectItem(r.args, "Url") : nullptr;
            std::string list = sdcp_filelist_handle_url(
                cJSON_IsString(url) && url->valuestring ? url->valuestring : "");
            return sdcp_build_response_file_list(r.cmd, r.request_id, r.device_id,
                                                 list.empty() ? "[]" : list.c_str());
        }
        case SDCP_CMD_DELETE_FILES: {
            std::string err;
            int rc = sdcp_delete_handle(root, &err);
            if (rc < 0) return ack(r, SDCP_ACK_REFUSED);
            return sdcp_build_response_delete_files(r.cmd, r.request_id, rc, r.device_id,
                                                    rc ? err.c_str() : nullptr);
        }
        case SDCP_CMD_GET_HISTORY: {
            std::string ids = sdcp_history_get_task_ids_json(SDCP_HISTORY_IDS_MAX);
            return sdcp_build_response_history_list(r.cmd, r.request_id, r.device_id, ids.c_str());
        }
        case SDCP_CMD_GET_HISTORY_DETAIL: {
            const cJSON *ids = r.args ? cJSON_GetObjectItem(r.args, "Id") : nullptr;
            std::string details = sdcp_history_get_details_json(cJSON_IsArray(ids) ? ids : nullptr);
            return sdcp_build_response_history_detail(r.cmd, r.request_id, r.device_id,
                                                      details.c_str());
        }
        default:  // status, attributes and the commands without effect
            return ack(r, SDCP_ACK_OK);
    }
}
}  // namespace

void sdcp_copy_utf8(char *out, size_t size, const char *name) {
    if (!out || size == 0) return;
    size_t n = name ? strnlen(name, size - 1) : 0;
    // Cut inside a sequence (the first byte left out continues one): drop that sequence.
    if (name && name[n] != '\0')
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    if (n) memcpy(out, name, n);
    out[n] = '\0';
}

std::optional<std::string> sdcp_handle_request(std::string_view text, int *refresh) {
    if (refresh) *refresh = 0;
    if (text.data() == nullptr) return std::nullopt;
    int nuls = 0;
    std::string marked = json_text_mark_nul(text, &nuls);
    if (nuls)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[sdcp/handler] U+0000 in %d string(s) of the request: names holding it are "
                       "refused\n",
                       nuls);
    Json root(cJSON_ParseWithLength(marked.data(), marked.size()));
    if (!root) return std::nullopt;
    const cJSON *data = cJSON_GetObjectItem(root.get(), "Data");
    request_t r{};
    char own_id[32] = {};
    r.request_id = "";
    if (cJSON_IsObject(data)) {
        r.cmd = sdcp_json_int_or(data, "Cmd", 0);
        const cJSON *rid = cJSON_GetObjectItem(data, "RequestID");
        if (cJSON_IsString(rid) && rid->valuestring) r.request_id = rid->valuestring;
        r.device_id = sdcp_json_str_or(data, "MainboardID", nullptr);
        const cJSON *args = cJSON_GetObjectItem(data, "Data");
        r.args = cJSON_IsObject(args) ? args : nullptr;
    }
    if (!r.device_id) {
        sdcp_get_mainboard_id(own_id, sizeof own_id);
        r.device_id = own_id;
    }
    log_printf_lvl(LOG_LEVEL_TRACE, "[sdcp/handler] Cmd=%d ReqID=%s\n", r.cmd, r.request_id);
    if (r.cmd == SDCP_CMD_GET_HISTORY || r.cmd == SDCP_CMD_GET_HISTORY_DETAIL)
        log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/history] request Cmd=%d ReqID=%s\n", r.cmd,
                       r.request_id);
    if (refresh) *refresh = r.cmd == SDCP_CMD_REQ_STATUS || r.cmd == SDCP_CMD_REQ_ATTRIBUTES;
    return dispatch(r, root.get());
}

void sdcp_start_print_async_cb(const sdcp_start_ctx_t &ctx) {
    s_start_pending = false;
    // Accepted with the printer: nothing else can have started meanwhile.
    if (!hw_owner_holds(HW_PRINT)) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[sdcp/handler] START_PRINT dropped: the printer is held by %s\n",
                       hw_holder_name(hw_owner_holder()));
        return;
    }
    // The start's file first: a stop that came before the hand-over ends a start of this file,
    // and its end is reported with it.
    snprintf(printFilePath, sizeof printFilePath, "%.255s", ctx.path);
    g_print_type = ctx.print_type;
    if (print_start_end_if_stopped("the LAN start's hand-over")) return;
    resume_print_layer = ctx.start_layer > 0 ? ctx.start_layer : 0;
    resume_print_from_file = ctx.start_layer > 0 ? 1 : 0;
    resume_print_need = ctx.start_layer > 0 ? 1 : 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/handler] START_PRINT async: path=%s type=%d layer=%d\n",
                   printFilePath, g_print_type, ctx.start_layer);
    print_start();
}

void sdcp_set_timelapse_async_cb(int enable) {
    if (lv_obj_is_valid(g_ui_system.switch_timelapse)) {
        if (enable)
            lv_obj_add_state(g_ui_system.switch_timelapse, LV_STATE_CHECKED);
        else
            lv_obj_clear_state(g_ui_system.switch_timelapse, LV_STATE_CHECKED);
    }
    if (lv_obj_is_valid(g_ui_system.label_timelapse_state))
        lv_label_set_text(g_ui_system.label_timelapse_state, system_on_off(enable != 0));
    lv_obj_t *chk = guider_ui.print_options_chkbox_timelapse_video;
    if (lv_obj_is_valid(chk)) {
        if (enable)
            lv_obj_add_state(chk, LV_STATE_CHECKED);
        else
            lv_obj_clear_state(chk, LV_STATE_CHECKED);
    }
}

bool sdcp_start_pending() {
    return s_start_pending.load();
}
