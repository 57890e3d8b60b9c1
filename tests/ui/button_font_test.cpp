// A button's text font: its own size when the text fits on one line, else the largest smaller
// size of the bold family that does, else the smallest (in which it wraps); a font outside the
// bold family is kept. Fonts are the font manager's, built from the simulated root's files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/dev_path.h"
#include "lib/devroot.h"
#include "lvgl.h"
#include "support/temp_root.h"
#include "ui/font_manager.h"
#include "ui/shared_styles.h"

namespace {

struct Case {
    const char *name;
    const char *text;
    lv_font_t **font;    // the button's own font
    lv_font_t **width;   // the room: the text's width in this font (nullptr: 1 px less than in
                         // the smallest size)
    lv_font_t **expect;  // the font it gets
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class ButtonFont : public testing::TestWithParam<Case> {
  protected:
    static void SetUpTestSuite() {
        root_ = new TempRoot();
        std::string err;
        ASSERT_TRUE(devroot_layout(root_->path(), &err)) << err;
        dev_root_set(root_->path().c_str());
        lv_init();
        ASSERT_EQ(font_manager_init(), 0);
    }
    static void TearDownTestSuite() {
        font_manager_deinit();
        lv_deinit();
        delete root_;
        root_ = nullptr;
    }
    static TempRoot *root_;
};
TempRoot *ButtonFont::root_ = nullptr;

TEST_P(ButtonFont, IsTheLargestSizeFromItsOwnDownInWhichTheTextFitsOnOneLine) {
    const Case &c = GetParam();
    ASSERT_NE(*c.font, nullptr);
    ASSERT_NE(*c.expect, nullptr);
    lv_coord_t width =
        c.width ? lv_txt_get_width(c.text, uint32_t(strlen(c.text)), *c.width, 0, LV_TEXT_FLAG_NONE)
                : lv_coord_t(lv_txt_get_width(c.text, uint32_t(strlen(c.text)), Roboto_Bold_26, 0,
                                              LV_TEXT_FLAG_NONE) -
                             1);
    EXPECT_EQ(ui_button_font(c.text, width, *c.font), *c.expect);
}

INSTANTIATE_TEST_SUITE_P(Table, ButtonFont,
                         testing::Values(Case{"KeepsItsSizeWhenTheTextFits", "Wannenreinigung",
                                              &Roboto_Bold_48, &Roboto_Bold_48, &Roboto_Bold_48},
                                         Case{"TakesTheNextSizeDown", "Wannenreinigung",
                                              &Roboto_Bold_48, &Roboto_Bold_40, &Roboto_Bold_40},
                                         Case{"PassesSizesThatStillDoNotFit", "Nivellement manuel",
                                              &Roboto_Bold_40, &Roboto_Bold_28, &Roboto_Bold_28},
                                         Case{"NeverGrowsPastItsOwnSize", "OK", &Roboto_Bold_36,
                                              &Roboto_Bold_48, &Roboto_Bold_36},
                                         Case{"CjkTextShrinksAlike", "メンテナンス済み",
                                              &Roboto_Bold_48, &Roboto_Bold_36, &Roboto_Bold_36},
                                         Case{"TooLongForEverySizeTakesTheSmallest",
                                              "Wannenreinigung", &Roboto_Bold_48, nullptr,
                                              &Roboto_Bold_26},
                                         Case{"AFontOutsideTheBoldFamilyIsKept", "Wannenreinigung",
                                              &Medium_TestSiez_26, nullptr, &Medium_TestSiez_26}),
                         [](const testing::TestParamInfo<Case> &row) { return row.param.name; });

}  // namespace
