// Start-up and shut-down of the core modules: heap, animations, displays and input devices.
#include "lv_core_internal.h"
#include "lv_mem.h"
#include "../misc/lv_mem_internal.h"

void lv_core_modules_init() {
    lv_mem_init();
    lv_anim_core_init();
}

void lv_core_modules_deinit() {
    _lv_indev_delete_all();
    while (lv_disp_t *d = lv_disp_get_next(nullptr)) lv_disp_remove(d);
    _lv_theme_default_deinit();
    lv_anim_core_deinit();
    lv_mem_quarantine_flush();
}
