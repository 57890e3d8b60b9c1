// The automatic levelling check (see the header). Pages: 0 start, 1 lock the plate, 2 put the
// paper, 3 lowering (detection command sent), 4 detecting, 5 result. UI thread, `mutex` held;
// the detection report arrives in atomics the serial receive thread writes.
#include "calibration/smart_leveling.h"

#include <cstdio>

#include "base/log.h"
#include "calibration/leveling_art.h"
#include "calibration/leveling_pressure.h"
#include "calibration/manual_leveling.h"  // leveling_hw_take, leveling_end_of
#include "calibration/ui_z_axis.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"
#include "ui/recolor_text.h"

// One record for the whole screen, cleared when the screen is built and again when the shade is
// deleted. A null main_shade therefore means "not built", which smart_leveling_start relies on.
ui_leveling_t smart_leveling;
int g_smart_leveling_type;
uint32_t g_detect_times;

namespace {
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;
constexpr uint32_t DETECT_POLL_MS = 1000;
// Counted in polls of DETECT_POLL_MS and compared with ">", so the time-out comes on tick 121,
// about 121 seconds after the command.
constexpr uint32_t DETECT_LIMIT_TICKS = 120;
constexpr uint32_t RESULT_DELAY_MS = 100;
// The detection's limits: difference over the whole plate and per zone.
constexpr float DETECT_WHOLE_LIMIT = 800.0f;
constexpr float DETECT_ZONE_LIMIT = 200.0f;
// Also the page_index of the result page. Done on that page counts on to 6, which has its own case
// in the Next handler.
constexpr int PAGES = 5;

// Null while no detection is being polled. Delete it through del_timer so that the pointer never
// outlives the timer.
lv_timer_t *s_detect_timer;

using ui_obj::set_hidden;
using ui_obj::valid;

// Looks at the object's own hidden flag, not at its parents. A button on a hidden page still
// counts as shown, which show_result needs because it arranges the buttons before it reveals the
// page.
bool shown(lv_obj_t *o) {
    return valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}
// Takes the pointer by reference and clears it, so a second call or a call with no timer does
// nothing.
void del_timer(lv_timer_t *&t) {
    if (t) lv_timer_del(t);
    t = nullptr;
}
void set_counter(int page) {
    char text[16];
    snprintf(text, sizeof text, "%d/%d", page, PAGES);
    cal_label_set(smart_leveling.page_label, text);
}
// The detecting page carries a title of its own, so the common one is hidden while that page is up
// and returns with the result.
void title_shown(bool on) {
    set_hidden(smart_leveling.main_title, !on);
    set_hidden(smart_leveling.main_title_underline, !on);
}

// The board says it is detecting: the carrier has come down, the LCD lights up.
void apply_detecting() {
    ui_leveling_t &sl = smart_leveling;
    // A report that arrives before the detecting page is up, or after the result has replaced it,
    // is dropped here and cannot set the page number back to 4.
    if (!shown(sl.deteting_page)) return;
    // This runs on each poll while the board keeps reporting step 2. The index is still 3 on the
    // first call only, so the line is logged once; the other steps can be repeated without effect.
    if (sl.page_index != 4) log_printf_lvl(LOG_LEVEL_INFO, "[ smart_leveling ] detecting\n");
    if (valid(sl.detecting_carrier_img)) {
        // The null callback removes every animation on the carrier, so the lowering does not go on
        // running on a hidden picture.
        lv_anim_del(sl.detecting_carrier_img, nullptr);
        set_hidden(sl.detecting_carrier_img, true);
    }
    set_hidden(sl.detecting_paper, true);
    cal_label_set(sl.deteting_info, lv_i18n_get_text("detecting"));
    set_counter(4);
    if (valid(sl.detecting_printer_img)) lv_obj_invalidate(sl.detecting_printer_img);
    set_hidden(sl.block_above, false);
    sl.page_index = 4;
}

// The result page from the board's report: `results` when its zone results are in (step 1).
// `recheck_words` picks the wording that compares with an earlier manual levelling when the
// first-use guide is not running.
void show_result(bool results, bool recheck_words) {
    ui_leveling_t &sl = smart_leveling;
    // Good needs both: the report is in and the overall result is 1. Without results the check
    // counts as not level, even if the overall value still reads 1.
    bool good = results && g_detect_whole_result.load() == 1;
    lv_obj_t *done = sl.result_btn_next;
    // The buttons are rearranged only when the manual button's visibility does not fit the result.
    // Good leaves Done alone in the centre; not good puts Done at -218 and the manual button at
    // +218. A second call with the same result leaves the layout as it is.
    if (good && shown(sl.result_btn_manual)) {
        set_hidden(sl.result_btn_manual, true);
        lv_obj_clear_state(done, LV_STATE_HOVERED | LV_STATE_DISABLED);
        lv_obj_align(done, LV_ALIGN_BOTTOM_MID, 0, -74);
    } else if (!good && valid(sl.result_btn_manual) &&
               lv_obj_has_flag(sl.result_btn_manual, LV_OBJ_FLAG_HIDDEN)) {
        set_hidden(sl.result_btn_manual, false);
        lv_obj_align(sl.result_btn_manual, LV_ALIGN_BOTTOM_MID, 218, -74);
        // The hovered state is used as a switch here: it gives Done the white look set in
        // build_result_page, so that the manual button stands out.
        lv_obj_add_state(done, LV_STATE_HOVERED);
        lv_obj_align(done, LV_ALIGN_BOTTOM_MID, -218, -74);
    }
    // -1 marks a zone without a result, so old zone values are not shown when the report never
    // came in.
    for (int i = 0; i < 4; ++i)
        cal_zone_tile_set(sl.block[i], results ? int(g_detect_part_result[i].load()) : -1);
    const char *id;
    if (recheck_words && Config.first_use == 0)
        id = good ? "leveling_recheck_ok" : "leveling_recheck_bad";
    else
        id = good ? "leveling_check_ok" : "leveling_check_bad";
    cal_label_set(sl.result_label_info, ui_recolor_joined(lv_i18n_get_text(id)).c_str());
    set_hidden(sl.result_icon_good, !good);
    set_hidden(sl.result_icon_bad, good);
    // Set here and not by a Next click, so the click on Done raises it to 6. Hiding the detecting
    // page below also makes apply_detecting ignore later reports.
    sl.page_index = 5;
    set_hidden(sl.result_page, false);
    set_hidden(sl.deteting_page, true);
    set_counter(5);
    set_hidden(sl.page_label, false);
    title_shown(true);
    log_printf_lvl(LOG_LEVEL_INFO, "[ smart_leveling ] result %s (whole %d, zones %d %d %d %d)\n",
                   good ? "good" : "not level", g_detect_whole_result.load(),
                   g_detect_part_result[0].load(), g_detect_part_result[1].load(),
                   g_detect_part_result[2].load(), g_detect_part_result[3].load());
}

// Polls the step the board last reported: 2 is detecting, 1 is results in, 3 is no build plate.
// Other values only count towards the time-out. The timer ends on a result, a shown message, the
// time-out or a missing page.
void detect_timer_cb(lv_timer_t *) {
    ui_leveling_t &sl = smart_leveling;
    if (!valid(sl.deteting_page)) {
        del_timer(s_detect_timer);
        return;
    }
    ++g_detect_times;
    uint8_t step = g_detect_step.load();
    if (step == 2) {
        apply_detecting();
    } else if (step == 1) {
        bool page = valid(sl.result_page);
        if (page) {
            show_result(true, true);
            del_timer(s_detect_timer);
        }
        // The pressure reading stops once the results are in, even if there is no result page to
        // show them on. In that case this timer goes on until the time limit.
        del_timer(read_pressure_timer);
        if (page) return;
    } else if (step == 3) {
        int slot = message_box_create(lv_i18n_get_text("Build_Plate_Not_Detected"),
                                      lv_i18n_get_text("Install_Build_Plate_Retry"), nullptr,
                                      lv_i18n_get_text("OK"), nullptr,
                                      detect_no_plate_detected_OK_event, nullptr, nullptr, nullptr);
        // If no box could be opened the timer stays, and the next tick tries again until the limit
        // is reached.
        if (slot != -1) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ smart_leveling ] no build plate\n");
            del_timer(s_detect_timer);
            return;
        }
    }
    // Applies to step 2 as well, so a detection that starts but never reports a result also ends
    // in the warning.
    if (g_detect_times > DETECT_LIMIT_TICKS) {
        z_axis_timeout_warning_show();
        del_timer(s_detect_timer);
    }
}

// Pages are stacked at full size on the shade and start hidden; the event handlers show one and
// hide another.
lv_obj_t *page(lv_obj_t *shade) {
    lv_obj_t *p = cal_plain(shade, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_add_flag(p, LV_OBJ_FLAG_HIDDEN);
    return p;
}

lv_obj_t *side_text(lv_obj_t *parent, const char *phrase, lv_coord_t y) {
    lv_obj_t *l = cal_label(parent, lv_i18n_get_text(phrase), Roboto_Medium_36, 0xFFFFFF, 520,
                            LV_TEXT_ALIGN_LEFT);
    lv_obj_set_pos(l, 660, y);
    return l;
}

// Back and Next at the bottom of a page.
void page_buttons(lv_obj_t *parent, lv_obj_t **back, lv_obj_t **back_label, lv_obj_t **next,
                  lv_obj_t **next_label) {
    *back = cal_button(parent, lv_i18n_get_text("previous"), false, 382, 106);
    lv_obj_align(*back, LV_ALIGN_BOTTOM_LEFT, 228, -74);
    // Callers that keep no label pointer pass null, as the lock page does for both of its labels.
    if (back_label) *back_label = cal_button_label(*back);
    *next = cal_button(parent, lv_i18n_get_text("Next"), true, 382, 106);
    lv_obj_align(*next, LV_ALIGN_BOTTOM_RIGHT, -228, -74);
    if (next_label) *next_label = cal_button_label(*next);
    lv_obj_t *const row[] = {*back, *next};
    cal_buttons_fit(row, 2);
}

void build_start_pages(lv_obj_t *shade) {
    ui_leveling_t &sl = smart_leveling;
    // Built with cal_plain and not with page(), because this is the one page that has to be
    // visible when the check opens.
    sl.start_page = cal_plain(shade, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    sl.start_info = cal_label(sl.start_page, lv_i18n_get_text("smart_leveling_info"),
                              Roboto_Medium_36, 0xFFFFFF, 1000);
    lv_obj_align(sl.start_info, LV_ALIGN_TOP_MID, 0, 190);
    sl.start_desc = cal_label(sl.start_page, lv_i18n_get_text("sentence_73"), Roboto_Medium_28,
                              CAL_COLOR_GREY_TEXT, 1000);
    lv_obj_align(sl.start_desc, LV_ALIGN_TOP_MID, 0, 380);
    sl.start_btn_left =
        cal_button(sl.start_page, lv_i18n_get_text("manual_leveling"), false, 382, 106);
    sl.start_btn_left_label = cal_button_label(sl.start_btn_left);
    lv_obj_align(sl.start_btn_left, LV_ALIGN_BOTTOM_LEFT, 228, -74);
    sl.start_btn_right = cal_button(sl.start_page, lv_i18n_get_text("Next"), true, 382, 106);
    sl.start_btn_right_label = cal_button_label(sl.start_btn_right);
    lv_obj_align(sl.start_btn_right, LV_ALIGN_BOTTOM_RIGHT, -228, -74);
    lv_obj_t *const start_row[] = {sl.start_btn_left, sl.start_btn_right};
    cal_buttons_fit(start_row, 2);

    sl.page_lock_carrier = page(shade);
    sl.page_lock_carrier_img = cal_art_plate(sl.page_lock_carrier, 170, 170, false, true);
    cal_img(sl.page_lock_carrier, &leveling_lock, 332, 70);
    sl.page_lock_carrier_info = side_text(sl.page_lock_carrier, "sentence_110", 260);
    page_buttons(sl.page_lock_carrier, &sl.page_lock_carrier_btn_previous, nullptr,
                 &sl.page_lock_carrier_btn_next, nullptr);

    sl.page_cont = page(shade);
    sl.page_img = cal_art_printer(sl.page_cont, 150, 118);
    cal_art_paper(sl.page_img);
    sl.page_info = side_text(sl.page_cont, "smart_leveling_put_paper_tips", 240);
    page_buttons(sl.page_cont, &sl.page_btn_previous, &sl.page_label_previous, &sl.page_btn_next,
                 &sl.page_label_next);
}

void build_detecting_page(lv_obj_t *shade) {
    ui_leveling_t &sl = smart_leveling;
    sl.deteting_page = page(shade);
    sl.detecting_page_title = cal_title(sl.deteting_page, lv_i18n_get_text("leveling_check"),
                                        &sl.detecting_page_title_line);
    sl.detecting_printer_img = cal_art_printer(sl.deteting_page, 410, 130);
    sl.detecting_paper = cal_art_paper(sl.detecting_printer_img);
    sl.detecting_carrier_img = cal_art_carrier(sl.detecting_printer_img);
    lv_obj_add_flag(sl.detecting_carrier_img, LV_OBJ_FLAG_HIDDEN);
    sl.block_above = cal_art_lcd_sweep(sl.detecting_printer_img);
    // The sweep stays hidden until apply_detecting shows it, when the board says it has begun
    // detecting.
    lv_obj_add_flag(sl.block_above, LV_OBJ_FLAG_HIDDEN);
    sl.deteting_info = cal_label(sl.deteting_page, lv_i18n_get_text("carrier_down_wait"),
                                 Roboto_Medium_36, 0xFFFFFF, 1000);
    lv_obj_align(sl.deteting_info, LV_ALIGN_TOP_MID, 0, 560);
}

void build_result_page(lv_obj_t *shade) {
    ui_leveling_t &sl = smart_leveling;
    sl.result_page = page(shade);
    cal_zone_tiles(sl.result_page, -190, 0, sl.block);
    sl.result_icon_good = cal_img(sl.result_page, &leveling_good, 905, 150);
    lv_img_set_zoom(sl.result_icon_good, 170);
    sl.result_icon_bad = cal_img(sl.result_page, &leveling_bad, 905, 150);
    lv_img_set_zoom(sl.result_icon_bad, 170);
    lv_obj_add_flag(sl.result_icon_bad, LV_OBJ_FLAG_HIDDEN);
    sl.result_label_info = cal_label(sl.result_page, "", Roboto_Medium_32, 0xFFFFFF, 430);
    // Has to be on for the inline colour marks in the text that show_result sets; otherwise the
    // label would print them as plain characters.
    lv_label_set_recolor(sl.result_label_info, true);
    lv_obj_set_pos(sl.result_label_info, 780, 320);

    sl.result_btn_next = cal_button(sl.result_page, lv_i18n_get_text("Done"), true, 382, 106);
    sl.result_label_next = cal_button_label(sl.result_btn_next);
    // The white look beside the manual-levelling button, and when disabled.
    for (lv_style_selector_t sel :
         {LV_PART_MAIN | LV_STATE_HOVERED, LV_PART_MAIN | LV_STATE_DISABLED}) {
        lv_obj_set_style_bg_color(sl.result_btn_next, lv_color_white(), sel);
        lv_obj_set_style_bg_opa(sl.result_btn_next, 26, sel);
        lv_obj_set_style_border_width(sl.result_btn_next, 2, sel);
        lv_obj_set_style_border_color(sl.result_btn_next, lv_color_white(), sel);
        lv_obj_set_style_text_opa(sl.result_btn_next, LV_OPA_COVER, sel);
    }
    lv_obj_align(sl.result_btn_next, LV_ALIGN_BOTTOM_MID, 0, -74);
    sl.result_btn_manual =
        cal_button(sl.result_page, lv_i18n_get_text("manual_leveling"), true, 382, 106);
    sl.result_label_manual = cal_button_label(sl.result_btn_manual);
    lv_obj_align(sl.result_btn_manual, LV_ALIGN_BOTTOM_MID, 218, -74);
    lv_obj_t *const result_row[] = {sl.result_btn_next, sl.result_btn_manual};
    cal_buttons_fit(result_row, 2);
    // Leaves the page in its good layout, Done centred and alone. show_result starts from this
    // state and changes it only for a result that is not good.
    lv_obj_add_flag(sl.result_btn_manual, LV_OBJ_FLAG_HIDDEN);
}

void bind(lv_obj_t *o, lv_event_cb_t cb) {
    if (valid(o)) lv_obj_add_event_cb(o, cb, LV_EVENT_CLICKED, nullptr);
}
}  // namespace

// The hold is passed on before the load because the load deletes this screen, and the shade's
// delete event then ends the HW_LEVELING_CHECK hold.
void smart_leveling_back_to_z_axis(bool parked) {
    // The page the check came from holds the printer again, before this screen goes.
    if (hw_owner_holds(HW_LEVELING_CHECK)) hw_owner_pass(HW_LEVELING_CHECK, HW_Z_AXIS, 0);
    ui_LoadScreen(SCREEN_CONTROL, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    g_ui_z_axis.parked = parked;
}

void smart_leveling_screen_create() {
    ui_leveling_t &sl = smart_leveling;
    sl = ui_leveling_t{};
    sl.screen = lv_obj_create(nullptr);
    lv_obj_set_size(sl.screen, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(sl.screen);

    // The shade lives on the top layer and is not a child of the screen, so LVGL does not delete
    // it with the screen. level_main_shade_event_handler does that.
    lv_obj_t *shade = lv_obj_create(lv_layer_top());
    lv_obj_remove_style_all(shade);
    sl.main_shade = shade;
    lv_obj_set_pos(shade, 0, 0);
    lv_obj_set_size(shade, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(shade, &_backgroundImage_1280x720, MAIN);
    lv_obj_set_style_bg_img_opa(shade, LV_OPA_COVER, MAIN);
    lv_obj_set_style_text_color(shade, lv_color_white(), MAIN);
    lv_obj_clear_flag(shade, LV_OBJ_FLAG_SCROLLABLE);

    sl.main_title = cal_title(shade, lv_i18n_get_text("leveling_check"), &sl.main_title_underline);
    build_start_pages(shade);
    build_detecting_page(shade);
    build_result_page(shade);

    sl.page_label = cal_label(shade, "1/5", Roboto_Medium_32, CAL_COLOR_GREY_TEXT);
    lv_obj_align(sl.page_label, LV_ALIGN_BOTTOM_LEFT, 64, -108);
    lv_obj_add_flag(sl.page_label, LV_OBJ_FLAG_HIDDEN);

    sl.main_btn_exit = lv_btn_create(shade);
    lv_obj_remove_style_all(sl.main_btn_exit);
    lv_obj_set_size(sl.main_btn_exit, 60, 60);
    lv_obj_set_pos(sl.main_btn_exit, 1180, 36);
    lv_obj_set_ext_click_area(sl.main_btn_exit, 20);
    lv_obj_t *x = lv_img_create(sl.main_btn_exit);
    lv_img_set_src(x, &leveling_close);
    lv_obj_center(x);
    // The picture must not take the press itself; clicks have to reach the button, which has the
    // handler.
    lv_obj_clear_flag(x, LV_OBJ_FLAG_CLICKABLE);
    if (Config.first_use != 0) lv_obj_add_flag(sl.main_btn_exit, LV_OBJ_FLAG_HIDDEN);
    sl.page_index = 0;

    // The screen reports loading, unloading and deletion; the shade reports only its deletion.
    // Both use one handler, which tells them apart by the event's target.
    lv_obj_add_event_cb(sl.screen, level_main_shade_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(shade, level_main_shade_event_handler, LV_EVENT_DELETE, nullptr);
    // All forward buttons share one handler. It goes by page_index and not by the button pressed,
    // so the index has to match the visible page.
    bind(sl.start_btn_right, smart_leveling_next_event_cb);
    bind(sl.page_lock_carrier_btn_next, smart_leveling_next_event_cb);
    bind(sl.page_btn_next, smart_leveling_next_event_cb);
    bind(sl.result_btn_next, smart_leveling_next_event_cb);
    bind(sl.page_lock_carrier_btn_previous, smart_leveling_previous_event_cb);
    bind(sl.page_btn_previous, smart_leveling_previous_event_cb);
    bind(sl.start_btn_left, smart_leveling_start_page_btn_left_event_cb);
    // Shares the handler with the start page's manual button; the handler compares the target to
    // tell whether the plate has been lowered.
    bind(sl.result_btn_manual, smart_leveling_start_page_btn_left_event_cb);
    bind(sl.main_btn_exit, smart_leveling_btn_exit_event_cb);
}

void smart_leveling_start(int type) {
    // A check that already holds the printer goes straight on. Otherwise the hold has to be
    // obtained first, and on a refusal nothing is loaded or changed.
    if (!hw_owner_holds(HW_LEVELING_CHECK) &&
        !leveling_hw_take(type == 0 ? HW_Z_AXIS : HW_LCD_TEST, HW_LEVELING_CHECK))
        return;
    g_smart_leveling_type = type;
    if (!smart_leveling.main_shade)
        ui_LoadScreen(SCREEN_LEVEL_DETECT, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    ui_leveling_t &sl = smart_leveling;
    // The load fills the record through the screen's builder. If the shade is still not there, the
    // hold is given back so that the printer does not stay reserved for a check that never opened.
    if (!valid(sl.main_shade)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ smart_leveling ] the check could not be built\n");
        hw_owner_end(HW_LEVELING_CHECK);
        return;
    }
    // Called from the guide, the check offers no manual levelling at the start, and Next takes the
    // centre. The other branch sets everything back, because an existing screen may be opened
    // again with another type.
    if (type != 0) {
        set_hidden(sl.start_btn_left, true);
        lv_obj_align(sl.start_btn_right, LV_ALIGN_BOTTOM_MID, 0, -74);
    } else {
        set_hidden(sl.start_btn_left, false);
        lv_obj_align(sl.start_btn_right, LV_ALIGN_BOTTOM_RIGHT, -228, -74);
    }
    set_hidden(sl.main_shade, false);
}

void smart_leveling_ui_detecting_start() {
    // Passes the work to the UI thread, since the caller may be the serial receive thread and LVGL
    // objects may not be touched from there.
    ui_dispatch(apply_detecting);
}

void smart_leveling_ui_detected_start() {
    ui_dispatch([] {
        if (!valid(smart_leveling.deteting_page)) return;
        lv_timer_t *t = lv_timer_create(smartleveling_detected_to_result, RESULT_DELAY_MS, nullptr);
        // With a repeat count of 1 LVGL deletes the timer after its single run, so no pointer to
        // it is kept.
        lv_timer_set_repeat_count(t, 1);
    });
}

// Second way to the result, beside detect_timer_cb. Either may come first; show_result then simply
// runs again, here with the plain wording.
void smartleveling_detected_to_result(lv_timer_t *) {
    // Comes before the page check, so the pressure reading ends even if the screen was closed
    // during the delay.
    leveling_pressure_stop();
    if (!valid(smart_leveling.result_page)) return;
    // Judged from the board's own results, which are in only once its report said so (step 1).
    show_result(g_detect_step.load() == 1, false);
    // Without this the poll would go on behind the result page and could still bring up the
    // time-out warning.
    del_timer(s_detect_timer);
}

lv_timer_t *smart_leveling_detect_timer() {
    return s_detect_timer;
}

// Counts the page up and acts on the new number. Buttons lead to 1, 2, 3 and 6; the numbers 4 and
// 5 are set by apply_detecting and show_result as the board reports.
void smart_leveling_next_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_leveling_t &sl = smart_leveling;
    ++sl.page_index;
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] page = %d\n", __func__, sl.page_index);
    // Skips the counter for 6, which would otherwise read "6/5" on the way out.
    if (sl.page_index <= PAGES) set_counter(sl.page_index);
    switch (sl.page_index) {
        case 1:
            set_hidden(sl.start_page, true);
            set_hidden(sl.page_lock_carrier, false);
            set_hidden(sl.page_label, false);
            break;
        case 2:
            set_hidden(sl.page_lock_carrier, true);
            set_hidden(sl.page_cont, false);
            break;
        case 3:
            cal_art_carrier_lower(sl.detecting_carrier_img);
            set_hidden(sl.detecting_carrier_img, false);
            cal_label_set(sl.deteting_info, lv_i18n_get_text("carrier_down_wait"));
            set_hidden(sl.page_cont, true);
            set_hidden(sl.deteting_page, false);
            title_shown(false);
            // From here the plate is being moved, so the exit button goes. It stays hidden on the
            // result page too, where Done and the manual button lead on.
            set_hidden(sl.main_btn_exit, true);
            set_hidden(sl.detecting_paper, false);
            leveling_detect(1, DETECT_WHOLE_LIMIT, DETECT_ZONE_LIMIT);
            g_detect_times = 0;
            // Removes a poll left from an earlier run, so that two timers never count
            // g_detect_times at once.
            del_timer(s_detect_timer);
            s_detect_timer = lv_timer_create(detect_timer_cb, DETECT_POLL_MS, nullptr);
            break;
        case 6: {
            bool good = g_detect_whole_result.load() == 1;
            motor_auto_lift("[ smart_leveling ] the lift after the check", 150);
            // Set before the load: the load deletes this screen, and the delete event reads the
            // flag to let the lift finish before it clears the record.
            sl.parked = true;
            if (Config.first_use == 3) {
                // The guide ends here, saved at once: 4 after a good check, 0 otherwise.
                Configuration_set_first_use(good ? 4 : 0);
                ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
            } else {
                smart_leveling_back_to_z_axis(true);
                status_bar_opa(255);
                status_bar_show(1);
            }
            break;
        }
        default:
            break;
    }
}

void smart_leveling_previous_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_leveling_t &sl = smart_leveling;
    // Stops at 0, the start page. Only pages 1 and 2 have a Back button, so the two cases below
    // cover each return.
    if (sl.page_index > 0) --sl.page_index;
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] page = %d previous\n", __func__, sl.page_index);
    // At page 0 this writes "0/5", but the label is hidden just below and Next writes "1/5" before
    // showing it again.
    set_counter(sl.page_index);
    if (sl.page_index == 0) {
        set_hidden(sl.start_page, false);
        set_hidden(sl.page_lock_carrier, true);
        set_hidden(sl.page_label, true);
    } else if (sl.page_index == 1) {
        set_hidden(sl.page_lock_carrier, false);
        set_hidden(sl.page_cont, true);
    }
}

void smart_leveling_start_page_btn_left_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // Read before the load: it deletes this screen and clears its record.
    bool from_result = lv_event_get_target(e) == smart_leveling.result_btn_manual;
    // The hold moves to the wizard before this screen is deleted. If that is refused, the user
    // stays on the current page.
    if (!leveling_hw_take(HW_LEVELING_CHECK, HW_MANUAL_LEVELING)) return;
    ui_LoadScreen(SCREEN_MANUAL_LEVELING, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    // Only the result page comes after a lowering, so only from there is the plate lifted. From
    // the start page this check has not moved it.
    if (from_result) motor_auto_lift("[ smart_leveling ] the lift to the wizard", 50);
    status_bar_show(0);
}

void smart_leveling_btn_exit_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    bool guide = g_smart_leveling_type != 0;
    // No has no handler of its own, so the check stays open; Yes goes to
    // smart_leveling_exit_event.
    message_box_create(lv_i18n_get_text("Notice"),
                       lv_i18n_get_text(guide ? "sentence_20" : "smart_leveling_cancel_info"),
                       nullptr, lv_i18n_get_text("No"), lv_i18n_get_text("Yes"), nullptr,
                       smart_leveling_exit_event, nullptr, nullptr);
}

void smart_leveling_exit_event(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (g_smart_leveling_type == 0) {
        // False because nothing was parked: the exit button disappears on page 3, before the
        // detection command is sent.
        smart_leveling_back_to_z_axis(false);
        status_bar_opa(255);
        status_bar_show(1);
    } else if (Config.first_use == 3) {
        // Skipping the guide ends it; saved so a restart does not begin it again.
        Configuration_set_first_use(0);
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    }
}

void level_main_shade_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t *target = lv_event_get_target(e);
    if (code == LV_EVENT_SCREEN_LOADED) {
        // Foreign-object detection is tied to the screen being on display: on once it is loaded,
        // off once it is unloaded.
        ForeignMatter_Detection_Sw(1);
        log_printf_lvl(LOG_LEVEL_INFO, "[ smart_leveling ] loaded, foreign-object detection on\n");
    } else if (code == LV_EVENT_SCREEN_UNLOADED) {
        ForeignMatter_Detection_Sw(0);
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ smart_leveling ] unloaded, foreign-object detection off\n");
    } else if (code == LV_EVENT_DELETE) {
        if (target == smart_leveling.main_shade) {
            // The poll goes first, as it works on objects that are disappearing with the shade.
            del_timer(s_detect_timer);
            // Reads the parked flag, so it has to come before the record is cleared in the next
            // statement.
            hw_owner_end(HW_LEVELING_CHECK,
                         leveling_end_of(HW_LEVELING_CHECK, {nullptr, smart_leveling.parked}));
            smart_leveling = ui_leveling_t{};
        } else if (target == smart_leveling.screen && valid(smart_leveling.main_shade)) {
            // Deleting the shade calls this handler again with the shade as target, and that inner
            // call does the clean-up. If the shade went first, the record is already empty and
            // this branch is not taken.
            lv_obj_del(smart_leveling.main_shade);
        }
    }
}
