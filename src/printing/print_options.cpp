// The print-options panel (see the header). Each box's own handler stores its setting; the
// panel adds that the file-check choice is written at once, since the panel may be hidden by a
// screen switch before its host could write it.
#include "printing/print_options.h"

#include "base/log.h"
#include "core/config.h"
#include "printing/heater_screen.h"  // preheat_switch_event_handler
#include "printing/printing_widgets.h"
#include "settings/detection_switches.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/ui_record.h"

namespace {
// One check box as data. `field` is a pointer to member, so the constant table can name a widget
// slot of `guider_ui` before the widget exists; the code reaches it as `ui.*b.field`.
struct Box {
    lv_obj_t *lv_ui::*field;
    lv_coord_t x, y;
    // A phrase id, looked up again at every update so that the caption follows the language.
    const char *text;
    lv_event_cb_t handler;
};

// Two columns with the block's 66 px margins at both sides and 26 px between them.
constexpr lv_coord_t kCol1 = 66, kCol2 = 526, kBoxW = 434, kBoxH = 76;

// Rows step by 88 px, a 76 px box and a 12 px gap. The last one ends at 441 + 76 = 517 in a block
// 530 high, so another row needs a taller block. A new entry also needs its own branch in
// `setting_of`.
const Box BOXES[] = {
    {&lv_ui::print_options_chkbox_heater, kCol1, 177, "print_heat", preheat_switch_event_handler},
    {&lv_ui::print_options_chkbox_residue_detection, kCol2, 177, "Residue_Detection",
     ui_residue_detection_switch_event_handler},
    {&lv_ui::print_options_chkbox_file_check, kCol1, 265, "File_Check",
     file_check_switch_event_handler},
    {&lv_ui::print_options_chkbox_risk_warning, kCol2, 265, "sentence_12",
     ui_print_risk_alert_switch_event_handler},
    {&lv_ui::print_options_chkbox_timelapse_video, kCol1, 353, "Timelapse_Video",
     timelapse_video_switch_event_handler},
    {&lv_ui::print_options_chkbox_temp_alert, kCol2, 353, "temp_low_title",
     ui_temperature_alert_switch_event_handler},
    {&lv_ui::print_options_chkbox_vat_stir, kCol1, 441, "vat_stir", vat_stir_switch_event_handler},
};

// Tells the boxes apart by their member pointer. Vat stirring is the fall-through, so an entry
// without a branch here would show `Config.VatStir`.
bool setting_of(const Box &b) {
    lv_obj_t *lv_ui::*f = b.field;
    if (f == &lv_ui::print_options_chkbox_heater) return Config.Preheat != 0;
    if (f == &lv_ui::print_options_chkbox_residue_detection) return Config.Residue_Detection;
    if (f == &lv_ui::print_options_chkbox_file_check) return Config.File_Check;
    if (f == &lv_ui::print_options_chkbox_risk_warning) return Config.Failure_Detection;
    if (f == &lv_ui::print_options_chkbox_timelapse_video) return Config.Timelapse_Video;
    if (f == &lv_ui::print_options_chkbox_temp_alert) return Config.LowTemp_Alert;
    return Config.VatStir;
}

// Relies on running after the box's own handler, which has put the new choice into `Config` by
// then. A failed write is only logged: the box and `Config` keep the new value.
void file_check_written(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ print options ] file check %d not written\n",
                       int(Config.File_Check));
}

void box_look(lv_obj_t *cb) {
    lv_obj_set_size(cb, kBoxW, kBoxH);
    lv_obj_set_style_text_color(cb, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(cb, ui_font(Bold_TestSiez_32), LV_PART_MAIN);
    lv_obj_set_style_pad_column(cb, 24, LV_PART_MAIN);
    ui_checkbox_look(cb);
}

// The font a box's text fits in: the row font, or, when a translation is longer than the row,
// the first smaller one it fits in; the square keeps the program's size either way.
const lv_font_t *box_font(lv_obj_t *cb, const char *text) {
    // What the square and the gap leave of the 434 px. The gap is read back from the style, so
    // `box_look` must have run on the box first.
    lv_coord_t room =
        lv_coord_t(kBoxW - UI_CHECKBOX_SIZE - lv_obj_get_style_pad_column(cb, LV_PART_MAIN));
    const lv_font_t *fit = ui_font_to_fit(text, room, 1, Bold_TestSiez_32, Roboto_Bold_28);
    // Any other font means the caption is too long at 32, so the search goes on from 28 down to
    // 26.
    if (fit != ui_font(Bold_TestSiez_32))
        fit = ui_font_to_fit(text, room, 1, Roboto_Bold_28, Roboto_Bold_26);
    return fit;
}
}  // namespace

void print_option_create() {
    lv_ui &ui = guider_ui;
    // Deleting the shade takes its block, title and boxes along; the fields are filled anew below.
    if (pr_valid(ui.print_options_shade)) lv_obj_del(ui.print_options_shade);
    ui.print_options_shade = pr_box(lv_layer_top(), 0, 0, 1127, 720, PR_SHADE, 229);
    lv_obj_align(ui.print_options_shade, LV_ALIGN_TOP_RIGHT, 0, 0);
    // Clickable, so that a press beside the block ends at the shade and does not reach the screen
    // underneath.
    lv_obj_add_flag(ui.print_options_shade, LV_OBJ_FLAG_CLICKABLE);
    ui.print_options_block =
        pr_box(ui.print_options_shade, 0, 0, 1026, 530, PR_BLOCK, LV_OPA_COVER, 27);
    lv_obj_center(ui.print_options_block);
    ui.print_options_title = pr_label(ui.print_options_block, "", Roboto_Bold_54);
    lv_obj_align(ui.print_options_title, LV_ALIGN_TOP_MID, 0, 40);
    for (const Box &b : BOXES) {
        lv_obj_t *cb = lv_checkbox_create(ui.print_options_block);
        lv_obj_set_pos(cb, b.x, b.y);
        box_look(cb);
        ui.*b.field = cb;
        lv_obj_add_event_cb(cb, b.handler, LV_EVENT_ALL, nullptr);
    }
    // LVGL calls handlers in the order they were added, so this one has to follow the loop that
    // adds the storing handler.
    lv_obj_add_event_cb(ui.print_options_chkbox_file_check, file_check_written,
                        LV_EVENT_VALUE_CHANGED, nullptr);
    print_option_update();
    lv_obj_add_flag(ui.print_options_shade, LV_OBJ_FLAG_HIDDEN);
    // The top layer outlives a screen load, so without this hook an open panel would stay over the
    // next screen.
    ui_screen_add_load_hook(print_option_hide);
}

// Measures first and applies second, because the shared font is known only after the last caption.
// `box_font` starts from 32 whatever the boxes show now, so captions can grow back after a change
// to a shorter language.
void print_option_update() {
    lv_ui &ui = guider_ui;
    if (!pr_valid(ui.print_options_shade)) return;
    lv_label_set_text(ui.print_options_title, lv_i18n_get_text("print_options"));
    // One size for every caption of the panel: the one the longest translation fits in.
    const lv_font_t *font = ui_font(Bold_TestSiez_32);
    for (const Box &b : BOXES) {
        lv_obj_t *cb = ui.*b.field;
        if (!pr_valid(cb)) continue;
        const lv_font_t *fit = box_font(cb, lv_i18n_get_text(b.text));
        // Line height stands for size: if six captions fit at 32 and one needs 26, the panel gets
        // 26.
        if (lv_font_get_line_height(fit) < lv_font_get_line_height(font)) font = fit;
    }
    for (const Box &b : BOXES) {
        lv_obj_t *cb = ui.*b.field;
        if (!pr_valid(cb)) continue;
        // Set or cleared outright, since the setting may have changed elsewhere. Changing the
        // state this way sends no `LV_EVENT_VALUE_CHANGED`, so a refresh neither stores nor writes
        // a setting.
        if (setting_of(b))
            lv_obj_add_state(cb, LV_STATE_CHECKED);
        else
            lv_obj_clear_state(cb, LV_STATE_CHECKED);
        lv_obj_set_style_text_font(cb, font, LV_PART_MAIN);
        lv_checkbox_set_text(cb, lv_i18n_get_text(b.text));
    }
}

void print_option_show_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (!pr_valid(guider_ui.print_options_shade)) return;
    // Refreshed while still hidden, so the panel appears with the current settings.
    print_option_update();
    pr_show(guider_ui.print_options_shade, true);
}

void print_option_hide() {
    pr_show(guider_ui.print_options_shade, false);
}
