// Plain screens registered under every screen id, for the UI framework's own tests: each builds
// an empty screen into `test_screen[id]` and clears that slot when the screen is deleted.
#pragma once
#include <utility>

#include "lvgl.h"
#include "ui/screen_registry.h"

inline lv_obj_t *test_screen[SCREEN_COUNT];

template <int Id>
void build_test_screen() {
    lv_obj_t *scr = lv_obj_create(nullptr);
    test_screen[Id] = scr;
    lv_obj_add_event_cb(
        scr,
        [](lv_event_t *e) {
            if (test_screen[Id] == lv_event_get_target(e)) test_screen[Id] = nullptr;
        },
        LV_EVENT_DELETE, nullptr);
}

template <int... Ids>
void register_test_screens(std::integer_sequence<int, Ids...>) {
    ((Ids != SCREEN_START_ANIM
          ? ui_screen_register(screen_id_t(Ids), build_test_screen<Ids>, &test_screen[Ids])
          : void()),
     ...);
}

inline void register_test_screens() {
    register_test_screens(std::make_integer_sequence<int, SCREEN_COUNT>{});
}
