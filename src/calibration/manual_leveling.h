// The manual levelling wizard: 13 pages (7 in OG mode) that lead the user through levelling the
// build plate against the LCD, with the set zero and homing on the carrier-down page, the
// four-sensor pressure evaluation (leveling_pressure.h), the board's levelling check on the lock
// page and the Z-offset dialog on the done page. Built as a full-screen container on the top
// layer over its registry screen. It holds the printer's hardware (HW_MANUAL_LEVELING) from its
// entry to its deletion. Owns `manual_leveling`, `is_OG`, `wait_anim_done_timer` and
// `g_spinbox_offset_val`. UI thread, except `ui_manual_leveling_detect_done_shade`.
#pragma once
#include "lvgl.h"
#include "machine/print/hardware_owner.h"

struct ui_manual_leveling_t {
    lv_obj_t *screen;  // the registry's screen object; the container covers it
    int page_index;
    int show_data;
    int passed_times;
    bool release_anim_seen;
    bool overpressure_detect;
    // The wizard's end parks the plate: its hold lets that move finish. `park_waits` when the
    // park is told by the exit's worker, after the stop of a move under way.
    bool parked;
    bool park_waits;
    lv_obj_t *main_cont;
    lv_obj_t *label_page;
    lv_obj_t *title, *title_underline;
    lv_obj_t *btn_exit;
    lv_obj_t *first_cont;
    lv_obj_t *qrcode, *label_info, *label_tools;
    lv_obj_t *btn_cancel, *label_cancel;
    lv_obj_t *btn_next, *label_next;
    lv_obj_t *OG_Mode_chkbox;
    lv_obj_t *page_paper_cont, *page_put_paper_img, *page_put_paper_info;
    lv_obj_t *page_remove_plate_cont, *page_remove_plate_img, *page_remove_plate_info;
    lv_obj_t *page_release_cont, *page_release_img, *page_release_info, *page_release_tips;
    lv_obj_t *page_release_2_5mm_cont, *page_release_2_5mm_img, *page_release_2_5mm_info,
        *page_release_2_5mm_tips;
    lv_obj_t *page_lock_plate_cont, *page_lock_plate_img, *page_lock_plate_info;
    lv_obj_t *page_carrier_down_cont, *page_carrier_down_img, *page_carrier_down_info;
    lv_obj_t *page_contract_tips_cont, *page_contract_tips_info_spangroup;
    lv_span_t *page_contract_tips_info_span1, *page_contract_tips_info_span2,
        *page_contract_tips_info_span3;
    lv_obj_t *page_contract_tips_animimg;
    lv_obj_t *page_lock_4mm_cont;
    lv_obj_t *leveling_pressure_main, *lock_2_5mm_tips_info;
    lv_obj_t *leveling_pressure_img;  // not built
    lv_obj_t *leveling_pressure_val[4], *leveling_pressure_threshold;
    lv_obj_t *page_done_cont;
    lv_obj_t *leveling_zone_page, *leveling_zone[4];
    lv_obj_t *leveling_lcd;  // not built
    lv_obj_t *page_detecting;
    lv_obj_t *z_offset_shade, *btn_0_1_mm, *btn_0_01_mm, *z_offset_spinbox,
        *z_offset_spinbox_btn_down, *z_offset_spinbox_btn_up, *z_offset_btn_set;
};
extern ui_manual_leveling_t manual_leveling;
// The wizard runs the short (OG) flow; taken from `Config.Manual_Leveling_OG_Mode` at build.
extern bool is_OG;
// The 4 s wait of page 4, NULL when none.
extern lv_timer_t *wait_anim_done_timer;
// Last value of the wizard's Z-offset spinbox; 0 when the wizard is built.
extern int g_spinbox_offset_val;

constexpr int ML_LAST_PAGE = 12;
constexpr int ML_LAST_PAGE_OG = 6;

// Takes the printer's hardware for `who` (driving the plate): handed over from `from` when that
// holds it, else taken; when another holds it the busy box shows and false is returned.
bool leveling_hw_take(hw_holder_t from, hw_holder_t who);
// How a levelling screen's hold of the printer (`who`, the wizard or the check) lets go: `how`,
// unless the board's over-pressure ended it with the plate pressed on the LCD: then the plate is
// lifted 150 mm clear (after the board has answered the error's stop) and the let-go waits for
// the lift's end. The screen's end, UI thread.
hw_end_t leveling_end_of(hw_holder_t who, hw_end_t how);
// The home page's entry: takes the printer and opens the wizard; a refusal opens nothing.
void manual_leveling_open();
// The registry's builder of SCREEN_MANUAL_LEVELING: opens on page 0 without a page drawing.
void manual_leveling_ui_create();
void manual_leveling_ui_event_register();
// Shows page `target` (storing it in `page_index` first): 0, or -1 (logged) when the
// container is missing or the page is out of range.
int manual_leveling_switch_to_page(int target);
// The container's delete step: also ends the wizard's hold of the printer.
void manual_leveling_ui_destroy();
// Any thread: the board found the plate level; draws the done page.
void ui_manual_leveling_detect_done_shade();
// The last page, the carrier-down page and the lock page of the flow in force.
int manual_leveling_last_page();
int manual_leveling_carrier_down_page();
int manual_leveling_lock_page();

void manual_leveling_btn_next_handler(lv_event_t *e);
void manual_leveling_btn_cancel_handler(lv_event_t *e);
void manual_leveling_exit_event_handler(lv_event_t *e);
void manual_leveling_exit_confirm_event_handler(lv_event_t *e);
void manual_leveling_next_confirm_event_handler(lv_event_t *e);
void OG_Mode_check_event_handler(lv_event_t *e);
void manual_leveling_event_handler(lv_event_t *e);

// The wizard's Z-offset dialog (built into `manual_leveling`, hidden).
void manual_leveling_zoffset_build(lv_obj_t *cont);
void zoffset_0_1mm_event(lv_event_t *e);
void zoffset_0_01mm_event(lv_event_t *e);
void zoffset_btn_up_event(lv_event_t *e);
void zoffset_btn_down_event(lv_event_t *e);
void zoffset_val_change_event(lv_event_t *e);
void zoffset_set_event(lv_event_t *e);
