// A button's text font: its own size when the text fits on one line, else two lines of it where
// the button has their height, else the largest smaller size of the bold family that does, else
// the smallest (in which it wraps); a font outside the bold family is kept. Buttons of one row
// share one size. Captions sharing a font: one line, else two of the smaller font, else a
// scroll. Fonts are the font manager's, built from the simulated root's files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "lib/devroot.h"
#include "lib/lvgl_compat/tests/test_disp.h"
#include "lvgl.h"
#include "support/temp_root.h"
#include "ui/font_manager.h"
#include "ui/msgbox.h"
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

class Fonts : public testing::Test {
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
TempRoot *Fonts::root_ = nullptr;

class ButtonFont : public Fonts, public testing::WithParamInterface<Case> {};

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

// With room for two lines a text too long for one line wraps in its own size before a smaller
// size is tried: a button's text shrinks only when two lines of it do not fit either.
struct TwoLineCase {
    const char *name;
    const char *text;
    lv_coord_t width, height;  // the text's room
    lv_font_t **expect;
};

void PrintTo(const TwoLineCase &c, std::ostream *os) {
    *os << c.name;
}

class ButtonFontTwoLines : public Fonts, public testing::WithParamInterface<TwoLineCase> {};

TEST_P(ButtonFontTwoLines, WrapsInItsOwnSizeBeforeItShrinks) {
    const TwoLineCase &c = GetParam();
    ASSERT_NE(*c.expect, nullptr);
    const lv_font_t *f = ui_button_font(c.text, c.width, Roboto_Bold_40, c.height);
    EXPECT_EQ(f, *c.expect) << "a " << f->line_height << " px line, not "
                            << (*c.expect)->line_height;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonFontTwoLines,
    testing::Values(TwoLineCase{"OneLineWhenItFits", "Fertig", 342, 90, &Roboto_Bold_40},
                    TwoLineCase{"TwoLinesOfItsSizeWhenTheyFit", "Manuelle Nivellierung", 342, 90,
                                &Roboto_Bold_40},
                    TwoLineCase{"ASmallerSizeWhenTwoLinesAreTooHigh", "Manuelle Nivellierung", 342,
                                80, &Roboto_Bold_36},
                    TwoLineCase{"OneLineOnlyWithoutHeight", "Manuelle Nivellierung", 342, 0,
                                &Bold_TestSiez_32},
                    TwoLineCase{"AWordTooLongForALineShrinks", "Wannenreinigungsanleitung", 342, 90,
                                &Roboto_Bold_26}),
    [](const testing::TestParamInfo<TwoLineCase> &row) { return row.param.name; });

struct CaptionsCase {
    const char *name;
    std::vector<const char *> texts;
    lv_font_t **font;        // the font they share
    std::vector<int> lines;  // each one's lines; 0: it scrolls on one
};

void PrintTo(const CaptionsCase &c, std::ostream *os) {
    *os << c.name;
}

// The fonts and a display, for widgets laid out.
class Shown : public Fonts {
  protected:
    static void SetUpTestSuite() {
        Fonts::SetUpTestSuite();
        display_ = new lvtest::TestDisplay();
        display_->init(1280, 720);
    }
    static void TearDownTestSuite() {
        Fonts::TearDownTestSuite();
        delete display_;
        display_ = nullptr;
    }
    static lvtest::TestDisplay *display_;
};
lvtest::TestDisplay *Shown::display_ = nullptr;

class Captions : public Shown, public testing::WithParamInterface<CaptionsCase> {};

TEST_P(Captions, ShareOneFontAndTakeTwoLinesBeforeTheyScroll) {
    const CaptionsCase &c = GetParam();
    lv_obj_t *scr = lv_obj_create(nullptr);
    std::vector<lv_obj_t *> labels;
    for (const char *text : c.texts) {
        lv_obj_t *l = lv_label_create(scr);
        lv_label_set_text(l, text);
        lv_obj_set_width(l, 732);
        labels.push_back(l);
    }
    std::vector<int> lines(labels.size());
    EXPECT_EQ(ui_captions_fit(labels.data(), int(labels.size()), Roboto_Medium_32, Roboto_Medium_28,
                              lines.data()),
              *c.font);
    for (size_t i = 0; i < labels.size(); i++) {
        SCOPED_TRACE(c.texts[i]);
        EXPECT_EQ(lv_obj_get_style_text_font(labels[i], LV_PART_MAIN), *c.font);
        EXPECT_EQ(lv_label_get_long_mode(labels[i]),
                  c.lines[i] ? LV_LABEL_LONG_WRAP : LV_LABEL_LONG_SCROLL_CIRCULAR);
        EXPECT_EQ(lines[i], c.lines[i] ? c.lines[i] : 1);
        // Two lines stand closer than the font's line height.
        EXPECT_EQ(lv_obj_get_style_text_line_space(labels[i], LV_PART_MAIN) < 0, c.lines[i] == 2);
    }
    lv_obj_del(scr);
}

// Buttons of one row take one size: the largest in which every text fits its button, on two
// lines where the button has their height; the others follow the one that needs a smaller size.
struct RowCase {
    const char *name;
    std::vector<const char *> texts;
    lv_coord_t w, h;             // each button
    lv_font_t **font;            // the row's
    std::vector<int> two_lines;  // whether each text wraps
};

void PrintTo(const RowCase &c, std::ostream *os) {
    *os << c.name;
}

class ButtonRow : public Shown, public testing::WithParamInterface<RowCase> {};

TEST_P(ButtonRow, TakesOneSizeTheLargestInWhichEveryTextFits) {
    const RowCase &c = GetParam();
    lv_obj_t *scr = lv_obj_create(nullptr);
    std::vector<lv_obj_t *> labels;
    for (const char *text : c.texts) {
        lv_obj_t *b = lv_btn_create(scr);
        lv_obj_set_size(b, c.w, c.h);
        lv_obj_t *l = lv_label_create(b);
        lv_obj_set_style_text_font(l, Roboto_Bold_48, LV_PART_MAIN);
        lv_label_set_text(l, text);
        lv_obj_center(l);
        labels.push_back(l);
    }
    EXPECT_EQ(ui_button_row_fit(labels.data(), int(labels.size()), Roboto_Bold_40), *c.font);
    lv_obj_update_layout(scr);
    for (size_t i = 0; i < labels.size(); i++) {
        SCOPED_TRACE(c.texts[i]);
        lv_obj_t *l = labels[i];
        const lv_font_t *f = lv_obj_get_style_text_font(l, LV_PART_MAIN);
        EXPECT_EQ(f, *c.font);
        lv_coord_t line = lv_font_get_line_height(f);
        EXPECT_EQ(lv_obj_get_height(l) > line, c.two_lines[i] != 0);
        if (c.two_lines[i]) {
            EXPECT_LT(lv_obj_get_style_text_line_space(l, LV_PART_MAIN), 0);
        }
        // Inside its button, clear of its edges.
        lv_area_t a, b;
        lv_obj_get_coords(l, &a);
        lv_obj_get_coords(lv_obj_get_parent(l), &b);
        EXPECT_GE(a.x1, b.x1 + 16);
        EXPECT_LE(a.x2, b.x2 - 16);
        EXPECT_GE(a.y1, b.y1 + 8);
        EXPECT_LE(a.y2, b.y2 - 8);
    }
    lv_obj_del(scr);
}

INSTANTIATE_TEST_SUITE_P(Table, ButtonRow,
                         testing::Values(RowCase{"ShortTextsKeepTheSize",
                                                 {"Abbrechen", "Festlegen"},
                                                 386,
                                                 106,
                                                 &Roboto_Bold_40,
                                                 {0, 0}},
                                         RowCase{"ALongTextWrapsAndTheRowKeepsTheSize",
                                                 {"Fertig", "Manuelle Nivellierung"},
                                                 382,
                                                 106,
                                                 &Roboto_Bold_40,
                                                 {0, 1}},
                                         RowCase{"ALongTextInALowButtonShrinksTheRow",
                                                 {"Print", "Options d'impression"},
                                                 255,
                                                 90,
                                                 &Bold_TestSiez_32,
                                                 {0, 1}}),
                         [](const testing::TestParamInfo<RowCase> &row) { return row.param.name; });

// A message box's two buttons are a row too: a text too long for one line in the box's size
// takes two lines of the next size down that holds them, both buttons at that size, not one
// line squeezed into the smallest.
TEST_F(Shown, AMessageBoxsButtonsWrapBeforeTheyShrink) {
    ui_shared_styles_init();  // the boxes' look
    int slot = message_box_create("Manutenzione asse Z", "Info", nullptr, "Non ora",
                                  "Manutenzione eseguita", nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(slot, 0);
    const ui_msgbox_t &m = guider_ui.msgbox[slot];
    lv_obj_update_layout(m.box);
    for (lv_obj_t *l : {m.label_left, m.label_right}) {
        SCOPED_TRACE(lv_label_get_text(l));
        EXPECT_EQ(lv_obj_get_style_text_font(l, LV_PART_MAIN), Roboto_Bold_40);
        lv_area_t a, b;
        lv_obj_get_coords(l, &a);
        lv_obj_get_coords(lv_obj_get_parent(l), &b);
        EXPECT_GE(a.y1, b.y1 + 8);
        EXPECT_LE(a.y2, b.y2 - 8);
    }
    EXPECT_GT(lv_obj_get_height(m.label_right), lv_font_get_line_height(Roboto_Bold_40));
    lv_obj_del(m.box_shade);
}

const char *const kShort = "Harzwanne auf Rückstände prüfen";
const char *const kTwoLines = "Alerter si la température est basse ou chute brusquement";
const char *const kThreeLines =
    "Alerter si la température est basse ou chute brusquement, même quand aucune impression "
    "n'est en cours dans la machine";

INSTANTIATE_TEST_SUITE_P(
    Table, Captions,
    testing::Values(
        CaptionsCase{"AllOnOneLineKeepTheRowFont", {kShort, kShort}, &Roboto_Medium_32, {1, 1}},
        CaptionsCase{"OneTooLongTakesTwoLinesAndAllTheSmallerFont",
                     {kShort, kTwoLines},
                     &Roboto_Medium_28,
                     {1, 2}},
        CaptionsCase{
            "OneTooLongForTwoLinesScrolls", {kShort, kThreeLines}, &Roboto_Medium_28, {1, 0}}),
    [](const testing::TestParamInfo<CaptionsCase> &row) { return row.param.name; });

}  // namespace
