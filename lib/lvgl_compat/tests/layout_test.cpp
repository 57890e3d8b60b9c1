// Layout: flex placement (flows, reverse, wrap, alignments, grow, gaps, padding), content and
// percent sizes with limits, alignment to the parent and to another object, floating children.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "test_disp.h"

namespace {
// Compares coordinates and sizes computed by the library with numbers worked out by hand, on a
// 320x240 display. Two tables drive parameterized suites, one for flex placement and one for
// floating children, while the plain tests build their own small trees. A test sets sizes and
// styles first and then calls lv_obj_update_layout, because coords and widths are only up to date
// after that pass. The expected numbers count just the padding, gaps and borders that a test sets
// itself.
class Layout : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override {
        lv_init();
        disp.init(320, 240);
    }
    void TearDown() override { lv_deinit(); }
};

// A child to create. A grow of 0 leaves the flex grow factor unset, so the child keeps its width
// w.
struct Size {
    lv_coord_t w, h;
    uint8_t grow;
};
// The expected place and width of a child. Height is left out, since no case stretches a child.
struct Pos {
    lv_coord_t x, y, w;
};
// One row of the flex table. items and expect run in parallel and need the same length, because
// the test uses one index for both.
struct FlexCase {
    const char *name;
    lv_flex_flow_t flow;
    lv_flex_align_t main, cross, track;
    lv_coord_t pad_all, pad_row, pad_col;
    std::vector<Size> items;
    std::vector<Pos> expect;  // relative to the container's top left
};

// Three of these fill 120 of the 200 pixels in a row, which leaves 80 free for the alignment cases
// to share out.
const Size k40x20{40, 20, 0};

// The content area is 200x100 in every row. With three 40 wide children and 80 pixels free, end
// starts at 80 and center at 40. Space between makes two gaps of 40, and space evenly makes four
// of 20. Space around gives each child 80 / 3 = 26, half of it on either side, so the first starts
// at 13 and the next at 13 + 40 + 26 = 79.
const FlexCase kFlexCases[] = {
    {"row",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{0, 0, 40}, {40, 0, 40}, {80, 0, 40}}},
    {"row with column gap",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     10,
     {k40x20, k40x20, k40x20},
     {{0, 0, 40}, {50, 0, 40}, {100, 0, 40}}},
    {"row reverse packs from the start",
     LV_FLEX_FLOW_ROW_REVERSE,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{80, 0, 40}, {40, 0, 40}, {0, 0, 40}}},
    {"column",
     LV_FLEX_FLOW_COLUMN,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     5,
     0,
     {k40x20, k40x20, k40x20},
     {{0, 0, 40}, {0, 25, 40}, {0, 50, 40}}},
    {"column reverse",
     LV_FLEX_FLOW_COLUMN_REVERSE,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{0, 40, 40}, {0, 20, 40}, {0, 0, 40}}},
    {"main end",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_END,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{80, 0, 40}, {120, 0, 40}, {160, 0, 40}}},
    {"main center",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_CENTER,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{40, 0, 40}, {80, 0, 40}, {120, 0, 40}}},
    {"space between",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_SPACE_BETWEEN,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{0, 0, 40}, {80, 0, 40}, {160, 0, 40}}},
    {"space evenly",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_SPACE_EVENLY,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{20, 0, 40}, {80, 0, 40}, {140, 0, 40}}},
    {"space around",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_SPACE_AROUND,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, k40x20, k40x20},
     {{13, 0, 40}, {79, 0, 40}, {145, 0, 40}}},
    {"cross center",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_CENTER,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, {40, 40, 0}, k40x20},
     {{0, 10, 40}, {40, 0, 40}, {80, 10, 40}}},
    {"cross end",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_END,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, {40, 40, 0}, k40x20},
     {{0, 20, 40}, {40, 0, 40}, {80, 20, 40}}},
    {"wrap",
     LV_FLEX_FLOW_ROW_WRAP,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     4,
     10,
     {k40x20, k40x20, k40x20, k40x20, k40x20},
     {{0, 0, 40}, {50, 0, 40}, {100, 0, 40}, {150, 0, 40}, {0, 24, 40}}},
    {"wrap with centred tracks",
     LV_FLEX_FLOW_ROW_WRAP,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_CENTER,
     0,
     0,
     10,
     {k40x20, k40x20, k40x20, k40x20, k40x20},
     {{0, 30, 40}, {50, 30, 40}, {100, 30, 40}, {150, 30, 40}, {0, 50, 40}}},
    {"grow takes the free space",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {k40x20, {40, 20, 1}, k40x20},
     {{0, 0, 40}, {40, 0, 120}, {160, 0, 40}}},
    {"grow shares by weight",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     0,
     {{10, 20, 1}, k40x20, {10, 20, 2}},
     {{0, 0, 53}, {53, 0, 40}, {93, 0, 107}}},
    {"padding",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     10,
     0,
     0,
     {k40x20, k40x20},
     {{10, 10, 40}, {50, 10, 40}}},
    {"negative gap overlaps",
     LV_FLEX_FLOW_ROW,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     LV_FLEX_ALIGN_START,
     0,
     0,
     -10,
     {k40x20, k40x20},
     {{0, 0, 40}, {30, 0, 40}}},
};

// Joins the display setup of Layout with a table row as parameter, so each row runs as a test of
// its own with a fresh library.
class Flex : public Layout, public ::testing::WithParamInterface<FlexCase> {};

// "row with column gap" -> "RowWithColumnGap", for test names.
std::string camel(const char *words) {
    std::string out;
    bool up = true;
    // A character that is neither a letter nor a digit is dropped and makes the next kept one a
    // capital. GoogleTest does not accept spaces in parameter names.
    for (const char *p = words; *p; p++) {
        // The cast matters because isalnum and toupper are undefined for negative char values.
        if (!std::isalnum((unsigned char)*p)) {
            up = true;
            continue;
        }
        out += up ? (char)std::toupper((unsigned char)*p) : *p;
        up = false;
    }
    return out;
}
}  // namespace

// Builds a container and its children from the table row, runs one layout pass and compares every
// child with its expected place.
TEST_P(Flex, PlacesTheChildren) {
    const FlexCase &c = GetParam();
    lv_obj_t *cont = lv_obj_create(lv_scr_act());
    // Away from the origin, so screen coordinates taken for relative ones would fail the
    // comparison.
    lv_obj_set_pos(cont, 7, 3);
    // The padding is added to the size, so the content area stays 200x100. In the "padding" row
    // the container is 220x120 and its first child sits at 10, 10.
    lv_obj_set_size(cont, 200 + 2 * c.pad_all, 100 + 2 * c.pad_all);
    lv_obj_set_style_pad_all(cont, c.pad_all, 0);
    // The row gap separates children in a column flow and tracks in a wrapping row flow. In "wrap"
    // the second track therefore starts at 20 + 4 = 24.
    lv_obj_set_style_pad_row(cont, c.pad_row, 0);
    // The column gap counts when a row is filled: four children need 4 * 40 + 3 * 10 = 190 of 200,
    // and a fifth would need 240, so it wraps.
    lv_obj_set_style_pad_column(cont, c.pad_col, 0);
    // A reversed flow changes the order, not the side: the last child lands at 0 and the first at
    // 80.
    lv_obj_set_flex_flow(cont, c.flow);
    // The third alignment moves the tracks as a block. Two tracks of 20 leave 60 of the 100
    // pixels, so centred ones start at 30.
    lv_obj_set_flex_align(cont, c.main, c.cross, c.track);
    std::vector<lv_obj_t *> items;
    for (const Size &s : c.items) {
        lv_obj_t *o = lv_obj_create(cont);
        lv_obj_set_size(o, s.w, s.h);
        // A grow factor replaces the width set above. In "grow shares by weight" the fixed child
        // leaves 160, which weights 1 and 2 split into 53 and 107.
        if (s.grow) lv_obj_set_flex_grow(o, s.grow);
        items.push_back(o);
    }
    lv_obj_update_layout(cont);
    for (size_t i = 0; i < items.size(); i++) {
        // All children of a row share the same checks, so the trace says which row and child
        // failed.
        SCOPED_TRACE(c.name + std::string(" item ") + std::to_string(i));
        EXPECT_EQ(items[i]->coords.x1 - cont->coords.x1, c.expect[i].x);
        EXPECT_EQ(items[i]->coords.y1 - cont->coords.y1, c.expect[i].y);
        EXPECT_EQ(lv_obj_get_width(items[i]), c.expect[i].w);
    }
}
// The row names become test names such as RowWithColumnGap, so they must stay distinct after
// camel() has dropped the spaces.
INSTANTIATE_TEST_SUITE_P(Table, Flex, ::testing::ValuesIn(kFlexCases),
                         [](const auto &row) { return camel(row.param.name); });

TEST_F(Layout, HiddenChildrenTakeNoPlaceInFlex) {
    lv_obj_t *cont = lv_obj_create(lv_scr_act());
    lv_obj_set_size(cont, 200, 100);
    lv_obj_set_flex_flow(cont, LV_FLEX_FLOW_ROW);
    lv_obj_t *a = lv_obj_create(cont), *b = lv_obj_create(cont), *c = lv_obj_create(cont);
    for (lv_obj_t *o : {a, b, c}) lv_obj_set_size(o, 40, 20);
    lv_obj_add_flag(b, LV_OBJ_FLAG_HIDDEN);
    lv_obj_update_layout(cont);
    // c moves up to the place of the hidden b, right after the 40 pixels of a.
    EXPECT_EQ(c->coords.x1 - cont->coords.x1, 40);
    lv_obj_clear_flag(b, LV_OBJ_FLAG_HIDDEN);
    lv_obj_update_layout(cont);
    // Once b is visible again it takes its 40 pixels back.
    EXPECT_EQ(c->coords.x1 - cont->coords.x1, 80);
}

TEST_F(Layout, ContentSizeFollowsTheChildrenAndPaddingAndFlexContainersShrinkWrap) {
    lv_obj_t *box = lv_obj_create(lv_scr_act());
    lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(box, 5, 0);
    lv_obj_t *a = lv_obj_create(box);
    lv_obj_set_pos(a, 10, 10);
    lv_obj_set_size(a, 50, 30);
    lv_obj_t *b = lv_obj_create(box);
    lv_obj_set_pos(b, 100, 5);
    lv_obj_set_size(b, 20, 20);
    lv_obj_update_layout(box);
    // The width comes from b, which ends at 100 + 20 = 120, and the height from a, which ends at
    // 10 + 30 = 40. The padding is added on both sides.
    EXPECT_EQ(lv_obj_get_width(box), 5 + 120 + 5);
    EXPECT_EQ(lv_obj_get_height(box), 5 + 40 + 5);
    lv_obj_set_style_border_width(box, 2, 0);
    lv_obj_update_layout(box);
    // The border lies outside the padding and adds its width once per side.
    EXPECT_EQ(lv_obj_get_width(box), 2 + 5 + 120 + 5 + 2);

    lv_obj_t *row = lv_obj_create(lv_scr_act());
    lv_obj_set_size(row, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_column(row, 4, 0);
    // The heights are 10, 11 and 12, so the tallest child decides the height of the row.
    for (int i = 0; i < 3; i++) lv_obj_set_size(lv_obj_create(row), 30, 10 + i);
    lv_obj_update_layout(row);
    EXPECT_EQ(lv_obj_get_width(row), 30 * 3 + 4 * 2);
    EXPECT_EQ(lv_obj_get_height(row), 12);
}

TEST_F(Layout, PercentSizesUseTheParentsContentAndRespectMinAndMax) {
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_set_size(p, 200, 100);
    lv_obj_set_style_pad_all(p, 10, 0);
    lv_obj_t *c = lv_obj_create(p);
    // Percentages count from the content area, 200 - 2 * 10 = 180 by 80, and not from the outer
    // size.
    lv_obj_set_size(c, LV_PCT(50), LV_PCT(50));
    lv_obj_update_layout(p);
    EXPECT_EQ(lv_obj_get_width(c), 90);
    EXPECT_EQ(lv_obj_get_height(c), 40);
    lv_obj_set_style_max_width(c, 50, 0);
    // A limit may be a percentage too. 100 % of the 80 content pixels raises the height from 40 to
    // 80, while the maximum cuts the width from 90 to 50.
    lv_obj_set_style_min_height(c, LV_PCT(100), 0);
    lv_obj_update_layout(p);
    EXPECT_EQ(lv_obj_get_width(c), 50);
    EXPECT_EQ(lv_obj_get_height(c), 80);
    // The parent grows: the child follows.
    lv_obj_set_style_max_width(c, LV_COORD_MAX, 0);
    // The content width becomes 280, and with the maximum lifted the child gets half of it.
    lv_obj_set_width(p, 300);
    lv_obj_update_layout(p);
    EXPECT_EQ(lv_obj_get_width(c), 140);
    EXPECT_EQ(lv_obj_get_content_width(p), 280);
    // This sets the inner width, so the outer one becomes 100 + 2 * 10 = 120.
    lv_obj_set_content_width(p, 100);
    lv_obj_update_layout(p);
    EXPECT_EQ(lv_obj_get_width(p), 120);
}

TEST_F(Layout, AlignmentPlacesTheObjectInItsParent) {
    struct Case {
        lv_align_t align;
        lv_coord_t x, y;
    };
    // The child leaves 180 pixels free across and 90 down. Middle positions add half of that and
    // right or bottom ones all of it, and then the offset 5, -3 is applied: the center is 90 + 5 =
    // 95 and 45 - 3 = 42.
    const Case cases[] = {
        {LV_ALIGN_TOP_LEFT, 5, -3},       {LV_ALIGN_TOP_MID, 95, -3},
        {LV_ALIGN_TOP_RIGHT, 185, -3},    {LV_ALIGN_LEFT_MID, 5, 42},
        {LV_ALIGN_CENTER, 95, 42},        {LV_ALIGN_RIGHT_MID, 185, 42},
        {LV_ALIGN_BOTTOM_LEFT, 5, 87},    {LV_ALIGN_BOTTOM_MID, 95, 87},
        {LV_ALIGN_BOTTOM_RIGHT, 185, 87},
    };
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_set_size(p, 200, 100);
    lv_obj_t *c = lv_obj_create(p);
    lv_obj_set_size(c, 20, 10);
    // One child is aligned again for every case, so a new alignment must fully replace the one
    // before.
    for (const Case &k : cases) {
        lv_obj_align(c, k.align, 5, -3);
        lv_obj_update_layout(c);
        SCOPED_TRACE(k.align);
        EXPECT_EQ(lv_obj_get_x(c), k.x);
        EXPECT_EQ(lv_obj_get_y(c), k.y);
    }
    // Returns the offset that was set, not the resulting position, which is 185 after the last
    // case.
    EXPECT_EQ(lv_obj_get_x_aligned(c), 5);
}

TEST_F(Layout, AlignToPlacesNextToAnotherObject) {
    struct Case {
        lv_align_t align;
        lv_coord_t x, y;
    };
    // The base covers x 50 to 90 and y 20 to 50. Below and centred gives x = 50 + (40 - 20) / 2 =
    // 60 and y = 50. To the left gives x = 50 - 20 = 30 and y = 20 + (30 - 10) / 2 = 30.
    const Case cases[] = {
        {LV_ALIGN_OUT_BOTTOM_MID, 60, 50}, {LV_ALIGN_OUT_RIGHT_TOP, 90, 20},
        {LV_ALIGN_OUT_TOP_LEFT, 50, 10},   {LV_ALIGN_OUT_LEFT_MID, 30, 30},
        {LV_ALIGN_CENTER, 60, 30},
    };
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_set_size(p, 200, 100);
    lv_obj_t *base = lv_obj_create(p);
    lv_obj_set_pos(base, 50, 20);
    lv_obj_set_size(base, 40, 30);
    lv_obj_t *c = lv_obj_create(p);
    lv_obj_set_size(c, 20, 10);
    for (const Case &k : cases) {
        lv_obj_align_to(c, base, k.align, 0, 0);
        lv_obj_update_layout(c);
        SCOPED_TRACE(k.align);
        EXPECT_EQ(lv_obj_get_x(c), k.x);
        EXPECT_EQ(lv_obj_get_y(c), k.y);
    }
}

TEST_F(Layout, ScrollingMovesTheChildrenWithinTheLimits) {
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_set_size(p, 100, 100);
    lv_obj_t *c = lv_obj_create(p);
    lv_obj_set_size(c, 50, 300);
    lv_obj_update_layout(p);
    // The 300 high child sticks out 200 below the 100 high parent, which is also the furthest the
    // parent can scroll.
    EXPECT_EQ(lv_obj_get_scroll_bottom(p), 200);
    // The target of 500 lies past the end and is cut to 200.
    lv_obj_scroll_to_y(p, 500, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(p), 200);
    EXPECT_EQ(c->coords.y1, p->coords.y1 - 200);
    // The position within the parent leaves the scroll out, although the screen coordinates have
    // moved.
    EXPECT_EQ(lv_obj_get_y(c), 0);
    // A positive distance moves the content down, back towards the top, so the scroll goes from
    // 200 to 150.
    lv_obj_scroll_by(p, 0, 50, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_top(p), 150);
    lv_obj_scroll_to(p, 0, 0, LV_ANIM_ON);
    // The animated scroll only advances as time runs, so the wait has to outlast it.
    lvtest::run_ms(500);
    EXPECT_EQ(lv_obj_get_scroll_y(p), 0);
    // Scrolling a far child into view.
    lv_obj_t *far = lv_obj_create(p);
    lv_obj_set_pos(far, 0, 250);
    lv_obj_set_size(far, 10, 20);
    lv_obj_update_layout(p);
    lv_obj_scroll_to_view(far, LV_ANIM_OFF);
    // The scroll goes just far enough to line up the bottom edges: 250 + 20 - 100 = 170.
    EXPECT_EQ(far->coords.y2, p->coords.y2);
}

namespace {
// One alignment with its expected place. The name is used unchanged as the test name, so it may
// hold no spaces and must be unique.
struct FloatingCase {
    const char *name;
    lv_align_t align;
    lv_coord_t x, y;  // expected, from the parent's content corner
};

// Runs on the display from Layout, with one alignment as parameter.
class Floating : public Layout, public ::testing::WithParamInterface<FloatingCase> {};
}  // namespace

// A 20x10 floating child aligned with offset (5, -3) in a 200x100 parent with padding 10 and
// border 3 (content 174x74): placed inside the padding and border like any child, but it stays
// put when the parent scrolls, and flex leaves it alone.
TEST_P(Floating, IsAlignedInsideThePaddingAndIgnoresScrolling) {
    const FloatingCase &c = GetParam();
    // The expected numbers are the same for both parents, since a flex flow must not move the
    // floating child.
    for (bool flex : {false, true}) {
        SCOPED_TRACE(flex ? "flex parent" : "plain parent");
        lv_obj_t *p = lv_obj_create(lv_scr_act());
        lv_obj_set_pos(p, 11, 7);
        lv_obj_set_size(p, 200, 100);
        lv_obj_set_style_pad_all(p, 10, 0);
        lv_obj_set_style_border_width(p, 3, 0);
        if (flex) lv_obj_set_flex_flow(p, LV_FLEX_FLOW_COLUMN);
        // In the flex parent this is also the one child the flow places.
        lv_obj_set_size(lv_obj_create(p), 30, 300);  // makes the parent scroll
        lv_obj_t *f = lv_obj_create(p);
        lv_obj_add_flag(f, LV_OBJ_FLAG_FLOATING);
        lv_obj_set_size(f, 20, 10);
        lv_obj_align(f, c.align, 5, -3);
        lv_obj_update_layout(p);
        // 13 is the border of 3 plus the padding of 10, the distance from the parent's outer
        // corner to its content.
        EXPECT_EQ(f->coords.x1 - p->coords.x1, 13 + c.x);
        EXPECT_EQ(f->coords.y1 - p->coords.y1, 13 + c.y);
        lv_obj_scroll_to_y(p, 40, LV_ANIM_OFF);
        lv_obj_update_layout(p);
        // Without a real scroll the checks below would pass for an ordinary child too, so the test
        // stops here if the parent did not move.
        ASSERT_EQ(lv_obj_get_scroll_y(p), 40);
        // An ordinary child would now sit 40 pixels higher.
        EXPECT_EQ(f->coords.x1 - p->coords.x1, 13 + c.x);
        EXPECT_EQ(f->coords.y1 - p->coords.y1, 13 + c.y);
        lv_obj_del(p);
    }
}

// The child leaves 174 - 20 = 154 pixels across and 74 - 10 = 64 down. TopMid is therefore 77 + 5
// = 82, RightMid 154 + 5 = 159 across and 32 - 3 = 29 down, and the bottom row 64 - 3 = 61.
INSTANTIATE_TEST_SUITE_P(Table, Floating,
                         ::testing::Values(FloatingCase{"TopLeft", LV_ALIGN_TOP_LEFT, 5, -3},
                                           FloatingCase{"TopMid", LV_ALIGN_TOP_MID, 82, -3},
                                           FloatingCase{"TopRight", LV_ALIGN_TOP_RIGHT, 159, -3},
                                           FloatingCase{"LeftMid", LV_ALIGN_LEFT_MID, 5, 29},
                                           FloatingCase{"Center", LV_ALIGN_CENTER, 82, 29},
                                           FloatingCase{"RightMid", LV_ALIGN_RIGHT_MID, 159, 29},
                                           FloatingCase{"BottomLeft", LV_ALIGN_BOTTOM_LEFT, 5, 61},
                                           FloatingCase{"BottomMid", LV_ALIGN_BOTTOM_MID, 82, 61},
                                           FloatingCase{"BottomRight", LV_ALIGN_BOTTOM_RIGHT, 159,
                                                        61}),
                         [](const auto &row) { return std::string(row.param.name); });
