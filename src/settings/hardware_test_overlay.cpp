/*
 * Creates both parts hidden and returns their pointers by value, keeping none itself. Revealing
 * the row, opening the overlay and wiring the side bar's buttons are left to the caller.
 */
#include "settings/hardware_test_overlay.h"

#include "pictures.h"
#include "settings/system_rows.h"
#include "ui/font_manager.h"
#include "ui/obj_util.h"
#include "ui/shared_styles.h"
#include "ui/titled_screen.h"
#include "ui/ui_record.h"

hw_test_overlay_t hw_test_overlay_create(lv_obj_t *list_parent, lv_obj_t *overlay_parent,
                                         const char *name, lv_event_cb_t entry_deleted,
                                         lv_event_cb_t overlay_deleted) {
    // Entry and overlay hang under separate parents, so each reports its own deletion. The
    // caller's two handlers are the place to drop the pointers copied from this result, whichever
    // object goes first.
    hw_test_overlay_t o{};
    o.entry = system_row_create(list_parent, system_row_style());
    system_row_title(o.entry, name, 40, 45);
    system_row_picture(o.entry, &row_arrow);
    lv_obj_add_flag(o.entry, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_event_cb(o.entry, entry_deleted, LV_EVENT_DELETE, nullptr);

    o.cont = ui_plain_obj(overlay_parent);
    lv_obj_set_pos(o.cont, 0, 0);
    lv_obj_set_size(o.cont, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_add_style(o.cont, &g_style_bg, LV_PART_MAIN);
    lv_obj_add_flag(o.cont, LV_OBJ_FLAG_CLICKABLE);  // nothing below it takes a tap
    lv_obj_add_flag(o.cont, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_event_cb(o.cont, overlay_deleted, LV_EVENT_DELETE, nullptr);

    o.side = ui_sidebar_sub_screen(o.cont, &Icon_HardwareTest_Default);
    ui_screen_title(o.cont, name, Roboto_Bold_48);
    return o;
}
