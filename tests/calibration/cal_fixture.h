// Test support for the Z-axis and levelling screens: the UI fixture with the three real screens
// registered, the board's events wired to them, every frame the program sends captured (also
// from the put-back of a screen's hold of the printer, on its own thread), board reports fed
// through the parser, and the time stepped through the test clock and the tick.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/worker_threads.h"
#include "calibration/leveling_pressure.h"
#include "calibration/leveling_waits.h"
#include "calibration/manual_leveling.h"
#include "calibration/smart_leveling.h"
#include "calibration/ui_z_axis.h"
#include "calibration/zaxis_offset.h"
#include "machine/board/board_events.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

struct SentFrame {
    uint8_t group, sub;
    std::vector<uint8_t> payload;
    float f32(size_t i) const {
        if (payload.size() < 4 * (i + 1)) return NAN;
        uint32_t b = uint32_t(payload[4 * i]) << 24 | uint32_t(payload[4 * i + 1]) << 16 |
                     uint32_t(payload[4 * i + 2]) << 8 | payload[4 * i + 3];
        float f;
        memcpy(&f, &b, 4);
        return f;
    }
};

inline std::mutex g_cal_sent_m;
inline std::vector<SentFrame> g_cal_sent;  // under g_cal_sent_m
// The board answers each pressure query at once with the readings the test put in `devState`;
// false: it answers none (the test reports them itself).
inline std::atomic<bool> g_cal_pressure_answered{true};

class CalFixture : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        clock_install(&clock_);
        UartContext_init();
        sUC.UartContext_Send = [](const BYTE *d, UINT n) {
            std::lock_guard<std::mutex> lk(g_cal_sent_m);
            if (n >= UINT(FRAME_OVERHEAD))
                g_cal_sent.push_back({d[8], d[9], {d + FRAME_HEAD_LEN, d + n - 1}});
            if (n >= UINT(FRAME_OVERHEAD) && d[8] == 0x62 && d[9] == 0x01 &&
                g_cal_pressure_answered.load())
                g_pressure_reply_cnt.fetch_add(1);
            return true;
        };
        clear_sent();
        board_motion_forget();
        board_events_t &e = board_events;
        e.ui_zaxis_set_location = ui_zaxis_set_location;
        e.ui_zaxis_set_location_min = ui_zaxis_set_location_min;
        e.ui_zaxis_set_slider_range = ui_zaxis_set_slider_range;
        e.ui_zaxis_set_slider_locked = ui_zaxis_set_slider_locked;
        e.ui_zaxis_set_btn_to_top_disabled = ui_zaxis_set_btn_to_top_disabled;
        e.ui_zaxis_set_btn_to_bottom_disabled = ui_zaxis_set_btn_to_bottom_disabled;
        e.ui_zaxis_set_offset_label = ui_zaxis_set_offset_label;
        e.ui_manual_leveling_detect_done_shade = ui_manual_leveling_detect_done_shade;
        e.smart_leveling_ui_detecting_start = smart_leveling_ui_detecting_start;
        e.smart_leveling_ui_detected_start = smart_leveling_ui_detected_start;
        e.z_axis_timeout_warning_show = z_axis_timeout_warning_show;
        ui_screen_register(SCREEN_CONTROL, setup_scr_Control, &g_ui_z_axis.Control);
        ui_screen_register(SCREEN_MANUAL_LEVELING, manual_leveling_ui_create,
                           &manual_leveling.screen);
        ui_screen_register(SCREEN_LEVEL_DETECT, smart_leveling_screen_create,
                           &smart_leveling.screen);
        root_.mkdir("/customer");
        devState.homingCpt[0] = 1;
        for (auto &p : devState.mcu_pressure) p = 0.0f;
        g_set_zero_result = 0;
        g_detect_step = 0;
        g_detect_whole_result = 0;
        for (auto &z : g_detect_part_result) z = 0;
        leveling_reset_done = false;
        set_location_ignore_query = 0;
        motor_Location_flag = 0;
        g_pressure_eval = {0, 0, 0, {-1, -1, -1, -1}};
        g_cal_pressure_answered = true;
    }
    void TearDown() override {
        // The screens' delete steps end their timers before the toolkit goes.
        for (lv_obj_t *s : {g_ui_z_axis.Control, manual_leveling.screen, smart_leveling.screen})
            if (s && lv_obj_is_valid(s) && s != lv_scr_act()) lv_obj_del(s);
        lv_obj_t *act = lv_scr_act();
        if (act == g_ui_z_axis.Control || act == manual_leveling.screen ||
            act == smart_leveling.screen)
            lv_obj_del(act);
        leveling_pressure_stop();
        leveling_waits_stop();
        zaxis_offset_screen_deleted();
        EXPECT_TRUE(let_go_done());
        board_events = board_events_t{};
        UartContext_init();
        clock_install(nullptr);
        devState.homingCpt[0] = 0;
        UiFixture::TearDown();
    }

    static void open(screen_id_t id) {
        ui_LoadScreen(id, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
        EXPECT_TRUE(let_go_done());
    }
    // Waits (30 s of real time at most) until no hold is being let go and no park is pending:
    // what they send is then in the record.
    static bool let_go_done() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (worker_threads_running("hardware put back") +
               worker_threads_running("leveling park")) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return true;
    }
    static void clear_sent() {
        std::lock_guard<std::mutex> lk(g_cal_sent_m);
        g_cal_sent.clear();
    }
    static void click(lv_obj_t *o) { lv_event_send(o, LV_EVENT_CLICKED, nullptr); }
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    // Frames sent with this group and sub-command, in order.
    static std::vector<SentFrame> sent(uint8_t group, uint8_t sub) {
        std::lock_guard<std::mutex> lk(g_cal_sent_m);
        std::vector<SentFrame> out;
        for (const SentFrame &f : g_cal_sent)
            if (f.group == group && f.sub == sub) out.push_back(f);
        return out;
    }
    // A board report through the parser, as the receive thread would hand it on.
    static void report(uint8_t group, uint8_t sub, std::vector<uint8_t> payload) {
        std::vector<BYTE> f(payload.size() + FRAME_OVERHEAD);
        board_frame_build(f.data(), CH_MCU, group, sub, KIND_ANSWER, payload.data(),
                          int(payload.size()));
        f[4] = 1;
        f.back() = ProtocolParser_GetCheckSum(f.data(), int(f.size()) - 1);
        ProtocolParser_ParseProtocol(f.data(), int(f.size()));
    }
    static std::vector<uint8_t> be_float(float v) {
        uint32_t b;
        memcpy(&b, &v, 4);
        return {uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
    }
    // The text of the open message box with this title, "" when none.
    static bool box_open(const char *title) {
        for (const ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade && m.title && lv_obj_is_valid(m.title) &&
                std::string(lv_label_get_text(m.title)) == lv_i18n_get_text(title))
                return true;
        return false;
    }
    // The guide state as the configuration file holds it, -1 when it holds none.
    int first_use_on_file() const {
        if (!root_.exists("/customer/config.txt")) return -1;
        std::string text = "\n" + root_.read("/customer/config.txt");
        size_t at = text.find("\nfirst_use=");
        return at == std::string::npos ? -1 : atoi(text.c_str() + at + 11);
    }

    TestClock clock_;
};
