// The cloud library's one event handler (see the header). Inbound requests run on the MQTT
// client's callback thread, the option request on the thread that creates the context, the
// connect event on the link thread; everything it calls is safe from any thread. Owns nothing.
#include "cloud/cloud_callback.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/dev_path.h"
#include "base/log.h"
#include "calibration/chamber_light.h"
#include "cloud/camera/camera.h"
#include "cloud/cloud_counter_reset.h"
#include "cloud/cloud_file_list.h"
#include "cloud/cloud_link.h"
#include "cloud/cloud_platform_control.h"
#include "cloud/cloud_remote_print.h"
#include "cloud/cloud_workers.h"
#include "cloud/ota/ota_messages.h"
#include "cloud/remote_control.h"
#include "cloud/stream/live_stream.h"
#include "core/config.h"
#include "core/firmware_version.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_file.h"  // VXM_PANEL_X / VXM_PANEL_Y: the exposure area
#include "machine/print/print_job.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_stop.h"
#include "machine/print/print_timelapse.h"  // capture_flags
#include "platform/net_iface.h"
#include "printing/heater_screen.h"
#include "printing/print_controls.h"
#include "printing/print_resume_offer.h"
#include "settings/detection_switches.h"
#include "settings/status_light.h"
#include "ui/topbar.h"

namespace {
// Turns the cloud library's events into actions on the printer and answers the library with an
// acknowledgement code. ota_callback logs the event, turns away codes outside the table and passes
// the others to small handlers, which call the screens, the print controls, the camera or the
// library's option store. The handlers share state with other threads through atomic flag words
// (mqtt.flags, g_stream_flag, capture_flags) and through Config under its mutex. The names below
// are indexed by event code, so their order has to follow EVENT_CODE_T.
const char *const kEventNames[EVENT_CODE_COUNT] = {
    "EVENT_PARAM_GET",
    "EVENT_MQTT_CONNECT",
    "EVENT_MQTT_DISCONNECT",
    "EVENT_PRINT_STOP",
    "EVENT_TAKE_PHOTO",
    "EVENT_BIND_SUCCESS",
    "EVENT_BINDINFO_GET",
    "EVENT_PRINTERINFO_QUERY",
    "EVENT_UNBIND",
    "EVENT_BIND_ALREADY",
    "EVENT_LIVE_START",
    "EVENT_LIVE_STOP",
    "EVENT_CONTROL_HEATER_ENABLE",
    "EVENT_CONTROL_HEATER_DISABLE",
    "EVENT_CONTROL_HEATER_TEMPERATURE",
    "EVENT_CONTROL_CHAMBER_LIGHT_ENABLE",
    "EVENT_CONTROL_CHAMBER_LIGHT_DISABLE",
    "EVENT_CONTROL_STATUS_LIGHT_WHITE",
    "EVENT_CONTROL_STATUS_LIGHT_RGB",
    "EVENT_CONTROL_STATUS_LIGHT_DISABLE",
    "EVENT_CONTROL_STATUS_PLATFORM_MOVE",
    "EVENT_CONTROL_STATUS_PLATFORM_HOME",
    "EVENT_CONTROL_STATUS_PLATFORM_STOP",
    "EVENT_PRINT_PAUSE",
    "EVENT_PRINT_RESUME",
    "EVENT_CONTROL_RESIDUE_DETECTION_ENABLE",
    "EVENT_CONTROL_RESIDUE_DETECTION_DISABLE",
    "EVENT_CONTROL_PRINT_RISK_WARNING_ENABLE",
    "EVENT_CONTROL_PRINT_RISK_WARNING_DISABLE",
    "EVENT_CONTROL_TEMPERATURE_WARNING_ENABLE",
    "EVENT_CONTROL_TEMPERATURE_WARNING_DISABLE",
    "EVENT_REMOTE_PRINT",
    "EVENT_FILE_LIST_QUERY",
    "EVENT_THUMBNAIL_UPLOAD",
    "EVENT_RESET_LCD",
    "EVENT_RESET_RELEASE_FILM",
    "EVENT_TAKE_PHOTO_V2",
};

// Makes a unique_ptr release its record with free(); the default deleter would use delete, which
// does not match memory from the C allocator.
struct free_deleter {
    void operator()(void *p) const { free(p); }
};

// The bound user's name as the library holds it ("" when none).
struct user_name {
    char text[64] = "";
    // A failed read resets the text, so whatever the library may have left in the buffer is not
    // shown as a name.
    explicit user_name(ota_ctx_t *ctx) {
        if (ota_opt_get_text(ctx, "mqtt_user", text, sizeof text) != 0) text[0] = '\0';
    }
};

// Changes the bound bit with one atomic operation, so bits that other threads set or clear in the
// same word at that moment are not lost.
void set_bound(bool bound) {
    if (bound)
        mqtt.flags.fetch_or(MQTT_FLAG_BOUND);
    else
        mqtt.flags.fetch_and(~uint32_t(MQTT_FLAG_BOUND));
}

// Fills the options in two parts: fixed values first, then the settings, copied out of Config in
// one go under its mutex so that they belong together. The library calls come after the unlock, so
// none of them runs while the settings are locked.
void param_get(ota_ctx_t *ctx) {
    char area[16];
    // Width, an "x" and height: a panel of 4000 by 3000 would give "4000x3000". The buffer holds
    // 15 characters and the terminator; snprintf would cut off anything longer.
    snprintf(area, sizeof area, "%dx%d", int(VXM_PANEL_X), int(VXM_PANEL_Y));
    ota_opt_set(ctx, "disp_area_wh", area);
    ota_opt_set(ctx, "download_dir", dev_path("/mnt/vxm_ota").c_str());
    ota_opt_set(ctx, "version", lvgl_version);
    ota_opt_set(ctx, "hardware_version", lvgl_version);
    ota_opt_set(ctx, "device_model", "11");
    ota_opt_set(ctx, "device_supplier_code", "KWB299");
    char name[sizeof Config.PrinterName];
    pthread_mutex_lock(&Configuration_mutex);
    memcpy(name, Config.PrinterName, sizeof name);
    int status_light = Config.Status_Light;
    bool heater = Config.Heater;
    int work_temp = Config.work_temp;
    bool residue = Config.Residue_Detection;
    bool risk = Config.Failure_Detection;
    bool low_temp = Config.LowTemp_Alert;
    pthread_mutex_unlock(&Configuration_mutex);
    // The copy takes the whole array, so a stored name that fills it would arrive without a
    // terminator; the last byte is given up for one.
    name[sizeof name - 1] = '\0';
    ota_opt_set(ctx, "printer_name", name);
    ota_opt_set_int(ctx, "status_light", status_light);
    ota_opt_set_int(ctx, "heater", heater);
    ota_opt_set_int(ctx, "heater_temperature", work_temp);
    ota_opt_set_int(ctx, "chamber_light", light_state);
    ota_opt_set_int(ctx, "residue_detection", residue);
    ota_opt_set_int(ctx, "print_risk_warning", risk);
    ota_opt_set_int(ctx, "temperature_warning", low_temp);
    // Raised after the last option is set, so whoever acts on the flag finds the options already
    // filled.
    mqtt.flags.fetch_or(MQTT_FLAG_PUSH_PRINTINFO);
}

// Sets the address option before the device report, so the report is made with the current address
// in place.
void mqtt_connected(ota_ctx_t *ctx) {
    char ip[16] = "";
    get_ip(net_wlan_if(), ip, sizeof ip);
    if (strlen(ip) < 4) get_ip(net_eth_if(), ip, sizeof ip);
    ota_opt_set(ctx, "local_ip", ip);
    mqtt_report_devinfo(ctx);
}

// The event carries its answer in data itself, not in a record: 0 is unbound, anything else bound.
// The remote screen, the top bar and the bound flag are set from that one value so that they
// agree.
void bindinfo(ota_ctx_t *ctx, intptr_t data) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] bindinfo get, data: %d\n", int(data));
    bool bound = data != 0;
    user_name user(ctx);
    ui_remote_set_connected(bound ? 1 : 0, user.text);
    ui_topbar_set_remote(bound);
    set_bound(bound);
}

// Copies the name from Config again before publishing, since it may have changed after param_get
// filled the option.
void printerinfo_query(ota_ctx_t *ctx) {
    char name[sizeof Config.PrinterName];
    pthread_mutex_lock(&Configuration_mutex);
    memcpy(name, Config.PrinterName, sizeof name);
    pthread_mutex_unlock(&Configuration_mutex);
    name[sizeof name - 1] = '\0';
    ota_opt_set(ctx, "printer_name", name);
    mqtt_publish_print_info(ctx);
}

void live_start(ota_ctx_t *ctx) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ REMOTE ] START LIVE STREAM\n");
    char udid[256] = "", region[32] = "";
    if (ota_opt_get_text(ctx, "stream_udid", udid, sizeof udid) != 0) udid[0] = '\0';
    if (ota_opt_get_text(ctx, "stream_region", region, sizeof region) != 0) region[0] = '\0';
    // The identity is handed over before the start request is raised, so a thread that sees the
    // request does not start with the previous one.
    tutk_set_identity(udid, region);
    // The udid is the stream's device secret: only its length goes to the log.
    char udid_len[32];
    snprintf(udid_len, sizeof udid_len, "%zu chars", strlen(udid));
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ REMOTE ] live udid=[%s] region=[%s]\n",
                   udid[0] ? udid_len : "(empty)", region[0] ? region : "(empty)");
    // The request is raised first, then the active mark and a stop still waiting are dropped:
    // ACTIVE with STOP_REQ ends as START_REQ alone among these three bits. These are two atomic
    // steps, so a reader in between can see start and stop together.
    g_stream_flag.fetch_or(STREAM_START_REQ);
    g_stream_flag.fetch_and(~uint32_t(STREAM_ACTIVE | STREAM_STOP_REQ));
    capture_flags.fetch_or(CAPTURE_LIVE_REQ);
    camera_thread_set_type(TYPE_MJPEG);
    camera_ask_frame();
}

// Mirror of live_start: a start not yet served is withdrawn, so start followed quickly by stop
// leaves just the stop request. Both capture bits are cleared, whether the live capture was
// already on or merely asked for.
void live_stop() {
    g_stream_flag.fetch_or(STREAM_STOP_REQ);
    g_stream_flag.fetch_and(~uint32_t(STREAM_ACTIVE | STREAM_START_REQ));
    capture_flags.fetch_and(~uint32_t(CAPTURE_LIVE_ON | CAPTURE_LIVE_REQ));
    camera_thread_set_type(TYPE_MJPEG);
    log_printf_lvl(LOG_LEVEL_INFO, "[ REMOTE ] LIVE STOP\n");
}

// Has three outcomes: no print, so another holder of the printer may be ended; a print already
// ending, which is left alone; or an accepted cancel. The cloud state and the cancelled flag
// change in the last case alone.
void print_stop() {
    // Wherever the screen's and the LAN's stop act: a start not printing yet (its hand-over,
    // copy, file check, preparation) too, before the printing flag that only the first layer
    // raises. With no print under way it ends whatever else holds the printer (or is refused,
    // logged with its name); the phone gets no answer to a stop either way.
    if (!zvq_dlp_print_is_active() && !print_start_under_way()) {
        // Filled in by the call with the holder concerned; here it serves for the log line when
        // that holder was ended.
        hw_holder_t who = HW_NONE;
        if (hw_owner_remote_stop("the cloud", &who) == HW_REMOTE_STOP_ENDED)
            log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] remote stop: %s ended\n",
                           hw_holder_name(who));
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] remote stop\n");
    // The flag stays set until the board reports the end: a print already ending keeps its
    // own end (a completed one is reported done, not cancelled).
    if (!print_stop_request(ePRINT_CANCEL)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] remote stop: the print is already ending (%s)\n",
                       zvq_dlp_print_status_name(G_EnumZVQDLPPrintPrintStatus.load()));
        return;
    }
    // Comes after the accepted request: set earlier, a refused stop would leave a finishing print
    // marked as cancelled.
    mqtt.print_state = STATE_STOP;
    mqtt.flags.fetch_or(MQTT_FLAG_PRINT_CANCELLED);
}

// Takes the same pause as the screen code. Outside a print the request is dropped without a log
// line, and the library still gets the normal answer.
void print_pause() {
    if (!mqtt_printing()) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] remote pause\n");
    ui_printing_pause_start();
}

// A pending power-loss resume is tried first and ends the call, so a single request cannot start
// that resume and also release a pause.
void print_resume() {
    if (resume_print_need.load() != 0) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] remote resume: 断电续印 (layer=%d)\n",
                       resume_print_layer.load());
        previous_print_resume_start_remote();
        return;
    }
    // Paused, or a pause on its way (then carried out once it has landed).
    int state = mqtt.print_state.load();
    // Loaded once, so both comparisons below judge the same value even if the engine moves from
    // PAUSEING to PAUSED meanwhile. The decision rests on this engine status; the cloud state read
    // above serves the log.
    const int status = G_EnumZVQDLPPrintPrintStatus.load();
    // The order of the two conditions matters: printing_pause_resume acts, so it must not be
    // called unless the status fits. When it refuses, control falls through to the warning.
    if ((status == PAUSED || status == PAUSEING) &&
        printing_pause_resume() != print_resume_t::Refused) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT ] remote resume: 暂停恢复\n");
        return;
    }
    log_printf_lvl(LOG_LEVEL_WARN,
                   "[ PRINT ] remote resume 忽略: 既没有断电续印, 也不在暂停中 (state=%s)\n",
                   ota_state_log_name(state));
}

// Passes on the result of the heater switch: zero becomes OTA_ACK_NO_HEATER, for switching off as
// well as on.
int heater(bool on) {
    log_printf_lvl(LOG_LEVEL_INFO,
                   on ? "[ HEATER ] remote enable\n" : "[ HEATER ] remote disable\n");
    // Switching on needs a heater board that answers; a refused switch is not answered
    // "success", or the app would show heating that does not happen.
    return ui_heater_set(on ? 1 : 0) ? OTA_ACK_DONE : OTA_ACK_NO_HEATER;
}

// Goes through the same light call as the screen code. No result of it is looked at, so the answer
// is OTA_ACK_DONE either way.
int chamber_light(bool on) {
    log_printf_lvl(LOG_LEVEL_INFO,
                   on ? "[ CHAMBER LIGHT ] remote enable\n" : "[ CHAMBER LIGHT ] remote disable\n");
    ui_light_set(on);
    return OTA_ACK_DONE;
}

// The mode is also the index into the three log texts, so it must be 0, 1 or 2; nothing checks it
// here, and ota_callback passes those constants.
int status_light(int mode) {
    static const char *const kLogs[3] = {"[ STATUS LIGHT ] remote disable\n",
                                         "[ STATUS LIGHT ] remote set white\n",
                                         "[ STATUS LIGHT ] remote set rgb\n"};
    log_printf_lvl(LOG_LEVEL_INFO, "%s", kLogs[mode]);
    // The lock covers just the write and is released before the light is updated, so the update
    // does not run with the settings locked.
    pthread_mutex_lock(&Configuration_mutex);
    Config.Status_Light = uint8_t(mode);
    pthread_mutex_unlock(&Configuration_mutex);
    ui_status_light_update();
    return OTA_ACK_DONE;
}

// Answers an event whose record pointer is null. The code indexes the name table, so call it after
// the range check in ota_callback, as the cases there do.
int without_record(int code) {
    log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT_OTA-CB ] %s without its record, ignored\n",
                   kEventNames[code]);
    return OTA_ACK_UNSUPPORTED;
}

// Shared by the three detection settings: the caller supplies the function that applies the
// switch, and the area is just the tag in the log.
int detection_switch(void (*update)(bool), const char *area, bool on) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] remote %s\n", area, on ? "enable" : "disable");
    update(on);
    return OTA_ACK_DONE;
}
}  // namespace

// Cases that return give the library their own answer, such as a refused heater; cases that break
// get OTA_ACK_DONE at the end. A new event with an outcome worth reporting has to return it.
int ota_callback(ota_ctx_t *ctx, uintptr_t, EVENT_CODE_T event, intptr_t data) {
    int code = int(event);
    // Guards the table lookup in the next statement. If the count equals the 37 names listed, 36
    // is the last code accepted; -1 and 37 are logged as UNKNOWN and answered as unsupported.
    bool known = code >= 0 && code < EVENT_CODE_COUNT;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA-CB ] EVENT: %s (%d)\n",
                   known ? kEventNames[code] : "UNKNOWN", code);
    if (!known) return OTA_ACK_UNSUPPORTED;

    switch (event) {
        case EVENT_PARAM_GET:
            param_get(ctx);
            break;
        case EVENT_MQTT_CONNECT:
            mqtt_connected(ctx);
            break;
        case EVENT_MQTT_DISCONNECT:
            // Losing the connection is not an unbind: the top bar changes, but the bound flag and
            // the name on the remote screen stay as they were.
            ui_topbar_set_remote(false);
            log_printf_lvl(LOG_LEVEL_ERROR, "[ MQTT ] disconnect\n");
            break;
        case EVENT_PRINT_STOP:
            print_stop();
            break;
        case EVENT_TAKE_PHOTO:
            // No URL comes with this event; the null tells photo_request to use its other
            // endpoint, unlike EVENT_TAKE_PHOTO_V2 below.
            photo_request(ctx, nullptr);
            break;
        // The braces are required: without them the later case labels would jump past the
        // initialisation of user, which C++ does not allow.
        case EVENT_BIND_SUCCESS: {
            user_name user(ctx);
            ui_remote_set_connected(1, user.text);
            ui_topbar_set_remote(true);
            ui_remote_show_success(user.text);
            log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] bind success\n");
            set_bound(true);
            PresetLights(2);
            break;
        }
        case EVENT_BINDINFO_GET:
            bindinfo(ctx, data);
            break;
        case EVENT_PRINTERINFO_QUERY:
            printerinfo_query(ctx);
            break;
        case EVENT_UNBIND:
            log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] Unbind\n");
            // Takes back what a successful bind set on the screen, the top bar and the flag, then
            // shuts the stream side down, which a plain disconnect does not do.
            ui_remote_set_connected(0, "");
            ui_topbar_set_remote(false);
            set_bound(false);
            tutk_deinit();
            break;
        case EVENT_BIND_ALREADY:
            PresetLights(0);
            // The temporary lives until the end of this statement, so its text is valid during the
            // call but not afterwards.
            ui_remote_show_notice(user_name(ctx).text);
            break;
        case EVENT_LIVE_START:
            live_start(ctx);
            break;
        case EVENT_LIVE_STOP:
            live_stop();
            break;
        case EVENT_CONTROL_HEATER_ENABLE:
            return heater(true);
        case EVENT_CONTROL_HEATER_DISABLE:
            return heater(false);
        case EVENT_CONTROL_HEATER_TEMPERATURE:
            // The printer heats to its own target; the app reads that target back from the
            // next printInfo, so the request is taken without a change.
            log_printf_lvl(LOG_LEVEL_WARN, "[ HEATER ] 远程调温已移除, 忽略 (要求 %d C)\n",
                           int(data));
            return OTA_ACK_DONE;
        case EVENT_CONTROL_CHAMBER_LIGHT_ENABLE:
            return chamber_light(true);
        case EVENT_CONTROL_CHAMBER_LIGHT_DISABLE:
            return chamber_light(false);
        case EVENT_CONTROL_STATUS_LIGHT_WHITE:
            return status_light(1);
        case EVENT_CONTROL_STATUS_LIGHT_RGB:
            return status_light(2);
        case EVENT_CONTROL_STATUS_LIGHT_DISABLE:
            return status_light(0);
        case EVENT_CONTROL_STATUS_PLATFORM_MOVE: {
            // The library hands the record over: freed here whatever the answer.
            std::unique_ptr<ota_platform_move_params_t, free_deleter> move(
                reinterpret_cast<ota_platform_move_params_t *>(data));
            // The handler borrows the record, which is freed once its answer has been computed, so
            // it must not keep the pointer. With data 0 it receives null, as no check is made
            // here.
            return cloud_platform_move(move.get());
        }
        case EVENT_CONTROL_STATUS_PLATFORM_HOME:
            return cloud_platform_home();
        case EVENT_CONTROL_STATUS_PLATFORM_STOP:
            return cloud_platform_stop();
        case EVENT_PRINT_PAUSE:
            print_pause();
            break;
        case EVENT_PRINT_RESUME:
            print_resume();
            break;
        case EVENT_CONTROL_RESIDUE_DETECTION_ENABLE:
            return detection_switch(residue_detection_function_update, "RESIDUE", true);
        case EVENT_CONTROL_RESIDUE_DETECTION_DISABLE:
            return detection_switch(residue_detection_function_update, "RESIDUE", false);
        case EVENT_CONTROL_PRINT_RISK_WARNING_ENABLE:
            return detection_switch(highrisk_function_update, "RISK WARNING", true);
        case EVENT_CONTROL_PRINT_RISK_WARNING_DISABLE:
            return detection_switch(highrisk_function_update, "RISK WARNING", false);
        case EVENT_CONTROL_TEMPERATURE_WARNING_ENABLE:
            return detection_switch(temperature_warning_function_update, "TEMP WARNING", true);
        case EVENT_CONTROL_TEMPERATURE_WARNING_DISABLE:
            return detection_switch(temperature_warning_function_update, "TEMP WARNING", false);
        case EVENT_REMOTE_PRINT:
            if (!data) return without_record(code);
            // The record is passed on as it came and, unlike the platform move record, is not
            // freed in this function.
            cloud_remote_print_handle(ctx, reinterpret_cast<ota_remote_print_params_t *>(data));
            break;
        case EVENT_FILE_LIST_QUERY:
            if (!data) return without_record(code);
            cloud_file_list_handle(ctx, reinterpret_cast<ota_file_list_query_t *>(data));
            break;
        case EVENT_THUMBNAIL_UPLOAD:
            if (!data) return without_record(code);
            cloud_thumb_request_handle(reinterpret_cast<ota_thumb_upload_policy_t *>(data));
            break;
        case EVENT_RESET_LCD:
            cloud_counter_reset(ctx, CLOUD_COUNTER_LCD);
            break;
        case EVENT_RESET_RELEASE_FILM:
            cloud_counter_reset(ctx, CLOUD_COUNTER_RELEASE_FILM);
            break;
        case EVENT_TAKE_PHOTO_V2:
            // Without its URL the photo would go to the other endpoint: not what was asked.
            if (!data) return without_record(code);
            // Here data is the URL text itself, not a pointer to a record.
            photo_request(ctx, reinterpret_cast<const char *>(data));
            break;
    }
    // Reached by the cases that break. It says that the event was handled, not that the action
    // succeeded: a resume that was ignored ends here too.
    return OTA_ACK_DONE;
}
