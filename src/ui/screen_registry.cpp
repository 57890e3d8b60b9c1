// The screen registry and screen switching (see the header). Owns `current_screen`.
#include "ui/screen_registry.h"

#include "base/log.h"
#include "ui/msgbox.h"  // message_box_screen_left
#include "ui/topbar.h"  // status_bar_opa
#include "ui/ui_leak_probe.h"
#include "ui/ui_record.h"
#include "ui/ui_start_anim.h"

namespace {
screen_id_t current_screen = SCREEN_START_ANIM;
// The screen being switched to, while its builder and its loaded event run; SCREEN_COUNT: none.
screen_id_t s_loading = SCREEN_COUNT;
constexpr int MAX_LOAD_HOOKS = 8;
void (*s_load_hooks[MAX_LOAD_HOOKS])();

lv_obj_tree_walk_res_t stop_anims(lv_obj_t *obj, void *) {
    lv_anim_del(obj, nullptr);
    return LV_OBJ_TREE_WALK_NEXT;
}
}  // namespace

// The rebuild flags are the UI record's; each screen's owner registers its builder and the
// variable that holds its screen object (the boot screen is the UI framework's own).
screen_desc_t screen_table[SCREEN_COUNT] = {
    {SCREEN_MAINPAGE, nullptr, &guider_ui.screen_del, nullptr},
    {SCREEN_FILE, nullptr, &guider_ui.screen_File_del, nullptr},
    {SCREEN_PRINTING, nullptr, &guider_ui.screen_Printing_del, nullptr},
    {SCREEN_SYSTEM, nullptr, &guider_ui.screen_System_del, nullptr},
    {SCREEN_HARDWARE_TESTING, nullptr, &guider_ui.screen_Hardware_Testing_del, nullptr},
    {SCREEN_CONTROL, nullptr, &guider_ui.Control_del, nullptr},
    {SCREEN_HEATER, nullptr, &guider_ui.screen_Heater_del, nullptr},
    {SCREEN_PRINTER_INFO, nullptr, &guider_ui.screen_Printer_Info_del, nullptr},
    {SCREEN_SOCIAL_MEDIA, nullptr, &guider_ui.screen_Social_Media_del, nullptr},
    {SCREEN_VAT_CLEANING, nullptr, &guider_ui.screen_Vat_Cleaning_del, nullptr},
    {SCREEN_LCDTEST, nullptr, &guider_ui.screen_1_del, nullptr},
    {SCREEN_LANGUAGE, nullptr, &guider_ui.screen_Language_del, nullptr},
    {SCREEN_WIFI, nullptr, &guider_ui.screen_WIFI_del, nullptr},
    {SCREEN_REMOTE_CONTROL, nullptr, &guider_ui.screen_Remote_Control_del, nullptr},
    {SCREEN_SYSTEM_UPDATE, nullptr, &guider_ui.screen_System_Update_del, nullptr},
    {SCREEN_START_ANIM, setup_scr_screen_2, &guider_ui.screen_2_del, &g_ui_start_anim.screen_2},
    {SCREEN_TEST, nullptr, &guider_ui.screen_test_del, nullptr},
    {SCREEN_ZONAL_EXPOSURE, nullptr, &guider_ui.screen_Zonal_Exposure_del, nullptr},
    {SCREEN_MANUAL_LEVELING, nullptr, &guider_ui.screen_manual_leveling_del, nullptr},
    {SCREEN_LEVEL_DETECT, nullptr, &guider_ui.screen_level_detect_del, nullptr},
};

void ui_screen_register(screen_id_t id, ui_setup_scr_t setup_fn, lv_obj_t **scr_obj) {
    if (id < 0 || id >= SCREEN_COUNT || id == SCREEN_START_ANIM) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ screen ] cannot register screen id %d\n", int(id));
        return;
    }
    screen_table[id].setup_fn = setup_fn;
    screen_table[id].scr_obj = scr_obj;
}

void setup_ui() {
    for (const screen_desc_t &d : screen_table) *d.del_flag = true;
    current_screen = SCREEN_START_ANIM;
    lv_obj_t *start = lv_scr_act();
    setup_scr_screen_2();
    guider_ui.screen_2_del = false;
    lv_scr_load(g_ui_start_anim.screen_2);
    // The display's own empty start screen is never shown again: without this it would stay
    // for the process life and every census would report it as an orphan.
    if (start && start != g_ui_start_anim.screen_2 && ui_screen_registry_find(start) < 0 &&
        lv_obj_get_child_cnt(start) == 0)
        lv_obj_del(start);
}

void ui_LoadScreen(screen_id_t target, bool is_clean, lv_scr_load_anim_t anim, uint32_t time,
                   uint32_t delay) {
    if (target < 0 || target >= SCREEN_COUNT || target == current_screen) return;
    ui_leak_probe_on_screen_load(target);
    for (auto *hook : s_load_hooks)
        if (hook) hook();
    bool del_old = is_clean && current_screen != SCREEN_MAINPAGE;
    lv_obj_t *act = lv_scr_act();
    if (current_screen != SCREEN_MAINPAGE && act) lv_obj_tree_walk(act, stop_anims, nullptr);
    *screen_table[current_screen].del_flag = del_old;
    log_printf_lvl(LOG_LEVEL_INFO, "[ screen ] 切换 %d -> %d (act_scr=%p, 旧屏删除=%d)\n",
                   int(current_screen), int(target), static_cast<void *>(act), del_old ? 1 : 0);
    const screen_desc_t &d = screen_table[target];
    if (!d.setup_fn || !d.scr_obj) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ screen ] no screen registered for id %d\n", int(target));
        return;
    }
    // What the screen left asked or told is over with it; boxes opened from here on are the
    // new screen's.
    message_box_screen_left(current_screen);
    const screen_id_t loading = s_loading;
    s_loading = target;
    if (*d.del_flag || !*d.scr_obj) {
        d.setup_fn();
        *d.del_flag = false;
    }
    if (*d.scr_obj) lv_scr_load_anim(*d.scr_obj, anim, time, delay, del_old);
    s_loading = loading;
    current_screen = target;
}

void ui_screen_add_load_hook(void (*hook)()) {
    for (auto *&slot : s_load_hooks) {
        if (slot == hook) return;
        if (!slot) {
            slot = hook;
            return;
        }
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ screen ] no room for another screen-load hook\n");
}

screen_id_t ui_get_current_screen_id() {
    return current_screen;
}

screen_id_t ui_screen_owner_now() {
    return s_loading != SCREEN_COUNT ? s_loading : current_screen;
}

int ui_screen_registry_find(const lv_obj_t *obj) {
    if (!obj) return -1;
    for (const screen_desc_t &d : screen_table)
        if (d.scr_obj && *d.scr_obj == obj) return d.id;
    return -1;
}

void status_bar_opa_cover_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) status_bar_opa(255);
}

void ui_screen_registry_reset() {
    current_screen = SCREEN_START_ANIM;
    s_loading = SCREEN_COUNT;
}
