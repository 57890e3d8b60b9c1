// The detail popups of the file screen: a print file's (preview, location, print options,
// "Print") and a history row's (state, print time, "Delete", "Print"). Built on the screen, so
// they go with it. UI thread (`mutex` held).
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "files/file_delete.h"
#include "files/file_list.h"
#include "files/file_list_text.h"  // history_state_phrase
#include "files/file_screen.h"
#include "files/history_db.h"
#include "files/preview_img.h"
#include "files/print_handoff.h"
#include "machine/print/print_file.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_status.h"
#include "machine/print/print_time.h"
#include "pictures.h"
#include "printing/print_options.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/value_text.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

namespace {
// Builds a modal card over the file screen and takes it down again. Opening first closes a card
// still open, then reads the file's header and preview, which decide the picture and whether Print
// can be pressed, and last records the shade in `Popup_object` for the close. Print and Delete
// carry the row's pointer to their handlers, so the row must stay in place while the card is open.
// A history card adds the end state, the print time and Delete.
constexpr uint32_t kShade = 0x151A20;
constexpr uint32_t kPanel = 0x30363E;
constexpr uint32_t kGrey = 0x929BA5;
constexpr uint32_t kLocationText = 0xB3BCC6;

lv_obj_t *box(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
              uint32_t colour) {
    lv_obj_t *o = lv_obj_create(parent);
    // Drops the theme's border, padding and background, so children sit at exact offsets; the
    // background has to be set again below.
    lv_obj_remove_style_all(o);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_radius(o, 13, LV_PART_MAIN);
    lv_obj_set_style_bg_color(o, lv_color_hex(colour), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, LV_PART_MAIN);
    return o;
}

lv_obj_t *button(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h,
                 uint32_t colour, const char *phrase, const lv_font_t *font) {
    lv_obj_t *b = lv_btn_create(parent);
    lv_obj_set_pos(b, x, y);
    lv_obj_set_size(b, w, h);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(b, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(b, lv_color_hex(colour), LV_PART_MAIN);
    // Seen when usb_detail_popup_open disables Print.
    lv_obj_set_style_bg_color(b, lv_color_hex(kGrey), LV_PART_MAIN | LV_STATE_DISABLED);
    lv_obj_t *l = ui_text_label(b, lv_i18n_get_text(phrase), font, 0xFFFFFF);
    // Leaves 10 px free on each side; a longer translation ends in dots.
    lv_obj_set_width(l, w - 20);
    lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
    lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    lv_obj_center(l);
    return b;
}

// Reads the file's big preview into the shared preview picture and its resolution. False when
// the file cannot be opened or its header read: then nothing is shown and nothing printed.
bool read_preview(const char *path, bool *preview) {
    *preview = false;
    print_time_model_t m{};
    if (print_time_model_from_vxm(path, &m, nullptr) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ file ] header of %s unreadable\n", path);
        return false;
    }
    // A readable header is not enough: a resolution that fails this check also returns false,
    // which turns Print off.
    if (!print_resolution_printable(m.xres, m.yres)) {
        log_printf_lvl(LOG_LEVEL_WARN, "解析度不符, 禁用列印键: %dx%d != %dx%d\n", m.xres, m.yres,
                       15104, 6230);
        return false;
    }
    // The shared preview belongs to the running print while one runs.
    if (zvq_dlp_print_is_active()) return true;
    if (!G_Preview_Reader.Open(path, &G_Preview_Reader)) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ file ] preview of %s: open failed\n", path);
        return false;
    }
    // The result is kept until after Close, so the reader is closed when reading the preview fails
    // too.
    int rc = VXM_Main_GetPreviewBig(&G_Preview_Reader);
    G_Preview_Reader.Close(&G_Preview_Reader);
    // A missing preview does not stop printing; the card then shows the generic icon.
    if (rc != 0) return true;
    preview_img_fill();
    *preview = true;
    return true;
}

void location_text(lv_obj_t *panel, const char *path) {
    // Holds only when the root stands at the very start of the path; any other path is labelled as
    // USB.
    const char *where = strstr(path, FILE_LOCAL_ROOT) == path ? lv_i18n_get_text("Local_Storage")
                                                              : lv_i18n_get_text("USB");
    char buf[256];
    snprintf(buf, sizeof buf, "%s",
             ui_label_over_value_text(lv_i18n_get_text("File_Location"), where).c_str());
    lv_obj_t *l = ui_text_label(panel, buf, Roboto_Medium_28, kLocationText);
    // Two lines of room: the dots measure against the label's height, which a content height
    // would take from the text already cut.
    const lv_font_t *font = lv_obj_get_style_text_font(l, LV_PART_MAIN);
    lv_obj_set_size(
        l, 355,
        2 * lv_font_get_line_height(font) + lv_obj_get_style_text_line_space(l, LV_PART_MAIN));
    lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
    // A width of 355 at offset 20 leaves 20 px on both sides of the 395 px panel.
    lv_obj_align(l, LV_ALIGN_LEFT_MID, 20, 0);
}

// The row has no field for the end state, so it is looked up by id. Without a record the result is
// 0, which history_state_phrase turns into "Cancelled".
int history_state_of(int id) {
    int count = 0;
    FileRecord *rec = get_files_by_ids(&id, 1, &count);
    int state = rec && count > 0 ? rec[0].fileState : 0;
    free(rec);
    return state;
}
}  // namespace

void usb_detail_popup_open(usb_fileList *row, bool history) {
    if (!ui_obj::valid(g_ui_file.screen_File)) return;
    // Must come before the dimming, because closing sets the status bar back to full opacity. It
    // also keeps an older shade from being lost when `Popup_object` is overwritten below.
    usb_popup_close();
    status_bar_opa(TOPBAR_DIMMED_OPA);
    lv_obj_t *shade = box(g_ui_file.screen_File, 0, 0, 1130, UI_SCREEN_H, kShade);
    lv_obj_set_style_radius(shade, 0, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(shade, 230, LV_PART_MAIN);
    lv_obj_align(shade, LV_ALIGN_TOP_RIGHT, 0, 0);
    // Takes the touches within its area, so the rows under it cannot be pressed while the card is
    // open.
    lv_obj_add_flag(shade, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t *card = box(shade, 0, 0, 1026, 530, UI_COLOR_MSGBOX);
    lv_obj_set_style_radius(card, 27, LV_PART_MAIN);
    lv_obj_center(card);

    bool preview = false;
    // Two separate answers: while a print is running, a file can be printable and still have no
    // preview here.
    bool printable = read_preview(row->filePath, &preview);
    lv_obj_t *pic = box(card, 46, 57, 395, 300, kPanel);
    lv_obj_t *img = lv_img_create(pic);
    // The cast gives both branches one type. The image refers to the shared picture and holds no
    // copy of its pixels.
    lv_img_set_src(img, preview ? static_cast<const void *>(&g_preview_img_dsc) : &file_icon_other);
    lv_obj_center(img);
    location_text(box(card, 46, 384, 395, 106, kPanel), row->filePath);

    lv_obj_t *name = ui_text_label(card, row->fileName, Bold_TestSiez_32, 0xFFFFFF);
    lv_obj_t *print;
    if (!history) {
        lv_obj_set_pos(name, 470, 57);
        lv_obj_set_size(name, 514, 176);
        lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);
        print = button(card, 470, 384, 514, 106, UI_COLOR_ORANGE, "Print", Roboto_Bold_48);
    } else {
        lv_obj_set_pos(name, 470, 34);
        lv_obj_set_size(name, 514, 76);
        lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);
        // Room for the longest `fileTime`, 1023 bytes, and 376 more for the label before it.
        char buf[1400];
        snprintf(
            buf, sizeof buf, "%s",
            ui_label_value_text(lv_i18n_get_text("Status_:"),
                                lv_i18n_get_text(history_state_phrase(history_state_of(row->id))))
                .c_str());
        lv_obj_t *st = ui_text_label(card, buf, Roboto_Medium_32, 0xFFFFFF);
        lv_obj_set_pos(st, 469, 179);
        lv_obj_set_width(st, 514);
        lv_label_set_long_mode(st, LV_LABEL_LONG_DOT);
        snprintf(buf, sizeof buf, "%s",
                 ui_label_value_text(lv_i18n_get_text("sentence_41"), row->fileTime).c_str());
        log_printf_lvl(LOG_LEVEL_INFO, "[history] %s %s\n", lv_i18n_get_text("sentence_41"),
                       row->fileTime);
        lv_obj_t *tm = ui_text_label(card, buf, Roboto_Medium_32, 0xFFFFFF);
        lv_obj_set_pos(tm, 469, 233);
        lv_obj_set_width(tm, 514);
        lv_label_set_long_mode(tm, LV_LABEL_LONG_DOT);
        lv_obj_t *del = button(card, 469, 380, 244, 106, kGrey, "Delete", Roboto_Bold_40);
        ui_secondary_btn_look(del);
        lv_obj_add_event_cb(del, usb_event_print_del, LV_EVENT_CLICKED, row);
        // Delete ends at 713 and Print starts at 740, a gap of 27; Print ends at 984, level with
        // the options button (470 + 514).
        print = button(card, 740, 380, 244, 106, UI_COLOR_ORANGE, "Print", Roboto_Bold_40);
    }
    // Print is the card's action; its other buttons have the program's secondary look.
    lv_obj_t *opts = button(card, 470, 288, 514, 68, kGrey, "print_options", Roboto_Bold_28);
    ui_secondary_btn_look(opts);
    lv_obj_add_event_cb(opts, print_option_show_event, LV_EVENT_CLICKED, nullptr);
    lv_obj_add_event_cb(print, usb_event_print, LV_EVENT_CLICKED, row);
    // LVGL sends no click to a disabled object, so usb_event_print does not run from this button
    // for a file read_preview turned down.
    if (!printable) lv_obj_add_state(print, LV_STATE_DISABLED);

    Popup_object = shade;
    Popup_object_state = 1;
}

// Without a recorded popup it returns at once and leaves the status bar's opacity alone, so it can
// be called at any time on the UI thread.
void usb_popup_close() {
    if (!Popup_object_state && !Popup_object) return;
    Popup_object_state = 0;
    status_bar_opa(255);
    // Closed from the popup's own buttons too: hidden now, deleted after the event.
    if (ui_obj::valid(Popup_object)) {
        // Reached only while the shade exists; as a child of the screen it may already have been
        // deleted with it.
        lv_obj_add_flag(Popup_object, LV_OBJ_FLAG_HIDDEN);
        lv_obj_del_async(Popup_object);
    }
    // Cleared while the deletion is still pending, so a second call returns early and cannot queue
    // it twice.
    Popup_object = nullptr;
}
