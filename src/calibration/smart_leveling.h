// The automatic levelling check: the board lowers the plate onto the levelling paper, compares
// the four strain sensors itself and reports one result per corner zone and an overall one; the
// screen shows them and offers the manual levelling wizard when the plate is not level. Built
// as a full-screen container on the top layer over its registry screen; it holds the printer's
// hardware (HW_LEVELING_CHECK) while it exists. Owns `smart_leveling`,
// the detecting timer, `g_smart_leveling_type` and `g_detect_times`. UI thread, except the two
// thread-safe starts.
#pragma once
#include <cstdint>

#include "lvgl.h"

struct ui_leveling_t {
    lv_obj_t *screen;  // the registry's screen object; the container covers it
    int page_index;
    bool parked;  // its end parks the plate: its hold lets that move finish
    lv_obj_t *main_shade;
    lv_obj_t *main_btn_exit;
    lv_obj_t *start_page;
    lv_obj_t *start_title, *start_title_underline;  // not built
    lv_obj_t *start_info, *start_desc;
    lv_obj_t *start_btn_left, *start_btn_left_label;
    lv_obj_t *start_btn_right, *start_btn_right_label;
    lv_obj_t *page_lock_carrier, *page_lock_carrier_img, *page_lock_carrier_info,
        *page_lock_carrier_btn_previous, *page_lock_carrier_btn_next;
    lv_obj_t *page_cont, *page_label, *page_img, *page_info, *page_btn_previous,
        *page_label_previous, *page_btn_next, *page_label_next;
    lv_obj_t *deteting_page, *detecting_printer_img, *detecting_carrier_img, *detecting_page_title,
        *detecting_page_title_line;
    lv_obj_t *block_above;
    lv_obj_t *block_grad;  // not built
    lv_obj_t *result_page, *result_label_info, *result_icon_good, *result_icon_bad;
    lv_obj_t *block[4];
    lv_obj_t *result_btn_next, *result_label_next;
    lv_obj_t *result_btn_manual, *result_label_manual;
    lv_obj_t *deteting_info;
    lv_obj_t *main_title, *main_title_underline;
    lv_obj_t *fisrt_use_cont, *fisrt_use_info, *info_cont_2;  // not built
    lv_obj_t *detecting_paper;  // the levelling paper drawn on the printer picture
};
extern ui_leveling_t smart_leveling;
// 0 from the Z-axis screen, 1 from the first-use guide.
extern int g_smart_leveling_type;
// Ticks of the detecting timer since the detection command.
extern uint32_t g_detect_times;

// The registry's builder of SCREEN_LEVEL_DETECT.
void smart_leveling_screen_create();
// Opens the check (loading SCREEN_LEVEL_DETECT when it is not built) for `type`, holding the
// printer: handed over from the Z-axis page (0) or the LCD test (1) when that holds it, else
// taken; a refusal shows the busy box and opens nothing.
void smart_leveling_start(int type);
// Back to the Z-axis page the check came from, handing the printer back to it first; `parked`
// when the plate was just parked (the page's end lets that move finish).
void smart_leveling_back_to_z_axis(bool parked);
// Any thread: the board reports it is detecting.
void smart_leveling_ui_detecting_start();
// Any thread: the board reports its levelling done; starts `smartleveling_detected_to_result`
// (100 ms, once) while the detecting page exists.
void smart_leveling_ui_detected_start();
void smartleveling_detected_to_result(lv_timer_t *t);
// The detecting timer, NULL while none runs.
lv_timer_t *smart_leveling_detect_timer();

void smart_leveling_next_event_cb(lv_event_t *e);
void smart_leveling_previous_event_cb(lv_event_t *e);
void smart_leveling_start_page_btn_left_event_cb(lv_event_t *e);
void smart_leveling_btn_exit_event_cb(lv_event_t *e);
void smart_leveling_exit_event(lv_event_t *e);
void level_main_shade_event_handler(lv_event_t *e);
