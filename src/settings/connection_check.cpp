// The connection check: the overlay on the hardware-testing screen, its worker that asks the
// boards for their self-test answers item by item, and the report box. A run holds the printer
// (HW_CONNECTION_CHECK) from its start until its worker has put back what the user had. The worker
// reaches the widgets only through one-shot LVGL timers it creates with `mutex` held; each timer
// carries the overlay's generation, so a step scheduled for an overlay that was closed in the
// meantime does nothing, also when a new overlay stands in its place.
#include "settings/connection_check.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "calibration/chamber_light.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "settings/hardware_test.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/titled_screen.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

self_test_ui self_ui;

namespace {
using ui_obj::valid;

constexpr int kItems = 5;
enum { ITEM_FAN, ITEM_LIGHT, ITEM_MOTOR, ITEM_HEATER, ITEM_TEMPERATURE };
const char *const selftest_item_name[kItems] = {"fan", "light", "motor", "heater", "temperature"};
const char *const kRowPhrase[kItems] = {"fan_status", "light_status", "motor_status",
                                        "heater_status", "temp_sensor_status"};
const char *const kReportPhrase[kItems] = {"fan", "light", "motor", "Heater", "temp_sensor"};
// The board self-test mode each item switches on; -1: no command.
const int kItemMode[kItems] = {0, -1, 2, 6, -1};
// An item's answer is polled every 100 ms after a first 100 ms; 101 polls without one fail it.
constexpr int kPollMs = 100;
constexpr int kAnswerPolls = 101;
constexpr unsigned kDrives = HW_DRIVES_LIGHT | HW_DRIVES_HEAT | HW_DRIVES_FANS;

constexpr lv_coord_t kOverlayW = 1127;
constexpr lv_coord_t kOverlayX = 1280 - kOverlayW;
constexpr uint32_t kOrange = 0xFF7C3F;
constexpr uint32_t kGrey = 0x757D87;
constexpr uint32_t kRow = 0x525962;

std::atomic<uint8_t> status_Record[kItems];
std::atomic<int> self_test_completed{0};
std::atomic<int> pthread_stop_flag{0};
// A worker is running (from the start request until its last step was scheduled).
std::atomic<bool> s_running{false};
// The fill-light byte of the fan answer, kept for the light item (worker only).
uint8_t s_light_snapshot;
// The 100 ms rounds the run waited for the items' answers, for the report.
std::atomic<int> s_rounds_waited{0};
// Counts the overlays built; a scheduled step acts only on the overlay its run started on.
std::atomic<uint32_t> s_overlay_gen{0};
std::atomic<uint32_t> s_run_gen{0};
// The chamber light as the run found it, switched back at its end.
std::atomic<bool> s_light_before{false};

bool overlay_exists() {
    return valid(self_ui.cont_main);
}

// --- one-shot UI steps ---------------------------------------------------------------------

uintptr_t step_data(int item, bool pass) {
    return (uintptr_t(s_run_gen.load()) << 8) | (pass ? 0x10u : 0u) | uintptr_t(item);
}
// The step's item and result, or false when its overlay is gone.
bool step_target(lv_timer_t *t, int *item, bool *pass) {
    uintptr_t d = reinterpret_cast<uintptr_t>(t->user_data);
    lv_timer_del(t);
    if (!overlay_exists() || (d >> 8) != uintptr_t(s_overlay_gen.load())) return false;
    *item = int(d & 0x0F);
    if (*item >= kItems) return false;
    if (pass) *pass = (d & 0x10) != 0;
    return true;
}

// Creates a 0 ms timer that runs once, while the run's overlay exists; any thread.
void schedule(lv_timer_cb_t cb, int item, bool pass = false) {
    ui_dispatch([&] {
        if (!overlay_exists() || s_run_gen.load() != s_overlay_gen.load()) return;
        lv_timer_create(cb, 0, reinterpret_cast<void *>(step_data(item, pass)));
    });
}

void rotation_exec(void *img, int32_t v) {
    lv_img_set_angle(static_cast<lv_obj_t *>(img), int16_t(v * 300));
}

void rotation_start(lv_obj_t *img) {
    lv_img_set_pivot(img, lv_obj_get_width(img) / 2, lv_obj_get_height(img) / 2);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, img);
    lv_anim_set_exec_cb(&a, rotation_exec);
    lv_anim_set_values(&a, 0, 12);
    lv_anim_set_time(&a, 1000);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
}

void rotation_stop(lv_obj_t *img) {
    lv_anim_del(img, rotation_exec);
    lv_img_set_angle(img, 0);
}

void back_button_clickable(bool on) {
    ui_obj::clickable(g_ui_hardware_test.screen_Hardware_Testing_imgbtn_2, on);
}

void Operation_Control_timer1(lv_timer_t *t) {
    int i;
    if (!step_target(t, &i, nullptr)) return;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ selftest ] control_timer: item %d\n", i);
    lv_obj_t *img = self_ui.btn_target[i].btn_target_img;
    lv_img_set_src(img, &icon_status_checking);
    lv_obj_clear_flag(img, LV_OBJ_FLAG_HIDDEN);
    rotation_start(img);
}

void Operation_Control_timer2(lv_timer_t *t) {
    int i;
    if (!step_target(t, &i, nullptr)) return;
    lv_obj_add_flag(self_ui.btn_start, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_state(self_ui.btn_start, LV_STATE_CHECKED);
    lv_label_set_text(self_ui.btn_start_label, lv_i18n_get_text("Start"));
    back_button_clickable(true);
    lv_obj_t *img = self_ui.btn_target[i].btn_target_img;
    rotation_stop(img);
    lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
}

void Operation_Control_timer3(lv_timer_t *t) {
    int i;
    if (!step_target(t, &i, nullptr)) return;
    lv_obj_clear_state(self_ui.btn_start, LV_STATE_CHECKED);
    lv_obj_add_flag(self_ui.btn_start, LV_OBJ_FLAG_CLICKABLE);
    lv_label_set_text(self_ui.btn_start_label, lv_i18n_get_text("Start"));
    back_button_clickable(true);
}

// Shows item i's result (judged by the worker when the answer came).
void set_ui(int i, bool pass) {
    lv_obj_t *img = self_ui.btn_target[i].btn_target_img;
    rotation_stop(img);
    lv_img_set_src(img, pass ? &icon_status_ok : &icon_status_error);
    lv_obj_clear_flag(img, LV_OBJ_FLAG_HIDDEN);
}

void ui_set_timer(lv_timer_t *t) {
    int i;
    bool pass;
    if (!step_target(t, &i, &pass)) return;
    set_ui(i, pass);
}

void restore_status_light(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) status_light_set(Config.Status_Light);
}

void report_box() {
    int r[kItems];
    for (int i = 0; i < kItems; ++i) r[i] = status_Record[i].load();
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ selftest ] 产生检测报告: fan=%d light=%d motor=%d heater=%d temperature=%d, "
                   "等了 %d 轮\n",
                   r[0], r[1], r[2], r[3], r[4], s_rounds_waited.load());
    std::string failed;
    for (int i = 0; i < kItems; ++i)
        if (!r[i]) failed += std::string(" ") + lv_i18n_get_text(kReportPhrase[i]) + " /";
    if (!failed.empty()) {
        failed.pop_back();
        log_printf_lvl(LOG_LEVEL_WARN, "[ selftest ] 弹 Connect_error, 失败项:%s\n",
                       failed.c_str());
        PresetLights(0);
        connection_check_report_open(failed.c_str());
        return;
    }
    if (!overlay_exists()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] 四项全部通过, 不在连线检查画面, 不弹窗\n");
        status_light_set(Config.Status_Light);
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] 四项全部通过, 弹 all_normal\n");
    connection_check_report_open("");
}

void Report_ui_timer(lv_timer_t *t) {
    int i;
    if (!step_target(t, &i, nullptr)) return;
    report_box();
}

// --- worker --------------------------------------------------------------------------------

// What every end of a run leaves behind: no heating, no fans, no UV, a black LCD and a
// freshly initialised motion board; then the printer let go, with the user's heater switch, fans
// and chamber light back as they were. An item's self-test mode is switched off by its item.
// Worker thread.
void end_state() {
    set_heat_sw(0, 0);
    sleep_ms(10);
    fan_state = 0;
    ui_light_set(s_light_before.load());  // the fans go with it, in one command
    sleep_ms(10);
    SetExposureSwitch(0);
    if (!exposure_lcd_control(0))
        log_printf_lvl(LOG_LEVEL_ERROR, "[ selftest ] FPGA 不可用, 黑场未送出\n");
    InitializeMcu();
    hw_owner_end(HW_CONNECTION_CHECK);
    ui_dispatch(ui_hardware_test_show_fans);
}

// A temperature reading exists, is recent (the heater board answers) and is in range.
bool temperature_ok(float *reading) {
    int online = heater_online_get();
    float t = temper_val.load();
    *reading = t;
    bool read = g_temperature_reply_cnt.load() > 0 && heater_alive.load() && online < 15;
    return read && std::isfinite(t) && t > -20.0f && t < 80.0f;
}

bool judge(int i) {
    uint8_t b0 = status[0], b1 = status[1], b2 = status[2];
    switch (i) {
        case ITEM_FAN:
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] fan: raw=[%d,%d,%d] (light/fan1/fan2)\n",
                           b0, b1, b2);
            s_light_snapshot = b0;
            return b1 == 1 && b2 == 1;
        case ITEM_LIGHT:
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] light: %d\n", s_light_snapshot);
            return s_light_snapshot == 1;
        case ITEM_MOTOR:
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] motor: %d, %d, %d\n", b0, b1, b2);
            return b0 == 1;
        case ITEM_HEATER:
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] heater: %d, %d, %d\n", b0, b1, b2);
            return b1 == 1 && b2 == 1;
        default: {
            float t;
            bool ok = temperature_ok(&t);
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] temperature: %d, heater_alive=%d\n",
                           std::isfinite(t) ? int(t) : 0, int(heater_alive.load()));
            if (ok) log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] temperature sensor OK\n");
            return ok;
        }
    }
}

// The user's stop, the program's exit or a board error that ended the run: the board leaves
// self-test mode either way.
bool stop_asked() {
    return pthread_stop_flag.load() != 0 || hw_owner_stop_asked(HW_CONNECTION_CHECK);
}

// Who ended the run, for the log.
const char *stop_reason() {
    if (G_ThreadExitFlag.load()) return "程式结束中, 自检停止";
    if (pthread_stop_flag.load()) return "使用者手动停止自检";
    return "主板报错, 自检停止";
}

void *start_self_test_pthread(void *) {
    thread_name_set("self-test");
    self_test_completed = 0;
    s_light_snapshot = 0;
    s_rounds_waited = 0;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ selftest ] ===== 自检开始 (%s, %d 项: fan / light / motor / heater / "
                   "temperature) =====\n",
                   "手动", kItems);
    for (int i = 0; i < kItems; ++i) {
        const char *n = selftest_item_name[i];
        int mode = kItemMode[i];
        self_test_flag = 0;
        schedule(Operation_Control_timer1, i);
        log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] (%d/%d) %s: 送出指令\n", i + 1, kItems, n);
        if (mode >= 0)
            Self_Test(mode, 1);
        else
            self_test_flag = 1;

        sleep_ms(kPollMs);
        int polls = 0;
        bool answered = false;
        while (!stop_asked()) {
            if (self_test_flag.load()) {
                answered = true;
                break;
            }
            if (polls >= kAnswerPolls) break;
            sleep_ms(kPollMs);
            ++polls;
        }
        bool stopped = stop_asked();
        s_rounds_waited += polls + 1;
        if (answered) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] (%d/%d) %s: 收到回覆, 等了 %dms\n", i + 1,
                           kItems, n, (polls + 1) * kPollMs);
        } else if (!stopped) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ selftest ] (%d/%d) %s: 逾时 %dms 无回覆, 视为失败\n",
                           i + 1, kItems, n, 10000);
            for (int b = 0; b < 3; ++b) status[b] = 0;
        }
        bool pass = !stopped && judge(i);
        // The board leaves self-test mode with its item, also when the item was stopped.
        if (mode >= 0) Self_Test(mode, 0);
        if (stopped) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] %s\n", stop_reason());
            pthread_stop_flag = 0;
            self_test_flag = 0;
            end_state();
            schedule(Operation_Control_timer2, i);
            sleep_ms(200);
            s_running = false;
            log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] worker end\n");
            return nullptr;
        }
        status_Record[i] = pass ? 1 : 0;
        schedule(ui_set_timer, i, pass);
        sleep_ms(300);
    }
    end_state();
    self_test_completed = 1;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ selftest ] ===== 自检结束: fan=%d light=%d motor=%d heater=%d "
                   "temperature=%d (1=通过) =====\n",
                   status_Record[0].load(), status_Record[1].load(), status_Record[2].load(),
                   status_Record[3].load(), status_Record[4].load());
    schedule(Operation_Control_timer3, 0);
    schedule(Report_ui_timer, 0);
    s_running = false;
    log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] worker end\n");
    return nullptr;
}

// --- start and stop ------------------------------------------------------------------------

void start_run() {
    if (s_running.exchange(true)) {
        // The worker of an overlay closed mid-run is still finishing its end state.
        log_printf_lvl(LOG_LEVEL_WARN, "[ selftest ] 上一次自检尚未结束, 不重跑\n");
        lv_obj_clear_state(self_ui.btn_start, LV_STATE_CHECKED);
        return;
    }
    if (!ui_hw_take(HW_CONNECTION_CHECK, kDrives)) {
        s_running = false;
        lv_obj_clear_state(self_ui.btn_start, LV_STATE_CHECKED);
        return;
    }
    // Off for the run only: the user's switch is left as it is and put back at the end.
    set_heat_sw(0, 0);
    sleep_ms(10);

    lv_obj_t *fan_sw = g_ui_hardware_test.screen_Hardware_Testing_sw_1;
    if (valid(fan_sw)) lv_obj_clear_state(fan_sw, LV_STATE_CHECKED);
    lv_obj_t *fan_label = g_ui_hardware_test.screen_Hardware_Testing_label_4;
    if (valid(fan_label)) lv_label_set_text(fan_label, lv_i18n_get_text("OFF"));
    fan_state = 0;
    s_light_before = light_state != 0;
    ui_light_set(false);
    fan_en(0, 0, 0);

    lv_label_set_text(self_ui.btn_start_label, lv_i18n_get_text("Stop"));
    back_button_clickable(false);

    self_test_completed = 0;
    for (int i = 0; i < kItems; ++i) {
        lv_obj_t *img = self_ui.btn_target[i].btn_target_img;
        rotation_stop(img);
        lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
        lv_img_set_src(img, &icon_status_checking);
        status_Record[i] = 0;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ selftest ] 使用者从连线检查画面手动重跑自检\n");
    pthread_stop_flag = 0;
    s_run_gen = s_overlay_gen.load();
    int rc = worker_thread_start("self test", start_self_test_pthread);
    if (rc != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ selftest ] 自检线程建立失败: %s\n", strerror(rc));
        ui_light_set(s_light_before.load());
        hw_owner_end(HW_CONNECTION_CHECK);
        s_running = false;
        lv_obj_clear_state(self_ui.btn_start, LV_STATE_CHECKED);
        lv_label_set_text(self_ui.btn_start_label, lv_i18n_get_text("Start"));
        back_button_clickable(true);
    }
}

void btn_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    if (lv_obj_has_state(self_ui.btn_start, LV_STATE_CHECKED)) {
        start_run();
    } else if (s_running.load()) {
        pthread_stop_flag = 1;
        lv_obj_clear_flag(self_ui.btn_start, LV_OBJ_FLAG_CLICKABLE);
        lv_label_set_text(self_ui.btn_start_label, lv_i18n_get_text("Start"));
    }
}

void overlay_deleted(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DELETE) return;
    // A run whose overlay goes (its screen was deleted) stops and leaves the machine at rest.
    if (s_running.load()) pthread_stop_flag = 1;
    self_ui = self_test_ui{};
    s_overlay_gen.fetch_add(1);
}

lv_obj_t *bold_label(lv_obj_t *parent, const char *text, const lv_font_t *font) {
    return ui_text_label(parent, text, font, 0xFFFFFF);
}
}  // namespace

void connection_check_report_open(const char *failed) {
    const bool ok = !failed || !*failed;
    int slot =
        ok ? message_box_create(lv_i18n_get_text("completed"), lv_i18n_get_text("all_normal"),
                                nullptr, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr,
                                nullptr)
           : message_box_create(lv_i18n_get_text("Connect_error"), lv_i18n_get_text("error_info"),
                                nullptr, lv_i18n_get_text("OK"), nullptr, restore_status_light,
                                nullptr, nullptr, nullptr);
    if (slot < 0 || slot >= UI_MSGBOX_SLOTS) return;
    ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_update_layout(m.box);
    // Each part below the one above it, also where a long translation takes more lines; the box
    // as high as they take.
    lv_coord_t below_title = m.title ? lv_coord_t(lv_obj_get_y2(m.title) + 24) : 0;
    if (ok) {
        if (valid(m.btn_left)) {
            lv_obj_set_style_border_width(m.btn_left, 1, 0);
            lv_obj_set_style_border_color(m.btn_left, lv_color_white(), 0);
        }
        lv_obj_t *pic = lv_img_create(m.box);
        lv_img_set_src(pic, &connect_completed);
        lv_obj_align(pic, LV_ALIGN_TOP_MID, 0, LV_MAX(137, below_title));
        lv_obj_update_layout(m.box);
        if (valid(m.info))
            lv_obj_align(m.info, LV_ALIGN_TOP_MID, 0, lv_coord_t(lv_obj_get_y2(pic) + 14));
    } else {
        lv_obj_t *tips = lv_label_create(m.box);
        lv_obj_add_style(tips, &guider_ui.mes_box_tips_style, 0);
        lv_obj_set_style_text_font(tips, ui_font(Roboto_Medium_36), 0);
        lv_obj_set_style_text_color(tips, lv_color_hex(kOrange), 0);
        lv_obj_set_style_text_align(tips, LV_TEXT_ALIGN_CENTER, 0);
        lv_label_set_long_mode(tips, LV_LABEL_LONG_WRAP);
        lv_obj_set_width(tips, 739);
        lv_obj_set_height(tips, LV_SIZE_CONTENT);
        lv_label_set_text(tips, failed);
        lv_coord_t top = 263;
        if (valid(m.info)) top = LV_MAX(top, lv_obj_get_y2(m.info) + 16);
        lv_obj_align(tips, LV_ALIGN_TOP_MID, 0, top);
        m.tips = tips;
    }
    message_box_fit(slot);
}

void self_test_ui_creat(lv_obj_t *parent) {
    if (overlay_exists()) return;
    s_overlay_gen.fetch_add(1);
    self_test_ui &u = self_ui;
    u.cont_main = lv_obj_create(parent);
    lv_obj_remove_style_all(u.cont_main);
    lv_obj_set_size(u.cont_main, kOverlayW, 720);
    lv_obj_align(u.cont_main, LV_ALIGN_TOP_RIGHT, 0, 0);
    lv_obj_set_style_bg_img_src(u.cont_main, &_backgroundImage_1280x720, 0);
    lv_obj_set_style_bg_opa(u.cont_main, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(u.cont_main, lv_color_hex(0x151A20), 0);
    lv_obj_clear_flag(u.cont_main, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(u.cont_main, LV_OBJ_FLAG_CLICKABLE);  // nothing below takes the taps
    lv_obj_add_event_cb(u.cont_main, overlay_deleted, LV_EVENT_DELETE, nullptr);

    u.label_title = ui_screen_title(u.cont_main, lv_i18n_get_text("Connect_check"), Roboto_Bold_48,
                                    &u.cont_orange_block);
    // The shared title place is in screen coordinates; the overlay starts right of the sidebar.
    lv_obj_set_pos(u.cont_orange_block, orange_block_x - kOverlayX, orange_block_y);
    lv_obj_set_pos(u.label_title, title_x - kOverlayX, title_y);
    // A long translation steps down a size rather than running under the start button.
    const lv_coord_t room = kOverlayW - 53 - 249 - 16 - (title_x - kOverlayX);
    lv_obj_update_layout(u.label_title);
    if (lv_obj_get_width(u.label_title) > room) {
        lv_obj_set_style_text_font(u.label_title, ui_font(Roboto_Bold_48), 0);
        lv_obj_update_layout(u.label_title);
        if (lv_obj_get_width(u.label_title) > room) {
            lv_label_set_long_mode(u.label_title, LV_LABEL_LONG_DOT);
            lv_obj_set_width(u.label_title, room);
        }
        lv_obj_update_layout(u.label_title);
        lv_obj_set_y(u.label_title,
                     orange_block_y + orange_block_h / 2 - lv_obj_get_height(u.label_title) / 2);
    }

    u.btn_start = lv_btn_create(u.cont_main);
    lv_obj_set_size(u.btn_start, 249, 64);
    lv_obj_align(u.btn_start, LV_ALIGN_TOP_RIGHT, -53, 80);
    lv_obj_add_flag(u.btn_start, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_set_style_bg_color(u.btn_start, lv_color_hex(kOrange), 0);
    lv_obj_set_style_bg_opa(u.btn_start, LV_OPA_COVER, 0);
    lv_obj_set_style_shadow_width(u.btn_start, 0, 0);
    lv_obj_set_style_bg_color(u.btn_start, lv_color_hex(kGrey), LV_STATE_CHECKED);
    lv_obj_set_style_border_width(u.btn_start, 1, LV_STATE_CHECKED);
    lv_obj_set_style_border_color(u.btn_start, lv_color_white(), LV_STATE_CHECKED);
    u.btn_start_label = bold_label(u.btn_start, lv_i18n_get_text("Start"), Roboto_Bold_36);
    lv_obj_center(u.btn_start_label);
    lv_obj_add_event_cb(u.btn_start, btn_event_handler, LV_EVENT_ALL, nullptr);

    u.btn_target_cont = lv_obj_create(u.cont_main);
    lv_obj_remove_style_all(u.btn_target_cont);
    lv_obj_set_size(u.btn_target_cont, 1042, 620);
    lv_obj_set_pos(u.btn_target_cont, 33, 168);
    lv_obj_set_flex_flow(u.btn_target_cont, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(u.btn_target_cont, 14, 0);
    lv_obj_clear_flag(u.btn_target_cont, LV_OBJ_FLAG_SCROLLABLE);
    for (int i = 0; i < kItems; ++i) {
        self_test_btn_target &r = u.btn_target[i];
        r.btn_target = lv_obj_create(u.btn_target_cont);
        lv_obj_remove_style_all(r.btn_target);
        lv_obj_set_size(r.btn_target, 1000, 96);
        lv_obj_set_style_radius(r.btn_target, 13, 0);
        lv_obj_set_style_bg_color(r.btn_target, lv_color_hex(kRow), 0);
        lv_obj_set_style_bg_opa(r.btn_target, LV_OPA_COVER, 0);
        lv_obj_clear_flag(r.btn_target, LV_OBJ_FLAG_SCROLLABLE);
        r.btn_target_label =
            bold_label(r.btn_target, lv_i18n_get_text(kRowPhrase[i]), Roboto_Bold_36);
        lv_obj_align(r.btn_target_label, LV_ALIGN_LEFT_MID, 58, 0);
        r.btn_target_img = lv_img_create(r.btn_target);
        lv_obj_set_size(r.btn_target_img, 48, 48);
        lv_obj_align(r.btn_target_img, LV_ALIGN_RIGHT_MID, -48, 0);
        lv_obj_add_flag(r.btn_target_img, LV_OBJ_FLAG_HIDDEN);
    }
}

void self_test_ui_del() {
    if (!overlay_exists()) {
        self_ui = self_test_ui{};
        return;
    }
    lv_obj_del(self_ui.cont_main);  // the delete event zeroes `self_ui`
}
