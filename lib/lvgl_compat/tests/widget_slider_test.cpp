// Slider: dragging sets the value with value-changed events (horizontal and vertical), the
// extended click area, and restyling the knob from a draw-part handler.
#include "widget_fixture.h"

namespace {
using lvtest::WidgetTest;

// LVGL calls back through plain function pointers, so the count sits at file scope; make() zeroes
// it, and it adds up over several drags of one slider.
int g_changes = 0;
void count_changes(lv_event_t *) {
    g_changes++;
}

void paint_knob_red(lv_event_t *e) {
    lv_obj_draw_part_dsc_t *d = lv_event_get_draw_part_dsc(e);
    if (d->part == LV_PART_KNOB && d->class_p == &lv_slider_class &&
        d->type == LV_SLIDER_DRAW_PART_KNOB) {
        d->rect_dsc->bg_color = lv_color_hex(0xFF0000);
        d->rect_dsc->bg_opa = LV_OPA_COVER;
    }
}

class Slider : public WidgetTest {
  protected:
    lv_obj_t *make(lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h) {
        g_changes = 0;
        lv_obj_t *s = lv_slider_create(lv_scr_act());
        lv_obj_set_pos(s, x, y);
        lv_obj_set_size(s, w, h);
        lv_obj_add_event_cb(s, count_changes, LV_EVENT_VALUE_CHANGED, nullptr);
        // LVGL applies a new position and size later, not in the setters; the drags aim at fixed
        // screen points, so the layout must settle first.
        lvtest::run_ms(20);
        return s;
    }
    // Each pointer state is held for 30 ms so that the input device is read while it lasts;
    // without running time in between, the next state would overwrite it unseen.
    void drag(lv_point_t from, lv_point_t to) {
        ptr.point = from;
        ptr.pressed = true;
        lvtest::run_ms(30);
        ptr.point = to;
        lvtest::run_ms(30);
        ptr.pressed = false;
        lvtest::run_ms(30);
    }
};
}  // namespace

TEST_F(Slider, DraggingSetsTheValueUnderThePointer) {
    lv_obj_t *s = make(50, 100, 200, 10);
    drag({150, 105}, {100, 105});
    EXPECT_EQ(lv_slider_get_value(s), 25);
    EXPECT_EQ(g_changes, 2);  // 50, then 25
    EXPECT_FALSE(lv_slider_is_dragged(s));
    drag({100, 105}, {300, 105});  // beyond the end: clamped
    EXPECT_EQ(lv_slider_get_value(s), 100);
}

TEST_F(Slider, VerticalSliderCountsFromTheBottom) {
    lv_obj_t *s = make(100, 20, 10, 200);
    // The track spans y 20 to 220: 170 is 50 px above the bottom (25 of 100) and 70 is 150 px
    // above it (75), hence two changes.
    drag({105, 170}, {105, 70});
    EXPECT_EQ(lv_slider_get_value(s), 75);
    EXPECT_EQ(g_changes, 2);
}

TEST_F(Slider, PressJustOutsideTheTrackStillGrabsIt) {
    lv_obj_t *s = make(50, 100, 200, 10);
    lv_slider_set_range(s, 0, 200);
    drag({250, 113}, {250, 113});  // 3 px below, inside the extended click area
    EXPECT_EQ(lv_slider_get_value(s), 200);
}

TEST_F(Slider, KnobCanBeRestyledInTheDrawPartEvent) {
    lv_obj_t *s = make(50, 100, 200, 10);
    lv_obj_add_event_cb(s, paint_knob_red, LV_EVENT_DRAW_PART_BEGIN, nullptr);
    // Half the range puts the knob's centre at x 50 + 100 = 150, the pixel read below.
    lv_slider_set_value(s, 50, LV_ANIM_OFF);
    lv_refr_now(disp.disp);
    EXPECT_TRUE(lvtest::near_color(disp.pixel(150, 105), 0xFF0000));
}
