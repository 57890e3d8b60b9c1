// Stand-in: the handlers store the checked state in `Config` and write the file; the other
// widgets of a setting, the board and the cloud are not told.
#include "settings/detection_switches.h"

#include "base/log.h"
#include "core/config.h"

namespace {
bool checked(lv_event_t *e, bool *state) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return false;
    lv_obj_t *t = lv_event_get_target(e);
    if (!t || !lv_obj_is_valid(t)) return false;
    *state = lv_obj_has_state(t, LV_STATE_CHECKED);
    return true;
}

// Written when it changed; a failed write keeps the value (the next rewrite saves it).
void store_switch(lv_event_t *e, bool &field, const char *name) {
    bool on;
    if (!checked(e, &on) || on == field) return;
    field = on;
    log_printf_lvl(LOG_LEVEL_INFO, "[ui_system] %s %d\n", name, int(on));
    Configuration_write();
}

// Written at once; a failed write restores the whole previous record.
void store_and_write(lv_event_t *e, bool &field, const char *name) {
    bool on;
    if (!checked(e, &on)) return;
    AllocationStructure before = Config;
    bool old = field;
    field = on;
    if (Configuration_write() != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ui_system] %s: configuration write failed, rollback to %d\n", name,
                       int(old));
        Config = before;
    }
}
}  // namespace

void ui_print_risk_alert_switch_event_handler(lv_event_t *e) {
    store_switch(e, Config.Failure_Detection, "print_risk_warning");
}

void ui_residue_detection_switch_event_handler(lv_event_t *e) {
    store_switch(e, Config.Residue_Detection, "residue_detection");
}

void ui_temperature_alert_switch_event_handler(lv_event_t *e) {
    store_switch(e, Config.LowTemp_Alert, "temperature_warning");
}

void file_check_switch_event_handler(lv_event_t *e) {
    bool on;
    if (checked(e, &on)) Config.File_Check = on;
}

void timelapse_video_switch_event_handler(lv_event_t *e) {
    store_and_write(e, Config.Timelapse_Video, "timelapse");
}

void vat_stir_switch_event_handler(lv_event_t *e) {
    store_and_write(e, Config.VatStir, "vat_stir");
}
