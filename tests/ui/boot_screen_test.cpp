// The boot screen's hand-over: one second after it is loaded it switches once, by the
// first-use state, to the home page or the Language screen, and deletes itself; its first
// frame shows the pixels it always did.

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "core/config.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/screen_registry.h"
#include "ui/ui_pictures.h"
#include "ui/ui_start_anim.h"

namespace {
struct HandOverCase {
    const char *name;
    int first_use;
    screen_id_t target;
    // Value expected in Config.first_use once the switch is over: 2 and 3 become 1, the table's
    // other values stay as they were.
    int first_use_after;
    // Whether config.txt exists afterwards; true in just the rows whose first_use changes.
    bool config_written;
};

class BootHandOver : public UiFixture, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(BootHandOver, SwitchesOnceByTheFirstUseState) {
    const HandOverCase &c = GetParam();
    // The directory is there in every case, so an absent config.txt means that nothing was saved,
    // not that there was no place for it.
    root_.mkdir("/customer");
    Config.first_use = c.first_use;
    // Capture starts before setup_ui so that boot lines printed during the set-up are counted too.
    testing::internal::CaptureStdout();
    setup_ui();
    ASSERT_NE(g_ui_start_anim.screen_2, nullptr);
    // The two runs bracket the one-second hand-over: at 900 ms the boot screen must still be
    // current, at 1100 ms it must be gone.
    run_ms(900);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_START_ANIM);
    run_ms(200);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ui_get_current_screen_id(), c.target);
    EXPECT_EQ(g_ui_start_anim.screen_2, nullptr);
    EXPECT_EQ(Config.first_use, c.first_use_after);
    EXPECT_EQ(root_.exists("/customer/config.txt"), c.config_written);
    // The Language screen reached from a state other than 1 logs one line more: first_use 2 gives
    // 4 lines, while 1 and 0 give 3.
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
    // Well short of the hand-over, so the animation object still exists when its source is read
    // again.
    run_ms(300);
    EXPECT_NE(lv_img_get_src(anim), first);
}

// At namespace scope because flush_cb is a plain function pointer, so the lambda given to it
// cannot capture a local buffer.
std::vector<lv_color_t> g_screen;

// The boot screen's first frame, whole, through a flush that keeps what it is given.
TEST_F(UiFixture, BootScreenFirstFrameShowsTheSamePixels) {
    g_screen.assign(size_t(UI_SCREEN_W) * UI_SCREEN_H, lv_color_t{});
    drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *a, lv_color_t *px) {
        // Area bounds are inclusive and px runs row by row, so an area of any size lands in its
        // place: x 0 of row 1 goes to index UI_SCREEN_W.
        for (int y = a->y1; y <= a->y2; y++)
            for (int x = a->x1; x <= a->x2; x++) g_screen[size_t(y) * UI_SCREEN_W + x] = *px++;
        // LVGL waits for this call before it reuses the draw buffer; without it a later flush
        // would hang.
        lv_disp_flush_ready(d);
    };
    lv_disp_drv_update(disp_, &drv_);
    setup_scr_screen_2();
    lv_scr_load(g_ui_start_anim.screen_2);
    // Draws at once, with no run_ms before it, so the animation has not moved on from its first
    // frame.
    lv_refr_now(nullptr);
    // The background's rows: each one colour, from the top colour to the bottom one.
    for (int y : {0, 359, 719}) {
        const lv_color_t left = g_screen[size_t(y) * UI_SCREEN_W];
        for (int x = 1; x < UI_SCREEN_W; x += 97)
            EXPECT_EQ(g_screen[size_t(y) * UI_SCREEN_W + x].full, left.full) << x << "," << y;
    }
    // The mask drops the top byte, which is alpha in LVGL's 32-bit colour.
    EXPECT_EQ(g_screen[0].full & 0xFFFFFFu, uint32_t(UI_COLOR_BG_TOP));
    EXPECT_EQ(g_screen[size_t(UI_SCREEN_H - 1) * UI_SCREEN_W].full & 0xFFFFFFu,
              uint32_t(UI_COLOR_BG_BOTTOM));
    // Covers each byte of the buffer, alpha included, so an intended change to the screen's look
    // needs a new value here.
    EXPECT_EQ(crc32(0, reinterpret_cast<const uint8_t *>(g_screen.data()),
                    uInt(g_screen.size() * sizeof(lv_color_t))),
              0x9f6aebf1u)
        << "the boot screen as drawn with a full-screen background picture";
    lv_obj_del(g_ui_start_anim.screen_2);
}
}  // namespace
