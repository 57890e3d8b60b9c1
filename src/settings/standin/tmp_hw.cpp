// Stand-in: removed at merge
// What the hardware-testing screen uses of the connection check, the factory panel and the
// strain and FPGA-reset tests until their own units land: each overlay or row is an empty
// object that opens and closes as the real one does.
#include "settings/connection_check.h"
#include "settings/factory_test.h"
#include "settings/hardware_fpga_reset_test.h"
#include "settings/hardware_strain_test.h"
#include "settings/system_rows.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/ui_record.h"

self_test_ui self_ui;

namespace {
lv_obj_t *s_strain_row, *s_fpga_row;

// Beside the side bar: the screen's back button closes it.
lv_obj_t *full_cover(lv_obj_t *parent) {
    lv_obj_t *o = ui_plain_obj(parent);
    lv_obj_set_pos(o, SIDEBAR_WIDTH + SIDEBAR_RAIL_WIDTH, 0);
    lv_obj_set_size(o, 1280 - SIDEBAR_WIDTH - SIDEBAR_RAIL_WIDTH, 720);
    ui_screen_style(o);
    lv_obj_add_flag(o, LV_OBJ_FLAG_CLICKABLE);
    return o;
}

lv_obj_t *hidden_row(lv_obj_t *list, const char *title) {
    lv_obj_t *row = system_row_create(list, system_row_style());
    lv_obj_t *t = system_row_title(row, title, 37, 0);
    lv_obj_align(t, LV_ALIGN_LEFT_MID, 37, 0);
    lv_obj_add_flag(row, LV_OBJ_FLAG_HIDDEN);
    return row;
}
}  // namespace

void self_test_ui_creat(lv_obj_t *parent) {
    self_ui = self_test_ui{};
    self_ui.cont_main = full_cover(parent);
}

void self_test_ui_del() {
    if (ui_obj::valid(self_ui.cont_main)) lv_obj_del(self_ui.cont_main);
    self_ui = self_test_ui{};
}

void create_factorytest_ui(lv_obj_t *parent) {
    guider_ui.factorytest = ui_factorytest_t{};
    guider_ui.factorytest.main_shade = full_cover(parent);
}

void destroy_factorytest_ui() {
    if (ui_obj::valid(guider_ui.factorytest.main_shade))
        lv_obj_del(guider_ui.factorytest.main_shade);
    guider_ui.factorytest = ui_factorytest_t{};
}

void ui_hardware_strain_test_setup(lv_obj_t *list_parent, lv_obj_t *) {
    s_strain_row = hidden_row(list_parent, "Strain Gauge Test");
}
void ui_hardware_strain_test_register() {}
void ui_hardware_strain_test_reveal() {
    ui_obj::set_hidden(s_strain_row, false);
}
void ui_hardware_strain_test_stop() {}

void ui_hardware_fpga_reset_test_setup(lv_obj_t *list_parent, lv_obj_t *) {
    s_fpga_row = hidden_row(list_parent, "FPGA Reset Test");
}
void ui_hardware_fpga_reset_test_register() {}
void ui_hardware_fpga_reset_test_reveal() {
    ui_obj::set_hidden(s_fpga_row, false);
}
void ui_hardware_fpga_reset_test_stop() {}
