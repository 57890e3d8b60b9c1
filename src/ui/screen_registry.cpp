// The screen registry and screen switching (see the header). Owns `current_screen`.
#include "ui/screen_registry.h"

#include "base/log.h"
#include "ui/screen_standins.h"
#include "ui/ui_leak_probe.h"
#include "ui/ui_record.h"
#include "ui/ui_standin.h"
#include "ui/ui_start_anim.h"

namespace {
screen_id_t current_screen = SCREEN_START_ANIM;

lv_obj_tree_walk_res_t stop_anims(lv_obj_t *obj, void *) {
    lv_anim_del(obj, nullptr);
    return LV_OBJ_TREE_WALK_NEXT;
}
}  // namespace

const screen_desc_t screen_table[SCREEN_COUNT] = {
    {SCREEN_MAINPAGE, setup_scr_screen, &guider_ui.screen_del, &g_ui_mainpage.screen},
    {SCREEN_FILE, setup_scr_screen_File, &guider_ui.screen_File_del, &g_ui_file.screen},
    {SCREEN_PRINTING, setup_scr_screen_Printing, &guider_ui.screen_Printing_del,
     &g_ui_printing.screen},
    {SCREEN_SYSTEM, setup_scr_screen_System, &guider_ui.screen_System_del, &g_ui_system.screen},
    {SCREEN_HARDWARE_TESTING, setup_scr_screen_Hardware_Testing,
     &guider_ui.screen_Hardware_Testing_del, &g_ui_hardware_test.screen},
    {SCREEN_CONTROL, setup_scr_Control, &guider_ui.Control_del, &g_ui_z_axis.screen},
    {SCREEN_HEATER, setup_scr_screen_Heater, &guider_ui.screen_Heater_del, &g_ui_heater.screen},
    {SCREEN_PRINTER_INFO, setup_scr_screen_Printer_Info, &guider_ui.screen_Printer_Info_del,
     &g_ui_printer_info.screen},
    {SCREEN_SOCIAL_MEDIA, setup_scr_screen_Social_Media, &guider_ui.screen_Social_Media_del,
     &g_ui_social_media.screen},
    {SCREEN_VAT_CLEANING, setup_scr_screen_Vat_Cleaning, &guider_ui.screen_Vat_Cleaning_del,
     &g_ui_vat_cleaning.screen},
    {SCREEN_LCDTEST, setup_scr_screen_1, &guider_ui.screen_1_del, &g_ui_lcdtest.screen},
    {SCREEN_LANGUAGE, setup_scr_screen_Language, &guider_ui.screen_Language_del,
     &g_ui_language_screen.screen},
    {SCREEN_WIFI, setup_scr_screen_WIFI, &guider_ui.screen_WIFI_del, &g_ui_network.screen},
    {SCREEN_REMOTE_CONTROL, setup_scr_screen_Remote_Control, &guider_ui.screen_Remote_Control_del,
     &g_ui_remote_control.screen},
    {SCREEN_SYSTEM_UPDATE, setup_scr_screen_System_Update, &guider_ui.screen_System_Update_del,
     &g_ui_update.screen},
    {SCREEN_START_ANIM, setup_scr_screen_2, &guider_ui.screen_2_del, &g_ui_start_anim.screen_2},
    {SCREEN_TEST, setup_scr_screen_test, &guider_ui.screen_test_del, &g_ui_test.screen},
    {SCREEN_ZONAL_EXPOSURE, zonal_exposure_create, &guider_ui.screen_Zonal_Exposure_del,
     &zonal_exposure.screen},
    {SCREEN_MANUAL_LEVELING, manual_leveling_ui_create, &guider_ui.screen_manual_leveling_del,
     &manual_leveling.screen},
    {SCREEN_LEVEL_DETECT, smart_leveling_screen_create, &guider_ui.screen_level_detect_del,
     &smart_leveling.screen},
};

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
    bool del_old = is_clean && current_screen != SCREEN_MAINPAGE;
    lv_obj_t *act = lv_scr_act();
    if (current_screen != SCREEN_MAINPAGE && act) lv_obj_tree_walk(act, stop_anims, nullptr);
    *screen_table[current_screen].del_flag = del_old;
    log_printf_lvl(LOG_LEVEL_INFO, "[ screen ] 切换 %d -> %d (act_scr=%p, 旧屏删除=%d)\n",
                   int(current_screen), int(target), static_cast<void *>(act), del_old ? 1 : 0);
    const screen_desc_t &d = screen_table[target];
    if (*d.del_flag || !*d.scr_obj) {
        d.setup_fn();
        *d.del_flag = false;
    }
    if (*d.scr_obj) lv_scr_load_anim(*d.scr_obj, anim, time, delay, del_old);
    current_screen = target;
}

screen_id_t ui_get_current_screen_id() {
    return current_screen;
}

int ui_screen_registry_find(const lv_obj_t *obj) {
    if (!obj) return -1;
    for (const screen_desc_t &d : screen_table)
        if (*d.scr_obj == obj) return d.id;
    return -1;
}

void status_bar_opa_cover_event_handler(lv_event_t *e) {
    if (lv_event_get_code(e) == LV_EVENT_CLICKED) status_bar_opa(255);
}

void ui_screen_registry_reset() {
    current_screen = SCREEN_START_ANIM;
}
