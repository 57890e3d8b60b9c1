// The file screen's skeleton, its entering and leaving, the loading panel, Back and the
// selection mode. The rows and the list builder live in file_rows.cpp, the detail popups in
// file_popups.cpp, the stick's presence in usb_presence.cpp. UI thread (`mutex` held).
#include "files/file_screen.h"

#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "files/file_copy.h"
#include "files/file_delete.h"
#include "files/file_list.h"
#include "files/print_handoff.h"
#include "files/upload_queue.h"
#include "files/usb_presence.h"
#include "cloud/video_upload.h"
#include "pictures.h"
#include "platform/usb_stick.h"
#include "printing/print_options.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/screen_registry.h"
#include "ui/shared_handlers.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"

// The pointers are emptied when the screen is deleted, so valid(g_ui_file.screen_File) serves as
// the test for whether the screen exists.
ui_file_t g_ui_file;
// Which list the screen shows: the stick, the local storage or the history. It must be set before
// the screen loads, since the title, icon and path line are chosen from it at that moment.
int u_type = eUSB_usb;
lv_obj_t *usb_fileList_home, *usb_option_panel, *usb_del, *usb_copy, *usb_close, *usb_option,
    *Popup_object;
// While this is not zero, Back closes what is open on top and does not leave the folder.
int Popup_object_state;
// Set to 1 when Back finds uploads waiting and asks about them; the answer No sets it back to 0.
int exit_later;

namespace {
constexpr uint32_t kButtonPressed = 0xF05E20;
constexpr uint32_t kButtonDisabled = 0x929BA5;
constexpr uint32_t kIconDisabled = 0x025962;
constexpr uint32_t kLoadingPanel = 0x525962;
constexpr uint32_t kOptionTimerMs = 200;

// One panel with two uses, the spinner while loading and the picture for an empty list, so at most
// one of them is shown.
lv_obj_t *usb_loading;
// Runs while the selection mode is on. Whoever stops it must also clear the pointer, because
// usb_cmd_event_cb makes a new timer only when it is null.
lv_timer_t *usb_option_timer;

using ui_obj::set_hidden;
using ui_obj::valid;

lv_obj_t *option_button(lv_obj_t *parent, const void *icon) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_size(b, 64, 64);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(kButtonPressed), LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_set_style_bg_color(b, lv_color_hex(kButtonDisabled), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_t *img = lv_img_create(b);
    lv_img_set_src(img, icon);
    lv_obj_center(img);
    // LVGL keeps the state for each object by itself, so disabling the button would not dim its
    // picture. This style takes effect when set_enabled disables the picture as well.
    lv_obj_set_style_img_recolor(img, lv_color_hex(kIconDisabled),
                                 LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_set_style_img_recolor_opa(img, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DISABLED);
    // The picture follows the button's disabled state.
    lv_obj_add_flag(img, LV_OBJ_FLAG_EVENT_BUBBLE);
    lv_obj_clear_flag(img, LV_OBJ_FLAG_CLICKABLE);
    return b;
}

// Sets the button and its first child, the picture, together. A null or deleted button is passed
// over, so callers need not check whether the screen exists.
void set_enabled(lv_obj_t *b, bool on) {
    if (!valid(b)) return;
    ui_obj::set_state(b, LV_STATE_DISABLED, !on);
    if (lv_obj_get_child_cnt(b)) ui_obj::set_state(lv_obj_get_child(b, 0), LV_STATE_DISABLED, !on);
}

// Polls the checkboxes every 200 ms, so Delete and Copy follow a mark with a short delay and
// row_toggle need not know about them.
void usb_cmd_timer_(lv_timer_t *) {
    bool any = false;
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; ++i) {
        usb_fileList &row = usbList_array[i];
        if (!valid(row.checkbox)) continue;
        // Done on each tick, so a row built after the selection began also gets its checkbox.
        set_hidden(row.checkbox, false);
        any = any || lv_obj_has_state(row.checkbox, LV_STATE_CHECKED);
    }
    set_enabled(usb_del, any);
    // A copy from local storage needs a stick to copy to.
    bool copy = any && !(u_type == eUSB_local && usb_stick_root().empty());
    set_enabled(usb_copy, copy);
}

// Starts the selection mode. Showing the Close button is what switches it on for the rest of the
// code, as usb_selection_mode looks at nothing else.
void usb_cmd_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    set_hidden(usb_option, true);
    // The history has no copying, only deleting.
    set_hidden(usb_copy, u_type == eUSB_history);
    set_hidden(usb_del, false);
    set_hidden(usb_close, false);
    // Nothing is marked yet, so both start disabled; the timer enables them after the first mark.
    set_enabled(usb_del, false);
    set_enabled(usb_copy, false);
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; ++i) {
        usb_fileList &row = usbList_array[i];
        set_hidden(row.checkbox, false);
        // Grey rows normally take no clicks; here they must, or they could not be marked.
        ui_obj::clickable(row.obj, true);
    }
    if (!usb_option_timer)
        usb_option_timer = lv_timer_create(usb_cmd_timer_, kOptionTimerMs, nullptr);
}

void usb_close_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) close_usb_fun();
}

void clear_exit_later(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) exit_later = 0;
}

// Rebuilding deletes the rows, so it never runs inside an event of one of them.
char s_pending_path[1024];
void rebuild_pending(void *) {
    // The call comes after the Back click has ended, and the screen may have been deleted in
    // between.
    if (!valid(g_ui_file.screen_File)) return;
    usb_fileList_clear();
    log_printf_lvl(LOG_LEVEL_INFO, "路径 : %s \n", s_pending_path);
    // A parent that vanished meanwhile: back to the list's root.
    if (usb_fileList_new(s_pending_path) != 0) usb_fileList_new((usb_list_root() + "/").c_str());
}

// The checks run from the topmost layer down and each one returns, so a click undoes one thing: a
// popup, then waiting uploads, then the selection mode, then a running upload. Only when none
// applies does it go up a folder or home.
void screen_File_imgbtn_Back_event_(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    if (Popup_object_state) {
        // The print options lie above the detail popup, so they close first and the popup stays.
        // Their values are saved on the way out.
        if (valid(guider_ui.print_options_shade) &&
            !lv_obj_has_flag(guider_ui.print_options_shade, LV_OBJ_FLAG_HIDDEN)) {
            print_option_hide();
            Configuration_write();
        } else {
            usb_popup_close();
        }
        return;
    }
    if (upload_queue_pending_count() > 0) {
        // Set before the question is asked; clear_exit_later takes it back if the answer is No.
        exit_later = 1;
        message_box_create(lv_i18n_get_text("upload_cancel"),
                           lv_i18n_get_text("upload_cancel_info"), nullptr, lv_i18n_get_text("No"),
                           lv_i18n_get_text("Yes"), clear_exit_later,
                           video_upload_cancel_all_event_handler, nullptr, nullptr);
        return;
    }
    if (valid(usb_close) && !lv_obj_has_flag(usb_close, LV_OBJ_FLAG_HIDDEN)) {
        close_usb_fun();
        return;
    }
    if (upload_file_done == 1) {
        message_box_create(lv_i18n_get_text("upload_cancel"),
                           lv_i18n_get_text("upload_cancel_info"), nullptr, lv_i18n_get_text("No"),
                           lv_i18n_get_text("Yes"), nullptr,
                           video_upload_cancel_current_event_handler, nullptr, nullptr);
        return;
    }
    // The parent of the listed folder, as usb_fileList_new left it in slot 0. With "/a/b" on show
    // it is "/a"; at the root it is empty, and Back leads to the main page.
    const char *up = usbList_array[0].fileExit;
    log_printf_lvl(LOG_LEVEL_INFO, "[ quit ] len: %d, str: %s\n", int(strlen(up)), up);
    if (up[0] == '\0' || u_type == eUSB_history) {
        usb_go_home();
        return;
    }
    // An empty folder shows the panel in place of rows. It has to go before the parent is listed,
    // or it would cover the new rows.
    usb_loading_remove();
    // The path is copied because `up` points into slot 0, which the rebuild overwrites.
    snprintf(s_pending_path, sizeof s_pending_path, "%s", up);
    lv_async_call(rebuild_pending, nullptr);
}

// The texts and icons are set at each load, not once at creation, because u_type may differ from
// the last visit.
void ui_event_usb_init(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    ui_file_t &ui = g_ui_file;
    if (code == LV_EVENT_SCREEN_LOAD_START) {
        const char *title = u_type == eUSB_usb     ? lv_i18n_get_text("USB")
                            : u_type == eUSB_local ? lv_i18n_get_text("Local_Storage")
                                                   : lv_i18n_get_text("History");
        lv_label_set_text(ui.screen_File_label_7, title);
        lv_obj_set_style_text_font(ui.screen_File_label_7, ui_font(Roboto_Bold_48), LV_PART_MAIN);
        const char *path = u_type == eUSB_usb     ? lv_i18n_get_text("USB_File")
                           : u_type == eUSB_local ? lv_i18n_get_text("Local_Storage")
                                                  : "";
        lv_label_set_text(ui.screen_File_label_file_path, path);
        // The history is not a folder, so it has neither the folder picture nor a path text.
        set_hidden(ui.screen_File_img_folder, u_type == eUSB_history);
        lv_imgbtn_set_src(ui.screen_File_imgbtn_USB, LV_IMGBTN_STATE_RELEASED, nullptr,
                          u_type == eUSB_usb     ? &Icon_USB_Default
                          : u_type == eUSB_local ? &Icon_LocalFile_Default
                                                 : &Icon_History_Default,
                          nullptr);
        usb_num = 1;
        usbList_array[0] = usb_fileList{};  // no parent until a folder is listed
        usb_presence_enter();
    } else if (code == LV_EVENT_SCREEN_UNLOAD_START) {
        upload_queue_cancel_all();
        usb_presence_leave();
        if (usb_option_timer) {
            // The timer is passed by value and deleted after this event, so the pointer can be
            // cleared at once and a new selection can make its own timer.
            lv_async_call([](void *t) { lv_timer_del(static_cast<lv_timer_t *>(t)); },
                          usb_option_timer);
            usb_option_timer = nullptr;
        }
        usb_fileList_clear();
        usb_num = 1;
        // usb_fileList_clear starts at slot 1, so slot 0 has to be cleared separately. An old
        // pointer here would keep the empty panel from showing.
        usbList_array[0].obj = nullptr;
        usb_loading_remove();
    }
}

// Runs while LVGL is deleting the screen. The widgets go with it, so the pointers are cleared and
// nothing that belongs to the screen is deleted here.
void screen_file_destroy() {
    if (valid(guider_ui.print_options_shade) &&
        !lv_obj_has_flag(guider_ui.print_options_shade, LV_OBJ_FLAG_HIDDEN)) {
        print_option_hide();
        Configuration_write();
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ screen ] %s\n", __func__);
    g_ui_file = ui_file_t{};
    // file_list_destroy: the rows died with the screen.
    for (usb_fileList &row : usbList_array) {
        // Unlike usb_fileList_clear this covers slot 0 too, and it leaves usb_num and the texts as
        // they are.
        row.obj = row.slider = row.checkbox = row.icon = nullptr;
        row.name_lbl = row.type_lbl = row.close_btn = nullptr;
    }
    usb_fileList_home = usb_option_panel = nullptr;
    usb_del = usb_copy = usb_close = usb_option = nullptr;
    Popup_object = nullptr;
    Popup_object_state = 0;
    usb_loading = nullptr;
    // Also called when the screen unloads; here it covers a screen that is deleted without that
    // event.
    usb_presence_leave();
    // Deleted directly, as this is not the timer's own callback. After a normal unload the pointer
    // is already null, so the timer is not deleted twice.
    if (usb_option_timer) lv_timer_del(usb_option_timer);
    usb_option_timer = nullptr;
}

// Registered for all events, so it has to pick out its two. The target check makes sure that only
// the deletion of the screen itself clears the pointers.
void screen_File_event_handler(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code == LV_EVENT_SCREEN_LOADED) {
        lv_obj_clear_flag(g_ui_file.screen_File_cont_1, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_clear_flag(g_ui_file.screen_File_cont_2, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_invalidate(g_ui_file.screen_File_cont_1);
        lv_obj_invalidate(g_ui_file.screen_File_cont_2);
    } else if (code == LV_EVENT_DELETE && lv_event_get_target(e) == g_ui_file.screen_File) {
        screen_file_destroy();
    }
}

void events_init_screen_File() {
    lv_obj_add_event_cb(g_ui_file.screen_File, screen_File_event_handler, LV_EVENT_ALL, nullptr);
}

void usb_fileList_init(lv_obj_t *scr) {
    usb_fileList_home = lv_obj_create(scr);
    lv_obj_remove_style_all(usb_fileList_home);
    lv_obj_set_pos(usb_fileList_home, 207, 219);
    // A row takes 133 px and a gap of 12, so three rows end at 423 px and a fourth begins at 435,
    // with 45 px of it in view. The rest is reached by scrolling.
    lv_obj_set_size(usb_fileList_home, 1025, 480);
    lv_obj_set_flex_flow(usb_fileList_home, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(usb_fileList_home, 12, LV_PART_MAIN);
    lv_obj_set_scrollbar_mode(usb_fileList_home, LV_SCROLLBAR_MODE_OFF);
    lv_obj_set_scroll_dir(usb_fileList_home, LV_DIR_VER);

    usb_option_panel = ui_plain_obj(scr);
    lv_obj_set_size(usb_option_panel, 300, 70);
    lv_obj_align(usb_option_panel, LV_ALIGN_TOP_RIGHT, -60, 72);
    // Hidden buttons take no room in the flex row, so the visible ones stay together at the right.
    // Three of them need 3 * 64 + 2 * 32 = 256 of the 300 px; all four would not fit, but Select
    // is hidden while the others are shown.
    lv_obj_set_flex_flow(usb_option_panel, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(usb_option_panel, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER,
                          LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_column(usb_option_panel, 32, LV_PART_MAIN);
    usb_del = option_button(usb_option_panel, &file_opt_delete);
    usb_copy = option_button(usb_option_panel, &file_opt_copy);
    usb_close = option_button(usb_option_panel, &file_opt_close);
    usb_option = option_button(usb_option_panel, &file_opt_select);
    set_hidden(usb_del, true);
    set_hidden(usb_copy, true);
    set_hidden(usb_close, true);

    lv_obj_add_event_cb(usb_del, usb_del_list, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(usb_option, usb_cmd_event_cb, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(usb_close, usb_close_event_cb, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(usb_copy, usb_event_copy, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(scr, ui_event_usb_init, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(g_ui_file.screen_File_imgbtn_Back, screen_File_imgbtn_Back_event_,
                        LV_EVENT_CLICKED, nullptr);
}
}  // namespace

void setup_scr_screen_File() {
    ui_file_t &ui = g_ui_file;
    // Starts from null pointers, so nothing is left over from an earlier screen.
    ui = ui_file_t{};
    ui.screen_File = lv_obj_create(nullptr);
    lv_obj_set_size(ui.screen_File, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(ui.screen_File);

    ui.screen_File_cont_1 = ui_plain_obj(ui.screen_File);
    lv_obj_set_size(ui.screen_File_cont_1, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_clear_flag(ui.screen_File_cont_1, LV_OBJ_FLAG_CLICKABLE);

    ui.screen_File_cont_2 = ui_sidebar_create(ui.screen_File);
    ui.screen_File_imgbtn_Back = ui_sidebar_add_back(ui.screen_File_cont_2);
    ui.screen_File_imgbtn_USB = ui_sidebar_add_icon(ui.screen_File_cont_2, &Icon_USB_Default);
    lv_obj_set_pos(ui.screen_File_imgbtn_USB, 0, SIDEBAR_ICON_Y);
    lv_obj_set_style_img_recolor(ui.screen_File_imgbtn_USB, lv_color_hex(UI_COLOR_ORANGE),
                                 LV_PART_MAIN);
    lv_obj_set_style_img_recolor_opa(ui.screen_File_imgbtn_USB, LV_OPA_COVER, LV_PART_MAIN);
    ui.screen_File_cont_3 = ui_sidebar_add_indicator(ui.screen_File);

    ui.screen_File_label_6 = ui_plain_obj(ui.screen_File);
    lv_obj_set_pos(ui.screen_File_label_6, orange_block_x, orange_block_y);
    lv_obj_set_size(ui.screen_File_label_6, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(ui.screen_File_label_6, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(ui.screen_File_label_6, LV_OPA_COVER, LV_PART_MAIN);

    ui.screen_File_label_7 = lv_label_create(ui.screen_File);
    // Empty for now: ui_event_usb_init fills in the title, and the path line further down, when
    // the screen loads.
    lv_label_set_text(ui.screen_File_label_7, "");
    lv_obj_set_pos(ui.screen_File_label_7, title_x, title_y);
    // As far as the option buttons, which start 300 + 60 px from the right.
    lv_obj_set_size(ui.screen_File_label_7, UI_SCREEN_W - 360 - 16 - title_x, 69);
    lv_label_set_long_mode(ui.screen_File_label_7, LV_LABEL_LONG_DOT);
    lv_obj_set_style_text_color(ui.screen_File_label_7, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(ui.screen_File_label_7, ui_font(Roboto_Bold_48), LV_PART_MAIN);

    ui.screen_File_img_folder = lv_img_create(ui.screen_File);
    lv_img_set_src(ui.screen_File_img_folder, &file_path_folder);
    lv_obj_set_pos(ui.screen_File_img_folder, 207, 164);

    ui.screen_File_label_file_path = lv_label_create(ui.screen_File);
    lv_label_set_text(ui.screen_File_label_file_path, "");
    lv_obj_set_pos(ui.screen_File_label_file_path, 252, 160);
    lv_obj_set_size(ui.screen_File_label_file_path, 800, 38);
    lv_label_set_long_mode(ui.screen_File_label_file_path, LV_LABEL_LONG_DOT);
    // With recolouring on, LVGL reads marks of the form #RRGGBB text# in the path line as colour
    // commands and does not print them.
    lv_label_set_recolor(ui.screen_File_label_file_path, true);
    lv_obj_set_style_text_color(ui.screen_File_label_file_path, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_font(ui.screen_File_label_file_path, ui_font(Roboto_Medium_32),
                               LV_PART_MAIN);

    // A second side bar the list once used for its own Back; kept hidden.
    ui.screen_File_cont_usb_return = ui_sidebar_create(ui.screen_File);
    set_hidden(ui.screen_File_cont_usb_return, true);
    ui.screen_File_imgbtn_path_return = ui_sidebar_add_back(ui.screen_File_cont_usb_return);
    ui.screen_File_imgbtn_5 = lv_img_create(ui.screen_File_cont_usb_return);
    lv_obj_set_size(ui.screen_File_imgbtn_5, 161, 161);

    file_updata_overlay_create(ui.screen_File);
    // Needs the Back button to exist already, as it attaches the click handler to it.
    usb_fileList_init(ui.screen_File);
    events_init_screen_File();
}

// Changes only the variable. The title and the icon follow at the next screen load, and the rows
// at the next usb_fileList_new.
void usb_fileList_set_type(int kind) {
    u_type = kind;
}

// Ends the selection mode and undoes usb_cmd_event_cb: the buttons swap back, the marks are
// dropped and grey rows lose their clicks again. Calling it outside that mode does no harm, since
// it only sets the normal state once more.
void close_usb_fun() {
    set_hidden(usb_option, false);
    set_hidden(usb_del, true);
    set_hidden(usb_copy, true);
    set_hidden(usb_close, true);
    for (int i = 1; i < usb_num && i < USB_LIST_ROWS; ++i) {
        usb_fileList &row = usbList_array[i];
        if (!valid(row.obj)) continue;
        set_hidden(row.checkbox, true);
        ui_obj::set_state(row.checkbox, LV_STATE_CHECKED, false);
        ui_obj::set_state(row.obj, LV_STATE_CHECKED, false);
        if (usb_row_inactive(&row)) ui_obj::clickable(row.obj, false);
    }
    if (usb_option_timer) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[async] usb_option_timer del : %p, & = %p\n",
                       static_cast<void *>(usb_option_timer),
                       static_cast<void *>(&usb_option_timer));
        lv_async_call([](void *t) { lv_timer_del(static_cast<lv_timer_t *>(t)); },
                      usb_option_timer);
        usb_option_timer = nullptr;
    }
}

// A slot without a living checkbox counts as not selected, so this can be asked of slots that hold
// no row. The pointer to the slot itself must not be null.
bool usb_row_selected(const usb_fileList *row) {
    return row->checkbox && lv_obj_is_valid(row->checkbox) &&
           lv_obj_has_state(row->checkbox, LV_STATE_CHECKED);
}

// Shows the spinner if spinning is true, otherwise the empty picture. A panel already there is
// removed first, so switching from one to the other needs no call in between.
void usb_init_loading(bool spinning) {
    ui_file_t &ui = g_ui_file;
    if (!valid(ui.screen_File)) return;
    usb_loading_remove();
    // The panel begins at y 176 while the path line runs from 160 to 198, so the line would stick
    // out above it.
    set_hidden(ui.screen_File_label_file_path, true);
    set_hidden(ui.screen_File_img_folder, true);
    usb_loading = ui_plain_obj(ui.screen_File);
    lv_obj_set_pos(usb_loading, 206, 176);
    lv_obj_set_size(usb_loading, 1020, 520);
    lv_obj_set_style_radius(usb_loading, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(usb_loading, lv_color_hex(kLoadingPanel), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(usb_loading, LV_OPA_COVER, LV_PART_MAIN);
    // The picture must remain the first child: usb_loading_shown compares the source of child 0 to
    // tell the spinner from the empty picture.
    lv_obj_t *img = lv_img_create(usb_loading);
    lv_img_set_src(img, spinning ? static_cast<const void *>(&Icon_rotation) : &file_empty);
    lv_obj_align(img, LV_ALIGN_CENTER, 0, -50);
    lv_obj_t *text = lv_label_create(usb_loading);
    lv_label_set_text(text, lv_i18n_get_text(spinning ? "Loading…" : "Empty"));
    lv_obj_set_style_text_font(text, ui_font(Bold_TestSiez_32), LV_PART_MAIN);
    lv_obj_set_style_text_color(text, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_text_align(text, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_align(text, LV_ALIGN_CENTER, 0, 60);
    // Under the empty-folder picture's box, whose clear margin is the gap.
    if (!spinning) lv_obj_align_to(text, img, LV_ALIGN_OUT_BOTTOM_MID, 0, 0);
    if (spinning) {
        spinner_start(img, 1000);
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ file ] %s panel shown\n", spinning ? "loading" : "empty");
}

// Can be called with no panel on show; it then just brings the path line back. Once the screen is
// gone, it only clears the pointer.
void usb_loading_remove() {
    if (valid(usb_loading)) lv_obj_del(usb_loading);
    usb_loading = nullptr;
    if (!valid(g_ui_file.screen_File)) return;
    set_hidden(g_ui_file.screen_File_label_file_path, false);
    set_hidden(g_ui_file.screen_File_img_folder, u_type == eUSB_history);
}

// The argument may be null if the caller wants to know only whether a panel is there. When the
// result is false, *spinning is not written.
bool usb_loading_shown(bool *spinning) {
    if (!valid(usb_loading)) return false;
    if (spinning) {
        lv_obj_t *img = lv_obj_get_child(usb_loading, 0);
        *spinning = lv_img_get_src(img) == static_cast<const void *>(&Icon_rotation);
    }
    return true;
}

// Empty when no stick is mounted, which usb_fileList_new treats as a failed listing. For the local
// storage it is a fixed folder.
std::string usb_list_root() {
    return u_type == eUSB_usb ? usb_stick_root() : std::string(FILE_LOCAL_ROOT);
}

void usb_option_enable(bool on) {
    set_enabled(usb_option, on);
}

void usb_back_enable(bool on) {
    set_enabled(g_ui_file.screen_File_imgbtn_Back, on);
}

void usb_go_home() {
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}

// The mode has no variable of its own; it is read from the visible Close button. With the screen
// deleted the answer is false.
bool usb_selection_mode() {
    return valid(usb_close) && !lv_obj_has_flag(usb_close, LV_OBJ_FLAG_HIDDEN);
}
