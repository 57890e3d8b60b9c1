// The program's wiring (see the header): one place that names every listener.
#include "app/wiring.h"

#include <memory>

#include "app/main_timers.h"  // temperature_views_refresh
#include "calibration/chamber_light.h"
#include "calibration/manual_leveling.h"
#include "calibration/overpressure_notice.h"
#include "calibration/smart_leveling.h"
#include "calibration/ui_z_axis.h"
#include "calibration/vat_cleaning.h"
#include "calibration/zonal_exposure.h"
#include "cloud/camera/camera.h"
#include "cloud/camera/timelapse.h"
#include "cloud/cloud_app.h"
#include "cloud/firmware_download.h"
#include "cloud/remote_control.h"
#include "cloud/social_media.h"
#include "files/file_delete.h"
#include "files/file_screen.h"
#include "files/preview_img.h"
#include "files/print_history.h"
#include "files/update_screen.h"
#include "machine/board/board_events.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/lcd_link_fault.h"
#include "machine/print/print_events.h"
#include "machine/print/standby.h"
#include "network/wifi_screen.h"
#include "machine/print/print_reader.h"
#include "platform/spi.h"
#include "platform/touch_input.h"
#include "platform/usb_stick.h"
#include "printing/heater_screen.h"
#include "printing/machine_boxes.h"
#include "printing/print_notices.h"
#include "printing/print_resume_offer.h"
#include "printing/standby_overlay.h"
#include "printing/ui_mainpage.h"
#include "printing/ui_printing.h"
#include "app/net_supervision.h"  // Main_GetCurrentWifiSignal
#include "settings/connection_check.h"
#include "settings/engineering_test.h"
#include "settings/factory_panel.h"
#include "settings/hardware_test.h"
#include "settings/language_screen.h"
#include "settings/lcd_test.h"
#include "settings/printer_info.h"
#include "settings/ui_system.h"
#include "ui/beeper.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/lv_multilingual.h"
#include "ui/msgbox.h"  // message_box_holder_let_go
#include "ui/screen_registry.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"

namespace {
// Connects the print engine, the board replies, the hardware owner and the drivers to their
// listeners by storing functions in slots, so the reporting side calls a slot and need not name a
// screen. app_wire_events fills the two big tables through the helpers here, then hands over the
// single hooks; app_register_screens separately ties each screen id to its builder. A stored
// function runs in the thread that calls the slot, unless the hook passes the work on, as those
// for the remote stop and the LCD link timeout do. The slots are filled with plain functions and
// lambdas without captures, so nothing stored can dangle.
void wire_print_events() {
    usb_stick_set_print_reads_stick(print_reader_reads_stick);
    // A reference, so each assignment below lands in the global table itself; a copy would be
    // filled and then lost on return.
    print_events_t &e = print_events;
    // Slot and function share a name throughout this table except for print_history_close_stopped,
    // so a mismatched pair stands out when read. The compiler helps only partly: two slots of the
    // same signature can be swapped and still build.
    e.lv_i18n_get_text = lv_i18n_get_text;
    e.beep_event = beep_event;
    e.beep = beep;

    e.ui_printing_exists = ui_printing_exists;
    e.ui_printing_set_status = ui_printing_set_status;
    e.ui_printing_set_param_label = ui_printing_set_param_label;
    e.ui_printing_set_preview_img = ui_printing_set_preview_img;
    e.ui_printing_set_ip_label = ui_printing_set_ip_label;
    e.ui_printing_set_height = ui_printing_set_height;
    e.ui_printing_set_exposure_times = ui_printing_set_exposure_times;
    e.ui_printing_set_layer = ui_printing_set_layer;
    e.ui_printing_set_progress = ui_printing_set_progress;
    e.ui_printing_set_layer_text = ui_printing_set_layer_text;
    e.ui_printing_show_bar_anim = ui_printing_show_bar_anim;
    e.ui_printing_set_pause_button = ui_printing_set_pause_button;
    e.ui_printing_set_btn_pause_disable = ui_printing_set_btn_pause_disable;
    e.ui_printing_disable_end_buttons = ui_printing_disable_end_buttons;
    e.ui_printing_set_finish_button_style = ui_printing_set_finish_button_style;
    e.ui_printing_show_error = ui_printing_show_error;
    e.ui_printing_show_file_check_box = ui_printing_show_file_check_box;
    e.ui_printing_hide_file_check_box = ui_printing_hide_file_check_box;
    e.ui_printing_show_file_check_error = ui_printing_show_file_check_error;
    e.ui_printing_show_preheat_box = ui_printing_show_preheat_box;
    e.ui_printing_show_stir_box = ui_printing_show_stir_box;
    e.ui_printing_set_stir_progress = ui_printing_set_stir_progress;
    e.ui_printing_set_light_button = ui_printing_set_light_button;
    e.ui_printing_invalidate_slice_img_nolock = ui_printing_invalidate_slice_img_nolock;
    e.ui_printing_refresh_print_params = ui_printing_refresh_print_params;
    e.ui_printing_start_stopping_shade_timeout = ui_printing_start_stopping_shade_timeout;
    e.async_print_stoped_screen_jump = async_print_stoped_screen_jump;
    e.ui_async_status_bar_opa = ui_async_status_bar_opa;
    e.ui_async_set_standby_preview_img = ui_async_set_standby_preview_img;
    e.ui_async_print_time_timer_start = ui_async_print_time_timer_start;
    e.ui_async_print_time_timer_pause = ui_async_print_time_timer_pause;
    e.ui_async_print_time_timer_resume = ui_async_print_time_timer_resume;
    e.ui_async_print_time_timer_stop = ui_async_print_time_timer_stop;
    e.ui_async_ui_update_timer_stop = ui_async_ui_update_timer_stop;

    e.ui_heater_enter_print_preheat_flow = ui_heater_enter_print_preheat_flow;
    e.ui_heater_leave_print_preheat_flow = ui_heater_leave_print_preheat_flow;
    e.ui_heater_set = ui_heater_set;
    e.ui_light_set = ui_light_set;
    e.preview_img_fill = preview_img_fill;

    e.temperature_check_timer_create = temperature_check_timer_create;
    e.dripping_timer_show_start = dripping_timer_show_start;
    e.ui_async_show_high_fail_risk = ui_async_show_high_fail_risk;
    e.print_high_fail_risk_msgbox_destroy = print_high_fail_risk_msgbox_destroy;
    e.ui_async_show_foreign_notice = ui_async_show_foreign_notice;
    e.ui_async_close_foreign_notice = ui_async_close_foreign_notice;
    e.ui_async_close_print_questions = ui_async_close_print_questions;
    e.print_error_box = print_error_box;
    e.print_notice_box = print_notice_box;
    e.resume_failed_box = resume_failed_box;
    e.lcd_link_error_box = lcd_link_error_box;
    e.low_temperature_box = low_temperature_box;

    e.print_history_prepare_context = print_history_prepare_context;
    e.print_history_begin = print_history_begin;
    // Wrapped so that the slot takes one layer count and gives nothing back, whatever further
    // parameters or result the history function has.
    e.print_history_checkpoint = [](int layers) { print_history_checkpoint(layers); };
    // The engine reports only the path and the layer reached; the state is fixed here. A call with
    // layer 120 becomes print_history_close_unfinished(path, ePRINT_CANCEL, 120), so this slot can
    // record no other outcome than a cancelled print.
    e.print_history_close_stopped = [](const char *path, int reached) {
        print_history_close_unfinished(path, ePRINT_CANCEL, reached);
    };
    // Unlike the slot above, the state comes from the caller and is passed through unchanged with
    // the layers and the reason; only a possible result is dropped.
    e.print_history_finalize = [](int state, int layers, int reason) {
        print_history_finalize(state, layers, reason);
    };
    e.timelapse_file_number_limit = timelapse_file_number_limit;

    e.drel_ota_set_flag = drel_ota_set_flag;
    e.drel_ota_set_print_state = drel_ota_set_print_state;
    e.drel_ota_mark_cancel = drel_ota_mark_cancel;
    e.drel_ota_send_printer_error = drel_ota_send_printer_error;
    e.drel_ota_new_print_id = drel_ota_new_print_id;
    e.drel_ota_get_print_id = drel_ota_get_print_id;
    e.drel_ota_keep_print_id = drel_ota_keep_print_id;
    e.drel_ota_print_ended = drel_ota_print_ended;
    e.mqtt_report_print_status = mqtt_report_print_status;

    e.timelapse_init = timelapse_init;
    e.timelapse_deinit = timelapse_deinit;
    e.timelapse_update = timelapse_update;
    e.timelapse_ending_capture_pause = timelapse_ending_capture_pause;
    e.timelapse_ending_capture_resume = timelapse_ending_capture_resume;
    e.timelapse_ending_shot_gap_set = timelapse_ending_shot_gap_set;
    e.timelapse_ending_drop_next = timelapse_ending_drop_next;
    e.camera_is_valid = camera_is_valid;
    e.camera_ask_frame = camera_ask_frame;
    e.camera_set_auto_exposure = camera_set_auto_exposure;
    e.camera_timelapse_stream_on = camera_timelapse_stream_on;
}

// Fills the board replies' table in the same way as the print table. The two tables are separate
// globals, so neither helper depends on the other having run. Two slots here are named after the
// event and not after the function they hold: device_record_reset_done and self_test_answer.
void wire_board_events() {
    board_events_t &e = board_events;
    e.mcu_error_box = mcu_error_box;
    e.pressure_sensor_error_box = pressure_sensor_error_box;
    e.overpressure_error_msgbox = overpressure_error_msgbox;
    e.motor_error_box = motor_error_box;
    e.update_heater_ui = update_heater_ui;
    // The cloud is told the new counts once the board has taken a reset.
    e.device_record_reset_done = drel_ota_maintenance_reset;
    // The lambda keeps the slot to one int without a result and leaves the top bar function free
    // to have its own signature.
    e.ui_topbar_set_heater_air_state = [](int working) { ui_topbar_set_heater_air_state(working); };
    e.ui_update_set_progress = ui_update_set_progress;
    e.ui_zaxis_set_slider_locked = ui_zaxis_set_slider_locked;
    e.ui_zaxis_set_location = ui_zaxis_set_location;
    // The top and bottom slots differ by one word in their names; crossing them would lock the
    // wrong button at an end of the travel, with nothing here to catch it.
    e.ui_zaxis_set_btn_to_top_disabled = ui_zaxis_set_btn_to_top_disabled;
    e.ui_zaxis_set_btn_to_bottom_disabled = ui_zaxis_set_btn_to_bottom_disabled;
    e.ui_zaxis_set_location_min = ui_zaxis_set_location_min;
    e.ui_zaxis_set_slider_range = ui_zaxis_set_slider_range;
    e.ui_zaxis_set_offset_label = ui_zaxis_set_offset_label;
    e.ui_zaxis_set_btn_27_disabled = ui_zaxis_set_btn_27_disabled;
    e.ui_zaxis_set_location_enabled = ui_zaxis_set_location_enabled;
    e.ui_zaxis_hide_step_6 = ui_zaxis_hide_step_6;
    e.z_axis_timer_stop = z_axis_timer_stop;
    e.ui_manual_leveling_detect_done_shade = ui_manual_leveling_detect_done_shade;
    e.smart_leveling_ui_detecting_start = smart_leveling_ui_detecting_start;
    e.smart_leveling_ui_detected_start = smart_leveling_ui_detected_start;
    e.z_axis_timeout_warning_show = z_axis_timeout_warning_show;
    // The answer to a self-test goes to check_status_mark_self_test, whose name differs from the
    // slot's, so a search for the slot's name alone does not find the listener.
    e.self_test_answer = check_status_mark_self_test;
}
// The LCD link's fault, acted on by the UI thread's next pass: the thread whose transfer hung may
// hold the FPGA's locks, which the holders' ends need.
struct LcdLinkFaultJob final : ui_job_t {
    // The job carries no data: everything the fault needs is looked up by lcd_link_fault_raise
    // when it runs, not when the timeout was seen.
    void run() override { lcd_link_fault_raise(); }
};
}  // namespace

// Nothing here takes a lock: the slots are written one after the other, so a thread that reported
// during this function could meet a table only partly filled. A new listener belongs here or in
// one of the two helpers, before the function returns.
void app_wire_events() {
    wire_print_events();
    wire_board_events();
    // Called directly, in the thread that reports the stop, whereas the remote stop below reaches
    // the same function through the UI dispatch.
    hw_owner_events.holder_stopped_by_board = ui_hw_stopped_by_board;
    hw_owner_events.holder_let_go = message_box_holder_let_go;
    // A stop from the LAN or the phone takes the same way out; the link does not wait for the
    // screens.
    hw_owner_events.holder_stopped_remotely = [](hw_holder_t who) {
        // `who` is captured by value because the hook may have returned before the inner lambda
        // runs; a captured reference to the parameter would then point at a dead stack slot.
        ui_dispatch_nowait([who] { ui_hw_stopped_by_board(who); });
    };
    // The hook only queues the work, so the thread whose transfer timed out does not run the fault
    // handling itself. Each timeout makes a new job, and the unique_ptr hands its ownership to
    // ui_async_job, leaving the hook nothing to free or reuse.
    spi_set_timeout_hook([] { ui_async_job(std::make_unique<LcdLinkFaultJob>()); });
    standby_overlay_install();
    // Both standby hooks are given in one call, so the touch driver gets the rule for a waking
    // touch together with the function that starts the standby timer.
    evdev_set_standby_hooks(standby_touch_wakes_only, timer_start_standby);
    // Three refreshes are registered, each with its own call. Two have nearly the same name,
    // scr_screen_language_text_update and screen_language_text_update, but they are different
    // functions and neither line is a duplicate.
    lv_multilingual_on_text_update(scr_screen_language_text_update);
    lv_multilingual_on_text_update(screen_language_text_update);
    lv_multilingual_on_text_update(drel_obj_update);
    // The function is passed and not its result, so the top bar can ask for the user when it needs
    // it; a value read at start-up would stay as it was then.
    ui_topbar_set_remote_user_source(drel_ota_get_mqtt_user);
    ui_temperature_unit_listener_set(temperature_views_refresh);
    // The reader's return value is a status and not a level: 0 when the level was stored in
    // signal_val, -1 when the scan failed or had no such level, in which case signal_val keeps its
    // former value.
    factory_panel_set_signal_reader(Main_GetCurrentWifiSignal);
}

// Gives the registry three things for each screen: its id, its builder and the address of the
// global field that holds its object. The builders are passed and not called by this function. A
// new screen needs its own entry here, with the builder and the field of the same screen, since a
// wrong pairing of like types still compiles.
void app_register_screens() {
    // The address of the field is passed, not its value, so the registry can see what the field
    // holds later, after a build has changed it. The field sits in a global, which keeps the
    // address good for the whole run.
    ui_screen_register(SCREEN_MAINPAGE, setup_scr_screen, &g_ui_mainpage.screen);
    ui_screen_register(SCREEN_FILE, setup_scr_screen_File, &g_ui_file.screen_File);
    ui_screen_register(SCREEN_PRINTING, setup_scr_screen_Printing, &g_ui_printing.screen_Printing);
    ui_screen_register(SCREEN_SYSTEM, setup_scr_screen_System, &g_ui_system.screen_System);
    ui_screen_register(SCREEN_HARDWARE_TESTING, setup_scr_screen_Hardware_Testing,
                       &g_ui_hardware_test.screen);
    ui_screen_register(SCREEN_CONTROL, setup_scr_Control, &g_ui_z_axis.Control);
    ui_screen_register(SCREEN_HEATER, setup_scr_screen_Heater, &g_ui_heater.screen);
    ui_screen_register(SCREEN_PRINTER_INFO, setup_scr_screen_Printer_Info,
                       &g_ui_printer_info.screen_Printer_Info);
    ui_screen_register(SCREEN_SOCIAL_MEDIA, setup_scr_screen_Social_Media,
                       &g_ui_social_media.screen);
    ui_screen_register(SCREEN_VAT_CLEANING, setup_scr_screen_Vat_Cleaning,
                       &g_ui_vat_cleaning.screen);
    // The builder's name does not tell the screen: setup_scr_screen_1 belongs to the LCD test, as
    // the id and the field show.
    ui_screen_register(SCREEN_LCDTEST, setup_scr_screen_1, &g_ui_lcdtest.screen);
    // The field registered for the language screen is main_cont, where most entries use one with
    // `screen` in its name.
    ui_screen_register(SCREEN_LANGUAGE, setup_scr_screen_Language, &g_ui_language.main_cont);
    ui_screen_register(SCREEN_WIFI, setup_scr_screen_WIFI, &g_ui_network.screen_WIFI);
    ui_screen_register(SCREEN_REMOTE_CONTROL, setup_scr_screen_Remote_Control,
                       &g_ui_remote_control.screen);
    ui_screen_register(SCREEN_SYSTEM_UPDATE, setup_scr_screen_System_Update, &g_ui_update.screen);
    ui_screen_register(SCREEN_TEST, setup_scr_screen_test, &g_ui_test.screen);
    ui_screen_register(SCREEN_ZONAL_EXPOSURE, zonal_exposure_create, &zonal_exposure.screen);
    ui_screen_register(SCREEN_MANUAL_LEVELING, manual_leveling_ui_create, &manual_leveling.screen);
    ui_screen_register(SCREEN_LEVEL_DETECT, smart_leveling_screen_create, &smart_leveling.screen);
}
