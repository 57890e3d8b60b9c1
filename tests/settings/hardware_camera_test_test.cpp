// The camera test of the hardware-testing screen against the simulated camera and the real
// frame router: with a camera the preview fills, the chamber light goes on and 180 s on the
// toolkit's clock end it with the light restored; without one the notice shows and the light
// never goes on; back within the first second cancels the pending check; the file screen's
// camera notice opens the screen on its camera test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/camera/camera.h"
#include "cloud/cloud_link.h"     // mqtt: the photo worker's flags
#include "cloud/cloud_workers.h"  // photo_request: the phone's photo
#include "files/print_handoff.h"
#include "lib/camera_sim.h"
#include "machine/board/board_commands.h"  // fan_state, light_state
#include "machine/board/board_frames.h"
#include "machine/board/board_uart.h"
#include "machine/print/print_timelapse.h"  // capture_flags
#include "settings/hardware_test.h"
#include "support/child_process.h"  // wait_until
#include "support/stepped_clock.h"
#include "support/ui_fixture.h"
#include "ui/sidebar.h"  // SIDEBAR_WIDTH
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {

// Fan and light commands the program sent: (fan 1, light, fan 2).
struct FanLight {
    int fan1, light, fan2;
};
std::vector<FanLight> g_fan_light;
// The photo's worker sends from a thread of its own.
std::mutex g_fan_light_m;

class CameraTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        root_.mkdir("/dev");
        root_.mkdir("/customer");
        UartContext_init();
        sUC.UartContext_Send = [](const BYTE *d, UINT n) {
            std::lock_guard<std::mutex> lk(g_fan_light_m);
            if (n >= UINT(FRAME_OVERHEAD) && d[8] == 0x60 && d[9] == 0x03)
                g_fan_light.push_back(
                    {d[FRAME_HEAD_LEN], d[FRAME_HEAD_LEN + 1], d[FRAME_HEAD_LEN + 2]});
            return true;
        };
        g_fan_light.clear();
        fan_state = 0;
        light_state = 0;
        goto_camera_test = 0;
        capture_flags = 0;
        ui_screen_register(SCREEN_HARDWARE_TESTING, setup_scr_screen_Hardware_Testing,
                           &g_ui_hardware_test.screen);
        // The camera thread redraws the preview under the UI lock: the test holds it whenever
        // it touches the toolkit.
        pthread_mutex_lock(&mutex);
    }
    void TearDown() override {
        if (g_ui_hardware_test.screen && lv_obj_is_valid(g_ui_hardware_test.screen))
            ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        pthread_mutex_unlock(&mutex);
        camera_thread_deinit();
        sim_.stop();
        pthread_mutex_lock(&mutex);
        UartContext_init();
        capture_flags = 0;
        UiFixture::TearDown();
        g_ui_hardware_test = ui_hardware_test_t{};
        pthread_mutex_unlock(&mutex);
    }

    // The camera thread with the frame router, against the simulated camera when `present`.
    void start_camera(bool present) {
        if (present) {
            ASSERT_EQ(sim_.start(), 0);
        }
        ASSERT_EQ(camera_thread_init(30, 640, 480, TYPE_MJPEG, camera_cb, nullptr), 0);
        if (present) {
            ASSERT_TRUE(wait([] { return camera_is_valid() == 1; }));
        }
    }
    // Waits in real time, the UI lock released, for what the camera thread does on its own.
    static bool wait(std::function<bool()> pred) {
        pthread_mutex_unlock(&mutex);
        bool ok = wait_until(pred, 60000);
        pthread_mutex_lock(&mutex);
        return ok;
    }
    // The toolkit's clock in steps of `step` ms.
    static void pump(uint32_t ms, uint32_t step = 10) {
        for (uint32_t t = 0; t < ms; t += step) {
            lv_tick_inc(step);
            lv_timer_handler();
        }
    }
    static void open_screen() {
        ui_LoadScreen(SCREEN_HARDWARE_TESTING, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        pump(20);
    }
    static void click(lv_obj_t *o) { lv_event_send(o, LV_EVENT_CLICKED, nullptr); }
    static bool overlay_shown() {
        lv_obj_t *o = g_ui_hardware_test.screen_Hardware_Testing_cont_Camera_Test;
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    static bool light_ever_on() {
        for (const FanLight &f : g_fan_light)
            if (f.light == 1) return true;
        return false;
    }
    static bool preview_on() { return (capture_flags.load() & CAPTURE_HW_PREVIEW) != 0; }
    static int notices() {
        int n = 0;
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && lv_obj_is_valid(m.box_shade) && m.info &&
                std::string(lv_label_get_text(m.info)) == lv_i18n_get_text("sentence_100"))
                ++n;
        return n;
    }
    // Starts the test from its row and waits until the camera has switched to the preview
    // format, so the check a second later finds it open.
    bool start_from_row() {
        click(g_ui_hardware_test.screen_Hardware_Testing_btn_Camera_Test);
        return wait([] { return cam.type.load() == TYPE_YUYV && camera_is_valid() == 1; });
    }
    static bool picture_lit() {
        for (size_t i = 0; i < sizeof rgbdata; i += 4)
            if (rgbdata[i] || rgbdata[i + 1] || rgbdata[i + 2]) return true;
        return false;
    }

    CameraSim sim_{root_.at("/dev/video0")};
    ClockStepper stepper_{5};
};

TEST_F(CameraTest, WithACameraTheLitPreviewRunsUntil180sThenTheLightIsRestored) {
    start_camera(true);
    open_screen();
    ASSERT_TRUE(start_from_row());
    EXPECT_TRUE(overlay_shown());
    EXPECT_FALSE(picture_lit());  // black until frames come
    pump(990);
    EXPECT_FALSE(light_ever_on());
    pump(20);
    ASSERT_FALSE(g_fan_light.empty());
    EXPECT_EQ(g_fan_light.back().light, 1);
    EXPECT_TRUE(preview_on());
    const uint64_t frames = sim_.frames();
    EXPECT_TRUE(wait([&] { return sim_.frames() > frames + 3 && picture_lit(); }));

    pump(178000, 1000);
    EXPECT_TRUE(overlay_shown());
    pump(2000, 1000);
    EXPECT_FALSE(overlay_shown());
    EXPECT_FALSE(preview_on());
    EXPECT_EQ(g_fan_light.back().light, 0);
    EXPECT_EQ(cam.target_type.load(), TYPE_MJPEG);
    EXPECT_EQ(notices(), 0);
}

// The simulated camera lies on its side as the printer's does: the preview, turned, shows its
// scene upright (the left half of a portrait picture bright, the frame counter across the top
// left), whole on the screen, below the title and in the middle of the room right of the side
// bar.
TEST_F(CameraTest, ThePreviewShowsTheSceneUprightWholeBelowTheTitle) {
    sim_.set_source({[] { return uint64_t(1); },
                     [](SimGray *g) {
                         g->width = 480;
                         g->height = 640;
                         g->pixels.resize(size_t(g->width) * g->height);
                         for (uint32_t y = 0; y < g->height; ++y)
                             for (uint32_t x = 0; x < g->width; ++x)
                                 g->pixels[size_t(y) * g->width + x] = x < 240 ? 200 : 50;
                         return true;
                     }});
    start_camera(true);
    open_screen();
    ASSERT_TRUE(start_from_row());
    pump(1010);
    ASSERT_TRUE(preview_on());
    // The picture is 480 wide and 640 high; its pixels are B, G, R, A.
    auto grey = [](int x, int y) { return int(rgbdata[(size_t(y) * 480 + size_t(x)) * 4 + 1]); };
    // The camera's thread converts each frame while this reads: wait until the first frame has
    // reached every bright point looked at below, not only one of them.
    ASSERT_TRUE(
        wait([&] { return grey(100, 400) > 150 && grey(100, 200) > 150 && grey(22, 200) > 150; }));
    EXPECT_LT(grey(400, 400), 100) << "the right half is dark";
    EXPECT_LT(grey(400, 200), 100);
    EXPECT_GT(grey(100, 200), 150);
    // The counter's black box spans the top left, wider than high.
    EXPECT_EQ(grey(22, 22), 0);
    EXPECT_EQ(grey(200, 22), 0);
    EXPECT_GT(grey(22, 200), 150);

    lv_obj_t *img = g_ui_hardware_test.screen_Hardware_Testing_img_1;
    lv_obj_update_layout(img);
    lv_area_t a;
    lv_obj_get_coords(img, &a);
    EXPECT_GE(a.y1, title_y + 70) << "below the title";
    EXPECT_LE(a.y2, UI_SCREEN_H - 16) << "clear of the bottom edge";
    EXPECT_LE(std::abs((a.x1 + a.x2 + 1) / 2 - (SIDEBAR_WIDTH + UI_SCREEN_W) / 2), 2);
    EXPECT_EQ(lv_area_get_width(&a) * 640, lv_area_get_height(&a) * 480) << "not distorted";
}

TEST_F(CameraTest, WithoutACameraTheNoticeShowsAfterASecondAndTheLightStaysOff) {
    start_camera(false);
    open_screen();
    click(g_ui_hardware_test.screen_Hardware_Testing_btn_Camera_Test);
    EXPECT_TRUE(overlay_shown());
    pump(990);
    EXPECT_EQ(notices(), 0);
    pump(20);
    EXPECT_EQ(notices(), 1);
    EXPECT_FALSE(overlay_shown());
    EXPECT_FALSE(preview_on());
    EXPECT_EQ(cam.target_type.load(), TYPE_MJPEG);
    pump(181000, 1000);
    EXPECT_FALSE(light_ever_on());
}

TEST_F(CameraTest, BackWithinTheFirstSecondClosesAtOnceAndCancelsTheCheck) {
    start_camera(true);
    open_screen();
    ASSERT_TRUE(start_from_row());
    pump(500);
    click(g_ui_hardware_test.screen_Hardware_Testing_imgbtn_6);
    EXPECT_FALSE(overlay_shown());
    pump(3000);
    EXPECT_FALSE(light_ever_on());
    EXPECT_FALSE(preview_on());
    EXPECT_EQ(cam.target_type.load(), TYPE_MJPEG);
    EXPECT_EQ(notices(), 0);
}

// The phone asks for a photo while the preview runs: the photo lights the chamber light too,
// and whichever of the two ends first leaves it on for the other; once both have ended the
// light is as the user's switch has it. The camera stalls while the preview ends first, so the
// photo is still waiting for its picture then.
TEST_F(CameraTest, APhotoDuringThePreviewLeavesTheLightOnForWhicheverStillRuns) {
    struct Row {
        const char *name;
        bool switch_on;           // the user's chamber-light switch
        bool preview_ends_first;  // the preview is closed while the photo waits
    };
    const Row rows[] = {
        {"PhotoEndsFirst", false, false},
        {"PreviewEndsFirst", false, true},
        {"SwitchOnPhotoEndsFirst", true, false},
        {"SwitchOnPreviewEndsFirst", true, true},
    };
    start_camera(true);
    open_screen();
    mqtt.flags = 0;
    auto photo_worker = [] { return (mqtt.flags.load() & MQTT_FLAG_PHOTO_WORKER) != 0; };
    auto last_light = [] {
        std::lock_guard<std::mutex> lk(g_fan_light_m);
        return g_fan_light.empty() ? -1 : g_fan_light.back().light;
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        light_state = r.switch_on ? 1 : 0;
        ASSERT_TRUE(start_from_row());
        pump(1010);
        ASSERT_TRUE(preview_on());
        EXPECT_EQ(last_light(), 1);
        if (r.preview_ends_first) sim_.set_stalled(true);
        {
            std::lock_guard<std::mutex> lk(g_fan_light_m);
            g_fan_light.clear();
        }
        photo_request(nullptr, nullptr);
        ASSERT_TRUE(wait([&] { return last_light() != -1; })) << "the photo's light";
        if (r.preview_ends_first) {
            click(g_ui_hardware_test.screen_Hardware_Testing_imgbtn_6);
            EXPECT_FALSE(preview_on());
            EXPECT_EQ(last_light(), 1) << "the photo still waits: its light went off";
            sim_.set_stalled(false);
            ASSERT_TRUE(wait([&] { return !photo_worker(); })) << "the photo was never taken";
            EXPECT_EQ(last_light(), light_state);
        } else {
            ASSERT_TRUE(wait([&] { return !photo_worker(); })) << "the photo was never taken";
            EXPECT_TRUE(preview_on());
            EXPECT_EQ(last_light(), 1) << "the photo's end switched the preview's light off";
            click(g_ui_hardware_test.screen_Hardware_Testing_imgbtn_6);
            EXPECT_EQ(last_light(), light_state);
        }
        ASSERT_TRUE(wait([] { return cam.type.load() == TYPE_MJPEG; }));
    }
    light_state = 0;
}

TEST_F(CameraTest, DeletingTheScreenDuringThePreviewStopsIt) {
    start_camera(true);
    open_screen();
    ASSERT_TRUE(start_from_row());
    pump(1010);
    ASSERT_TRUE(preview_on());
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    EXPECT_EQ(g_ui_hardware_test.screen, nullptr);
    EXPECT_FALSE(preview_on());
    EXPECT_EQ(g_fan_light.back().light, 0);
    EXPECT_EQ(camera_hw_preview_img, nullptr);
    pump(181000, 1000);  // no timer of the deleted screen runs on
}

TEST_F(CameraTest, TheFileScreensCameraNoticeOpensTheScreenOnItsCameraTest) {
    start_camera(false);
    ui_LoadScreen(SCREEN_FILE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    lv_obj_add_event_cb(btn, check_camera_event_handler, LV_EVENT_ALL, nullptr);
    click(btn);
    pump(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING);
    EXPECT_EQ(goto_camera_test, 0);
    EXPECT_TRUE(overlay_shown());
    pump(1000);
    EXPECT_EQ(notices(), 1);  // no camera here
}

}  // namespace
