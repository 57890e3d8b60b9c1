// An empty screen in the shared look: background, the orange title marker and a title, and
// the side bar (the home page's printer icon and lamp rail, elsewhere a back button to the home
// page). Its record, which starts with the screen pointer, is cleared when the screen is
// deleted. UI thread.
#pragma once
#include <cstddef>

#include "lvgl.h"

// Clears `record` (`size` bytes), builds the screen titled with phrase `title_id` into its
// first field and returns it; `home` gives it the home page's side bar.
lv_obj_t *ui_titled_screen_create(void *record, size_t size, const char *title_id, bool home);

template <class Record>
lv_obj_t *ui_titled_screen(Record &rec, const char *title_id, bool home = false) {
    return ui_titled_screen_create(&rec, sizeof rec, title_id, home);
}

// The orange marker and the title label `text` (already translated) in `font` at the shared
// title place on `parent`; the marker comes back in `marker` when asked for.
lv_obj_t *ui_screen_title(lv_obj_t *parent, const char *text, const lv_font_t *font,
                          lv_obj_t **marker = nullptr);

// Adds a button at (x, y), `w` wide, that opens screen `id` (a `screen_id_t`); `text` is a
// phrase id, or a symbol of the built-in font.
void ui_titled_screen_nav_button(lv_obj_t *scr, int id, const char *text, lv_coord_t x,
                                 lv_coord_t y, lv_coord_t w);
