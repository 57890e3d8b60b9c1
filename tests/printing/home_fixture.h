// The home page headless: registered under its id, loaded and clicked through the toolkit.
#pragma once
#include <gtest/gtest.h>

#include "core/ui_thread.h"
#include "printing/ui_mainpage.h"
#include "support/ui_fixture.h"
#include "ui/screen_registry.h"

class HomePage : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        start_up_done = 0;
        first_wake_up = 1;
        Config.first_use = 0;  // a printer past its first-use guide
        ui_screen_register(SCREEN_MAINPAGE, setup_scr_screen, &g_ui_mainpage.screen);
    }
    void TearDown() override {
        if (g_ui_mainpage.screen) lv_obj_del(g_ui_mainpage.screen);
        UiFixture::TearDown();
    }
    static void load_home() { load(SCREEN_MAINPAGE); }
    static void load(screen_id_t id) {
        ui_LoadScreen(id, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(50);
    }
    static void click(lv_obj_t *o) {
        ASSERT_TRUE(o && lv_obj_is_valid(o));
        lv_event_send(o, LV_EVENT_CLICKED, nullptr);
        run_ms(600);  // the lamp's slide
    }
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
};
