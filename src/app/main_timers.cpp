// Heater and vat supervision, runtime save and test print timers. They run on the UI thread;
// `heater_online` is shared with the serial receive thread under `temperature_mutex`.
#include "app/main_timers.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cmdline.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "base/utils.h"
#include "cloud/camera/camera.h"
#include "core/config.h"
#include "files/fpga_flash_update.h"  // the incomplete mask's notice
#include "files/print_handoff.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/board/board_update.h"
#include "machine/fpga/fpga_link.h"
#include "machine/fpga/fpga_worker.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_prepare.h"
#include "machine/print/print_status.h"
#include "machine/print/print_timelapse.h"
#include "printing/heater_screen.h"
#include "printing/machine_boxes.h"  // heater_error_box
#include "printing/print_resume_offer.h"
#include "printing/ui_mainpage.h"
#include "printing/ui_printing.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/value_text.h"

lv_timer_t *g_heater_timer;
lv_timer_t *g_runtime_save_timer;
lv_timer_t *g_test_print_timer;

namespace {
uint32_t s_memchk_seq;
bool s_memchk_reported;
std::atomic<bool> s_version_query_queued{false};

// The FPGA version query on the FPGA's worker: the FPGA may be held by an image or a reset for
// seconds, and this timer runs on the UI thread. One query at a time.
void version_query_queue() {
    if (s_version_query_queued.exchange(true)) return;
    bool posted = fpga_worker_post("version query", [] {
        RequestedVersion();
        s_version_query_queued = false;
    });
    if (!posted) s_version_query_queued = false;
}

bool update_running() {
    return (update_flags.load() & UPDATE_FLAG_IN_PROGRESS) || G_StartUpdateMCUFlag == 1 ||
           G_StartUpdateHEATERFlag == 1;
}

bool fahrenheit() {
    return Config.temp_unit != 0;
}

int shown_degrees(int celsius) {
    return fahrenheit() ? CtoF(celsius) : celsius;
}

bool temperature_in_range(float c) {
    return c > -20.0f && c < 80.0f;
}

void heater_lost() {
    log_printf_lvl(LOG_LEVEL_WARN, "加热器已断开\n");
    if (Config.Heater) heater_error_box();
    ui_topbar_set_temperature_offline(temperature_unit_text());
}

// Before the heater board's first answer the value is no reading: shown as dashes.
bool temperature_read() {
    return g_temperature_reply_cnt.load() > 0;
}

void show_temperature(int online) {
    if (online > 15) {
        heater_alive.store(false);
        ui_topbar_set_temperature_offline(temperature_unit_text());
        return;
    }
    if (!temperature_read()) {
        ui_topbar_set_temperature_offline(temperature_unit_text());
        return;
    }
    float c = resin_temperature();
    if (temperature_in_range(c)) {
        ui_topbar_set_temperature(shown_degrees(int(c)), temperature_unit_text(),
                                  heater_air_working);
        update_heater_temperature(int(c));
    } else {
        ui_topbar_set_heater_air_state(heater_air_working);
    }
}

void show_preheat_view(int online) {
    if (online >= 15) {
        ui_printing_set_preheat_view(0, nullptr);
        return;
    }
    float c = resin_temperature();
    if (!temperature_read() || !temperature_in_range(c)) return;
    const char *unit = temperature_unit_text();
    std::string text = ui_temperature_text(shown_degrees(int(c)), unit) + " / " +
                       ui_temperature_text(shown_degrees(Config.work_temp), unit);
    ui_printing_set_preheat_view(1, text.c_str());
}

void vat_detection() {
    float vat = vat_is_valid.load();
    bool valid = vat >= -20.0f && vat < 80.0f;
    if (valid) {
        if (vat_offline_cnt > 0) vat_offline_cnt--;
    } else if (vat_offline_cnt < 3) {
        vat_offline_cnt++;
    }
    if (vat_offline_cnt > 2 && vat_online) {
        // Not during the guide's first steps; its test print (step 4) is told as any print.
        const bool guide_steps = Config.first_use >= 1 && Config.first_use <= 3;
        if (Config.Heater && !guide_steps && G_EnumZVQDLPPrintPrintStatus.load() != IDLE) {
            message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("vat_not_detect"),
                               nullptr, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr,
                               nullptr);
        }
        vat_online = false;
        update_heater_ui();
    } else if (vat_offline_cnt == 0 && !vat_online) {
        vat_online = true;
        update_heater_ui();
        message_box_close_by_info(lv_i18n_get_text("vat_not_detect"));
    }
}

// Once a run, at the heater board's first answer: the user's heater switch applied, unless a
// print or another holder already decides the heaters (its end puts them back to the switch).
void heater_switch_at_start(int online) {
    static bool applied = false;
    if (applied || online >= 15 || !heater_alive.load() || g_temperature_reply_cnt.load() == 0)
        return;
    applied = true;
    hw_holder_t holder = hw_owner_holder();
    if (zvq_dlp_print_is_active() || (holder != HW_NONE && holder != HW_RESUME_OFFER)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ HEATER ] start-up: %s decides the heaters\n",
                       hw_holder_name(holder));
        return;
    }
    ui_heater_apply_at_start();
}

// A gray-mask write the last run left unfinished is told once the home page stands.
bool s_mask_notice;
void mask_notice() {
    if (!s_mask_notice || !start_up_done.load()) return;
    s_mask_notice = false;
    fpga_mask_incomplete_box();
}

void resume_offer() {
    if (!resume_print_show.load() || !start_up_done.load()) return;
    if (G_EnumZVQDLPPrintPrintStatus.load() != IDLE) {
        resume_print_show.store(0);
        // With an OK: a box without a button would cover the screen for good.
        error_msgbox_create(lv_i18n_get_text("supply_error"), lv_i18n_get_text("supply_error_info"),
                            lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, 1);
        return;
    }
    // Shown once the printer is free and a box can open; until then it is asked again each turn.
    if (previous_print_resume_message_box_create()) resume_print_show.store(0);
}
}  // namespace

void Main_TimerHeaterHandler(lv_timer_t *t) {
    if (update_running()) return;
    if (heater_online_get() < 15) Read_Heat_Temperature();
    if (G_ThreadExitFlag.load()) {
        lv_timer_del(t);
        if (g_heater_timer == t) g_heater_timer = nullptr;
        return;
    }
    // The heater's silence counts also while the main board is silent: a reading must not stand
    // for ever as the temperature (nor pass the connection check) when nothing answers.
    int online = heater_online_tick();
    if (online == 15)
        heater_lost();
    else
        show_temperature(online);
    show_preheat_view(online);
    heater_switch_at_start(online);
    mask_notice();
    if (!mcu_alive.load()) return;  // the rest needs the main board
    vat_detection();
    resume_offer();
    if (mcu_version.length() < 2) read_mcu_version();
    if (fpga_version.length() < 2) version_query_queue();
}

void temperature_views_refresh() {
    int online = heater_online_get();
    if (online >= 15)
        ui_topbar_set_temperature_offline(temperature_unit_text());
    else
        show_temperature(online);
    show_preheat_view(online);
}

void Main_TimerRuntimeSaveHandler(lv_timer_t *t) {
    if (G_ThreadExitFlag.load()) {
        lv_timer_del(t);
        if (g_runtime_save_timer == t) g_runtime_save_timer = nullptr;
        return;
    }
    runtime_save();
}

void test_print_kickoff_cb(lv_timer_t *t) {
    // Before the first temperature reading the chamber reads 0 °C, and the print would stop at
    // the low-temperature notice with nobody to answer it: the test print waits for a reading.
    if (g_temperature_reply_cnt.load() == 0) {
        static bool told = false;
        if (!told)
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[ TEST PRINT ] waits for the first temperature reading\n");
        told = true;
        lv_timer_set_period(t, 200);
        return;
    }
    lv_timer_del(t);
    if (g_test_print_timer == t) g_test_print_timer = nullptr;
    std::string path = g_test_print_file[0] == '/'
                           ? std::string(g_test_print_file)
                           : "/mnt/path/" + std::string(g_test_print_file);  // logical path
    if (path.size() >= sizeof printFilePath) {
        // A cut path would name another file: refuse it instead.
        log_printf_lvl(LOG_LEVEL_ERROR, "[ TEST PRINT ] path too long, abort: %s\n", path.c_str());
        return;
    }
    if (access(dev_path(path.c_str()).c_str(), F_OK) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ TEST PRINT ] file not found, abort: %s\n", path.c_str());
        return;
    }
    if (!print_start_accept("the command line")) {
        hw_busy_box(hw_owner_holder());
        return;
    }
    memcpy(printFilePath, path.c_str(), path.size() + 1);
    g_print_type = 0;
    // In memory only; under the lock its readers on other threads copy it with.
    pthread_mutex_lock(&Configuration_mutex);
    Config.Timelapse_Video = 1;
    pthread_mutex_unlock(&Configuration_mutex);
    if (!camera_is_valid())
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ TEST PRINT ] camera not valid -> timelapse won't init (print proceeds "
                       "without it)\n");
    log_printf_lvl(LOG_LEVEL_INFO, "[ TEST PRINT ] auto-start print: %s (timelapse=on)\n",
                   printFilePath);
    print_start();
}

void bug3_memchk_heartbeat(lv_timer_t *) {
    s_memchk_seq++;
    if (lv_mem_test() == LV_RES_OK) return;
    if (!s_memchk_reported) {
        s_memchk_reported = true;
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[MEMCHK-CORRUPT] HEARTBEAT first-corrupt at seq=%u (~%us)\n", s_memchk_seq,
                       s_memchk_seq * 2);
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[MEMCHK-CORRUPT] HEARTBEAT still-corrupt seq=%u\n",
                       s_memchk_seq);
    }
}

void main_memchk_timer_create() {
    lv_timer_create(bug3_memchk_heartbeat, 2000, nullptr);
}

void main_timers_create(uint32_t test_print_delay_ms) {
    s_mask_notice = fpga_mask_incomplete_at_start();
    g_heater_timer = lv_timer_create(Main_TimerHeaterHandler, 1000, nullptr);
    g_runtime_save_timer = lv_timer_create(Main_TimerRuntimeSaveHandler, 60000, nullptr);
    if (g_test_print_file[0]) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ TEST PRINT ] %s starts in %u ms\n", g_test_print_file,
                       test_print_delay_ms);
        g_test_print_timer = lv_timer_create(test_print_kickoff_cb, test_print_delay_ms, nullptr);
    }
}

void main_timers_delete() {
    if (g_heater_timer) lv_timer_del(g_heater_timer);
    g_heater_timer = nullptr;
    if (g_runtime_save_timer) lv_timer_del(g_runtime_save_timer);
    g_runtime_save_timer = nullptr;
}

void lv_async_del_timer_cb(void *timer_slot) {
    auto **slot = static_cast<lv_timer_t **>(timer_slot);
    if (!slot) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] illegal timer del. timer_ptr is NULL. return\n",
                       __func__);
        return;
    }
    if (!*slot) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] *t = %p, t = %p\n", __func__,
                       static_cast<void *>(*slot), timer_slot);
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] illegal timer del. t is NULL. return\n", __func__);
        return;
    }
    lv_timer_del(*slot);
    *slot = nullptr;
}
