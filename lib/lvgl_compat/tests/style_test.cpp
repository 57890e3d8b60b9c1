// Styles: precedence by state and order, local styles, inheritance, defaults, removal, colour
// filters and the redraw a state change causes.
#include <gtest/gtest.h>

#include "test_disp.h"

namespace {
// The display's buffers and driver are members, and TearDown runs before members are destroyed, so
// lv_deinit still finds them alive.
class Styles : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override {
        lv_init();
        disp.init(320, 240);
    }
    void TearDown() override { lv_deinit(); }
};
}  // namespace

TEST_F(Styles, TheMatchingStyleWithTheHighestStateWins) {
    // An object keeps pointers to its added styles and lives until TearDown, after the test body
    // has returned, so the styles must not be on the stack.
    static lv_style_t base, pressed, checked, checked_pressed;
    for (lv_style_t *s : {&base, &pressed, &checked, &checked_pressed}) lv_style_init(s);
    lv_style_set_radius(&base, 1);
    lv_style_set_radius(&pressed, 2);
    lv_style_set_radius(&checked, 3);
    lv_style_set_radius(&checked_pressed, 4);
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    // Added in an order that differs from the state weights.
    lv_obj_add_style(o, &checked_pressed, LV_STATE_CHECKED | LV_STATE_PRESSED);
    lv_obj_add_style(o, &pressed, LV_STATE_PRESSED);
    lv_obj_add_style(o, &base, 0);
    lv_obj_add_style(o, &checked, LV_STATE_CHECKED);
    struct Case {
        lv_state_t state;
        lv_coord_t radius;
    };
    // A style matches when all the states it was added for are set on the object, and the highest
    // matching state wins. With checked and pressed both set, all four styles match and the
    // combined one gives 4; with disabled and pressed, only base and pressed match, which gives 2.
    const Case cases[] = {
        {LV_STATE_DEFAULT, 1},
        {LV_STATE_PRESSED, 2},
        {LV_STATE_CHECKED, 3},
        {LV_STATE_CHECKED | LV_STATE_PRESSED, 4},
        {LV_STATE_FOCUSED, 1},                     // no style for it: the default one
        {LV_STATE_PRESSED | LV_STATE_FOCUSED, 2},  // a subset matches
        {LV_STATE_DISABLED | LV_STATE_PRESSED, 2},
    };
    for (const Case &c : cases) {
        // lv_obj_add_state only sets bits, so without this the states of earlier rows would pile
        // up and change which styles match.
        lv_obj_clear_state(o, LV_STATE_ANY);
        lv_obj_add_state(o, c.state);
        SCOPED_TRACE(c.state);
        EXPECT_EQ(lv_obj_get_style_radius(o, LV_PART_MAIN), c.radius);
    }
    for (lv_style_t *s : {&base, &pressed, &checked, &checked_pressed}) lv_style_reset(s);
}

TEST_F(Styles, AtEqualStateLocalBeatsAddedAndLaterAddedBeatsEarlier) {
    static lv_style_t first, second;
    lv_style_init(&first);
    lv_style_init(&second);
    lv_style_set_bg_opa(&first, 10);
    lv_style_set_bg_opa(&second, 20);
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_add_style(o, &first, 0);
    lv_obj_add_style(o, &second, 0);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), 20);
    lv_obj_set_style_bg_opa(o, 30, 0);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), 30);
    // A pressed added style beats a default local one while pressed.
    lv_obj_add_style(o, &first, LV_STATE_PRESSED);
    // The same style is now attached twice, for the default and for the pressed state. State is
    // compared before the local or added origin, so its 10 beats the local 30.
    lv_obj_add_state(o, LV_STATE_PRESSED);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), 10);
    // The selector picks which attachment goes: the default one stays, and the local 30 rules
    // again although the object is still pressed.
    lv_obj_remove_style(o, &first, LV_STATE_PRESSED);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), 30);
    // True means that there was a local value to remove. Both default added styles remain, and the
    // later one gives 20.
    EXPECT_TRUE(lv_obj_remove_local_style_prop(o, LV_STYLE_BG_OPA, 0));
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), 20);
    lv_obj_remove_style_all(o);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), LV_OPA_TRANSP);
    lv_style_reset(&first);
    lv_style_reset(&second);
}

TEST_F(Styles, PartsAreSeparateAndTextPropertiesInherit) {
    lv_obj_t *parent = lv_obj_create(lv_scr_act());
    lv_obj_t *child = lv_obj_create(parent);
    lv_obj_set_style_text_color(parent, lv_color_hex(0x123456), 0);
    lv_obj_set_style_bg_color(parent, lv_color_hex(0xabcdef), 0);
    lv_obj_set_style_radius(child, 9, LV_PART_SCROLLBAR);
    EXPECT_EQ(lv_obj_get_style_text_color(child, 0).full, lv_color_hex(0x123456).full);
    // No text colour is set for the child's indicator part either, so it too takes the parent's
    // main colour.
    EXPECT_EQ(lv_obj_get_style_text_color(child, LV_PART_INDICATOR).full,
              lv_color_hex(0x123456).full);
    EXPECT_EQ(lv_obj_get_style_bg_color(child, 0).full, lv_color_white().full);  // not inherited
    EXPECT_EQ(lv_obj_get_style_radius(child, LV_PART_SCROLLBAR), 9);
    EXPECT_EQ(lv_obj_get_style_radius(child, LV_PART_MAIN), 0);
}

TEST_F(Styles, DefaultsAreLikeLvgl) {
    // Nothing is styled here, so each getter has to fall back to the default of its property or
    // class.
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    EXPECT_EQ(lv_obj_get_style_text_font(o, 0), lv_font_default());
    EXPECT_EQ(lv_obj_get_style_opa(o, 0), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), LV_OPA_TRANSP);
    EXPECT_EQ(lv_obj_get_style_border_side(o, 0), LV_BORDER_SIDE_FULL);
    EXPECT_EQ(lv_obj_get_style_max_width(o, 0), LV_COORD_MAX);
    EXPECT_EQ(lv_obj_get_style_width(o, 0), LV_DPI_DEF);  // the class default
    EXPECT_EQ(lv_obj_get_style_text_color(o, 0).full, lv_color_black().full);
}

TEST_F(Styles, ReportedChangesReachTheObjectsUsingTheStyle) {
    static lv_style_t s;
    lv_style_init(&s);
    lv_style_set_width(&s, 50);
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_add_style(o, &s, 0);
    // Sizes are computed by the layout pass, so the width is read only after forcing one.
    lv_obj_update_layout(o);
    EXPECT_EQ(lv_obj_get_width(o), 50);
    // This writes to the shared style alone, which does not know its objects. The report that
    // follows is what makes them take the new width.
    lv_style_set_width(&s, 70);
    lv_obj_report_style_change(&s);
    lv_obj_update_layout(o);
    EXPECT_EQ(lv_obj_get_width(o), 70);
    // Detached before the reset, so that the object no longer points at a style whose properties
    // are gone.
    lv_obj_remove_style(o, &s, 0);
    lv_style_reset(&s);
}

TEST_F(Styles, ColorFilterChangesTheFilteredColours) {
    static lv_color_filter_dsc_t f;
    lv_color_filter_dsc_init(&f, [](const lv_color_filter_dsc_t *, lv_color_t c, lv_opa_t opa) {
        // lv_color_mix returns its first colour at full opacity, so LV_OPA_COVER turns white into
        // pure black, red 0xff into 0x00.
        return lv_color_mix(lv_color_black(), c, opa);
    });
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_style_bg_color(o, lv_color_white(), 0);
    lv_obj_set_style_color_filter_dsc(o, &f, LV_STATE_DISABLED);
    lv_obj_set_style_color_filter_opa(o, LV_OPA_COVER, LV_STATE_DISABLED);
    EXPECT_EQ(lv_obj_get_style_bg_color_filtered(o, 0).ch.red, 0xff);
    lv_obj_add_state(o, LV_STATE_DISABLED);
    EXPECT_EQ(lv_obj_get_style_bg_color_filtered(o, 0).ch.red, 0x00);
    // The plain getter leaves the filter out even while the object is disabled.
    EXPECT_EQ(lv_obj_get_style_bg_color(o, 0).ch.red, 0xff);
}

TEST_F(Styles, AStateChangeWithAStyleRedrawsTheObject) {
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(o, 100, 100);
    lv_obj_set_size(o, 20, 20);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, LV_STATE_PRESSED);
    // Lets the first drawing of the screen be flushed, so that the list cleared next collects only
    // what the state changes cause.
    lvtest::run_ms(30);
    disp.flushed.clear();
    lv_obj_add_state(o, LV_STATE_CHECKED);  // no style for it: nothing to redraw
    lvtest::run_ms(10);
    EXPECT_TRUE(disp.flushed.empty());
    lv_obj_add_state(o, LV_STATE_PRESSED);
    lvtest::run_ms(10);
    // An assertion that stops the test, because the lines below index the first area. Area ends
    // are inclusive: 20 rows from 100 end at 119.
    ASSERT_EQ(disp.flushed.size(), 1u);
    EXPECT_EQ(disp.flushed[0].x1, 100);
    EXPECT_EQ(disp.flushed[0].y2, 119);
}

TEST_F(Styles, AStyleKeepsOneValueAPropertyAndCanLoseIt) {
    // No object uses this style, so it can live on the stack.
    lv_style_t s;
    lv_style_init(&s);
    EXPECT_TRUE(lv_style_is_empty(&s));
    // Writes four properties, one for each side. Setting the top again replaces its entry, which
    // is why the count below stays at 4 and not 5.
    lv_style_set_pad_all(&s, 4);
    lv_style_set_pad_top(&s, 6);
    lv_style_value_t v;
    ASSERT_EQ(lv_style_get_prop(&s, LV_STYLE_PAD_TOP, &v), LV_STYLE_RES_FOUND);
    EXPECT_EQ(v.num, 6);
    EXPECT_EQ(s.prop_cnt, 4u);
    EXPECT_TRUE(lv_style_remove_prop(&s, LV_STYLE_PAD_TOP));
    EXPECT_EQ(lv_style_get_prop(&s, LV_STYLE_PAD_TOP, &v), LV_STYLE_RES_NOT_FOUND);
    EXPECT_TRUE(lv_style_prop_has_flag(LV_STYLE_TEXT_FONT, LV_STYLE_PROP_INHERIT));
    EXPECT_FALSE(lv_style_prop_has_flag(LV_STYLE_BG_COLOR, LV_STYLE_PROP_INHERIT));
    lv_style_reset(&s);
}
