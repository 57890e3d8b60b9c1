// The machine's boxes (see the header), built on the shared message boxes.
#include "printing/machine_boxes.h"

#include <cstring>

#include "base/log.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"  // PresetLights
#include "machine/board/board_uart.h"      // mcu_error_show
#include "machine/print/print_job.h"       // the low-temperature box's buttons
#include "machine/print/print_status.h"
#include "printing/print_notices.h"  // pressure_sensor_error_btn_event
#include "ui/beeper.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/sidebar.h"  // light_set_event
#include "ui/ui_async.h"

namespace {
bool is_mcu_error(const char *info) {
    return info && strcmp(info, lv_i18n_get_text("mcu_error_info")) == 0;
}

// The main board's box in `slot` (or the one already open, when its twin was refused) holds the
// starts until it is answered; `mcu_error_show` stands for as long as it is open, so the next
// silence after its answer is told again.
void mcu_error_box_opened(int slot) {
    if (slot < 0) slot = message_box_find_by_info(lv_i18n_get_text("mcu_error_info"));
    if (slot < 0) {
        mcu_error_show = false;  // not shown (all slots taken): the next silence tries again
        return;
    }
    message_box_set_hardware_fault(slot);
    mcu_error_show = true;
    lv_obj_add_event_cb(
        guider_ui.msgbox[slot].box_shade, [](lv_event_t *) { mcu_error_show = false; },
        LV_EVENT_DELETE, nullptr);
}
}  // namespace

void mcu_error_box() {
    ui_dispatch([] {
        mcu_error_box_opened(
            error_msgbox_create(lv_i18n_get_text("mcu_error"), lv_i18n_get_text("mcu_error_info"),
                                lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, 1));
    });
}

namespace {
// The pressure-sensor box while it offers Stop Printing: the print's end takes that away.
msgbox_ref_t s_pressure_stop_box;

void pressure_sensor_error_box_ok(int alarm) {
    message_box_set_hardware_fault(error_msgbox_create(
        lv_i18n_get_text("pressure_sensor_error"), lv_i18n_get_text("pressure_sensor_error_info"),
        lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, alarm));
}
}  // namespace

void pressure_sensor_error_box(int printing) {
    ui_dispatch([printing] {
        // Decided again here, where the box is built: a print that ended meanwhile has nothing
        // left to stop.
        if (!printing || !zvq_dlp_print_is_active()) {
            pressure_sensor_error_box_ok(1);
            return;
        }
        int slot = error_msgbox_create(
            lv_i18n_get_text("pressure_sensor_error"),
            lv_i18n_get_text("pressure_sensor_error_info"), lv_i18n_get_text("ignore"),
            lv_i18n_get_text("Stop_Printing"), nullptr, pressure_sensor_error_btn_event, 1);
        message_box_set_hardware_fault(slot);
        if (slot >= 0) s_pressure_stop_box = message_box_ref(slot);
    });
}

void pressure_sensor_error_box_print_ended() {
    if (!message_box_close_ref(s_pressure_stop_box)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ pressure sensor ] 列印已结束, 错误框只留 OK\n");
    pressure_sensor_error_box_ok(0);
}

void motor_error_box() {
    ui_async_hardware_error_box(lv_i18n_get_text("motor_error"),
                                lv_i18n_get_text("motor_error_info"), lv_i18n_get_text("OK"),
                                light_set_event);
}

void lcd_link_error_box() {
    ui_async_hardware_error_box(lv_i18n_get_text("lcd_link_error"),
                                lv_i18n_get_text("lcd_link_error_info"), lv_i18n_get_text("OK"),
                                light_set_event);
}

void heater_error_box() {
    ui_dispatch([] {
        PresetLights(0);
        beep_event(3, 0, 0);
        message_box_set_hardware_fault(message_box_create(
            lv_i18n_get_text("Heating_Error"), lv_i18n_get_text("heater_error"), nullptr,
            lv_i18n_get_text("OK"), nullptr, light_set_event, nullptr, nullptr, nullptr));
    });
}

void low_temperature_box() {
    ui_async_message_box(lv_i18n_get_text("Notice"), lv_i18n_get_text("temp_low_tips"), nullptr,
                         lv_i18n_get_text("Ignore"), lv_i18n_get_text("turn_on_heater"),
                         start_first_print_event_handler, turn_on_heater_by_event);
}

void print_error_box(const char *title, const char *info) {
    int slot = error_msgbox_create(title, info, lv_i18n_get_text("OK"), nullptr, light_set_event,
                                   nullptr, 1);
    // A main board that answers nothing asks the user to see to the printer, as the silence's
    // own box does: it is that box.
    if (is_mcu_error(info)) {
        mcu_error_box_opened(slot);
        return;
    }
    // The print's end leads home, where the user reads why it ended.
    message_box_set_owner(slot, msgbox_owner_screen(SCREEN_MAINPAGE));
}

void print_notice_box(const char *title, const char *info) {
    error_msgbox_create(title, info, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, 0);
}
