// The home page (see the header). Other screens are loaded over it without deleting it, so the
// tab that was chosen survives until the user comes back.
#include "printing/ui_mainpage.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/worker_threads.h"
#include "calibration/chamber_light.h"    // ui_light_register
#include "calibration/manual_leveling.h"  // manual_leveling_open
#include "calibration/ui_z_axis.h"        // ui_zaxis_entry_register
#include "calibration/vat_cleaning.h"     // ui_vat_cleaning_entry_register
#include "cloud/log_export.h"             // ui_log_export_register
#include "cloud/social_media.h"           // ui_social_media_entry_register
#include "core/config.h"
#include "core/ui_thread.h"
#include "files/file_list.h"               // usb_fileList_set_type
#include "files/update_screen.h"           // update_check_thread
#include "files/usb_presence.h"            // homepage_usb_bind, homepage_usb_init
#include "machine/board/board_commands.h"  // Read_Device_Record
#include "pictures.h"
#include "printing/first_print_wizard.h"
#include "printing/home_reminders.h"
#include "printing/ui_printing.h"    // status_light_set_later
#include "settings/hardware_test.h"  // ui_hardware_test_entry_register
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

// One shared set of widget pointers: setup_scr_screen fills it, screen_destroy blanks it when the
// screen is deleted. Code that may run outside that span has to test a pointer with valid() before
// using it.
ui_mainpage_t g_ui_mainpage;
// Goes from 0 to 1 at the end of the first page load that gets past the guide check in
// screen_event_handler. It is atomic so that other threads can read it.
std::atomic<int> start_up_done{0};
// Stays 1 until that same first full load and is 2 afterwards. A load that turns back to the guide
// leaves it at 1, so the first-load work is still done later.
int first_wake_up = 1;

namespace {
// Left edge of the tab windows on the screen. Positions inside a window count from here, so a
// place given in screen coordinates must have kWindowX subtracted first.
constexpr lv_coord_t kWindowX = SIDEBAR_WIDTH + SIDEBAR_RAIL_WIDTH + 23;  // 172
// With these sizes the columns start at x = 28, 375 and 722 and the rows at y = 150 and 413. The
// third column ends at 722 + 317 = 1039, inside a window 1100 wide.
constexpr lv_coord_t kTileW = 317, kTileH = 233, kTileGap = 30;
constexpr lv_coord_t kTileX0 = 28, kTileY0 = 150;
constexpr uint32_t kTileColour = 0x3A414A;
constexpr uint32_t kTileDisabledColour = 0x23282F;
constexpr lv_coord_t kCaptionBottom = 30;  // a one-line caption's gap to the tile's bottom

// Null is tested first; lv_obj_is_valid then searches the live object trees for the pointer, so a
// pointer to a deleted widget is rejected without being dereferenced.
bool valid(lv_obj_t *o) {
    return o && lv_obj_is_valid(o);
}

lv_obj_t *window(lv_obj_t *parent, lv_coord_t w) {
    lv_obj_t *win = ui_plain_obj(parent);
    lv_obj_set_pos(win, kWindowX, 0);
    lv_obj_set_size(win, w, 720);
    return win;
}

// The orange marker and the window's title at the shared title place.
lv_obj_t *window_title(lv_obj_t *win) {
    // The orange_block_* and title_* places are screen coordinates shared with other screens,
    // hence the subtraction of the window's own x. The label gets its text later, in
    // scr_screen_language_text_update.
    lv_obj_t *marker = ui_plain_obj(win);
    lv_obj_set_pos(marker, orange_block_x - kWindowX, orange_block_y);
    lv_obj_set_size(marker, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(marker, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(marker, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_t *title = lv_label_create(win);
    lv_obj_set_pos(title, title_x - kWindowX, title_y);
    lv_obj_set_style_text_color(title, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(title, ui_font(Roboto_Bold_48), LV_PART_MAIN);
    return title;
}

// A tile: icon above a caption that wraps inside the tile; its place in a three-column grid.
lv_obj_t *tile(lv_obj_t *win, int index, const lv_img_dsc_t *icon, lv_obj_t **label,
               lv_obj_t **img = nullptr) {
    lv_obj_t *b = lv_btn_create(win);
    // The index runs along the row first: index 4 gives column 1 and row 1, so x = 28 + 347 = 375
    // and y = 150 + 263 = 413.
    lv_obj_set_pos(b, kTileX0 + (index % 3) * (kTileW + kTileGap),
                   kTileY0 + (index / 3) * (kTileH + kTileGap));
    lv_obj_set_size(b, kTileW, kTileH);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(kTileColour), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_set_style_bg_color(b, lv_color_hex(kTileDisabledColour),
                              LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_t *i = lv_img_create(b);
    // A disabled icon is painted over completely in the normal tile colour, which leaves a dim
    // silhouette on the darker disabled tile. The style follows the icon's own state: LVGL does
    // not hand a button's state down to its children, so the icon has to be disabled along with
    // the tile.
    lv_obj_set_style_img_recolor(i, lv_color_hex(kTileColour), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_img_recolor_opa(i, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DISABLED);
    lv_img_set_src(i, icon);
    lv_obj_align(i, LV_ALIGN_TOP_MID, 0, 34);
    // Optional: wanted by callers that restyle or move the icon afterwards.
    if (img) *img = i;
    *label = lv_label_create(b);
    // The fixed width of 317 - 24 = 293 is what makes the text wrap; without it the label would
    // grow with its text. home_tile_caption_fit also measures against this width.
    lv_obj_set_width(*label, kTileW - 24);
    lv_label_set_long_mode(*label, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(*label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_set_style_text_color(*label, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(*label, ui_font(Roboto_Bold_28), LV_PART_MAIN);
    // A starting place only; home_tile_caption_fit aligns the caption again from the top once its
    // text and font are known.
    lv_obj_align(*label, LV_ALIGN_BOTTOM_MID, 0, -kCaptionBottom);
    return b;
}

// The screen id travels inside the user data pointer, put there by home_bind_screen. The callback
// is registered for all events, so anything but a click has to be dropped here.
void open_screen(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    auto id = screen_id_t(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    ui_LoadScreen(id, false, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// The file screen shows the list chosen before it loads.
void open_file_list(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // The list kind comes from the user data given in events_init_screen, which lets one handler
    // serve the USB, local and history tiles.
    usb_fileList_set_type(int(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))));
    ui_LoadScreen(SCREEN_FILE, false, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

void manual_leveling_clicked(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    manual_leveling_open();
}

lv_obj_t *tab_button(lv_obj_t *bar, const lv_img_dsc_t *icon, lv_coord_t y) {
    lv_obj_t *b = lv_imgbtn_create(bar);
    lv_obj_set_pos(b, 0, y);
    lv_obj_set_size(b, SIDEBAR_WIDTH, SIDEBAR_WIDTH);
    // Both states use the same picture as the middle part, with no left or right part, so the
    // recolour below is the whole difference between a chosen and an unchosen tab.
    for (auto st : {LV_IMGBTN_STATE_RELEASED, LV_IMGBTN_STATE_PRESSED})
        lv_imgbtn_set_src(b, st, nullptr, icon, nullptr);
    // The chosen tab is the one in the pressed state, drawn orange.
    lv_obj_set_style_img_recolor(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_set_style_img_recolor_opa(b, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_PRESSED);
    return b;
}

// Each tab's button and window, in tab order.
struct TabParts {
    // Members are named instead of objects, so the table can be constant and stays right when
    // g_ui_mainpage is blanked and filled again.
    lv_obj_t *ui_mainpage_t::*button;
    lv_obj_t *ui_mainpage_t::*window;
};
// Indexed directly by home_tab_t, so the rows must stay in the order of the enum's values. A new
// tab needs its row here as well as its place in HOME_TAB_Y.
constexpr TabParts kTabs[4] = {
    {&ui_mainpage_t::screen_imgbtn_Printer_Default, &ui_mainpage_t::screen_WindowHomePrint},
    {&ui_mainpage_t::screen_imgbtn_Tools_Default, &ui_mainpage_t::screen_WindowTool},
    {&ui_mainpage_t::screen_imgbtn_Settings_Default, &ui_mainpage_t::screen_WindowSetting},
    {&ui_mainpage_t::screen_imgbtn_PrinterInfo_Default, &ui_mainpage_t::screen_WindowInfo},
};

lv_obj_t *tab_button_of(home_tab_t tab) {
    return g_ui_mainpage.*kTabs[tab].button;
}

lv_obj_t *window_of(home_tab_t tab) {
    return g_ui_mainpage.*kTabs[tab].window;
}

// Has the form of an LVGL animation callback. Together with the lamp it also identifies the slide,
// which is how home_select_tab finds and stops a running one.
void lamp_y(void *obj, int32_t v) {
    lv_obj_set_y(static_cast<lv_obj_t *>(obj), lv_coord_t(v));
}

// Repeats the record reading and the maintenance check that a page load does, in the same order.
// This happens on a tap of the print tab even when that tab is already chosen.
void print_tab_clicked(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    Read_Device_Record();
    home_select_tab(HOME_TAB_PRINT, true);
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ mainpage ] 离型膜使用次数 %lld, 检查是否超限弹窗\n",
                   static_cast<long long>(release_film_cnt.load()));
    Out_Of_Use_popup();
}

void settings_tab_clicked(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) home_select_tab(HOME_TAB_SETTINGS, true);
}

void info_tab_clicked(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) home_select_tab(HOME_TAB_INFO, true);
}

// The first load's one-shot restore of the status light; held until it has run.
lv_timer_t *s_light_restore = nullptr;

void restore_status_light(lv_timer_t *t) {
    // Cleared before the call below deletes the timer, so the pointer does not outlive the timer
    // it names.
    s_light_restore = nullptr;
    status_light_set_later(t);  // deletes the timer
}

void *update_check_entry(void *arg) {
    return update_check_thread(arg);
}

// Creates the widgets and stores them in u. Captions and title stay without their real text until
// scr_screen_language_text_update runs at the end of setup_scr_screen.
void build_print_window(ui_mainpage_t &u) {
    u.screen_WindowHomePrint = window(u.screen, 1106);
    u.screen_label_Print = window_title(u.screen_WindowHomePrint);
    // The maintenance icons sit in a row under the title, shown by the reminders.
    u.HomePrint_warn_row = ui_plain_obj(u.screen_WindowHomePrint);
    lv_obj_set_pos(u.HomePrint_warn_row, 38, 176);
    lv_obj_set_size(u.HomePrint_warn_row, 387, 63);
    // The flex layout skips hidden children, so the icons that are shown close up from the left
    // whichever of the three they are.
    lv_obj_set_flex_flow(u.HomePrint_warn_row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_column(u.HomePrint_warn_row, 42, LV_PART_MAIN);
    const lv_img_dsc_t *warn_icons[3] = {&home_warn_film, &home_warn_lcd, &home_warn_z_axis};
    lv_obj_t **warns[3] = {&u.HomePrint_release_film_warn, &u.HomePrint_lcd_warn,
                           &u.HomePrint_Z_Axis_warn};
    // warns and warn_icons are paired by index, so both arrays must keep the same order.
    for (int i = 0; i < 3; ++i) {
        *warns[i] = lv_img_create(u.HomePrint_warn_row);
        lv_img_set_src(*warns[i], warn_icons[i]);
        // LVGL images do not take taps by default; without this flag click handlers on the icons
        // would not be called.
        lv_obj_add_flag(*warns[i], LV_OBJ_FLAG_CLICKABLE);
        lv_obj_add_flag(*warns[i], LV_OBJ_FLAG_HIDDEN);
    }

    struct Source {
        lv_obj_t **btn, **label, **img;
        const lv_img_dsc_t *icon;
        int kind;
    };
    const Source sources[3] = {
        {&u.screen_btn_USB, &u.screen_label_USB, &u.screen_img_USB, &Icon_USB_Default, eUSB_usb},
        {&u.screen_btn_Local_File, &u.screen_label_Local_File, &u.screen_img_Local_File,
         &Icon_LocalFile_Default, eUSB_local},
        {&u.screen_btn_History, &u.screen_label_History, &u.screen_img_History,
         &Icon_History_Default, eUSB_history},
    };
    for (int i = 0; i < 3; ++i) {
        const Source &s = sources[i];
        *s.btn = tile(u.screen_WindowHomePrint, i, s.icon, s.label, s.img);
        // The grid supplies the x place only. These three tiles are taller than the common ones,
        // 290 instead of 233, and sit lower to leave room for the row of warnings.
        lv_obj_set_y(*s.btn, 250);
        lv_obj_set_height(*s.btn, 290);
        // The tile height, icon offset and caption font set by tile() are replaced here. The fonts
        // in fit_all_captions must match this larger one, as the fit sets the font again.
        lv_obj_align(*s.img, LV_ALIGN_TOP_MID, 0, 40);
        lv_obj_set_style_text_font(*s.label, ui_font(Roboto_Bold_36), LV_PART_MAIN);
    }
    // Bubbling passes the tile's events on to its parent, the print window, in addition to the
    // tile's own handlers.
    lv_obj_add_flag(u.screen_btn_USB, LV_OBJ_FLAG_EVENT_BUBBLE);

    u.screen_label_Device_Storage = lv_label_create(u.screen_WindowHomePrint);
    lv_obj_set_pos(u.screen_label_Device_Storage, kTileX0, 590);
    lv_obj_set_width(u.screen_label_Device_Storage, 600);
    lv_label_set_long_mode(u.screen_label_Device_Storage, LV_LABEL_LONG_DOT);
    lv_obj_set_style_text_color(u.screen_label_Device_Storage, lv_color_hex(UI_COLOR_TIPS),
                                LV_PART_MAIN);
    lv_obj_set_style_text_font(u.screen_label_Device_Storage, ui_font(Roboto_Medium_28),
                               LV_PART_MAIN);
    u.screen_label_18 = lv_label_create(u.screen_WindowHomePrint);
    lv_label_set_text(u.screen_label_18, "-- / -- G");  // until the first reading
    lv_obj_set_style_text_color(u.screen_label_18, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(u.screen_label_18, ui_font(Roboto_Medium_28), LV_PART_MAIN);
    // Lines the figure up with the right end of the bar below: 1106 - 28 - 1005 = 73, so the label
    // ends at x = 1033, which is also 28 + 1005.
    lv_obj_align(u.screen_label_18, LV_ALIGN_TOP_RIGHT, -(1106 - kTileX0 - 1005), 590);
    u.screen_bar_1 = lv_bar_create(u.screen_WindowHomePrint);
    lv_obj_set_pos(u.screen_bar_1, kTileX0, 640);
    lv_obj_set_size(u.screen_bar_1, 1005, 13);
    // The bar takes whole percentages, so used and total storage have to be converted before a
    // value is set.
    lv_bar_set_range(u.screen_bar_1, 0, 100);
    // One second for the bar to move to a new value, when the value is set with animation on.
    lv_obj_set_style_anim_time(u.screen_bar_1, 1000, LV_PART_MAIN);
    lv_obj_set_style_bg_color(u.screen_bar_1, lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(u.screen_bar_1, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(u.screen_bar_1, lv_color_hex(0x48B88A), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(u.screen_bar_1, LV_OPA_COVER, LV_PART_INDICATOR);
}

void build_tool_window(ui_mainpage_t &u) {
    u.screen_WindowTool = window(u.screen, 1100);
    u.screen_tool_page_title = window_title(u.screen_WindowTool);
    u.screen_tool_btn_z_axis_control =
        tile(u.screen_WindowTool, 0, &home_tile_zaxis, &u.screen_tool_btn_z_axis_control_label);
    u.screen_tool_btn_heater =
        tile(u.screen_WindowTool, 1, &home_tile_heater, &u.screen_tool_btn_heater_label);
    u.screen_tool_btn_vat_clean =
        tile(u.screen_WindowTool, 2, &home_tile_vat, &u.screen_tool_btn_vat_clean_label);
    u.screen_tool_btn_manual_leveling =
        tile(u.screen_WindowTool, 3, &home_tile_leveling, &u.screen_tool_btn_manual_leveling_label);
    u.tool_page_btn_light = tile(u.screen_WindowTool, 4, &home_tile_light, &u.tool_page_light_label,
                                 &u.tool_page_img_light);
    // A click makes LVGL toggle the checked state by itself. scr_screen_language_text_update reads
    // that state to choose between the ON and OFF captions.
    lv_obj_add_flag(u.tool_page_btn_light, LV_OBJ_FLAG_CHECKABLE);
    // This depends on the image's own checked state, not the button's. Whoever switches the button
    // must set or clear the state on the image too for the orange to follow.
    lv_obj_set_style_img_recolor(u.tool_page_img_light, lv_color_hex(UI_COLOR_ORANGE),
                                 LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_img_recolor_opa(u.tool_page_img_light, LV_OPA_COVER,
                                     LV_PART_MAIN | LV_STATE_CHECKED);
    u.tool_page_btn_zonal_exposure =
        tile(u.screen_WindowTool, 5, &home_tile_zonal, &u.tool_page_label_zonal_exposure);
    // Bound here and not in events_init_screen like the heater tile. A second binding there would
    // load the screen twice for one click.
    home_bind_screen(u.tool_page_btn_zonal_exposure, SCREEN_ZONAL_EXPOSURE);
}

void build_info_window(ui_mainpage_t &u) {
    u.screen_WindowInfo = window(u.screen, 1100);
    u.screen_label_Info = window_title(u.screen_WindowInfo);
    u.screen_btn_6 =
        tile(u.screen_WindowInfo, 0, &home_tile_info, &u.screen_info_btn_Printer_Info_label);
    u.screen_btn_7 =
        tile(u.screen_WindowInfo, 1, &home_tile_log, &u.screen_info_btn_Error_Log_label);
    u.screen_btn_8 =
        tile(u.screen_WindowInfo, 2, &home_tile_social, &u.screen_info_btn_Social_Media_label);
    u.screen_btn_13 =
        tile(u.screen_WindowInfo, 3, &home_tile_update, &u.screen_info_btn_System_Update_label);
    // The badge is a child of the update tile, so it moves with it. Being an image, it is passed
    // over when tab_captions collects labels.
    u.screen_img_need_update = lv_img_create(u.screen_btn_13);
    lv_img_set_src(u.screen_img_need_update, &home_need_update);
    lv_obj_align(u.screen_img_need_update, LV_ALIGN_TOP_RIGHT, -16, 16);
    lv_obj_add_flag(u.screen_img_need_update, LV_OBJ_FLAG_HIDDEN);
}

void build_setting_window(ui_mainpage_t &u) {
    u.screen_WindowSetting = window(u.screen, 1100);
    u.screen_label_Settings = window_title(u.screen_WindowSetting);
    u.screen_btn_Language =
        tile(u.screen_WindowSetting, 0, &home_tile_language, &u.screen_label_Language);
    u.screen_btn_Network =
        tile(u.screen_WindowSetting, 1, &home_tile_network, &u.screen_label_Network);
    u.screen_btn_Remote_Control =
        tile(u.screen_WindowSetting, 2, &home_tile_remote, &u.screen_label_Remote_Control);
    u.screen_btn_System =
        tile(u.screen_WindowSetting, 3, &home_tile_system, &u.screen_label_System);
    u.screen_btn_Hardware_Testing =
        tile(u.screen_WindowSetting, 4, &home_tile_hwtest, &u.screen_label_Hardware_Testing);
}

// The phrase is a key for the translation lookup, not the text shown. A label that is missing or
// already deleted is skipped.
void set_text(lv_obj_t *label, const char *phrase) {
    if (valid(label)) lv_label_set_text(label, lv_i18n_get_text(phrase));
}

// Height from the top of a line to its base line; LVGL counts base_line from the bottom of the
// line. For example, a line height of 34 with a base_line of 7 gives 27.
lv_coord_t ascent(const lv_font_t *font) {
    return lv_coord_t(font->line_height - font->base_line);
}

// Every caption of the page, with the font it takes when its text fits on one line and the
// smaller one it takes when not (the page's font for long translations).
struct Caption {
    lv_obj_t *label;
    const lv_font_t *font, *small;
};

// Goes through the table but fits each tab just once, since home_tile_caption_fit handles all
// captions of a tab. With every label present, 18 entries lead to four fits.
void fit_all_captions() {
    ui_mainpage_t &u = g_ui_mainpage;
    const Caption captions[] = {
        {u.screen_label_USB, Roboto_Bold_36, Roboto_Bold_28},
        {u.screen_label_Local_File, Roboto_Bold_36, Roboto_Bold_28},
        {u.screen_label_History, Roboto_Bold_36, Roboto_Bold_28},
        {u.screen_tool_btn_z_axis_control_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_tool_btn_heater_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_tool_btn_vat_clean_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_tool_btn_manual_leveling_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.tool_page_light_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.tool_page_label_zonal_exposure, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_info_btn_Printer_Info_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_info_btn_Error_Log_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_info_btn_Social_Media_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_info_btn_System_Update_label, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_label_Language, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_label_Network, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_label_Remote_Control, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_label_System, Roboto_Bold_28, Roboto_Bold_26},
        {u.screen_label_Hardware_Testing, Roboto_Bold_28, Roboto_Bold_26},
    };
    // A tab's captions are fitted together: one caption a tab is enough.
    std::vector<lv_obj_t *> windows;
    // The first valid caption of a tab decides the two fonts for the whole tab, so entries of one
    // tab must carry the same pair.
    for (const Caption &c : captions) {
        if (!valid(c.label)) continue;
        // From label to tile to window: two steps up. This relies on captions being direct
        // children of their tile, as tile() makes them.
        lv_obj_t *window = lv_obj_get_parent(lv_obj_get_parent(c.label));
        if (std::find(windows.begin(), windows.end(), window) != windows.end()) continue;
        windows.push_back(window);
        home_tile_caption_fit(c.label, c.font, c.small);
    }
}

// The captions of the tiles beside `tile` (its tab's), its own included.
std::vector<lv_obj_t *> tab_captions(lv_obj_t *tile) {
    // Looks only at labels that are direct children of buttons in the window. The title, the
    // storage texts and the warning row lie outside any button and so keep their own fonts. A tile
    // without a parent gives an empty list.
    std::vector<lv_obj_t *> out;
    lv_obj_t *window = lv_obj_get_parent(tile);
    for (uint32_t i = 0; window && i < lv_obj_get_child_cnt(window); i++) {
        lv_obj_t *t = lv_obj_get_child(window, int32_t(i));
        if (!lv_obj_check_type(t, &lv_btn_class)) continue;
        for (uint32_t k = 0; k < lv_obj_get_child_cnt(t); k++) {
            lv_obj_t *c = lv_obj_get_child(t, int32_t(k));
            if (lv_obj_check_type(c, &lv_label_class)) out.push_back(c);
        }
    }
    return out;
}
// The guide's first steps (language, network, LCD test, levelling) are under way and the home
// page was reached anyway, at the end of a print that ran meanwhile (a resume offered on those
// screens): the guide goes on from its start, as after a restart.
bool guide_first_steps_under_way() {
    // Steps 1 to 3 send the user back to the guide; step 4 does not, and makes
    // screen_event_handler show the first-print wizard on this page instead.
    return Config.first_use >= 1 && Config.first_use <= 3;
}

void back_to_the_guide(void *) {
    // Runs some time after the load event that queued it, so both conditions are tested again:
    // another screen may have come up or the guide may have moved on in between.
    if (ui_get_current_screen_id() != SCREEN_MAINPAGE || !guide_first_steps_under_way()) return;
    log_printf_lvl(LOG_LEVEL_INFO,
                   "[ screen ] first-use guide under way (step %d): back to its "
                   "start\n",
                   Config.first_use);
    // The step is set back only when it differs, so a guide already at step 1 causes no needless
    // configuration change.
    if (Config.first_use != 1) Configuration_set_first_use(1);
    ui_LoadScreen(SCREEN_LANGUAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    status_bar_show(0);
}
}  // namespace

// Although it takes one label, this sets the font and position of all captions in that label's
// tab. Call it after a caption's text has changed, with the same pair of fonts the tab uses
// elsewhere.
void home_tile_caption_fit(lv_obj_t *label, const lv_font_t *font, const lv_font_t *small_font) {
    if (!valid(label)) return;
    // Fonts are resolved through ui_font before anything is compared, because the loop below tells
    // the result of ui_font_to_fit apart by pointer.
    const lv_font_t *one_line = ui_font(font);
    const lv_font_t *small = ui_font(small_font);
    lv_obj_t *tile = lv_obj_get_parent(label);
    // LVGL postpones layout, so without this the widths and heights read below could still be the
    // old ones.
    lv_obj_update_layout(tile);
    // The tab's captions in one size: the smaller one for all when one needs it, so no caption
    // is drawn smaller than the ones beside it.
    const std::vector<lv_obj_t *> captions = tab_captions(tile);
    // Starts with the large font and is never switched back once a caption fails: if the second of
    // three captions does not fit on one line, all three get the small font.
    const lv_font_t *chosen = one_line;
    for (lv_obj_t *c : captions)
        if (ui_font_to_fit(lv_label_get_text(c), lv_obj_get_width(c), 1, one_line, small) !=
            one_line)
            chosen = small;
    for (lv_obj_t *c : captions) {
        lv_obj_set_style_text_font(c, chosen, LV_PART_MAIN);
        lv_obj_set_style_text_letter_space(c, 0, LV_PART_MAIN);
        // A one-line caption in the tile font ends kCaptionBottom above the tile's content
        // bottom; every caption puts its first base line where that one has it, so a row lines
        // up.
        lv_obj_t *t = lv_obj_get_parent(c);
        // Works out to content height - 30 - base_line of the large font. With a content height of
        // 233, a line height of 34 and a base_line of 7: 233 - 30 - 34 + 27 = 196. A small font
        // with an ascent of 25 then starts at y = 171, so its letters stand on the same line.
        lv_coord_t base_line = lv_coord_t(lv_obj_get_content_height(t) - kCaptionBottom -
                                          one_line->line_height + ascent(one_line));
        // Anchored at the top so that a wrapped second line grows downwards into the gap; a bottom
        // anchor would push the first line up and out of the row.
        lv_obj_align(c, LV_ALIGN_TOP_MID, 0, lv_coord_t(base_line - ascent(chosen)));
    }
}

// Adds a callback on every call, so a button should be bound once per built page. A missing button
// is skipped.
void home_bind_screen(lv_obj_t *btn, int id) {
    if (valid(btn))
        lv_obj_add_event_cb(btn, open_screen, LV_EVENT_ALL, reinterpret_cast<void *>(intptr_t(id)));
}

// The choice is stored nowhere but in the pressed state of the buttons. The result is -1 when no
// button has it, as on a freshly built page or after the page was deleted.
int home_selected_tab() {
    for (int t = HOME_TAB_PRINT; t <= HOME_TAB_INFO; ++t) {
        lv_obj_t *b = tab_button_of(home_tab_t(t));
        if (valid(b) && lv_obj_has_state(b, LV_STATE_PRESSED)) return t;
    }
    return -1;
}

// Moves the lamp, marks the button and swaps the windows in one go; change tabs through here so
// the three agree. The tab indexes HOME_TAB_Y without a check and must be one of the four. Widgets
// that are missing are left out.
void home_select_tab(home_tab_t tab, bool animate) {
    ui_mainpage_t &u = g_ui_mainpage;
    lv_obj_t *lamp = u.screen_ButtonHomeBarStatusPrint;
    if (valid(lamp)) {
        // Stops a slide still under way; otherwise its next step would overwrite the position set
        // directly in the branch without animation.
        lv_anim_del(lamp, lamp_y);
        if (animate) {
            lv_anim_t a;
            lv_anim_init(&a);
            lv_anim_set_var(&a, lamp);
            lv_anim_set_exec_cb(&a, lamp_y);
            // Starts from where the lamp is now, so choosing another tab in mid-slide turns it
            // round without a jump.
            lv_anim_set_values(&a, lv_obj_get_y(lamp), HOME_TAB_Y[tab]);
            lv_anim_set_time(&a, 500);
            lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
            lv_anim_start(&a);
        } else {
            lv_obj_set_y(lamp, HOME_TAB_Y[tab]);
        }
    }
    for (int t = HOME_TAB_PRINT; t <= HOME_TAB_INFO; ++t) {
        lv_obj_t *b = tab_button_of(home_tab_t(t));
        lv_obj_t *w = window_of(home_tab_t(t));
        if (valid(b)) {
            // LVGL clears the pressed state itself when a button is released and sends the click
            // after that. Called from a click handler, this therefore puts the mark back and it
            // stays.
            if (t == tab)
                lv_obj_add_state(b, LV_STATE_PRESSED);
            else
                lv_obj_clear_state(b, LV_STATE_PRESSED);
        }
        if (valid(w)) {
            if (t == tab)
                lv_obj_clear_flag(w, LV_OBJ_FLAG_HIDDEN);
            else
                lv_obj_add_flag(w, LV_OBJ_FLAG_HIDDEN);
        }
    }
}

// Order matters here: widgets first, then the texts and font fitting that measure them, and the
// event handlers last, because those are attached to the stored pointers without testing them.
void setup_scr_screen() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ screen ] 主页建构 start\n");
    ui_mainpage_t &u = g_ui_mainpage;
    // Blanks the pointers but deletes nothing, so an earlier page has to be gone before a new one
    // is built.
    u = ui_mainpage_t{};
    u.screen = lv_obj_create(nullptr);
    lv_obj_set_size(u.screen, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(u.screen);
    u.screen_cont_2 = ui_plain_obj(u.screen);
    lv_obj_set_size(u.screen_cont_2, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_style_bg_img_src(u.screen_cont_2, &_backgroundImage_1280x720, LV_PART_MAIN);

    u.screen_cont_6 = ui_sidebar_create(u.screen);
    u.screen_imgbtn_PrinterInfo_Default =
        tab_button(u.screen_cont_6, &Icon_PrinterInfo_Default, HOME_TAB_Y[HOME_TAB_INFO]);
    u.screen_imgbtn_Settings_Default =
        tab_button(u.screen_cont_6, &Icon_Settings_Default, HOME_TAB_Y[HOME_TAB_SETTINGS]);
    u.screen_imgbtn_Tools_Default =
        tab_button(u.screen_cont_6, &Icon_Tools_Default, HOME_TAB_Y[HOME_TAB_TOOLS]);
    u.screen_imgbtn_Printer_Default =
        tab_button(u.screen_cont_6, &Icon_Printer_Default, HOME_TAB_Y[HOME_TAB_PRINT]);

    build_print_window(u);
    build_tool_window(u);
    u.screen_ButtonHomeBarStatus = ui_sidebar_add_indicator(u.screen);
    u.screen_ButtonHomeBarStatusPrint = ui_sidebar_indicator_lamp(u.screen_ButtonHomeBarStatus);
    build_info_window(u);
    build_setting_window(u);
    // Leaves the print window as the visible one, but no tab button is marked yet. The first load
    // notices that through home_selected_tab() and selects the print tab.
    for (lv_obj_t *w : {u.screen_WindowTool, u.screen_WindowInfo, u.screen_WindowSetting})
        lv_obj_add_flag(w, LV_OBJ_FLAG_HIDDEN);
    first_print_wizard_create();

    homepage_usb_bind(u.screen_btn_USB, u.screen_img_USB, u.screen_label_USB);
    lv_obj_add_event_cb(u.screen, homepage_usb_init, LV_EVENT_ALL, nullptr);
    // Sizes must be settled before the captions are fitted in the next call.
    lv_obj_update_layout(u.screen);
    scr_screen_language_text_update();
    events_init_screen();
    log_printf_lvl(LOG_LEVEL_INFO, "[ screen ] 主页建构 done\n");
}

// Meant to run once for each built page: LVGL keeps a separate entry for each added callback, so a
// second run would make one click act twice.
void events_init_screen() {
    ui_mainpage_t &u = g_ui_mainpage;
    lv_obj_add_event_cb(u.screen, screen_event_handler, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(u.screen_imgbtn_PrinterInfo_Default, info_tab_clicked, LV_EVENT_ALL,
                        nullptr);
    lv_obj_add_event_cb(u.screen_imgbtn_Settings_Default, settings_tab_clicked, LV_EVENT_ALL,
                        nullptr);
    ui_light_register();
    lv_obj_add_event_cb(u.screen_imgbtn_Printer_Default, print_tab_clicked, LV_EVENT_ALL, nullptr);
    // The same handler is attached to the three tiles; the eUSB_ value in the user data tells it
    // which list to open.
    lv_obj_add_event_cb(u.screen_btn_USB, open_file_list, LV_EVENT_ALL,
                        reinterpret_cast<void *>(intptr_t(eUSB_usb)));
    lv_obj_add_event_cb(u.screen_btn_Local_File, open_file_list, LV_EVENT_ALL,
                        reinterpret_cast<void *>(intptr_t(eUSB_local)));
    lv_obj_add_event_cb(u.screen_btn_History, open_file_list, LV_EVENT_ALL,
                        reinterpret_cast<void *>(intptr_t(eUSB_history)));
    ui_zaxis_entry_register();
    home_bind_screen(u.screen_tool_btn_heater, SCREEN_HEATER);
    ui_vat_cleaning_entry_register();
    home_bind_screen(u.screen_btn_6, SCREEN_PRINTER_INFO);
    ui_log_export_register();
    ui_social_media_entry_register();
    home_bind_screen(u.screen_btn_13, SCREEN_SYSTEM_UPDATE);
    home_bind_screen(u.screen_btn_Language, SCREEN_LANGUAGE);
    home_bind_screen(u.screen_btn_Network, SCREEN_WIFI);
    home_bind_screen(u.screen_btn_Remote_Control, SCREEN_REMOTE_CONTROL);
    home_bind_screen(u.screen_btn_System, SCREEN_SYSTEM);
    ui_hardware_test_entry_register();
    first_print_wizard_register();
    maintenance_reminder_register();
    lv_obj_add_event_cb(u.screen_tool_btn_manual_leveling, manual_leveling_clicked,
                        LV_EVENT_CLICKED, nullptr);
}

void screen_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    // Events that bubble up from children arrive here as well, with the child as target. Without
    // this test a child's deletion would be taken for that of the page.
    if (lv_event_get_target(e) != g_ui_mainpage.screen) return;
    if (code == LV_EVENT_DELETE) {
        screen_destroy();
        return;
    }
    // The wizard belongs to this page: whatever replaces the page (a print that took the printer)
    // is shown without it, and the page's next load shows it again while the guide waits.
    if (code == LV_EVENT_SCREEN_UNLOAD_START) {
        first_print_wizard_hide();
        return;
    }
    if (code != LV_EVENT_SCREEN_LOADED) return;
    // Tested before any of the work below, so when the guide is resumed there is no update check,
    // wizard or popup, and the first-load flags stay untouched.
    if (guide_first_steps_under_way()) {
        // Put off until this event has finished, so that a new screen load does not begin inside
        // the loaded event of the current one.
        lv_async_call(back_to_the_guide, nullptr);
        return;
    }
    ui_mainpage_t &u = g_ui_mainpage;
    if (first_wake_up == 1) {
        s_light_restore = lv_timer_create(restore_status_light, 1000, nullptr);
    }
    // Started on every load that reaches this point, not only the first, and on a worker thread so
    // the check does not hold up the page.
    worker_thread_start("update check", update_check_entry);
    Read_Device_Record();
    status_bar_show(1);
    status_bar_opa(255);
    // Set to 0 before the wizard may be shown a few lines below, so a return to the page begins
    // from step 0.
    guider_ui.Tremmix_step = 0;
    storage_update_timer_start();
    if (Config.first_use == 4) first_print_wizard_show();
    // LVGL objects can be scrolled by default; clearing the flag keeps a drag from shifting the
    // page, its sidebar or a tab window.
    for (lv_obj_t *o : {u.screen_cont_2, u.screen_WindowSetting, u.screen_cont_6,
                        u.screen_WindowInfo, u.screen_WindowTool, u.screen_WindowHomePrint})
        if (valid(o)) lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    Out_Of_Use_popup();
    // The second test of the same flag is deliberate: it keeps the value 1 through all the calls
    // above and changes only when the load's work is done.
    if (first_wake_up == 1) {
        start_up_done = 1;
        first_wake_up = 2;
    }
    bool all_tabs = true;
    for (int t = HOME_TAB_PRINT; t <= HOME_TAB_INFO; ++t)
        all_tabs = all_tabs && valid(tab_button_of(home_tab_t(t)));
    // A tab chosen earlier is still marked when the user returns, so it is kept. Only a page with
    // all four buttons and no mark gets the print tab, without a slide.
    if (all_tabs && home_selected_tab() < 0) home_select_tab(HOME_TAB_PRINT, false);
}

// Called from the screen's own delete event. The page's child widgets are deleted by LVGL along
// with the screen, so nothing but the wizard needs deleting here.
void screen_destroy() {
    ui_mainpage_t &u = g_ui_mainpage;
    // The wizard lives on the top layer, so it is not deleted with the screen.
    if (valid(u.screen_cont_Print_Tremmix)) lv_obj_del(u.screen_cont_Print_Tremmix);
    u.screen_cont_Print_Tremmix = nullptr;
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ screen ] 主页销毁, 清空 g_ui_mainpage 指针\n");
    // With the pointers blanked, later calls that test with valid() skip their work instead of
    // reaching for deleted widgets.
    u = ui_mainpage_t{};
}

// Looks the texts up afresh in the current language, so it serves both the first build and a later
// change of language. Without a page it does nothing.
void scr_screen_language_text_update() {
    ui_mainpage_t &u = g_ui_mainpage;
    if (!valid(u.screen)) return;
    set_text(u.screen_tool_btn_manual_leveling_label, "manual_leveling");
    set_text(u.tool_page_label_zonal_exposure, "Zonal_Exposure");
    set_text(u.screen_label_Device_Storage, "sentence_34");
    set_text(u.screen_label_Print, "Print");
    set_text(u.screen_label_USB, "USB");
    set_text(u.screen_label_Local_File, "Local_Storage");
    set_text(u.screen_label_History, "History");
    set_text(u.screen_tool_page_title, "Tools");
    set_text(u.screen_tool_btn_z_axis_control_label, "Z-Axis_Control");
    set_text(u.screen_tool_btn_heater_label, "Heating_system");
    set_text(u.screen_tool_btn_vat_clean_label, "Vat_Cleaning");
    // The caption follows the tile's checked state, so a change of language while the light is on
    // still reads ON. A missing tile counts as off.
    set_text(
        u.tool_page_light_label,
        valid(u.tool_page_btn_light) && lv_obj_has_state(u.tool_page_btn_light, LV_STATE_CHECKED)
            ? "Light_ON"
            : "Light_OFF");
    set_text(u.screen_info_btn_Printer_Info_label, "Printer_Info");
    set_text(u.screen_info_btn_Error_Log_label, "Error_Log");
    set_text(u.screen_info_btn_Social_Media_label, "Social_Media");
    set_text(u.screen_label_Info, "Info");
    set_text(u.screen_info_btn_System_Update_label, "System_Update");
    set_text(u.screen_label_Settings, "Settings");
    set_text(u.screen_label_Language, "Language");
    set_text(u.screen_label_Network, "Network");
    set_text(u.screen_label_Remote_Control, "Remote_Control");
    set_text(u.screen_label_System, "System");
    set_text(u.screen_label_Hardware_Testing, "Hardware_Testing");
    first_print_wizard_language_text_update();
    // Comes last because the choice of font depends on the width of the new texts; a language with
    // longer words may need the smaller one.
    fit_all_captions();
}

// This and the next two functions only forward to the modules that handle those screens' events.
void events_init_screen_Hardware_Testing() {
    ui_hardware_test_register();
}

void events_init_screen_Social_Media() {
    ui_social_media_register();
}

void events_init_screen_Vat_Cleaning() {
    ui_vat_cleaning_register();
}

// The value 1 means the LCD icon and any other value the release film icon; the Z-axis icon cannot
// be hidden through this call.
void ui_async_maintenance_warn_hide(int which) {
    ui_dispatch([which] {
        // The number is captured by value, while the widget pointer is read and tested inside the
        // function, when it runs. The page may have been deleted or rebuilt between the request
        // and that moment.
        lv_obj_t *obj = which == 1 ? g_ui_mainpage.HomePrint_lcd_warn
                                   : g_ui_mainpage.HomePrint_release_film_warn;
        if (valid(obj)) lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
    });
}
