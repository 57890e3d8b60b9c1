// Button matrix: layout by relative widths, when value-changed fires (press, release for
// click-trigger keys, never for disabled or hidden keys), checkable keys, repeat, and the
// per-button draw-part hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_disp.h"

namespace {
// Events in the order they arrive. It sits at file scope because record is a plain callback with
// no fixture to reach, and SetUp empties it so that one test's entries don't reach the next.
std::vector<std::string> g_log;

// Events outside the four cases are dropped, so drawing and layout events don't disturb the exact
// log comparisons.
void record(lv_event_t *e) {
    switch (lv_event_get_code(e)) {
        case LV_EVENT_PRESSED:
            g_log.push_back("pressed");
            break;
        case LV_EVENT_RELEASED:
            g_log.push_back("released");
            break;
        case LV_EVENT_CLICKED:
            g_log.push_back("clicked");
            break;
        case LV_EVENT_VALUE_CHANGED:
            // For value-changed the event parameter points to a uint32_t with the button index, so
            // key 0 logs "value_changed 0".
            g_log.push_back("value_changed " +
                            std::to_string(*static_cast<uint32_t *>(lv_event_get_param(e))));
            break;
        default:
            break;
    }
}

// The newline entry starts the second row and takes no index: A, B, C are buttons 0 to 2 and D, E
// are 3 and 4.
const char *kMap[] = {"A", "B", "C", "\n", "D", "E", ""};

class BtnMatrix : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    lvtest::TestPointer ptr;
    lv_obj_t *m = nullptr;

    void SetUp() override {
        // The library must be up before the display and pointer register with it, and the display
        // must exist before lv_scr_act can return a screen.
        lv_init();
        disp.init(400, 200);
        ptr.init();
        g_log.clear();
        m = lv_btnmatrix_create(lv_scr_act());
        // Without padding or borders the buttons share the full 300 x 100 pixels, which the
        // expected coordinates rely on.
        lv_obj_remove_style_all(m);
        lv_obj_set_size(m, 300, 100);
        lv_obj_set_pos(m, 0, 0);
        lv_btnmatrix_set_map(m, kMap);
        lv_obj_add_event_cb(m, record, LV_EVENT_ALL, nullptr);
        // Works out the coordinates now; center_of reads them directly and would otherwise see
        // stale values.
        lv_obj_update_layout(m);
    }
    void TearDown() override { lv_deinit(); }

    // Button areas are relative to the widget, so its top left corner is added. An area from x 75
    // to 224 gives 149 with the widget at 0.
    lv_point_t center_of(uint16_t id) {
        auto *b = reinterpret_cast<lv_btnmatrix_t *>(m);
        lv_area_t a = b->button_areas[id];
        return {(lv_coord_t)(m->coords.x1 + (a.x1 + a.x2) / 2),
                (lv_coord_t)(m->coords.y1 + (a.y1 + a.y2) / 2)};
    }
    // Leaves the pointer down on return; a release() must follow before another key can get a
    // fresh press.
    void press(uint16_t id, uint32_t hold_ms = 30) {
        ptr.point = center_of(id);
        ptr.pressed = true;
        lvtest::run_ms(hold_ms);
    }
    // The point is kept, so the release lands on the key that was pressed.
    void release() {
        ptr.pressed = false;
        lvtest::run_ms(30);
    }
    void click(uint16_t id) {
        press(id);
        release();
    }
};

using Log = std::vector<std::string>;

// The first row has 1+2+1 = 4 units over 300 pixels, 75 each, giving 0-74, 75-224 and 225-299. In
// the second row D takes 1 of 4 units, again 0-74. Two rows split the height into 0-49 and 50-99.
TEST_F(BtnMatrix, ButtonsShareEachRowByTheirRelativeWidths) {
    const lv_btnmatrix_ctrl_t ctrl[] = {1, 2, 1, 1, 3};
    lv_btnmatrix_set_ctrl_map(m, ctrl);
    auto *b = reinterpret_cast<lv_btnmatrix_t *>(m);
    ASSERT_EQ(5, b->btn_cnt);
    ASSERT_EQ(2, b->row_cnt);
    EXPECT_EQ(0, b->button_areas[0].x1);
    EXPECT_EQ(74, b->button_areas[0].x2);
    EXPECT_EQ(75, b->button_areas[1].x1);
    EXPECT_EQ(224, b->button_areas[1].x2);
    EXPECT_EQ(299, b->button_areas[2].x2);
    EXPECT_EQ(74, b->button_areas[3].x2);
    EXPECT_EQ(49, b->button_areas[0].y2);
    EXPECT_EQ(50, b->button_areas[3].y1);
    EXPECT_STREQ("D", lv_btnmatrix_get_btn_text(m, 3));
}

TEST_F(BtnMatrix, OrdinaryKeysReportOnPressAndClickTriggerKeysOnRelease) {
    lv_btnmatrix_set_btn_ctrl(m, 1, LV_BTNMATRIX_CTRL_CLICK_TRIG);
    click(0);
    // The value change is logged before "pressed" because the widget sends it while handling the
    // press itself, ahead of the added callback.
    EXPECT_EQ((Log{"value_changed 0", "pressed", "released", "clicked"}), g_log);
    g_log.clear();
    click(1);
    EXPECT_EQ((Log{"pressed", "value_changed 1", "released", "clicked"}), g_log);
    EXPECT_EQ(1, lv_btnmatrix_get_selected_btn(m));  // stays selected after the release
}

struct InactiveCase {
    lv_btnmatrix_ctrl_t ctrl;
    const char *name;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from BtnMatrix.
class InactiveKeys : public BtnMatrix, public ::testing::WithParamInterface<InactiveCase> {};

TEST_P(InactiveKeys, FireNoValueChanged) {
    lv_btnmatrix_set_btn_ctrl(m, 2, GetParam().ctrl);
    click(2);
    press(2, 700);  // long enough for repeats
    release();
    // The log covers both the short click and the long hold. Other events, such as "pressed", are
    // allowed.
    for (const std::string &s : g_log) EXPECT_EQ(std::string::npos, s.find("value_changed")) << s;
}

INSTANTIATE_TEST_SUITE_P(Flags, InactiveKeys,
                         ::testing::Values(InactiveCase{LV_BTNMATRIX_CTRL_DISABLED, "disabled"},
                                           InactiveCase{LV_BTNMATRIX_CTRL_HIDDEN, "hidden"},
                                           InactiveCase{
                                               (lv_btnmatrix_ctrl_t)(LV_BTNMATRIX_CTRL_DISABLED |
                                                                     LV_BTNMATRIX_CTRL_CLICK_TRIG),
                                               "disabled_click_trigger"}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(BtnMatrix, HeldKeysRepeatUnlessMarkedNoRepeat) {
    lv_btnmatrix_set_btn_ctrl(m, 1, LV_BTNMATRIX_CTRL_NO_REPEAT);
    press(0, 700);  // long press 410 ms after the press is read, then a repeat every 110 ms
    release();
    // One from the press and two from repeats about 520 and 630 ms after it is read; the next
    // would come at 740, after the release.
    EXPECT_EQ(3, std::count(g_log.begin(), g_log.end(), "value_changed 0"));
    g_log.clear();
    press(1, 700);
    release();
    EXPECT_EQ(1, std::count(g_log.begin(), g_log.end(), "value_changed 1"));
}

TEST_F(BtnMatrix, CheckableKeysToggleOnReleaseAndOneCheckedKeepsOne) {
    lv_btnmatrix_set_btn_ctrl_all(m, LV_BTNMATRIX_CTRL_CHECKABLE);
    click(0);
    EXPECT_TRUE(lv_btnmatrix_has_btn_ctrl(m, 0, LV_BTNMATRIX_CTRL_CHECKED));
    click(0);
    EXPECT_FALSE(lv_btnmatrix_has_btn_ctrl(m, 0, LV_BTNMATRIX_CTRL_CHECKED));
    lv_btnmatrix_set_one_checked(m, true);
    click(0);
    click(3);
    EXPECT_FALSE(lv_btnmatrix_has_btn_ctrl(m, 0, LV_BTNMATRIX_CTRL_CHECKED));
    EXPECT_TRUE(lv_btnmatrix_has_btn_ctrl(m, 3, LV_BTNMATRIX_CTRL_CHECKED));
    click(3);  // one-checked: stays checked
    EXPECT_TRUE(lv_btnmatrix_has_btn_ctrl(m, 3, LV_BTNMATRIX_CTRL_CHECKED));
}

TEST_F(BtnMatrix, DrawPartHookGetsEachVisibleButtonAndCanRecolourOne) {
    // Static because a lambda with captures can't convert to a C callback pointer. It outlives the
    // test, hence the clear.
    static std::vector<uint32_t> ids;
    ids.clear();
    lv_obj_set_style_bg_opa(m, LV_OPA_COVER, LV_PART_ITEMS);
    lv_obj_set_style_bg_color(m, lv_color_hex(0x0000FF), LV_PART_ITEMS);
    lv_btnmatrix_set_btn_ctrl(m, 4, LV_BTNMATRIX_CTRL_HIDDEN);
    lv_obj_add_event_cb(
        m,
        [](lv_event_t *e) {
            lv_obj_draw_part_dsc_t *dsc = lv_event_get_draw_part_dsc(e);
            if (dsc->class_p != &lv_btnmatrix_class || dsc->type != LV_BTNMATRIX_DRAW_PART_BTN)
                return;
            EXPECT_EQ((uint32_t)LV_PART_ITEMS, dsc->part);
            ids.push_back(dsc->id);
            // The hook runs before the button is drawn, so the change takes effect; button 0
            // staying blue shows that it is confined to this button.
            if (dsc->id == 1) dsc->rect_dsc->bg_color = lv_color_hex(0xFF0000);
        },
        LV_EVENT_DRAW_PART_BEGIN, nullptr);
    lv_refr_now(nullptr);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), ids);
    lv_point_t p0 = center_of(0), p1 = center_of(1);
    // Sampled 20 pixels above the centre to miss the label: the row spans y 0 to 49, its centre is
    // 24, so y 4 is read.
    EXPECT_EQ(0xFF, disp.pixel(p0.x, p0.y - 20).ch.blue);
    EXPECT_EQ(0xFF, disp.pixel(p1.x, p1.y - 20).ch.red);
    EXPECT_EQ(0x00, disp.pixel(p1.x, p1.y - 20).ch.blue);
}
}  // namespace
