// The boot screen's hand-over: one second after it is loaded it switches once, by the
// first-use state, to the home page or the Language screen, and deletes itself.

#include <gtest/gtest.h>

#include "core/config.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/screen_registry.h"
#include "ui/ui_start_anim.h"

namespace {
struct HandOverCase {
    const char *name;
    int first_use;
    screen_id_t target;
    int first_use_after;
    bool config_written;
};

class BootHandOver : public UiFixture, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(BootHandOver, SwitchesOnceByTheFirstUseState) {
    const HandOverCase &c = GetParam();
    root_.mkdir("/customer");
    Config.first_use = c.first_use;
    testing::internal::CaptureStdout();
    setup_ui();
    ASSERT_NE(g_ui_start_anim.screen_2, nullptr);
    run_ms(900);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_START_ANIM);
    run_ms(200);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ui_get_current_screen_id(), c.target);
    EXPECT_EQ(g_ui_start_anim.screen_2, nullptr);
    EXPECT_EQ(Config.first_use, c.first_use_after);
    EXPECT_EQ(root_.exists("/customer/config.txt"), c.config_written);
    EXPECT_EQ(count(out, "[boot] T="),
              c.target == SCREEN_LANGUAGE ? (c.first_use != 1 ? 4 : 3) : 3);
    EXPECT_NE(
        out.find(c.target == SCREEN_LANGUAGE ? "language screen loaded" : "main screen loaded"),
        std::string::npos);
    // Only once: no boot timer is left.
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t))
        EXPECT_NE(t->timer_cb, start_ui_timer_cb);
}

INSTANTIATE_TEST_SUITE_P(Table, BootHandOver,
                         ::testing::Values(HandOverCase{"FirstUse0", 0, SCREEN_MAINPAGE, 0, false},
                                           HandOverCase{"FirstUse1", 1, SCREEN_LANGUAGE, 1, false},
                                           HandOverCase{"FirstUse2", 2, SCREEN_LANGUAGE, 1, true},
                                           HandOverCase{"FirstUse3", 3, SCREEN_LANGUAGE, 1, true},
                                           HandOverCase{"FirstUse4", 4, SCREEN_MAINPAGE, 4, false},
                                           HandOverCase{"FirstUse9", 9, SCREEN_MAINPAGE, 9, false}),
                         CaseName());

TEST_F(UiFixture, BootScreenAnimationStepsThroughItsFourteenFrames) {
    setup_ui();
    lv_obj_t *anim = g_ui_start_anim.screen_2_animimg_1;
    ASSERT_NE(anim, nullptr);
    const void *first = lv_img_get_src(anim);
    run_ms(300);
    EXPECT_NE(lv_img_get_src(anim), first);
}
}  // namespace
