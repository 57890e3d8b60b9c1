// Checkable widgets and classes: switch, check box and checkable image button toggle on click
// with value-changed before released; the switch knob slides; the classes are what they say.
#include <string>
#include <vector>

#include "widget_fixture.h"

namespace {
using lvtest::WidgetTest;

// Filled by record() in the order the events arrive and compared as a whole, so a missing, extra
// or misplaced event fails the test. It outlives a single test, so each parameter run clears it
// first.
std::vector<std::string> g_log;

void record(lv_event_t *e) {
    switch (lv_event_get_code(e)) {
        case LV_EVENT_PRESSED:
            g_log.push_back("pressed");
            break;
        case LV_EVENT_VALUE_CHANGED:
            // The state is read while the event is being handled, which proves that the widget has
            // already flipped LV_STATE_CHECKED when it tells its listeners.
            g_log.push_back(lv_obj_has_state(lv_event_get_target(e), LV_STATE_CHECKED)
                                ? "checked"
                                : "unchecked");
            break;
        case LV_EVENT_RELEASED:
            g_log.push_back("released");
            break;
        case LV_EVENT_CLICKED:
            g_log.push_back("clicked");
            break;
        // The callback is registered for LV_EVENT_ALL, so drawing, layout and other events arrive
        // here too and must stay out of the log.
        default:
            break;
    }
}

struct Checkable {
    const char *name;
    lv_obj_t *(*create)(lv_obj_t *);
    const lv_obj_class_t *cls;
};

// Wrapped to fit the create pointer of Checkable: an image button toggles only once it has the
// checkable flag, while the switch and the check box are created plain and must toggle by
// themselves.
lv_obj_t *checkable_imgbtn(lv_obj_t *parent) {
    lv_obj_t *b = lv_imgbtn_create(parent);
    lv_obj_add_flag(b, LV_OBJ_FLAG_CHECKABLE);
    return b;
}

class Toggle : public WidgetTest, public ::testing::WithParamInterface<Checkable> {};
}  // namespace

TEST_P(Toggle, ClickTogglesCheckedWithValueChangedBeforeReleased) {
    g_log.clear();
    lv_obj_t *obj = GetParam().create(lv_scr_act());
    lv_obj_set_pos(obj, 20, 20);
    lv_obj_set_size(obj, 60, 30);
    lv_obj_add_event_cb(obj, record, LV_EVENT_ALL, nullptr);
    lvtest::run_ms(20);
    click(center(obj));
    EXPECT_TRUE(lv_obj_has_state(obj, LV_STATE_CHECKED));
    click(center(obj));
    EXPECT_FALSE(lv_obj_has_state(obj, LV_STATE_CHECKED));
    std::vector<std::string> want = {"pressed", "checked",   "released", "clicked",
                                     "pressed", "unchecked", "released", "clicked"};
    EXPECT_EQ(g_log, want);
    // lv_obj_check_type wants the exact class, whereas lv_obj_has_class also accepts a base class,
    // so the two lines check the widget's own class and its descent from lv_obj.
    EXPECT_TRUE(lv_obj_check_type(obj, GetParam().cls));
    EXPECT_TRUE(lv_obj_has_class(obj, &lv_obj_class));
}

// The last argument turns each row's name into the test's suffix, such as
// Widgets/Toggle.<test>/switch. GoogleTest needs these names to be unique and free of spaces and
// dashes.
INSTANTIATE_TEST_SUITE_P(Widgets, Toggle,
                         ::testing::Values(Checkable{"switch", lv_switch_create, &lv_switch_class},
                                           Checkable{"checkbox", lv_checkbox_create,
                                                     &lv_checkbox_class},
                                           Checkable{"imgbtn", checkable_imgbtn, &lv_imgbtn_class}),
                         [](const auto &row) { return std::string(row.param.name); });

struct Identity {
    const char *name;
    lv_obj_t *(*create)(lv_obj_t *);
    const lv_obj_class_t *cls;
};
class ClassIdentity : public WidgetTest, public ::testing::WithParamInterface<Identity> {};

TEST_P(ClassIdentity, ObjectsAreOfTheirOwnClassOnly) {
    lv_obj_t *obj = GetParam().create(lv_scr_act());
    const lv_obj_class_t *all[] = {&lv_btn_class,      &lv_imgbtn_class, &lv_switch_class,
                                   &lv_checkbox_class, &lv_label_class,  &lv_img_class,
                                   &lv_bar_class,      &lv_slider_class};
    // Exactly one of the eight comparisons may be true. The slider row is the telling one: LVGL
    // derives the slider from the bar, yet an exact type check against lv_bar_class must still
    // fail. A widget added to the rows below belongs in this array too.
    for (const lv_obj_class_t *c : all) EXPECT_EQ(lv_obj_check_type(obj, c), c == GetParam().cls);
    EXPECT_EQ(lv_obj_get_class(obj), GetParam().cls);
}

INSTANTIATE_TEST_SUITE_P(Widgets, ClassIdentity,
                         ::testing::Values(Identity{"btn", lv_btn_create, &lv_btn_class},
                                           Identity{"imgbtn", lv_imgbtn_create, &lv_imgbtn_class},
                                           Identity{"switch", lv_switch_create, &lv_switch_class},
                                           Identity{"checkbox", lv_checkbox_create,
                                                    &lv_checkbox_class},
                                           Identity{"label", lv_label_create, &lv_label_class},
                                           Identity{"img", lv_img_create, &lv_img_class},
                                           Identity{"bar", lv_bar_create, &lv_bar_class},
                                           Identity{"slider", lv_slider_create, &lv_slider_class}),
                         [](const auto &row) { return std::string(row.param.name); });

using Widgets = WidgetTest;

TEST_F(Widgets, SwitchKnobSlidesOverTheAnimationTime) {
    lv_obj_t *sw = lv_switch_create(lv_scr_act());
    lv_obj_set_style_anim_time(sw, 100, 0);
    lvtest::run_ms(20);
    lv_obj_add_state(sw, LV_STATE_CHECKED);
    // Setting the state does not start the slide; the switch does that when it handles the
    // value-changed event, which a real click would send, so the test sends it by hand.
    lv_event_send(sw, LV_EVENT_VALUE_CHANGED, nullptr);
    lvtest::run_ms(50);
    int32_t mid = reinterpret_cast<lv_switch_t *>(sw)->anim_state;
    // anim_state runs from 0 to 256 during the slide and is -1 at rest. After 50 of 100 ms it
    // should be near 128; the wide bounds allow for timer steps. Another 100 ms takes it well past
    // the end.
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 256);
    lvtest::run_ms(100);
    EXPECT_EQ(reinterpret_cast<lv_switch_t *>(sw)->anim_state, -1);
}

TEST_F(Widgets, ButtonIsClickableNotScrollableAndSizedByItsContent) {
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    lv_obj_t *l = lv_label_create(btn);
    lv_label_set_text(l, "abc");
    // Content size is worked out lazily, so the layout must be forced before width and height are
    // read. The button adds no padding here: 18 by 8 is just the label, three glyphs of 6 px.
    lv_obj_update_layout(btn);
    EXPECT_TRUE(lv_obj_has_flag(btn, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_TRUE(lv_obj_has_flag(btn, LV_OBJ_FLAG_SCROLL_ON_FOCUS));
    EXPECT_FALSE(lv_obj_has_flag(btn, LV_OBJ_FLAG_SCROLLABLE));
    EXPECT_EQ(lv_obj_get_width(btn), 18);
    EXPECT_EQ(lv_obj_get_height(btn), 8);
}

TEST_F(Widgets, CheckboxIsAsBigAsItsBoxAndText) {
    lv_obj_t *cb = lv_checkbox_create(lv_scr_act());
    lv_checkbox_set_text(cb, "abc");
    lv_obj_set_style_pad_column(cb, 5, 0);
    lv_obj_update_layout(cb);
    EXPECT_STREQ(lv_checkbox_get_text(cb), "abc");
    // A box of 8 px, as high as the text line, then the column gap of 5 set above, then 18 px of
    // text: 31 in all.
    EXPECT_EQ(lv_obj_get_width(cb), 8 + 5 + 18);
    EXPECT_EQ(lv_obj_get_height(cb), 8);
}

TEST_F(Widgets, DefaultThemeGivesButtonsThePrimaryColour) {
    lv_theme_t *th = lv_theme_default_init(disp.disp, lv_palette_main(LV_PALETTE_BLUE),
                                           lv_palette_main(LV_PALETTE_RED), true, &fixture::kFont);
    // The theme has to be set before the button is created, because LVGL applies theme styles to
    // an object at its creation.
    lv_disp_set_theme(disp.disp, th);
    EXPECT_EQ(lv_theme_default_get(), th);
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    EXPECT_EQ(lv_obj_get_style_bg_color(btn, LV_PART_MAIN).full,
              lv_palette_main(LV_PALETTE_BLUE).full);
    EXPECT_GT(lv_obj_get_style_radius(btn, LV_PART_MAIN), 0);
    lv_obj_add_state(btn, LV_STATE_PRESSED);
    // The filtered getter is needed because the theme darkens a pressed button through a colour
    // filter; the plain getter would still return the unchanged blue.
    lv_color_t pressed = lv_obj_get_style_bg_color_filtered(btn, LV_PART_MAIN);
    EXPECT_LT(lv_color_brightness(pressed), lv_color_brightness(lv_palette_main(LV_PALETTE_BLUE)));
}

TEST_F(Widgets, PaletteHasTheMaterialShades) {
    EXPECT_EQ(lv_palette_main(LV_PALETTE_BLUE).full, lv_color_hex(0x2196F3).full);
    // Level 5 is the last lighter shade and level 4 the last darker one, so these two reach the
    // ends of the shade tables. Both sides pass through the same colour conversion, so the
    // comparison holds at any colour depth.
    EXPECT_EQ(lv_palette_lighten(LV_PALETTE_GREY, 5).full, lv_color_hex(0xFAFAFA).full);
    EXPECT_EQ(lv_palette_darken(LV_PALETTE_RED, 4).full, lv_color_hex(0xB71C1C).full);
}
