// The Z-axis control screen: jog, slider, to top and bottom, the home-first notice, and the way
// to homing with the Z offset and to the levelling check. The page holds the printer's hardware
// (HW_Z_AXIS) from its entry to its deletion. Its setters may be called from the serial receive
// thread: each stores into the mirror `s_zaxis` under the print-state lock first, then touches
// the widgets under the UI access rule. Owns `g_ui_z_axis`, the mirror, `move_flag`,
// `Z_axis_timer` and the levelling warning box.
#pragma once
#include <cstddef>
#include <string>

#include "lvgl.h"

struct ui_z_axis_t {
    lv_obj_t *Control;
    // The page's last plate move is a designed park (the Z-offset dialog's, or the levelling
    // check's on its way back): the page's end lets it finish instead of stopping it.
    bool parked;
    lv_obj_t *Control_cont_1;
    lv_obj_t *Control_cont_2, *Control_imgbtn_4, *Control_main_icon;
    lv_obj_t *Control_cont_3, *Control_highlight;  // not built here
    lv_obj_t *Control_cont_4;
    lv_obj_t *Control_cont_6, *Control_label_3, *Control_label_4;
    lv_obj_t *Control_cont_7, *Control_label_5, *Control_label_6;
    lv_obj_t *Control_cont_8, *Control_label_7, *Control_label_8;
    lv_obj_t *Control_label_9;
    lv_obj_t *Control_btn_down, *Control_btn_up, *Control_btn_stop;
    lv_obj_t *Control_btn_smart_leveling;
    lv_obj_t *Control_btn_goto_set_offset;
    lv_obj_t *Control_slider_1;
    lv_obj_t *z_axis_btn_to_top, *z_axis_btn_to_bottom;
    lv_obj_t *Control_label_set_offset;
    // Homing overlay and Z-offset dialog.
    lv_obj_t *homing_shade, *homing_block, *homing_rotation, *homing_title, *homing_info,
        *homing_btn_cancel;
    lv_obj_t *offset_shade, *offset_block, *offset_title, *offset_btn_step_1, *offset_btn_step_2,
        *offset_spinbox_block, *offset_spinbox, *offset_spinbox_btn_up, *offset_spinbox_btn_down,
        *offset_btn_set, *offset_btn_skip;
    lv_obj_t *notice_calibrate_shade, *notice_calibrate_btn_cancel,
        *notice_calibrate_btn_auto_leveling;
    // The plate's height in a box under its caption, beside the slider's knob.
    lv_obj_t *Control_location_box, *Control_label_location_caption, *Control_label_location;
    lv_obj_t *Control_label_location_min;
    lv_obj_t *label_moving_unit, *label_main_title;
    // Calibration panels this screen does not build: they stay NULL.
    lv_obj_t *Control_cont_step_5, *Control_cont_step_6, *Control_cont_step_9,
        *Control_set_offset_box, *Control_btn_27, *Z_axis_manual_group, *Z_axis_auto_group;
};
extern ui_z_axis_t g_ui_z_axis;

// What the setters stored last, also while the screen does not exist.
struct ui_zaxis_mirror_t {
    int slider_value;
    char location_text[16];
    char location_min_text[32];
    int slider_min, slider_max;
    bool slider_locked;
    bool location_enabled;
    bool btn_to_top_disabled, btn_to_bottom_disabled;
    bool btn_up_disabled, btn_down_disabled;  // no operation writes them
    bool btn_27_disabled;
    char offset_text[32];
};

// The slider's top, in slider units (0.1 mm).
constexpr int ZAXIS_SLIDER_TOP = 3140;

// The boxes over the Z-axis page (homing, Z offset, home first) run from below the top bar
// (66 px) to past the page's bottom row of buttons, which a box of the common 530 px would
// end a few pixels into, leaving strips of them under it. Their titles and buttons sit as in a
// message box.
constexpr lv_coord_t ZAXIS_BOX_Y = 76;
constexpr lv_coord_t ZAXIS_BOX_H = 634;
constexpr lv_coord_t ZAXIS_BOX_TITLE_Y = 48;
constexpr lv_coord_t ZAXIS_BOX_BUTTONS_Y = -54;  // from the box's bottom

// One of those boxes on `shade` (from cal_shade).
lv_obj_t *zaxis_dialog_box(lv_obj_t *shade);

// Jog step in mm: 0.1, 1 or 10.
extern float move_flag;
// Kept for the board link, which deletes it when a levelling report arrives; nothing creates
// it, so it stays NULL.
extern lv_timer_t *Z_axis_timer;
extern int Z_axis_timer_count;

// The home-first notice (after a restart the plate must be homed before the Z axis moves): a
// hidden shade over `parent` with Cancel and Yes; Yes homes the Z axis, both close it. The
// Z-axis screen and the hardware-testing screen's jog show it.
struct zaxis_home_notice_t {
    lv_obj_t *shade, *btn_cancel, *btn_yes;
};
zaxis_home_notice_t zaxis_home_notice_create(lv_obj_t *parent);
// Shows the notice with the top bar dimmed behind it (nothing for an invalid shade).
void zaxis_home_notice_show(lv_obj_t *shade);

// Binds the home page's Z-axis tile: it takes the printer for the page, or shows the busy box
// and opens nothing (home page wiring).
void ui_zaxis_entry_register();
// Builds the screen and calls `events_init_Control`.
void setup_scr_Control();
void events_init_Control();
// The screen's delete step: deletes its timers, ends the page's hold of the printer and zeroes
// `g_ui_z_axis`.
void Z_AXIS_Control_destroy();

// Any thread.
void ui_zaxis_set_location(int slider_value, const char *text);
void ui_zaxis_set_location_min(const char *text);
void ui_zaxis_set_slider_range(int min, int max);
void ui_zaxis_set_slider_locked(bool locked);
void ui_zaxis_set_location_enabled(bool enabled);
void ui_zaxis_set_btn_to_top_disabled(bool disabled);
void ui_zaxis_set_btn_to_bottom_disabled(bool disabled);
void ui_zaxis_set_offset_label(const char *text);
void ui_zaxis_set_btn_27_disabled(bool disabled);
void ui_zaxis_hide_step_6();
void ui_zaxis_hide_step_panels();
// Deletes `Z_axis_timer` on the UI thread (deferred) when it is set.
void z_axis_timer_stop();
// A copy of the mirror taken under the print-state lock.
ui_zaxis_mirror_t ui_zaxis_snapshot();

// UI thread or `mutex` held: the levelling warning (alarm light, three beeps, "WARNING" box
// whose OK is `smartleveling_timeout_warning_event_handler`).
void z_axis_timeout_warning_show();
void smartleveling_timeout_warning_event_handler(lv_event_t *e);

// Sets `set_location_ignore_query` and (re)starts the one 1000 ms timer that clears it.
void zaxis_ignore_query_for_a_second();
// A height of the page's readouts, `tenths` of a millimetre: three digits, the language's
// decimal mark and one digit ("000.5", "000,5" in German, "-000.2").
std::string zaxis_height_text(int tenths);
// The height text of the Z offset: "-000.2" for -0.25 mm, "000.5" for 0.5 mm.
void zaxis_offset_height_text(float offset, char *out, size_t cap);
// The Z-offset button's text: the phrase "Z-Offset", a line break, the offset with two decimals.
void zaxis_offset_button_text(float offset, char *out, size_t cap);
