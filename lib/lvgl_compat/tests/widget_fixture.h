// Test support for the widget tests: a 320x240 headless display with a pointer, the fixture
// font on the screen (white background, black text), and a click helper.
#pragma once
#include <gtest/gtest.h>

#include "fixture_font.h"
#include "test_disp.h"

namespace lvtest {

class WidgetTest : public ::testing::Test {
  protected:
    TestDisplay disp;
    TestPointer ptr;

    void SetUp() override {
        lv_init();
        disp.init(320, 240);
        ptr.init();
        lv_obj_t *scr = lv_scr_act();
        lv_obj_set_style_text_font(scr, &fixture::kFont, 0);
        lv_obj_set_style_bg_color(scr, lv_color_white(), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        run_ms(20);
    }
    void TearDown() override { lv_deinit(); }

    // Presses at p for a few input periods, then releases.
    void click(lv_point_t p) {
        ptr.point = p;
        ptr.pressed = true;
        run_ms(50);
        ptr.pressed = false;
        run_ms(50);
    }
    static lv_point_t center(const lv_obj_t *obj) {
        return {(lv_coord_t)((obj->coords.x1 + obj->coords.x2) / 2),
                (lv_coord_t)((obj->coords.y1 + obj->coords.y2) / 2)};
    }
};

inline bool near_color(lv_color_t c, uint32_t rgb, int tol = 24) {
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    return d(c.ch.red, (int)(rgb >> 16 & 0xFF)) <= tol &&
           d(c.ch.green, (int)(rgb >> 8 & 0xFF)) <= tol && d(c.ch.blue, (int)(rgb & 0xFF)) <= tol;
}

}  // namespace lvtest
