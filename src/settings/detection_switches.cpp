// The detection settings (see the header): one table row per setting, one update path.
#include "settings/detection_switches.h"

#include <pthread.h>

#include "base/log.h"
#include "cloud/cloud_app.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "printing/ui_printing.h"
#include "settings/system_rows.h"
#include "settings/ui_system.h"
#include "ui/lv_i18n.h"
#include "ui/ui_record.h"

namespace {
// Runs three on/off settings through one set of helpers, with a constant table row per setting
// saying which field, widgets, texts and callbacks belong to it. The public functions only pick a
// row and pass it on. A user's toggle goes from handler() to update(), which stores it, then
// forwards, redraws, reports and saves; other callers enter at update() directly. create() fills
// in the widget pointers that bind(), apply(), refresh() and the tips fitting read, so a row has
// to be built before those calls have any effect on it.
struct detection_t {
    const char *name;  // for the log
    // Members are named by pointer-to-member, not by address, so the constant rows stay right
    // however often the screens are rebuilt; each use reads the widget current at that moment.
    bool AllocationStructure::*field;
    lv_obj_t *ui_system_t::*row;
    lv_obj_t *ui_system_t::*title;
    lv_obj_t *ui_system_t::*tips;
    lv_obj_t *ui_system_t::*sys_switch;
    lv_obj_t *ui_printing_t::*print_switch;
    lv_obj_t *lv_ui::*option_box;
    void (*forward)(bool on);  // null: no board function
    void (*report)();
    const char *title_id;
    const char *tips_id;
};

const detection_t kHighRisk = {"print_risk_warning",
                               &AllocationStructure::Failure_Detection,
                               &ui_system_t::btn_highrisk,
                               &ui_system_t::label_highrisk,
                               &ui_system_t::label_highrisk_tips,
                               &ui_system_t::switch_highrisk,
                               &ui_printing_t::sw_highrisk,
                               &lv_ui::print_options_chkbox_risk_warning,
                               drel_ota_report_failure_detection_sw,
                               function_highrisk_report_state,
                               "sentence_12",
                               "sentence_67"};
const detection_t kResidue = {"residue_detection",
                              &AllocationStructure::Residue_Detection,
                              &ui_system_t::btn_residue_detection,
                              &ui_system_t::label_residue_detection,
                              &ui_system_t::label_residue_detection_tips,
                              &ui_system_t::switch_residue_detection,
                              &ui_printing_t::sw_residue_detection,
                              &lv_ui::print_options_chkbox_residue_detection,
                              drel_ota_report_foreign_matter_sw,
                              function_residue_detection_report_state,
                              "Residue_Detection",
                              "sentence_68"};
// With a null `forward`, update() skips the board step: a change here goes to `Config`, the
// widgets, the report and the file.
const detection_t kTemperature = {"temperature_warning",
                                  &AllocationStructure::LowTemp_Alert,
                                  &ui_system_t::btn_temperature_alert,
                                  &ui_system_t::label_temperature_alert,
                                  &ui_system_t::label_temperature_alert_tips,
                                  &ui_system_t::switch_temperature_alert,
                                  &ui_printing_t::sw_temperature_alert,
                                  &lv_ui::print_options_chkbox_temp_alert,
                                  nullptr,
                                  function_temperature_warning_report_state,
                                  "temp_low_title",
                                  "temp_drop_tips"};

// A null pointer or one LVGL no longer knows is skipped, so a refresh works while only some of the
// three screens exist.
void show(lv_obj_t *obj, bool on) {
    if (!obj || !lv_obj_is_valid(obj)) return;
    // A state set from code sends no value change, so this never loops back into a handler.
    if (on)
        lv_obj_add_state(obj, LV_STATE_CHECKED);
    else
        lv_obj_clear_state(obj, LV_STATE_CHECKED);
}

// Takes no value from the caller: it reads `Config` once when it runs, so the three widgets agree
// with each other and show the latest stored state.
void refresh(const detection_t &d) {
    bool on = Config.*d.field;
    show(g_ui_system.*d.sys_switch, on);
    show(g_ui_printing.*d.print_switch, on);
    show(guider_ui.*d.option_box, on);
}

// Comparing and storing under one lock lets only one of two equal requests count as the change.
// With false stored and two threads asking for true, the first sees old = false and goes on to
// forward, report and write; the second sees old = true and only refreshes.
void update(const detection_t &d, bool state) {
    pthread_mutex_lock(&Configuration_mutex);
    bool old = Config.*d.field;
    if (old != state) Config.*d.field = state;
    pthread_mutex_unlock(&Configuration_mutex);
    if (old == state) {
        // Still needed without a change, because the widget that was tapped may have been out of
        // step with `Config`. Capturing `d` by reference is fine for the constant rows, which live
        // as long as the program.
        ui_dispatch([&d] { refresh(d); });
        return;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ ui_system ] %s %d -> %d\n", d.name, old, state);
    if (d.forward) d.forward(state);
    ui_dispatch([&d] { refresh(d); });
    d.report();
    Configuration_write();  // a failure is logged there; the value stays in effect
}

void handler(lv_event_t *e, const detection_t &d) {
    // The callback is bound for all events, so everything except a value change is dropped here.
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *target = lv_event_get_target(e);
    if (!target || !lv_obj_is_valid(target)) return;
    // LVGL flips the checked state before it sends the event, so this is the new state. Reading
    // the event's target lets one handler serve each widget of the setting.
    update(d, lv_obj_has_state(target, LV_STATE_CHECKED));
}

// Builds the row and records its widgets, but neither sets the switch nor connects it; apply() and
// bind() do that.
void create(const detection_t &d, lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx,
            int ly) {
    lv_obj_t *row = system_row_create(parent, style);
    g_ui_system.*d.row = row;
    g_ui_system.*d.title =
        system_row_title(row, lv_i18n_get_text(d.title_id), lv_coord_t(tx), lv_coord_t(ty));
    lv_obj_t *tips =
        system_row_line2(row, lv_i18n_get_text(d.tips_id), lv_coord_t(lx), lv_coord_t(ly));
    // The width is set before the tips are fitted, since it decides where the text wraps.
    lv_obj_set_width(tips, DETECTION_TEXT_W);
    g_ui_system.*d.tips = tips;
    g_ui_system.*d.sys_switch = system_row_switch(row);
}

// LVGL keeps every callback added, so binding the same switch twice runs the handler twice per
// toggle; the second run finds the state already stored and only refreshes.
void bind(const detection_t &d, lv_event_cb_t cb) {
    lv_obj_t *sw = g_ui_system.*d.sys_switch;
    if (sw && lv_obj_is_valid(sw)) lv_obj_add_event_cb(sw, cb, LV_EVENT_ALL, nullptr);
}

// Sets the System row's switch alone, where refresh() sets all three widgets.
void apply(const detection_t &d) {
    show(g_ui_system.*d.sys_switch, Config.*d.field);
}
}  // namespace

void highrisk_function_update(bool state) {
    update(kHighRisk, state);
}
void residue_detection_function_update(bool state) {
    update(kResidue, state);
}
void temperature_warning_function_update(bool state) {
    update(kTemperature, state);
}

// The unused pointer gives these functions the signature of an LVGL async callback.
void print_risk_alert_ui_update_impl(void *) {
    refresh(kHighRisk);
}
void residue_detection_ui_update_impl(void *) {
    refresh(kResidue);
}
void temperature_warning_ui_update_impl(void *) {
    refresh(kTemperature);
}

// An LVGL callback is a plain function and bind() passes no user data, so each setting needs its
// own wrapper to name its row.
void ui_print_risk_alert_switch_event_handler(lv_event_t *e) {
    handler(e, kHighRisk);
}
void ui_residue_detection_switch_event_handler(lv_event_t *e) {
    handler(e, kResidue);
}
void ui_temperature_alert_switch_event_handler(lv_event_t *e) {
    handler(e, kTemperature);
}

void ui_print_risk_alert_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx,
                                int ly) {
    create(kHighRisk, parent, style, tx, ty, lx, ly);
}
void ui_residue_detection_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx,
                                 int ly) {
    create(kResidue, parent, style, tx, ty, lx, ly);
}
void ui_temperature_alert_create(lv_obj_t *parent, lv_style_t *style, int tx, int ty, int lx,
                                 int ly) {
    create(kTemperature, parent, style, tx, ty, lx, ly);
}

void detection_tips_fit(lv_obj_t *const *titles, lv_obj_t *const *tips, int n) {
    system_rows_fit_line2(titles, tips, n);
}

void ui_detection_tips_fit() {
    const detection_t *rows[] = {&kResidue, &kHighRisk, &kTemperature};
    lv_obj_t *titles[3], *tips[3];
    int n = 0;
    for (const detection_t *d : rows) {
        lv_obj_t *t = g_ui_system.*d->tips;
        // Rows not built are left out and the arrays stay packed: with only the residue and
        // temperature rows present, they land at 0 and 1 and n is 2.
        if (!t || !lv_obj_is_valid(t)) continue;
        // Title and tips share an index, which keeps each pair together for the fitting.
        titles[n] = g_ui_system.*d->title;
        tips[n++] = t;
    }
    detection_tips_fit(titles, tips, n);
}

void ui_print_risk_alert_register() {
    bind(kHighRisk, ui_print_risk_alert_switch_event_handler);
}
void ui_residue_detection_register() {
    bind(kResidue, ui_residue_detection_switch_event_handler);
}
void ui_temperature_alert_register() {
    bind(kTemperature, ui_temperature_alert_switch_event_handler);
}

void ui_print_risk_alert_apply_config() {
    apply(kHighRisk);
}
void ui_residue_detection_apply_config() {
    apply(kResidue);
}
void ui_temperature_alert_apply_config() {
    apply(kTemperature);
}
