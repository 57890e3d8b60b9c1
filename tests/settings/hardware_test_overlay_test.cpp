// The frame the hardware-testing screen's service tests share: the hidden entry row and the
// hidden overlay, whose side bar carries the hardware-testing icon.
#include <gtest/gtest.h>

#include "pictures.h"
#include "settings/hardware_test_overlay.h"
#include "support/ui_fixture.h"

namespace {
class HardwareTestOverlay : public UiFixture {};

void no_event(lv_event_t *) {}

TEST_F(HardwareTestOverlay, TheSideBarShowsTheHardwareTestingIconAndBothPartsStartHidden) {
    lv_obj_t *list = lv_obj_create(lv_scr_act());
    hw_test_overlay_t o =
        hw_test_overlay_create(list, lv_scr_act(), "Strain Gauge Test", no_event, no_event);
    ASSERT_NE(o.side.icon, nullptr);
    EXPECT_EQ(lv_imgbtn_get_src_middle(o.side.icon, LV_IMGBTN_STATE_RELEASED),
              &Icon_HardwareTest_Default);
    EXPECT_EQ(lv_obj_get_parent(o.side.bar), o.cont);
    EXPECT_TRUE(lv_obj_has_flag(o.entry, LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(o.cont, LV_OBJ_FLAG_HIDDEN));
}
}  // namespace
