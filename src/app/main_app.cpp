// Start-up, tick and bootstrap threads, and the ordered shutdown. Owns the tick thread
// (joined at shutdown) and starts the detached supervision and bootstrap threads.
#include "app/main_app.h"

#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>  // B115200
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "lvgl.h"
#include "lv_assert.h"  // the assertion hook (the toolkit's own; LVGL configures it in lv_conf.h)
#include "app/build_info.h"
#include "app/cmdline.h"
#include "app/exit_steps.h"
#include "app/global_ui.h"
#include "app/wiring.h"
#include "app/main_loop.h"
#include "app/main_signals.h"
#include "app/main_timers.h"
#include "app/net_supervision.h"
#include "base/clock.h"
#include "base/dev_path.h"
#include "base/fd_limit.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/utils.h"
#include "base/worker_threads.h"
#include "cloud/camera/camera.h"
#include "cloud/cloud_app.h"
#include "cloud/stream/live_stream.h"
#include "core/config.h"
#include "core/crash.h"
#include "core/firmware_version.h"
#include "core/sanitizer_log.h"
#include "core/timezone.h"
#include "core/ui_thread.h"
#include "files/file_copy.h"      // file_copy_remove_leftovers
#include "files/print_handoff.h"  // print_handoff_remove_leftovers
#include "files/print_history.h"  // print_history_write_kept, print_history_exit
#include "files/update_manager.h"
#include "files/upload_queue.h"
#include "files/update_screen.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_traffic_log.h"
#include "machine/board/board_uart.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/hardware_owner.h"  // hw_owner_end_at_exit
#include "machine/print/print_job.h"       // print_engine_shutdown
#include "machine/print/print_reader.h"
#include "machine/print/standby.h"
#include "network/sdcp/sdcp_link.h"
#include "network/sdcp/sdcp_upload.h"  // sdcp_upload_remove_leftovers
#include "network/wifi_manager.h"
#include "platform/display_port.h"
#include "platform/gpio.h"
#include "platform/net_iface.h"
#include "platform/spi.h"
#include "platform/spi_link.h"
#include "ui/beeper.h"
#include "ui/font_manager.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"

namespace {

pthread_t g_tick_thread;
bool g_tick_started = false;
// Joined at shutdown: the services it starts must not come up after their stop.
pthread_t g_bootstrap_thread;
bool g_bootstrap_started = false;

// The UI loop brings the tick up to date before each pass, so the tick is never staler than a
// pass; this thread only keeps it moving while a pass runs long: it sleeps on the loop's alarm,
// which is armed only while a pass runs.
// A worker still running after this long is named in the log.
constexpr uint64_t kWorkerReportMs = 5000;
// The shutdown's waits on threads and devices all end within this much of the signal, well
// inside the quit alarm's 15 s: the workers get up to 6 s, each device or service up to 3 s.
constexpr uint64_t kExitBudgetMs = 11000;
constexpr uint64_t kWorkersBoundMs = 6000;
constexpr uint64_t kDeviceBoundMs = 3000;

void *Main_ThreadLVGLTickCalc(void *) {
    thread_name_set("ui-tick");
    main_tick_catch_up();  // starts the count
    while (!G_ThreadExitFlag.load()) {
        if (!main_tick_alarm_wait()) sleep_ms(50);
        main_tick_catch_up();
    }
    return nullptr;
}

void *Main_BootstrapNetThread(void *) {
    thread_name_set("net-bootstrap");
    log_printf_lvl(LOG_LEVEL_INFO, "[ bootstrap ] net init thread start\n");
    drel_ota_init_module();
    if (net_connected()) start_thread_update_checker();
    sdcp_link_init();
    log_printf_lvl(LOG_LEVEL_INFO, "[ bootstrap ] net init thread done\n");
    return nullptr;
}

void screen_panel_deinit_placeholder() {
    backlight_control(0);
    panel_exit();
}

void ensure_local_storage() {
    std::string path = dev_path("/mnt/path");
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    if (!std::filesystem::create_directories(path, ec) && ec)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MAIN ] mkdir %s failed: %s\n", path.c_str(),
                       ec.message().c_str());
}

void temperature_texts() {
    snprintf(temperature_static_text, sizeof temperature_static_text, "-- %s",
             temperature_unit_text());
    // No reading yet: the bar's own refresh keeps the dashes and the unit.
    ui_topbar_set_temperature_offline(temperature_unit_text());
}

void reconnect_credentials() {
    snprintf(wifi_user, sizeof wifi_user, "%s", Config.wifi_ssid);
    snprintf(wifi_pass, sizeof wifi_pass, "%s", Config.wifi_psw);
    // The pass phrase is a secret: its length is enough to tell whether one is stored.
    log_printf_lvl(LOG_LEVEL_INFO, "[ wifi ] reconnect: ssid: [%s]. psw: (len=%zu)\n", wifi_user,
                   strlen(wifi_pass));
}

uint32_t test_print_delay_ms() {
    const char *env = getenv("PRINTER_TEST_PRINT_DELAY_MS");
    if (!env || !*env) return 90000;
    char *end = nullptr;
    long v = strtol(env, &end, 10);
    return (*end == '\0' && v >= 0 && v <= 24L * 3600 * 1000) ? uint32_t(v) : 90000;
}

// A test setting: the FPGA link's limit for one exchange, so that a test can hold the exit on a
// hung FPGA past the quit alarm. Unset or invalid: the link's own.
void test_spi_limit() {
    const char *env = getenv("PRINTER_TEST_SPI_LIMIT_MS");
    if (!env || !*env) return;
    char *end = nullptr;
    long v = strtol(env, &end, 10);
    if (*end == '\0' && v > 0 && v <= 600000) spi_link_set_limit_ms(int(v));
}

// The history rows the last run's exit could not write: a disk write, off the UI thread.
void *history_kept_thread(void *) {
    thread_name_set("history-kept");
    print_history_write_kept();
    return nullptr;
}

void start_threads() {
    if (int err = worker_thread_start("supervision", Main_ThreadHandleWifiUSBFunc); err != 0) {
        errno = err;
        perror("创建线程失败");
    }
    main_timers_create(test_print_delay_ms());
    camera_thread_init(30, 1080, 1920, TYPE_MJPEG, camera_cb, nullptr);
    g_tick_started = pthread_create(&g_tick_thread, nullptr, Main_ThreadLVGLTickCalc, nullptr) == 0;
    if (!g_tick_started) log_printf_lvl(LOG_LEVEL_ERROR, "[ MAIN ] tick thread create failed\n");
    g_bootstrap_started =
        pthread_create(&g_bootstrap_thread, nullptr, Main_BootstrapNetThread, nullptr) == 0;
    if (!g_bootstrap_started)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ bootstrap ] pthread_create Main_BootstrapNetThread failed\n");
    tutk_run();
    main_memchk_timer_create();
    if (worker_thread_start("history kept rows", history_kept_thread) != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MAIN ] history kept rows thread not started\n");
}

int s_workers_joined = 0;
void join_workers() {
    upload_queue_stop();
    s_workers_joined = worker_threads_join_all(kWorkerReportMs);
}
void bootstrap_join() {
    if (g_bootstrap_started) pthread_join(g_bootstrap_thread, nullptr);
}

// Runs the shutdown in its fixed order; returns the number of steps that failed.
int shutdown_ordered() {
    int failures = 0;
    exit_steps_begin(kExitBudgetMs);
    // The hardware first, while the board link and the FPGA are up: no wait on any thread or
    // device comes before it. The print's checkpoint is written before the black image, which
    // waits on the FPGA.
    pthread_mutex_lock(&mutex);
    const hw_holder_t held = hw_owner_end_at_exit(print_exit_checkpoint);
    ui_unlock();
    log_printf_lvl(LOG_LEVEL_INFO, "[ Runtime ] Program exiting, saving runtime...\n");
    if (runtime_save() != 0) failures++;
    pthread_mutex_lock(&mutex);
    main_timers_delete();
    ui_unlock();
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] join lvgl tick thread\n");
    main_tick_alarm_fire();
    if (g_tick_started && pthread_join(g_tick_thread, nullptr) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ exit ] join lvgl tick thread failed\n");
        failures++;
    }
    // The workers (print engine, supervision, tests, copies, uploads) use the boards, the FPGA,
    // the print file, the camera, the cloud and the UI: they saw the exit flag and leave at their
    // next wait, and every one is joined before any of those closes, unless one waits on a
    // device that does not answer.
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] join worker threads\n");
    if (exit_step("the worker threads", join_workers, kWorkersBoundMs)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] worker threads joined: %d\n", s_workers_joined);
    } else {
        const int running = worker_threads_running();
        log_printf_lvl(LOG_LEVEL_WARN, "[ exit ] %d worker thread(s) still running\n", running);
    }
    // Once the printing thread has left: a print cut by the exit keeps its layers and time.
    print_exit_checkpoint();
    // The rows the database has not taken (a long reader's lock) go to the next run at worst.
    print_history_exit();
    pthread_mutex_lock(&mutex);
    hw_owner_exit_last_word(held);
    ui_unlock();
    exit_step("the time-lapse and the print file", print_engine_shutdown, kDeviceBoundMs);
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] drel_ota_deinit\n");
    exit_step("drel_ota_deinit", drel_ota_deinit_module, kDeviceBoundMs);
    // The cloud's stop cut its start short; the LAN link's start follows it.
    if (g_bootstrap_started && !exit_step("the bootstrap thread", bootstrap_join, kDeviceBoundMs))
        failures++;
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] sdcp_link_deinit\n");
    exit_step("sdcp_link_deinit", sdcp_link_deinit, kDeviceBoundMs);
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] camera_thread_deinit\n");
    exit_step("camera_thread_deinit", camera_thread_deinit, kDeviceBoundMs);
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] wifi_scaner_cleanup\n");
    wifi_scaner_cleanup();
    standby_showing_delete();
    backlight_control(0);
    panel_exit();
    fpga_teok_monitor_stop();
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] UartContext_Close\n");
    UartContext_Close();
    beeper_stop();
    const bool left = exit_steps_left_running() > 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[ exit ] sstar_lv_deinit\n");
    // Detached workers may still reach for the UI: from here on every dispatched UI call
    // finds it down and does nothing.
    pthread_mutex_lock(&mutex);
    ui_set_down(true);
    // The toolkit's heap must be empty for the display port to give its pool back; a step left
    // running may still hold on to it, and the process's end frees it all the same.
    if (!left) {
        global_ui_destroy();
        sstar_lv_deinit();
    }
    ui_unlock();
    exit_step("tutk_stop_running", tutk_stop_running, kDeviceBoundMs);
    if (failures > 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ exit ] %d shutdown step(s) failed\n", failures);
    if (exit_steps_left_running() > 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ exit ] %d step(s) left to the process's end\n",
                       exit_steps_left_running());
    log_printf_lvl(LOG_LEVEL_INFO, "[ program ] exit [ OK ]\n");
    log_flush_stop();
    mcu_log_flush();
    if (exit_steps_left_running() > 0) {
        // A step still running may use what the static destructors would free: the process
        // ends here, its logs on flash.
        log_flush_persistent();
        _exit(0);
    }
    return failures;
}
}  // namespace

void app_install_assert_handler() {
    lv_assert_handler_set(lv_assert_crash);
}

int glintpanel_main(int argc, char **argv) {
    dev_root_set(cmdline_device_root(argc, argv));
    main_signals_prepare();
    cmdline_scan_print(argc, argv);
    main_signals_install();
    crash_set_build(git_commit(), git_branch());
    crash_handler_init();
    log_flush_start();
    atexit(log_flush_persistent);

    snprintf(lvgl_version, sizeof lvgl_version, "%s", "21.27.26311");
    log_printf_lvl(LOG_LEVEL_INFO, "\nver [ %s ] build [ %s ] commit [ %s @ %s ]\n", lvgl_version,
                   git_build_time(), git_commit(), git_branch());
    if (dev_root_is_set())
        log_printf_lvl(LOG_LEVEL_INFO, "[ MAIN ] device root %s\n", dev_root().c_str());
    sanitizer_log_init();
    // Before the files, devices and connections of the start take descriptors.
    fd_limit_raise();

    app_wire_events();
    gpio_lines_setup();
    fpga_lines_open();
    Main_ConfigCoredumpFile();
    if (coredump_cleanup_old_files() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MAIN ] coredump cleanup reported failure\n");
    ensure_local_storage();
    update_stale_binary_cleanup();
    // What copies killed with the program left: a stick print's copy may be 1.5 GB.
    file_copy_remove_leftovers();
    print_handoff_remove_leftovers();
    sdcp_upload_remove_leftovers();
    ui_title_layout_init();
    Reader_init(&G_Reader);
    Reader_init(&G_Preview_Reader);
    Configuration_read();
    runtime_init();
    timezone_init();
    reconnect_credentials();
    temperature_texts();

    SpiHelper_init(&spi);
    test_spi_limit();
    spi.SpiHelper(&spi, "/dev/spidev0.0", 3, 8, 40000000);  // logical path: opened through dev_path
    // The global locks are initialised statically (recursive where they must be), so they
    // exist before any thread or signal can use them and cannot fail here.

    // A toolkit fault from here on ends in the logged, flushed abort.
    app_install_assert_handler();
    if (sstar_lv_init() != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "ERR: sstar_lv_init failed.\n");
        return -1;
    }
    lv_thread_register_main();
    if (font_manager_init() != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "WARN: font_manager_init failed, using fallback fonts\n");
    backlight_control(1);
    crash_handler_register_deinit(screen_panel_deinit_placeholder);
    crash_handler_register_deinit(camera_emergency_close);
    // The last minutes of board traffic explain a crash as much as the program log does.
    crash_handler_register_deinit(mcu_log_flush_crash);

    mcu_reset(1);
    UartContext_init();
    if (!sUC.openUart("/dev/ttyS1", B115200))  // logical path
        log_printf_lvl(LOG_LEVEL_ERROR, "open uart error\n");

    // The supervision thread may take `mutex` for the top bar as soon as it runs.
    pthread_mutex_lock(&mutex);
    beeper_start();
    app_register_screens();
    global_ui_create();
    // The boot screen goes up at once: the FPGA's readiness gate below waits a quarter of a
    // second or more before the loop's first pass.
    lv_refr_now(nullptr);
    ui_unlock();
    // Not under the UI lock: the boards' receive thread takes it for their reports, and an FPGA
    // that does not answer holds this step for the link's limit. Its version is asked on the way.
    exposure_lcd_control(0);
    fpga_teok_monitor_start();
    pthread_mutex_lock(&mutex);
    Read_Device_Record();
    WifiManage_pthread_start_wifi();
    light_state = 0;
    fan_state = 0;
    fan_en(0, 0, 0);
    start_threads();
    ui_unlock();

    main_loop_run();
    // The shutdown ended in order; a step that failed was logged and does not change the
    // exit status the system's supervisor sees.
    shutdown_ordered();
    return 0;
}
