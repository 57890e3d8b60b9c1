// Between the two units of the factory panel: the mask flash and Z cycle (factory_panel_tools.cpp)
// built, bound and closed by the panel (factory_panel.cpp). UI thread.
#pragma once
#include "lvgl.h"
#include "ui/ui_record.h"

// Green while checked, red while hovered (the panel's failure look).
void factory_btn_result_colours(lv_obj_t *btn);
// The Z cycle block over the list, hidden.
void factory_z_block_create(ui_factorytest_t &u);
// Binds the mask button, the Z button and the Z block's buttons.
void factory_tools_register(ui_factorytest_t &u);
// Ends the Z cycle and deletes the mask and Z timers (panel closing).
void factory_tools_close();
