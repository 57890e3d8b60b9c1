// The over-pressure box and its OK button (UI thread).
#include "calibration/overpressure_notice.h"

#include "calibration/manual_leveling.h"
#include "calibration/smart_leveling.h"
#include "calibration/ui_z_axis.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/topbar.h"
#include "ui/ui_async.h"

void overpressure_error_msgbox() {
    ui_async_hardware_error_box(lv_i18n_get_text("overpressure"),
                                lv_i18n_get_text("overpressure_info"), lv_i18n_get_text("OK"),
                                overpressure_error_msgbox_event_handler);
}

void overpressure_error_msgbox_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    status_light_set(Config.Status_Light);
    bool manual = manual_leveling.main_cont && lv_obj_is_valid(manual_leveling.main_cont) &&
                  !lv_obj_has_flag(manual_leveling.main_cont, LV_OBJ_FLAG_HIDDEN);
    bool smart = smart_leveling.main_shade && lv_obj_is_valid(smart_leveling.main_shade);
    if (manual || smart) {
        // The levelling hid the top bar; the home page it leads to has one. Elsewhere the bar
        // stays as the screen keeps it (the first-use guide's pages hide it).
        status_bar_show(1);
        motor_auto_lift("[ leveling ] the lift after the over-pressure", 150);
        // The screen's end lets the park finish.
        manual_leveling.parked = manual;
        smart_leveling.parked = smart;
        if (ui_get_current_screen_id() != SCREEN_MAINPAGE)
            ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    } else {
        ui_zaxis_hide_step_panels();
    }
}
