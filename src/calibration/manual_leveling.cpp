// The manual levelling wizard (see the header): building, page drawing and the buttons. The
// board waits live in leveling_waits.cpp, the pressure evaluation in leveling_pressure.cpp.
// UI thread, `mutex` held.
#include "calibration/manual_leveling.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "base/worker_threads.h"
#include "calibration/leveling_art.h"
#include "calibration/leveling_pressure.h"
#include "calibration/leveling_waits.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"  // board_motion_settled
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"
#include "ui/recolor_text.h"

// Builds a full-screen wizard on LVGL's top layer, shows one of its pages at a time and starts the
// board's moves that belong to the steps. The manual_leveling struct holds the widgets and the
// progress; manual_leveling_switch_to_page redraws the whole wizard from a page number. Next and
// Cancel change that number and then start what the new page needs, while pages without these
// buttons are left by the board waits or by the dispatched end of the check. Leaving sets parked
// and park_waits before the home screen loads, because the teardown reads them, hands the hardware
// back and clears the struct.
ui_manual_leveling_t manual_leveling;
bool is_OG;
lv_timer_t *wait_anim_done_timer;

namespace {
constexpr lv_style_selector_t MAIN = LV_PART_MAIN | LV_STATE_DEFAULT;
constexpr uint32_t RELEASE_WAIT_MS = 4000;
constexpr uint32_t CONTACT_CYCLE_MS = 2000;
constexpr const char *RELEASE_GIF = "S:/mnt/firstprint/images/manual_leveling_step_4.gif";
// Where the wizard's ends park the plate, mm.
constexpr float PARK_MM = 150.0f;
// How far the plate is lifted when the board found it pressing too hard, mm.
constexpr float LIFT_CLEAR_MM = 150.0f;
constexpr const char *PARK_WORKER = "leveling park";
// How long the exit's park waits for the board's answer to its stop, program ms.
constexpr uint64_t STOP_ANSWER_WAIT_MS = 2000;
// Normal page shown for each OG page.
constexpr int kOgPages[ML_LAST_PAGE_OG + 1] = {0, 1, 6, 8, 10, 11, 12};
// Text width on the right of a page's picture, to 40 px from the screen's edge: long German
// compounds fill their lines instead of leaving short words alone on theirs.
constexpr lv_coord_t TEXT_X = 650;
constexpr lv_coord_t TEXT_W = 590;

using ui_obj::set_hidden;
using ui_obj::valid;

void set_button_text(lv_obj_t *label, const char *phrase) {
    if (valid(label)) cal_label_set(label, lv_i18n_get_text(phrase));
}

// A full-size transparent page.
lv_obj_t *page(lv_obj_t *cont) {
    // Pages start hidden and are shown by manual_leveling_switch_to_page; the first page is built
    // without this helper and starts visible.
    lv_obj_t *p = cal_plain(cont, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_add_flag(p, LV_OBJ_FLAG_HIDDEN);
    return p;
}

// The page's text on the right of its picture, vertically centred at y.
lv_obj_t *side_text(lv_obj_t *parent, const char *phrase, lv_coord_t y) {
    lv_obj_t *l = cal_label(parent, lv_i18n_get_text(phrase), Roboto_Medium_36, 0xFFFFFF, TEXT_W,
                            LV_TEXT_ALIGN_LEFT);
    // y becomes the top edge of the label, so a longer translation grows downwards from there.
    lv_obj_set_pos(l, TEXT_X, y);
    return l;
}

lv_obj_t *grey_tips(lv_obj_t *parent, lv_obj_t *under) {
    lv_obj_t *l = cal_label(parent, lv_i18n_get_text("too_loose_tips"), Roboto_Medium_28,
                            CAL_COLOR_GREY_TEXT, TEXT_W, LV_TEXT_ALIGN_LEFT);
    // lv_obj_align_to works out the place once and does not follow later changes, so the text
    // above needs its final wording and position before this call.
    lv_obj_align_to(l, under, LV_ALIGN_OUT_BOTTOM_LEFT, 0, 28);
    return l;
}

// Three spans: plain, orange underlined bold, plain.
lv_obj_t *three_spans(lv_obj_t *parent, const char *const ids[3], lv_coord_t width,
                      lv_span_t *out[3], lv_text_align_t align) {
    // The span handles go out through `out`, so that a page can change the wording later without
    // building the group anew; pass null where the text is fixed.
    lv_obj_t *g = lv_spangroup_create(parent);
    lv_obj_set_width(g, width);
    lv_obj_set_height(g, LV_SIZE_CONTENT);
    lv_spangroup_set_mode(g, LV_SPAN_MODE_BREAK);
    lv_spangroup_set_align(g, align);
    lv_obj_set_style_text_font(g, ui_font(Roboto_Medium_36), MAIN);
    lv_obj_set_style_text_color(g, lv_color_white(), MAIN);
    lv_obj_set_style_text_line_space(g, 8, MAIN);
    for (int i = 0; i < 3; ++i) {
        lv_span_t *s = lv_spangroup_new_span(g);
        lv_span_set_text(s, lv_i18n_get_text(ids[i]));
        // Only the middle span gets a style of its own; the outer two take the font and colour of
        // the group.
        if (i == 1) {
            lv_style_set_text_color(&s->style, lv_color_hex(UI_COLOR_ORANGE));
            lv_style_set_text_decor(&s->style, LV_TEXT_DECOR_UNDERLINE);
            lv_style_set_text_font(&s->style, ui_font(Roboto_Bold_36));
        }
        if (out) out[i] = s;
    }
    // The group does not measure itself again when its spans change, so this call must follow the
    // last change to texts or styles.
    lv_spangroup_refr_mode(g);
    return g;
}

// Pages 7 and 9 share one span group, so each visit puts its own three phrases in. The styles
// belong to the spans and stay: the middle phrase is orange on both pages.
void set_spans(const char *const ids[3]) {
    ui_manual_leveling_t &ml = manual_leveling;
    lv_span_t *spans[3] = {ml.page_contract_tips_info_span1, ml.page_contract_tips_info_span2,
                           ml.page_contract_tips_info_span3};
    for (int i = 0; i < 3; ++i)
        if (spans[i]) lv_span_set_text(spans[i], lv_i18n_get_text(ids[i]));
    if (valid(ml.page_contract_tips_info_spangroup))
        lv_spangroup_refr_mode(ml.page_contract_tips_info_spangroup);
}

// The contact pages' two-frame animation: the holder's frames 0-1 (a screw coming down onto the
// metal) or 2-3 (touching, right; still above, wrong), chosen by the holder's user data.
void contact_frame_cb(void *var, int32_t v) {
    auto *holder = static_cast<lv_obj_t *>(var);
    int base = int(reinterpret_cast<intptr_t>(lv_obj_get_user_data(holder)));
    // The animated value runs from 0 to 2 and is cut to whole numbers: 0 for the first second, 1
    // for the next, and 2 only at the very end, which still counts as the second frame. With base
    // 2 that shows child 2, then child 3.
    int shown = base + (v >= 1 ? 1 : 0);
    for (int i = 0; i < 4; ++i) {
        lv_obj_t *f = lv_obj_get_child(holder, i);
        if (!f) continue;
        if (i == shown)
            lv_obj_clear_flag(f, LV_OBJ_FLAG_HIDDEN);
        else
            lv_obj_add_flag(f, LV_OBJ_FLAG_HIDDEN);
    }
}

void contact_anim_start(int base) {
    lv_obj_t *h = manual_leveling.page_contract_tips_animimg;
    if (!valid(h)) return;
    // The base goes into the user data before the first frame is drawn, because contact_frame_cb
    // reads it from there. Drawing frame 0 by hand shows the right picture at once instead of on
    // the first animation tick.
    lv_obj_set_user_data(h, reinterpret_cast<void *>(intptr_t(base)));
    // Pages 7 and 9 use the same holder, so a cycle left from the other page is ended before the
    // new one starts.
    lv_anim_del(h, contact_frame_cb);
    contact_frame_cb(h, 0);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, h);
    lv_anim_set_exec_cb(&a, contact_frame_cb);
    lv_anim_set_values(&a, 0, 2);
    lv_anim_set_time(&a, CONTACT_CYCLE_MS);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
}

bool file_exists(const char *path) {
    lv_fs_file_t f;
    // Opening the file is the test; it is closed again at once, as the GIF widget is given the
    // path and not this handle.
    if (lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) return false;
    lv_fs_close(&f);
    return true;
}

// ---- building ------------------------------------------------------------------------------

void build_first_page(lv_obj_t *cont) {
    ui_manual_leveling_t &ml = manual_leveling;
    ml.first_cont = cal_plain(cont, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    // The 270 px white frame leaves (270 - 240) / 2 = 15 px around the code, the light margin a
    // scanner needs to find it on the dark page.
    lv_obj_t *frame = cal_block(ml.first_cont, 170, 150, 270, 270, 0xFFFFFF, 16);
    ml.qrcode = lv_qrcode_create(frame, 240, lv_color_black(), lv_color_white());
    const char *link = lv_i18n_get_text("manual_leveling_qrcode");
    // The content of the code is a phrase like the labels around it, so it can differ with the
    // language.
    lv_qrcode_update(ml.qrcode, link, uint32_t(strlen(link)));
    lv_obj_center(ml.qrcode);
    lv_obj_t *col = cal_plain(ml.first_cont, 500, 140, 680, 380);
    // A column layout lets a long translation push the tool tips and the checkbox down instead of
    // running over them.
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(col, 26, MAIN);
    ml.label_info = cal_label(col, lv_i18n_get_text("manual_leveling_info"), Roboto_Medium_36,
                              0xFFFFFF, 680, LV_TEXT_ALIGN_LEFT);
    ml.label_tools = cal_label(col, lv_i18n_get_text("manual_leveling_tool_tips"), Roboto_Medium_28,
                               CAL_COLOR_GREY_TEXT, 680, LV_TEXT_ALIGN_LEFT);
    ml.OG_Mode_chkbox = lv_checkbox_create(col);
    lv_checkbox_set_text(ml.OG_Mode_chkbox, lv_i18n_get_text("OG_Mode"));
    lv_obj_set_style_text_font(ml.OG_Mode_chkbox, ui_font(Roboto_Medium_32), MAIN);
    lv_obj_set_style_text_color(ml.OG_Mode_chkbox, lv_color_white(), MAIN);
    lv_obj_set_style_pad_column(ml.OG_Mode_chkbox, 16, MAIN);
    ui_checkbox_look(ml.OG_Mode_chkbox);
    // is_OG must already hold the saved setting here; manual_leveling_ui_create reads it before
    // any page is built.
    if (is_OG) lv_obj_add_state(ml.OG_Mode_chkbox, LV_STATE_CHECKED);
}

void build_picture_pages(lv_obj_t *cont) {
    ui_manual_leveling_t &ml = manual_leveling;
    // 1: the levelling paper on the LCD.
    ml.page_paper_cont = page(cont);
    ml.page_put_paper_img = cal_art_printer(ml.page_paper_cont, 150, 118);
    cal_art_paper(ml.page_put_paper_img);
    ml.page_put_paper_info = side_text(ml.page_paper_cont, "smart_leveling_put_paper_tips", 240);

    // 2: the plate comes off.
    ml.page_remove_plate_cont = page(cont);
    ml.page_remove_plate_img = cal_art_plate(ml.page_remove_plate_cont, 170, 200, false, false);
    lv_obj_t *up = cal_img(ml.page_remove_plate_cont, &zaxis_arrow_up, 332, 100);
    lv_obj_set_style_img_recolor(up, lv_color_hex(UI_COLOR_ORANGE), MAIN);
    // Full cover replaces the picture's own colours, so the arrow is plain orange whatever colour
    // it was drawn in.
    lv_obj_set_style_img_recolor_opa(up, LV_OPA_COVER, MAIN);
    ml.page_remove_plate_info =
        side_text(ml.page_remove_plate_cont, "remove_build_plate_info", 250);

    // 3: loosen the two socket head screws.
    ml.page_release_cont = page(cont);
    ml.page_release_img = cal_art_plate(ml.page_release_cont, 170, 170, false, true);
    cal_img(ml.page_release_cont, &leveling_unlock, 120, 130);
    cal_img(ml.page_release_cont, &leveling_tool, 520, 130);
    ml.page_release_info = side_text(ml.page_release_cont, "sentence_107", 210);
    ml.page_release_tips = grey_tips(ml.page_release_cont, ml.page_release_info);

    // 4: loosen the four set screws (the maker's animation, or the plate with its screws lit).
    ml.page_release_2_5mm_cont = page(cont);
    // The file may be absent on a given printer, so it is looked for at every build, and the
    // drawing takes its place when it cannot be opened.
    if (file_exists(RELEASE_GIF)) {
        lv_obj_t *frame = cal_block(ml.page_release_2_5mm_cont, 190, 150, 397, 330, 0x252B32, 20);
        // Without clipped corners the square GIF would cover the frame's 20 px rounding.
        lv_obj_set_style_clip_corner(frame, true, MAIN);
        ml.page_release_2_5mm_img = lv_gif_create(frame);
        lv_gif_set_src(ml.page_release_2_5mm_img, RELEASE_GIF);
        lv_obj_center(ml.page_release_2_5mm_img);
    } else {
        // The drawing stands on the page as on the other steps: no frame to cut its knobs.
        lv_obj_t *art = cal_plain(ml.page_release_2_5mm_cont, 190, 150, 397, 330);
        // The plate is 420 wide and starts at -12, so it reaches from -12 to 408 in a container of
        // 397. LVGL cuts children at their parent's edge unless this flag is set.
        lv_obj_add_flag(art, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
        ml.page_release_2_5mm_img = cal_art_plate(art, -12, 14, true, false);
        cal_img(art, &leveling_tool, 290, 220);
    }
    static const char *const kRelease[3] = {"release_2_5mm_info_1", "release_2_5mm_info_2",
                                            "release_2_5mm_info_3"};
    ml.page_release_2_5mm_info =
        three_spans(ml.page_release_2_5mm_cont, kRelease, TEXT_W, nullptr, LV_TEXT_ALIGN_LEFT);
    lv_obj_set_pos(ml.page_release_2_5mm_info, TEXT_X, 210);
    // The height of the group follows its content and is worked out lazily. grey_tips places its
    // text under it right away, so the layout is brought up to date first.
    lv_obj_update_layout(ml.page_release_2_5mm_info);
    ml.page_release_2_5mm_tips = grey_tips(ml.page_release_2_5mm_cont, ml.page_release_2_5mm_info);

    // 5: the plate back on and locked.
    ml.page_lock_plate_cont = page(cont);
    ml.page_lock_plate_img = cal_art_plate(ml.page_lock_plate_cont, 170, 170, false, true);
    // Clear of the title's line: a longer title (German, French) reaches over the lock's column.
    cal_img(ml.page_lock_plate_cont, &leveling_lock, 332, 100);
    ml.page_lock_plate_info = side_text(ml.page_lock_plate_cont, "sentence_110", 260);
}

void build_motion_pages(lv_obj_t *cont) {
    ui_manual_leveling_t &ml = manual_leveling;
    // 6: the plate lowering onto the paper.
    ml.page_carrier_down_cont = page(cont);
    ml.page_carrier_down_img = cal_art_printer(ml.page_carrier_down_cont, 410, 110);
    cal_art_paper(ml.page_carrier_down_img);
    // The carrier has to stay the last child of the printer: manual_leveling_switch_to_page finds
    // it as child -1 to start its movement. Anything added to the printer after it would be moved
    // instead.
    cal_art_carrier(ml.page_carrier_down_img);
    ml.page_carrier_down_info =
        cal_label(ml.page_carrier_down_cont, lv_i18n_get_text("carrier_down_wait"),
                  Roboto_Medium_36, 0xFFFFFF, 1000);
    lv_obj_align(ml.page_carrier_down_info, LV_ALIGN_TOP_MID, 0, 548);

    // 7 and 9: the screws against the metal surface.
    ml.page_contract_tips_cont = page(cont);
    static const char *const kContact[3] = {"light_contact_tips_1", "light_contact_tips_2",
                                            "light_contact_tips_3"};
    lv_span_t *spans[3];
    ml.page_contract_tips_info_spangroup =
        three_spans(ml.page_contract_tips_cont, kContact, 1040, spans, LV_TEXT_ALIGN_CENTER);
    lv_obj_align(ml.page_contract_tips_info_spangroup, LV_ALIGN_TOP_MID, 0, 70);
    ml.page_contract_tips_info_span1 = spans[0];
    ml.page_contract_tips_info_span2 = spans[1];
    ml.page_contract_tips_info_span3 = spans[2];
    lv_obj_t *h = cal_plain(ml.page_contract_tips_cont, 440, 200, 400, 320);
    ml.page_contract_tips_animimg = h;
    // The order of these four children is what contact_anim_start selects by: 0 above and 1
    // touching for page 7, then 2 right with the tick and 3 wrong with the cross for page 9. All
    // four lie at the same place, so that changing frames looks like movement.
    cal_art_screw(h, 70, 10, false);
    cal_art_screw(h, 70, 10, true);
    lv_obj_t *right = cal_art_screw(h, 70, 10, true);
    cal_img(right, &leveling_ok_small, 196, 0);
    lv_obj_t *wrong = cal_art_screw(h, 70, 10, false);
    cal_img(wrong, &leveling_ng_small, 196, 0);
    // All four are hidden until contact_anim_start shows one; otherwise they would lie drawn over
    // each other.
    for (int i = 0; i < 4; ++i) lv_obj_add_flag(lv_obj_get_child(h, i), LV_OBJ_FLAG_HIDDEN);

    // 10: the left and right lock screws.
    ml.page_lock_4mm_cont = page(cont);
    cal_art_plate(ml.page_lock_4mm_cont, 170, 170, false, true);
    cal_img(ml.page_lock_4mm_cont, &leveling_tool, 120, 110);
    cal_img(ml.page_lock_4mm_cont, &leveling_lock, 520, 110);
    static const char *const kLock[3] = {"lock_4mm_lr_tips_1", "lock_4mm_lr_tips_2",
                                         "lock_4mm_lr_tips_3"};
    lv_obj_t *lock_text =
        three_spans(ml.page_lock_4mm_cont, kLock, TEXT_W, nullptr, LV_TEXT_ALIGN_LEFT);
    lv_obj_set_pos(lock_text, TEXT_X, 240);

    // 11: the board checks the plate.
    ml.page_detecting = page(cont);
    lv_obj_t *printer = cal_art_printer(ml.page_detecting, 410, 110);
    cal_art_lcd_sweep(printer);
    lv_obj_t *det = cal_label(ml.page_detecting, lv_i18n_get_text("detecting"), Roboto_Medium_36,
                              0xFFFFFF, 1000);
    lv_obj_align(det, LV_ALIGN_TOP_MID, 0, 548);

    // 12: done.
    ml.page_done_cont = page(cont);
    lv_obj_t *tick = cal_img(ml.page_done_cont, &leveling_good, 550, 120);
    (void)tick;
    lv_obj_t *outline = cal_plain(ml.page_done_cont, 460, 340, 360, 56);
    lv_obj_set_style_border_width(outline, 3, MAIN);
    lv_obj_set_style_border_color(outline, lv_color_white(), MAIN);
    lv_obj_set_style_border_opa(outline, 160, MAIN);
    lv_obj_set_style_radius(outline, 10, MAIN);
    // The stem ends at 310 + 32 = 342, which is 2 px inside the outline starting at 340, and has
    // only side borders, so the two shapes join into one line drawing.
    lv_obj_t *stem = cal_plain(ml.page_done_cont, 610, 310, 60, 32);
    lv_obj_set_style_border_width(stem, 3, MAIN);
    lv_obj_set_style_border_color(stem, lv_color_white(), MAIN);
    lv_obj_set_style_border_opa(stem, 160, MAIN);
    lv_obj_set_style_border_side(stem, LV_BORDER_SIDE_LEFT | LV_BORDER_SIDE_RIGHT, MAIN);
    // What the tick means, in words.
    lv_obj_t *said = cal_label(ml.page_done_cont,
                               ui_recolor_joined(lv_i18n_get_text("leveling_check_ok")).c_str(),
                               Roboto_Medium_36, 0xFFFFFF, 1000);
    // Colour marks inside the text take effect only with recolouring on; without it they would be
    // shown as ordinary characters.
    lv_label_set_recolor(said, true);
    lv_obj_align(said, LV_ALIGN_TOP_MID, 0, 430);
}

void build_pressure_page(lv_obj_t *cont) {
    ui_manual_leveling_t &ml = manual_leveling;
    ml.leveling_pressure_main = page(cont);
    lv_obj_t *pm = ml.leveling_pressure_main;
    ml.lock_2_5mm_tips_info =
        cal_label(pm, ui_recolor_joined(lv_i18n_get_text("2_5mm_lock_tips")).c_str(),
                  Roboto_Medium_36, 0xFFFFFF, 1080);
    lv_label_set_recolor(ml.lock_2_5mm_tips_info, true);
    lv_obj_align(ml.lock_2_5mm_tips_info, LV_ALIGN_TOP_MID, 0, 70);
    ml.leveling_pressure_threshold = cal_label(pm, "", Roboto_Medium_28, CAL_COLOR_GREY_TEXT, 1080);
    lv_obj_align(ml.leveling_pressure_threshold, LV_ALIGN_TOP_MID, 0, 170);
    // The line with the window and the band is a diagnostic one and stays hidden until
    // leveling_info_showup_event toggles it.
    lv_obj_add_flag(ml.leveling_pressure_threshold, LV_OBJ_FLAG_HIDDEN);

    ml.leveling_zone_page = cal_plain(pm, 0, 0, UI_SCREEN_W, UI_SCREEN_H);
    // The tiles come back in the zone order of the readings: left top, left bottom, right bottom,
    // right top. Tile i, its number and reading i therefore belong together, and the wide step can
    // pair 0 with 1 and 2 with 3.
    cal_zone_tiles(ml.leveling_zone_page, 0, 0, ml.leveling_zone);
    for (int i = 0; i < 4; ++i) {
        lv_obj_t *tile = ml.leveling_zone[i];
        // Number and unit sit in a centred row, so they stay in the middle of the tile when the
        // number gets more digits. Both stand on the bottom edge, and the padding lifts the
        // smaller unit towards the baseline of the number.
        lv_obj_t *row = cal_plain(tile, 0, 0, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(row, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_END);
        lv_obj_set_style_pad_column(row, 8, MAIN);
        lv_obj_center(row);
        ml.leveling_pressure_val[i] = cal_label(row, "0", Roboto_Bold_48, 0xFFFFFF);
        lv_obj_t *unit = cal_label(row, "N", Roboto_Medium_28, 0xFFFFFF);
        lv_obj_set_style_pad_bottom(unit, 6, MAIN);
    }
    // Legend: the three tile colours and what they mean.
    lv_obj_t *legend = cal_plain(pm, 0, 474, UI_SCREEN_W, 44);
    lv_obj_set_flex_flow(legend, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(legend, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_column(legend, 14, MAIN);
    struct Key {
        uint32_t colour;
        const char *phrase;
    };
    const Key keys[3] = {{CAL_COLOR_LESS, "less_pressure"},
                         {CAL_COLOR_FINE, "fine_pressure"},
                         {CAL_COLOR_OVER, "over_pressure"}};
    for (const Key &k : keys) {
        cal_block(legend, 0, 0, 28, 28, k.colour, 6);
        lv_obj_t *l = cal_label(legend, lv_i18n_get_text(k.phrase), Roboto_Medium_28, 0xFFFFFF);
        // With the column gap of 14 this puts 36 + 14 = 50 px between one entry's text and the
        // next colour, against 14 between a colour and its own text, so each pair reads as one.
        lv_obj_set_style_pad_right(l, 36, MAIN);
    }
}

// Runs after the page builders, because LVGL draws later children on top: the title and buttons
// must lie above full-size pages, which would otherwise cover them.
void build_chrome(lv_obj_t *cont) {
    ui_manual_leveling_t &ml = manual_leveling;
    ml.title = cal_title(cont, lv_i18n_get_text("manual_leveling"), &ml.title_underline);
    ml.btn_exit = lv_btn_create(cont);
    lv_obj_remove_style_all(ml.btn_exit);
    lv_obj_set_size(ml.btn_exit, 60, 60);
    lv_obj_set_pos(ml.btn_exit, 1180, 36);
    // 20 px more on every side make a touch area of 100 x 100 around the 60 px button.
    lv_obj_set_ext_click_area(ml.btn_exit, 20);
    lv_obj_t *x = lv_img_create(ml.btn_exit);
    lv_img_set_src(x, &leveling_close);
    lv_obj_center(x);
    lv_obj_clear_flag(x, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(ml.btn_exit, LV_OBJ_FLAG_HIDDEN);

    ml.label_page = cal_label(cont, "", Roboto_Medium_32, CAL_COLOR_GREY_TEXT);
    lv_obj_align(ml.label_page, LV_ALIGN_BOTTOM_LEFT, 64, -108);
    // Labels take no clicks by default; this one counts the taps that show the threshold line.
    lv_obj_add_flag(ml.label_page, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_ext_click_area(ml.label_page, 30);

    ml.btn_cancel = cal_button(cont, lv_i18n_get_text("Cancel"), false, 382, 106);
    ml.label_cancel = cal_button_label(ml.btn_cancel);
    lv_obj_align(ml.btn_cancel, LV_ALIGN_BOTTOM_LEFT, 228, -74);
    ml.btn_next = cal_button(cont, lv_i18n_get_text("Next"), true, 382, 106);
    ml.label_next = cal_button_label(ml.btn_next);
    lv_obj_align(ml.btn_next, LV_ALIGN_BOTTOM_RIGHT, -228, -74);
    lv_obj_t *const row[] = {ml.btn_cancel, ml.btn_next};
    cal_buttons_fit(row, 2);
}

// Only Yes carries a callback. No passes none, so that answer runs nothing here and the page stays
// as it was.
void confirm_box(const char *title, const char *info, lv_event_cb_t yes) {
    message_box_create(lv_i18n_get_text(title), lv_i18n_get_text(info), nullptr,
                       lv_i18n_get_text("No"), lv_i18n_get_text("Yes"), nullptr, yes, nullptr,
                       nullptr);
}

void leave_to_home() {
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// Where a park takes the plate: to its park height, or (the plate pressed on the LCD) lifted
// clear from where it stands.
enum class Park { AtHeight, LiftClear };

void park_move(Park how) {
    if (how == Park::LiftClear)
        motor_auto_lift("[ manual_leveling ] the lift clear", LIFT_CLEAR_MM);
    else
        motor_auto_park("[ manual_leveling ] the park", PARK_MM);
}

void *park_after_stop_thread(void *arg) {
    thread_name_set("leveling-park");
    // The stop's answer ends every move told before it: a park told earlier would count as
    // ended there, and the wizard's hold would let go while the plate still moves.
    uint64_t until = mono_ms() + STOP_ANSWER_WAIT_MS;
    while (!board_motion_settled()) {
        if (mono_ms() >= until) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ manual_leveling ] no answer to the stop; parking\n");
            break;
        }
        if (!worker_sleep_ms(10)) return nullptr;  // exiting: nothing moves any more
    }
    // The kind of park travels inside the pointer value itself, so there is no memory to free and
    // nothing that could go out of scope while the worker runs.
    park_move(Park(reinterpret_cast<intptr_t>(arg)));
    return nullptr;
}

// A park: a move under way is stopped first and the park told after the stop's answer, on a
// worker the screen's end waits for. True when that worker runs.
bool park_after_stop(Park how) {
    // With no move under way the park can be told right here. False then means that there is no
    // worker to wait for, not that the park failed.
    if (board_motion_settled()) {
        park_move(how);
        return false;
    }
    // The stop goes out before the worker starts, so what the worker waits for is the answer to a
    // stop that was already sent.
    MovementStops(1, 1, 1);
    return worker_thread_start(PARK_WORKER, park_after_stop_thread,
                               reinterpret_cast<void *>(intptr_t(how))) == 0;
}
}  // namespace

// Lets a teardown change its plan when the plate was found pressing. Without such a request `how`
// comes back unchanged; otherwise the plate is lifted clear, the move is allowed to finish, and a
// worker is named if one was started for it.
hw_end_t leveling_end_of(hw_holder_t who, hw_end_t how) {
    if (!hw_owner_lift_asked(who)) return how;
    log_printf_lvl(LOG_LEVEL_WARN, "[ leveling ] %s ended with the plate pressed: lifted %.0f mm\n",
                   hw_holder_name(who), double(LIFT_CLEAR_MM));
    if (park_after_stop(Park::LiftClear)) how.worker = PARK_WORKER;
    how.let_move_finish = true;
    return how;
}

bool leveling_hw_take(hw_holder_t from, hw_holder_t who) {
    // A direct handover is tried first, so that no one else can take the hardware between the two
    // holders. It needs `from` to be the present holder; HW_NONE skips it and goes straight to the
    // ordinary request.
    if (from != HW_NONE && hw_owner_holder() == from && hw_owner_pass(from, who, HW_DRIVES_PLATE))
        return true;
    return ui_hw_take(who, HW_DRIVES_PLATE);
}

void manual_leveling_open() {
    // The hardware comes first: when it is refused, nothing has changed yet and the user stays on
    // the present screen with the status bar in place.
    if (!leveling_hw_take(HW_NONE, HW_MANUAL_LEVELING)) return;
    status_bar_show(0);
    ui_LoadScreen(SCREEN_MANUAL_LEVELING, false, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

int manual_leveling_last_page() {
    return is_OG ? ML_LAST_PAGE_OG : ML_LAST_PAGE;
}
// Page numbers count per mode. In OG mode, pages 2 and 4 stand for the pictures 6 and 10 of the
// normal wizard, as kOgPages maps them, so compare page_index with these functions and not with
// fixed numbers.
int manual_leveling_carrier_down_page() {
    return is_OG ? 2 : 6;
}
int manual_leveling_lock_page() {
    return is_OG ? 4 : 10;
}

void manual_leveling_ui_create() {
    ui_manual_leveling_t &ml = manual_leveling;
    // Clears handles and progress of an earlier visit before anything is built. is_OG lives
    // outside the struct and is read from the configuration on the next line, before the pages use
    // it.
    ml = ui_manual_leveling_t{};
    is_OG = Config.Manual_Leveling_OG_Mode;
    g_spinbox_offset_val = 0;
    ml.screen = lv_obj_create(nullptr);
    lv_obj_set_size(ml.screen, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(ml.screen);

    // What the user sees is built on the top layer, above the screen. It is therefore no child of
    // ml.screen and does not go with it by itself; manual_leveling_event_handler ties the two
    // together.
    lv_obj_t *cont = lv_obj_create(lv_layer_top());
    lv_obj_remove_style_all(cont);
    ml.main_cont = cont;
    lv_obj_set_pos(cont, 0, 0);
    lv_obj_set_size(cont, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(cont, &_backgroundImage_1280x720, MAIN);
    lv_obj_set_style_bg_img_opa(cont, LV_OPA_COVER, MAIN);
    lv_obj_set_style_text_color(cont, lv_color_white(), MAIN);
    lv_obj_clear_flag(cont, LV_OBJ_FLAG_SCROLLABLE);

    // The order sets what lies on top: pages, then title and buttons, then the Z-offset parts. The
    // events come last because they need the widgets of all builders.
    build_first_page(cont);
    build_picture_pages(cont);
    build_motion_pages(cont);
    build_pressure_page(cont);
    build_chrome(cont);
    manual_leveling_zoffset_build(cont);
    manual_leveling_ui_event_register();
}

void manual_leveling_ui_event_register() {
    ui_manual_leveling_t &ml = manual_leveling;
    lv_obj_add_event_cb(ml.screen, manual_leveling_event_handler, LV_EVENT_ALL, nullptr);
    // The container reports only its deletion, which is the signal for the teardown; load and
    // unload events come from the screen.
    lv_obj_add_event_cb(ml.main_cont, manual_leveling_event_handler, LV_EVENT_DELETE, nullptr);
    lv_obj_add_event_cb(ml.btn_next, manual_leveling_btn_next_handler, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ml.btn_cancel, manual_leveling_btn_cancel_handler, LV_EVENT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(ml.btn_exit, manual_leveling_exit_event_handler, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ml.OG_Mode_chkbox, OG_Mode_check_event_handler, LV_EVENT_VALUE_CHANGED,
                        nullptr);
    lv_obj_add_event_cb(ml.label_page, leveling_info_showup_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ml.btn_0_1_mm, zoffset_0_1mm_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ml.btn_0_01_mm, zoffset_0_01mm_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(ml.z_offset_spinbox_btn_up, zoffset_btn_up_event, LV_EVENT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(ml.z_offset_spinbox_btn_down, zoffset_btn_down_event, LV_EVENT_CLICKED,
                        nullptr);
    lv_obj_add_event_cb(ml.z_offset_spinbox, zoffset_val_change_event, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(ml.z_offset_btn_set, zoffset_set_event, LV_EVENT_CLICKED, nullptr);
}

// Draws page `target` and makes it the current one. Returns 0, or -1 with the display and
// page_index untouched when the wizard is not built or the number is outside 0 to the last page of
// the mode.
int manual_leveling_switch_to_page(int target) {
    ui_manual_leveling_t &ml = manual_leveling;
    if (!valid(ml.main_cont)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ manual_leveling ] main_cont not created\n");
        return -1;
    }
    int last = manual_leveling_last_page();
    // The Next handler relies on this refusal: on the last page it raises page_index to one past
    // the end, the page stays as it is, and the handler takes that number as the sign to finish.
    if (target < 0 || target > last) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ manual_leveling ] invalid target_page: %d\n", target);
        return -1;
    }
    ml.page_index = target;
    log_printf_lvl(LOG_LEVEL_INFO, "[ leveling index ] %d\n", target);
    for (lv_obj_t *p :
         {ml.first_cont, ml.page_paper_cont, ml.page_remove_plate_cont, ml.page_release_cont,
          ml.page_release_2_5mm_cont, ml.page_contract_tips_cont, ml.page_lock_4mm_cont,
          ml.page_lock_plate_cont, ml.leveling_pressure_main, ml.page_detecting, ml.page_done_cont,
          ml.page_carrier_down_cont})
        set_hidden(p, true);
    // Page 4's picture wait must not outlive the page; coming back to it starts a full wait again
    // unless the release was already seen.
    if (wait_anim_done_timer) lv_timer_del(wait_anim_done_timer);
    wait_anim_done_timer = nullptr;

    char counter[16] = "";
    if (target >= 1) snprintf(counter, sizeof counter, "%d/%d", target, last);
    cal_label_set(ml.label_page, counter);

    // From here to the label of Next the common look is restored, so each case below states only
    // what differs. A new change made in a case needs its counterpart here, or it would carry over
    // to the next page, as the Yes and No of page 9 would.
    set_hidden(ml.title, false);
    set_hidden(ml.title_underline, false);
    set_hidden(ml.btn_exit, false);
    set_hidden(ml.btn_cancel, false);
    set_button_text(ml.label_cancel, "previous");
    lv_obj_align(ml.btn_next, LV_ALIGN_BOTTOM_RIGHT, -228, -74);
    lv_obj_clear_state(ml.btn_next, LV_STATE_DISABLED);
    set_hidden(ml.btn_next, false);
    set_button_text(ml.label_next, "Next");

    auto hide_title = [&] {
        set_hidden(ml.title, true);
        set_hidden(ml.title_underline, true);
    };
    auto next_centred = [&] {
        set_hidden(ml.btn_cancel, true);
        lv_obj_align(ml.btn_next, LV_ALIGN_BOTTOM_MID, 0, -74);
    };
    // OG numbers become normal ones here, for example OG page 3 becomes 8, the pressure page. The
    // range check above keeps the index inside the table.
    int normal = is_OG ? kOgPages[target] : target;
    switch (normal) {
        case 0:
            set_hidden(ml.first_cont, false);
            set_button_text(ml.label_cancel, "Cancel");
            set_hidden(ml.btn_exit, true);
            break;
        case 1:
            set_hidden(ml.page_paper_cont, false);
            cal_label_set(
                ml.page_put_paper_info,
                lv_i18n_get_text(is_OG ? "OG_Put_Paper_Tips" : "smart_leveling_put_paper_tips"));
            break;
        case 2:
            set_hidden(ml.page_remove_plate_cont, false);
            break;
        case 3:
            set_hidden(ml.page_release_cont, false);
            break;
        case 4:
            set_hidden(ml.page_release_2_5mm_cont, false);
            // Only the first visit has to sit through the 4 s; after that release_anim_seen leaves
            // Next on from the start.
            if (!ml.release_anim_seen) {
                lv_obj_add_state(ml.btn_next, LV_STATE_DISABLED);
                wait_anim_done_timer =
                    lv_timer_create(wait_release_2_5mm_img_done_timer, RELEASE_WAIT_MS, nullptr);
                lv_timer_set_repeat_count(wait_anim_done_timer, 1);
            }
            break;
        case 5:
            set_hidden(ml.page_lock_plate_cont, false);
            break;
        case 6:
            set_hidden(ml.page_carrier_down_cont, false);
            // There is nothing to press but the exit while the plate moves; wait_for_Z_axis_zero
            // changes the page once homing is done.
            set_hidden(ml.btn_cancel, true);
            set_hidden(ml.btn_next, true);
            if (lv_obj_t *carrier = lv_obj_get_child(ml.page_carrier_down_img, -1))
                cal_art_carrier_lower(carrier);
            break;
        case 7: {
            static const char *const kIds[3] = {"light_contact_tips_1", "light_contact_tips_2",
                                                "light_contact_tips_3"};
            set_spans(kIds);
            set_hidden(ml.page_contract_tips_cont, false);
            contact_anim_start(0);
            hide_title();
            next_centred();
            break;
        }
        case 8:
            set_hidden(ml.leveling_pressure_main, false);
            hide_title();
            if (is_OG) {
                set_hidden(ml.lock_2_5mm_tips_info, true);
                next_centred();
            }
            break;
        case 9: {
            static const char *const kIds[3] = {"check_contact_tips_1", "check_contact_tips_2",
                                                "check_contact_tips_3"};
            set_spans(kIds);
            set_hidden(ml.page_contract_tips_cont, false);
            contact_anim_start(2);
            hide_title();
            // The buttons keep their handlers and only change their words: Yes goes on to page 10,
            // No goes back to page 8 to adjust the screws again.
            set_button_text(ml.label_cancel, "No");
            set_button_text(ml.label_next, "Yes");
            break;
        }
        case 10:
            set_hidden(ml.page_lock_4mm_cont, false);
            hide_title();
            if (is_OG) next_centred();
            break;
        case 11:
            set_hidden(ml.page_detecting, false);
            hide_title();
            // No button is left while the board checks, not even the exit;
            // ui_manual_leveling_detect_done_shade brings up the last page.
            set_hidden(ml.btn_cancel, true);
            set_hidden(ml.btn_exit, true);
            set_hidden(ml.btn_next, true);
            break;
        case 12:
            set_hidden(ml.page_done_cont, false);
            hide_title();
            // On the last page the Cancel button opens the Z-offset dialog, and Next ends the
            // wizard.
            set_button_text(ml.label_cancel, "Z-Offset");
            set_button_text(ml.label_next, "Done_Leveling");
            break;
        default:
            break;
    }
    // The page's texts on its buttons: one size for the two that show.
    std::vector<lv_obj_t *> row;
    // Only buttons on show are fitted together, so the long text of a hidden one does not make the
    // other smaller. On the pages that hide both, the row is empty.
    for (lv_obj_t *b : {ml.btn_cancel, ml.btn_next})
        if (valid(b) && !lv_obj_has_flag(b, LV_OBJ_FLAG_HIDDEN)) row.push_back(b);
    cal_buttons_fit(row.data(), int(row.size()));
    return 0;
}

void manual_leveling_ui_destroy() {
    ui_manual_leveling_t &ml = manual_leveling;
    // The struct is cleared at the end, so main_cont is null afterwards and a second call stops
    // here.
    if (!valid(ml.main_cont)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ manual_leveling ] destroy\n");
    status_bar_show(1);
    status_bar_opa(255);
    // The timers end first, because their callbacks use the widgets and the progress that are
    // about to go.
    leveling_pressure_stop();
    // Nothing the wizard waited for may act once it is gone (no move, no screen load).
    leveling_waits_stop();
    hw_owner_end(
        HW_MANUAL_LEVELING,
        leveling_end_of(HW_MANUAL_LEVELING, {ml.park_waits ? PARK_WORKER : nullptr, ml.parked}));
    // Cleared last: the hand-back just above still needs park_waits and parked. From here on the
    // wizard's handles no longer point at deleted widgets.
    ml = ui_manual_leveling_t{};
}

// The page change is passed to ui_dispatch instead of being done on the spot, and the last page is
// worked out when it runs. If the wizard is gone by then, manual_leveling_switch_to_page finds no
// container and returns -1.
void ui_manual_leveling_detect_done_shade() {
    ui_dispatch([] {
        int done = manual_leveling_last_page();
        manual_leveling.page_index = done;
        manual_leveling_switch_to_page(done);
    });
}

void manual_leveling_btn_next_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_manual_leveling_t &ml = manual_leveling;
    // The page after the lock page starts the board's check, so the user first confirms that the
    // screws are tight. page_index stays until Yes is chosen; the confirm handler then raises it.
    if (ml.page_index == manual_leveling_lock_page()) {
        confirm_box("Notice", "check_torque_screw_tightened",
                    manual_leveling_next_confirm_event_handler);
        return;
    }
    ++ml.page_index;
    manual_leveling_switch_to_page(ml.page_index);
    if (ml.page_index == manual_leveling_carrier_down_page()) {
        // Starts the chain of waits that leads off this page: set zero, then homing, then the next
        // page without any press of a button.
        SetZero(2, 2, 2);
        leveling_set_zero_wait_start();
    } else if (ml.page_index == manual_leveling_lock_page()) {
        // Tightening the lock screws needs no more pressure runs; this is reached going from page
        // 9 to 10, or from 3 to 4 in OG mode.
        leveling_pressure_stop();
    } else if (ml.page_index == manual_leveling_last_page() + 1) {
        if (Config.first_use == 3) Configuration_set_first_use(4);
        motor_auto_park("[ manual_leveling ] the park at the end", PARK_MM);
        // Marks the park as wanted before the screen changes, so that the teardown hands the
        // hardware back with the move still allowed to finish.
        ml.parked = true;
        leave_to_home();
    }
}

void manual_leveling_next_confirm_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_manual_leveling_t &ml = manual_leveling;
    // The confirmation box may still be open when the wizard is already gone.
    if (!valid(ml.main_cont)) return;
    ++ml.page_index;
    manual_leveling_switch_to_page(ml.page_index);
    // The check is started after the page is drawn, so its result meets a wizard that already
    // shows the detecting page.
    auto_leveling_sw(1, 2500);
}

// One button with three meanings: on the last page it opens the Z-offset dialog, on the first it
// stops all movement and leaves, and in between it goes one page back.
void manual_leveling_btn_cancel_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    ui_manual_leveling_t &ml = manual_leveling;
    if (ml.page_index == manual_leveling_last_page()) {
        set_hidden(ml.z_offset_shade, false);
        return;
    }
    if (ml.page_index == 0) {
        status_bar_show(1);
        MovementStops(1, 1, 1);
        // Leaving the guide's levelling step ends the guide; saved so a restart does not
        // send the user back to its first step.
        if (Config.first_use == 3) Configuration_set_first_use(0);
        leave_to_home();
        return;
    }
    --ml.page_index;
    manual_leveling_switch_to_page(ml.page_index);
}

void manual_leveling_exit_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    confirm_box("cancel_manual_leveling", "manual_leveling_cancel_info",
                manual_leveling_exit_confirm_event_handler);
}

void manual_leveling_exit_confirm_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (Config.first_use == 3) Configuration_set_first_use(0);
    ui_manual_leveling_t &ml = manual_leveling;
    // Both marks are set before the home screen loads. When park_after_stop started a worker,
    // park_waits makes the teardown name it, so the hardware is not given away while the stop is
    // still unanswered.
    ml.parked = true;
    ml.park_waits = park_after_stop(Park::AtHeight);
    leave_to_home();
}

void OG_Mode_check_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    is_OG = lv_obj_has_state(lv_event_get_target(e), LV_STATE_CHECKED);
    // Returns when nothing changed, which spares a write of the configuration. Page 0 is the same
    // in both modes, so the switch needs no redraw; the page count and order follow from the next
    // press.
    if (is_OG == Config.Manual_Leveling_OG_Mode) return;
    Config.Manual_Leveling_OG_Mode = is_OG;
    // A failed write is only logged: the chosen mode still holds for the running program, but is
    // not kept for the next start.
    if (Configuration_write() != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ Manual Leveling ] Failed to save OG mode state\n");
}

// Either object may be deleted first. If the screen goes, it deletes the container, whose own
// delete event runs the teardown; if the container goes first, the teardown clears the struct, so
// the screen's later event matches nothing and deletes nothing twice.
void manual_leveling_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t *target = lv_event_get_target(e);
    if (code == LV_EVENT_SCREEN_LOADED) {
        ForeignMatter_Detection_Sw(1);
    } else if (code == LV_EVENT_SCREEN_UNLOADED) {
        ForeignMatter_Detection_Sw(0);
    } else if (code == LV_EVENT_DELETE) {
        // The registry deletes the screen; the container on the top layer goes with it.
        if (target == manual_leveling.main_cont)
            manual_leveling_ui_destroy();
        else if (target == manual_leveling.screen && valid(manual_leveling.main_cont))
            lv_obj_del(manual_leveling.main_cont);
    }
}
