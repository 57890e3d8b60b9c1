// The frame the hardware-testing screen's service tests share: a hidden entry row in the screen's
// list and a hidden full-screen overlay with its own side bar and title.
#pragma once
#include "lvgl.h"
#include "ui/sidebar.h"

struct hw_test_overlay_t {
    lv_obj_t *entry;  // the row in the list, hidden until revealed
    lv_obj_t *cont;   // the overlay, hidden; it takes every tap
    ui_sidebar_parts_t side;
};
// Each delete handler runs with the object it watches (entry, overlay).
hw_test_overlay_t hw_test_overlay_create(lv_obj_t *list_parent, lv_obj_t *overlay_parent,
                                         const char *name, lv_event_cb_t entry_deleted,
                                         lv_event_cb_t overlay_deleted);
