// Pictures of the remote control screen (unbound, bound to a long name, its boxes), the
// first-use page and the social media page, drawn headless with the program's fonts, for
// looking at and for decoding their QR codes. Only when GLINT_SHOT_DIR names a folder:
// GLINT_SHOT_DIR/<language>/<name>.png for the languages of GLINT_SHOT_LANGS (default "en zh-CN").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/cloud_app.h"
#include "cloud/cloud_link.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_messages.h"
#include "cloud/remote_control.h"
#include "cloud/social_media.h"
#include "lib/devroot.h"
#include "platform/net_iface.h"
#include "support/ui_fixture.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"

namespace {
// One test makes a pass per language and drives the screen code through global cloud state: it
// sets the bound and network flags, loads a screen or opens a box, then saves a picture. The
// fixture builds the fonts, points the display's flush callback at a frame buffer in memory, and
// starts a cloud context that receives a bind message with the long user name. Since flags and
// context are globals, the order of steps in the loop matters, and teardown resets them.
constexpr const char *kSn = "0000a1b2c3d4e5f6";
constexpr const char *kLongUser = "vexmora.printing.community.member@example.com";
// The position of a name becomes Config.language, so the order matters: "ko" selects 2.
const char *const kLanguages[] = {"en", "zh-CN", "ko", "ja", "zh-TW", "de", "fr", "it", "es", "pt"};

// The flush callback is a plain function pointer and can capture nothing, so it reaches the
// fixture's frame through this pointer.
std::vector<lv_color_t> *g_frame;

int no_event(ota_ctx_t *, uintptr_t, EVENT_CODE_T, intptr_t) {
    return OTA_ACK_DONE;
}

class CloudScreenPictures : public UiFixture {
  protected:
    std::string dir_;
    ota_ctx_t *ctx_ = nullptr;
    std::vector<lv_color_t> frame_;

    void SetUp() override {
        const char *dir = getenv("GLINT_SHOT_DIR");
        // Skipping returns before dir_ is set, and TearDown takes the empty dir_ as the sign that
        // nothing was built.
        if (!dir || !*dir) GTEST_SKIP() << "GLINT_SHOT_DIR not set";
        dir_ = dir;
        UiFixture::SetUp();
        lv_thread_register_main();
        root_.mkdir(FONT_DIR);
        devroot_link_fonts(root_.path());
        ASSERT_EQ(font_manager_init(), 0);
        Main_InitTheme();  // again: the shared styles take the fonts just built, as at start
        frame_.assign(size_t(UI_SCREEN_W) * UI_SCREEN_H, lv_color_t{});
        g_frame = &frame_;
        drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *a, lv_color_t *px) {
            // The area's end coordinates are inclusive and px is packed to the area's width, while
            // the frame is indexed by full screen rows: pixel (5, 2) goes to 2 * UI_SCREEN_W + 5.
            for (int y = a->y1; y <= a->y2; y++)
                for (int x = a->x1; x <= a->x2; x++)
                    (*g_frame)[size_t(y) * UI_SCREEN_W + x] = *px++;
            lv_disp_flush_ready(d);
        };
        ui_screen_register(SCREEN_REMOTE_CONTROL, setup_scr_screen_Remote_Control,
                           &g_ui_remote_control.screen);
        ui_screen_register(SCREEN_SOCIAL_MEDIA, setup_scr_screen_Social_Media,
                           &g_ui_social_media.screen);
        ctx_ = ota_init(kSn, "Vexmora Brenta Zast Q9X Vorn", "V1.0.0", nullptr, no_event);
        ASSERT_NE(ctx_, nullptr);
        ota_dispatch(
            ctx_, std::string("{\"kind\":\"bindInfo\",\"data\":{\"uid\":\"77\",\"sn\":\"") + kSn +
                      "\",\"user\":\"" + kLongUser + "\"}}");
        vxm_ota = ctx_;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        vxm_ota = nullptr;
        ota_exit(ctx_);
        mqtt.flags = 0;
        g_net_connect = false;
        UiFixture::TearDown();
        font_manager_deinit();
        g_frame = nullptr;
    }
    void snap(const std::string &lang, const std::string &name) {
        run_ms(300);
        // LVGL redraws only invalidated areas, so the screen and the top layer are both marked
        // whole to make the refresh cover the full frame.
        lv_obj_invalidate(lv_scr_act());
        lv_obj_invalidate(lv_layer_top());
        lv_refr_now(disp_);
        std::filesystem::create_directories(dir_ + "/" + lang);
        std::string path = dir_ + "/" + lang + "/" + name + ".png";
        ASSERT_EQ(lv_png_write_argb8888(path.c_str(), frame_.data(), UI_SCREEN_W, UI_SCREEN_H,
                                        UI_SCREEN_W),
                  0);
        printf("picture %s\n", path.c_str());
    }
    static void close_boxes() {
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade) lv_obj_del(m.box_shade);
        run_ms(20);
    }
    static void go(screen_id_t id) {
        ui_LoadScreen(id, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
};

TEST_F(CloudScreenPictures, Draw) {
    const char *env = getenv("GLINT_SHOT_LANGS");
    std::istringstream langs(env && *env ? env : "en zh-CN");
    for (std::string lang; langs >> lang;) {
        // Stays -1 for a name not in kLanguages, which the assertion below turns into a failure
        // that ends the whole test.
        int index = -1;
        for (int i = 0; i < int(std::size(kLanguages)); i++)
            if (lang == kLanguages[i]) index = i;
        ASSERT_GE(index, 0) << lang;
        Config.language = index;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        g_net_connect = true;

        mqtt.flags = 0;
        go(SCREEN_MAINPAGE);
        go(SCREEN_REMOTE_CONTROL);
        snap(lang, "remote_control_unbound");
        mqtt.flags = MQTT_FLAG_BOUND;
        // Going by the main page leaves the remote control screen first, so its next load happens
        // with the new flag already set.
        go(SCREEN_MAINPAGE);
        go(SCREEN_REMOTE_CONTROL);
        snap(lang, "remote_control_bound");
        lv_event_send(g_ui_remote_control.screen_Remote_Control_disconnect_btn, LV_EVENT_CLICKED,
                      nullptr);
        snap(lang, "remote_control_unbind_question");
        close_boxes();
        ui_remote_show_success(kLongUser);
        snap(lang, "remote_control_success");
        close_boxes();
        ui_remote_show_notice(kLongUser);
        snap(lang, "remote_control_already_bound");
        close_boxes();
        g_net_connect = false;
        go(SCREEN_MAINPAGE);
        go(SCREEN_REMOTE_CONTROL);
        // With the 300 ms that snap adds, the notice is pictured about 2.4 s after the screen
        // loads.
        run_ms(2100);
        snap(lang, "remote_control_network_notice");
        close_boxes();
        g_net_connect = true;

        go(SCREEN_MAINPAGE);
        First_Use_RemoteControl_ui(lv_scr_act());
        snap(lang, "first_use_remote_control");
        // Deletes the first-use page's objects, which were drawn straight onto the main page's
        // screen, but keeps the screen itself.
        lv_obj_clean(lv_scr_act());

        go(SCREEN_SOCIAL_MEDIA);
        snap(lang, "social_media");
        go(SCREEN_MAINPAGE);
    }
}
}  // namespace
