// The boot screen (see the header).
#include "ui/ui_start_anim.h"

#include "base/clock.h"
#include "base/log.h"
#include "core/config.h"
#include "ui/screen_registry.h"
#include "ui/shared_styles.h"
#include "ui/topbar.h"
#include "ui/ui_pictures.h"
#include "ui/ui_record.h"

// Builds the boot screen, then leaves it once for the home page or the first-use guide.
// setup_scr_screen_2 fills g_ui_start_anim and attaches the event handler; the loaded event starts
// a timer, and its callback picks the target from Config.first_use and loads it. The delete event
// clears the record and releases the pictures, so the handles hold only between setup and
// deletion.
ui_start_anim_t g_ui_start_anim;

void setup_scr_screen_2() {
    // Comes first because start_bg and start_logo point at buffers that are blank until drawn, and
    // blank again after a release.
    ui_pictures_init();
    ui_start_anim_t &ui = g_ui_start_anim;
    ui.screen_2 = lv_obj_create(nullptr);
    lv_obj_set_size(ui.screen_2, UI_SCREEN_W, UI_SCREEN_H);
    lv_obj_set_scrollbar_mode(ui.screen_2, LV_SCROLLBAR_MODE_OFF);
    lv_obj_set_style_bg_opa(ui.screen_2, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_style_bg_img_src(ui.screen_2, &start_bg, LV_PART_MAIN);
    // start_bg is one pixel wide and 720 high, so tiling repeats it across the full 1280 width.
    lv_obj_set_style_bg_img_tiled(ui.screen_2, true, LV_PART_MAIN);
    lv_obj_set_style_bg_img_opa(ui.screen_2, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_img_recolor_opa(ui.screen_2, LV_OPA_TRANSP, LV_PART_MAIN);

    lv_obj_t *logo = lv_img_create(ui.screen_2);
    lv_img_set_src(logo, &start_logo);
    lv_obj_set_style_pad_all(logo, 0, LV_PART_MAIN);
    lv_obj_align(logo, LV_ALIGN_TOP_MID, 0, 213);

    ui.screen_2_animimg_1 = lv_animimg_create(ui.screen_2);
    lv_animimg_set_src(ui.screen_2_animimg_1, const_cast<lv_img_dsc_t **>(start_anim_imgs),
                       START_ANIM_FRAMES);
    // One pass of all frames: 14 in 1400 ms, or 100 ms each.
    lv_animimg_set_duration(ui.screen_2_animimg_1, 1400);
    lv_animimg_set_repeat_count(ui.screen_2_animimg_1, LV_ANIM_REPEAT_INFINITE);
    lv_obj_set_size(ui.screen_2_animimg_1, 200, 60);
    lv_obj_align(ui.screen_2_animimg_1, LV_ALIGN_TOP_MID, 0, 446);
    lv_animimg_start(ui.screen_2_animimg_1);

    lv_obj_update_layout(ui.screen_2);
    // Attached before the screen is loaded; otherwise the loaded event could be missed and the
    // switch timer would not start.
    events_init_screen_2();
}

void events_init_screen_2() {
    lv_obj_add_event_cb(g_ui_start_anim.screen_2, screen_2_event_handler, LV_EVENT_ALL, nullptr);
}

void screen_2_event_handler(lv_event_t *e) {
    switch (lv_event_get_code(e)) {
        case LV_EVENT_SCREEN_LOADED:
            // Created without a repeat limit, so the callback has to delete the timer itself.
            lv_timer_create(start_ui_timer_cb, 1000, nullptr);
            break;
        case LV_EVENT_DELETE:
            screen_2_destroy();
            break;
        default:
            break;
    }
}

void screen_2_destroy() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ %s : %d ]%s", __func__, __LINE__, "\n");
    // Runs while the toolkit is already deleting the screen, so the handles are only dropped, not
    // deleted again.
    g_ui_start_anim = ui_start_anim_t{};
    // Only the boot screen shows the background and the logo.
    ui_pictures_release();
}

void start_ui_timer_cb(lv_timer_t *t) {
    // Read once, so every line below carries the time the callback began, including those logged
    // after the load.
    uint32_t now = Main_GetTime0();
    log_printf_lvl(LOG_LEVEL_INFO, "[boot] T=%u ms, Config.first_use == %d\n", now,
                   Config.first_use);
    // Values 1 to 3 mean the guide is unfinished; 0 or 4, for example, goes to the main screen.
    // The choice is kept in a local, so the reset to 1 below cannot change it.
    bool guide = Config.first_use >= 1 && Config.first_use <= 3;
    if (guide) {
        // An interrupted guide is not resumed midway: 2 or 3 is set back to 1, while 1 needs no
        // write.
        if (Config.first_use != 1) {
            log_printf_lvl(LOG_LEVEL_INFO,
                           "[boot] T=%u ms, first_use=%d (LCD self-test interrupted), restart "
                           "guide from step 1\n",
                           now, Config.first_use);
            Configuration_set_first_use(1);
        }
        log_printf_lvl(LOG_LEVEL_INFO, "[boot] T=%u ms, going to language screen\n", now);
    } else {
        log_printf_lvl(LOG_LEVEL_INFO, "[boot] T=%u ms, going to main screen\n", now);
    }
    // Deleted before the load: the switch must run once even if the load runs timers.
    lv_timer_del(t);
    ui_LoadScreen(guide ? SCREEN_LANGUAGE : SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
    // The bar is hidden for the guide and shown on the main screen.
    status_bar_show(guide ? 0 : 1);
    if (guide)
        log_printf_lvl(LOG_LEVEL_INFO, "[boot] T=%u ms, language screen loaded\n", now);
    else
        log_printf_lvl(LOG_LEVEL_INFO, "[boot] T=%u ms, main screen loaded\n", now);
}
