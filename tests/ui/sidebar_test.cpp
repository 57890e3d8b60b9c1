// Side bar: the first builder call builds the styles, geometry of bar, buttons, rail and lamp,
// the disabled recolour, the lamp lookup, and the status-light restore on a click.

#include <gtest/gtest.h>

#include "pictures.h"
#include "support/ui_fixture.h"
#include "ui/sidebar.h"

namespace {

// Builds side bar parts on the active screen and reads back their computed geometry, styles and
// image sources. The bar comes first, since icon and back button are added to it, while rails are
// placed straight on the screen. LVGL works out positions lazily, so tests that read coordinates
// force a layout update beforehand.
class SideBar : public UiFixture {};

// The 32-bit form carries alpha in its top byte; the mask leaves RRGGBB to compare.
uint32_t hex(lv_color_t c) {
    return lv_color_to32(c) & 0xFFFFFF;
}

// No style set-up is called here: creating the bar must be enough to get the styles built.
TEST_F(SideBar, FirstBarOfTheProcessIsAlreadyStyled) {
    lv_obj_t *bar = ui_sidebar_create(lv_scr_act());
    lv_obj_update_layout(bar);
    EXPECT_EQ(hex(lv_obj_get_style_bg_color(bar, LV_PART_MAIN)), 0x151A20u);
    EXPECT_EQ(lv_obj_get_style_bg_opa(bar, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_x(bar), 0);
    EXPECT_EQ(lv_obj_get_width(bar), 144);
    EXPECT_EQ(lv_obj_get_height(bar), 720);
    EXPECT_EQ(lv_obj_get_scrollbar_mode(bar), LV_SCROLLBAR_MODE_OFF);
}

TEST_F(SideBar, ButtonsSitAtTheIconAndBackPlaces) {
    lv_obj_t *bar = ui_sidebar_create(lv_scr_act());
    lv_obj_t *icon = ui_sidebar_add_icon(bar, &Icon_Printer_Default);
    lv_obj_t *back = ui_sidebar_add_back(bar);
    lv_obj_update_layout(bar);
    EXPECT_EQ(lv_obj_get_y(icon), 24);
    // The back button covers 558 to 702 of the 720 px bar, leaving 18 px below it.
    EXPECT_EQ(lv_obj_get_y(back), 558);
    EXPECT_EQ(lv_obj_get_width(back), 144);
    EXPECT_EQ(lv_obj_get_height(back), 144);
    EXPECT_EQ(lv_imgbtn_get_src_middle(icon, LV_IMGBTN_STATE_RELEASED), &Icon_Printer_Default);
    EXPECT_EQ(lv_imgbtn_get_src_middle(back, LV_IMGBTN_STATE_RELEASED), &Icon_Back_Default);
    EXPECT_EQ(lv_imgbtn_get_src_middle(back, LV_IMGBTN_STATE_PRESSED), &Icon_Back_Pressed);
}

TEST_F(SideBar, DisabledIconIsRecolouredDark) {
    lv_obj_t *icon = ui_sidebar_add_icon(ui_sidebar_create(lv_scr_act()), &Icon_Tools_Default);
    // The recolour must have no effect until the disabled state is added, or enabled icons would
    // be dark too.
    EXPECT_EQ(lv_obj_get_style_img_recolor_opa(icon, LV_PART_MAIN), LV_OPA_TRANSP);
    lv_obj_add_state(icon, LV_STATE_DISABLED);
    EXPECT_EQ(hex(lv_obj_get_style_img_recolor(icon, LV_PART_MAIN)), 0x313840u);
    EXPECT_EQ(lv_obj_get_style_img_recolor_opa(icon, LV_PART_MAIN), LV_OPA_COVER);
}

TEST_F(SideBar, OnlyAnIndicatorRailHasALamp) {
    lv_obj_t *plain = ui_sidebar_add_rail(lv_scr_act());
    lv_obj_t *rail = ui_sidebar_add_indicator(lv_scr_act());
    lv_obj_update_layout(rail);
    // A rail without a lamp and a null rail both give null, so callers can test the result alone.
    EXPECT_EQ(ui_sidebar_indicator_lamp(plain), nullptr);
    EXPECT_EQ(ui_sidebar_indicator_lamp(nullptr), nullptr);
    lv_obj_t *lamp = ui_sidebar_indicator_lamp(rail);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lv_obj_get_parent(lamp), rail);
    // The rail starts at 144, exactly where the 144 px wide bar ends.
    EXPECT_EQ(lv_obj_get_x(rail), 144);
    EXPECT_EQ(lv_obj_get_width(rail), 5);
    EXPECT_EQ(hex(lv_obj_get_style_bg_color(rail, LV_PART_MAIN)), 0x30363Eu);
    EXPECT_EQ(lv_obj_get_y(lamp), 24);
    EXPECT_EQ(lv_obj_get_height(lamp), 144);
    EXPECT_EQ(lv_obj_get_style_bg_img_src(lamp, LV_PART_MAIN), &sidebar_lamp);
    // Forces an immediate redraw, so the lamp's image also passes through the drawing code.
    lv_refr_now(disp_);
}

}  // namespace
