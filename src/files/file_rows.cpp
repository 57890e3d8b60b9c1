// The file screen's rows: the list builder for folders and the history, the file, folder and
// history rows, and what a click on a row does. UI thread (`mutex` held); workers change rows
// only under `mutex`.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "base/log.h"
#include "cloud/video_upload.h"
#include "core/ui_thread.h"
#include "files/file_copy.h"
#include "files/file_list.h"
#include "files/file_list_text.h"
#include "files/file_screen.h"
#include "files/history_db.h"
#include "files/print_handoff.h"
#include "files/fpga_flash_access.h"  // fpga_mask_left_incomplete
#include "files/fpga_flash_update.h"
#include "files/upload_queue.h"
#include "machine/print/hardware_owner.h"
#include "pictures.h"
#include "platform/usb_stick.h"
#include "ui/font_manager.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_record.h"

// Slot 0 describes the listed folder itself, and the rows fill slots 1 to usb_num - 1. The row
// widgets hold pointers into this array as event user data, so a slot must not move while its row
// exists.
usb_fileList usbList_array[USB_LIST_ROWS];
// Index of the next free slot, not the number of rows: 1 means an empty list, and 5 means four
// rows in slots 1 to 4.
uint16_t usb_num = 1;
// The folder on show, without a trailing slash. A click on a folder row writes it early, and
// usb_fileList_new writes it again once the scan has worked.
char path_list_file[1024];

namespace {
constexpr lv_coord_t kRowW = 1000, kRowH = 133;
constexpr uint32_t kRowBg = 0x30363E;
constexpr uint32_t kRowBgSelected = 0x3E4650;
constexpr uint32_t kRowBgGrey = 0x23282E;
constexpr uint32_t kTypeGrey = 0xB3BCC6;
constexpr uint32_t kDateGrey = 0x929BA5;
constexpr uint32_t kTickGreen = 0x4AB88A;
constexpr uint32_t kCancelRed = 0xEA5959;
// A history date from an earlier year is left out of its row: 2025 shows nothing, 2026 is shown.
constexpr int kHistoryDateFromYear = 2026;
// A history row's right part: the date, then the state and time icons with their texts; the
// texts get the room up to the row's end.
constexpr lv_coord_t kHistoryDateX = 560, kHistoryIconX = 760, kHistoryTextX = 815;

using ui_obj::set_hidden;
using ui_obj::valid;

lv_obj_t *s_cut_row;  // the last row when entries were left out
// True from the confirmed mask update until fpga_mask_update_done or fpga_mask_update_failed has
// run on the UI thread. It blocks a second start and also tells the failure path whether the file
// screen began the update.
std::atomic<bool> s_mask_update_running{false};
char s_mask_path[1024];
// The folder to open next. It is static because navigate_pending reads it after the click handler
// has returned.
char s_pending_path[1024];

// A bare container for layout. With the clickable flag off, LVGL passes a touch on it to the
// clickable object below, which here is the row's button.
lv_obj_t *plain(lv_obj_t *parent) {
    lv_obj_t *o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_CLICKABLE);
    return o;
}

lv_obj_t *label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t colour) {
    lv_obj_t *l = lv_label_create(parent);
    lv_label_set_text(l, text);
    lv_obj_set_style_text_font(l, ui_font(font), LV_PART_MAIN);
    lv_obj_set_style_text_color(l, lv_color_hex(colour), LV_PART_MAIN);
    lv_obj_clear_flag(l, LV_OBJ_FLAG_CLICKABLE);
    return l;
}

// Looks the font up once and hands back a function giving the pixel width of one code point. The
// next letter is passed as 0, so kerning is not counted.
glyph_width_fn font_width(const lv_font_t *font) {
    const lv_font_t *f = ui_font(font);
    return [f](uint32_t cp) { return int(lv_font_get_glyph_width(f, cp, 0)); };
}

// The size is fixed at 1024, so dst must have at least that much room. Longer text is cut to 1023
// bytes and still ends in a zero.
void row_text(char *dst, const char *src) {
    snprintf(dst, 1024, "%s", src);
}

// Button, progress bar and inner row shared by file and history rows.
void row_frame(usb_fileList &row, lv_coord_t inner_w, bool grey) {
    // The button becomes the next item in the list's column. It gets no click handler here; the
    // caller adds one once it knows what the row stands for.
    row.obj = lv_btn_create(usb_fileList_home);
    lv_obj_set_size(row.obj, kRowW, kRowH);
    lv_obj_set_style_radius(row.obj, 13, LV_PART_MAIN);
    lv_obj_set_style_pad_all(row.obj, 0, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(row.obj, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(row.obj, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(row.obj, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row.obj, lv_color_hex(grey ? kRowBgGrey : kRowBg), LV_PART_MAIN);
    // row_toggle sets the checked state on the button, so a marked row keeps the same lighter
    // colour that a press shows for a moment.
    lv_obj_set_style_bg_color(row.obj, lv_color_hex(kRowBgSelected),
                              LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_bg_color(row.obj, lv_color_hex(kRowBgSelected),
                              LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_clear_flag(row.obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);

    // The bar spans the whole row and holds the row's contents. Its main part is transparent, so
    // the button's colour shows through, and its indicator lays orange at 40% over the finished
    // share. The range is 0 to 100, so a value of 50 tints the left half, 500 px.
    row.slider = lv_bar_create(row.obj);
    lv_obj_set_size(row.slider, kRowW, kRowH);
    lv_obj_set_pos(row.slider, 0, 0);
    lv_obj_set_style_radius(row.slider, 13, LV_PART_MAIN);
    lv_obj_set_style_radius(row.slider, 13, LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(row.slider, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row.slider, lv_color_hex(UI_COLOR_ORANGE), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(row.slider, LV_OPA_40, LV_PART_INDICATOR);
    lv_bar_set_range(row.slider, 0, 100);
    lv_bar_set_value(row.slider, 0, LV_ANIM_OFF);
    // Without this the bar, which covers the button completely, would take the clicks meant for
    // the row.
    lv_obj_clear_flag(row.slider, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(row.slider, LV_OBJ_FLAG_SCROLLABLE);

    // This must stay the first child of the bar, because row_name finds it as child 0.
    lv_obj_t *inner = plain(row.slider);
    lv_obj_set_size(inner, inner_w, kRowH);
    lv_obj_set_flex_flow(inner, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(inner, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_left(inner, 30, LV_PART_MAIN);
    lv_obj_set_style_pad_column(inner, 24, LV_PART_MAIN);

    // The hidden flag on the checkbox also records the mode: toggled_in_selection takes a visible
    // checkbox to mean that clicks mark rows. The flex layout skips hidden children, so the icon
    // and name move right when it appears.
    row.checkbox = plain(inner);
    lv_obj_set_size(row.checkbox, 40, 40);
    lv_obj_set_style_radius(row.checkbox, 8, LV_PART_MAIN);
    lv_obj_set_style_border_color(row.checkbox, lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_border_width(row.checkbox, 3, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row.checkbox, lv_color_white(), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_bg_opa(row.checkbox, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_bg_img_src(row.checkbox, &file_check_mark, LV_PART_MAIN | LV_STATE_CHECKED);
    set_hidden(row.checkbox, true);

    // The caller sets the picture for the normal state. The checked state replaces it with a tick
    // on green, without touching that picture.
    row.icon = plain(inner);
    lv_obj_set_size(row.icon, 80, 80);
    lv_obj_set_style_radius(row.icon, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row.icon, lv_color_hex(kTickGreen), LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_bg_opa(row.icon, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_CHECKED);
    lv_obj_set_style_bg_img_src(row.icon, &file_icon_tick, LV_PART_MAIN | LV_STATE_CHECKED);
}

// A file row cuts a long name where it passes the width; a history row's narrower label ends
// a long name with its own dots.
lv_obj_t *row_name(usb_fileList &row, lv_coord_t w, bool cut) {
    // row_frame has to run first; child 0 of the bar is the inner flex row it made.
    lv_obj_t *inner = lv_obj_get_child(row.slider, 0);
    // The measuring font must be the one the label uses, or the cut would fall at the wrong place.
    std::string text =
        cut ? usb_row_name_text(row.fileName, font_width(Bold_TestSiez_32)) : row.fileName;
    row.name_lbl = label(inner, text.c_str(), Bold_TestSiez_32, 0xFFFFFF);
    // Dot mode needs a fixed size: with a height that follows the text, a long name would wrap
    // onto more lines instead of ending in dots.
    lv_obj_set_size(row.name_lbl, w, 40);
    lv_label_set_long_mode(row.name_lbl, LV_LABEL_LONG_DOT);
    return row.name_lbl;
}

// The checkbox holds the truth and the button copies it, so the two cannot drift apart. Nothing is
// signalled to the Delete and Copy buttons; usb_cmd_timer_ finds the change on its next tick.
void row_toggle(usb_fileList *row) {
    bool on = !lv_obj_has_state(row->checkbox, LV_STATE_CHECKED);
    ui_obj::set_state(row->checkbox, LV_STATE_CHECKED, on);
    ui_obj::set_state(row->obj, LV_STATE_CHECKED, on);
}

// In the selection mode every row click marks the row.
bool toggled_in_selection(lv_event_t *e) {
    // Returns true when the click was used up by marking the row, and the calling handler must
    // then do nothing more. A null slot or a deleted checkbox gives false.
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    if (!row || !valid(row->checkbox) || lv_obj_has_flag(row->checkbox, LV_OBJ_FLAG_HIDDEN))
        return false;
    row_toggle(row);
    return true;
}

void navigate_pending(void *) {
    // This runs after the click event has ended, and the screen may have been left by then.
    if (!valid(usb_fileList_home)) return;
    usb_fileList_clear();
    if (usb_fileList_new(s_pending_path) == 0) return;
    // The folder went away after it was listed: show the one it was in again.
    std::string parent = s_pending_path;
    // The path was built as folder, slash and name, so a slash is found: "/a/b/c" goes back to
    // "/a/b". If that listing fails too, for example because the stick is gone, the list stays
    // empty.
    parent.erase(parent.rfind('/'));
    usb_fileList_new(parent.c_str());
}

// The marking check comes first, so in the selection mode a folder can be marked without being
// opened.
void usb_fileList_catalogue_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED || toggled_in_selection(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    // fileExit is the folder that holds this row. snprintf returns the length it wanted, so a
    // result of 1024 or more means the path was cut; it is refused, because a shortened path could
    // name a different folder.
    int n = snprintf(s_pending_path, sizeof s_pending_path, "%s/%s", row->fileExit, row->fileName);
    if (n < 0 || size_t(n) >= sizeof s_pending_path) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ file ] path too long: %s/%s\n", row->fileExit,
                       row->fileName);
        return;
    }
    snprintf(path_list_file, sizeof path_list_file, "%s", s_pending_path);
    log_printf_lvl(LOG_LEVEL_INFO, "跳转 : %s\n", s_pending_path);
    // The click's own row goes with the rebuild: rebuild after the event.
    lv_async_call(navigate_pending, nullptr);
}

// Serves the file rows that have no handler of their own, and the history rows. Only the tag "vxm"
// leads on to the detail popup; a history row whose file is gone carries "word" and stops here.
void file_choose_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    log_printf_lvl(LOG_LEVEL_INFO, "开始打印 : %s %s\n", row->fileTpye, row->filePath);
    // Marking is tried before the type is looked at, so that files of other types can be selected
    // as well.
    if (toggled_in_selection(e) || strcmp(row->fileTpye, "vxm") != 0) return;
    log_printf_lvl(LOG_LEVEL_INFO, "打印文件 : path: %s name: %s\n", row->filePath, row->fileName);
    usb_detail_popup_open(row, u_type == eUSB_history);
}

void mask_send_confirmed(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    // exchange tests and sets in one step, so a second OK during a running update returns here and
    // leaves the running one alone.
    if (s_mask_update_running.exchange(true)) return;
    // Held from here until the writer has ended (it lets go); the FPGA lets go of its flash.
    if (!ui_hw_take(HW_UPDATE, HW_DRIVES_LIGHT)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ file ] mask update refused: %s\n",
                       hw_owner_refusal(HW_UPDATE, HW_DRIVES_LIGHT).c_str());
        // Nothing has been shown yet, so the flag is the only thing to undo. Left set, it would
        // turn away later tries.
        s_mask_update_running = false;
        return;
    }
    // The overlay and the dimmed bar stay until fpga_mask_update_done or fpga_mask_update_failed
    // takes them away; this handler does not wait for the write.
    file_updata_overlay_show(true);
    status_bar_opa(TOPBAR_DIMMED_OPA);
    send_fpga_1m(s_mask_path, HW_UPDATE);
}

void fpag_updata_mengban(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED || toggled_in_selection(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    log_printf_lvl(LOG_LEVEL_INFO, "蒙版文件\n");
    // An early check, so that the user is not asked about an update that cannot start. It reserves
    // nothing: the hardware may be taken while the box is open, which is why mask_send_confirmed
    // has to take it itself.
    if (hw_holder_t holder = hw_owner_holder(); holder != HW_NONE) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ file ] mask update refused: the printer is held by %s\n",
                       hw_holder_name(holder));
        hw_busy_box(holder);
        return;
    }
    // The row may be gone when the answer comes; the box keeps its own copy of the path.
    snprintf(s_mask_path, sizeof s_mask_path, "%s", row->filePath);
    message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("fpga_mask_confirm"), nullptr,
                       lv_i18n_get_text("Cancel"), lv_i18n_get_text("OK"), nullptr,
                       mask_send_confirmed, nullptr, nullptr);
}

void video_upload_msgbox_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED || toggled_in_selection(e)) return;
    auto *row = static_cast<usb_fileList *>(lv_event_get_user_data(e));
    upload_state_t s = upload_queue_state_of(row);
    // A video already waiting or being sent gets no second question.
    if (s == UQ_PENDING || s == UQ_UPLOADING) return;
    message_box_create(lv_i18n_get_text("upload_Video"), lv_i18n_get_text("timelapse_upload_tip"),
                       nullptr, lv_i18n_get_text("Cancel"), lv_i18n_get_text("OK"), nullptr,
                       video_upload_event_handler, nullptr, row);
}

// One file or folder row (`usb_new_listPanel`).
void usb_new_listPanel(usb_fileList &row, usb_entry_kind kind) {
    // The slot must have its fileName and fileTpye filled before this runs, since the labels are
    // made from them. Kind then decides the picture, the colours and the click handler.
    bool grey = kind == eEntry_other;
    row_frame(row, 850, grey);
    const void *pic = kind == eEntry_folder  ? &file_icon_folder
                      : kind == eEntry_video ? &file_icon_video
                      : grey                 ? &file_icon_other
                                             : &file_icon_file;
    lv_obj_set_style_bg_img_src(row.icon, pic, LV_PART_MAIN);
    // With the checkbox hidden the name ends at 30 + 80 + 24 + 595 = 729 px. The type label's box
    // is 200 px wide and ends 40 px from the right edge, so it covers 760 to 960.
    row_name(row, 595, true);
    if (grey) lv_obj_set_style_text_color(row.name_lbl, lv_color_hex(kDateGrey), LV_PART_MAIN);

    row.type_lbl = label(row.slider, row.fileTpye, Roboto_Medium_32, kTypeGrey);
    // Room for the longest word for a folder, short of the name.
    lv_obj_set_width(row.type_lbl, 200);
    lv_label_set_long_mode(row.type_lbl, LV_LABEL_LONG_DOT);
    lv_obj_set_style_text_align(row.type_lbl, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
    lv_obj_align(row.type_lbl, LV_ALIGN_RIGHT_MID, -40, 0);

    // A clickable button on top of the row: its click goes to usb_event_copy_btn with this slot
    // and does not reach the row's own handler, as LVGL passes events to a parent only when told
    // to bubble.
    row.close_btn = lv_btn_create(row.slider);
    lv_obj_set_size(row.close_btn, 40, 40);
    lv_obj_align(row.close_btn, LV_ALIGN_RIGHT_MID, -180, 0);
    lv_obj_set_style_radius(row.close_btn, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(row.close_btn, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_color(row.close_btn, lv_color_hex(kCancelRed), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(row.close_btn, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_img_src(row.close_btn, &file_row_cancel, LV_PART_MAIN);
    lv_obj_add_event_cb(row.close_btn, usb_event_copy_btn, LV_EVENT_CLICKED, &row);
    set_hidden(row.close_btn, true);

    lv_event_cb_t click = kind == eEntry_folder  ? usb_fileList_catalogue_event_cb
                          : kind == eEntry_fpga  ? fpag_updata_mengban
                          : kind == eEntry_video ? video_upload_msgbox_event_handler
                                                 : file_choose_event_handler;
    lv_obj_add_event_cb(row.obj, click, LV_EVENT_CLICKED, &row);
    // Grey rows do nothing outside the selection mode. usb_cmd_event_cb makes them clickable so
    // they can be marked, and close_usb_fun takes that back by way of usb_row_inactive.
    if (grey) lv_obj_clear_flag(row.obj, LV_OBJ_FLAG_CLICKABLE);
}

// rec is read only while the row is being built, so the caller may free the records afterwards.
// What a later click needs must already be in the slot.
void history_row(usb_fileList &row, const FileRecord &rec, bool exists) {
    row_frame(row, 590, !exists);
    lv_obj_set_style_bg_img_src(row.icon, exists ? &file_icon_file : &file_icon_other,
                                LV_PART_MAIN);
    // Narrower than in a file row, to leave room for the date: 30 + 80 + 24 + 400 = 534 px, short
    // of the date at 560.
    row_name(row, 400, false);
    if (!exists) lv_obj_set_style_text_color(row.name_lbl, lv_color_hex(kDateGrey), LV_PART_MAIN);

    char date[64];
    int year = 0;
    // If the date cannot be read or is too early, its place stays empty and the columns to its
    // right keep their positions.
    if (history_date_display(&rec, date, sizeof date, &year) == 0 && year >= kHistoryDateFromYear) {
        lv_obj_t *d = label(row.slider, date, Bold_TestSiez_32, kDateGrey);
        lv_obj_set_pos(d, kHistoryDateX, 46);
    }
    // State 1 shows the error picture and 2 the complete one; any other value falls through to the
    // cancelled one.
    const void *state_pic = rec.fileState == 1   ? &file_state_error
                            : rec.fileState == 2 ? &file_state_complete
                                                 : &file_state_cancel;
    const char *state = lv_i18n_get_text(history_state_phrase(rec.fileState));
    lv_obj_t *si = lv_img_create(row.slider);
    lv_img_set_src(si, state_pic);
    lv_obj_set_pos(si, kHistoryIconX, 20);
    lv_obj_t *st = label(row.slider, state, Bold_TestSiez_32, 0xFFFFFF);
    lv_obj_set_pos(st, kHistoryTextX, 22);
    // The words of every language fit; a longer one would end in dots inside the row.
    lv_obj_set_width(st, kRowW - kHistoryTextX - 14);
    lv_label_set_long_mode(st, LV_LABEL_LONG_DOT);
    lv_obj_t *ci = lv_img_create(row.slider);
    lv_img_set_src(ci, &file_state_clock);
    lv_obj_set_pos(ci, kHistoryIconX, 68);
    lv_obj_t *tm = label(row.slider, row.fileTime, Bold_TestSiez_32, 0xFFFFFF);
    lv_obj_set_pos(tm, kHistoryTextX, 70);

    // A row whose file is gone gets the handler too, because the selection mode makes it clickable
    // again for marking.
    lv_obj_add_event_cb(row.obj, file_choose_event_handler, LV_EVENT_CLICKED, &row);
    if (!exists) lv_obj_clear_flag(row.obj, LV_OBJ_FLAG_CLICKABLE);
}

// Call this after the last row: the list is a flex column, so the note lands wherever it is
// created. It has no slot in usbList_array, hence the separate pointer that usb_fileList_clear
// deletes.
void cut_row() {
    s_cut_row = plain(usb_fileList_home);
    lv_obj_set_size(s_cut_row, kRowW, 80);
    lv_obj_t *l = label(s_cut_row, lv_i18n_get_text("file_list_cut"), Roboto_Medium_28, kDateGrey);
    lv_obj_set_width(l, kRowW - 60);
    lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_center(l);
}

// Forgets the slot's widget pointers without deleting the widgets, so usb_fileList_clear has to
// come first.
void reset_row(usb_fileList &row) {
    row = usb_fileList{};
}

int build_history() {
    int count = 0;
    FileRecord *recs = get_all_files(&count);
    log_printf_lvl(LOG_LEVEL_INFO, "找到 %d 条记录:\n", count);
    std::string root = usb_stick_root();
    int added = 0;
    // Walks the records from the last to the first, so the last one returned stands at the top.
    // The loop also ends when the slots run out, which drops the records at the front of the
    // array.
    for (int i = count - 1; i >= 0 && usb_num < USB_LIST_ROWS; --i) {
        const FileRecord &rec = recs[i];
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ID:%d] path:%s; name:%s; date:%s; time:%s; state:%d\n",
                       rec.id, rec.filePath, rec.fileName, rec.fileDate, rec.fileTime,
                       rec.fileState);
        usb_fileList &row = usbList_array[usb_num];
        reset_row(row);
        // A path on the stick is rewritten to the root where the stick is mounted now. If that
        // fails, the record counts as missing and access is not tried.
        bool mapped = true;
        if (usb_is_stick_path(rec.filePath)) {
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ test ] filePath: %s\n", rec.filePath);
            mapped = history_path_remap(rec.filePath, root, row.filePath, sizeof row.filePath);
            log_printf_lvl(LOG_LEVEL_DEBUG, "[ test ] filePath: %s\n", row.filePath);
        } else {
            row_text(row.filePath, rec.filePath);
        }
        bool exists = mapped && access(dev_path(row.filePath).c_str(), F_OK) == 0;
        row_text(row.fileName, rec.fileName);
        row_text(row.fileTime, rec.fileTime);
        // The tag carries the result of the file check: file_choose_event_handler opens only
        // "vxm", and usb_row_inactive reads "word" as a grey row.
        row_text(row.fileTpye, exists ? "vxm" : "word");
        row.id = rec.id;
        history_row(row, rec, exists);
        ++usb_num;
        ++added;
    }
    // The note appears only if the slots ran out. With 11 slots there is room for 10 rows, so 10
    // records need no note and 11 do.
    if (count > added && added == USB_LIST_ROWS - 1) cut_row();
    // The array belongs to this function. rec points into it, so it must outlive the loop; the
    // rows have their own copies.
    free(recs);
    if (added == 0) usb_init_loading(false);
    usb_option_enable(added > 0);
    return 0;
}

// Trailing slashes off ("/" itself stays).
std::string trimmed(const char *path) {
    // usb_fileList_new compares the result with the root and cuts the parent off at the last
    // slash, and both need the end clean. "/a/b/" becomes "/a/b"; the root with a slash added
    // becomes the root again.
    std::string s = path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

void set_path_label(const std::string &folder, const std::string &root) {
    lv_obj_t *lbl = g_ui_file.screen_File_label_file_path;
    if (!valid(lbl)) return;
    const char *title = lv_i18n_get_text(u_type == eUSB_usb ? "USB_File" : "Local_Storage");
    const char *below = "";
    // The slash test keeps a folder that merely begins like the root from passing as one below it.
    // With root "/a/usb", "/a/usb/x/y" gives "x/y", while "/a/usb2" and the root itself give
    // nothing.
    if (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
        folder[root.size()] == '/')
        below = folder.c_str() + root.size() + 1;
    std::string text = usb_path_label_text(title, below, font_width(Roboto_Medium_32));
    lv_label_set_text(lbl, text.c_str());
}
}  // namespace

// Returns 0 once a list stands, even an empty one, and -1 if the path is null, there is no root or
// the scan fails. The old rows are gone in either case, but a failure leaves slot 0 and
// path_list_file as they were. The history ignores the path.
int usb_fileList_new(const char *path) {
    usb_fileList_clear();
    usb_num = 1;
    if (u_type == eUSB_history) return build_history();
    if (!path) return -1;

    std::string folder = trimmed(path);
    std::string root = usb_list_root();
    usb_scan_result scan;
    if (root.empty() || usb_scan_folder(folder.c_str(), &scan) != 0) {
        usb_option_enable(false);
        return -1;
    }
    snprintf(path_list_file, sizeof path_list_file, "%s", folder.c_str());

    usb_fileList &head = usbList_array[0];
    // The reset would wipe the object pointer of slot 0, which is still needed below: the empty
    // panel is shown only when that pointer is null.
    lv_obj_t *keep = head.obj;
    reset_row(head);
    head.obj = keep;
    row_text(head.fileTpye, "folder");
    size_t slash = folder.rfind('/');
    row_text(head.fileName, folder.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    // At the root fileExit stays empty, and Back reads that as leaving the screen. Below it, the
    // first `slash` characters are the parent: for "/a/b" slash is 2, which gives "/a".
    if (folder != root) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ fileList New ]filepath: %s \ninput path: %s\nfoldef: %s\n",
                       folder.c_str(), path, head.fileName);
        snprintf(head.fileExit, sizeof head.fileExit, "%.*s", int(slash), folder.c_str());
        log_printf_lvl(LOG_LEVEL_INFO, "[ %s ] 上级目录路径: %s\n", __func__, head.fileExit);
        log_printf_lvl(LOG_LEVEL_INFO, "跳转路径 %s  %s\n", head.fileExit, head.fileName);
    }
    set_path_label(folder, root);

    const char *folder_text = lv_i18n_get_text("folder");
    // Writes to slot usb_num without a check, so both loops test for room before calling it. The
    // count goes up only at the end, so an entry that is left out frees its slot for the next one.
    auto add = [&](const usb_scan_entry_t &e, bool is_dir) {
        usb_fileList &row = usbList_array[usb_num];
        reset_row(row);
        int n = snprintf(row.filePath, sizeof row.filePath, "%s/%s", folder.c_str(), e.name);
        if (n < 0 || size_t(n) >= sizeof row.filePath) {
            log_printf_lvl(LOG_LEVEL_WARN, "[ file ] path too long, left out: %s/%s\n",
                           folder.c_str(), e.name);
            return;
        }
        log_printf_lvl(LOG_LEVEL_DEBUG, is_dir ? "文件名称: %s\n" : "文件名称2: %s\n", e.name);
        row_text(row.fileName, e.name);
        row_text(row.fileExit, folder.c_str());
        usb_entry_kind kind = usb_entry_kind_of(e.name, is_dir);
        // For a folder this is passed the translated word, and usb_row_inactive later compares the
        // tag with that same translation to recognise folders.
        row_text(row.fileTpye, usb_entry_type_tag(e.name, kind, folder_text).c_str());
        usb_new_listPanel(row, kind);
        ++usb_num;
    };
    // Folders go first, so when room runs out it is the files at the end that are dropped.
    for (const usb_scan_entry_t &e : scan.folders) {
        if (usb_num >= USB_LIST_ROWS) break;
        add(e, true);
    }
    for (const usb_scan_entry_t &e : scan.files) {
        if (usb_num >= USB_LIST_ROWS) break;
        add(e, false);
    }
    size_t total = scan.folders.size() + scan.files.size();
    // This also catches entries left out for a path that is too long: 5 found and 4 shown gives
    // the note even with slots to spare.
    if (total > size_t(usb_num - 1)) cut_row();

    if (usb_num == 1 && !head.obj) usb_init_loading(false);
    log_printf_lvl(LOG_LEVEL_INFO, "文件数量:%d\n", usb_num - 1);
    usb_option_enable(usb_num > 1);
    // The list can be rebuilt while the selection mode is on. New rows start with a hidden
    // checkbox, and grey ones without clicks, so both are brought into line here.
    if (usb_selection_mode()) {
        for (int i = 1; i < usb_num; ++i) {
            set_hidden(usbList_array[i].checkbox, false);
            ui_obj::clickable(usbList_array[i].obj, true);
        }
    }
    return 0;
}

// Deletes the rows at once, so it must not run inside an event of one of them. Slot 0 is left
// alone, since Back still needs the parent path in it.
void usb_fileList_clear() {
    for (int i = 1; i < USB_LIST_ROWS; ++i) {
        usb_fileList &row = usbList_array[i];
        if (valid(row.obj)) lv_obj_del(row.obj);
        // Deleting the button took its children with it, so their pointers are only cleared. The
        // texts in the slot stay until reset_row.
        row.obj = row.slider = row.checkbox = row.icon = nullptr;
        row.name_lbl = row.type_lbl = row.close_btn = nullptr;
    }
    if (valid(s_cut_row)) lv_obj_del(s_cut_row);
    s_cut_row = nullptr;
    usb_num = 1;
}

// Tells whether the row was built grey, working from the slot's texts and not from the widgets. It
// has to agree with usb_new_listPanel and history_row, because close_usb_fun uses it to decide
// which rows lose their clicks.
bool usb_row_inactive(const usb_fileList *row) {
    if (u_type == eUSB_history) return strcmp(row->fileTpye, "word") == 0;
    bool is_dir = strcmp(row->fileTpye, lv_i18n_get_text("folder")) == 0;
    return usb_entry_kind_of(row->fileName, is_dir) == eEntry_other;
}

// The work is handed to the UI thread, as it changes widgets. It undoes the three things
// mask_send_confirmed set up: the flag, the overlay and the dimming.
void fpga_mask_update_done() {
    ui_dispatch([] {
        s_mask_update_running = false;
        file_updata_overlay_show(false);
        status_bar_opa(255);
    });
}

// The overlay and the bar are put back whoever began the update; the message that follows is for
// the file screen's own update only.
void fpga_mask_update_failed() {
    ui_dispatch([] {
        // Only the file screen's own update marks it running; the factory panel shows its
        // failure on its button.
        const bool from_file_screen = s_mask_update_running.exchange(false);
        file_updata_overlay_show(false);
        status_bar_opa(255);
        if (!from_file_screen) return;
        log_printf_lvl(LOG_LEVEL_WARN, "[ file ] gray mask not written, the user is told\n");
        // Cut after its first erase, the write left a mask that is not whole: said so, with
        // what to do, and not told again at the next start.
        if (fpga_mask_left_incomplete()) {
            fpga_mask_incomplete_box();
            return;
        }
        // A negative result means that the box did not open. The failure is then on record only in
        // the log.
        if (message_box_create(lv_i18n_get_text("Notice"), lv_i18n_get_text("fpga_mask_failed"),
                               nullptr, lv_i18n_get_text("OK"), nullptr, nullptr, nullptr, nullptr,
                               nullptr) < 0)
            log_printf_lvl(LOG_LEVEL_WARN, "[ file ] the failed-mask box was refused\n");
    });
}
