// The machine's boxes (see the header), built on the shared message boxes.
#include "printing/machine_boxes.h"

#include "machine/print/print_job.h"  // the low-temperature box's buttons
#include "printing/print_notices.h"   // pressure_sensor_error_btn_event
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/sidebar.h"  // light_set_event
#include "ui/ui_async.h"

void mcu_error_box() {
    ui_async_error_box(lv_i18n_get_text("mcu_error"), lv_i18n_get_text("mcu_error_info"),
                       lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, 1);
}

void pressure_sensor_error_box(int printing) {
    if (printing)
        ui_async_error_box(lv_i18n_get_text("pressure_sensor_error"),
                           lv_i18n_get_text("pressure_sensor_error_info"),
                           lv_i18n_get_text("ignore"), lv_i18n_get_text("Stop_Printing"), nullptr,
                           pressure_sensor_error_btn_event, 1);
    else
        ui_async_error_box(lv_i18n_get_text("pressure_sensor_error"),
                           lv_i18n_get_text("pressure_sensor_error_info"), lv_i18n_get_text("OK"),
                           nullptr, nullptr, nullptr, 1);
}

void motor_error_box() {
    ui_async_error_box(lv_i18n_get_text("motor_error"), lv_i18n_get_text("motor_error_info"),
                       lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, 1);
}

void low_temperature_box() {
    ui_async_message_box(lv_i18n_get_text("Notice"), lv_i18n_get_text("temp_low_tips"), nullptr,
                         lv_i18n_get_text("Ignore"), lv_i18n_get_text("turn_on_heater"),
                         start_first_print_event_handler, turn_on_heater_by_event);
}

void print_error_box(const char *title, const char *info) {
    error_msgbox_create(title, info, lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, 1);
}

void print_notice_box(const char *title, const char *info) {
    error_msgbox_create(title, info, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, 0);
}
