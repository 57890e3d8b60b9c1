// The factory test panel (an overlay on the hardware-testing screen), its 23 items and its two
// files: the ini on the stick (see connection_check.h `test_ini_parse`) and the result file.
// The panel (factory_panel.cpp, factory_files.cpp) owns the widgets, the run and the display;
// the items (factory_items*.cpp) own what each row does when it gets the focus.
#pragma once
#include <cstdint>

#include "lvgl.h"
#include "settings/connection_check.h"
#include "ui/ui_record.h"

enum test_type_t {
    TEST_TYPE_VERSION = 0,
    TEST_TYPE_STATIC_PRESSURE,
    TEST_TYPE_FAN,
    TEST_TYPE_MOTOR,
    TEST_TYPE_LIGHT,
    TEST_TYPE_HEATER,
    TEST_TYPE_HEATER_AIR_LEFT,
    TEST_TYPE_HEATER_AIR_RIGHT,
    TEST_TYPE_HEATER_VAT,  // no row
    TEST_TYPE_VAT_SENSOR,
    TEST_TYPE_TEMPERATURE_SENSOR,
    TEST_TYPE_PRESSURE_SENSOR,
    TEST_TYPE_USB,
    TEST_TYPE_WIFI,
    TEST_TYPE_LAN,
    TEST_TYPE_AIR_FILTER,
    TEST_TYPE_SCREEN_AND_TOUCH,
    TEST_TYPE_BEEPER,
    TEST_TYPE_LCD,
    TEST_TYPE_STATUS_LIGHT,
    TEST_TYPE_CAMERA,
    TEST_TYPE_CAMERA_SHOW,
    TEST_TYPE_Z_LIMIT,
    TEST_TYPE_CURRENT,
    TEST_TYPE_END,
};
static_assert(TEST_TYPE_END == FACTORY_TEST_ROWS, "one row record per item");

// The panel's widgets are `guider_ui.factorytest` (ui/ui_record.h).
extern lv_group_t *factory_test_group;

// --- The panel (factory_panel.cpp, factory_files.cpp) ---
void create_factorytest_ui(lv_obj_t *parent);
void factory_test_event_register();
void destroy_factorytest_ui();
// Brings one result icon up to date with its byte (marks the byte shown when it shows a result).
void check_update_img(status_byte_t &status, lv_obj_t *img);
// Called by the grey-mask writer from its worker after the mask was written and verified
// (green), or after it failed (red). Any thread; nothing while the panel is closed.
void fpga_mask_btn_set_success();
void fpga_mask_btn_set_fail();
// The save button's click handler: writes the result file.
void factorytest_record(lv_event_t *e);
// Writes the 27 result lines (temp file, sync, rename): false when it cannot be written.
bool factorytest_record_write(const char *path);
// Reads the result file into `check_status` (adds bits; the caller cleared the bytes first).
void factorytest_record_parse();

// --- The items (factory_items*.cpp) ---
// Creates the row of `type` (0..23) in `parent` with its result icon, in `factory_test_group`.
void test_obj_create(lv_obj_t *parent, int type, const char *text, lv_style_t *style);
// Every event of a row (user data = the item): the focused event starts the item.
void label_event_handler(lv_event_t *e);
// The result byte of an item in PCBA or Full mode; the PCBA pressure item's first of its four
// (one per sensor); null for the vat heater and values out of range.
status_byte_t *factory_item_byte(int type, bool full);
// Records a result with the item's side effects.
void test_result_update(test_type_t type, bool ok);
// Moves the run on to the next row (only in an automatic run and while the group exists);
// `place` names the caller for the log.
void factory_test_advance(const char *place);
// Fills the version row's text with the running and the expected versions.
void factory_version_info_update();
// The LCD's switch-off from the UI thread, which never waits for the FPGA: the exposure light
// off at once (no white image asked for before brings it on again), and the masking LCD
// blanked by the FPGA worker after any image already on its way (`who`, a literal, names the
// caller in the log of a failed blank). factory_lcd_off does both in that order.
void factory_lcd_uv_off();
void factory_lcd_blank(const char *who);
void factory_lcd_off(const char *who);
// Closing the panel: deletes every item timer (and the screen test's colour layer) and resets
// the items' counters and steps.
void factory_items_close();
