// The printing screen's widget tree, its wiring and the screen handler: the main page (side
// bar, information column, progress and preview cards), the overlays of the print's phases and
// the stopping shade. The parameter panel and the completion page are built by their own
// units from here. UI thread.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "calibration/chamber_light.h"  // ui_light_set, light_on_timer
#include "core/config.h"
#include "files/fpga_flash_update.h"  // fpga_mask_tell_if_incomplete
#include "files/preview_img.h"
#include "machine/board/board_commands.h"    // light_state, status_light_set
#include "machine/print/print_job.h"         // Print_start_event, g_slice_img_dsc
#include "machine/print/print_layer_step.h"  // read_errotime
#include "machine/print/print_prepare.h"     // the skips
#include "machine/print/print_zonal.h"
#include "pictures.h"
#include "printing/heater_screen.h"  // heater_switch_event_handler
#include "printing/print_controls.h"
#include "printing/printing_widgets.h"
#include "printing/ui_printing.h"
#include "settings/detection_switches.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"  // message_box_fill, message_box_close_for_print
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

namespace {
lv_anim_t printing_anim;             // the pausing box's spinner
lv_anim_t printing_anim_fiel_check;  // the file-check box's spinner
// Turns the spinner of the stopping shade. It is started while the shade is built, whereas the two
// above are started when the screen has loaded.
lv_anim_t s_stopping_anim;
// Short clicks counted so far on the normal-exposure caption. Building the screen sets it to zero,
// and so does the click that shows the diagnostic text.
uint8_t error_count;

// LVGL keeps a pointer to a style rather than a copy, so these must outlive the widgets that use
// them and cannot be locals of the builders.
lv_style_t s_side_pressed, s_side_checked_grey, s_side_light_on;

void styles_init() {
    // Runs at every build of the screen, but the styles are to be set up once, as widgets may
    // already point at them. One style is tested on behalf of the three, so a new one has to be
    // filled below this line together with them.
    if (ui_style_built(&s_side_pressed)) return;
    ui_init_style(&s_side_pressed);
    lv_style_set_img_recolor(&s_side_pressed, lv_color_hex(PR_ORANGE));
    lv_style_set_img_recolor_opa(&s_side_pressed, LV_OPA_COVER);
    ui_init_style(&s_side_checked_grey);
    lv_style_set_img_recolor(&s_side_checked_grey, lv_color_hex(PR_GREY));
    lv_style_set_img_recolor_opa(&s_side_checked_grey, LV_OPA_COVER);
    ui_init_style(&s_side_light_on);
    lv_style_set_img_recolor(&s_side_light_on, lv_color_hex(PR_ORANGE));
    lv_style_set_img_recolor_opa(&s_side_light_on, LV_OPA_COVER);
}

// Adds one picture button at a given height in the bar. In LVGL the pressed state outranks the
// checked one, so a finger on a checked button turns it orange whatever colour its checked style
// gives.
lv_obj_t *side_button(lv_obj_t *bar, const void *picture, lv_coord_t y) {
    lv_obj_t *b = ui_sidebar_add_icon(bar, picture);
    lv_obj_set_y(b, y);
    lv_obj_add_style(b, &s_side_pressed, LV_PART_MAIN | LV_STATE_PRESSED);
    return b;
}

// One block of the information column: icon, caption and value under it.
lv_obj_t *info_block(lv_obj_t *col, const void *icon, const char *caption, lv_obj_t **caption_out,
                     const char *value, lv_obj_t **value_out) {
    // The position 0, 0 has no effect here: the column's flex layout places the block. Inside it
    // the texts start at 70, right of the icon, and 70 + 506 fills the width of 576 exactly, so a
    // longer text ends in dots instead of running out of the block.
    lv_obj_t *b = pr_box(col, 0, 0, 576, 71, 0, LV_OPA_TRANSP);
    lv_obj_t *i = lv_img_create(b);
    lv_img_set_src(i, icon);
    lv_obj_align(i, LV_ALIGN_LEFT_MID, 10, 0);
    lv_obj_t *c = pr_label(b, caption, Medium_TestSiez_26, PR_GREY);
    lv_label_set_long_mode(c, LV_LABEL_LONG_DOT);
    lv_obj_set_width(c, 506);
    lv_obj_set_pos(c, 70, 0);
    lv_obj_t *v = pr_label(b, value, Roboto_Bold_28);
    lv_label_set_long_mode(v, LV_LABEL_LONG_DOT);
    lv_obj_set_width(v, 506);
    lv_obj_set_pos(v, 70, 36);
    // Either out pointer may be null, for a caller that has no need to change that label later.
    if (caption_out) *caption_out = c;
    if (value_out) *value_out = v;
    return b;
}

// The four buttons stand 176 apart: 24, 200, 376, 552. The styles they take must be ready before
// this runs, which is why the setup calls styles_init() first.
void build_side_bar(ui_printing_t &u) {
    u.cont_2 = ui_sidebar_create(u.cont_1);
    u.cont_3 = ui_sidebar_add_rail(u.cont_1);
    u.btn_parameters = side_button(u.cont_2, &Icon_Parameters_Default, 24);
    u.btn_pause = side_button(u.cont_2, &Icon_Pause_Default, 200);
    // The start picture is given for checked released, pressed and disabled alike, so a checked
    // button shows it in each of these. Disabled counts too, as screen_loaded() disables this
    // button. The null arguments leave the left and right slots of the image button empty.
    lv_imgbtn_set_src(u.btn_pause, LV_IMGBTN_STATE_CHECKED_RELEASED, nullptr, &Icon_Start_Default,
                      nullptr);
    lv_imgbtn_set_src(u.btn_pause, LV_IMGBTN_STATE_CHECKED_PRESSED, nullptr, &Icon_Start_Default,
                      nullptr);
    lv_imgbtn_set_src(u.btn_pause, LV_IMGBTN_STATE_CHECKED_DISABLED, nullptr, &Icon_Start_Default,
                      nullptr);
    lv_obj_add_style(u.btn_pause, &s_side_checked_grey, LV_PART_MAIN | LV_STATE_CHECKED);
    u.btn_stop = side_button(u.cont_2, &Icon_Stop_Default, 376);
    u.btn_light = side_button(u.cont_2, &Icon_Light_Default, 552);
    lv_obj_add_flag(u.btn_light, LV_OBJ_FLAG_CHECKABLE);
    // This grey belongs to the default state. The checked style added below is the closer match
    // once the button is checked, so a light that is on shows orange.
    lv_obj_set_style_img_recolor(u.btn_light, lv_color_hex(PR_GREY), LV_PART_MAIN);
    lv_obj_set_style_img_recolor_opa(u.btn_light, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_add_style(u.btn_light, &s_side_light_on, LV_PART_MAIN | LV_STATE_CHECKED);
    // Adding the state from code sends no LV_EVENT_VALUE_CHANGED, so the button takes over the
    // light's present state without switching the light.
    if (light_state) lv_obj_add_state(u.btn_light, LV_STATE_CHECKED);
}

// A flex column in which a block takes 71 and the gap 13, so blocks follow at a pitch of 84: 0,
// 84, 168, 252, 336. A sixth visible one would start at 420, below the column's 404. That is why
// the zonal block starts hidden and takes the place of two others; the layout closes up over
// hidden children.
void build_info_column(ui_printing_t &u) {
    u.cont_info = pr_box(u.cont_1, 653, 91, 576, 404, 0, LV_OPA_TRANSP);
    lv_obj_set_flex_flow(u.cont_info, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(u.cont_info, 13, LV_PART_MAIN);
    u.block_file_name = info_block(u.cont_info, &info_file, "", &u.label_file_name,
                                   lv_i18n_get_text("NO_IP"), &u.label_file_name_val);
    // The name is the block's main line, the address the quieter one under it.
    lv_obj_set_style_text_font(u.label_file_name, ui_font(Roboto_Bold_28), LV_PART_MAIN);
    lv_obj_set_style_text_color(u.label_file_name, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(u.label_file_name_val, ui_font(Medium_TestSiez_26), LV_PART_MAIN);
    lv_obj_set_style_text_color(u.label_file_name_val, lv_color_hex(PR_GREY), LV_PART_MAIN);
    // Moves the address down 2 from the 36 that info_block() gave it, as the two lines have
    // swapped their fonts and the larger one is now on top.
    lv_obj_set_y(u.label_file_name_val, 38);
    // Values not known yet read "--" until the print's start fills them: no made-up numbers.
    u.block_normal_layer_exposure =
        info_block(u.cont_info, &info_exposure, lv_i18n_get_text("sentence_43"),
                   &u.label_normal_layer_exposure, ui_seconds_text(NAN, 2).c_str(),
                   &u.label_Normal_Layer_Exposure_Time_val);
    // Labels are not clickable by default in LVGL. Without this flag the caption would get no
    // clicks, and fpga_error_timeout_event_handler() would never count one.
    lv_obj_add_flag(u.label_normal_layer_exposure, LV_OBJ_FLAG_CLICKABLE);
    u.block_bottom_layer_exposure =
        info_block(u.cont_info, &info_bottom_exposure, lv_i18n_get_text("sentence_44"), nullptr,
                   ui_seconds_text(NAN, 2).c_str(), &u.label_Bottom_Layer_Exposure_Time_val);
    u.block_model_height =
        info_block(u.cont_info, &info_model_height, lv_i18n_get_text("Model_Height"), nullptr,
                   ui_mm_text(NAN, 2).c_str(), &u.label_Model_Height_val);
    u.block_printing_height =
        info_block(u.cont_info, &info_printing_height, lv_i18n_get_text("Printing_Height"), nullptr,
                   ui_mm_text(NAN, 2).c_str(), &u.label_printing_height_val);
    // Holds the longest text printing_zonal_text() will write: 127 bytes and the terminator.
    char zones[128];
    printing_zonal_text(zones, sizeof zones);
    u.block_zonal_exposure =
        info_block(u.cont_info, &info_zonal, lv_i18n_get_text("Zone_Exposure_Time"), nullptr, zones,
                   &u.label_zonal_exposure_val);
    lv_obj_set_width(u.label_zonal_exposure_val, 500);
    // Up to eight times may not fit in 500, and dots would hide the last ones, so a text that is
    // too long scrolls, at 40 pixels a second.
    lv_label_set_long_mode(u.label_zonal_exposure_val, LV_LABEL_LONG_SCROLL);
    lv_obj_set_style_anim_speed(u.label_zonal_exposure_val, 40, LV_PART_MAIN);
    // Stays hidden unless screen_loaded() finds a zonal exposure test, which shows this block and
    // hides the two exposure blocks.
    lv_obj_add_flag(u.block_zonal_exposure, LV_OBJ_FLAG_HIDDEN);
}

void build_progress_card(ui_printing_t &u) {
    u.cont_4 = pr_box(u.cont_1, 0, 0, 1026, 173, PR_DARK, LV_OPA_COVER, 15);
    // The alignment replaces the 0, 0 given above. On the 1280 wide page the card's left edge
    // comes to 1280 - 54 - 1026 = 200, in line with the preview card above it.
    lv_obj_align(u.cont_4, LV_ALIGN_BOTTOM_RIGHT, -54, -22);
    u.bar_1 = lv_bar_create(u.cont_4);
    lv_obj_set_size(u.bar_1, 973, 40);
    lv_obj_align(u.bar_1, LV_ALIGN_TOP_MID, 0, 30);
    lv_bar_set_range(u.bar_1, 0, 100);
    lv_obj_set_style_radius(u.bar_1, 20, LV_PART_MAIN);
    lv_obj_set_style_bg_color(u.bar_1, lv_color_hex(PR_SHADE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(u.bar_1, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(u.bar_1, 20, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(u.bar_1, lv_color_hex(PR_ORANGE), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(u.bar_1, LV_OPA_COVER, LV_PART_INDICATOR);
    // The time in milliseconds a change of value takes when it is set with animation on; a value
    // set without it jumps at once.
    lv_obj_set_style_anim_time(u.bar_1, 1000, LV_PART_MAIN);
    u.bar_anim_img = lv_img_create(u.bar_1);
    lv_img_set_src(u.bar_anim_img, &bar_anim);
    lv_obj_set_size(u.bar_anim_img, 973, 40);
    lv_obj_center(u.bar_anim_img);
    lv_obj_add_flag(u.bar_anim_img, LV_OBJ_FLAG_HIDDEN);
    // Made after the moving picture, so it is drawn over it. The centring is a lasting alignment:
    // the label stays in the middle when a text of another length replaces this one.
    u.label_layer = pr_label(u.bar_1, lv_i18n_get_text("Z-Axis_Lowering"), Roboto_Bold_28);
    lv_obj_center(u.label_layer);

    // Laid out as a flex row so that the second pair moves along when the first time grows wider,
    // instead of being overlapped by it.
    lv_obj_t *row = pr_box(u.cont_4, 0, 0, 973, 50, 0, LV_OPA_TRANSP);
    lv_obj_align(row, LV_ALIGN_BOTTOM_MID, 0, -22);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_column(row, 10, LV_PART_MAIN);
    lv_obj_t *t1 = lv_img_create(row);
    lv_img_set_src(t1, &Icon_Time);
    u.label_73 = pr_label(row, lv_i18n_get_text("Time_used"), Medium_TestSiez_26, PR_GREY);
    u.label_Print_Time = pr_label(row, ui_duration_text(0).c_str(), Roboto_Bold_28);
    // An empty box as a spacer. With the row's own gap of 10 on both sides it parts the two times
    // by 10 + 40 + 10 = 60.
    lv_obj_t *gap = pr_box(row, 0, 0, 40, 10, 0, LV_OPA_TRANSP);
    (void)gap;
    lv_obj_t *t2 = lv_img_create(row);
    lv_img_set_src(t2, &Icon_Time);
    u.label_74 = pr_label(row, lv_i18n_get_text("Remaining"), Medium_TestSiez_26, PR_GREY);
    u.label_Remaining = pr_label(row, ui_hours_minutes_unknown_text().c_str(), Roboto_Bold_28);
}

// Two views share the upper part of this card: the preview with its icon, visible at first, and
// the slice picture with its own, hidden. The two toggle handlers swap them, and each must hide
// one pair and show the other, or both would lie on top of each other.
void build_preview_card(ui_printing_t &u) {
    u.cont_5 = pr_box(u.cont_1, 200, 91, 400, 400, PR_DARK, LV_OPA_COVER, 15);
    // The corners are rounded, and without clipping the square pictures inside would be drawn over
    // them.
    lv_obj_set_style_clip_corner(u.cont_5, true, LV_PART_MAIN);
    u.preview_img = lv_img_create(u.cont_5);
    lv_img_set_src(u.preview_img, &g_preview_img_dsc);
    // A widget wider than its picture would repeat the picture's first columns at its edge.
    lv_obj_set_size(u.preview_img, PREVIEW_IMG_W, PREVIEW_IMG_H);
    lv_obj_align(u.preview_img, LV_ALIGN_TOP_MID, 0, 0);
    lv_obj_set_style_img_opa(u.preview_img, LV_OPA_COVER, LV_PART_MAIN);
    // Pictures are not clickable by default. This one takes the tap that changes the view; the
    // icon in its corner stays unclickable, so a tap on the icon falls through to the picture
    // beneath.
    lv_obj_add_flag(u.preview_img, LV_OBJ_FLAG_CLICKABLE);
    u.btn_2 = lv_img_create(u.cont_5);
    lv_img_set_src(u.btn_2, &_PrintingPauseIco_40x40);
    lv_obj_align(u.btn_2, LV_ALIGN_TOP_RIGHT, -21, 21);

    u.slice_block = pr_box(u.cont_5, 0, 0, 400, 300, 0x000000);
    lv_obj_add_flag(u.slice_block, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.slice_block, LV_OBJ_FLAG_HIDDEN);
    u.slice_img = lv_img_create(u.slice_block);
    lv_img_set_src(u.slice_img, &g_slice_img_dsc);
    lv_obj_set_size(u.slice_img, 395, 210);
    lv_obj_center(u.slice_img);
    // Made after the slice block, since later children are drawn on top; made earlier, it would
    // vanish behind the block's black ground.
    u.btn_1 = lv_img_create(u.cont_5);
    lv_img_set_src(u.btn_1, &_PrintingPrintIco_40x40);
    lv_obj_align(u.btn_1, LV_ALIGN_TOP_RIGHT, -21, 21);
    lv_obj_add_flag(u.btn_1, LV_OBJ_FLAG_HIDDEN);

    // The line starts at 400 - 86 = 314 and is 4 high, which leaves the lowest 82 of the card to
    // the percentage.
    lv_obj_t *line = pr_box(u.cont_5, 0, 400 - 86, 400, 4, 0xFFFFFF);
    (void)line;
    u.label_5 = pr_label(u.cont_5, "0", Roboto_Bold_85, PR_ORANGE);
    lv_obj_align(u.label_5, LV_ALIGN_BOTTOM_MID, -20, 5);
    u.label_6 = pr_label(u.cont_5, "%", Roboto_Bold_36, PR_GREY);
    // Unlike lv_obj_align(), lv_obj_align_to() places the widget once, from where the number is at
    // this moment. It does not follow when "0" becomes "10" or "100", so code that changes the
    // number has to align the sign again.
    lv_obj_align_to(u.label_6, u.label_5, LV_ALIGN_OUT_RIGHT_TOP, 10, 16);
}

lv_obj_t *dialog_title(lv_obj_t *box, const char *id, lv_coord_t y) {
    lv_obj_t *t = pr_label_wrap(box, lv_i18n_get_text(id), Roboto_Bold_48, 900);
    lv_obj_align(t, LV_ALIGN_TOP_MID, 0, y);
    return t;
}

// The stop question looks like every message box (the pause question is one): Confirm, the
// action, is the orange button.
void build_stop_box(ui_printing_t &u) {
    u.cont_End = pr_shade(u.cont_1, 205);
    // Collects the widgets that message_box_fill() makes. The struct itself is a local, so the
    // pointers needed later are copied to g_ui_printing, where events_init_screen_Printing() picks
    // up the two buttons.
    ui_msgbox_t parts{};
    message_box_fill(lv_obj_create(u.cont_End), lv_i18n_get_text("sentence_7"),
                     lv_i18n_get_text("sentence_47"), nullptr, lv_i18n_get_text("Cancel"),
                     lv_i18n_get_text("Confirm"), &parts);
    message_box_fit_parts(&parts);
    u.block_end = parts.box;
    u.label_78 = parts.title;
    u.label_77 = parts.info;
    // Left is Cancel and right is Confirm, in the order the captions were passed. Swapping these
    // two lines would make Cancel stop the print.
    u.btn_13 = parts.btn_left;
    u.btn_confirm_stop = parts.btn_right;
}

void build_pause_box(ui_printing_t &u) {
    u.cont_Pause = pr_shade(u.cont_1, 205);
    u.cont_19 = pr_dialog(u.cont_Pause, 1026, 530);
    // Only placed here; screen_loaded() sets it turning.
    u.img_4 = pr_spinner(u.cont_19);
    lv_obj_align(u.img_4, LV_ALIGN_TOP_MID, 0, 140);
    u.label_81 = pr_label_wrap(u.cont_19, lv_i18n_get_text("sentence_50"), Roboto_Bold_40, 900);
    lv_obj_align(u.label_81, LV_ALIGN_TOP_MID, 0, 300);
}

void build_error_box(ui_printing_t &u) {
    u.cont_Error = pr_shade(u.cont_1, 205);
    // Centred by hand: (1280 - 1052) / 2 = 114 and (720 - 534) / 2 = 93. The button's 333 is
    // likewise (1052 - 386) / 2, so a new size for the box or the button needs new offsets.
    u.cont_24 = pr_box(u.cont_Error, 114, 93, 1052, 534, PR_BLOCK, LV_OPA_COVER, 27);
    lv_obj_t *icon = lv_img_create(u.cont_24);
    lv_img_set_src(icon, &icon_error);
    lv_obj_align(icon, LV_ALIGN_TOP_MID, 0, 40);
    u.label_99 = dialog_title(u.cont_24, "Error", 150);
    u.label_100 =
        pr_label_wrap(u.cont_24, lv_i18n_get_text("sentence_54"), Roboto_Medium_32, 900, 0xB3BCC6);
    lv_obj_align(u.label_100, LV_ALIGN_TOP_MID, 0, 230);
    u.btn_35 = pr_text_btn(u.cont_24, lv_i18n_get_text("OK"), 386, 106, PR_ORANGE);
    lv_obj_set_pos(u.btn_35, 333, 380);
}

// The waiting texts breathe (fade out and back, 2 s a breath) for as long as they live.
void breathe(lv_obj_t *label) {
    // A local is enough, because lv_anim_start() takes a copy of the descriptor.
    lv_anim_t a;
    breath_anim_create(&a, 2000);
    lv_anim_set_var(&a, label);
    lv_anim_start(&a);
    lv_obj_add_event_cb(label, obj_delete_event_handler, LV_EVENT_DELETE, nullptr);
}

// A waiting box as high as what it shows above its Skip, as a message box is.
void fit_waiting_box(lv_obj_t *box, lv_obj_t *info, lv_obj_t *skip) {
    // The members not set below stay null, as these boxes have neither a title nor a second button
    // to fit.
    ui_msgbox_t parts{};
    parts.box = box;
    parts.info = info;
    parts.btn_left = skip;
    message_box_fit_parts(&parts);
}

void build_preheat_box(ui_printing_t &u) {
    u.cont_Preheating = pr_shade(u.cont_1, 204);
    u.preheat_block = pr_dialog(u.cont_Preheating, 1026, 530);
    u.preheat_temper_img = lv_img_create(u.preheat_block);
    lv_img_set_src(u.preheat_temper_img, &icon_temp_up);
    lv_obj_align(u.preheat_temper_img, LV_ALIGN_TOP_MID, 0, 60);
    u.preheat_label_temper_show = pr_label(u.preheat_block, "", Roboto_Bold_48);
    // The label keeps the pointer and makes no copy, so the buffer must live as long as the label.
    // Writing to the buffer does not redraw it either: the label has to be told, for instance by
    // setting the static text again.
    lv_label_set_text_static(u.preheat_label_temper_show, preheat_temperature_static_text);
    lv_obj_align(u.preheat_label_temper_show, LV_ALIGN_TOP_MID, 20, 80);
    lv_obj_add_flag(u.preheat_label_temper_show, LV_OBJ_FLAG_HIDDEN);
    u.preheat_info =
        pr_label_wrap(u.preheat_block, lv_i18n_get_text("sentence_69"), Roboto_Bold_36, 900);
    lv_obj_align(u.preheat_info, LV_ALIGN_TOP_MID, 0, 200);
    breathe(u.preheat_info);
    u.preheat_btn_skip =
        pr_text_btn(u.preheat_block, lv_i18n_get_text("Skip"), 386, 106, PR_ORANGE);
    lv_obj_align(u.preheat_btn_skip, LV_ALIGN_BOTTOM_MID, 0, -54);
    // Comes last because it works on the finished text and button; the height of 530 given to the
    // dialog above is just a starting value.
    fit_waiting_box(u.preheat_block, u.preheat_info, u.preheat_btn_skip);
}

// Built like the preheat box, with a progress text in place of the picture. "0 / 0" stands there
// until the first progress is written, and the top-middle alignment keeps longer counts centred.
void build_stir_box(ui_printing_t &u) {
    u.cont_Stirring = pr_shade(u.cont_1, 204);
    u.stir_block = pr_dialog(u.cont_Stirring, 1026, 530);
    u.stir_label_progress = pr_label(u.stir_block, "0 / 0", Roboto_Bold_64, PR_ORANGE);
    lv_obj_align(u.stir_label_progress, LV_ALIGN_TOP_MID, 0, 70);
    u.stir_info =
        pr_label_wrap(u.stir_block, lv_i18n_get_text("vat_stirring"), Roboto_Bold_36, 900);
    lv_obj_align(u.stir_info, LV_ALIGN_TOP_MID, 0, 200);
    breathe(u.stir_info);
    u.stir_btn_skip = pr_text_btn(u.stir_block, lv_i18n_get_text("Skip"), 386, 106, PR_ORANGE);
    lv_obj_align(u.stir_btn_skip, LV_ALIGN_BOTTOM_MID, 0, -54);
    fit_waiting_box(u.stir_block, u.stir_info, u.stir_btn_skip);
}

// One box for two situations: the check under way, with a spinner, and a failed check, with an
// error icon. Both pictures sit at the same spot, so just one of them may be visible at a time;
// the icon starts hidden. The Skip button is shared as well, and its handler asks
// file_check_has_error() which case it is in.
void build_file_check_box(ui_printing_t &u) {
    u.cont_file_Checking = pr_shade(u.cont_1, 204);
    u.file_checking_box = pr_dialog(u.cont_file_Checking, 1026, 530);
    u.file_checking_title = dialog_title(u.file_checking_box, "File_Check", 40);
    u.file_checking_img_rotation = pr_spinner(u.file_checking_box);
    lv_obj_align(u.file_checking_img_rotation, LV_ALIGN_TOP_MID, 0, 120);
    u.file_checking_img_error = lv_img_create(u.file_checking_box);
    lv_img_set_src(u.file_checking_img_error, &icon_error);
    lv_obj_align(u.file_checking_img_error, LV_ALIGN_TOP_MID, 0, 120);
    lv_obj_add_flag(u.file_checking_img_error, LV_OBJ_FLAG_HIDDEN);
    u.file_checking_label_loading =
        pr_label_wrap(u.file_checking_box, lv_i18n_get_text("Loading…"), Roboto_Bold_36, 900);
    lv_obj_align(u.file_checking_label_loading, LV_ALIGN_TOP_MID, 0, 235);
    u.file_checking_tips = pr_label_wrap(u.file_checking_box, lv_i18n_get_text("sentence_53"),
                                         Medium_TestSiez_26, 900, PR_GREY);
    lv_obj_align(u.file_checking_tips, LV_ALIGN_TOP_MID, 0, 300);
    u.file_checking_btn_skip =
        pr_text_btn(u.file_checking_box, lv_i18n_get_text("Skip"), 386, 106, 0xFFFFFF, 51);
    lv_obj_align(u.file_checking_btn_skip, LV_ALIGN_BOTTOM_MID, 0, -40);
    u.file_checking_label_skip = pr_btn_label(u.file_checking_btn_skip);
}

// A child of the screen itself, not of cont_1, and the last one built, so it lies above the main
// page, its overlays and the other pages of the screen.
void build_stopping_shade(ui_printing_t &u) {
    u.stopping_shade = lv_obj_create(u.screen_Printing);
    // Must come before the styles are added, since it would strip those too. The opacity set
    // locally below then takes precedence over the shared style: 229 of 255 is about 90 percent,
    // darker than the 205 (about 80) of the boxes above.
    lv_obj_remove_style_all(u.stopping_shade);
    lv_obj_add_style(u.stopping_shade, &guider_ui.shade_style, LV_PART_MAIN);
    lv_obj_set_size(u.stopping_shade, 1280, 720);
    lv_obj_set_style_bg_opa(u.stopping_shade, 229, LV_PART_MAIN);
    // Makes the shade swallow touches, so nothing underneath can be pressed while it is visible.
    lv_obj_add_flag(u.stopping_shade, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(u.stopping_shade, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(u.stopping_shade, LV_OBJ_FLAG_HIDDEN);
    u.stopping_box = lv_obj_create(u.stopping_shade);
    lv_obj_remove_style_all(u.stopping_box);
    lv_obj_add_style(u.stopping_box, &guider_ui.mes_box_bg_style, LV_PART_MAIN);
    lv_obj_set_size(u.stopping_box, 1026, 530);
    lv_obj_set_style_bg_color(u.stopping_box, lv_color_hex(PR_BLOCK), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(u.stopping_box, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(u.stopping_box, 27, LV_PART_MAIN);
    lv_obj_clear_flag(u.stopping_box, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(u.stopping_box);
    u.stopping_img = pr_spinner(u.stopping_box);
    lv_obj_align(u.stopping_img, LV_ALIGN_TOP_MID, 0, 187);
    u.stopping_info =
        pr_label_wrap(u.stopping_box, lv_i18n_get_text("stoping"), Roboto_Bold_40, 900);
    lv_obj_align(u.stopping_info, LV_ALIGN_TOP_MID, 0, 305);
    // Started at once, so that whoever uncovers the shade has no spinner to start.
    pr_spinner_start(&s_stopping_anim, u.stopping_img);
}

// The handlers are registered for LV_EVENT_ALL and are therefore also called for presses, drawing
// and deletion. Without this test their actions would run on those events too.
bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

void screen_Printing_imgbtn_1_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    pr_show(g_ui_printing.cont_Profile_Settings, true);
}

void screen_Printing_btn_light_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    // LVGL flips the checked state before it sends LV_EVENT_VALUE_CHANGED, so what is read here is
    // already the new state.
    ui_light_set(lv_obj_has_state(lv_event_get_target(e), LV_STATE_CHECKED));
}

// The preview and slice toggles are a picture and a plain box, which the theme does not beep
// for.
void screen_Printing_btn_2_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    pr_touch_beep();
    ui_printing_t &u = g_ui_printing;
    pr_show(u.btn_2, false);
    pr_show(u.preview_img, false);
    pr_show(u.btn_1, true);
    pr_show(u.slice_block, true);
}

void screen_Printing_btn_1_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    pr_touch_beep();
    ui_printing_t &u = g_ui_printing;
    pr_show(u.btn_1, false);
    pr_show(u.slice_block, false);
    pr_show(u.btn_2, true);
    pr_show(u.preview_img, true);
}

void screen_Printing_btn_44_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    // Hiding the box by itself would not end the wait: the skip is what tells the print's
    // preparation to go on, and the rest just clears the screen.
    preheat_skip();
    pr_show(g_ui_printing.cont_Preheating, false);
    status_bar_opa(255);
}

void screen_Printing_stir_skip_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    stir_skip();
    pr_show(g_ui_printing.cont_Stirring, false);
    status_bar_opa(255);
}

// The one button of the file-check box has two meanings. While no error is known it skips the
// check and lets the print go on; after an error it gives up the print and returns to the main
// page.
void file_checking_btn_skip_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    status_light_set(Config.Status_Light);
    status_bar_opa(255);
    if (file_check_has_error()) {
        // Cleared before leaving, so that the error does not still stand when the next file is
        // checked.
        file_check_clear_error();
        status_light_set(Config.Status_Light);
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
        // The way out must end here: the refused file must not reach file_check_skip(), and after
        // the change of screen the widgets of this one may be gone.
        return;
    }
    file_check_skip();
    pr_show(g_ui_printing.cont_file_Checking, false);
}

// A hidden diagnostic: enough short clicks on the normal-exposure caption replace it with
// read_errotime. If PRINTING_DIAG_CLICKS were 5, four clicks would raise the count from 0 to 4 and
// the fifth would find 4, show the number and reset the count. The click after that counts as 1
// and brings the usual caption back. Long presses do not count, and there is no time limit between
// clicks.
void fpga_error_timeout_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_SHORT_CLICKED) return;
    lv_obj_t *caption = g_ui_printing.label_normal_layer_exposure;
    if (!pr_valid(caption)) return;
    if (error_count == PRINTING_DIAG_CLICKS - 1) {
        error_count = 0;
        char text[64];
        snprintf(text, sizeof text, "超时/错误erro = %d ", read_errotime);
        lv_label_set_text(caption, text);
        return;
    }
    ++error_count;
    lv_label_set_text(caption, lv_i18n_get_text("sentence_43"));
}

// Runs when the screen has become the active one, not when it is built. First it clears away what
// earlier screens left, then it brings the widgets in line with the mode and the settings, and at
// the very end it starts the print, since the start may already change or leave this screen.
void screen_loaded() {
    ui_printing_t &u = g_ui_printing;
    // The print has the printer now: what the screens before it asked or told (a report, an
    // offer, a reminder, a refused file) is over, and would cover the print's controls and its
    // completion page. A box about the hardware stays until it is answered.
    message_box_close_for_print();
    // A mask write cut short leaves the light uneven: told before the print, once for that write.
    fpga_mask_tell_if_incomplete();
    if (light_on_timer) {
        // Keeps the timer's callback from firing during the print. The pointer is shared with the
        // light's own code, and null tells that code and the next load that there is nothing left
        // to delete.
        lv_timer_del(light_on_timer);
        light_on_timer = nullptr;
    }
    pr_spinner_start(&printing_anim, u.img_4);
    pr_spinner_start(&printing_anim_fiel_check, u.file_checking_img_rotation);
    // No branch restores the ordinary view: that is how the widgets are built, so it comes back
    // with the next build. Disabling the button keeps the parameter panel closed for such a test.
    if (g_zonal_exposure_test == 1) {
        pr_show(u.block_zonal_exposure, true);
        pr_show(u.block_normal_layer_exposure, false);
        pr_show(u.block_bottom_layer_exposure, false);
        lv_obj_add_state(u.btn_parameters, LV_STATE_DISABLED);
    }
    status_bar_show(1);
    status_bar_opa(255);
    // LVGL objects scroll by default, and a swipe could drag these containers about. Some of them
    // come from other units, hence the test for each pointer.
    for (lv_obj_t *o : {u.cont_1, u.cont_2, u.cont_4, u.cont_5, u.cont_10, u.cont_Profile_Settings})
        if (pr_valid(o)) lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    // These get no handler in events_init_screen_Printing(). Not being clickable, they let a touch
    // pass to what lies beneath them instead of swallowing it.
    for (lv_obj_t *o :
         {u.btn_8, u.btn_9, u.btn_10, u.btn_11, u.btn_Lifting_Distance, u.btn_Retract_Distance,
          u.btn_Lifting_Speed, u.btn_Retract_Speed, u.btn_bt_Lifting_Distance,
          u.btn_bt_Retract_Distance, u.btn_bt_Lifting_Speed, u.btn_bt_Retract_Speed})
        if (pr_valid(o)) lv_obj_clear_flag(o, LV_OBJ_FLAG_CLICKABLE);
    if (pr_valid(u.imgbtn_8)) lv_obj_add_state(u.imgbtn_8, LV_STATE_PRESSED);
    // Only "on" is applied, to switches that were just built. Setting the state from code sends no
    // LV_EVENT_VALUE_CHANGED, so the switch handlers do not take this for a change made by the
    // user.
    if (Config.Failure_Detection) lv_obj_add_state(u.sw_highrisk, LV_STATE_CHECKED);
    if (Config.Residue_Detection) lv_obj_add_state(u.sw_residue_detection, LV_STATE_CHECKED);
    if (Config.Heater) {
        lv_obj_add_state(u.sw_heater, LV_STATE_CHECKED);
        lv_label_set_text(u.label_heater_state, lv_i18n_get_text("ON"));
    }
    // Kept behind the set-up above, because it may load another screen and leave the pointers used
    // there without their widgets.
    Print_start_event();
    // The start may already have left the screen (a file that cannot be printed).
    if (pr_valid(g_ui_printing.btn_pause))
        lv_obj_add_state(g_ui_printing.btn_pause, LV_STATE_DISABLED);
}
}  // namespace

// Joins the zone times with "/", two more for each step of the selection: index 0 gives 2 values,
// index 1 gives 4, index 3 gives 8. An entry that no longer fits is left out whole together with
// those after it, so the text never ends in half a number. A null buffer or a capacity of 0 is
// left untouched.
void printing_zonal_text(char *out, size_t cap) {
    if (!out || cap == 0) return;
    // Makes the result a valid empty string even when no entry is written.
    out[0] = '\0';
    int n = 2 * (zonal_exposure_data.number_select_index + 1);
    // Holds the count between 0 and 8 whatever the index says: 5 would ask for 12 values and gets
    // 8, and -3 would give -4 and gets none.
    if (n > 8) n = 8;
    if (n < 0) n = 0;
    size_t len = 0;
    for (int i = 0; i < n; ++i) {
        char item[32];
        int w = snprintf(item, sizeof item, "%s%s", i ? "/" : "",
                         ui_decimal_text(double(zonal_exposure_data.time_data[i]), 2).c_str());
        // len + w must stay below cap to leave a byte for the terminator: with a cap of 16 and 10
        // bytes written, an entry of 5 still fits and one of 6 ends the loop. The 127 applies
        // however large the buffer is.
        if (w < 0 || len + size_t(w) >= cap || len + size_t(w) > 127) break;
        // The extra byte is the terminator, so the text is complete after every round and the loop
        // may stop at any entry.
        memcpy(out + len, item, size_t(w) + 1);
        len += size_t(w);
    }
}

void screen_Printing_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOADED) {
        screen_loaded();
    } else if (code == LV_EVENT_DELETE) {
        // By the time an old screen is deleted, a new one may have been built and g_ui_printing
        // may describe that one. Comparing the target keeps the old screen's deletion from tearing
        // down the new one's state.
        if (lv_event_get_target(e) == g_ui_printing.screen_Printing) screen_Printing_destroy();
    }
}

// Builds the whole tree, then wires it. The order decides what covers what, as later children are
// drawn above earlier ones: the cards come first, the overlays of cont_1 after them, and the
// stopping shade last. Nothing is started here; that waits for the loaded event.
void setup_scr_screen_Printing() {
    styles_init();
    ui_printing_t &u = g_ui_printing;
    // Forgets the pointers of an earlier build without deleting its widgets, so a widget this
    // build does not make reads as null rather than as a stale address.
    u = ui_printing_t{};
    error_count = 0;
    u.screen_Printing = lv_obj_create(nullptr);
    lv_obj_set_size(u.screen_Printing, 1280, 720);
    ui_screen_style(u.screen_Printing);

    u.cont_1 = pr_box(u.screen_Printing, 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    lv_obj_set_style_bg_img_src(u.cont_1, &_backgroundImage_1280x720, LV_PART_MAIN);
    build_side_bar(u);
    build_info_column(u);
    build_progress_card(u);
    build_preview_card(u);
    printing_params_panel_create(u.cont_1);
    build_stop_box(u);
    build_pause_box(u);
    Printing_complete_create(u.screen_Printing);
    build_error_box(u);
    build_preheat_box(u);
    build_stir_box(u);
    build_file_check_box(u);
    printing_bottom_editor_create(u.screen_Printing);
    build_stopping_shade(u);
    // Works out sizes and positions now instead of at the next refresh, so that coordinates read
    // before the first drawing are already right.
    lv_obj_update_layout(u.screen_Printing);
    events_init_screen_Printing();
}

// Needs the finished tree, since it reads the widget pointers from g_ui_printing, including those
// filled by the other units. It may run once per build: LVGL does not notice a repeated
// registration, and a second call would make each handler run twice for one click.
void events_init_screen_Printing() {
    ui_printing_t &u = g_ui_printing;
    lv_obj_add_event_cb(u.screen_Printing, screen_Printing_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_parameters, screen_Printing_imgbtn_1_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.btn_pause, screen_Printing_imgbtn_3_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_stop, screen_Printing_imgbtn_4_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_light, screen_Printing_btn_light_event_handler, LV_EVENT_ALL,
                        nullptr);
    // The two view toggles are hooked to the pictures, so the whole area reacts and not just the
    // small icon.
    lv_obj_add_event_cb(u.preview_img, screen_Printing_btn_2_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.slice_block, screen_Printing_btn_1_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.cont_btn_Layers, screen_Printing_cont_btn_Layers_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.cont_btn_Normal, screen_Printing_cont_btn_Normal_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.cont_btn_Bottom, screen_Printing_cont_btn_Bottom_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_Rest_Time_Before_Lift,
                        screen_Printing_btn_Rest_Time_Before_Lift_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.btn_Rest_Time_After_Lift,
                        screen_Printing_btn_Rest_Time_After_Lift_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.btn_Rest_Time_After_Retract,
                        screen_Printing_btn_Rest_Time_After_Retract_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.btn_Exposure_Time, screen_Printing_btn_Exposure_Time_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_bt_Exposure_Time, screen_Printing_btn_bt_Exposure_Time_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_Bottom_Layers_Count,
                        screen_Printing_btn_Bottom_Layers_Count_event_handler, LV_EVENT_ALL,
                        nullptr);
    // Minus and plus share one handler and pass no user data, so it has to tell them apart by the
    // event's target.
    lv_obj_add_event_cb(u.btn_minus, screen_Printing_set_value, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_plus, screen_Printing_set_value, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_enter, screen_Printing_set_value_enter, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.imgbtn_9, screen_Printing_imgbtn_9_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.imgbtn_8, screen_Printing_imgbtn_8_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.imgbtn_10, screen_Printing_imgbtn_10_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.btn_13, screen_Printing_btn_13_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.btn_confirm_stop, printing_confirm_stop_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.btn_35, screen_Printing_btn_35_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.preheat_btn_skip, screen_Printing_btn_44_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.stir_btn_skip, screen_Printing_stir_skip_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.file_checking_btn_skip, file_checking_btn_skip_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.sw_heater, heater_switch_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.sw_highrisk, ui_print_risk_alert_switch_event_handler, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.sw_residue_detection, ui_residue_detection_switch_event_handler,
                        LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.label_normal_layer_exposure, fpga_error_timeout_event_handler,
                        LV_EVENT_ALL, nullptr);
    // The first-use help chain: the QR page's OK uncovers the help page and the dripping page.
    lv_obj_add_event_cb(u.vxm_page_btn_ok, obj_show_event, LV_EVENT_SHORT_CLICKED,
                        u.test_print_complete);
    lv_obj_add_event_cb(u.vxm_page_btn_ok, obj_show_event, LV_EVENT_SHORT_CLICKED,
                        u.dripping_teaching_cont);
    lv_obj_add_event_cb(u.test_print_complete_btn_ok, PrintComplete_close_event_handler,
                        LV_EVENT_ALL, nullptr);
}
