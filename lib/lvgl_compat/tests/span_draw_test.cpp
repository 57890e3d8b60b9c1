// Span groups (inline spans with their own colour and underline, wrapping, a shared baseline),
// the spinner's arcs, and the draw hooks: LV_EVENT_DRAW_MAIN_BEGIN gives a draw context a
// handler can draw a polygon into.
#include <gtest/gtest.h>

#include "fixture_font.h"
#include "test_disp.h"

namespace {
class SpanDraw : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override {
        lv_init();
        disp.init(300, 200);
        lv_obj_set_style_bg_color(lv_scr_act(), lv_color_hex(0x000000), 0);
        lv_obj_set_style_bg_opa(lv_scr_act(), LV_OPA_COVER, 0);
    }
    void TearDown() override { lv_deinit(); }
    int count(const lv_area_t &a, bool (*pred)(lv_color_t)) {
        int n = 0;
        for (int y = a.y1; y <= a.y2; y++)
            for (int x = a.x1; x <= a.x2; x++)
                if (pred(disp.pixel(x, y))) n++;
        return n;
    }
};

bool is_red(lv_color_t c) {
    return c.ch.red > 150 && c.ch.green < 80 && c.ch.blue < 80;
}
bool is_green(lv_color_t c) {
    return c.ch.green > 150 && c.ch.red < 80 && c.ch.blue < 80;
}

TEST_F(SpanDraw, SpansKeepTheirOwnColourAndUnderlineOnOneBaseline) {
    lv_obj_t *sg = lv_spangroup_create(lv_scr_act());
    lv_obj_set_style_text_font(sg, lv_font_default(), 0);
    lv_obj_set_style_text_color(sg, lv_color_hex(0xFF0000), 0);
    lv_span_t *a = lv_spangroup_new_span(sg);
    lv_span_set_text(a, "Red ");
    lv_span_t *b = lv_spangroup_new_span(sg);
    lv_span_set_text(b, "green");
    lv_style_set_text_color(&b->style, lv_color_hex(0x00FF00));
    lv_style_set_text_decor(&b->style, LV_TEXT_DECOR_UNDERLINE);
    lv_spangroup_refr_mode(sg);
    lv_obj_update_layout(sg);
    lv_coord_t line_h = lv_font_default()->line_height;
    EXPECT_EQ(line_h, lv_obj_get_height(sg));
    EXPECT_EQ(2u, lv_spangroup_get_child_cnt(sg));
    lv_refr_now(nullptr);
    lv_coord_t w = lv_obj_get_width(sg);
    lv_area_t left = {0, 0, (lv_coord_t)(w / 3), line_h};
    lv_area_t right = {(lv_coord_t)(w / 2), 0, w, line_h};
    EXPECT_GT(count(left, is_red), 10);
    EXPECT_EQ(0, count(left, is_green));
    EXPECT_GT(count(right, is_green), 10);
    // The underline: a long green run on one row below the letters.
    int best = 0;
    for (int y = line_h / 2; y < line_h + 2; y++) {
        int run = 0;
        for (int x = w / 2; x < w; x++) run += is_green(disp.pixel(x, y));
        best = std::max(best, run);
    }
    EXPECT_GT(best, (w / 2) * 2 / 3);
}

// A broken line ends at its last letter: centred by its letters, its underline under them only.
TEST_F(SpanDraw, ABrokenLineEndsAtItsLastLetter) {
    const lv_font_t *font = lv_font_default();
    lv_coord_t word = lv_txt_get_width("mmm", 3, font, 0, LV_TEXT_FLAG_NONE);
    lv_coord_t both = lv_txt_get_width("mmm mmm", 7, font, 0, LV_TEXT_FLAG_NONE);
    for (lv_text_align_t align : {LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER}) {
        lv_obj_t *sg = lv_spangroup_create(lv_scr_act());
        lv_obj_set_style_text_font(sg, font, 0);
        lv_spangroup_set_mode(sg, LV_SPAN_MODE_BREAK);
        lv_spangroup_set_align(sg, align);
        lv_obj_set_width(sg, (lv_coord_t)(both - 4));
        lv_span_t *s = lv_spangroup_new_span(sg);
        lv_span_set_text(s, "mmm mmm");
        lv_style_set_text_color(&s->style, lv_color_hex(0x00FF00));
        lv_style_set_text_decor(&s->style, LV_TEXT_DECOR_UNDERLINE);
        lv_spangroup_refr_mode(sg);
        lv_obj_update_layout(sg);
        lv_refr_now(nullptr);
        lv_coord_t line_h = font->line_height;
        ASSERT_EQ(lv_obj_get_height(sg), 2 * line_h);
        // The green columns of each line: glyphs and underline alike.
        auto extent = [&](int line, int *left, int *right) {
            *left = 300;
            *right = -1;
            for (int y = line * line_h; y < (line + 1) * line_h; y++)
                for (int x = 0; x < 300; x++)
                    if (is_green(disp.pixel(x, y))) {
                        *left = std::min(*left, x);
                        *right = std::max(*right, x);
                    }
        };
        int l0, r0, l1, r1;
        extent(0, &l0, &r0);
        extent(1, &l1, &r1);
        EXPECT_NEAR(l0, l1, 1) << "align " << int(align);
        EXPECT_NEAR(r0, r1, 1) << "align " << int(align);
        EXPECT_LE(r0 - l0, word + 1) << "align " << int(align);
        lv_obj_del(sg);
        lv_refr_now(nullptr);
    }
}

TEST_F(SpanDraw, BreakModeWrapsWordsToTheWidth) {
    lv_obj_t *sg = lv_spangroup_create(lv_scr_act());
    lv_obj_set_style_text_font(sg, lv_font_default(), 0);
    lv_spangroup_set_mode(sg, LV_SPAN_MODE_BREAK);
    lv_obj_set_width(sg, 80);
    lv_span_t *a = lv_spangroup_new_span(sg);
    lv_span_set_text(a, "one two three four five six");
    lv_obj_update_layout(sg);
    EXPECT_GE(lv_obj_get_height(sg), 3 * lv_font_default()->line_height);
    EXPECT_EQ(lv_obj_get_height(sg), lv_spangroup_get_expand_height(sg, 80));
    lv_spangroup_set_lines(sg, 2);
    lv_obj_update_layout(sg);
    EXPECT_EQ(lv_spangroup_get_expand_height(sg, 80), lv_obj_get_height(sg));
    EXPECT_LT(lv_obj_get_height(sg), 3 * lv_font_default()->line_height);
}

// Fixture font: letters 6 px with a 4 x 5 box, a space 4 px, lines 8 px. "ab cd " is 32 px,
// "ef" 12 more, the full stop 6 more: at 46 px the coloured word and its full stop go down
// together, so the full stop never stands alone at a line's start.
TEST_F(SpanDraw, AWordRunningAcrossSpansWrapsAsOneWord) {
    lv_obj_t *sg = lv_spangroup_create(lv_scr_act());
    lv_obj_set_pos(sg, 0, 0);
    lv_obj_set_style_text_font(sg, &fixture::kFont, 0);
    lv_obj_set_style_text_color(sg, lv_color_hex(0xFF0000), 0);
    lv_spangroup_set_mode(sg, LV_SPAN_MODE_BREAK);
    lv_obj_set_width(sg, 46);
    lv_span_set_text(lv_spangroup_new_span(sg), "ab cd ");
    lv_span_t *word = lv_spangroup_new_span(sg);
    lv_span_set_text(word, "ef");
    lv_style_set_text_color(&word->style, lv_color_hex(0x00FF00));
    lv_span_set_text(lv_spangroup_new_span(sg), ". gh");  // the last line no lone word
    lv_obj_update_layout(sg);
    ASSERT_EQ(lv_obj_get_height(sg), 2 * fixture::kLineHeight);
    lv_refr_now(nullptr);
    const lv_coord_t h = fixture::kLineHeight;
    EXPECT_EQ(count({0, 0, 45, (lv_coord_t)(h - 1)}, is_green), 0);
    EXPECT_GT(count({0, h, 11, (lv_coord_t)(2 * h - 1)}, is_green), 10);
    // The full stop follows the word on the second line.
    EXPECT_GT(count({12, h, 17, (lv_coord_t)(2 * h - 1)}, is_red), 5);
}

// A group's spans make one text: where its font draws a text in a face of its choosing, the face
// picked for the whole text draws every span, a span of Latin beside one of Han too.
TEST_F(SpanDraw, TheFacePickedForTheWholeTextDrawsEverySpan) {
    auto group = [](const char *second, lv_coord_t y) {
        lv_obj_t *sg = lv_spangroup_create(lv_scr_act());
        lv_obj_set_pos(sg, 10, y);
        lv_obj_set_style_text_font(sg, &fixture::kPickingFont, 0);
        lv_obj_set_style_text_color(sg, lv_color_white(), 0);
        lv_span_set_text(lv_spangroup_new_span(sg), "A");
        lv_span_set_text(lv_spangroup_new_span(sg), second);
        lv_spangroup_refr_mode(sg);
    };
    group("B", 10);
    group("\xE4\xB8\xAD", 40);  // 中
    lv_refr_now(nullptr);
    auto bright = [](lv_color_t c) { return c.ch.green > 200; };
    // The first span's 'A': the fixture glyph at full ink, or only the faint face's.
    EXPECT_GT(count({10, 10, 15, 17}, bright), 0);
    EXPECT_EQ(count({10, 40, 15, 47}, bright), 0);
    EXPECT_GT(count({10, 40, 15, 47}, [](lv_color_t c) { return c.ch.green > 40; }), 0);
}

TEST_F(SpanDraw, DrawMainBeginGivesAContextForAPolygon) {
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_remove_style_all(o);
    lv_obj_set_size(o, 100, 100);
    lv_obj_add_event_cb(
        o,
        [](lv_event_t *e) {
            lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
            ASSERT_NE(nullptr, ctx);
            lv_obj_t *obj = lv_event_get_target(e);
            lv_draw_rect_dsc_t dsc;
            lv_draw_rect_dsc_init(&dsc);
            dsc.bg_color = lv_color_hex(0x00FF00);
            dsc.bg_opa = LV_OPA_COVER;
            lv_coord_t x = obj->coords.x1, y = obj->coords.y1;
            const lv_point_t tri[] = {{x, y}, {(lv_coord_t)(x + 99), y}, {x, (lv_coord_t)(y + 99)}};
            lv_draw_polygon(ctx, &dsc, tri, 3);
        },
        LV_EVENT_DRAW_MAIN_BEGIN, nullptr);
    lv_refr_now(nullptr);
    EXPECT_TRUE(is_green(disp.pixel(10, 10)));
    EXPECT_FALSE(is_green(disp.pixel(90, 90)));
}

TEST_F(SpanDraw, SpinnerDrawsItsIndicatorAndTurns) {
    lv_obj_t *sp = lv_spinner_create(lv_scr_act(), 1000, 60);
    lv_obj_set_size(sp, 100, 100);
    lv_obj_set_pos(sp, 0, 0);
    lv_obj_set_style_arc_width(sp, 8, LV_PART_MAIN);
    lv_obj_set_style_arc_color(sp, lv_color_hex(0x202020), LV_PART_MAIN);
    lv_obj_set_style_arc_width(sp, 8, LV_PART_INDICATOR);
    lv_obj_set_style_arc_color(sp, lv_color_hex(0xFF0000), LV_PART_INDICATOR);
    lv_refr_now(nullptr);
    lv_area_t top = {40, 0, 100, 12}, bottom = {30, 88, 70, 99};
    EXPECT_GT(count(top, is_red), 20);  // 0..60 degrees from the top, clockwise
    EXPECT_EQ(0, count(bottom, is_red));
    lvtest::run_ms(500);
    lv_refr_now(nullptr);
    EXPECT_GT(count(bottom, is_red), 20);  // half a turn later
}
}  // namespace
