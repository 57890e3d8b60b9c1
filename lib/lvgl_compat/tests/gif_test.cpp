// Animated pictures: a GIF file made here with giflib, read through the "S:" driver, advances
// its frames by their delays on the tick and ends (once, without a loop extension) with
// LV_EVENT_READY; a looping GIF starts over; the animated image steps through its sources.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_disp.h"

namespace {
struct Frame {
    int color_index;  // the whole 8x8 frame in one palette colour
    // GIF counts delays in hundredths of a second, so 10 means 100 ms.
    int delay_cs;
};

// Writes an 8x8 GIF with a red, green, blue palette; loop < 0: no loop extension.
bool write_gif(const std::string &path, const std::vector<Frame> &frames, int loop) {
    int err = 0;
    GifFileType *g = EGifOpenFileName(path.c_str(), false, &err);
    if (!g) return false;
    // A GIF palette must have a power of two as its size, so a fourth colour fills it up.
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject *map = GifMakeMapObject(4, colors);
    bool ok = EGifPutScreenDesc(g, 8, 8, 2, 0, map) == GIF_OK;
    if (ok && loop >= 0) {
        unsigned char app[] = "NETSCAPE2.0";
        // The loop count is stored low byte first: 300 becomes 0x2C, 0x01. A count of 0 means
        // repeating without end.
        unsigned char sub[3] = {1, (unsigned char)(loop & 0xFF), (unsigned char)(loop >> 8)};
        ok = EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(g, 11, app) == GIF_OK &&
             EGifPutExtensionBlock(g, 3, sub) == GIF_OK && EGifPutExtensionTrailer(g) == GIF_OK;
    }
    for (const Frame &f : frames) {
        // The control block carries the delay and applies to the image that follows it, so it has
        // to be written before that image.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = f.delay_cs;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        ok = ok && EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, (int)n, ext) == GIF_OK;
        ok = ok && EGifPutImageDesc(g, 0, 0, 8, 8, false, nullptr) == GIF_OK;
        std::vector<GifPixelType> row(8, (GifPixelType)f.color_index);
        for (int y = 0; ok && y < 8; y++) ok = EGifPutLine(g, row.data(), 8) == GIF_OK;
    }
    // giflib made its own copy of the palette for the screen description, so this one is still
    // ours to free.
    GifFreeMapObject(map);
    // The close stands on the left of && so that it runs even when ok is already false.
    return EGifCloseFile(g, &err) == GIF_OK && ok;
}

class AnimatedPictures : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    std::string dir;
    // Counts LV_EVENT_READY. The callback in show() cannot capture anything and reaches this
    // through its user data.
    int ready = 0;

    void SetUp() override {
        lv_init();
        disp.init(100, 60);
        char tmpl[] = "/tmp/lv_gif_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        lv_fs_stdio_set_root((dir + "/").c_str());
    }
    void TearDown() override {
        lv_fs_stdio_set_root("");
        std::filesystem::remove_all(dir);
        lv_deinit();
    }
    lv_obj_t *show(const char *name) {
        lv_obj_t *gif = lv_gif_create(lv_scr_act());
        lv_obj_set_pos(gif, 0, 0);
        // Added before the source is set, so no event of the new picture can be missed.
        lv_obj_add_event_cb(
            gif, [](lv_event_t *e) { (*static_cast<int *>(lv_event_get_user_data(e)))++; },
            LV_EVENT_READY, &ready);
        lv_gif_set_src(gif, (std::string("S:/") + name).c_str());
        return gif;
    }
    // The colour at the GIF's centre after a refresh: 'r', 'g', 'b' or '?'.
    char shown() {
        // Draws at once instead of waiting for the refresh timer, so the pixel reflects the
        // current tick. Point (4, 4) lies inside the 8x8 picture that show() puts at the origin.
        lv_refr_now(nullptr);
        lv_color_t c = disp.pixel(4, 4);
        if (c.ch.red > 200 && c.ch.green < 50 && c.ch.blue < 50) return 'r';
        if (c.ch.green > 200 && c.ch.red < 50 && c.ch.blue < 50) return 'g';
        if (c.ch.blue > 200 && c.ch.red < 50 && c.ch.green < 50) return 'b';
        return '?';
    }
};

TEST_F(AnimatedPictures, GifFramesAdvanceByTheirDelaysAndPlayOnceWithoutLoopExtension) {
    // Red lasts until 100 ms, green until 300 and blue has had its delay at 400. The samples fall
    // at 0, 90, 110, 290, 320 and 520 ms, on both sides of each change, and by the last one the
    // single READY has been sent.
    ASSERT_TRUE(write_gif(dir + "/three.gif", {{0, 10}, {1, 20}, {2, 10}}, -1));
    lv_obj_t *gif = show("three.gif");
    lv_obj_update_layout(gif);
    EXPECT_EQ(8, lv_obj_get_width(gif));
    EXPECT_EQ('r', shown());
    lvtest::run_ms(90);
    EXPECT_EQ('r', shown());
    lvtest::run_ms(20);  // 100 ms: the first frame's delay is over
    EXPECT_EQ('g', shown());
    lvtest::run_ms(180);
    EXPECT_EQ('g', shown());
    lvtest::run_ms(30);
    EXPECT_EQ('b', shown());
    lvtest::run_ms(200);
    EXPECT_EQ('b', shown());  // the last frame stays
    EXPECT_EQ(1, ready);
    lv_gif_restart(gif);
    EXPECT_EQ('r', shown());
}

TEST_F(AnimatedPictures, GifWithLoopExtensionStartsOverWithoutEnd) {
    ASSERT_TRUE(write_gif(dir + "/loop.gif", {{0, 5}, {2, 5}}, 0));
    show("loop.gif");
    std::string seen;
    // Frames change every 50 ms, so samples at 20, 70, 120 and on to 370 ms stay 20 ms behind one
    // change and 30 ms ahead of the next.
    lvtest::run_ms(20);  // sample between the frame changes
    for (int i = 0; i < 8; i++) {
        seen += shown();
        lvtest::run_ms(50);
    }
    EXPECT_EQ("rbrbrbrb", seen);
    EXPECT_EQ(0, ready);
}

TEST_F(AnimatedPictures, UnreadableGifShowsNothing) {
    std::FILE *f = std::fopen((dir + "/bad.gif").c_str(), "wb");
    std::fputs("GIF89a broken", f);
    std::fclose(f);
    lv_obj_t *gif = show("bad.gif");
    // A failed load leaves no source behind. The run below then lets the timers go on with both
    // failed pictures still on the screen.
    EXPECT_EQ(nullptr, lv_img_get_src(gif));
    show("missing.gif");
    lvtest::run_ms(50);
}

TEST_F(AnimatedPictures, AnimatedImageStepsThroughItsSourcesOncePerDuration) {
    // A descriptor only points at its pixels, and the image in turn points at the descriptors, so
    // all of them must outlive the object.
    static uint32_t px[3][16];
    static lv_img_dsc_t frames[3];
    const uint32_t colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int i = 0; i < 3; i++) {
        for (uint32_t &p : px[i]) p = colors[i];
        frames[i] = lv_img_dsc_t{};
        frames[i].header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
        frames[i].header.w = 4;
        frames[i].header.h = 4;
        frames[i].data_size = sizeof px[i];
        frames[i].data = reinterpret_cast<const uint8_t *>(px[i]);
    }
    static lv_img_dsc_t *list[] = {&frames[0], &frames[1], &frames[2]};
    lv_obj_t *ai = lv_animimg_create(lv_scr_act());
    lv_animimg_set_src(ai, list, 3);
    // The duration covers the whole list: 300 ms over three sources is 100 ms each. At 150 ms the
    // second one shows, at 250 ms the third.
    lv_animimg_set_duration(ai, 300);
    lv_animimg_set_repeat_count(ai, LV_ANIM_REPEAT_INFINITE);
    lv_animimg_start(ai);
    EXPECT_EQ(&frames[0], lv_img_get_src(ai));
    lvtest::run_ms(150);
    EXPECT_EQ(&frames[1], lv_img_get_src(ai));
    lvtest::run_ms(100);
    EXPECT_EQ(&frames[2], lv_img_get_src(ai));
    lv_obj_del(ai);  // its animation goes with it
    // Runs on to 350 ms, past the point where a surviving animation would start over and touch the
    // deleted object.
    lvtest::run_ms(100);
}
}  // namespace
