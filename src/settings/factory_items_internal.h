// Shared between the factory items' units: the item box, the board-answer waits and the
// working state the timers keep. UI thread only.
#pragma once
#include "settings/factory_test.h"

namespace factory_items {

// The steps and counters of the running items (reset when the panel closes).
extern int g_pressure_test_step;
extern int g_static_pressure_test_step;
extern int g_status_light_test_step;
extern int screen_btn_click_count;
extern int screen_test_color_count;

// What the items switched on and must switch off again if the panel closes mid-item.
extern bool s_heating_on;
extern bool s_lcd_on;
extern bool s_camera_preview_on;

bool full_mode();
bool manual_mode();
// The result byte of an item in the current mode (null for the heater-vat type).
status_byte_t *item_byte(test_type_t type);
// The row's text (the box title), "" when the row does not exist.
const char *row_text(test_type_t type);

// Opens the item box ("NG"/"OK"); returns the slot, or -1 when it could not be opened.
int item_box(test_type_t type, const char *info, bool bold_info);
// The slot is 0..4 and its box, both buttons and (when `need_info`) the info text exist.
bool box_usable(int slot, bool need_info);
// A refused box: the item fails at once and the run moves on.
void box_refused(test_type_t type);

// Deletes every timer running `cb` (their user data must need no freeing).
void timers_del(lv_timer_cb_t cb);

// Item starters living in the box items' unit.
void static_pressure_start();
void motor_full_start();
void air_heater_start(test_type_t type);
void pressure_full_start();
void screen_touch_start();
void lcd_start();
// The LCD item's white image on the FPGA worker, then the UV light when the image showed and
// no switch-off (factory_lcd_off) came since this call.
void factory_lcd_white();
void status_light_start();
void camera_show_start();
void box_items_close();

}  // namespace factory_items
