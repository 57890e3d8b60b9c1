// Label: size from the text, the long modes (wrap, dots returned by get_text, clip, scrolling
// back and forth, circular), recolour markup, and redrawing only the label on a text change.
#include <cstring>
#include <string>

#include "widget_fixture.h"

namespace {
using lvtest::WidgetTest;
using Label = WidgetTest;

// The fixture font: 6 px a letter, 4 px a space, 8 px a line.
lv_obj_t *make_label(lv_coord_t w, lv_coord_t h, lv_label_long_mode_t mode, const char *text,
                     uint32_t anim_speed = 0) {
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_obj_set_pos(l, 10, 10);
    if (anim_speed) lv_obj_set_style_anim_speed(l, anim_speed, 0);
    lv_label_set_long_mode(l, mode);
    lv_obj_set_size(l, w, h);
    lv_label_set_text(l, text);
    lv_obj_update_layout(l);
    return l;
}

lv_coord_t offset_x(lv_obj_t *l) {
    return reinterpret_cast<lv_label_t *>(l)->offset.x;
}
}  // namespace

TEST_F(Label, SizesItselfToItsTextByDefault) {
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_label_set_text(l, "ab cd\nxyz");
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_width(l), 28);
    EXPECT_EQ(lv_obj_get_height(l), 16);
    lv_label_set_text_fmt(l, "%d%%", 42);
    lv_obj_update_layout(l);
    EXPECT_STREQ(lv_label_get_text(l), "42%");
    EXPECT_EQ(lv_obj_get_width(l), 18);
}

TEST_F(Label, WrapModeBreaksLinesAndGrowsTheHeight) {
    lv_obj_t *l = make_label(30, LV_SIZE_CONTENT, LV_LABEL_LONG_WRAP, "aaaa bbbb cccc");
    EXPECT_EQ(lv_obj_get_width(l), 30);
    EXPECT_EQ(lv_obj_get_height(l), 24);
    EXPECT_STREQ(lv_label_get_text(l), "aaaa bbbb cccc");
}

TEST_F(Label, DotModeReturnsTheShortenedTextWithTheDotsAndRestoresItLater) {
    lv_obj_t *l = make_label(30, 16, LV_LABEL_LONG_DOT, "aaaa bbbb cccc dddd");
    EXPECT_STREQ(lv_label_get_text(l), "aaaa bb...");
    EXPECT_EQ(lv_obj_get_height(l), 16);
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    EXPECT_STREQ(lv_label_get_text(l), "aaaa bbbb cccc dddd");
}

TEST_F(Label, DotModeLeavesShortTextsAndTheCallersStaticTextAlone) {
    static const char kStatic[] = "aaaa bbbb cccc dddd";
    lv_obj_t *l = make_label(30, 16, LV_LABEL_LONG_DOT, "aaaa");
    EXPECT_STREQ(lv_label_get_text(l), "aaaa");
    lv_label_set_text_static(l, kStatic);
    lv_obj_update_layout(l);
    EXPECT_STREQ(lv_label_get_text(l), "aaaa bb...");
    EXPECT_STREQ(kStatic, "aaaa bbbb cccc dddd");
}

TEST_F(Label, ClipModeKeepsOneLineAndDrawsNothingOutsideTheBox) {
    lv_obj_t *l = make_label(30, 8, LV_LABEL_LONG_CLIP, "aaaa bbbb cccc");
    lv_refr_now(disp.disp);
    EXPECT_EQ(lv_obj_get_height(l), 8);
    EXPECT_STREQ(lv_label_get_text(l), "aaaa bbbb cccc");
    // The first letter's top row is drawn; beyond the box the screen stays white.
    EXPECT_TRUE(lvtest::near_color(disp.pixel(11, 11), 0x000000));
    for (int x = 41; x < 100; x++)
        ASSERT_TRUE(lvtest::near_color(disp.pixel(x, 11), 0xFFFFFF)) << x;
}

TEST_F(Label, ScrollModeMovesTheTextAtTheStyleSpeedAndBack) {
    lv_obj_t *l = make_label(30, 8, LV_LABEL_LONG_SCROLL, "aaaa bbbb cccc", 50);  // 80 px wide
    lvtest::run_ms(500);
    EXPECT_NEAR(offset_x(l), -25, 2);
    lvtest::run_ms(600);  // the far end is -50 (1 s away), then it pauses
    EXPECT_EQ(offset_x(l), -50);
    lvtest::run_ms(1000);
    EXPECT_GT(offset_x(l), -50);  // rolling back
}

TEST_F(Label, CircularModeRollsTheTextRoundAndStartsOver) {
    // One round: 80 px of text and 3 spaces, 92 px, in 1 s.
    lv_obj_t *l = make_label(30, 8, LV_LABEL_LONG_SCROLL_CIRCULAR, "aaaa bbbb cccc", 92);
    lvtest::run_ms(500);
    EXPECT_NEAR(offset_x(l), -46, 2);
    lvtest::run_ms(600);
    EXPECT_NEAR(offset_x(l), -9, 3);
    EXPECT_STREQ(lv_label_get_text(l), "aaaa bbbb cccc");
}

TEST_F(Label, ScrollModeWithAFittingTextDoesNotMove) {
    lv_obj_t *l = make_label(100, 8, LV_LABEL_LONG_SCROLL, "abc");
    lvtest::run_ms(500);
    EXPECT_EQ(offset_x(l), 0);
    EXPECT_EQ(lv_anim_count_running(), 0);
}

TEST_F(Label, RecolourMarkupColoursTheTextAndTakesNoRoom) {
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_obj_set_pos(l, 10, 10);
    lv_label_set_recolor(l, true);
    lv_label_set_text(l, "ab #ff0000 cd#");
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_width(l), 28);
    lv_refr_now(disp.disp);
    // A letter's top row sits one row below the line top, one pixel right of the pen.
    EXPECT_TRUE(lvtest::near_color(disp.pixel(10 + 1, 11), 0x000000));
    EXPECT_TRUE(lvtest::near_color(disp.pixel(10 + 16 + 1, 11), 0xFF0000));
    lv_label_set_recolor(l, false);
    lv_obj_update_layout(l);
    EXPECT_GT(lv_obj_get_width(l), 28);  // the markup is plain text now
}

TEST_F(Label, TextChangeInvalidatesOnlyTheLabel) {
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_obj_set_pos(l, 100, 100);
    lv_label_set_text(l, "abc");
    lv_refr_now(disp.disp);
    lv_label_set_text(l, "abcd");
    lv_obj_update_layout(l);
    ASSERT_GE(disp.disp->inv_p, 1);
    for (uint16_t i = 0; i < disp.disp->inv_p; i++) {
        const lv_area_t &a = disp.disp->inv_areas[i];
        EXPECT_GE(a.x1, 96);
        EXPECT_LE(a.x2, 130);
        EXPECT_GE(a.y1, 96);
        EXPECT_LE(a.y2, 112);
    }
}

TEST_F(Label, InsertAndCutWorkOnLetters) {
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_label_set_text(l, "h\xC3\xA9llo");
    lv_label_ins_text(l, 2, "XY");
    EXPECT_STREQ(lv_label_get_text(l), "h\xC3\xA9XYllo");
    lv_label_cut_text(l, 1, 3);
    EXPECT_STREQ(lv_label_get_text(l), "hllo");
    lv_label_ins_text(l, LV_LABEL_POS_LAST, "!");
    EXPECT_STREQ(lv_label_get_text(l), "hllo!");
}

TEST_F(Label, LetterOnAndLetterPosAgree) {
    lv_obj_t *l = make_label(30, LV_SIZE_CONTENT, LV_LABEL_LONG_WRAP, "aaaa bbbb");
    lv_point_t p;
    lv_label_get_letter_pos(l, 6, &p);  // the second 'b'
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    lv_point_t q = {(lv_coord_t)(p.x + 2), (lv_coord_t)(p.y + 2)};
    EXPECT_EQ(lv_label_get_letter_on(l, &q), 6u);
}
