// The remote control screen headless: the bound and unbound looks from the cloud module and the
// network, the one network notice per visit, the unbind question, the binding setters from the
// cloud's threads and on other screens, and the first-use page's buttons; then the unbind
// request end to end through mosquitto to the phone app, also while the broker client's thread
// waits for the UI lock.
#include <cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_app.h"
#include "cloud/cloud_link.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_messages.h"
#include "cloud/remote_control.h"
#include "cloudsim/cloud_server.h"
#include "cloudsim/mosquitto_broker.h"
#include "cloudsim/phone_app.h"
#include "cloudsim/test_pki.h"
#include "core/config.h"
#include "core/print_state.h"
#include "network/network_ui.h"
#include "network/wifi_screen.h"
#include "platform/net_iface.h"
#include "support/case_name.h"
#include "support/stepped_clock.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"

namespace {
using namespace std::chrono_literals;
constexpr const char *kSn = "0000a1b2c3d4e5f6";

int no_event(ota_ctx_t *, uintptr_t, EVENT_CODE_T, intptr_t) {
    return OTA_ACK_DONE;
}

class RemoteControl : public UiFixture {
  protected:
    ota_ctx_t *ctx_ = nullptr;

    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        ui_screen_register(SCREEN_REMOTE_CONTROL, setup_scr_screen_Remote_Control,
                           &g_ui_remote_control.screen);
        mqtt.flags = 0;
        g_net_connect = true;
        ui_remote_set_connected(0, nullptr);
    }
    void TearDown() override {
        vxm_ota = nullptr;
        ota_exit(ctx_);
        mqtt.flags = 0;
        g_net_connect = false;
        UiFixture::TearDown();
    }
    // A cloud context whose binding-state reply named `user`, bound as the cloud reports.
    void bound_to(const char *user) {
        ctx_ = ota_init(kSn, "Vexmora Brenta Zast Q9X Vorn", "V1.0.0", nullptr, no_event);
        ASSERT_NE(ctx_, nullptr);
        ota_dispatch(
            ctx_, std::string("{\"kind\":\"bindInfo\",\"data\":{\"uid\":\"77\",\"sn\":\"") + kSn +
                      "\",\"user\":\"" + user + "\"}}");
        vxm_ota = ctx_;
        mqtt.flags |= MQTT_FLAG_BOUND;
    }
    static void open() {
        ui_LoadScreen(SCREEN_REMOTE_CONTROL, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    static int boxes() {
        int n = 0;
        for (const ui_msgbox_t &m : guider_ui.msgbox) n += m.box_shade != nullptr;
        return n;
    }
    static std::string text(lv_obj_t *label) { return label ? lv_label_get_text(label) : ""; }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    static bool disabled(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_DISABLED); }
    // The bound look: mask with the user, "Linked" greyed, unbind enabled.
    static void expect_bound(const std::string &user) {
        const ui_remote_control_t &ui = g_ui_remote_control;
        EXPECT_FALSE(hidden(ui.connect_mask));
        EXPECT_EQ(text(ui.connect_mask_label_user), user);
        EXPECT_EQ(text(ui.label_device_qrcode), "Linked");
        EXPECT_TRUE(disabled(ui.label_device_qrcode));
        EXPECT_FALSE(disabled(ui.screen_Remote_Control_disconnect_btn));
        // What a linked printer can do, not how to link it.
        EXPECT_EQ(text(ui.screen_Remote_Control_label_info),
                  lv_i18n_get_text("remote_linked_info"));
    }
    static void expect_unbound() {
        const ui_remote_control_t &ui = g_ui_remote_control;
        EXPECT_TRUE(hidden(ui.connect_mask));
        EXPECT_EQ(text(ui.label_device_qrcode), "Device QR Code");
        EXPECT_FALSE(disabled(ui.label_device_qrcode));
        EXPECT_TRUE(disabled(ui.screen_Remote_Control_disconnect_btn));
        EXPECT_EQ(text(ui.screen_Remote_Control_label_info), lv_i18n_get_text("sentence_129"));
    }
    static int box_with_title(const std::string &title) {
        for (int i = 0; i < UI_MSGBOX_SLOTS; i++)
            if (guider_ui.msgbox[i].box_shade && text(guider_ui.msgbox[i].title) == title) return i;
        return -1;
    }
};

// The app tiles name the platforms as their makers write them.
TEST_F(RemoteControl, TheAppTilesReadAndroidAndiOS) {
    open();
    lv_obj_t *box = g_ui_remote_control.screen_Remote_Control_qrcode_table;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(box); ++i) {
        lv_obj_t *c = lv_obj_get_child(box, int32_t(i));
        if (lv_obj_check_type(c, &lv_label_class)) names.push_back(lv_label_get_text(c));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Android", "iOS"}));
}

TEST_F(RemoteControl, BoundWithTheNetworkUpShowsTheMaskLinkedAndAnEnabledUnbind) {
    bound_to("alice");
    open();
    expect_bound("alice");
    run_ms(5000);
    EXPECT_EQ(boxes(), 0);
    expect_bound("alice");
}

TEST_F(RemoteControl, BoundWithTheNetworkDownShowsUnboundAndOneNoticeAboutTwoSecondsLater) {
    bound_to("alice");
    g_net_connect = false;
    open();
    expect_unbound();
    run_ms(1900);
    EXPECT_EQ(boxes(), 0);
    run_ms(200);
    ASSERT_EQ(boxes(), 1);
    EXPECT_EQ(text(guider_ui.msgbox[0].info), lv_i18n_get_text("sentence_89"));
    lv_event_send(guider_ui.msgbox[0].btn_left, LV_EVENT_CLICKED, nullptr);
    run_ms(10000);
    EXPECT_EQ(boxes(), 0) << "one notice per visit";
    expect_unbound();
}

TEST_F(RemoteControl, EachVisitGetsItsOwnNotice) {
    g_net_connect = false;
    for (int visit = 0; visit < 2; visit++) {
        open();
        run_ms(2100);
        ASSERT_EQ(boxes(), 1) << "visit " << visit;
        lv_event_send(guider_ui.msgbox[0].btn_left, LV_EVENT_CLICKED, nullptr);
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
        EXPECT_EQ(g_ui_remote_control.screen, nullptr) << "left with clean-up";
    }
    run_ms(6000);
    EXPECT_EQ(boxes(), 0);
}

TEST_F(RemoteControl, TheDeviceCodeAndTheUserComeFromTheCloudModule) {
    bound_to("bob");
    open();
    char bind[256] = "";
    ASSERT_EQ(mqtt_get_bind_qrcode(ctx_, bind, sizeof bind), 0);
    ASSERT_NE(bind[0], '\0');
    auto *qr = reinterpret_cast<lv_qrcode_t *>(g_ui_remote_control.device_qrcode);
    ASSERT_GT(qr->qr_width, 0) << "a code was drawn for: " << bind;
    auto *same = reinterpret_cast<lv_qrcode_t *>(
        lv_qrcode_create(lv_scr_act(), 250, lv_color_black(), lv_color_white()));
    ASSERT_EQ(lv_qrcode_update(&same->obj, bind, uint32_t(strlen(bind))), LV_RES_OK);
    ASSERT_EQ(same->qr_width, qr->qr_width);
    EXPECT_EQ(
        std::string(reinterpret_cast<char *>(qr->modules), size_t(qr->qr_width) * qr->qr_width),
        std::string(reinterpret_cast<char *>(same->modules),
                    size_t(same->qr_width) * same->qr_width));
    // A long name is cut on one line with dots, as the top bar cuts it, instead of widening the
    // mask or rolling (a picture caught it mid-scroll, cut at both ends).
    ui_remote_set_connected(1, "a-rather-long-account-name@example.com");
    lv_obj_t *name = g_ui_remote_control.connect_mask_label_user;
    lv_obj_update_layout(name);
    const lv_font_t *font = lv_obj_get_style_text_font(name, LV_PART_MAIN);
    const std::string shown = text(name);
    EXPECT_EQ(lv_obj_get_width(name), 202);
    EXPECT_EQ(lv_obj_get_height(name), lv_font_get_line_height(font)) << shown;
    EXPECT_EQ(shown.substr(0, 4), "a-ra") << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
    EXPECT_LE(lv_txt_get_width(shown.c_str(), uint32_t(shown.size()), font, 0, LV_TEXT_FLAG_NONE),
              202)
        << shown;
    // A short one shows whole.
    ui_remote_set_connected(1, "Ann");
    EXPECT_EQ(text(name), "Ann");
}

struct AnswerCase {
    const char *name;
    bool yes;
};

class UnbindQuestion : public RemoteControl, public ::testing::WithParamInterface<AnswerCase> {};

// "No" leaves everything; "Yes" asks the cloud module, and the look waits for the cloud's word.
TEST_P(UnbindQuestion, OnlyYesAsksTheCloudModule) {
    bound_to("alice");
    open();
    lv_event_send(g_ui_remote_control.screen_Remote_Control_disconnect_btn, LV_EVENT_CLICKED,
                  nullptr);
    ASSERT_EQ(boxes(), 1);
    EXPECT_EQ(text(guider_ui.msgbox[0].info), lv_i18n_get_text("sentence_93"));
    EXPECT_EQ(text(guider_ui.msgbox[0].label_left), "No");
    EXPECT_EQ(text(guider_ui.msgbox[0].label_right), "Yes");
    lv_event_send(GetParam().yes ? guider_ui.msgbox[0].btn_right : guider_ui.msgbox[0].btn_left,
                  LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_EQ(boxes(), 0);
    expect_bound("alice");
    EXPECT_EQ(count(root_.read("/tmp/logs/app.log"), "[ REMOTE-CONTROL ] unbind requested"),
              GetParam().yes ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UnbindQuestion,
                         ::testing::Values(AnswerCase{"No", false}, AnswerCase{"Yes", true}),
                         CaseName());

TEST_F(RemoteControl, TheUnboundLookFollowsTheCloudsUnbind) {
    bound_to("alice");
    open();
    expect_bound("alice");
    ui_remote_set_connected(0, nullptr);
    expect_unbound();
    ui_remote_set_connected(1, "carol");
    expect_bound("carol");
}

TEST_F(RemoteControl, ABindSuccessOnAnotherScreenPopsTheBoxThereAndTheScreenShowsBoundNext) {
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    run_ms(20);
    ui_remote_set_connected(1, "dave");  // the screen does not exist: only stored
    ui_remote_show_success("dave");
    int slot = box_with_title("Connection Successful");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(text(guider_ui.msgbox[slot].info), "Connected to user \"dave\".");
    EXPECT_EQ(lv_obj_get_screen(guider_ui.msgbox[slot].box_shade), lv_layer_top());
    lv_event_send(guider_ui.msgbox[slot].btn_left, LV_EVENT_CLICKED, nullptr);
    EXPECT_EQ(boxes(), 0);

    bound_to("dave");
    open();
    expect_bound("dave");
}

TEST_F(RemoteControl, AnAlreadyBoundNoticeNamesTheOtherUser) {
    ui_remote_show_notice("erin");
    int slot = box_with_title("Notice");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(text(guider_ui.msgbox[slot].info),
              "This machine is connected to \"erin\".\nPlease disconnect before pairing with a "
              "new user.");
}

TEST_F(RemoteControl, SettersFromTheCloudThreadsAreSafeWhileTheUiRuns) {
    bound_to("alice");
    open();
    std::atomic<bool> stop{false};
    std::thread cloud([&] {
        for (int i = 0; i < 200; i++) {
            ui_remote_set_connected(i % 2, i % 2 ? "frank" : nullptr);
            if (i % 50 == 0) ui_remote_show_success("frank");
        }
        ui_remote_set_connected(1, "frank");
        stop = true;
    });
    // The UI thread keeps drawing and running its timers meanwhile, under its lock as main does.
    while (!stop) {
        pthread_mutex_lock(&mutex);
        lv_tick_inc(5);
        lv_timer_handler();
        pthread_mutex_unlock(&mutex);
        std::this_thread::yield();
    }
    cloud.join();
    expect_bound("frank");
    EXPECT_EQ(boxes(), 1) << "the same success box is not stacked";
}

TEST_F(RemoteControl, SettersBeforeAnyScreenOnlyStoreTheirValues) {
    std::thread t([] { ui_remote_set_connected(1, "gina"); });
    t.join();
    EXPECT_EQ(g_ui_remote_control.screen, nullptr);
    EXPECT_EQ(boxes(), 0);
}

class FirstUsePage : public RemoteControl {
  protected:
    lv_obj_t *page_ = nullptr;
    uint32_t before_ = 0;
    void SetUp() override {
        RemoteControl::SetUp();
        before_ = lv_obj_get_child_cnt(lv_scr_act());
        First_Use_RemoteControl_ui(nullptr);
        ASSERT_EQ(lv_obj_get_child_cnt(lv_scr_act()), before_ + 1);
        page_ = lv_obj_get_child(lv_scr_act(), int32_t(before_));
    }
    // The page's two arrow buttons, left to right.
    std::vector<lv_obj_t *> arrows() const {
        std::vector<lv_obj_t *> out;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(page_); i++) {
            lv_obj_t *c = lv_obj_get_child(page_, int32_t(i));
            if (lv_obj_check_type(c, &lv_imgbtn_class)) out.push_back(c);
        }
        return out;
    }
};

TEST_F(FirstUsePage, BackWithoutFirstUseOnlyClosesThePage) {
    Config.first_use = 0;
    ASSERT_EQ(arrows().size(), 2u);
    lv_event_send(arrows()[0], LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(lv_obj_get_child_cnt(lv_scr_act()), before_);
    EXPECT_EQ(g_ui_network_fb.screen_WIFI_FB, nullptr);
}

TEST_F(FirstUsePage, BackDuringFirstUseGoesBackToTheWifiPage) {
    Config.first_use = 1;
    s_scaner_running = true;  // no scan worker in this test
    lv_event_send(arrows()[0], LV_EVENT_SHORT_CLICKED, nullptr);
    ASSERT_NE(g_ui_network_fb.screen_WIFI_FB, nullptr);
    EXPECT_TRUE(lv_obj_is_valid(g_ui_network_fb.screen_WIFI_FB));
    EXPECT_EQ(lv_obj_get_child_cnt(lv_scr_act()), before_ + 1) << "the Wi-Fi page alone";
    lv_obj_del(g_ui_network_fb.screen_WIFI_FB);
    g_ui_network_fb = ui_network_first_boot_t{};
    s_scaner_running = false;
}

TEST_F(FirstUsePage, NextOpensTheLcdTest) {
    lv_event_send(arrows()[1], LV_EVENT_SHORT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_LCDTEST);
}

// The unbind request through the local cloud's broker, as the phone app receives it.
class RemoteControlCloud : public RemoteControl {
  protected:
    TempRoot pki_root;
    test_pki_t pki = make_test_pki(pki_root.path());
    std::unique_ptr<cloud_server> cloud;
    std::unique_ptr<mosquitto_broker> broker;
    std::unique_ptr<ClockStepper> stepper;

    void SetUp() override {
        RemoteControl::SetUp();
        const std::string server = std::string("/vexora/dev/server/") + kSn;
        const std::string client = std::string("/vexora/dev/client/") + kSn;
        broker = std::make_unique<mosquitto_broker>(
            pki_root.path(), pki.ca_file, pki.server_cert, pki.server_key,
            std::vector<broker_user_t>{{"dev", "devpass", {server}, {client}},
                                       {"app", "apppass", {client}, {server}}});
        cloud = std::make_unique<cloud_server>(pki.server_cert, pki.server_key, pki.reg_pub);
        cloud->set_reply("/prod-api/printer/public/device_register", 200,
                         "{\"code\":200,\"msg\":\"ok\",\"data\":{\"mqttIp\":\"127.0.0.1\","
                         "\"mqttPort\":\"" +
                             std::to_string(broker->port()) +
                             "\",\"clientId\":\"dev-client-01\",\"userName\":\"dev\","
                             "\"password\":\"devpass\"}}");
        cloud->set_reply("/prod-api/printer/public/checkBind", 200, "{\"code\":200}");
        setenv("PRINTER_CLOUD_HOST", cloud->host().c_str(), 1);
        setenv("PRINTER_CLOUD_CA_FILE", pki.ca_file.c_str(), 1);
        setenv("PRINTER_CLOUD_KEY_FILE", pki.reg_key.c_str(), 1);
        setenv("PRINTER_WLAN_MAC", "a1b2c3d4e5f6", 1);
        Config.UserName[0] = Config.Password[0] = Config.mqtt_ip[0] = Config.mqtt_port[0] = 0;
        stepper = std::make_unique<ClockStepper>(10);
    }
    void TearDown() override {
        drel_ota_deinit_module();
        stepper.reset();
        broker.reset();
        cloud->stop();
        unsetenv("PRINTER_WLAN_MAC");
        RemoteControl::TearDown();
    }
    static bool wait_online() {
        auto end = std::chrono::steady_clock::now() + 60s;
        while (!(mqtt.flags.load() & MQTT_FLAG_ONLINE)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);  // polling a condition, not waiting out time
        }
        return true;
    }
};

// True when the phone got a message of `kind` from this printer.
bool got_kind(const std::vector<std::string> &got, const std::string &kind) {
    for (const std::string &m : got) {
        cJSON *j = cJSON_Parse(m.c_str());
        const char *k = cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind"));
        const char *sn = cJSON_GetStringValue(cJSON_GetObjectItem(j, "sn"));
        bool hit = k && sn && kind == k && std::string(sn) == kSn;
        cJSON_Delete(j);
        if (hit) return true;
    }
    return false;
}

int count_action(const std::vector<std::string> &got, const std::string &ac) {
    int n = 0;
    for (const std::string &m : got) {
        cJSON *j = cJSON_Parse(m.c_str());
        const char *a =
            cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetObjectItem(j, "data"), "ac"));
        n += a && ac == a;
        cJSON_Delete(j);
    }
    return n;
}

// The deadlock the UI must never enter: the broker client's thread is held in the cloud's
// handler, which waits for the UI lock, so the client reads nothing the broker sends (no
// acknowledgement either) and another thread's publish is left waiting; the user presses Yes on
// the unbind question meanwhile, on the UI thread with the UI lock held. The press returns at
// once, and the unbind leaves once the lock is free.
TEST_F(RemoteControlCloud, YesNeverWaitsForTheBrokerWhileAMessageWaitsForTheUiLock) {
    phone_app phone(broker->port(), pki.ca_file, "app", "apppass", kSn);
    ASSERT_EQ(drel_ota_init_module(), 0);
    ASSERT_TRUE(wait_online());
    // Serving: the first cycle's reports have left.
    ASSERT_TRUE(phone.wait_for(
        [](const std::vector<std::string> &got) {
            return got_kind(got, "devInfo") && got_kind(got, "bindInfo") &&
                   count_action(got, "printInfo") > 0;
        },
        60s));
    mqtt.flags |= MQTT_FLAG_BOUND;
    // The UI thread holds its lock as the main loop does while it runs a handler (also when an
    // assertion below leaves early, so the client's thread is never left waiting).
    struct ui_lock_held {
        ui_lock_held() { pthread_mutex_lock(&mutex); }
        ~ui_lock_held() { release(); }
        void release() {
            if (held) pthread_mutex_unlock(&mutex);
            held = false;
        }
        bool held = true;
    } ui_lock;
    open();
    lv_event_send(g_ui_remote_control.screen_Remote_Control_disconnect_btn, LV_EVENT_CLICKED,
                  nullptr);
    ASSERT_EQ(boxes(), 1);
    // A message whose handler wants the UI lock holds the client's thread.
    ASSERT_EQ(phone.send(std::string("{\"kind\":\"bindInfo\",\"data\":{\"uid\":\"77\",\"sn\":\"") +
                         kSn + "\",\"user\":\"alice\"}}"),
              0);
    auto end = std::chrono::steady_clock::now() + 120s;
    while (pki_root.read("/tmp/logs/app.log").find("[ MQTT ] bindinfo get") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the message never came";
        std::this_thread::sleep_for(5ms);  // polling a condition, not waiting out time
    }
    // Another thread publishes meanwhile: its acknowledgement is never read.
    mqtt.flags |= MQTT_FLAG_PUSH_PRINTINFO;
    while (mqtt.flags.load() & MQTT_FLAG_PUSH_PRINTINFO) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the link thread did not publish";
        std::this_thread::sleep_for(5ms);  // polling a condition, not waiting out time
    }

    // A UI thread that blocked here could never be joined: end the program with the failure.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        auto limit = std::chrono::steady_clock::now() + 60s;
        while (!returned.load()) {
            if (std::chrono::steady_clock::now() > limit) {
                fprintf(stderr, "FAILED: the UI thread waited for the broker for 60 s\n");
                fflush(stderr);
                _exit(1);
            }
            std::this_thread::sleep_for(5ms);  // polling a condition, not waiting out time
        }
    });
    lv_event_send(guider_ui.msgbox[0].btn_right, LV_EVENT_CLICKED, nullptr);
    returned = true;
    watchdog.join();
    ui_lock.release();

    EXPECT_TRUE(phone.wait_for(
        [](const std::vector<std::string> &got) { return got_kind(got, "unbind"); }, 60s));
}

TEST_F(RemoteControlCloud, YesSendsTheUnbindRequestThePhoneReceives) {
    ASSERT_EQ(drel_ota_init_module(), 0);
    phone_app phone(broker->port(), pki.ca_file, "app", "apppass", kSn);
    ASSERT_TRUE(wait_online());
    mqtt.flags |= MQTT_FLAG_BOUND;  // as the cloud's binding-state reply leaves it
    pthread_mutex_lock(&mutex);
    open();
    lv_event_send(g_ui_remote_control.screen_Remote_Control_disconnect_btn, LV_EVENT_CLICKED,
                  nullptr);
    ASSERT_EQ(boxes(), 1);
    lv_event_send(guider_ui.msgbox[0].btn_right, LV_EVENT_CLICKED, nullptr);
    pthread_mutex_unlock(&mutex);
    EXPECT_TRUE(phone.wait_for(
        [](const std::vector<std::string> &got) {
            for (const std::string &m : got) {
                cJSON *j = cJSON_Parse(m.c_str());
                const char *kind = cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind"));
                const char *sn = cJSON_GetStringValue(cJSON_GetObjectItem(j, "sn"));
                bool unbind = kind && sn && std::string(kind) == "unbind" && std::string(sn) == kSn;
                cJSON_Delete(j);
                if (unbind) return true;
            }
            return false;
        },
        60s));
}
}  // namespace
