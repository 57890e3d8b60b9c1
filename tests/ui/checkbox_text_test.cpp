// A check box's text is centred on its box; a box made smaller than the text's line (negative
// indicator padding, as the print options have) puts the line's top above the object. Its
// drawing area must reach that far, or the tops of tall glyphs are cut off.
#include <gtest/gtest.h>

#include "lvgl.h"
#include "support/ui_fixture.h"

namespace {

struct Case {
    const char *name;
    lv_coord_t indicator_pad;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class CheckboxText : public UiFixture, public testing::WithParamInterface<Case> {};

TEST_P(CheckboxText, DrawingAreaHoldsTheWholeLineOfText) {
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_t *cb = lv_checkbox_create(scr);
    lv_checkbox_set_text(cb, "Preheat");
    lv_obj_set_style_text_font(cb, &lv_font_montserrat_48, LV_PART_MAIN);
    lv_obj_set_style_pad_all(cb, GetParam().indicator_pad, LV_PART_INDICATOR);
    lv_obj_refresh_ext_draw_size(cb);
    lv_obj_update_layout(cb);
    const lv_coord_t line_h = lv_font_get_line_height(&lv_font_montserrat_48);
    const lv_coord_t box_h = line_h + 2 * GetParam().indicator_pad;
    // The line's top sits this far above the object's top.
    const lv_coord_t above = (line_h - box_h + 1) / 2;
    EXPECT_GE(_lv_obj_get_ext_draw_size(cb), above + line_h / 4);
    lv_obj_del(scr);
}

INSTANTIATE_TEST_SUITE_P(Boxes, CheckboxText,
                         testing::Values(Case{"SmallerThanTheLine", -10},
                                         Case{"AsHighAsTheLine", 0}, Case{"LargerThanTheLine", 6}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
