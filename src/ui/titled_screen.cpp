// Titled screens (see the header). The records to clear are kept in a small table, one entry
// per record, since the delete event only carries a pointer.
#include "ui/titled_screen.h"

#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "pictures.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/sidebar.h"
#include "ui/ui_record.h"

namespace {
struct RecordRef {
    void *record;
    size_t size;
};
// Entries are not released once claimed, so this limits how many different records are tracked
// over the program's whole run, not how many screens exist at once.
constexpr int kMaxRecords = 32;
RecordRef s_records[kMaxRecords];

// Finds the entry of `record` or claims the first empty one. Entries fill from the front and are
// never emptied, so the first null slot proves the record is not further on. A known record keeps
// the size stored at its first use; null comes back when other records hold all 32 entries.
RecordRef *record_ref(void *record, size_t size) {
    for (RecordRef &r : s_records) {
        if (r.record == record) return &r;
        if (!r.record) {
            r = {record, size};
            return &r;
        }
    }
    return nullptr;
}

// The user data is the table entry rather than the record, because the memset needs the size too.
// If a record was rebuilt for screen B while screen A still existed, deleting A finds B in the
// first field and leaves the record alone.
void clear_on_delete(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DELETE) return;
    auto *ref = static_cast<const RecordRef *>(lv_event_get_user_data(e));
    // Every record starts with its screen; a newer build of the screen keeps its record.
    if (*static_cast<lv_obj_t **>(ref->record) == lv_event_get_target(e))
        memset(ref->record, 0, ref->size);
}

// The screen id travels inside the user-data pointer itself, so there is nothing to allocate or
// free; the casts must mirror those made where the callback is added.
void open_screen_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_CLICKED) return;
    auto id = screen_id_t(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    ui_LoadScreen(id, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
}
}  // namespace

// `text` must not be null, since its first byte picks the font: LVGL's symbols are UTF-8 sequences
// that start with 0xEF. The cast to unsigned char matters because a plain char may be signed, and
// 0xEF would then compare as a negative number.
void ui_titled_screen_nav_button(lv_obj_t *scr, int id, const char *text, lv_coord_t x,
                                 lv_coord_t y, lv_coord_t w) {
    lv_obj_t *b = lv_btn_create(scr);
    lv_obj_set_pos(b, x, y);
    lv_obj_set_size(b, w, 90);
    lv_obj_set_style_bg_color(b, lv_color_hex(UI_COLOR_MSGBOX), LV_PART_MAIN);
    lv_obj_set_style_radius(b, 13, LV_PART_MAIN);
    lv_obj_t *l = lv_label_create(b);
    lv_obj_set_style_text_color(l, lv_color_white(), LV_PART_MAIN);
    // Symbols live in the built-in font; words are phrase ids in the UI font.
    bool symbol = static_cast<unsigned char>(text[0]) == 0xEF;
    lv_obj_set_style_text_font(l, symbol ? &lv_font_montserrat_48 : ui_font(Roboto_Medium_28),
                               LV_PART_MAIN);
    lv_label_set_text(l, symbol ? text : lv_i18n_get_text(text));
    if (!symbol) {
        // Long words of some languages wrap inside the button instead of running past it.
        lv_obj_set_style_text_font(l, ui_font(Medium_TestSiez_26), LV_PART_MAIN);
        // Wrapping needs a fixed width. This leaves 8 pixels on each side: a button 200 wide gets
        // a label 184 wide.
        lv_obj_set_width(l, w - 16);
        lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
        lv_obj_set_style_text_align(l, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
    }
    lv_obj_center(l);
    lv_obj_add_event_cb(b, open_screen_cb, LV_EVENT_CLICKED,
                        reinterpret_cast<void *>(intptr_t(id)));
}

lv_obj_t *ui_screen_title(lv_obj_t *parent, const char *text, const lv_font_t *font,
                          lv_obj_t **marker) {
    lv_obj_t *block = ui_plain_obj(parent);
    lv_obj_set_pos(block, orange_block_x, orange_block_y);
    lv_obj_set_size(block, orange_block_w, orange_block_h);
    lv_obj_set_style_bg_color(block, lv_color_hex(UI_COLOR_ORANGE), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(block, LV_OPA_COVER, LV_PART_MAIN);
    if (marker) *marker = block;
    lv_obj_t *title = ui_text_label(parent, text, font, 0xFFFFFF);
    lv_obj_set_pos(title, title_x, title_y);
    return title;
}

lv_obj_t *ui_titled_screen_create(void *record, size_t size, const char *title_id, bool home) {
    // Cleared before anything is built, so pointers into an older screen are gone and that
    // screen's later deletion no longer matches the first field.
    memset(record, 0, size);
    RecordRef *ref = record_ref(record, size);
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_set_size(scr, UI_SCREEN_W, UI_SCREEN_H);
    ui_screen_style(scr);

    ui_screen_title(scr, lv_i18n_get_text(title_id), Roboto_Bold_48);

    lv_obj_t *bar = ui_sidebar_create(scr);
    if (home) {
        ui_sidebar_add_icon(bar, &Icon_Printer_Default);
        ui_sidebar_add_indicator(scr);
    } else {
        ui_sidebar_add_rail(scr);
        lv_obj_t *back = ui_sidebar_add_back(bar);
        lv_obj_add_event_cb(back, open_screen_cb, LV_EVENT_CLICKED,
                            reinterpret_cast<void *>(intptr_t(SCREEN_MAINPAGE)));
    }
    // With the table full, the screen is still built and returned, only without the delete
    // handler.
    if (ref)
        lv_obj_add_event_cb(scr, clear_on_delete, LV_EVENT_DELETE, ref);
    else
        log_printf_lvl(LOG_LEVEL_ERROR, "[ screen ] no room to track the record of %s\n", title_id);
    *static_cast<lv_obj_t **>(record) = scr;
    return scr;
}
