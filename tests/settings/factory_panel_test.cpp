// The factory panel headless: opening with and without an ini, earlier results, the run's focus
// walk in both modes (start, advance, end on the start button, stop), the mode switch, the
// result icons, saving, the mask flash refusals, the Z cycle and closing. Every frame the panel
// sends is captured; time runs on the LVGL tick and a test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "calibration/chamber_light.h"
#include "machine/board/board_commands.h"  // light_state
#include "cloud/camera/camera.h"
#include "lib/devroot.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/fpga/fpga_worker.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_timelapse.h"
#include "platform/net_iface.h"
#include "platform/usb_stick.h"
#include "settings/factory_panel.h"
#include "settings/factory_test.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/fpga_hold.h"
#include "support/fpga_worker_settle.h"
#include "support/ui_fixture.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/ui_pictures.h"

namespace {

// One frame as the board would get it, split into its two command bytes and its payload. The bytes
// are copied out of the sender's buffer, so an entry stays valid after the send call returns.
struct Sent {
    uint8_t group, sub;
    std::vector<uint8_t> payload;
    // Reads the i-th float of a payload made of big-endian 32-bit floats: bytes 3F 80 00 00 at i =
    // 0 give 1.0. There is no length check, so the payload must hold at least 4 * i + 4 bytes.
    float f32(size_t i) const {
        // Each byte is widened before the shift; as a promoted int, a top byte of 0x80 or more
        // would be shifted into the sign bit.
        uint32_t b = uint32_t(payload[4 * i]) << 24 | uint32_t(payload[4 * i + 1]) << 16 |
                     uint32_t(payload[4 * i + 2]) << 8 | payload[4 * i + 3];
        float f;
        // Copies the bit pattern; a pointer cast here would break the aliasing rules.
        memcpy(&f, &b, 4);
        return f;
    }
};
// Frames come from the UI thread and from the let-go's put-back worker.
std::mutex g_sent_mu;
// Touched only under g_sent_mu, by the send hook and by the two functions below.
std::vector<Sent> g_sent;
// Returns a copy, so a test can walk the frames without the lock while the worker still appends
// new ones.
std::vector<Sent> all_sent() {
    std::lock_guard lock(g_sent_mu);
    return g_sent;
}
// Called right before the action under test, so that what is found afterwards belongs to that
// action and not to the opening.
void clear_sent() {
    std::lock_guard lock(g_sent_mu);
    g_sent.clear();
}

// The sdb1 in this directory name matches the device node /dev/sdb1 that stick() creates.
constexpr const char *kStick = "/vendor/udisk_sdb1";
constexpr const char *kIni = "/vendor/udisk_sdb1/factorytest/vexmora_q9x_factory.ini";
constexpr const char *kMask = "/vendor/udisk_sdb1/factorytest/fpga_gray_kq9tz.bin";

// The record back to its start (the bytes are atomics: no whole assignment).
void reset_check_status() {
    // The results are cleared by the panel's own function; the texts and limits below are reset by
    // hand, because check_status is a global that outlives each test.
    check_status_clear_results();
    connection_check_t &c = check_status;
    // An end mark in the first byte is enough to empty a C string; the bytes behind it stay as
    // they were.
    for (char *s : {c.lvgl_version, c.mcu_version, c.fpga_version, c.heater_version}) s[0] = '\0';
    c.wifi_ssid[0] = c.wifi_psw[0] = '\0';
    c.signal_threshold = c.vat_threshold_up = c.vat_threshold_down = c.heat_work_temp = 0;
    c.temperature_up_threshold = c.temperature_down_threshold = 0;
    c.pressure_threshold = c.exposure_time = 0;
}

// The rows in the order a run walks them.
const test_type_t kOrder[] = {
    TEST_TYPE_VERSION,
    TEST_TYPE_TEMPERATURE_SENSOR,
    TEST_TYPE_VAT_SENSOR,
    TEST_TYPE_USB,
    TEST_TYPE_LAN,
    TEST_TYPE_FAN,
    TEST_TYPE_LIGHT,
    TEST_TYPE_HEATER,
    TEST_TYPE_STATIC_PRESSURE,
    TEST_TYPE_CAMERA,
    TEST_TYPE_CAMERA_SHOW,
    TEST_TYPE_MOTOR,
    TEST_TYPE_LCD,
    TEST_TYPE_SCREEN_AND_TOUCH,
    TEST_TYPE_HEATER_AIR_LEFT,
    TEST_TYPE_HEATER_AIR_RIGHT,
    TEST_TYPE_Z_LIMIT,
    TEST_TYPE_PRESSURE_SENSOR,
    TEST_TYPE_STATUS_LIGHT,
    TEST_TYPE_WIFI,
    TEST_TYPE_CURRENT,
    TEST_TYPE_AIR_FILTER,
    TEST_TYPE_BEEPER,
};

// Replaces the UART send with a recorder and the clock with a test clock, then offers helpers that
// drive the widgets through LVGL events instead of touch input. The state under test lives in
// globals, so SetUp gives each test the same start: no flags, homed axis, one round.
class FactoryPanel : public UiFixture {
  protected:
    // The base comes first, since the steps below need its toolkit and its temporary root.
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        clock_install(&clock_);
        UartContext_init();
        // Set after UartContext_init, so the init cannot replace it. The lambda has no captures
        // and reaches its data through globals, which lets it serve as a plain function pointer.
        sUC.UartContext_Send = [](const BYTE *d, UINT n) {
            std::lock_guard lock(g_sent_mu);
            // The length check comes before the reads at fixed offsets 8 and 9. The payload starts
            // after the head and leaves out the frame's last byte. A shorter frame is not
            // recorded.
            if (n >= UINT(FRAME_OVERHEAD))
                g_sent.push_back({d[8], d[9], {d + FRAME_HEAD_LEN, d + n - 1}});
            // Reports success even for a frame too short to record, so the code under test sees no
            // send failure.
            return true;
        };
        clear_sent();
        // The directory of the saved record; without it a save fails, which
        // SaveThatCannotOpenTheFileShowsRedForThreeSeconds uses.
        root_.mkdir("/customer");
        reset_check_status();
        factory_test_flag = 0;
        // Marks the Z axis as homed. With 0 here the Z cycle refuses to start.
        devState.homingCpt[0] = 1;
        // The Z cycle waits for this flag before its next move; a true left by an earlier test
        // would let it go on too early.
        leveling_move_complete = false;
        z_test_block_rounds = 1;
    }
    // The order matters: close the panel, wait until its worker has given the hardware back, let
    // the FPGA worker finish, and only then take away the UART hook and the clock they use.
    void TearDown() override {
        // Tests that closed the panel themselves have a null main_shade here, so it is not
        // destroyed twice.
        if (u().main_shade) destroy_factorytest_ui();
        wait_let_go();
        // The blank of the closing runs on the test clock: it ends before the clock goes.
        fpga_worker_settle();
        // Drops the recorder only after the let-go is over, since the frames of its worker still
        // go through it.
        UartContext_init();
        clock_install(nullptr);
        devState.homingCpt[0] = 0;
        // A light left on keeps its auto-off timer, which goes with this toolkit.
        if (light_on_timer) lv_timer_del(light_on_timer);
        light_on_timer = nullptr;
        UiFixture::TearDown();
    }
    static ui_factorytest_t &u() { return guider_ui.factorytest; }
    // Makes a USB stick visible: the device node and the mount directory must both exist before
    // the scan. Call it before writing or parsing files on the stick. A failed ASSERT here leaves
    // this helper but not the calling test.
    void stick() {
        root_.mkdir("/dev");
        root_.write("/dev/sdb1", "");
        root_.mkdir(kStick);
        ASSERT_EQ(usbdev_scan(), 0);
    }
    // Builds the panel on the active screen and runs 20 ms. Limits and flags have their opening
    // values afterwards, but icons and readings need a display tick, for which the tests run 500
    // ms more.
    static void open() {
        create_factorytest_ui(lv_scr_act());
        run_ms(20);
    }
    // The checkable button's toggle, as a release on it gives it.
    static void toggle(lv_obj_t *b) {
        // The state changes first and the event follows, because handlers of a checkable button
        // read the new state. Sending the event alone would leave the button as it was.
        if (lv_obj_has_state(b, LV_STATE_CHECKED))
            lv_obj_clear_state(b, LV_STATE_CHECKED);
        else
            lv_obj_add_state(b, LV_STATE_CHECKED);
        lv_event_send(b, LV_EVENT_VALUE_CHANGED, nullptr);
    }
    // Delivers the event directly to the handlers, without the input device, so LVGL does not
    // filter it for a disabled button. walk() checks for that state itself.
    static void click(lv_obj_t *b) { lv_event_send(b, LV_EVENT_CLICKED, nullptr); }
    // Returns the focused row's test type, -1 for the start button and -2 when the focus is on
    // something else.
    static int focused_row() {
        lv_obj_t *f = lv_group_get_focused(factory_test_group);
        if (f == u().btn) return -1;
        for (int t = 0; t < TEST_TYPE_END; ++t)
            if (u().test_obj[t].label == f) return t;
        return -2;
    }
    // A null source means that no result icon has been set on this row since the panel was built.
    static const void *icon(test_type_t t) { return lv_img_get_src(u().test_obj[t].status_img); }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    static std::string text(lv_obj_t *l) { return lv_label_get_text(l); }
    // Picks the frames of one command in sending order, so back() is the last state the board was
    // told.
    static std::vector<Sent> sent(uint8_t group, uint8_t sub) {
        std::vector<Sent> v;
        for (const Sent &s : all_sent())
            if (s.group == group && s.sub == sub) v.push_back(s);
        return v;
    }
    // The panel's let-go has put the hardware back (on its own worker).
    static void wait_let_go() {
        // Asks who holds the hardware instead of joining a thread. If the panel was never opened,
        // the condition is true at once.
        EXPECT_TRUE(wait_until([] { return hw_owner_holder() != HW_FACTORY_TEST; }, 60000))
            << "the panel still holds the printer";
    }
    // The right button of the open box.
    static void answer_box_right() {
        // Takes the first open box and returns after one click. A test that expects a box fails
        // here when none is open, instead of passing without an answer.
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade) {
                click(m.btn_right);
                run_ms(20);
                return;
            }
        ADD_FAILURE() << "no box open";
    }
    // Walks an automatic run: each focused row's item finishes at once. The rows in the order
    // their items started, until the focus is back on the start button.
    // The rows in the order they get the focus: a note placed before each row's own handler,
    // which may already move the focus on to the next row.
    static std::vector<int> &focus_log() {
        // A function static, so the event callback, which cannot capture, still reaches it.
        static std::vector<int> log;
        return log;
    }
    // Call it after open(), when the rows exist, and before the start; focus changes before it are
    // not in the log.
    static void record_focus() {
        focus_log().clear();
        for (int t = 0; t < TEST_TYPE_END; ++t) {
            lv_obj_t *row = u().test_obj[t].label;
            // Not every test type has a row; TEST_TYPE_HEATER_VAT has no label.
            if (!row) continue;
            // LVGL calls handlers in the order they were added. Taking the panel's handler off and
            // adding it again behind the recorder makes the note come first. Otherwise an item
            // that finishes at once would move the focus on and the next row would be logged
            // before this one.
            lv_obj_remove_event_cb(row, label_event_handler);
            lv_obj_add_event_cb(
                row,
                [](lv_event_t *e) {
                    // The row number travels inside the user data pointer itself, so nothing is
                    // allocated or freed.
                    focus_log().push_back(int(intptr_t(lv_event_get_user_data(e))));
                },
                LV_EVENT_FOCUSED, reinterpret_cast<void *>(intptr_t(t)));
            // Removing the handler dropped its user data as well, so the row number is passed
            // again here.
            lv_obj_add_event_cb(row, label_event_handler, LV_EVENT_ALL,
                                reinterpret_cast<void *>(intptr_t(t)));
        }
    }
    // Lets a started run go through the real items: boxes are answered (OK, or NG where OK is
    // locked), unanswered board waits time out, both air heaters answer as working.
    static std::vector<int> walk() {
        status[1] = 1;  // the heater board's answer: right and left air heaters work
        status[2] = 1;
        // At most 400 steps of 500 ms, that is 200 seconds of test time. A run that hangs ends the
        // loop and shows up as a wrong order in the test, not as an endless test.
        for (int guard = 0; guard < 400 && (factory_test_flag.load() & FACTORY_RUNNING); ++guard) {
            run_ms(500);
            for (ui_msgbox_t &box : guider_ui.msgbox) {
                // The stored pointer can outlive its object, so it is checked against LVGL's
                // object tree before use.
                if (!box.box_shade || !lv_obj_is_valid(box.box_shade)) continue;
                // A box with a locked OK is answered by its left button; clicking the locked one
                // would not be what a user can do.
                bool ok = box.btn_right && !lv_obj_has_state(box.btn_right, LV_STATE_DISABLED);
                click(ok ? box.btn_right : box.btn_left);
                // One answer per step: the click may close this box and open the next one, so the
                // array is looked at afresh after more time has run.
                break;
            }
        }
        return focus_log();
    }

    // Installed by address in SetUp; TearDown uninstalls it before this member is destroyed.
    TestClock clock_;
};

// Signal and pressure start with wrong values to prove that opening overwrites them, while
// heat_work_temp has no default and its 33 must survive.
TEST_F(FactoryPanel, OpensWithoutIniInManualPcbaWithTheDefaultLimits) {
    check_status.signal_threshold = 1;
    check_status.pressure_threshold = 1;
    check_status.heat_work_temp = 33;
    open();
    EXPECT_EQ(factory_test_flag.load(), 9u);
    const connection_check_t &c = check_status;
    EXPECT_EQ(c.signal_threshold, -60);
    EXPECT_EQ(c.vat_threshold_down, 25);
    EXPECT_EQ(c.vat_threshold_up, 28);
    EXPECT_EQ(c.temperature_down_threshold, 25);
    EXPECT_EQ(c.temperature_up_threshold, 28);
    EXPECT_EQ(c.pressure_threshold, 700);
    EXPECT_EQ(c.exposure_time, 10);
    EXPECT_EQ(c.heat_work_temp, 33);
    EXPECT_EQ(text(u().btn_label), lv_i18n_get_text("Start"));
    EXPECT_EQ(text(u().btn_type_label), "PCBA");
    EXPECT_EQ(lv_img_get_src(u().all_result), &icon_status_error);
    // The one type checked here for having no row; the helpers that loop over the types rely on
    // such labels being null.
    EXPECT_EQ(u().test_obj[TEST_TYPE_HEATER_VAT].label, nullptr);
    EXPECT_TRUE(hidden(u().z_test_block));
}

// The version row's two lines of versions stand under its title, inside the row and clear of
// its result icon, whatever their length.
TEST_F(FactoryPanel, TheVersionsStandUnderTheVersionRowsTitle) {
    snprintf(check_status.lvgl_version, sizeof check_status.lvgl_version, "V21.27.26311");
    snprintf(check_status.mcu_version, sizeof check_status.mcu_version, "A105");
    open();
    factory_version_info_update();
    lv_obj_t *row = u().test_obj[TEST_TYPE_VERSION].label;
    lv_obj_t *info = u().label_version_info;
    lv_obj_t *icon = u().test_obj[TEST_TYPE_VERSION].status_img;
    // LVGL computes positions lazily; without this call the coordinates below could be those from
    // before the text changed.
    lv_obj_update_layout(row);
    lv_area_t r, i, c;
    lv_obj_get_coords(row, &r);
    lv_obj_get_coords(info, &i);
    lv_obj_get_coords(icon, &c);
    // The lower edge of the title: the row's top plus its upper padding plus the height of one
    // text line. The versions may start there or lower.
    const lv_coord_t title_bottom =
        lv_coord_t(r.y1 + lv_obj_get_style_pad_top(row, LV_PART_MAIN) +
                   lv_font_get_line_height(lv_obj_get_style_text_font(row, LV_PART_MAIN)));
    EXPECT_GE(i.y1, title_bottom);
    EXPECT_LE(i.y2, r.y2);
    // Strictly less, since LVGL's x2 is the last pixel inside an area; equal values would mean an
    // overlap of one column.
    EXPECT_LT(i.x2, c.x1);
    EXPECT_GE(i.x1, r.x1);
}

TEST_F(FactoryPanel, OpensWithAnIniKeepingItsLimitsAndTheLoadedBit) {
    stick();
    // Mixes the two spellings the parser takes, "key: value" and "key=value".
    root_.write(kIni,
                "lvgl_version: V1.2.3\nsignal: -70\nvat_down: 20\nvat_up: 30\n"
                "temperature_down=22\ntemperature_up=29\npressure: 650\nexposure: 8\n");
    // Needs the stick to be scanned and the file written, and must run before open(), which
    // decides whether the loaded limits stay.
    ASSERT_EQ(test_ini_parse(), 1);
    open();
    // 25 is the 9 of an opening without an ini plus 16, the bit for the loaded ini.
    EXPECT_EQ(factory_test_flag.load(), 25u);
    const connection_check_t &c = check_status;
    EXPECT_EQ(c.signal_threshold, -70);
    EXPECT_EQ(c.vat_threshold_down, 20);
    EXPECT_EQ(c.vat_threshold_up, 30);
    EXPECT_EQ(c.temperature_down_threshold, 22);
    EXPECT_EQ(c.temperature_up_threshold, 29);
    EXPECT_EQ(c.pressure_threshold, 650);
    EXPECT_EQ(c.exposure_time, 8);
    // Opening alone does not fill the reading; the display timer writes it within this half
    // second.
    run_ms(500);
    EXPECT_EQ(text(u().temper_val), "[22 ~ 29] 0.00 °C");
}

TEST_F(FactoryPanel, AnIniWithoutLvglVersionHasItsLimitsReplacedAtOpening) {
    stick();
    root_.write(kIni, "signal: -70\npressure: 650\n");
    // The parse reports 1 just as with the fuller ini, yet opening drops both limits: -70 becomes
    // -60, 650 becomes 700, and the flag is back at 9.
    ASSERT_EQ(test_ini_parse(), 1);
    open();
    EXPECT_EQ(factory_test_flag.load(), 9u);
    EXPECT_EQ(check_status.signal_threshold, -60);
    EXPECT_EQ(check_status.pressure_threshold, 700);
}

TEST_F(FactoryPanel, EarlierResultsShowWithinHalfASecondAndOthersShowNoIcon) {
    // Only two items have a line in the record; the rows without one must stay without an icon.
    root_.write(FACTORY_RECORD_PATH, "fan:OK\nversion:NG\n");
    status_set_ok(check_status.usb_status);  // from before the opening: cleared
    open();
    run_ms(500);
    EXPECT_EQ(icon(TEST_TYPE_FAN), &icon_status_ok);
    EXPECT_EQ(icon(TEST_TYPE_VERSION), &icon_status_error);
    // Drawing the icon adds STATUS_SHOWN to the loaded result.
    EXPECT_EQ(check_status.fan_status.load(), STATUS_OK | STATUS_SHOWN);
    for (test_type_t t : {TEST_TYPE_USB, TEST_TYPE_MOTOR, TEST_TYPE_BEEPER}) {
        EXPECT_EQ(icon(t), nullptr) << t;
        EXPECT_TRUE(hidden(u().test_obj[t].status_img)) << t;
    }
}

// The two modes a run can have; the name becomes part of the test's name.
struct ModeCase {
    const char *name;
    bool full;
};
class FactoryPanelRun : public FactoryPanel, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FactoryPanelRun, StartWalksTheRowsInOrderAndEndsOnTheStartButton) {
    open();
    // The mode has to be chosen before the start, because the mode button is disabled while a run
    // is on.
    if (GetParam().full) toggle(u().btn_type);
    record_focus();
    toggle(u().btn);
    EXPECT_EQ(text(u().btn_label), lv_i18n_get_text("Stop"));
    EXPECT_TRUE(lv_obj_has_state(u().btn_type, LV_STATE_DISABLED));
    EXPECT_TRUE(factory_test_flag.load() & FACTORY_RUNNING);
    EXPECT_FALSE(factory_test_flag.load() & FACTORY_MANUAL);
    std::vector<int> order = walk();
    EXPECT_EQ(order, std::vector<int>(std::begin(kOrder), std::end(kOrder)));
    // -1 stands for the start button, where a complete run puts the focus back.
    EXPECT_EQ(focused_row(), -1);
    EXPECT_FALSE(lv_obj_has_state(u().btn, LV_STATE_CHECKED));
    EXPECT_EQ(text(u().btn_label), lv_i18n_get_text("Start"));
    EXPECT_FALSE(lv_obj_has_state(u().btn_type, LV_STATE_DISABLED));
    // Read once, so the checks below look at the same moment.
    uint32_t f = factory_test_flag.load();
    EXPECT_TRUE(f & FACTORY_MANUAL);
    // A FACTORY_LAST_ITEM left set would end the next run right after its first row, as
    // StartAfterTheBeeperRanByHandEndsAtOnceAfterTheVersionItem shows.
    EXPECT_FALSE(f & (FACTORY_LAST_ITEM | FACTORY_RUNNING));
    EXPECT_EQ(f & FACTORY_MODE_MASK, GetParam().full ? FACTORY_MODE_FULL : FACTORY_MODE_PCBA);
}

INSTANTIATE_TEST_SUITE_P(Modes, FactoryPanelRun,
                         ::testing::Values(ModeCase{"Pcba", false}, ModeCase{"Full", true}),
                         CaseName());

TEST_F(FactoryPanel, StopLeavesTheFocusWhereItIsAndReturnsToManual) {
    open();
    toggle(u().btn);
    // The items decided at once move on by themselves; the fan waits for the board.
    run_ms(100);
    // Fixes the starting point: the stop must hit a row that is still waiting, or the later check
    // for no advance would prove nothing.
    ASSERT_EQ(focused_row(), TEST_TYPE_FAN);
    toggle(u().btn);
    uint32_t f = factory_test_flag.load();
    EXPECT_TRUE(f & FACTORY_STOPPED);
    EXPECT_TRUE(f & FACTORY_MANUAL);
    EXPECT_FALSE(f & FACTORY_RUNNING);
    EXPECT_EQ(text(u().btn_label), lv_i18n_get_text("Start"));
    EXPECT_FALSE(lv_obj_has_state(u().btn_type, LV_STATE_DISABLED));
    run_ms(6000);  // the fan's wait times out: no advance after a stop
    EXPECT_EQ(focused_row(), TEST_TYPE_FAN);
}

TEST_F(FactoryPanel, StartAfterTheBeeperRanByHandEndsAtOnceAfterTheVersionItem) {
    open();
    factory_test_flag.fetch_or(FACTORY_LAST_ITEM);  // what the beeper item leaves
    toggle(u().btn);
    EXPECT_EQ(focused_row(), TEST_TYPE_VERSION);
    EXPECT_FALSE(lv_obj_has_state(u().btn, LV_STATE_CHECKED));
    EXPECT_TRUE(factory_test_flag.load() & FACTORY_MANUAL);
    // With the run over, a further advance must not move the focus.
    factory_test_advance("test");
    EXPECT_EQ(focused_row(), TEST_TYPE_VERSION);
}

TEST_F(FactoryPanel, FullModeShowsTheFullBytesAndHidesThePressureDots) {
    open();
    // The same row gets opposite results in its two bytes, so the icon tells which byte the mode
    // reads: error in PCBA, OK in full mode.
    status_set_ok(check_status.full_fan_status);
    status_set_ng(check_status.fan_status);
    run_ms(500);
    EXPECT_EQ(icon(TEST_TYPE_FAN), &icon_status_error);
    EXPECT_FALSE(hidden(u().pressure_sensor_status[0]));
    toggle(u().btn_type);
    EXPECT_EQ(factory_test_flag.load() & FACTORY_MODE_MASK, FACTORY_MODE_FULL);
    EXPECT_EQ(text(u().btn_type_label), "成品(Full)");
    // The mode changes at once, but the row icons follow with the next display tick.
    run_ms(500);
    EXPECT_EQ(icon(TEST_TYPE_FAN), &icon_status_ok);
    for (lv_obj_t *d : u().pressure_sensor_status) EXPECT_TRUE(hidden(d));
    EXPECT_TRUE(hidden(u().pressure_tips));
    toggle(u().btn_type);
    EXPECT_EQ(factory_test_flag.load() & FACTORY_MODE_MASK, FACTORY_MODE_PCBA);
    EXPECT_EQ(text(u().btn_type_label), "PCBA");
}

TEST_F(FactoryPanel, PressureRowFollowsTheFourSensorsTogetherInPcba) {
    open();
    // With all four under test and one passed, the row still shows checking; one success does not
    // decide it.
    for (status_byte_t &b : check_status.pressure_sensor_status) status_mark_testing(b);
    status_set_ok(check_status.pressure_sensor_status[1]);
    run_ms(500);
    EXPECT_EQ(icon(TEST_TYPE_PRESSURE_SENSOR), &icon_status_checking);
    lv_color_t dot1 = lv_obj_get_style_bg_color(u().pressure_sensor_status[1], LV_PART_MAIN);
    lv_color_t dot0 = lv_obj_get_style_bg_color(u().pressure_sensor_status[0], LV_PART_MAIN);
    // The mask removes the alpha byte, so just the colour is compared.
    EXPECT_EQ(lv_color_to32(dot1) & 0xFFFFFF, 0x4AB88Au);
    // A sensor that is still being tested has the same colour as a failed one; green needs an OK.
    EXPECT_EQ(lv_color_to32(dot0) & 0xFFFFFF, 0xEA5959u);
    // One failure decides the whole row, although sensors 0 and 2 never got a result. All four
    // bytes then lose STATUS_TESTING and gain STATUS_SHOWN.
    status_set_ng(check_status.pressure_sensor_status[3]);
    run_ms(500);
    EXPECT_EQ(icon(TEST_TYPE_PRESSURE_SENSOR), &icon_status_error);
    for (status_byte_t &b : check_status.pressure_sensor_status) {
        EXPECT_FALSE(status_has(b, STATUS_TESTING));
        EXPECT_TRUE(status_has(b, STATUS_SHOWN));
    }
}

TEST_F(FactoryPanel, OverallResultNeedsEveryItemOfTheMode) {
    open();
    connection_check_t &c = check_status;
    // The items PCBA mode needs apart from the pressure sensors. vat_temperature_sensor_status is
    // not among them, and the overall result still turns OK below.
    for (status_byte_t *b :
         {&c.version_status, &c.usb_status, &c.wifi_status, &c.LAN_status, &c.light_status,
          &c.fan_status, &c.camera_status, &c.camera_show_status, &c.lcd_status,
          &c.screen_touch_status, &c.heater_air_left_status, &c.heater_air_right_status,
          &c.beeper_status, &c.temperature_sensor_status, &c.motor_status, &c.z_limit_status,
          &c.status_light_status, &c.current, &c.air_filter})
        status_set_ok(*b);
    run_ms(500);
    EXPECT_EQ(lv_img_get_src(u().all_result), &icon_status_error);  // pressure sensors missing
    for (status_byte_t &b : c.pressure_sensor_status) status_set_ok(b);
    run_ms(500);
    EXPECT_EQ(lv_img_get_src(u().all_result), &icon_status_ok);
    toggle(u().btn_type);
    // Checked without running time: the switch itself takes the OK back, before any display tick.
    EXPECT_EQ(lv_img_get_src(u().all_result), &icon_status_error);
    run_ms(500);
    EXPECT_EQ(lv_img_get_src(u().all_result), &icon_status_error);  // the full items missing
    // These four have a byte of their own in full mode; the other results count for both modes and
    // are not set again.
    for (status_byte_t *b : {&c.full_light_status, &c.full_fan_status,
                             &c.full_pressure_sensor_status, &c.full_motor_status})
        status_set_ok(*b);
    run_ms(500);
    EXPECT_EQ(lv_img_get_src(u().all_result), &icon_status_ok);
}

// One step of check_update_img: the byte and icon before, and what both must be after.
struct IconCase {
    const char *name;
    int8_t before;
    bool had_source;  // the icon showed a result before
    const void *want_src;
    bool want_hidden;
    int8_t want_byte;
};
class FactoryIcon : public FactoryPanel, public ::testing::WithParamInterface<IconCase> {};

TEST_P(FactoryIcon, FollowsItsByte) {
    const IconCase &c = GetParam();
    lv_obj_t *img = lv_img_create(lv_scr_act());
    if (c.had_source) {
        // Gives the icon a source by drawing an OK first. The byte under test is a separate one,
        // so its value is not touched by this.
        status_byte_t prior{STATUS_OK};
        check_update_img(prior, img);
    }
    status_byte_t b{c.before};
    // STATUS_SHOWN is added when a result is drawn anew. For an OK on an icon that already shows
    // OK, the byte stays plain STATUS_OK.
    check_update_img(b, img);
    EXPECT_EQ(lv_img_get_src(img), c.want_src);
    EXPECT_EQ(hidden(img), c.want_hidden);
    EXPECT_EQ(b.load(), c.want_byte);
}

// The byte's result bits are ranked: OK beats NG, and a result beats testing. So STATUS_TESTING |
// STATUS_OK draws the OK icon, loses the testing bit and becomes STATUS_OK | STATUS_SHOWN.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryIcon,
    ::testing::Values(IconCase{"NeverRunStaysHidden", 0, false, nullptr, true, 0},
                      IconCase{"TestingTurnsTheChecking", STATUS_TESTING, false,
                               &icon_status_checking, false, STATUS_TESTING},
                      IconCase{"OkShownAndMarked", STATUS_TESTING | STATUS_OK, false,
                               &icon_status_ok, false, STATUS_OK | STATUS_SHOWN},
                      IconCase{"NgShownAndMarked", STATUS_NG, false, &icon_status_error, false,
                               STATUS_NG | STATUS_SHOWN},
                      IconCase{"OkWinsOverNg", STATUS_OK | STATUS_NG, false, &icon_status_ok, false,
                               STATUS_OK | STATUS_NG | STATUS_SHOWN},
                      IconCase{"SameResultAgainLeavesTheByte", STATUS_OK, true, &icon_status_ok,
                               false, STATUS_OK},
                      IconCase{"ClearedByteKeepsAnIconThatHadASource", 0, true, &icon_status_ok,
                               false, 0}),
    CaseName());

TEST_F(FactoryPanel, MissingIconOnlyWarns) {
    status_byte_t b{STATUS_OK};
    check_update_img(b, nullptr);
    // The result is not marked as shown, since there was no image to show it on.
    EXPECT_EQ(b.load(), STATUS_OK);
}

TEST_F(FactoryPanel, DisplayTimerWritesTheReadingsAndTheSignal) {
    open();
    // With the heater board silent and the vat offline, the readings must be 0.00, whatever values
    // the globals still hold.
    heater_alive = false;
    vat_online = false;
    signal_val = -55;
    run_ms(500);
    EXPECT_EQ(text(u().temper_val), "[25 ~ 28] 0.00 °C");
    EXPECT_EQ(text(u().vat_temper_val), "0.00 °C");
    EXPECT_EQ(text(u().vat_temper_val_sensor), "[25 ~ 28] 0.00 °C");
    EXPECT_EQ(text(u().wifi_info), std::string(lv_i18n_get_text("Strength")) + ": -55");
    heater_alive = true;
    temper_val = 26.5f;
    run_ms(500);
    EXPECT_EQ(text(u().temper_val), "[25 ~ 28] 26.50 °C");
    // SetUp does not reset this global, so the test puts it back for the next one.
    heater_alive = false;
}

TEST_F(FactoryPanel, SaveWritesTheSameLinesTwiceAndShowsGreenForThreeSeconds) {
    open();
    status_set_ok(check_status.version_status);
    click(u().btn_save);
    std::string first = root_.read(FACTORY_RECORD_PATH);
    // One line per saved item, counted by line ends.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 27);
    // rfind with position 0 can match only at the start, so 0 means the file begins with these two
    // lines.
    EXPECT_EQ(first.rfind("version:OK\nstatic_pressure:NG\n", 0), 0u);
    EXPECT_TRUE(lv_obj_has_state(u().btn_save, LV_STATE_CHECKED));
    run_ms(1000);
    // The second save restarts the three seconds. After 2900 ms more, 3900 ms have passed since
    // the first save and the button is still green; 200 ms later, 3100 ms after the second, it is
    // not.
    click(u().btn_save);
    EXPECT_EQ(root_.read(FACTORY_RECORD_PATH), first);
    run_ms(2900);
    EXPECT_TRUE(lv_obj_has_state(u().btn_save, LV_STATE_CHECKED));
    run_ms(200);
    EXPECT_FALSE(lv_obj_has_state(u().btn_save, LV_STATE_CHECKED));
}

TEST_F(FactoryPanel, SaveThatCannotOpenTheFileShowsRedForThreeSeconds) {
    open();
    // With its directory gone the record cannot be created, so the save fails on opening the file.
    std::filesystem::remove_all(root_.at("/customer"));
    click(u().btn_save);
    // The panel uses the hovered state for the red look and the checked state for the green one.
    EXPECT_TRUE(lv_obj_has_state(u().btn_save, LV_STATE_HOVERED));
    EXPECT_FALSE(lv_obj_has_state(u().btn_save, LV_STATE_CHECKED));
    run_ms(3100);
    EXPECT_FALSE(lv_obj_has_state(u().btn_save, LV_STATE_HOVERED));
}

// A mask file that must be refused, described by whether a stick is present and by the file's
// size.
struct MaskCase {
    const char *name;
    bool stick;
    int64_t size;  // -1: no file
};
class FactoryMask : public FactoryPanel, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(FactoryMask, RefusedFileTurnsTheButtonRedForTwoSecondsAndWritesNothing) {
    const MaskCase &c = GetParam();
    if (c.stick) stick();
    if (c.size >= 0) {
        root_.write(kMask, "");
        // Sets the size without writing content, so even the case above 15 MiB costs next to
        // nothing.
        std::filesystem::resize_file(root_.at(kMask), uintmax_t(c.size));
    }
    open();
    click(u().fpga_btn);
    // Confirms the question. The refusal is expected right after it, so these files are turned
    // down before any writing starts.
    answer_box_right();
    EXPECT_TRUE(lv_obj_has_state(u().fpga_btn, LV_STATE_HOVERED));
    EXPECT_FALSE(lv_obj_has_state(u().fpga_btn, LV_STATE_CHECKED));
    EXPECT_FALSE(lv_obj_has_state(u().fpga_btn, LV_STATE_DISABLED));
    run_ms(2100);
    EXPECT_FALSE(lv_obj_has_state(u().fpga_btn, LV_STATE_HOVERED));
}

// The last case is 15 * 1024 * 1024 + 1 = 15728641 bytes, one more than the largest size accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryMask,
    ::testing::Values(MaskCase{"NoStick", false, -1}, MaskCase{"NoFile", true, -1},
                      MaskCase{"EmptyFile", true, 0},
                      MaskCase{"LargerThanTheMaskArea", true, int64_t(15) * 1024 * 1024 + 1}),
    CaseName());

TEST_F(FactoryPanel, AGoodMaskFileShowsNoSuccessBeforeTheWriterReportsItsOutcome) {
    stick();
    root_.write(kMask, std::string(4096, 'm'));
    open();
    click(u().fpga_btn);
    answer_box_right();
    lv_obj_t *b = u().fpga_btn;
    // The writer runs on its own worker; on this root it finds no flash and fails.
    bool red = false;
    // Polls in real time, since the writer runs on its own thread. The UI mutex is held for each
    // look, because that thread changes the button too, and is released before the sleep so it can
    // get in.
    for (int i = 0; i < 20000 && !red; ++i) {
        pthread_mutex_lock(&mutex);
        red = lv_obj_has_state(b, LV_STATE_HOVERED);
        EXPECT_FALSE(lv_obj_has_state(b, LV_STATE_CHECKED)) << "green before any result";
        pthread_mutex_unlock(&mutex);
        if (!red) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(red) << "the failed write was not shown";
    EXPECT_FALSE(lv_obj_has_state(b, LV_STATE_DISABLED));
    // A failed write stays red far longer than a refused file, so this waits 20.1 seconds instead
    // of 2.1.
    run_ms(20100);
    EXPECT_FALSE(lv_obj_has_state(b, LV_STATE_HOVERED));
}

// Both ends of the range: an empty file is refused, and exactly 15 MiB still fits.
TEST_F(FactoryPanel, MaskSizesThatFitTheArea) {
    EXPECT_FALSE(fpga_mask_file_size_ok(0));
    EXPECT_TRUE(fpga_mask_file_size_ok(1));
    EXPECT_TRUE(fpga_mask_file_size_ok(int64_t(15) * 1024 * 1024));
    EXPECT_FALSE(fpga_mask_file_size_ok(int64_t(15) * 1024 * 1024 + 1));
}

// The function the writer calls when it is done, and whether it must turn the button green or red.
struct MaskOutcomeCase {
    const char *name;
    void (*report)();
    bool green;
};
class MaskOutcome : public FactoryPanel, public ::testing::WithParamInterface<MaskOutcomeCase> {};

TEST_P(MaskOutcome, TheWritersReportFromItsWorkerMarksTheButtonWhileItExists) {
    const MaskOutcomeCase &c = GetParam();
    std::thread(c.report).join();  // no panel: nothing
    open();
    // The button is locked while a write is on; the report has to unlock it as well as colour it.
    lv_obj_add_state(u().fpga_btn, LV_STATE_DISABLED);
    // Joined at once, so the checks below cannot race with the report.
    std::thread(c.report).join();
    EXPECT_EQ(lv_obj_has_state(u().fpga_btn, LV_STATE_CHECKED), c.green);
    EXPECT_EQ(lv_obj_has_state(u().fpga_btn, LV_STATE_HOVERED), !c.green);
    EXPECT_FALSE(lv_obj_has_state(u().fpga_btn, LV_STATE_DISABLED));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskOutcome,
    ::testing::Values(MaskOutcomeCase{"Success", fpga_mask_btn_set_success, true},
                      MaskOutcomeCase{"Failure", fpga_mask_btn_set_fail, false}),
    CaseName());

// One press: the rounds before, the direction, whether it is a held press, and the rounds after.
struct RoundsCase {
    const char *name;
    int rounds;
    bool up, repeat;
    int want;
};
// z_test_rounds_step works on its arguments alone, so no panel or toolkit is set up.
class FactoryRounds : public ::testing::TestWithParam<RoundsCase> {};

TEST_P(FactoryRounds, StayWithinOneTo999) {
    const RoundsCase &c = GetParam();
    EXPECT_EQ(z_test_rounds_step(c.rounds, c.up, c.repeat), c.want);
}

// A short press steps by 1 and a held one by 5, then the result is kept within 1 to 999: 11 - 5 =
// 6, while 5 - 5 = 0 becomes 1 and 995 + 5 = 1000 becomes 999.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryRounds,
    ::testing::Values(RoundsCase{"MinusAtOneStays", 1, false, false, 1},
                      RoundsCase{"MinusFromTwo", 2, false, false, 1},
                      RoundsCase{"LongMinusByFive", 11, false, true, 6},
                      RoundsCase{"LongMinusAtFiveGoesToOne", 5, false, true, 1},
                      RoundsCase{"LongMinusAtSixGoesToOne", 6, false, true, 1},
                      RoundsCase{"PlusFrom998", 998, true, false, 999},
                      RoundsCase{"PlusAt999Stays", 999, true, false, 999},
                      RoundsCase{"LongPlusByFive", 990, true, true, 995},
                      RoundsCase{"LongPlusAt995GoesTo999", 995, true, true, 999}),
    CaseName());

TEST_F(FactoryPanel, RoundButtonsStepAndDisableAtTheEnds) {
    open();
    // SetUp leaves one round, the lower end, so minus is locked from the start.
    EXPECT_TRUE(lv_obj_has_state(u().z_test_rounds_btn_down, LV_STATE_DISABLED));
    // A held plus goes from 1 to 6, the short minus below to 5, and the held minus to 0, which is
    // raised to 1.
    lv_event_send(u().z_test_rounds_btn_up, LV_EVENT_LONG_PRESSED_REPEAT, nullptr);
    EXPECT_EQ(z_test_block_rounds, 6);
    EXPECT_EQ(text(u().z_test_rounds_label), "6");
    EXPECT_FALSE(lv_obj_has_state(u().z_test_rounds_btn_down, LV_STATE_DISABLED));
    lv_event_send(u().z_test_rounds_btn_down, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(z_test_block_rounds, 5);
    lv_event_send(u().z_test_rounds_btn_down, LV_EVENT_LONG_PRESSED_REPEAT, nullptr);
    EXPECT_EQ(z_test_block_rounds, 1);
    EXPECT_TRUE(lv_obj_has_state(u().z_test_rounds_btn_down, LV_STATE_DISABLED));
    // Set behind the panel's back; the label catches up with the next press, which reads this
    // value and shows 999.
    z_test_block_rounds = 998;
    lv_event_send(u().z_test_rounds_btn_up, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(text(u().z_test_rounds_label), "999");
    EXPECT_TRUE(lv_obj_has_state(u().z_test_rounds_btn_up, LV_STATE_DISABLED));
}

TEST_F(FactoryPanel, ZButtonShowsAndHidesTheBlock) {
    open();
    toggle(u().z_test_btn);
    EXPECT_FALSE(hidden(u().z_test_block));
    toggle(u().z_test_btn);
    EXPECT_TRUE(hidden(u().z_test_block));
}

// The target positions of the absolute moves sent so far, in order. Each such frame carries the
// position as its first float.
std::vector<float> abs_moves() {
    std::vector<float> v;
    for (const Sent &s : all_sent())
        if (s.group == 0x70 && s.sub == 0x13) v.push_back(s.f32(0));
    return v;
}

TEST_F(FactoryPanel, ZCycleOfThreeRoundsMovesBetweenOneAnd310AndUnchecksItsButton) {
    open();
    // Two short presses take the rounds from 1 to 3.
    for (int i = 0; i < 2; ++i)
        lv_event_send(u().z_test_rounds_btn_up, LV_EVENT_SHORT_CLICKED, nullptr);
    ASSERT_EQ(z_test_block_rounds, 3);
    toggle(u().z_test_btn);
    toggle(u().z_test_start_btn);
    EXPECT_TRUE(z_test_running);
    run_ms(3000);  // no move done yet: nothing more is sent
    EXPECT_EQ(abs_moves(), std::vector<float>{1.0f});
    // Three rounds of two moves need six move-done reports. The button must still be checked
    // before each one, so the cycle may not end early.
    for (int move = 0; move < 6; ++move) {
        ASSERT_TRUE(lv_obj_has_state(u().z_test_start_btn, LV_STATE_CHECKED)) << move;
        leveling_move_complete = true;  // the board's move-done report
        run_ms(1500);
    }
    // The first 1 is the move sent at the start; then each round adds 1 and 310, which makes 1 + 3
    // * 2 = 7 moves.
    EXPECT_EQ(abs_moves(), (std::vector<float>{1, 1, 310, 1, 310, 1, 310}));
    EXPECT_FALSE(lv_obj_has_state(u().z_test_start_btn, LV_STATE_CHECKED));
    EXPECT_FALSE(z_test_running);
    EXPECT_EQ(test_timer, nullptr);
    EXPECT_EQ(test_cnt, 0u);
    // A late report after the end must not send an eighth move.
    leveling_move_complete = true;
    run_ms(3000);
    EXPECT_EQ(abs_moves().size(), 7u);
}

TEST_F(FactoryPanel, ZCycleIsRefusedRedWhileTheAxisIsNotHomed) {
    devState.homingCpt[0] = 0;
    open();
    toggle(u().z_test_btn);
    toggle(u().z_test_start_btn);
    EXPECT_TRUE(abs_moves().empty());
    EXPECT_FALSE(z_test_running);
    EXPECT_FALSE(lv_obj_has_state(u().z_test_start_btn, LV_STATE_CHECKED));
    // Red for two seconds, like a refused mask file, and unchecked, so the next press starts
    // again.
    EXPECT_TRUE(lv_obj_has_state(u().z_test_start_btn, LV_STATE_HOVERED));
    run_ms(2100);
    EXPECT_FALSE(lv_obj_has_state(u().z_test_start_btn, LV_STATE_HOVERED));
}

TEST_F(FactoryPanel, ZCycleStopsOnASecondPress) {
    open();
    // Many more rounds than the test runs, so the cycle can end only by the second press.
    z_test_block_rounds = 10;
    toggle(u().z_test_start_btn);
    leveling_move_complete = true;
    run_ms(1500);
    toggle(u().z_test_start_btn);
    EXPECT_FALSE(z_test_running);
    EXPECT_EQ(test_timer, nullptr);
    // The report of the move under way when the cycle was stopped; it must not lead to another
    // move.
    leveling_move_complete = true;
    run_ms(3000);
    EXPECT_EQ(abs_moves(), (std::vector<float>{1, 1}));
}

TEST_F(FactoryPanel, ClosingPutsTheChamberLightBackAndTheStatusLightAsConfigured) {
    ui_light_set(true);
    Config.Status_Light = 0;
    open();
    ui_light_set(false);  // as the LCD item's answer does
    // Drops the frames of the opening and of the light change, so those found below come from the
    // closing.
    clear_sent();
    destroy_factorytest_ui();
    // The light's state and its timer are restored by the closing call itself; the frames to the
    // board are checked after the worker is done.
    EXPECT_EQ(light_state, 1);
    EXPECT_NE(light_on_timer, nullptr) << "the light back on without its auto-off";
    wait_let_go();
    std::vector<Sent> fans = sent(0x60, 0x03);
    // Several frames may go out while the hardware is put back; the last one is what the board
    // keeps.
    ASSERT_FALSE(fans.empty());
    EXPECT_EQ(fans.back().payload[1], 1) << "the chamber light not as it was";
    std::vector<Sent> led = sent(0x73, 0x00);
    ASSERT_FALSE(led.empty());
    EXPECT_EQ(led.back().payload[0], 0) << "the status light not as configured";
}

TEST_F(FactoryPanel, ClosingMidRunLeavesNoTimerBoxLightHeatOrPreview) {
    // The number of timers before the panel exists, to which the closing has to return.
    uint32_t timers_closed = 0;
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) ++timers_closed;
    fan_state = 1;
    // With the light on beforehand, closing would leave light_on_timer running, as the test above
    // expects, and the timer count would no longer match.
    light_state = 0;
    open();
    capture_flags.fetch_or(CAPTURE_HW_PREVIEW);
    toggle(u().btn);
    toggle(u().z_test_start_btn);
    click(u().btn_save);
    click(u().fpga_btn);  // the question box stays open
    // The question may take either slot of the box array.
    ASSERT_TRUE(guider_ui.msgbox[0].box_shade || guider_ui.msgbox[1].box_shade);
    clear_sent();
    uint32_t timers_before = 0;
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) ++timers_before;
    destroy_factorytest_ui();
    uint32_t timers_after = 0;
    for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) ++timers_after;
    // Proves that the panel had timers to lose; otherwise the equality below could hold without
    // testing anything.
    EXPECT_GT(timers_before, timers_after);
    EXPECT_EQ(timers_after, timers_closed);  // display, Z cycle, save restore, the item's wait
    EXPECT_EQ(factorytest_timer, nullptr);
    EXPECT_EQ(test_timer, nullptr);
    EXPECT_FALSE(z_test_running);
    EXPECT_EQ(factory_test_group, nullptr);
    EXPECT_EQ(u().main_shade, nullptr);
    EXPECT_TRUE(factory_test_flag.load() & FACTORY_CLOSING);
    for (const ui_msgbox_t &m : guider_ui.msgbox) EXPECT_EQ(m.box_shade, nullptr);
    EXPECT_FALSE(capture_flags.load() & CAPTURE_HW_PREVIEW);
    // The frames checked from here on come partly from the worker, so they are complete only now.
    wait_let_go();
    // True for an empty payload too, so the tests for missing frames are made separately.
    auto zeros = [](const Sent &s) {
        for (uint8_t b : s.payload)
            if (b) return false;
        return true;
    };
    ASSERT_FALSE(sent(0x71, 0x02).empty());  // exposure light
    for (const Sent &uv : sent(0x71, 0x02)) EXPECT_TRUE(zeros(uv));
    EXPECT_FALSE(sent(0x70, 0x07).empty()) << "the Z cycle's move not stopped";
    ASSERT_FALSE(sent(0x60, 0x03).empty());  // fans and chamber light as they were
    // The second byte is the chamber light, off as set at the start of this test.
    EXPECT_EQ(sent(0x60, 0x03).back().payload, (std::vector<uint8_t>{1, 0, 1, 0}));
    // Heat frames need not appear at all; if some do, they may not switch anything on.
    for (const Sent &heat : sent(0x60, 0x05))
        EXPECT_TRUE(zeros(heat)) << "the heater switch is off";
    ASSERT_FALSE(sent(0x73, 0x00).empty());  // the status light as configured
    EXPECT_EQ(sent(0x73, 0x00).back().payload[0], Config.Status_Light ? 1 : 0);
    // Longer than the 20 seconds a failed mask write stays red. A timer left behind would fire now
    // on deleted objects.
    run_ms(25000);  // no restore timer of the panel is left to fire
}

// Closing has two parts: the exposure light goes off directly from the UI thread, while blanking
// needs the FPGA and is left to the worker.
TEST_F(FactoryPanel, ClosingWhileTheFpgaIsHeldReturnsAtOnceWithTheLightOffAndLeavesTheBlank) {
    open();
    clear_sent();
    // Keeps the FPGA occupied until release(), so a closing that needs it on this thread would
    // have to wait.
    FpgaHold hold;
    destroy_factorytest_ui();
    EXPECT_TRUE(hold.holding()) << "closing waited for the FPGA on the UI thread";
    EXPECT_EQ(u().main_shade, nullptr);
    ASSERT_FALSE(sent(0x71, 0x02).empty());  // the exposure light, at once
    // The first light frame is the single byte 0, sent although the FPGA is still held.
    EXPECT_EQ(sent(0x71, 0x02)[0].payload, (std::vector<uint8_t>{0}));
    EXPECT_TRUE(fpga_worker_busy()) << "the blank is the worker's";
    // Must come before the wait, so that the worker can get the FPGA and finish its blank.
    hold.release();
    wait_let_go();
}

// ---- Pictures (only with GLINT_SHOT_DIR) ----

const char *const kLanguages[] = {"en", "zh-CN", "ko", "ja", "zh-TW", "de", "fr", "it", "es", "pt"};
// Lets the flush callback, which cannot capture, reach the frame of the running fixture. Null
// outside a pictures test.
std::vector<lv_color_t> *g_frame;

// Adds real fonts, the theme and a full-screen frame buffer to the panel fixture and writes what
// is drawn as PNG files.
class FactoryPanelPictures : public FactoryPanel {
  protected:
    void SetUp() override {
        const char *dir = getenv("GLINT_SHOT_DIR");
        // The skip returns before the base SetUp and before dir_ is set; TearDown tells from the
        // empty dir_ that there is nothing to undo.
        if (!dir || !*dir) GTEST_SKIP() << "GLINT_SHOT_DIR not set";
        dir_ = dir;
        FactoryPanel::SetUp();
        root_.mkdir(FONT_DIR);
        devroot_link_fonts(root_.path());
        ASSERT_EQ(font_manager_init(), 0);
        Main_InitTheme();
        frame_.assign(size_t(UI_SCREEN_W) * UI_SCREEN_H, lv_color_t{});
        g_frame = &frame_;
        // LVGL hands over changed areas one by one, with inclusive corners and the pixels row by
        // row. Each pixel goes to y * UI_SCREEN_W + x, so the frame keeps the parts that were not
        // redrawn.
        drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *a, lv_color_t *px) {
            for (int y = a->y1; y <= a->y2; y++)
                for (int x = a->x1; x <= a->x2; x++)
                    (*g_frame)[size_t(y) * UI_SCREEN_W + x] = *px++;
            // Without this LVGL would take the draw buffer as still in use and wait for it.
            lv_disp_flush_ready(d);
        };
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too; the base was not set up then and
        // must not be torn down.
        if (dir_.empty()) return;
        // The widgets go first, since they still refer to the fonts released on the next line.
        FactoryPanel::TearDown();
        font_manager_deinit();
        g_frame = nullptr;
    }
    // Redraws everything and writes one picture to <dir>/<lang>/<name>.png. A failed ASSERT leaves
    // this helper only, and the test goes on with the next picture.
    void snap(const std::string &lang, const std::string &name) {
        run_ms(300);
        // Marks both the screen and the top layer as changed, so the whole frame is drawn anew and
        // nothing of an earlier picture stays.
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
    std::string dir_;
    std::vector<lv_color_t> frame_;
};

TEST_F(FactoryPanelPictures, Draw) {
    const char *env = getenv("GLINT_SHOT_LANGS");
    // Language codes separated by spaces; an unset or empty variable gives English and Japanese.
    std::istringstream langs(env && *env ? env : "en ja");
    for (std::string lang; langs >> lang;) {
        // Config.language is set to the position in kLanguages, so "ja" gives 3. An unknown code
        // stays -1 and ends the test.
        int index = -1;
        for (int i = 0; i < int(std::size(kLanguages)); i++)
            if (lang == kLanguages[i]) index = i;
        ASSERT_GE(index, 0) << lang;
        Config.language = index;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        // Removes the results set for the previous language, since the record is shared by all
        // rounds of this loop.
        check_status_clear_results();
        snprintf(check_status.lvgl_version, sizeof check_status.lvgl_version, "V1.0.4");
        snprintf(check_status.mcu_version, sizeof check_status.mcu_version, "A105");
        open();
        toggle(u().btn);
        connection_check_t &c = check_status;
        // The results are set by hand to get OK, failed and checking icons into one picture
        // without waiting for real items.
        for (status_byte_t *b : {&c.version_status, &c.temperature_sensor_status, &c.usb_status})
            status_set_ok(*b);
        status_set_ng(c.vat_temperature_sensor_status);
        status_mark_testing(c.LAN_status);
        status_set_ok(c.pressure_sensor_status[0]);
        // Moves the run's focus on by hand, so the picture shows it further down the list than the
        // first rows.
        for (int i = 0; i < 4; ++i) factory_test_advance("picture");
        run_ms(500);  // a display tick
        snap(lang, "factory_panel_run");
        // Without an animation, so the list has its new position before the next picture is taken.
        lv_obj_scroll_to_y(u().pcba_flex_block, 2000, LV_ANIM_OFF);
        snap(lang, "factory_panel_run_bottom");
        toggle(u().z_test_btn);
        snap(lang, "factory_panel_z_block");
        // The panel is closed before the language changes, so the next round builds its texts
        // anew.
        destroy_factorytest_ui();
        run_ms(20);
    }
}

}  // namespace
