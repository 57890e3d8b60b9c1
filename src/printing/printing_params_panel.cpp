// The printing screen's parameter panel: its side bar, the three tabs of job parameters, the
// Tools page of switches, the keyboard editor of the typed values and the bottom-layer editor,
// and what an edit does to the running job (`printPara`, the header times, the board, the
// resume record). The board's acknowledgement of an edited parameter block is awaited on a
// timer, so the UI lock is never held through the wait. UI thread.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/decimal_text.h"
#include "base/log.h"
#include "base/text_fill.h"
#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // box
#include "machine/print/print_file.h"     // VXM_Main_Obj
#include "machine/print/print_job.h"      // resume_print_data
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"  // calculate_total_print_time
#include "pictures.h"
#include "printing/printing_widgets.h"
#include "printing/ui_printing.h"
#include "settings/detection_switches.h"
#include "ui/font_manager.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/shared_handlers.h"  // keyboard_beep_event_handler
#include "ui/shared_styles.h"    // ui_font
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"
#include "ui/value_text.h"

namespace {
// Which value the keyboard editor edits (`box.print_setting_flag`).
enum {
    // These numbers are matched, not used as indexes: edit_field looks them up in kEditFields and
    // apply_typed_value switches on them, so a new value needs an entry in both.
    EDIT_REST_BEFORE_LIFT = 2,
    EDIT_REST_AFTER_LIFT = 3,
    EDIT_REST_AFTER_RETRACT = 4,
    EDIT_EXPOSURE = 5,
    EDIT_BOTTOM_EXPOSURE = 6,
};
// Period of the acknowledgement timer. Each tick without an answer either resends or gives up.
constexpr uint32_t ACK_POLL_MS = 300;
// With 300 ms ticks the resends go out at 300, 600 and 900 ms after the edit, and the tick at 1200
// ms gives up.
constexpr int ACK_RESENDS = 3;

// What a typed value may be. An exposure below what its label shows (two decimals) would
// read as 0.00 s.
constexpr float MIN_EXPOSURE_S = 0.01f;
constexpr float MAX_EXPOSURE_S = 120.0f;
constexpr float MAX_REST_S = 60.0f;

// Ties an edit flag to its caption and the range a typed value must lie in. Both bounds are in
// seconds and both are themselves accepted.
struct EditField {
    int flag;
    const char *caption;  // phrase id of the row, also the title of a refusal
    float lo, hi;
};
// The two exposure entries share one caption, so a refusal box has the same title for the normal
// and the bottom exposure.
constexpr EditField kEditFields[] = {
    {EDIT_REST_BEFORE_LIFT, "Rst_Before_lift", 0.0f, MAX_REST_S},
    {EDIT_REST_AFTER_LIFT, "sentence_59", 0.0f, MAX_REST_S},
    {EDIT_REST_AFTER_RETRACT, "sentence_60", 0.0f, MAX_REST_S},
    {EDIT_EXPOSURE, "sentence_61", MIN_EXPOSURE_S, MAX_EXPOSURE_S},
    {EDIT_BOTTOM_EXPOSURE, "sentence_61", MIN_EXPOSURE_S, MAX_EXPOSURE_S},
};

// Looks a flag up in the table. An unknown flag gives nullptr, which open_key_editor and
// apply_typed_value both test before they go on.
const EditField *edit_field(int flag) {
    for (const EditField &f : kEditFields)
        if (f.flag == flag) return &f;
    return nullptr;
}

// Non-null exactly while an acknowledgement is awaited. Whoever deletes the timer must also null
// this pointer: send_parameters would otherwise reset a freed timer, and
// printing_params_ack_pending would go on reporting a wait.
lv_timer_t *s_ack_timer;
// Resends made since the latest edit; send_parameters sets it back to 0.
int s_ack_resends;

// The click filter of the handlers, which lets them ignore other event codes. It needs a real
// event: a caller that may pass nullptr, such as tab_event, has to test that first.
bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

// ---- look ----

struct Row {
    // `btn` and `value` are outputs: rows() stores the widgets it creates through them. `caption`
    // is a phrase id that gets translated, while `placeholder` is shown exactly as given.
    lv_obj_t **btn;
    const char *caption;
    lv_obj_t **value;
    const char *placeholder;
    bool editable;
};

// A scrolling column for one tab's rows. It starts at y 96, under the 84 px tabs and the 6 px
// marker, and ends at the container's 520 px. Seven rows of 86 px with 10 px gaps need 662 px,
// more than the 424 px in view, hence the vertical scroll.
lv_obj_t *page(lv_obj_t *parent) {
    lv_obj_t *p = pr_box(parent, 0, 96, 1020, 424, 0, LV_OPA_TRANSP);
    lv_obj_add_flag(p, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_scroll_dir(p, LV_DIR_VER);
    lv_obj_set_flex_flow(p, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(p, 10, LV_PART_MAIN);
    return p;
}

// Creates `n` rows on a page. Positions are passed as 0 because the page's flex column places
// them. An editable row differs only in its orange value and the arrow; each row is clickable and
// darkens when pressed.
void rows(lv_obj_t *pg, const Row *r, int n) {
    for (int i = 0; i < n; ++i) {
        lv_obj_t *b = pr_box(pg, 0, 0, 1020, 86, PR_BLOCK, LV_OPA_COVER, 13);
        lv_obj_add_flag(b, LV_OBJ_FLAG_CLICKABLE);
        lv_obj_set_style_bg_color(b, lv_color_hex(PR_DARK), LV_PART_MAIN | LV_STATE_PRESSED);
        lv_obj_t *c = pr_label(b, lv_i18n_get_text(r[i].caption), Roboto_Medium_28);
        lv_label_set_long_mode(c, LV_LABEL_LONG_DOT);
        lv_obj_set_width(c, 600);
        lv_obj_align(c, LV_ALIGN_LEFT_MID, 30, 0);
        lv_obj_t *v =
            pr_label(b, r[i].placeholder, Roboto_Bold_28, r[i].editable ? PR_ORANGE : 0xFFFFFF);
        // Aligned by the right edge, so a longer or shorter number still ends at the same place.
        // An editable row's value stands 40 px further left to leave room for the arrow.
        lv_obj_align(v, LV_ALIGN_RIGHT_MID, r[i].editable ? -70 : -30, 0);
        if (r[i].editable) {
            lv_obj_t *arrow = lv_img_create(b);
            lv_img_set_src(arrow, &row_arrow);
            lv_obj_align(arrow, LV_ALIGN_RIGHT_MID, -20, 0);
        }
        *r[i].btn = b;
        *r[i].value = v;
    }
}

// Builds a tab in its unselected look, with a faint fill, a thin border and grey text. select_tab
// later switches fill and border directly on the tab, but the text colour through the CHECKED
// state of the label, because the white style belongs to the label and not to the tab box.
lv_obj_t *tab(lv_obj_t *parent, const char *id, lv_coord_t x, lv_obj_t **label) {
    lv_obj_t *t = pr_box(parent, x, 0, 340, 84, PR_BLOCK, 52);
    lv_obj_set_style_border_width(t, 1, LV_PART_MAIN);
    lv_obj_set_style_border_color(t, lv_color_hex(PR_BLOCK), LV_PART_MAIN);
    lv_obj_add_flag(t, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t *l = pr_label(t, lv_i18n_get_text(id), Roboto_Bold_36, PR_GREY);
    lv_obj_set_style_text_color(l, lv_color_white(), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
    lv_obj_set_style_max_width(l, 320, LV_PART_MAIN);
    lv_obj_center(l);
    *label = l;
    return t;
}

// `title` is a phrase id, but `tip` is text already translated by the caller. `title_out` and
// `tip_out` may be null, `sw` may not. Callers place the rows 146 px apart: 133 px of height and a
// 13 px gap, so the fourth ends at 438 + 133 = 571, the height of the list.
lv_obj_t *tools_row(lv_obj_t *list, lv_coord_t y, const char *title, const char *tip, lv_obj_t **sw,
                    lv_obj_t **title_out, lv_obj_t **tip_out) {
    lv_obj_t *r = pr_box(list, 0, y, 1000, 133, PR_BLOCK, LV_OPA_COVER, 13);
    // Placed and sized as the System screen's rows of the same settings.
    lv_obj_t *t = pr_label(r, lv_i18n_get_text(title), Roboto_Bold_36);
    lv_label_set_long_mode(t, LV_LABEL_LONG_DOT);
    lv_obj_set_width(t, DETECTION_TEXT_W);
    lv_obj_set_pos(t, 37, 29);
    lv_obj_t *p = pr_label(r, tip, Roboto_Medium_32, PR_GREY);
    lv_obj_set_width(p, DETECTION_TEXT_W);
    lv_obj_set_pos(p, 37, 78);
    lv_obj_t *s = lv_switch_create(r);
    lv_obj_set_size(s, 178, 72);
    lv_obj_align(s, LV_ALIGN_RIGHT_MID, -34, 0);
    lv_obj_set_style_bg_color(s, lv_color_hex(PR_DARK), LV_PART_MAIN);
    lv_obj_set_style_bg_color(s, lv_color_hex(PR_ORANGE), LV_PART_INDICATOR | LV_STATE_CHECKED);
    *sw = s;
    if (title_out) *title_out = t;
    if (tip_out) *tip_out = p;
    return r;
}

void build_side_bar(ui_printing_t &u) {
    u.cont_8 = ui_sidebar_create(u.cont_Profile_Settings);
    u.imgbtn_8 = ui_sidebar_add_icon(u.cont_8, &Icon_Parameters_Default);
    // A checkable icon toggles its CHECKED state on each click by itself; select_page clears that
    // state again on the icon of the page being left.
    lv_obj_add_flag(u.imgbtn_8, LV_OBJ_FLAG_CHECKABLE);
    u.imgbtn_10 = ui_sidebar_add_icon(u.cont_8, &Icon_Tools_Default);
    // The same 202 is used by select_page for the indicator lamp of this icon; change both
    // together or the lamp stands beside the wrong place.
    lv_obj_set_y(u.imgbtn_10, 202);
    lv_obj_add_flag(u.imgbtn_10, LV_OBJ_FLAG_CHECKABLE);
    u.imgbtn_9 = ui_sidebar_add_back(u.cont_8);
    u.cont_9 = ui_sidebar_add_indicator(u.cont_Profile_Settings);
}

// The title and the orange mark are given in screen coordinates, while children are placed
// relative to their parent. `x0` is the parent's left edge on the screen and is subtracted, so
// both pages show their titles at the same spot.
void page_title(lv_obj_t *parent, const char *id, lv_coord_t x0, lv_obj_t **out) {
    lv_obj_t *mark = pr_box(parent, orange_block_x - x0, orange_block_y, orange_block_w,
                            orange_block_h, PR_ORANGE);
    (void)mark;
    lv_obj_t *t = pr_label(parent, lv_i18n_get_text(id), Roboto_Bold_48);
    lv_obj_set_pos(t, title_x - x0, title_y);
    *out = t;
}

// Builds the container, its three tabs and one page of rows for each. The widgets land in `u`,
// where the event handlers and select_tab find them.
void build_parameters_page(ui_printing_t &u) {
    u.cont_25 = pr_box(u.cont_Profile_Settings, 153, 0, 1127, 720, 0, LV_OPA_TRANSP);
    page_title(u.cont_25, "Parameters_Settings", 153, &u.label_Profile_Settings);
    // Screen x 206 less the parent's 153 puts the block at 53, the same left edge as the list on
    // the Tools page.
    u.cont_10 = pr_box(u.cont_25, 206 - 153, 176, 1020, 520, 0, LV_OPA_TRANSP);
    u.cont_btn_Layers = tab(u.cont_10, "General", 0, &u.label_tab_Layers);
    u.cont_btn_Normal = tab(u.cont_10, "Normal", 340, &u.label_tab_Normal);
    u.cont_btn_Bottom = tab(u.cont_10, "Bottom", 680, &u.label_tab_Bottom);
    // The orange marker under the selected tab. It is as wide as a tab, and select_tab moves it in
    // steps of 340.
    u.label_25 = pr_box(u.cont_10, 0, 84, 340, 6, PR_ORANGE);

    u.cont_layers = page(u.cont_10);
    // The Row tables keep pointers into these two strings, so they have to live until the last
    // rows() call of this function.
    const std::string zero = ui_decimal_text(0.0, 2), layer = ui_decimal_text(0.05, 2);
    const Row general[] = {
        {&u.btn_8, "sentence_56", &u.label_Layer_Height, layer.c_str(), false},
        {&u.btn_9, "sentence_57", &u.label_Transition_Layer_Count, "0", false},
        {&u.btn_10, "Transition_Type", &u.label_Transition_Type, "Linear", false},
        {&u.btn_11, "sentence_58", &u.label_Transition_Time_Decrement, zero.c_str(), false},
        {&u.btn_Rest_Time_Before_Lift, "Rst_Before_lift", &u.label_Rest_Time_Before_Lift,
         zero.c_str(), true},
        {&u.btn_Rest_Time_After_Lift, "sentence_59", &u.label_Rest_Time_After_Lift, zero.c_str(),
         true},
        {&u.btn_Rest_Time_After_Retract, "sentence_60", &u.label_Rest_Time_After_Retract,
         zero.c_str(), true},
    };
    // The count has to match the table. A larger one reads past its end; a smaller one leaves the
    // widget pointers of the last rows unset.
    rows(u.cont_layers, general, 7);
    // rows() shows the placeholder untranslated, so the word is replaced here by its phrase in the
    // current language.
    lv_label_set_text(u.label_Transition_Type, lv_i18n_get_text("Linear"));
    u.cont_Normals = page(u.cont_10);
    const Row normal[] = {
        {&u.btn_Exposure_Time, "sentence_61", &u.label_Exposure_Time, zero.c_str(), true},
        {&u.btn_Lifting_Distance, "sentence_62", &u.label_Lifting_Distance, "0", false},
        {&u.btn_Retract_Distance, "sentence_63", &u.label_Retract_Distance, "0", false},
        {&u.btn_Lifting_Speed, "sentence_64", &u.label_Lifting_Speed, "0", false},
        {&u.btn_Retract_Speed, "sentence_65", &u.label_Retract_Speed, "0", false},
    };
    rows(u.cont_Normals, normal, 5);
    u.cont_Bottom = page(u.cont_10);
    const Row bottom[] = {
        {&u.btn_bt_Exposure_Time, "sentence_61", &u.label_bt_Exposure_Time, zero.c_str(), true},
        {&u.btn_bt_Lifting_Distance, "sentence_62", &u.label_bt_Lifting_Distance, "0", false},
        {&u.btn_bt_Retract_Distance, "sentence_63", &u.label_bt_Retract_Distance, "0", false},
        {&u.btn_bt_Lifting_Speed, "sentence_64", &u.label_60_bt_Lifting_Speed, "0", false},
        {&u.btn_bt_Retract_Speed, "sentence_65", &u.label_bt_Retract_Speed, "0", false},
        {&u.btn_Bottom_Layers_Count, "sentence_66", &u.label_Bottom_Layers_Count, "0", true},
    };
    rows(u.cont_Bottom, bottom, 6);
    // A null event means a call from code: tab_event then skips the click test and the beep. This
    // shows the first page and hides the other two, so it has to come after all tabs and pages
    // exist.
    screen_Printing_cont_btn_Layers_event_handler(nullptr);
}

// Builds the page of four switches, hidden at first because the panel opens on the parameters. The
// heater's second line is a state that starts as "OFF", not a tip, so it stays out of the arrays
// given to detection_tips_fit.
void build_tools_page(ui_printing_t &u) {
    u.cont_26 = pr_box(u.cont_Profile_Settings, 153, 0, 1131, 720, 0, LV_OPA_TRANSP);
    lv_obj_add_flag(u.cont_26, LV_OBJ_FLAG_HIDDEN);
    page_title(u.cont_26, "Tools", 153, &u.label_101);
    lv_obj_t *list = pr_box(u.cont_26, 53, 140, 1000, 571, 0, LV_OPA_TRANSP);
    u.btn_heater = tools_row(list, 0, "Heater", lv_i18n_get_text("OFF"), &u.sw_heater,
                             &u.label_heater, &u.label_heater_state);
    lv_obj_t *titles[3], *tips[3];
    u.btn_residue_detection =
        tools_row(list, 146, "Residue_Detection", lv_i18n_get_text("sentence_68"),
                  &u.sw_residue_detection, &titles[0], &tips[0]);
    u.btn_highrisk = tools_row(list, 292, "sentence_12", lv_i18n_get_text("sentence_67"),
                               &u.sw_highrisk, &titles[1], &tips[1]);
    u.btn_temperature_alert =
        tools_row(list, 438, "temp_low_title", lv_i18n_get_text("temp_drop_tips"),
                  &u.sw_temperature_alert, &titles[2], &tips[2]);
    // The tips as on the System screen: one rule, so a tip wraps alike on both.
    detection_tips_fit(titles, tips, 3);
    // The heater's state line in the tips' font, where a one-line tip of it stands.
    const lv_font_t *tip_font = lv_obj_get_style_text_font(tips[0], LV_PART_MAIN);
    // Checked after detection_tips_fit, since the font of the first tip is only final then. If the
    // fonts already agree, the heater's line keeps the y of 78 that tools_row gave it.
    if (tip_font != lv_obj_get_style_text_font(u.label_heater_state, LV_PART_MAIN)) {
        lv_obj_set_style_text_font(u.label_heater_state, tip_font, LV_PART_MAIN);
        lv_obj_set_y(u.label_heater_state, 80);
    }
    // Of the four switches only this one gets its stored position and its handler in this
    // function; the others leave it unchecked.
    if (Config.LowTemp_Alert) lv_obj_add_state(u.sw_temperature_alert, LV_STATE_CHECKED);
    lv_obj_add_event_cb(u.sw_temperature_alert, ui_temperature_alert_switch_event_handler,
                        LV_EVENT_ALL, nullptr);
}

void build_key_editor(ui_printing_t &u) {
    // Opaque, as every input overlay: the rows would read between the keys.
    u.cont_setting_key =
        pr_box(u.cont_Profile_Settings, 148, 0, 1130, 720, PR_SHADE, UI_INPUT_OVERLAY_OPA);
    // Clickable so that the overlay takes the touches itself. Without this, a touch between the
    // keys would reach the parameter rows underneath and open another value.
    lv_obj_add_flag(u.cont_setting_key, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.cont_setting_key, LV_OBJ_FLAG_HIDDEN);
    u.func_block = pr_box(u.cont_setting_key, 38, 238, 1027, 133, PR_BLOCK, LV_OPA_COVER, 13);
    u.func_name = pr_label(u.func_block, "", Roboto_Bold_36);
    lv_label_set_long_mode(u.func_name, LV_LABEL_LONG_DOT);
    lv_obj_set_width(u.func_name, 700);
    lv_obj_align(u.func_name, LV_ALIGN_LEFT_MID, 37, 0);
    u.func_val = pr_label(u.func_block, "", Roboto_Bold_36, PR_ORANGE);
    lv_obj_align(u.func_val, LV_ALIGN_RIGHT_MID, -37, 0);
    u.cont_21 = pr_box(u.cont_setting_key, 38, 386, 1026, 93, PR_DARK, LV_OPA_COVER, 13);
    u.ta_1 = lv_textarea_create(u.cont_21);
    lv_obj_set_size(u.ta_1, 1026, 93);
    lv_obj_center(u.ta_1);
    lv_textarea_set_one_line(u.ta_1, true);
    // Five characters hold "59.99" or "120.0", enough to type each bound of the table.
    lv_textarea_set_max_length(u.ta_1, 5);
    // open_key_editor cuts the row's text with this same character set, so what it puts into the
    // field is made of characters the field takes.
    lv_textarea_set_accepted_chars(u.ta_1, kb_decimal_chars());
    lv_obj_set_style_bg_opa(u.ta_1, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_style_border_width(u.ta_1, 0, LV_PART_MAIN);
    lv_obj_set_style_text_font(u.ta_1, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    lv_obj_set_style_text_color(u.ta_1, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_align(u.ta_1, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    create_keyboard k{};
    k.obj = u.cont_setting_key;
    k.ka = u.ta_1;
    k.x = 38;
    // The member is unsigned, so -24 is stored as 65512. The explicit lv_obj_align after the
    // keyboard is created sets the real offset, 24 px above the bottom edge.
    k.y = uint16_t(-24);
    k.w = 1026;
    k.h = 200;
    k.space = 13;
    k.fon = ui_font(Roboto_Bold_48);
    k.align = LV_ALIGN_BOTTOM_LEFT;
    k.event = screen_Printing_kb_event_handler;
    u.kb = lv_Create_number_Keyboard(k, KB_NUMBER_FLOAT);
    lv_obj_align(u.kb, LV_ALIGN_BOTTOM_LEFT, 38, -24);
    lv_obj_add_event_cb(u.kb, keyboard_beep_event_handler, LV_EVENT_ALL, nullptr);
}

// ---- editing ----

// The parameter block was handed to the board (by the print's preparation): an edit then
// belongs in the power-loss record. Before it the record may still name an earlier print.
bool job_handed_to_board() {
    // Read once, so that the four comparisons judge one and the same status even if it changes
    // meanwhile. The pausing, paused and resuming states count too, since the board still has the
    // job then.
    int s = G_EnumZVQDLPPrintPrintStatus.load();
    return s == PRINTING || s == PAUSEING || s == PAUSED || s == RESUMING;
}

// Copies the whole parameter block into the record and writes it out. It has to run after the edit
// has reached `printPara`, or the old value would be saved. When the job is not yet with the
// board, the edit stays in `printPara` and the record is untouched.
void save_resume_record() {
    if (!job_handed_to_board()) {
        log_printf_lvl(
            LOG_LEVEL_INFO,
            "[ Print Para ] job not yet handed to the board, resume record left as is\n");
        return;
    }
    resume_print_data.print_para = print_para_copy();
    resume_print_data_save();
}

// One tick of the wait, with three ways out: the answer has come and the timer ends, the resends
// are used up and the timer ends with a warning, or the block is sent again. It touches no widget,
// so it can go on after the panel is closed.
void ack_timer_cb(lv_timer_t *t) {
    // Has to be set to 1 on each tick: a failed exchange overwrites it with the value it found.
    int expected = 1;
    // Tests and clears the flag in one step, so an answer is used up once. A separate read and
    // write could wipe an answer that arrives between them.
    if (box.para_as_flag.compare_exchange_strong(expected, 0)) {
        lv_timer_del(t);
        s_ack_timer = nullptr;
        return;
    }
    // Giving up takes nothing back: the edited value stays in the job, its row and, if it was
    // saved, the resume record.
    if (s_ack_resends >= ACK_RESENDS) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[ Print Para ] board did not acknowledge the edited parameters after %d "
                       "resends\n",
                       ACK_RESENDS);
        lv_timer_del(t);
        s_ack_timer = nullptr;
        return;
    }
    // The flag is not cleared before a resend, so a late answer to the previous send also ends the
    // wait.
    ++s_ack_resends;
    SetPrintingParameters();
}

// Sends the block and waits for the board on a timer: 300 ms, then up to three resends.
void send_parameters() {
    // Cleared before the send. Cleared afterwards, a quick answer could be lost and the block
    // would be resent for nothing.
    box.para_as_flag = 0;
    SetPrintingParameters();
    s_ack_resends = 0;
    // There is one timer for all edits. An edit made during a wait starts it afresh, with a full
    // 300 ms and all three resends, instead of adding a second timer.
    if (s_ack_timer)
        lv_timer_reset(s_ack_timer);
    else
        s_ack_timer = lv_timer_create(ack_timer_cb, ACK_POLL_MS, nullptr);
}

// A row's value is the number alone: its caption names the unit.
void set_value_label(int which, float v) {
    ui_printing_set_param_label(which, ui_decimal_text(double(v), 2).c_str());
}

// Recomputes the transition step after either exposure has changed. The exposures are read from
// the header in milliseconds, so the header must be updated first. It takes `printPara_mutex`
// itself, and the mutex is not recursive: a caller still holding it would deadlock.
void refresh_decrement() {
    const FILE_HEAD &h = VXM_Main_Obj.FileHead;
    float d = transition_time_decrement(h.BottomExposureTime, h.ExposureTime, h.transition_layers);
    {
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara.transitionLayerIntervalTimeDiffeence = d;
    }
    set_value_label(UI_PRINT_PARAM_TRANSITION_TIME_DECREMENT, d);
}

// Opens the keyboard over the rows with the row's current value filled in. Nothing is changed in
// the job here; the value is applied by screen_Printing_kb_event_handler.
void open_key_editor(lv_event_t *e, int flag, lv_obj_t *value_label) {
    const EditField *field = edit_field(flag);
    if (!clicked(e) || !field) return;
    ui_printing_t &u = g_ui_printing;
    pr_show(u.cont_setting_key, true);
    status_bar_opa(TOPBAR_DIMMED_OPA);
    // Remembers which value is being edited; the keyboard's handler reads it back when the entry
    // is finished.
    box.print_setting_flag = flag;
    const char *current = pr_valid(value_label) ? lv_label_get_text(value_label) : "";
    char value[16];
    // The row's value as it reads, up to anything the field does not take ("--").
    snprintf(value, sizeof value, "%s", current);
    // strspn counts at most up to the terminator, so the write stays inside the buffer, and a text
    // made only of accepted characters is left as it is.
    value[strspn(value, kb_decimal_chars())] = '\0';
    lv_obj_add_state(u.ta_1, LV_STATE_FOCUSED);
    lv_textarea_set_text(u.ta_1, value);
    lv_label_set_text(u.func_name, lv_i18n_get_text(field->caption));
    lv_label_set_text(u.func_val, current);
}

// A bound with as few decimals as it needs ("0,01", "120"), in the language's mark.
std::string range_number(float v) {
    // Adds decimals until the scaled bound is within 0.001 of a whole number, at most four. For
    // 0.01 the scaled values are 0.01, 0.1 and about 1, so it stops at two decimals; 120 needs
    // none. The tolerance absorbs the float's rounding, as 0.01f is not exactly 0.01.
    int decimals = 0;
    while (decimals < 4 && std::fabs(double(v) * std::pow(10.0, decimals) -
                                     std::round(double(v) * std::pow(10.0, decimals))) > 1e-3)
        ++decimals;
    return ui_decimal_text(double(v), decimals);
}

// Tells why a typed value was not taken: the row's caption over the range it takes.
void say_refused(const EditField &field) {
    // For an exposure the two numbers filled in are 0.01 and 120.
    std::string info = text_fill(lv_i18n_get_text("param_value_range"),
                                 {range_number(field.lo), range_number(field.hi)});
    message_box_create(lv_i18n_get_text(field.caption), info.c_str(), nullptr,
                       lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Applies a typed value to the job; false when it is refused (the old value stays, and a box
// says why).
bool apply_typed_value(int flag, const char *text) {
    // An unknown flag is refused without a box, since there is no caption or range to show.
    const EditField *field = edit_field(flag);
    if (!field) return false;
    double v = 0;
    // The one place the typed text becomes the job's number.
    bool ok = decimal_text_parse(text, ui_decimal_mark(), &v);
    // Narrowed before the comparison: a typed 0.01 becomes the same float as MIN_EXPOSURE_S and
    // passes as the bound itself.
    float f = float(v);
    // The range is only looked at when the text was parsed, so a failed parse cannot pass as the
    // initial 0, which the rest times would accept.
    if (ok) ok = f >= field->lo && f <= field->hi;
    if (!ok) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Print Para ] value \"%s\" refused for field %d\n",
                       text ? text : "", flag);
        say_refused(*field);
        return false;
    }
    FILE_HEAD &h = VXM_Main_Obj.FileHead;
    // A unique_lock, so that each case can release it before logging and updating labels. The
    // exposure cases must release it before refresh_decrement, which locks the same mutex.
    std::unique_lock<std::mutex> lock(printPara_mutex);
    switch (flag) {
        case EDIT_REST_BEFORE_LIFT:
            printPara.restTimeBeforeLift = f;
            lock.unlock();
            log_printf("printPara.restTimeBeforeLift = %f\n", double(f));
            set_value_label(UI_PRINT_PARAM_REST_TIME_BEFORE_LIFT, f);
            break;
        case EDIT_REST_AFTER_LIFT:
            printPara.restTimeAfterLift = f;
            lock.unlock();
            log_printf("printPara.restTimeAfterLift = %f\n", double(f));
            set_value_label(UI_PRINT_PARAM_REST_TIME_AFTER_LIFT, f);
            break;
        case EDIT_REST_AFTER_RETRACT:
            printPara.restTimeAfterRetract = f;
            lock.unlock();
            log_printf("printPara.restTimeAfterRetract = %f\n", double(f));
            set_value_label(UI_PRINT_PARAM_REST_TIME_AFTER_RETRACT, f);
            break;
        case EDIT_EXPOSURE:
            printPara.exposureTime = f;
            // The header keeps the exposure in whole milliseconds: 2.5 s becomes 2500, and the
            // cast cuts any fraction. It is written along with `printPara` because
            // refresh_decrement computes from the header.
            h.ExposureTime = uint32_t(f * 1000.0f);
            lock.unlock();
            log_printf("printPara.exposureTime = %f\n", double(f));
            set_value_label(UI_PRINT_PARAM_EXPOSURE_TIME, f);
            refresh_decrement();
            break;
        case EDIT_BOTTOM_EXPOSURE: {
            // The bottom exposure is not allowed below the normal one. With a normal exposure of
            // 2.5 s, a typed 1.5 is accepted but stored and shown as 2.5. The comparison reads
            // `printPara`, so it is made while the lock is held.
            float bottom = f > printPara.exposureTime ? f : printPara.exposureTime;
            printPara.bottomExposureTime = bottom;
            h.BottomExposureTime = uint32_t(bottom * 1000.0f);
            lock.unlock();
            log_printf("printPara.bottomExposureTime = %f\n", double(bottom));
            // Converted to int before subtracting, so that a negative difference is logged as such
            // and does not wrap.
            log_printf("%d-%d-%d\n", int(h.BottomExposureTime) - int(h.ExposureTime),
                       int(h.transition_layers), int(h.ExposureTime));
            set_value_label(UI_PRINT_PARAM_BT_EXPOSURE_TIME, bottom);
            refresh_decrement();
            break;
        }
        // Each flag in the table has a case above. A table entry added without one would end here,
        // refused with no box; the lock is released on return.
        default:
            return false;
    }
    return true;
}

// Reads the leading number of a label. A missing label or a text such as "--" gives 0.
int label_number(lv_obj_t *label) {
    if (!pr_valid(label)) return 0;
    return int(strtol(lv_label_get_text(label), nullptr, 10));
}

// The upper limit of the bottom-layer editor, taken from the header of the current print file.
int total_layers() {
    return int(VXM_Main_Obj.FileHead.totalLayers);
}

// Disables the button that would leave the range 0 to the file's layer count. In a file of 100
// layers, 100 disables plus and 0 disables minus; with no layers both are disabled. The picture
// gets the state as well as the button, because the fading is a style on the picture's own
// DISABLED state.
void set_step_buttons(int value) {
    ui_printing_t &u = g_ui_printing;
    bool at_min = value <= 0;
    bool at_max = value >= total_layers();
    for (lv_obj_t *o : {u.btn_minus, u.img_minus}) {
        if (!pr_valid(o)) continue;
        if (at_min)
            lv_obj_add_state(o, LV_STATE_DISABLED);
        else
            lv_obj_clear_state(o, LV_STATE_DISABLED);
    }
    for (lv_obj_t *o : {u.btn_plus, u.img_plus}) {
        if (!pr_valid(o)) continue;
        if (at_max)
            lv_obj_add_state(o, LV_STATE_DISABLED);
        else
            lv_obj_clear_state(o, LV_STATE_DISABLED);
    }
}

// Shows page `which` (0 to 2) and hides the others. The three arrays must stay in the same order,
// left to right, since the marker's position is computed from the index as 0, 340 or 680.
void select_tab(int which) {
    ui_printing_t &u = g_ui_printing;
    lv_obj_t *tabs[3] = {u.cont_btn_Layers, u.cont_btn_Normal, u.cont_btn_Bottom};
    lv_obj_t *labels[3] = {u.label_tab_Layers, u.label_tab_Normal, u.label_tab_Bottom};
    lv_obj_t *pages[3] = {u.cont_layers, u.cont_Normals, u.cont_Bottom};
    for (int i = 0; i < 3; ++i) {
        bool on = i == which;
        if (pr_valid(tabs[i])) {
            lv_obj_set_style_bg_opa(tabs[i], on ? LV_OPA_TRANSP : 52, LV_PART_MAIN);
            lv_obj_set_style_border_width(tabs[i], on ? 0 : 1, LV_PART_MAIN);
        }
        pr_show(pages[i], on);
        if (pr_valid(labels[i])) {
            if (on)
                lv_obj_add_state(labels[i], LV_STATE_CHECKED);
            else
                lv_obj_clear_state(labels[i], LV_STATE_CHECKED);
        }
    }
    if (pr_valid(u.label_25)) lv_obj_set_x(u.label_25, lv_coord_t(340 * which));
}

// A null event is a call from code, which selects the tab without the click test or the beep.
void tab_event(lv_event_t *e, int which) {
    if (e && !clicked(e)) return;
    // The tabs are plain boxes, which the theme does not beep for.
    if (e) pr_touch_beep();
    select_tab(which);
}

// Switches between the two pages, their icons and the lamp. The active icon is held in the PRESSED
// state by hand to keep its look; the other one also loses CHECKED, which its own click may have
// left set.
void select_page(bool tools) {
    ui_printing_t &u = g_ui_printing;
    pr_show(u.cont_25, !tools);
    pr_show(u.cont_26, tools);
    lv_obj_t *on = tools ? u.imgbtn_10 : u.imgbtn_8;
    lv_obj_t *off = tools ? u.imgbtn_8 : u.imgbtn_10;
    if (pr_valid(on)) lv_obj_add_state(on, LV_STATE_PRESSED);
    if (pr_valid(off)) lv_obj_clear_state(off, LV_STATE_PRESSED | LV_STATE_CHECKED);
    lv_obj_t *lamp = ui_sidebar_indicator_lamp(u.cont_9);
    if (pr_valid(lamp)) lv_obj_set_y(lamp, tools ? 202 : 24);
}
}  // namespace

float transition_time_decrement(uint32_t bottom_ms, uint32_t normal_ms,
                                uint32_t transition_layers) {
    // Signed: a normal exposure above the bottom one must not wrap to a huge step.
    int64_t diff = int64_t(bottom_ms) - int64_t(normal_ms);
    // A normal exposure equal to or above the bottom one leaves nothing to step down.
    if (diff <= 0) return 0.0f;
    // N transition layers make N + 1 steps from the bottom to the normal exposure. From 30000 to
    // 2500 ms over 10 layers the step is 27500 / 11 = 2500 ms, returned as 2.5 s. With no
    // transition layers the divisor is 1, and the result is the whole difference. The division
    // drops fractions of a millisecond.
    int64_t step = diff / (int64_t(transition_layers) + 1);
    return float(step) / 1000.0f;
}

bool printing_params_ack_pending() {
    return s_ack_timer != nullptr;
}

// Ends a running wait without further resends. It does nothing when no wait is running, so it can
// be called more than once.
void printing_params_edit_destroy() {
    if (s_ack_timer) lv_timer_del(s_ack_timer);
    s_ack_timer = nullptr;
}

// Hides the panel and both editors and drops a typed value without applying it. A wait for the
// board goes on, since its timer is left alone here. The bottom-layer editor hangs on the screen
// and not on the panel, so it has to be hidden separately.
void printing_params_panel_close() {
    ui_printing_t &u = g_ui_printing;
    // Taken before anything is hidden: afterwards both tests would be false and the status bar
    // would stay dimmed.
    const bool editing = pr_shown(u.cont_setting_key) || pr_shown(u.set_table);
    if (!editing && !pr_shown(u.cont_Profile_Settings)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ printing ] 列印已结束, 关闭参数面板\n");
    pr_show(u.cont_setting_key, false);
    pr_show(u.set_table, false);
    pr_show(u.cont_Profile_Settings, false);
    if (pr_valid(u.ta_1)) lv_textarea_set_text(u.ta_1, "");
    // The editors dim the bar; under the stopping shade it stays dimmed until the screen goes.
    if (editing && !pr_shown(u.stopping_shade)) status_bar_opa(255);
}

void printing_params_panel_create(lv_obj_t *main_page) {
    ui_printing_t &u = g_ui_printing;
    u.cont_Profile_Settings = pr_box(main_page, 0, 0, 1280, 720, 0, LV_OPA_TRANSP);
    lv_obj_set_style_bg_img_src(u.cont_Profile_Settings, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_add_flag(u.cont_Profile_Settings, LV_OBJ_FLAG_CLICKABLE);
    // Created hidden, and clickable so that touches on the open panel do not reach the main page
    // below it.
    lv_obj_add_flag(u.cont_Profile_Settings, LV_OBJ_FLAG_HIDDEN);
    build_side_bar(u);
    build_parameters_page(u);
    build_tools_page(u);
    build_key_editor(u);
    // Comes last because it needs both pages, the side bar's icons and the lamp.
    select_page(false);
}

// Builds the stepper for the bottom layer count: the job's value above, the value being chosen
// between minus and plus, and Enter. It is 1130 px wide and flush with the right edge, so the
// leftmost 150 px stay uncovered.
void printing_bottom_editor_create(lv_obj_t *screen) {
    ui_printing_t &u = g_ui_printing;
    u.set_table = pr_box(screen, 1280 - 1130, 0, 1130, 720, PR_SHADE, UI_INPUT_OVERLAY_OPA);
    lv_obj_add_flag(u.set_table, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(u.set_table, LV_OBJ_FLAG_HIDDEN);
    u.set_value_info = pr_box(u.set_table, 54, 213, 1027, 133, PR_BLOCK, LV_OPA_COVER, 13);
    u.set_value_info_name = pr_label(u.set_value_info, "", Roboto_Bold_36);
    lv_label_set_long_mode(u.set_value_info_name, LV_LABEL_LONG_DOT);
    lv_obj_set_width(u.set_value_info_name, 760);
    lv_obj_align(u.set_value_info_name, LV_ALIGN_LEFT_MID, 37, 0);
    u.set_value_info_value = pr_label(u.set_value_info, "", Roboto_Bold_36, PR_ORANGE);
    lv_obj_align(u.set_value_info_value, LV_ALIGN_RIGHT_MID, -37, 0);
    u.set_value_table = pr_box(u.set_table, 54, 363, 1027, 160, PR_BLOCK, LV_OPA_COVER, 13);
    u.label_value = pr_label(u.set_value_table, "0", Roboto_Bold_54);
    lv_obj_set_size(u.label_value, 738, 96);
    lv_obj_set_style_bg_color(u.label_value, lv_color_hex(PR_DARK), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(u.label_value, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_radius(u.label_value, 13, LV_PART_MAIN);
    lv_obj_set_style_text_align(u.label_value, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    // A label's text starts at its top edge, so this padding lowers the number within the 96 px
    // box.
    lv_obj_set_style_pad_top(u.label_value, 18, LV_PART_MAIN);
    lv_obj_center(u.label_value);
    u.btn_minus = pr_text_btn(u.set_value_table, "", 96, 96, PR_DARK);
    lv_obj_align(u.btn_minus, LV_ALIGN_LEFT_MID, 32, 0);
    u.img_minus = lv_img_create(u.btn_minus);
    lv_img_set_src(u.img_minus, &set_value_arrow);
    lv_obj_center(u.img_minus);
    lv_obj_set_style_img_opa(u.img_minus, LV_OPA_40, LV_PART_MAIN | LV_STATE_DISABLED);
    u.btn_plus = pr_text_btn(u.set_value_table, "", 96, 96, PR_DARK);
    lv_obj_align(u.btn_plus, LV_ALIGN_RIGHT_MID, -32, 0);
    u.img_plus = lv_img_create(u.btn_plus);
    lv_img_set_src(u.img_plus, &set_value_arrow);
    lv_img_set_pivot(u.img_plus, 32, 32);
    // Both buttons use one arrow picture. LVGL counts angles in tenths of a degree, so 1800 turns
    // the plus button's arrow by 180 degrees.
    lv_img_set_angle(u.img_plus, 1800);
    lv_obj_center(u.img_plus);
    lv_obj_set_style_img_opa(u.img_plus, LV_OPA_40, LV_PART_MAIN | LV_STATE_DISABLED);
    u.btn_enter = pr_text_btn(u.set_table, lv_i18n_get_text("Enter"), 288, 106, PR_ORANGE);
    lv_obj_set_pos(u.btn_enter, 794, 565);
}

void screen_Printing_cont_btn_Layers_event_handler(lv_event_t *e) {
    tab_event(e, 0);
}
void screen_Printing_cont_btn_Normal_event_handler(lv_event_t *e) {
    tab_event(e, 1);
}
void screen_Printing_cont_btn_Bottom_event_handler(lv_event_t *e) {
    tab_event(e, 2);
}

void screen_Printing_btn_Rest_Time_Before_Lift_event_handler(lv_event_t *e) {
    open_key_editor(e, EDIT_REST_BEFORE_LIFT, g_ui_printing.label_Rest_Time_Before_Lift);
}
void screen_Printing_btn_Rest_Time_After_Lift_event_handler(lv_event_t *e) {
    open_key_editor(e, EDIT_REST_AFTER_LIFT, g_ui_printing.label_Rest_Time_After_Lift);
}
void screen_Printing_btn_Rest_Time_After_Retract_event_handler(lv_event_t *e) {
    open_key_editor(e, EDIT_REST_AFTER_RETRACT, g_ui_printing.label_Rest_Time_After_Retract);
}
void screen_Printing_btn_Exposure_Time_event_handler(lv_event_t *e) {
    open_key_editor(e, EDIT_EXPOSURE, g_ui_printing.label_Exposure_Time);
}
void screen_Printing_btn_bt_Exposure_Time_event_handler(lv_event_t *e) {
    open_key_editor(e, EDIT_BOTTOM_EXPOSURE, g_ui_printing.label_bt_Exposure_Time);
}

// Takes a press event as Enter. The overlay is hidden and the bar restored before the value is
// judged, so a refusal box appears over the rows and not over the keyboard.
void screen_Printing_kb_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_PRESSED) return;
    ui_printing_t &u = g_ui_printing;
    log_printf("Enter\n");
    pr_show(u.cont_setting_key, false);
    status_bar_opa(255);
    char text[16];
    // Copied out because the field is emptied at the end, while the text is still needed until
    // then.
    snprintf(text, sizeof text, "%s", pr_valid(u.ta_1) ? lv_textarea_get_text(u.ta_1) : "");
    log_printf("%s\n", text);
    // The order matters: the value goes into the job first, then to the board, into the resume
    // record and into the total time, which all follow from it. A refused value does none of this,
    // but the field is emptied either way.
    if (apply_typed_value(box.print_setting_flag.load(), text)) {
        send_parameters();
        save_resume_record();
        calculate_total_print_time();
    }
    if (pr_valid(u.ta_1)) lv_textarea_set_text(u.ta_1, "");
}

void screen_Printing_btn_Bottom_Layers_Count_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    ui_printing_t &u = g_ui_printing;
    pr_show(u.set_table, true);
    lv_label_set_text(u.set_value_info_name, lv_i18n_get_text("sentence_66"));
    int n = label_number(u.label_Bottom_Layers_Count);
    // Sets the buttons for the starting value, so that a count already at a limit opens with that
    // button disabled.
    set_step_buttons(n);
    const char *text = lv_label_get_text(u.label_Bottom_Layers_Count);
    // This copy keeps showing the job's value while plus and minus change only `label_value`.
    lv_label_set_text(u.set_value_info_value, text);
    lv_label_set_text(u.label_value, text);
    status_bar_opa(TOPBAR_DIMMED_OPA);
}

// Serves both buttons: a target other than plus counts down. The number lives in the label's text
// between presses, and the job is not touched until Enter.
void screen_Printing_set_value(lv_event_t *e) {
    if (!clicked(e)) return;
    ui_printing_t &u = g_ui_printing;
    lv_obj_t *btn = lv_event_get_target(e);
    int n = label_number(u.label_value) + (btn == u.btn_plus ? 1 : -1);
    if (n < 0) n = 0;
    if (n > total_layers()) n = total_layers();
    set_step_buttons(n);
    lv_label_set_text_fmt(u.label_value, "%d", n);
}

void screen_Printing_set_value_enter(lv_event_t *e) {
    if (!clicked(e)) return;
    ui_printing_t &u = g_ui_printing;
    int n = label_number(u.label_value);
    if (n < 0) n = 0;
    // Limited again here, because a label that was never stepped still has the job's own count,
    // which has not been through the limits of screen_Printing_set_value.
    if (n > total_layers()) n = total_layers();
    {
        // The block ends the lock before the label, the board and the record are dealt with.
        std::lock_guard<std::mutex> lock(printPara_mutex);
        printPara.BottomLayerCount = uint32_t(n);
    }
    // The header keeps it too: the job parameters are re-derived from it before a resend.
    VXM_Main_Obj.FileHead.Bottomlayers = uint32_t(n);
    log_printf_lvl(LOG_LEVEL_DEBUG, "printPara.BottomLayerCount = %d\n", n);
    char text[16];
    snprintf(text, sizeof text, "%d", n);
    ui_printing_set_param_label(UI_PRINT_PARAM_BOTTOM_LAYERS_COUNT, text);
    lv_label_set_text(u.set_value_info_value, text);
    send_parameters();
    save_resume_record();
    pr_show(u.set_table, false);
    status_bar_opa(255);
}

// Back goes one level at a time: it closes the keyboard if open, else the bottom-layer editor,
// else the panel. Leaving an editor this way discards the entry; text left in the field is
// overwritten when the keyboard is next opened.
void screen_Printing_imgbtn_9_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    ui_printing_t &u = g_ui_printing;
    if (pr_shown(u.cont_setting_key)) {
        pr_show(u.cont_setting_key, false);
        status_bar_opa(255);
        return;
    }
    if (pr_shown(u.set_table)) {
        pr_show(u.set_table, false);
        status_bar_opa(255);
        return;
    }
    pr_show(u.cont_Profile_Settings, false);
    if (pr_valid(u.ta_1)) lv_textarea_set_text(u.ta_1, "");
}

void screen_Printing_imgbtn_8_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    select_page(false);
}

// Going to the Tools page also closes an open editor and discards its entry, so no editor is left
// standing over the switches, and the bar is restored to full opacity.
void screen_Printing_imgbtn_10_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    ui_printing_t &u = g_ui_printing;
    select_page(true);
    pr_show(u.cont_setting_key, false);
    pr_show(u.set_table, false);
    status_bar_opa(255);
    if (pr_valid(u.ta_1)) lv_textarea_set_text(u.ta_1, "");
}
