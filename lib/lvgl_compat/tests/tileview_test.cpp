// Tile view: tiles sized to the view on their grid places, scrolling to a tile by id or
// object, and the allowed scroll directions following the current tile.
#include <gtest/gtest.h>

#include "test_disp.h"

namespace {
class TileView : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    void SetUp() override {
        lv_init();
        disp.init(300, 200);
    }
    void TearDown() override { lv_deinit(); }
};

TEST_F(TileView, TilesFillTheViewAndScrollToTheChosenOne) {
    lv_obj_t *tv = lv_tileview_create(lv_scr_act());
    lv_obj_t *t00 = lv_tileview_add_tile(tv, 0, 0, LV_DIR_RIGHT);
    lv_obj_t *t10 = lv_tileview_add_tile(tv, 1, 0, (lv_dir_t)(LV_DIR_LEFT | LV_DIR_BOTTOM));
    lv_obj_t *t11 = lv_tileview_add_tile(tv, 1, 1, LV_DIR_TOP);
    lv_obj_update_layout(tv);
    EXPECT_EQ(300, lv_obj_get_width(t10));
    EXPECT_EQ(200, lv_obj_get_height(t11));
    EXPECT_EQ(300, lv_obj_get_x(t10));
    EXPECT_EQ(200, lv_obj_get_y(t11));
    EXPECT_EQ(t00, lv_tileview_get_tile_act(tv));
    EXPECT_EQ(LV_DIR_RIGHT, lv_obj_get_scroll_dir(tv));

    lv_obj_set_tile_id(tv, 1, 1, LV_ANIM_OFF);
    EXPECT_EQ(t11, lv_tileview_get_tile_act(tv));
    EXPECT_EQ(300, lv_obj_get_scroll_x(tv));
    EXPECT_EQ(200, lv_obj_get_scroll_y(tv));
    EXPECT_EQ(LV_DIR_TOP, lv_obj_get_scroll_dir(tv));
    lv_obj_set_tile(tv, t00, LV_ANIM_OFF);
    EXPECT_EQ(0, lv_obj_get_scroll_x(tv));
    EXPECT_EQ(0, lv_obj_get_scroll_y(tv));
}
}  // namespace
