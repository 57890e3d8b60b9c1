// The first-print wizard (see the header). It sits on the top layer over the home page while
// the first-use guide waits for its test print (`Config.first_use` 4); Skip ends the guide (0),
// and so does the test print once it has run to its end or the user stopped it. Until Print has
// the printer the wizard keeps the test print's path to itself: the print's record may be
// another print's.
#include "printing/first_print_wizard.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/log.h"
#include "core/config.h"
#include "files/preview_img.h"
#include "files/print_handoff.h"       // print_start_guide_test
#include "machine/print/print_file.h"  // VXM_Main_GetPreviewBig
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_status.h"  // zvq_dlp_print_is_active
#include "pictures.h"
#include "printing/ui_mainpage.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/value_text.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/beeper.h"
#include "ui/ui_pictures.h"  // Tremmix_preview
#include "ui/ui_record.h"

// Leads the user from a choice of resin through two instruction steps to a start page, whose Print
// button starts the matching file. first_print_wizard_create builds the objects hidden,
// first_print_wizard_register then binds the handlers to them, and first_print_wizard_show resets
// the choice and brings the wizard up. The handlers work together through shared state:
// g_tremmix_resin_select picks the file, guider_ui.Tremmix_step holds the instruction step, and
// g_ui_mainpage holds the objects. Moving between pages only hides and shows objects; none is
// created or deleted on the way.
int g_tremmix_resin_select = 0;
// The index is the tile's number. Each name is both the tile's label and a part of the file name,
// so changing one here also changes which file is opened.
const char *const g_Tremmix_resin_name[3] = {"Ovel Q5X", "TVK", "Velitrane"};

namespace {
using ui_obj::valid;

constexpr uint32_t kTileGrey = 0x929BA5;
constexpr lv_coord_t kTileW = 317, kTileH = 233, kTileGap = 28, kTileY = 240;
constexpr const char kFirstPrintDir[] =
    "/mnt/firstprint";  // logical path: the reader applies the root
// The test print the start page names.
char s_test_print[256];

// Read anew from g_ui_mainpage at each call, so the list follows the current objects; the order
// matches the indexes of g_Tremmix_resin_name.
std::array<lv_obj_t *, 3> tiles() {
    const ui_mainpage_t &u = g_ui_mainpage;
    return {u.screen_btn_resin_1, u.screen_btn_resin_2, u.screen_btn_resin_3};
}

void hide(lv_obj_t *o) {
    if (valid(o)) lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
}

void show(lv_obj_t *o) {
    if (valid(o)) lv_obj_clear_flag(o, LV_OBJ_FLAG_HIDDEN);
}

// Writes the logical path of the chosen resin's file. Index 1 gives
// "/mnt/firstprint/Tremmix_TVK.vxm"; an index outside 0 to 2 falls back to the first resin, so the
// name table is never read past its ends. snprintf cuts a path that does not fit and still
// terminates it.
void test_print_path(char *out, size_t size) {
    int i = g_tremmix_resin_select;
    if (i < 0 || i > 2) i = 0;
    snprintf(out, size, "%s/Tremmix_%s.vxm", kFirstPrintDir, g_Tremmix_resin_name[i]);
}

// Makes a button with an empty centred label. The caller places the button, and
// first_print_wizard_language_text_update fills in the text. A primary button is solid orange; the
// other kind is white at opacity 51 of 255, which is 20 percent.
lv_obj_t *wizard_button(lv_obj_t *parent, lv_obj_t **label, bool primary) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_add_style(b, &guider_ui.first_use_btn_style, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    if (primary) {
        lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    } else {
        lv_obj_set_style_bg_color(b, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(b, 51, LV_PART_MAIN);
    }
    *label = lv_label_create(b);
    // The dotted mode needs a fixed width: a translation wider than 360 pixels ends in dots
    // instead of running over the button's edge.
    lv_obj_set_width(*label, 360);
    lv_label_set_long_mode(*label, LV_LABEL_LONG_DOT);
    lv_obj_set_style_text_align(*label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_center(*label);
    return b;
}

// Builds tile `i` (0 to 2). The picture is created first and the name second, which makes the name
// child 1; resin_btn_event_handler fetches it by that number, so another child must not be put in
// before it.
lv_obj_t *resin_tile(lv_obj_t *parent, int i, lv_obj_t **img, lv_obj_t **label) {
    static const lv_img_dsc_t *const pictures[3] = {&resin_pic_1, &resin_pic_2, &resin_pic_3};
    lv_obj_t *t = ui_plain_obj(parent);
    lv_obj_set_size(t, kTileW, kTileH);
    // Tile 1 is centred and its neighbours stand one tile width plus one gap, 345 pixels, to
    // either side. On a screen 1280 wide the tiles start at 136, 481 and 826.
    lv_obj_set_pos(t, (UI_SCREEN_W - kTileW) / 2 + (i - 1) * (kTileW + kTileGap), kTileY);
    lv_obj_add_flag(t, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_style_radius(t, 40, LV_PART_MAIN);
    lv_obj_set_style_bg_color(t, lv_color_hex(kTileGrey), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(t, 51, LV_PART_MAIN);
    lv_obj_set_style_border_color(t, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_border_width(t, 0, LV_PART_MAIN);
    // This border belongs to the checked state alone, so setting or clearing LV_STATE_CHECKED is
    // all it takes to mark or unmark a tile.
    lv_obj_set_style_border_width(t, 4, LV_PART_MAIN | LV_STATE_CHECKED);
    // The chosen tile's border takes no room from its content: picture and name stay where the
    // other tiles have theirs.
    lv_obj_set_style_pad_all(t, -4, LV_PART_MAIN | LV_STATE_CHECKED);
    *img = lv_img_create(t);
    lv_img_set_src(*img, pictures[i]);
    lv_obj_align(*img, LV_ALIGN_TOP_MID, 0, 26);
    *label = ui_text_label(t, g_Tremmix_resin_name[i], Roboto_Bold_36, 0xFFFFFF);
    lv_obj_align(*label, LV_ALIGN_BOTTOM_MID, 0, -24);
    return t;
}

// Fills the wizard's own container with the title, the three tiles, Skip (screen_btn_15) and Next
// (screen_btn_14). The title and hint stay empty here and get their text from the language update.
void build_resin_page(ui_mainpage_t &u) {
    lv_obj_t *c = u.screen_cont_Print_Tremmix;
    u.screen_label_Resin_Select_title = ui_text_label(c, "", Roboto_Bold_48, 0xFFFFFF);
    lv_obj_set_width(u.screen_label_Resin_Select_title, 1100);
    lv_obj_set_style_text_align(u.screen_label_Resin_Select_title, LV_TEXT_ALIGN_CENTER,
                                LV_PART_MAIN);
    // Title and underline where the other first-use pages have theirs.
    lv_obj_align(u.screen_label_Resin_Select_title, LV_ALIGN_TOP_MID, 0, 48);
    lv_obj_t *underline = ui_plain_obj(c);
    lv_obj_set_size(underline, 133, 13);
    lv_obj_align(underline, LV_ALIGN_TOP_MID, 0, 144);
    lv_obj_set_style_bg_color(underline, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(underline, LV_OPA_COVER, LV_PART_MAIN);
    u.screen_label_Resin_Select_info = ui_text_label(c, "", Roboto_Medium_28, UI_COLOR_TIPS);
    lv_obj_set_width(u.screen_label_Resin_Select_info, 1100);
    lv_label_set_long_mode(u.screen_label_Resin_Select_info, LV_LABEL_LONG_DOT);
    lv_obj_set_style_text_align(u.screen_label_Resin_Select_info, LV_TEXT_ALIGN_CENTER,
                                LV_PART_MAIN);
    lv_obj_align(u.screen_label_Resin_Select_info, LV_ALIGN_TOP_MID, 0, 182);

    u.screen_btn_resin_1 = resin_tile(c, 0, &u.screen_img_resin_1, &u.screen_label_resin_1);
    u.screen_btn_resin_2 = resin_tile(c, 1, &u.screen_img_resin_2, &u.screen_label_resin_2);
    u.screen_btn_resin_3 = resin_tile(c, 2, &u.screen_img_resin_3, &u.screen_label_resin_3);

    u.screen_btn_15 = wizard_button(c, &u.screen_btn_15_label, false);
    lv_obj_align(u.screen_btn_15, LV_ALIGN_BOTTOM_LEFT, 120, -50);
    u.screen_btn_14 = wizard_button(c, &u.screen_btn_14_label, true);
    lv_obj_align(u.screen_btn_14, LV_ALIGN_BOTTOM_RIGHT, -120, -50);
    // The button's orange is set for the default state, so the greyed look needs its own colours
    // for the disabled state.
    lv_obj_set_style_bg_color(u.screen_btn_14, lv_color_hex(kTileGrey),
                              LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_text_color(u.screen_btn_14, lv_color_hex(0xC8CDD3),
                                LV_PART_MAIN | LV_STATE_DISABLED);
    // Next stays disabled until a tile is clicked; resin_btn_event_handler enables it, and
    // first_print_wizard_show disables it again for a new showing.
    lv_obj_add_state(u.screen_btn_14, LV_STATE_DISABLED);
}

// Builds the start page as a full-screen child of the wizard's container. It is created after the
// resin page's objects and so lies above them: showing it covers the tiles, and hiding it uncovers
// them with the choice still marked.
void build_start_page(ui_mainpage_t &u) {
    u.screen_cont_15 = ui_plain_obj(u.screen_cont_Print_Tremmix);
    lv_obj_set_size(u.screen_cont_15, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(u.screen_cont_15, &_backgroundImage_1280x720, LV_PART_MAIN);
    lv_obj_add_flag(u.screen_cont_15, LV_OBJ_FLAG_HIDDEN);
    u.screen_cont_16 = ui_plain_obj(u.screen_cont_15);
    lv_obj_set_size(u.screen_cont_16, 920, 400);
    lv_obj_center(u.screen_cont_16);
    lv_obj_set_style_radius(u.screen_cont_16, 26, LV_PART_MAIN);
    lv_obj_set_style_bg_color(u.screen_cont_16, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(u.screen_cont_16, LV_OPA_COVER, LV_PART_MAIN);

    lv_obj_t *block = ui_plain_obj(u.screen_cont_16);
    lv_obj_set_pos(block, 46, 50);
    lv_obj_set_size(block, PREVIEW_IMG_W, PREVIEW_IMG_H);  // the picture's size: no bands
    lv_obj_set_style_radius(block, 13, LV_PART_MAIN);
    // Without the clipping, the square corners of the picture would stick out over the block's
    // rounded ones.
    lv_obj_set_style_clip_corner(block, true, LV_PART_MAIN);
    lv_obj_set_style_bg_color(block, lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(block, LV_OPA_COVER, LV_PART_MAIN);
    u.screen_img_5 = lv_img_create(block);
    lv_img_set_src(u.screen_img_5, &Tremmix_preview);
    lv_obj_center(u.screen_img_5);

    u.screen_label_File_Location =
        ui_text_label(u.screen_cont_16, "", Roboto_Medium_28, UI_COLOR_TIPS);
    lv_obj_set_pos(u.screen_label_File_Location, 486, 50);
    lv_obj_set_width(u.screen_label_File_Location, 400);
    // The name here stands for no choice yet; a click on a tile replaces it with the name of that
    // resin's file.
    u.screen_label_72 = ui_text_label(u.screen_cont_16, "Tremmix.vxm", Roboto_Bold_36, 0xFFFFFF);
    lv_obj_set_pos(u.screen_label_72, 486, 150);
    lv_obj_set_width(u.screen_label_72, 400);
    lv_label_set_long_mode(u.screen_label_72, LV_LABEL_LONG_WRAP);
    u.btn_tremmix_print_start =
        wizard_button(u.screen_cont_16, &u.btn_tremmix_print_start_label, true);
    lv_obj_align(u.btn_tremmix_print_start, LV_ALIGN_BOTTOM_LEFT, 486, -42);
    // The way back to the instructions, where the resin page's Skip stands; the card moves up
    // to leave it room.
    lv_obj_align(u.screen_cont_16, LV_ALIGN_CENTER, 0, -40);
    u.btn_tremmix_start_back =
        wizard_button(u.screen_cont_15, &u.btn_tremmix_start_back_label, false);
    lv_obj_align(u.btn_tremmix_start_back, LV_ALIGN_BOTTOM_LEFT, 120, -50);
}

// Builds the instruction box on a shade. It is the last child of the wizard's container, so it
// covers both the resin page and the start page. One box serves both steps: instruction() changes
// its picture and text instead of switching between two boxes.
void build_overlay(ui_mainpage_t &u) {
    u.Tremmix_shade = lv_obj_create(u.screen_cont_Print_Tremmix);
    lv_obj_add_style(u.Tremmix_shade, &guider_ui.shade_style, LV_PART_MAIN);
    lv_obj_clear_flag(u.Tremmix_shade, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(u.Tremmix_shade, LV_OBJ_FLAG_HIDDEN);
    u.Tremmix_cont = lv_obj_create(u.Tremmix_shade);
    lv_obj_add_style(u.Tremmix_cont, &guider_ui.mes_box_bg_style, LV_PART_MAIN);
    lv_obj_clear_flag(u.Tremmix_cont, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_center(u.Tremmix_cont);
    u.Tremmix_img = lv_img_create(u.Tremmix_cont);
    lv_img_set_src(u.Tremmix_img, &put_sink);
    lv_obj_set_pos(u.Tremmix_img, 43, 43);
    lv_obj_set_style_radius(u.Tremmix_img, 26, LV_PART_MAIN);
    lv_obj_set_style_clip_corner(u.Tremmix_img, true, LV_PART_MAIN);
    u.Tremmix_title = ui_text_label(u.Tremmix_cont, "", Roboto_Bold_48, 0xFFFFFF);
    lv_obj_set_pos(u.Tremmix_title, 405, 43);
    lv_obj_set_width(u.Tremmix_title, 586);
    lv_label_set_long_mode(u.Tremmix_title, LV_LABEL_LONG_DOT);
    u.Tremmix_info = ui_text_label(u.Tremmix_cont, "", Roboto_Medium_32, 0xFFFFFF);
    lv_obj_set_pos(u.Tremmix_info, 405, 125);
    lv_obj_set_size(u.Tremmix_info, 586, 213);
    lv_label_set_long_mode(u.Tremmix_info, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(u.Tremmix_info, LV_TEXT_ALIGN_LEFT, LV_PART_MAIN);
    u.Tremmix_btn_back = wizard_button(u.Tremmix_cont, &u.Tremmix_btn_back_label, false);
    lv_obj_align(u.Tremmix_btn_back, LV_ALIGN_BOTTOM_LEFT, 100, -54);
    u.Tremmix_btn_next = wizard_button(u.Tremmix_cont, &u.Tremmix_btn_next_label, true);
    lv_obj_align(u.Tremmix_btn_next, LV_ALIGN_BOTTOM_RIGHT, -100, -54);
}

// Switches the box to a step: 0 shows put_sink with sentence_24, any other value shows
// resin_minmax with sentence_25. Visibility is left to the caller. The step is stored because
// Next, Back and the language update all depend on it.
void instruction(int step) {
    ui_mainpage_t &u = g_ui_mainpage;
    guider_ui.Tremmix_step = step;
    if (valid(u.Tremmix_img)) lv_img_set_src(u.Tremmix_img, step == 0 ? &put_sink : &resin_minmax);
    if (valid(u.Tremmix_info))
        lv_label_set_text(u.Tremmix_info,
                          lv_i18n_get_text(step == 0 ? "sentence_24" : "sentence_25"));
}

// The handlers are bound to LV_EVENT_ALL, so each one starts with this test; without it they would
// also act on presses, releases and drawing events.
bool clicked(lv_event_t *e) {
    return lv_event_get_code(e) == LV_EVENT_CLICKED;
}

// The boxes already open beside `wizard` go back above it, in their order: one that asks to act
// on the printer (a fault after the test print) keeps its button within reach.
void raise_open_boxes(lv_obj_t *wizard) {
    lv_obj_t *layer = lv_obj_get_parent(wizard);
    // One place per message box slot, so the loop below cannot overfill it as long as
    // guider_ui.msgbox has UI_MSGBOX_SLOTS entries.
    std::array<lv_obj_t *, UI_MSGBOX_SLOTS> shades{};
    size_t n = 0;
    for (const ui_msgbox_t &m : guider_ui.msgbox)
        if (valid(m.box_shade) && lv_obj_get_parent(m.box_shade) == layer)
            shades[n++] = m.box_shade;
    // Each move to the foreground changes the indexes, so the order is settled before the first
    // move. Boxes at indexes 2 and 5 are moved in that order, and the one from 5 ends on top
    // again.
    std::sort(shades.begin(), shades.begin() + n,
              [](lv_obj_t *a, lv_obj_t *b) { return lv_obj_get_index(a) < lv_obj_get_index(b); });
    for (size_t i = 0; i < n; ++i) lv_obj_move_foreground(shades[i]);
}

// The test print's big preview into the shared preview picture (the printing screen's).
void load_test_print_preview(const char *path) {
    if (zvq_dlp_print_is_active()) return;  // the shared preview belongs to the running print
    if (!G_Preview_Reader.Open(path, &G_Preview_Reader)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ Tremmix ] preview of %s: open failed\n", path);
        return;
    }
    // The preview picture is filled only when this read returns 0. The reader is closed after
    // success and failure alike; a failed open has returned before this point.
    int rc = VXM_Main_GetPreviewBig(&G_Preview_Reader);
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ Tremmix ] 载入首印档预览: %s\n", path);
    if (rc == 0) preview_img_fill();
    G_Preview_Reader.Close(&G_Preview_Reader);
}
}  // namespace

// Makes the three tiles act as one choice: the clicked tile is checked and the others are
// unchecked. It then enables Next and puts the file's name on the start page.
void resin_btn_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    beep();  // the tiles are plain objects, which the toolkit does not beep for
    // The current target is the object the handler is bound to, the tile itself, which is what the
    // comparison with tiles() and the child lookup below rely on.
    lv_obj_t *target = lv_event_get_current_target(e);
    const auto t = tiles();
    for (int i = 0; i < 3; ++i) {
        if (!valid(t[i])) continue;
        if (t[i] == target) {
            g_tremmix_resin_select = i;
            lv_obj_add_state(t[i], LV_STATE_CHECKED);
        } else {
            lv_obj_clear_state(t[i], LV_STATE_CHECKED);
        }
    }
    ui_mainpage_t &u = g_ui_mainpage;
    if (valid(u.screen_btn_14) && lv_obj_has_state(u.screen_btn_14, LV_STATE_DISABLED))
        lv_obj_clear_state(u.screen_btn_14, LV_STATE_DISABLED);
    // Child 1 is the name label made by resin_tile. Its text comes from g_Tremmix_resin_name and
    // is not translated, so the name shown, such as "Tremmix_TVK.vxm", agrees with the one
    // test_print_path builds.
    lv_obj_t *name = lv_obj_get_child(target, 1);
    if (valid(u.screen_label_72) && name)
        lv_label_set_text_fmt(u.screen_label_72, "Tremmix_%s.vxm", lv_label_get_text(name));
}

// Opens the instructions over the resin page, from the first step each time, whatever step an
// earlier visit ended on.
void screen_btn_14_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    instruction(0);
    show(g_ui_mainpage.Tremmix_shade);
}

// The first click leads to the second instruction, the next one to the start page.
void Tremmix_mes_box_next_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    if (guider_ui.Tremmix_step == 0) {
        instruction(1);
        return;
    }
    ui_mainpage_t &u = g_ui_mainpage;
    hide(u.Tremmix_shade);
    show(u.screen_cont_15);
    // The path is built only now, when the resin can no longer change without going back through
    // the tiles. It goes into s_test_print, not printFilePath, because looking at the start page
    // does not yet claim the printer.
    test_print_path(s_test_print, sizeof s_test_print);
    load_test_print_preview(s_test_print);
}

// Goes back one step: from the second instruction to the first, and from the first to the resin
// page, where the chosen tile stays marked and Next stays enabled.
void Tremmix_mes_box_back_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    if (guider_ui.Tremmix_step == 0)
        hide(g_ui_mainpage.Tremmix_shade);
    else
        instruction(0);
}

// Leaves the wizard without printing. The status bar is brought back at full opacity (255), and
// storing 0 as the first-use step ends the guide.
void screen_btn_15_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    log_printf_lvl(LOG_LEVEL_INFO, "[ Tremmix ] first print skipped\n");
    hide(g_ui_mainpage.screen_cont_Print_Tremmix);
    status_bar_show(1);
    status_bar_opa(255);
    Configuration_set_first_use(0);
}

void btn_print_start_Tremmix_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    // This check comes before any change: when the start is refused, printFilePath and
    // g_print_type keep their values, the wizard stays open, and a box built from the current
    // holder is shown.
    if (!print_start_accept("the first-use guide")) {
        hw_busy_box(hw_owner_holder());
        return;
    }
    ui_mainpage_t &u = g_ui_mainpage;
    // The path is built again from the chosen index, straight into the record the print uses. This
    // must stay after the acceptance above, as the record may describe another print until then.
    test_print_path(printFilePath, sizeof printFilePath);
    // A stick print's source must not carry over: the test print is on local storage.
    g_print_type = 0;
    hide(u.screen_cont_Print_Tremmix);
    hide(u.screen_cont_15);
    hide(u.Tremmix_shade);
    log_printf_lvl(LOG_LEVEL_INFO, "[ Tremmix ] first print: %s\n", printFilePath);
    // The guide's own test print: its completion page leads through the guide's last pages. The
    // guide stays at this step until the print has ended (print_complete.cpp, ui_printing.cpp).
    print_start_guide_test();
}

// Returns from the start page to the second instruction, the page Next was pressed on. The resin
// choice is not touched.
void btn_start_back_Tremmix_event_handler(lv_event_t *e) {
    if (!clicked(e)) return;
    ui_mainpage_t &u = g_ui_mainpage;
    hide(u.screen_cont_15);
    instruction(1);
    show(u.Tremmix_shade);
}

void first_print_wizard_create() {
    ui_mainpage_t &u = g_ui_mainpage;
    // Without a display nothing can be created, so the function ends before the first object.
    if (!lv_disp_get_default()) return;
    u.screen_cont_Print_Tremmix = ui_plain_obj(lv_layer_top());
    lv_obj_set_size(u.screen_cont_Print_Tremmix, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(u.screen_cont_Print_Tremmix, &_backgroundImage_1280x720,
                                LV_PART_MAIN);
    lv_obj_add_flag(u.screen_cont_Print_Tremmix, LV_OBJ_FLAG_CLICKABLE);  // nothing reaches below
    lv_obj_add_flag(u.screen_cont_Print_Tremmix, LV_OBJ_FLAG_HIDDEN);
    // The order of these three calls sets the stacking: resin page lowest, start page above it,
    // instruction box on top.
    build_resin_page(u);
    build_start_page(u);
    build_overlay(u);
    // Has to come after the builders, because they leave the translated labels empty and this call
    // fills them.
    first_print_wizard_language_text_update();
}

// Call once after first_print_wizard_create: objects that do not exist yet are passed over and
// would stay without a handler, and a second call would add each handler again, so one click would
// run it twice.
void first_print_wizard_register() {
    ui_mainpage_t &u = g_ui_mainpage;
    const auto t = tiles();
    for (int i = 0; i < 3; ++i)
        if (valid(t[i])) lv_obj_add_event_cb(t[i], resin_btn_event_handler, LV_EVENT_ALL, nullptr);
    const std::pair<lv_obj_t *, lv_event_cb_t> bindings[] = {
        {u.screen_btn_14, screen_btn_14_event_handler},
        {u.screen_btn_15, screen_btn_15_event_handler},
        {u.Tremmix_btn_next, Tremmix_mes_box_next_event_handler},
        {u.Tremmix_btn_back, Tremmix_mes_box_back_event_handler},
        {u.btn_tremmix_print_start, btn_print_start_Tremmix_event_handler},
        {u.btn_tremmix_start_back, btn_start_back_Tremmix_event_handler},
    };
    for (const auto &[obj, cb] : bindings)
        if (valid(obj)) lv_obj_add_event_cb(obj, cb, LV_EVENT_ALL, nullptr);
}

// Puts the wizard back to its first page with nothing chosen: no tile marked, Next disabled, the
// neutral file name, and the start page and instruction box hidden. It does nothing when the
// wizard was never built.
void first_print_wizard_show() {
    ui_mainpage_t &u = g_ui_mainpage;
    if (!valid(u.screen_cont_Print_Tremmix)) return;
    // The resin shown chosen is the one printed: a new showing starts with none chosen.
    g_tremmix_resin_select = 0;
    const auto t = tiles();
    for (int i = 0; i < 3; ++i)
        if (valid(t[i])) lv_obj_clear_state(t[i], LV_STATE_CHECKED);
    if (valid(u.screen_btn_14)) lv_obj_add_state(u.screen_btn_14, LV_STATE_DISABLED);
    if (valid(u.screen_label_72)) lv_label_set_text(u.screen_label_72, "Tremmix.vxm");
    hide(u.screen_cont_15);
    hide(u.Tremmix_shade);
    show(u.screen_cont_Print_Tremmix);
    // Moving the wizard to the front also covers any open message box, so raise_open_boxes has to
    // follow; in the reverse order the boxes would end up beneath it.
    lv_obj_move_foreground(u.screen_cont_Print_Tremmix);
    raise_open_boxes(u.screen_cont_Print_Tremmix);
    log_printf_lvl(LOG_LEVEL_INFO, "[ Tremmix ] first-print wizard shown\n");
}

// Takes the wizard off the screen without ending the guide: the first-use setting is not written,
// unlike with Skip. A call while it is already hidden returns early and logs nothing.
void first_print_wizard_hide() {
    ui_mainpage_t &u = g_ui_mainpage;
    if (!valid(u.screen_cont_Print_Tremmix) ||
        lv_obj_has_flag(u.screen_cont_Print_Tremmix, LV_OBJ_FLAG_HIDDEN))
        return;
    hide(u.screen_cont_Print_Tremmix);
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ Tremmix ] first-print wizard hidden: the home page is left\n");
}

// Sets the translated texts again, on creation and whenever the language changes. The instruction
// text is chosen by the current step, so a change made during the second instruction does not
// bring back the first. Resin and file names are not translated and are left alone.
void first_print_wizard_language_text_update() {
    ui_mainpage_t &u = g_ui_mainpage;
    auto set = [](lv_obj_t *label, const char *phrase) {
        if (valid(label)) lv_label_set_text(label, lv_i18n_get_text(phrase));
    };
    set(u.Tremmix_title, "sentence_1");
    set(u.screen_label_Resin_Select_title, "sentence_1");
    set(u.Tremmix_info, guider_ui.Tremmix_step == 0 ? "sentence_24" : "sentence_25");
    set(u.screen_label_Resin_Select_info, "resin_select");
    set(u.screen_btn_15_label, "Skip");
    set(u.screen_btn_14_label, "Next");
    set(u.Tremmix_btn_next_label, "Next");
    set(u.btn_tremmix_print_start_label, "Print");
    set(u.Tremmix_btn_back_label, "Back");
    set(u.btn_tremmix_start_back_label, "Back");
    // This label joins two phrases, a caption and its value, so it cannot go through `set`. The
    // joined string is a temporary that lives until the call ends, which is enough because
    // lv_label_set_text copies the text.
    if (valid(u.screen_label_File_Location))
        lv_label_set_text(u.screen_label_File_Location,
                          ui_label_over_value_text(lv_i18n_get_text("File_Location"),
                                                   lv_i18n_get_text("Local_Storage"))
                              .c_str());
}
