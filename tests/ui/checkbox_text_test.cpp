// A check box's text is centred on its box; a box smaller than the text's line (negative
// indicator padding) puts the line's top above the object. Its drawing area must reach that far,
// or the tops of tall glyphs are cut off. Every box of the program has one size.
#include <gtest/gtest.h>

#include "lvgl.h"
#include "support/ui_fixture.h"
#include "ui/shared_styles.h"

namespace {

struct Case {
    const char *name;
    const lv_font_t *font;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class CheckboxText : public UiFixture, public testing::WithParamInterface<Case> {};

TEST_P(CheckboxText, DrawingAreaHoldsTheWholeLineOfText) {
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_t *cb = lv_checkbox_create(scr);
    lv_checkbox_set_text(cb, "Preheat");
    lv_obj_set_style_text_font(cb, GetParam().font, LV_PART_MAIN);
    lv_obj_update_layout(cb);
    const lv_coord_t line_h = lv_font_get_line_height(GetParam().font);
    // The line's top sits this far above the object's top.
    const lv_coord_t above = LV_MAX(0, (line_h - UI_CHECKBOX_SIZE + 1) / 2);
    EXPECT_GE(_lv_obj_get_ext_draw_size(cb), above + line_h / 4);
    lv_obj_del(scr);
}

INSTANTIATE_TEST_SUITE_P(Boxes, CheckboxText,
                         testing::Values(Case{"SmallerThanTheLine", &lv_font_montserrat_48},
                                         Case{"LargerThanTheLine", &lv_font_montserrat_14}),
                         [](const auto &i) { return std::string(i.param.name); });

// Every check box of the program has one box size, whatever its text's font and whatever
// padding its maker gave the box, before or after the look.
struct SizeCase {
    const char *name;
    const lv_font_t *font;
    lv_coord_t own_pad;  // indicator padding the maker sets (0: none)
    bool font_after_look;
};

void PrintTo(const SizeCase &c, std::ostream *os) {
    *os << c.name;
}

class CheckboxSize : public UiFixture, public testing::WithParamInterface<SizeCase> {};

TEST_P(CheckboxSize, DrawsTheProgramsOneBoxSize) {
    const SizeCase &c = GetParam();
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_t *cb = lv_checkbox_create(scr);
    lv_checkbox_set_text(cb, "DHCP");
    if (!c.font_after_look) lv_obj_set_style_text_font(cb, c.font, LV_PART_MAIN);
    if (c.own_pad) lv_obj_set_style_pad_all(cb, c.own_pad, LV_PART_INDICATOR);
    ui_checkbox_look(cb);
    if (c.font_after_look) lv_obj_set_style_text_font(cb, c.font, LV_PART_MAIN);
    lv_area_t drawn{};
    lv_obj_add_event_cb(
        cb,
        [](lv_event_t *e) {
            lv_obj_draw_part_dsc_t *d = lv_event_get_draw_part_dsc(e);
            if (d && d->type == LV_CHECKBOX_DRAW_PART_BOX)
                *static_cast<lv_area_t *>(lv_event_get_user_data(e)) = *d->draw_area;
        },
        LV_EVENT_DRAW_PART_BEGIN, &drawn);
    lv_scr_load(scr);
    lv_refr_now(nullptr);
    EXPECT_EQ(lv_area_get_width(&drawn), UI_CHECKBOX_SIZE);
    EXPECT_EQ(lv_area_get_height(&drawn), UI_CHECKBOX_SIZE);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CheckboxSize,
    testing::Values(SizeCase{"SmallFont", &lv_font_montserrat_14, 0, false},
                    SizeCase{"LargeFont", &lv_font_montserrat_48, 0, false},
                    SizeCase{"LargeFontGivenAfterTheLook", &lv_font_montserrat_48, 0, true},
                    SizeCase{"ItsMakersPaddingAroundALargeFont", &lv_font_montserrat_48, 8, false},
                    SizeCase{"ItsMakersNegativePadding", &lv_font_montserrat_48, -6, true}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
