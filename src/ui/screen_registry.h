// The screen registry: each screen id with its builder, its rebuild flag in `guider_ui` and
// the variable that holds its screen object; the one function through which the program
// switches screens; the boot-time UI set-up. UI thread (or with `mutex` held).
#pragma once
#include "lvgl.h"

enum screen_id_t {
    SCREEN_MAINPAGE = 0,
    SCREEN_FILE,
    SCREEN_PRINTING,
    SCREEN_SYSTEM,
    SCREEN_HARDWARE_TESTING,
    SCREEN_CONTROL,
    SCREEN_HEATER,
    SCREEN_PRINTER_INFO,
    SCREEN_SOCIAL_MEDIA,
    SCREEN_VAT_CLEANING,
    SCREEN_LCDTEST,
    SCREEN_LANGUAGE,
    SCREEN_WIFI,
    SCREEN_REMOTE_CONTROL,
    SCREEN_SYSTEM_UPDATE,
    SCREEN_START_ANIM,
    SCREEN_TEST,
    SCREEN_ZONAL_EXPOSURE,
    SCREEN_MANUAL_LEVELING,
    SCREEN_LEVEL_DETECT,
    SCREEN_COUNT
};

typedef void (*ui_setup_scr_t)(void);

struct screen_desc_t {
    screen_id_t id;
    ui_setup_scr_t setup_fn;  // null until the screen's owner registered it
    bool *del_flag;           // true while the screen must be built before it is shown
    lv_obj_t **scr_obj;       // the variable that holds the screen object
};

extern screen_desc_t screen_table[SCREEN_COUNT];

// Registers the builder of screen `id` and the variable that holds its screen object (start-up,
// before `setup_ui`). The boot screen's entry is fixed.
void ui_screen_register(screen_id_t id, ui_setup_scr_t setup_fn, lv_obj_t **scr_obj);

// Sets every rebuild flag, builds the boot screen and makes it the active screen.
void setup_ui();
// Switches to `target` (ids of SCREEN_COUNT or more and the current screen are ignored),
// building it first when its rebuild flag is set or it has no object (an id nobody registered
// is logged and ignored). With `is_clean` the screen left is deleted after the switch, except
// the home page, which is never deleted. The message boxes of the screen left close.
void ui_LoadScreen(screen_id_t target, bool is_clean, lv_scr_load_anim_t anim, uint32_t time,
                   uint32_t delay);
screen_id_t ui_get_current_screen_id();
// The screen a box opened now belongs to: the screen being switched to while its builder and its
// loaded event run, else the current one.
screen_id_t ui_screen_owner_now();
// Adds a function run at the start of every screen switch (start-up; at most 8, a hook added
// twice runs once): overlays on the top layer that belong to the screen left hide there.
void ui_screen_add_load_hook(void (*hook)());
// The id whose registered screen object is `obj`, or -1 (also for NULL).
int ui_screen_registry_find(const lv_obj_t *obj);
// On click sets the top bar back to full opacity.
void status_bar_opa_cover_event_handler(lv_event_t *e);
// Tests: forgets the current screen (back to the boot screen's id).
void ui_screen_registry_reset();
