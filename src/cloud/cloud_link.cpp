// The cloud link: the module's start and stop, and the link thread that registers, logs in,
// watches the broker connection, reports the print once per second while one runs (and after
// each new login the last print's end and the state), and sends the publishes other threads
// hand it. A failed registration (or the login after it) is tried again once a minute, quietly
// while it fails the same way.
#include "cloud/cloud_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/retry_pace.h"
#include "base/thread_name.h"
#include "cloud/cloud_app.h"
#include "cloud/cloud_callback.h"
#include "cloud/cloud_workers.h"  // photo_request
#include "cloud/firmware_package.h"
#include "cloud/ota/ota_messages.h"
#include "core/config.h"
#include "core/firmware_version.h"
#include "core/print_state.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_events.h"  // print_end_figures_t
#include "machine/print/print_file.h"
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"
#include "machine/print/print_timelapse.h"
#include "platform/net_iface.h"
#include "ui/topbar.h"

std::atomic<ota_ctx_t *> vxm_ota{nullptr};
char device_sn[17];
MQTT_VXM_T mqtt;
std::atomic<bool> s_video_upload_busy{false};

namespace {
constexpr const char *kMachineType = "Vexmora Brenta Zast Q9X Vorn";
constexpr const char *kDownloadDir = "/mnt/vxm_ota";  // logical path
constexpr int kDownCyclesLogged = 10;
constexpr int kVideoTries = 15;
constexpr uint64_t kRegisterRetryMs = 60'000;
constexpr size_t kJobsMax = 16;

std::thread mqtt_thread_handle;
// Start and stop run on different threads (the bootstrap thread, main at shutdown): a stop that
// comes while the start still waits for the MAC must find it finished or keep it from starting.
std::mutex s_module_lock;
// Calls into the library in flight (ota_ctx_use); the release waits for none to be left.
std::atomic<int> s_ctx_users{0};
std::mutex s_ctx_users_lock;
std::condition_variable s_ctx_users_idle;
constexpr int kReleaseWaitS = 15;

// Jobs for the link thread; `s_link_running` is changed under the same lock, so no job is
// queued after the thread's last look.
std::mutex s_jobs_lock;
std::deque<cloud_job_t> s_jobs;
bool s_link_running = false;

// The registration's pace: the link thread's only.
retry_pace_t s_register_pace;

// A printInfo report's figures, as published.
struct print_report_t {
    int state = STATE_IDLE;
    std::string file;
    int layer_cur = 0, layer_total = 0, time_use = 0, time_total = 0, time_start = 0;
    uint32_t print_id = 0;
};
// The last print's end as published ("done" or "cancel"; idle before any). Told again after each
// new login: a cloud that was away when it went out, or a connection that had died unnoticed,
// never learnt of it. The link thread's only, as is the mark of a login not yet followed by it.
print_report_t s_last_end;
bool s_logged_in_anew = false;

// The figures of the print that ended, for the reports of its end: the engine has let go of
// them. Set by the engine's thread (or the UI thread), read by the link thread.
std::mutex s_end_lock;
bool s_end_known = false;  // under s_end_lock
print_report_t s_end;      // under s_end_lock

// The finished print's video, waiting for its file; only the link thread touches these.
char s_pending_video_path[256];
int s_pending_video_printid = 0;
int s_pending_video_wait = 0;

void run_job(ota_ctx_t *ctx, const cloud_job_t &job) {
    switch (job.kind) {
        case cloud_job_kind::unbind: {
            int rc = mqtt_unbind(ctx);
            log_printf_lvl(rc == 0 ? LOG_LEVEL_INFO : LOG_LEVEL_WARN,
                           "[ MQTT ] unbind request published, rc=%d\n", rc);
            break;
        }
        case cloud_job_kind::bindinfo:
            if (int rc = ota_mqtt_send_bindinfo(ctx); rc != 0)
                log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] bindInfo query not published, rc=%d\n",
                               rc);
            break;
        case cloud_job_kind::printer_error: {
            const char *text = job.error;
            if (int rc = ota_mqtt_send_printer_error(ctx, &text, 1, job.print_id); rc != 0)
                log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] printer error %s not published, rc=%d\n",
                               text, rc);
            photo_request(ctx, nullptr);
            break;
        }
    }
}

void run_jobs(ota_ctx_t *ctx) {
    for (;;) {
        cloud_job_t job;
        {
            std::lock_guard<std::mutex> lk(s_jobs_lock);
            if (s_jobs.empty()) return;
            job = s_jobs.front();
            s_jobs.pop_front();
        }
        run_job(ctx, job);
    }
}

// Sleeps in steps so that a stop does not wait out a whole cycle and handed publishes leave
// within a step; half a second keeps an idle link from waking ten times a second.
void nap_ms(ota_ctx_t *ctx, int ms) {
    constexpr int kStepMs = 500;
    for (int left = ms; left > 0 && !(mqtt.flags.load() & MQTT_FLAG_EXIT); left -= kStepMs) {
        run_jobs(ctx);
        sleep_ms(left < kStepMs ? left : kStepMs);
    }
}

void set_link_running(bool running) {
    std::lock_guard<std::mutex> lk(s_jobs_lock);
    s_link_running = running;
    if (running || s_jobs.empty()) return;
    log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] link stopped: %zu handed publish(es) dropped\n",
                   s_jobs.size());
    s_jobs.clear();
}

void set_flags(uint32_t set, uint32_t clear) {
    if (set) mqtt.flags.fetch_or(set);
    if (clear) mqtt.flags.fetch_and(~clear);
}

// "0000" and the wlan MAC; false while the MAC is not there.
bool build_device_sn(char *mac, size_t size) {
    mac[0] = '\0';
    get_mac(net_wlan_if(), mac, size);
    snprintf(device_sn, sizeof device_sn, "0000%s", mac);
    return strlen(mac) == 12;
}

void log_sn(const char *stage, const char *mac) {
    log_printf_lvl(LOG_LEVEL_INFO, "[ OTA SN ] %s: wlan0 mac=[%s] device_sn=[%s] (len=%d)\n", stage,
                   mac, device_sn, int(strlen(device_sn)));
}

// Copies a text option into a Config field of `size` bytes (size - 1 characters).
void option_to_config(ota_ctx_t *ctx, const char *name, char *field, size_t size) {
    char buf[256] = "";
    ota_opt_get_text(ctx, name, buf, sizeof buf);
    snprintf(field, size, "%s", buf);
}

void registration_step(ota_ctx_t *ctx, int &last, std::string &last_mac) {
    if (strlen(device_sn) != 16) {
        char mac[32];
        build_device_sn(mac, sizeof mac);
        // Read every cycle, told when what was read changes.
        if (last_mac != mac) log_sn("retry", mac);
        last_mac = mac;
        return;
    }
    if (!retry_due(s_register_pace, mono_ms())) return;
    int ret;
    {
        log_quiet_scope repeat(retry_failing(s_register_pace));
        ret = ota_mqtt_register(ctx, device_sn, "11", "KWB299");
    }
    if (ret != last)
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] ota_mqtt_register. ret = %d\n", __func__,
                       __LINE__, ret);
    last = ret;
    if (ret != 0) {
        retry_record(&s_register_pace, ret, mono_ms(), kRegisterRetryMs);
        return;
    }
    pthread_mutex_lock(&Configuration_mutex);
    option_to_config(ctx, "mqtt_username", Config.UserName, sizeof Config.UserName);
    option_to_config(ctx, "mqtt_password", Config.Password, sizeof Config.Password);
    option_to_config(ctx, "mqtt_ip", Config.mqtt_ip, sizeof Config.mqtt_ip);
    option_to_config(ctx, "mqtt_port", Config.mqtt_port, sizeof Config.mqtt_port);
    pthread_mutex_unlock(&Configuration_mutex);
    set_flags(MQTT_FLAG_LOGIN, MQTT_FLAG_REGISTER);
}

// `after_register`: this login follows a registration and is part of its attempt, paced and
// quiet with it.
void login_step(ota_ctx_t *ctx, int &last, bool after_register) {
    char user[sizeof Config.UserName], pass[sizeof Config.Password];
    char ip[sizeof Config.mqtt_ip], port[sizeof Config.mqtt_port];
    pthread_mutex_lock(&Configuration_mutex);
    memcpy(user, Config.UserName, sizeof user);
    memcpy(pass, Config.Password, sizeof pass);
    memcpy(ip, Config.mqtt_ip, sizeof ip);
    memcpy(port, Config.mqtt_port, sizeof port);
    pthread_mutex_unlock(&Configuration_mutex);
    user[sizeof user - 1] = pass[sizeof pass - 1] = ip[sizeof ip - 1] = port[sizeof port - 1] = 0;
    ota_opt_set(ctx, "mqtt_username", user);
    ota_opt_set(ctx, "mqtt_password", pass);
    ota_opt_set(ctx, "mqtt_ip", ip);
    ota_opt_set(ctx, "mqtt_port", port);
    memset(pass, 0, sizeof pass);
    int ret;
    {
        log_quiet_scope repeat(after_register && retry_failing(s_register_pace));
        ret = mqtt_login(ctx);
    }
    if (ret != last)
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ] mqtt_login. ret = %d.\n", __func__, __LINE__,
                       ret);
    last = ret;
    if (after_register) retry_record(&s_register_pace, ret, mono_ms(), kRegisterRetryMs);
    if (ret == 0) s_logged_in_anew = true;
    set_flags(ret != 0 ? MQTT_FLAG_REGISTER : MQTT_FLAG_ONLINE, MQTT_FLAG_LOGIN);
}

void pending_video_step() {
    if (!(mqtt.flags.load() & MQTT_FLAG_VIDEO_PENDING) || !s_pending_video_path[0]) return;
    if (timelapse_dripping_pending() || s_video_upload_busy.load()) return;
    int fd = open(dev_path(s_pending_video_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (++s_pending_video_wait >= kVideoTries) {
            log_printf_lvl(LOG_LEVEL_WARN,
                           "[ VIDEO ] timelapse file not found after %d tries [%s], give up\n",
                           s_pending_video_wait, s_pending_video_path);
            set_flags(0, MQTT_FLAG_VIDEO_PENDING);
            s_pending_video_path[0] = '\0';
            s_pending_video_wait = 0;
        } else {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ VIDEO ] timelapse file not ready yet (%d/%d) [%s]\n",
                           s_pending_video_wait, kVideoTries, s_pending_video_path);
        }
        return;
    }
    close(fd);
    auto *arg = static_cast<video_upload_arg_t *>(calloc(1, sizeof(video_upload_arg_t)));
    if (!arg) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ VIDEO ] upload arg malloc failed, retry next round\n");
        return;
    }
    snprintf(arg->path, sizeof arg->path, "%s", s_pending_video_path);
    arg->print_id = s_pending_video_printid;
    s_video_upload_busy = true;
    if (drel_video_upload_start(arg) != 0) {
        s_video_upload_busy = false;
        free(arg);
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ VIDEO ] upload thread create failed, retry next round\n");
        return;
    }
    set_flags(0, MQTT_FLAG_VIDEO_PENDING);
    s_pending_video_path[0] = '\0';
    s_pending_video_wait = 0;
}

// The record's figures from the print that ended; false while none is kept.
bool refresh_from_end() {
    std::lock_guard<std::mutex> lk(s_end_lock);
    if (!s_end_known) return false;
    mqtt_set_printing_file(s_end.file.c_str());
    mqtt.layer_total = s_end.layer_total;
    mqtt.layer_cur = s_end.layer_cur;
    mqtt.time_total = s_end.time_total;
    mqtt.time_use = s_end.time_use;
    mqtt.time_start = s_end.time_start;
    mqtt.print_id = int(s_end.print_id);
    return true;
}

// The record's figures from the print engine, or those of the print that ended.
void refresh_from_engine() {
    if (refresh_from_end()) return;
    char path[256] = "";
    if (const char *p = VXM_Main_Obj.filePath) snprintf(path, sizeof path, "%s", p);
    const char *slash = strrchr(path, '/');
    mqtt_set_printing_file(slash && slash[1] ? slash + 1 : path);
    mqtt.layer_total = int(ZVQDLPMain_GetTotalLayer());
    print_state_lock();
    int total = g_print_state.time_total_s;
    print_state_unlock();
    mqtt.time_total = total > 0 ? total : int(printPara.total_time);
    mqtt.time_start = int(VXM_Main_Obj.print_start_time);
    mqtt.time_use = int(print_time_used.load());
    mqtt.layer_cur = ZVQDLPMain_GetCurrentLayerNum();
    mqtt.print_id = int(drel_ota_get_print_id());
}

// The record as it stands, reported as `state`.
print_report_t report_of(int state) {
    print_report_t r;
    r.state = state;
    r.file = mqtt_printing_file();
    r.layer_cur = mqtt.layer_cur;
    r.layer_total = mqtt.layer_total;
    r.time_use = mqtt.time_use;
    r.time_total = mqtt.time_total;
    r.time_start = mqtt.time_start;
    r.print_id = uint32_t(mqtt.print_id.load());
    return r;
}

int publish_report(ota_ctx_t *ctx, const print_report_t &r) {
    int status = G_EnumZVQDLPPrintPrintStatus.load();
    log_printf_lvl(LOG_LEVEL_TRACE, "[ SEND printerinfo ] send=%s(%d) | ui(state-machine)=%s(%d)\n",
                   ota_state_log_name(r.state), r.state, zvq_dlp_print_status_name(status), status);
    ota_print_info_t info{};
    info.state = r.state;
    info.file = r.file.c_str();
    info.current_layer = r.layer_cur;
    info.total_layers = r.layer_total;
    info.time_used = r.time_use;
    info.time_total = r.time_total;
    info.start_time = r.time_start;
    info.print_id = r.print_id;
    return ota_mqtt_send_printerinfo(ctx, &info);
}

int publish_state(ota_ctx_t *ctx, int state) {
    return publish_report(ctx, report_of(state));
}

// After a published "done" or "cancel": the record returns to idle, and a completed print's
// video waits for its file.
void finish_print_record() {
    set_flags(0, MQTT_FLAG_PRINT_FINISHED | MQTT_FLAG_PRINT_CANCELLED);
    // Idle reports no print: none of the last one's figures, its start included.
    mqtt.layer_cur = mqtt.layer_total = mqtt.time_total = mqtt.time_use = mqtt.time_start = 0;
    mqtt.print_state = STATE_IDLE;
    mqtt_set_printing_file("");
    bool timelapse_on = Config.Timelapse_Video;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "Print done : mqtt.flag: 0x%x Timelapse_swtich: %d, timelapse: %p\n",
                   mqtt.flags.load(), int(timelapse_on), static_cast<void *>(timelapse.load()));
    // A print the camera missed has no video to wait for.
    if (timelapse_on && (mqtt.flags.load() & MQTT_FLAG_VIDEO_PENDING) && timelapse_video_path[0]) {
        snprintf(s_pending_video_path, sizeof s_pending_video_path, "%s", timelapse_video_path);
        s_pending_video_printid = mqtt.print_id;
        s_pending_video_wait = 0;
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ VIDEO ] queued for upload after 收尾录影关档: %s (printid=%d)\n",
                       s_pending_video_path, s_pending_video_printid);
    } else {
        set_flags(0, MQTT_FLAG_VIDEO_PENDING);
    }
}

// A print that ended with no end report of the board to come: a start stopped or failed before
// its first layer (the state its preparation or its stop left), a power-loss offer declined (the
// interrupted print's state). Once the engine is idle, nothing holds the printer for a print and
// no resume waits, the print is over: once its state was reported, it is reported cancelled,
// then idle, as a stopped print.
void end_without_report(int last_published) {
    if (mqtt.flags.load() & MQTT_FLAG_PRINT_END) return;  // the end is reported as it came
    int state = mqtt.print_state.load();
    if (state != last_published) return;
    if (state != STATE_STOP && state != STATE_PREPARE_PRINT && state != STATE_RESUME_PRINT &&
        state != STATE_PRINT_INTERRUPTED_DETECT)
        return;
    if (G_EnumZVQDLPPrintPrintStatus.load() != IDLE || hw_owner_holder() == HW_PRINT ||
        resume_print_need.load())
        return;
    // Only the state read: a start accepted meanwhile reports its own.
    if (!mqtt.print_state.compare_exchange_strong(state, STATE_CANCEL)) return;
    set_flags(0, MQTT_FLAG_PRINTING);
    // A declined offer's print had its layers: not a start that never printed.
    log_printf_lvl(LOG_LEVEL_INFO, "[ PRINT STATE ] %s: %s\n", ota_state_log_name(state),
                   state == STATE_PRINT_INTERRUPTED_DETECT
                       ? "the print the power cut left is over, its resume declined"
                       : "the print ended before its first layer");
}

void status_step(ota_ctx_t *ctx, int &last_published) {
    end_without_report(last_published);
    uint32_t f = mqtt.flags.load();
    int state = mqtt.print_state;
    if (!(f & (MQTT_FLAG_PRINTING | MQTT_FLAG_PRINT_END)) && state == last_published) return;
    if (state != STATE_IDLE) refresh_from_engine();
    const print_report_t report = report_of(state);
    if (publish_report(ctx, report) != 0) return;
    last_published = state;
    if (state == STATE_CANCEL || state == STATE_DONE) {
        s_last_end = report;
        finish_print_record();
    } else if (state == STATE_STOP && (f & MQTT_FLAG_PRINT_END)) {
        set_flags(0, MQTT_FLAG_PRINT_END);
        if (mqtt.flags.load() & MQTT_FLAG_PRINT_FINISHED) {
            set_flags(MQTT_FLAG_VIDEO_PENDING, MQTT_FLAG_PRINT_FINISHED);
            mqtt.print_state = STATE_DONE;
        } else if (mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED) {
            set_flags(0, MQTT_FLAG_PRINT_CANCELLED);
            mqtt.print_state = STATE_CANCEL;
        }
    }
}

// After a new login: the last print's end, then the state as it stands. An end still to be told
// is left to status_step, which tells it in order.
void after_login_step(ota_ctx_t *ctx) {
    const uint32_t f = mqtt.flags.load();
    const int state = mqtt.print_state;
    const bool end_pending = (f & MQTT_FLAG_PRINT_END) || state == STATE_STOP ||
                             state == STATE_DONE || state == STATE_CANCEL;
    if (!end_pending) {
        if (state == STATE_IDLE && s_last_end.state != STATE_IDLE &&
            publish_report(ctx, s_last_end) != 0)
            return;  // tried again next pass
        if (state != STATE_IDLE) refresh_from_engine();
        if (publish_state(ctx, state) != 0) return;
        log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] logged in again: reported %s (last end %s)\n",
                       ota_state_log_name(state), ota_state_log_name(s_last_end.state));
    }
    s_logged_in_anew = false;
}

void mqtt_thread(ota_ctx_t *ctx) {
    thread_name_set("cloud-link");
    uint64_t last_devinfo = mono_ms();
    set_flags(MQTT_FLAG_LOGIN, 0);
    int down = 0, last_register = INT_MIN, last_login = INT_MIN, last_connect = INT_MIN;
    int last_published = STATE_IDLE;
    std::string last_mac = "?";
    s_register_pace = retry_pace_t{};
    s_last_end = print_report_t{};
    s_logged_in_anew = false;
    while (!(mqtt.flags.load() & MQTT_FLAG_EXIT)) {
        if (!net_connected()) {
            ui_topbar_set_remote(false);
            if (++down <= kDownCyclesLogged) {
                log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] network not connected (%d/%d)\n", down,
                               kDownCyclesLogged);
                if (down == kDownCyclesLogged)
                    log_printf_lvl(LOG_LEVEL_WARN,
                                   "[ MQTT ] 连续 %d 次没网路 (约 %d 秒), 判定网路异常: "
                                   "停止与 server 通讯\n",
                                   kDownCyclesLogged, kDownCyclesLogged * 3);
            }
            nap_ms(ctx, 3000);
            continue;
        }
        if (down > 0)
            log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] network recovered (断线期间重试 %d 次)\n",
                           down);
        down = 0;
        const bool registering = mqtt.flags.load() & MQTT_FLAG_REGISTER;
        if (registering) registration_step(ctx, last_register, last_mac);
        if (mqtt.flags.load() & MQTT_FLAG_LOGIN) login_step(ctx, last_login, registering);
        if (!(mqtt.flags.load() & MQTT_FLAG_ONLINE)) {
            nap_ms(ctx, 1000);
            continue;
        }
        int connected = int(ota_opt_get(ctx, "mqtt_isconnect"));
        if (connected != 1) {
            if (connected != last_connect)
                log_printf_lvl(LOG_LEVEL_WARN, " mqtt connect state is %d\n", connected);
            last_connect = connected;
            set_flags(MQTT_FLAG_REGISTER, MQTT_FLAG_ONLINE);
            nap_ms(ctx, 3000);
            continue;
        }
        last_connect = connected;
        pending_video_step();
        if (s_logged_in_anew) after_login_step(ctx);
        status_step(ctx, last_published);
        if (mqtt.flags.fetch_and(~MQTT_FLAG_PUSH_PRINTINFO) & MQTT_FLAG_PUSH_PRINTINFO) {
            publish_state(ctx, mqtt.print_state);
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ CHAMBER LIGHT ] pushed mslaStatus update (chamber_light=%d) "
                           "(status_light=%d) (heater=%d)\n",
                           int(light_state), int(Config.Status_Light), int(Config.Heater));
        }
        if (mqtt.flags.fetch_and(~MQTT_FLAG_PUSH_DEVINFO) & MQTT_FLAG_PUSH_DEVINFO) {
            drel_ota_wait_device_record();
            mqtt_report_devinfo(ctx);
            log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] pushed devInfo (maintenance counter reset)\n");
        }
        if (mono_ms() - last_devinfo >= 60000) {
            last_devinfo = mono_ms();
            Read_Device_Record();
            mqtt_report_devinfo(ctx);
        }
        nap_ms(ctx, 1000);
    }
    set_link_running(false);
}

void make_folder(const char *logical) {
    std::error_code ec;
    std::filesystem::create_directories(dev_path(logical), ec);
    if (ec)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] mkdir %s failed: %s\n", logical,
                       ec.message().c_str());
}
}  // namespace

void cloud_end_figures_clear() {
    // A print's end flags are its own: one left over would hide the new print's end.
    set_flags(0, MQTT_FLAG_PRINT_END | MQTT_FLAG_PRINT_FINISHED | MQTT_FLAG_PRINT_CANCELLED);
    std::lock_guard<std::mutex> lk(s_end_lock);
    s_end_known = false;
}

void drel_ota_print_ended(const print_end_figures_t *f) {
    if (!f) return;
    print_report_t r;
    const char *path = f->path ? f->path : "";
    const char *slash = strrchr(path, '/');
    r.file = slash && slash[1] ? slash + 1 : path;
    r.layer_cur = f->layers;
    r.layer_total = f->total_layers;
    r.time_use = f->time_used;
    r.time_total = f->time_total;
    r.time_start = int(f->start_time);
    r.print_id = f->print_id != 0 ? f->print_id : drel_ota_get_print_id();
    log_printf_lvl(
        LOG_LEVEL_INFO, "[ PRINT STATE ] print %u ended: %s, layer %d of %d, %ds (start %d)\n",
        r.print_id, r.file.c_str(), r.layer_cur, r.layer_total, r.time_use, r.time_start);
    std::lock_guard<std::mutex> lk(s_end_lock);
    s_end = r;
    s_end_known = true;
}

std::string mqtt_printing_file() {
    std::lock_guard<std::mutex> lk(mqtt.file_lock);
    return mqtt.printing_file;
}

void mqtt_set_printing_file(const char *name) {
    std::lock_guard<std::mutex> lk(mqtt.file_lock);
    snprintf(mqtt.printing_file, sizeof mqtt.printing_file, "%s", name ? name : "");
}

int mqtt_publish_print_info(ota_ctx_t *ctx) {
    return publish_state(ctx, mqtt.print_state);
}

void mqtt_devinfo_options(ota_ctx_t *ctx) {
    if (!ctx) return;
    DeviceRecordCounts rec = device_record_counts();
    ota_opt_set_int(ctx, "lcd_used_time", long(rec.totalExposureTime / 3600));
    ota_opt_set_int(ctx, "lcd_life_time", 2160);
    ota_opt_set_int(ctx, "film_used_time", long(rec.releaseCnt));
    ota_opt_set_int(ctx, "film_life_time", 50000);
}

void mqtt_report_devinfo(ota_ctx_t *ctx) {
    if (!ctx) return;
    mqtt_devinfo_options(ctx);
    DeviceRecordCounts rec = device_record_counts();
    ota_mqtt_send_devinfo(ctx);
    char model[32] = "";
    ota_opt_get_text(ctx, "device_model", model, sizeof model);
    log_printf_lvl(LOG_LEVEL_DEBUG,
                   "[ MQTT_OTA ] devInfo reported: model=%s lcdUsed=%uh/%dh filmUsed=%u/%d\n",
                   model, rec.totalExposureTime / 3600, 2160, rec.releaseCnt, 50000);
}

void drel_ota_wait_device_record() {
    Device_Record_s_info.Device_Record_flag = 0;
    Read_Device_Record();
    uint64_t start = mono_ms();
    int waited = 0;
    while (Device_Record_s_info.Device_Record_flag.load() == 0 && waited < 500) {
        sleep_ms(10);
        waited = int(mono_ms() - start);
    }
    if (Device_Record_s_info.Device_Record_flag.load() != 0) {
        DeviceRecordCounts rec = device_record_counts();
        log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] MCU 维护记录已回覆 (%dms): film=%u lcd=%us\n",
                       waited, rec.releaseCnt, rec.totalExposureTime);
    } else {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ MQTT ] 等 MCU 维护记录回覆逾时 (%dms), 仍以现有值上报 devInfo\n", waited);
    }
}

int drel_ota_init_module() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ OTA ] libvxmota version: %s\n", ota_lib_version());
    char mac[32] = "";
    bool have_mac = false;
    for (int i = 0; i < 15 && !(mqtt.flags.load() & MQTT_FLAG_EXIT); ++i) {
        if ((have_mac = build_device_sn(mac, sizeof mac))) break;
        if (i == 0)
            log_printf_lvl(LOG_LEVEL_WARN, "[ OTA SN ] wlan0 mac not ready at boot, waiting...\n");
        sleep_ms(200);
    }
    if (!have_mac) snprintf(device_sn, sizeof device_sn, "0000");
    log_sn("init", have_mac ? mac : "");
    make_folder("/mnt/capture");  // logical path
    firmware_download_cleanup_leftovers();
    std::lock_guard<std::mutex> lk(s_module_lock);
    if (mqtt.flags.load() & MQTT_FLAG_EXIT) return 0;
    ota_ctx_t *ctx = ota_init(device_sn, kMachineType, lvgl_version, nullptr, ota_callback);
    if (!ctx) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] ota_init failed, cloud link not started\n");
        return 0;
    }
    vxm_ota = ctx;
    // The library writes the package itself: it gets the folder below the device root.
    ota_opt_set(ctx, "download_dir", dev_path(kDownloadDir).c_str());
    make_folder(kDownloadDir);
    set_link_running(true);
    try {
        mqtt_thread_handle = std::thread(mqtt_thread, ctx);
    } catch (const std::system_error &e) {
        set_link_running(false);
        log_printf_lvl(LOG_LEVEL_ERROR, "[ OTA ] mqtt thread create failed: %s\n", e.what());
        return -1;
    }
    return 0;
}

bool cloud_link_post(const cloud_job_t &job) {
    std::lock_guard<std::mutex> lk(s_jobs_lock);
    if (!s_link_running) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] no cloud link: publish %d not sent\n",
                       int(job.kind));
        return false;
    }
    if (s_jobs.size() >= kJobsMax) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] %zu publishes waiting: publish %d dropped\n",
                       s_jobs.size(), int(job.kind));
        return false;
    }
    s_jobs.push_back(job);
    return true;
}

ota_ctx_use::ota_ctx_use() {
    // Counted before the context is read: a release that has cleared it then sees the count.
    s_ctx_users.fetch_add(1);
    ctx_ = vxm_ota.load();
}

ota_ctx_use::~ota_ctx_use() {
    if (s_ctx_users.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lk(s_ctx_users_lock);
        s_ctx_users_idle.notify_all();
    }
}

void drel_ota_deinit_module() {
    mqtt.flags.fetch_or(MQTT_FLAG_EXIT);
    std::lock_guard<std::mutex> lk(s_module_lock);
    if (mqtt_thread_handle.joinable()) mqtt_thread_handle.join();
    ota_ctx_t *ctx = vxm_ota.exchange(nullptr);
    if (!ctx) return;
    std::unique_lock<std::mutex> users(s_ctx_users_lock);
    if (!s_ctx_users_idle.wait_for(users, std::chrono::seconds(kReleaseWaitS),
                                   [] { return s_ctx_users.load() == 0; })) {
        // A transfer still runs (its own time-outs end it); the process is ending anyway.
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ OTA ] %d cloud call(s) still running after %ds, context left to exit\n",
                       s_ctx_users.load(), kReleaseWaitS);
        return;
    }
    ota_exit(ctx);
}
