// The factory panel's items against the board simulator (its command log) and the FPGA
// simulator, with the toolkit tick as the clock of the items' timers. The panel around them is a
// small stand-in built here: shade, focus group, start button and the rows in the panel's order.

#include <gtest/gtest.h>
#include <termios.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calibration/chamber_light.h"
#include "cloud/camera/camera.h"
#include "core/firmware_version.h"
#include "lib/board_sim.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"
#include "machine/fpga/fpga_link.h"
#include "machine/fpga/fpga_worker.h"
#include "machine/print/print_timelapse.h"
#include "platform/net_iface.h"
#include "platform/spi.h"
#include "platform/usb_stick.h"
#include "settings/factory_test.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/fpga_hold.h"
#include "support/fpga_worker_settle.h"
#include "support/ui_fixture.h"
#include "ui/msgbox.h"

namespace {

// Board commands as they appear in the log: channel, group, sub-command.
struct Cmd {
    // Channel 1 carries the heater commands, kHeatSw and self-test mode 6; the other commands here
    // go out on channel 0.
    int ch, group, sub;
};
constexpr Cmd kFanLight{0, 0x60, 0x03};
constexpr Cmd kHeatSw{1, 0x60, 0x05};
constexpr Cmd kReadPressure{0, 0x62, 0x01};
constexpr Cmd kAxisReset{0, 0x70, 0x00};
constexpr Cmd kMoveRel{0, 0x70, 0x02};
constexpr Cmd kExposureSw{0, 0x71, 0x02};
constexpr Cmd kLedMode{0, 0x73, 0x01};
constexpr Cmd kLedSet{0, 0x73, 0x02};
// The mode is the sub-command itself. The first payload byte switches it: the tests look for 1
// when an item starts and 0 when its wait ends.
Cmd self_test(int mode) {
    return Cmd{mode == 6 ? 1 : 0, 0x63, mode};
}

// The panel's rows in focus order after the start button.
struct Row {
    test_type_t type;
    const char *text;
};
// Order is part of the tests. An automatic run goes from row to row, so expectations such as the
// pressure sensor after the Z limit break when a row is moved.
const Row kRows[] = {
    {TEST_TYPE_VERSION, "固件版本"},
    {TEST_TYPE_TEMPERATURE_SENSOR, "温度传感器"},
    {TEST_TYPE_VAT_SENSOR, "料槽-温度传感器"},
    {TEST_TYPE_USB, "USB"},
    {TEST_TYPE_LAN, "有线网口"},
    {TEST_TYPE_FAN, "风扇"},
    {TEST_TYPE_LIGHT, "灯光"},
    {TEST_TYPE_HEATER, "加热片"},
    {TEST_TYPE_STATIC_PRESSURE, "静态压力"},
    {TEST_TYPE_CAMERA, "镜头状态"},
    {TEST_TYPE_CAMERA_SHOW, "镜头测试"},
    {TEST_TYPE_MOTOR, "马达状态"},
    {TEST_TYPE_LCD, "LCD 状态"},
    {TEST_TYPE_SCREEN_AND_TOUCH, "屏幕与触控"},
    {TEST_TYPE_HEATER_AIR_LEFT, "左侧加热风扇"},
    {TEST_TYPE_HEATER_AIR_RIGHT, "右侧加热风扇"},
    {TEST_TYPE_Z_LIMIT, "Z轴限位感应"},
    {TEST_TYPE_PRESSURE_SENSOR, "压力传感器"},
    {TEST_TYPE_STATUS_LIGHT, "状态灯"},
    {TEST_TYPE_WIFI, "Wi-Fi"},
    {TEST_TYPE_CURRENT, "电流"},
    {TEST_TYPE_AIR_FILTER, "空气过滤器"},
    {TEST_TYPE_BEEPER, "蜂鸣器"},
};

// Stands in for the system's network queries. eth_running is handed out as it is: 1 for a running
// link, 0 for one that is down, -1 for a query that failed.
class FakeIfaces : public NetIfaceSource {
  public:
    int eth_running = 1;
    int ipv4(const char *, bool, char *, size_t) override { return -1; }
    // Another interface name reads as not running, so an item that asked for the wrong one would
    // fail LanRunning.
    int running(const char *ifname) override {
        return strcmp(ifname, net_eth_if()) == 0 ? eth_running : 0;
    }
};

// Puts the real program code between two simulators: it opens its usual device paths, which lie
// below the temp root, and the tests look at what reached the other end. Board and FPGA answers
// take real time, while the items' timers follow run_ms(), so tests mix run_ms() with
// wait_until().
class FactoryItems : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        std::string err;
        // The device tree has to exist before the simulators and the SPI open use it.
        ASSERT_TRUE(devroot_layout(root_.path(), &err)) << err;
        fpga_ = std::make_unique<FpgaSim>(root_.path());
        ASSERT_EQ(fpga_->start(), 0);
        SpiHelper_init(&spi);
        ASSERT_TRUE(spi.SpiHelper(&spi, "/dev/spidev0.0", 3, 8, 40000000));
        // Files kept open by earlier FPGA use could still belong to the root of a previous test.
        fpga_close_kept_files();

        BoardSimOptions o;
        // The simulator's end of the line appears under the very path that openUart() gets below.
        o.link_path = root_.at("/dev/ttyS1");
        o.announce_ms = 100;
        o.heartbeat_ms = 0;
        board_ = std::make_unique<BoardSim>(o);
        ASSERT_EQ(board_->start(), 0);
        // Emptied before the port is opened, so the wait further down cannot be met by versions
        // left over from an earlier test.
        mcu_version.set("");
        heater_version.set("");
        UartContext_init();
        ASSERT_TRUE(sUC.openUart("/dev/ttyS1", B115200));
        net_iface_source_install(&ifaces_);
        // The boards announce themselves and report their versions: the expected versions below
        // are the ones they report.
        ASSERT_TRUE(wait_until(
            [&] {
                // Both channels must be linked and both versions in; the expected versions are
                // copied from them right after this.
                return board_->linked(0) && board_->linked(1) && mcu_version.length() &&
                       heater_version.length();
            },
            60000));

        check_status_clear_results();
        connection_check_t &c = check_status;
        strcpy(c.lvgl_version, lvgl_version);
        strcpy(c.mcu_version, mcu_version.get().c_str());
        strcpy(c.fpga_version, fpga_version.get().c_str());
        strcpy(c.heater_version, heater_version.get().c_str());
        // The tables sit on these limits: a signal of -59 passes and -60 fails, and temperatures
        // pass between 25 and 28 with both ends excluded.
        c.signal_threshold = -60;
        c.vat_threshold_down = c.temperature_down_threshold = 25;
        c.vat_threshold_up = c.temperature_up_threshold = 28;
        c.pressure_threshold = 700;
        c.exposure_time = 10;
        // Manual mode for board tests is the start state; a test that wants an automatic or a full
        // run calls set_mode().
        factory_test_flag = FACTORY_MODE_PCBA | FACTORY_MANUAL;
        // Fans on and light off is the state the light item has to bring back.
        fan_state = 1;
        light_state = 0;
        cam.flags.fetch_and(~uint32_t(CAM_OPEN));
        capture_flags = 0;
        build_panel();
        // Counted after the panel is built, so a later difference comes from timers that items
        // started and left behind.
        base_timers_ = timers();
    }
    void TearDown() override {
        // The panel goes first because closing it can still ask for a black image, which then
        // needs the FPGA simulator alive.
        close_panel();
        // The images asked for end before the simulators go.
        fpga_worker_settle();
        net_iface_source_install(nullptr);
        // The program lets go of the port before the board behind it stops.
        UartContext_Close();
        board_->stop();
        fpga_close_kept_files();
        if (spi.fd >= 0) close(spi.fd);
        // Marks the descriptor as closed, so that the check above skips it if nothing opens it
        // again.
        spi.fd = -1;
        fpga_->stop();
        cam.flags.fetch_and(~uint32_t(CAM_OPEN));
        UiFixture::TearDown();
    }

    // The stand-in panel: the start button ends a run when it gets the focus after the beeper.
    void build_panel() {
        ui_factorytest_t &f = guider_ui.factorytest;
        f.main_shade = lv_obj_create(lv_scr_act());
        factory_test_group = lv_group_create();
        f.btn = lv_btn_create(f.main_shade);
        // The button joins the group before the rows, which makes it the first in focus order and
        // its next neighbour the version row.
        lv_group_add_obj(factory_test_group, f.btn);
        lv_obj_add_event_cb(
            f.btn,
            [](lv_event_t *) {
                // start() focuses the button before a row, so this runs often. Without the
                // last-item bit it must leave the flags alone, or starting an item would end the
                // run.
                if (!(factory_test_flag.load() & FACTORY_LAST_ITEM)) return;
                factory_test_flag.fetch_and(~(FACTORY_LAST_ITEM | FACTORY_RUNNING));
                factory_test_flag.fetch_or(FACTORY_MANUAL);
            },
            LV_EVENT_FOCUSED, nullptr);
        f.pcba_flex_block = lv_obj_create(f.main_shade);
        lv_style_init(&row_style_);
        // Rows are created in table order, and that becomes their focus order.
        for (const Row &r : kRows) test_obj_create(f.pcba_flex_block, r.type, r.text, &row_style_);
        // These labels and the dots below are children of rows, so the rows must exist first.
        f.label_version_info = lv_label_create(f.test_obj[TEST_TYPE_VERSION].label);
        f.heatertest_info = lv_label_create(f.test_obj[TEST_TYPE_HEATER].label);
        for (lv_obj_t *&dot : f.pressure_sensor_status)
            dot = lv_obj_create(f.test_obj[TEST_TYPE_PRESSURE_SENSOR].label);
    }
    // What the panel's closing does around the items.
    void close_panel() {
        // A test may close the panel itself; the call from TearDown then finds no shade and
        // returns.
        if (!guider_ui.factorytest.main_shade) return;
        // The closing bit goes up before the items are told to end, so code that runs during the
        // closing can see it.
        factory_test_flag.fetch_or(FACTORY_CLOSING);
        factory_items_close();
        // Boxes that are still open after the items closed, such as the ones a test put there
        // itself, are deleted here.
        for (ui_msgbox_t &m : guider_ui.msgbox)
            if (m.box_shade) lv_obj_del(m.box_shade);
        lv_group_del(factory_test_group);
        factory_test_group = nullptr;
        lv_obj_del(guider_ui.factorytest.main_shade);
        // Drops the pointers to deleted objects. The null shade is also what the check at the top
        // relies on.
        guider_ui.factorytest = ui_factorytest_t{};
    }

    lv_obj_t *row(test_type_t t) { return guider_ui.factorytest.test_obj[t].label; }
    // Starts an item as the focus does (the start button first, so a row already focused
    // receives the focus again).
    void start(test_type_t t) {
        lv_group_focus_obj(guider_ui.factorytest.btn);
        lv_group_focus_obj(row(t));
    }
    // Overwrites the whole flag word. That also removes bits such as FACTORY_CLOSING, which
    // close_panel() leaves behind, so a test that rebuilds the panel must call this again.
    void set_mode(uint32_t mode, bool automatic) {
        factory_test_flag = mode | (automatic ? FACTORY_RUNNING : FACTORY_MANUAL);
    }
    lv_obj_t *focused() { return lv_group_get_focused(factory_test_group); }

    // Walks the toolkit's complete timer list, not just the items' timers, which is why results
    // are compared with base_timers_.
    static int timers() {
        int n = 0;
        for (lv_timer_t *t = lv_timer_get_next(nullptr); t; t = lv_timer_get_next(t)) ++n;
        return n;
    }
    static int open_boxes() {
        int n = 0;
        for (const ui_msgbox_t &m : guider_ui.msgbox) n += m.box_shade != nullptr;
        return n;
    }
    // Gives the slot of the first open box with this title, or -1. Slots are filled from 0
    // upwards, so the number also tells which of two boxes opened first.
    static int box_titled(const char *title) {
        for (int i = 0; i < UI_MSGBOX_SLOTS; ++i) {
            const ui_msgbox_t &m = guider_ui.msgbox[i];
            if (m.box_shade && m.title && strcmp(lv_label_get_text(m.title), title) == 0) return i;
        }
        return -1;
    }
    static void click(lv_obj_t *obj) {
        // The event goes straight to the object, without a simulated touch, so position and
        // overlap play no part.
        lv_event_send(obj, LV_EVENT_CLICKED, nullptr);
        run_ms(20);  // deferred deletions
    }

    // Commands the board received (answers to the board left out) whose payload starts with
    // `payload`, in the order sent.
    std::vector<std::vector<uint8_t>> sent(Cmd c) {
        std::vector<std::vector<uint8_t>> out;
        // Looks through what the board has received since it started, so counts grow over a test
        // and include commands sent before the item began.
        for (const SimFrame &f : board_->received())
            if (f.channel() == c.ch && f.group() == c.group && f.sub() == c.sub && f.kind() != 0xFF)
                out.emplace_back(f.payload(), f.payload() + f.len());
        return out;
    }
    // The payload is a beginning, not the full content: {1} matches {1, 0, 0}, and {} matches
    // every payload. An earlier command of the same kind satisfies the wait too, so use a payload
    // that could not have been sent before, or raise at_least.
    bool arrives(Cmd c, std::vector<uint8_t> payload, int at_least = 1) {
        return wait_until(
            [&] {
                // The size is checked before std::equal, which would otherwise read past the end
                // of a shorter payload.
                int n = 0;
                for (const auto &p : sent(c))
                    n += p.size() >= payload.size() &&
                         std::equal(payload.begin(), payload.end(), p.begin());
                return n >= at_least;
            },
            60000);
    }
    // The payload of the last such command once `n` of them arrived.
    std::vector<uint8_t> last(Cmd c, size_t n = 1) {
        // A timeout is not reported here: the caller gets the last payload there is, or an empty
        // one, and its comparison fails.
        wait_until([&] { return sent(c).size() >= n; }, 60000);
        auto all = sent(c);
        return all.empty() ? std::vector<uint8_t>{} : all.back();
    }
    // The board's strain readings as the program holds them after its next request.
    void readings(float a, float b, float c, float d) {
        char line[128];
        // %g keeps six significant digits: 5000.5 goes out as "5000.5". Values with more digits
        // would be rounded, and readings_arrived() would wait for a match that does not come.
        snprintf(line, sizeof line, "pressure=%g,%g,%g,%g", a, b, c, d);
        ASSERT_TRUE(board_->control(line));
    }
    // Compares exactly, which works because the values survive the text form. It asks for nothing
    // itself: the item under test must have sent its request before.
    bool readings_arrived(float a, float b, float c, float d) {
        return wait_until(
            [&] {
                return devState.mcu_pressure[0] == a && devState.mcu_pressure[1] == b &&
                       devState.mcu_pressure[2] == c && devState.mcu_pressure[3] == d;
            },
            60000);
    }

    std::unique_ptr<FpgaSim> fpga_;
    std::unique_ptr<BoardSim> board_;
    FakeIfaces ifaces_;
    lv_style_t row_style_;
    int base_timers_ = 0;
};

// Loads the atomic, so that EXPECT_EQ compares plain values.
int8_t byte_of(status_byte_t &b) {
    return b.load();
}

// --- Items decided from values already held ---

struct HeldCase {
    // The setup is a plain function pointer, so its lambdas capture nothing; they get the
    // interfaces as an argument and reach the rest through globals. The byte pointer leads into
    // the global record and is valid when the table is built.
    const char *name;
    test_type_t type;
    void (*setup)(FakeIfaces &);
    status_byte_t *byte;
    int8_t want;
};

class FactoryHeldValues : public FactoryItems, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(FactoryHeldValues, DecideAtOnce) {
    const HeldCase &c = GetParam();
    c.setup(ifaces_);
    // No toolkit time passes between this and the checks: the result must be there when the focus
    // call returns, with no box and no timer.
    start(c.type);
    EXPECT_EQ(byte_of(*c.byte), c.want);
    EXPECT_EQ(open_boxes(), 0);
    EXPECT_EQ(timers(), base_timers_);
}

// Short forms for the table, which checks whole bytes: T | OK means that the testing bit stays
// beside the result, while plain OK means that it is gone.
constexpr int8_t OK = STATUS_OK, NG = STATUS_NG, T = STATUS_TESTING, SHOWN = STATUS_SHOWN;
// Lets the table take addresses of single bytes and the lambdas change fields without a capture.
connection_check_t &cs = check_status;

// Rows named after a limit use the limit itself: 28.0 and 25.0 fail where 26.5 and 25.5 pass. Rows
// for a missing device keep a value that would pass, for example 26.5 with the vat offline or -30
// without Wi-Fi, so the failure can come from the missing device alone.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryHeldValues,
    ::testing::Values(
        HeldCase{"VersionsEqual", TEST_TYPE_VERSION, [](FakeIfaces &) {}, &cs.version_status, OK},
        HeldCase{"HeaterVersionDiffers", TEST_TYPE_VERSION,
                 [](FakeIfaces &) { strcpy(cs.heater_version, "H999"); }, &cs.version_status, NG},
        HeldCase{"VatInside", TEST_TYPE_VAT_SENSOR,
                 [](FakeIfaces &) {
                     vat_online = true;
                     vat_is_valid = 26.5f;
                 },
                 &cs.vat_temperature_sensor_status, OK | SHOWN},
        HeldCase{"VatAtUpperLimitFails", TEST_TYPE_VAT_SENSOR,
                 [](FakeIfaces &) {
                     vat_online = true;
                     vat_is_valid = 28.0f;
                 },
                 &cs.vat_temperature_sensor_status, NG | SHOWN},
        HeldCase{"VatOfflineFails", TEST_TYPE_VAT_SENSOR,
                 [](FakeIfaces &) {
                     vat_online = false;
                     vat_is_valid = 26.5f;
                 },
                 &cs.vat_temperature_sensor_status, NG | SHOWN},
        HeldCase{"TemperatureInside", TEST_TYPE_TEMPERATURE_SENSOR,
                 [](FakeIfaces &) {
                     heater_alive = true;
                     temper_val = 25.5f;
                 },
                 &cs.temperature_sensor_status, OK | SHOWN},
        HeldCase{"TemperatureAtLowerLimitFails", TEST_TYPE_TEMPERATURE_SENSOR,
                 [](FakeIfaces &) {
                     heater_alive = true;
                     temper_val = 25.0f;
                 },
                 &cs.temperature_sensor_status, NG | SHOWN},
        HeldCase{"TemperatureWithSilentHeaterBoardFails", TEST_TYPE_TEMPERATURE_SENSOR,
                 [](FakeIfaces &) {
                     heater_alive = false;
                     temper_val = 26.0f;
                 },
                 &cs.temperature_sensor_status, NG | SHOWN},
        HeldCase{"UsbStickPresent", TEST_TYPE_USB, [](FakeIfaces &) { usb_status = eUSB_ON; },
                 &cs.usb_status, T | OK},
        HeldCase{"UsbStickAbsent", TEST_TYPE_USB, [](FakeIfaces &) { usb_status = eUSB_OFF; },
                 &cs.usb_status, T | NG},
        HeldCase{"WifiAboveThreshold", TEST_TYPE_WIFI,
                 [](FakeIfaces &) {
                     wifi_status = 1;
                     signal_val = -59;
                 },
                 &cs.wifi_status, T | OK},
        HeldCase{"WifiAtThresholdFails", TEST_TYPE_WIFI,
                 [](FakeIfaces &) {
                     wifi_status = 1;
                     signal_val = -60;
                 },
                 &cs.wifi_status, T | NG},
        HeldCase{"WifiNotConnectedFails", TEST_TYPE_WIFI,
                 [](FakeIfaces &) {
                     wifi_status = 0;
                     signal_val = -30;
                 },
                 &cs.wifi_status, T | NG},
        HeldCase{"LanRunning", TEST_TYPE_LAN, [](FakeIfaces &f) { f.eth_running = 1; },
                 &cs.LAN_status, OK},
        HeldCase{"LanDown", TEST_TYPE_LAN, [](FakeIfaces &f) { f.eth_running = 0; }, &cs.LAN_status,
                 NG},
        HeldCase{"LanNotQueryable", TEST_TYPE_LAN, [](FakeIfaces &f) { f.eth_running = -1; },
                 &cs.LAN_status, NG},
        HeldCase{"CameraPresent", TEST_TYPE_CAMERA,
                 [](FakeIfaces &) { cam.flags.fetch_or(CAM_OPEN); }, &cs.camera_status, OK},
        HeldCase{"CameraAbsent", TEST_TYPE_CAMERA, [](FakeIfaces &) {}, &cs.camera_status, NG},
        HeldCase{"CameraViewWithoutCamera", TEST_TYPE_CAMERA_SHOW, [](FakeIfaces &) {},
                 &cs.camera_show_status, NG}),
    CaseName());

TEST_F(FactoryItems, AutoRunWalksTheHeldItemsAndStopsAtTheFirstBoardWait) {
    vat_online = true;
    vat_is_valid = 26.0f;
    heater_alive = true;
    temper_val = 26.0f;
    usb_status = eUSB_ON;
    set_mode(FACTORY_MODE_PCBA, true);
    // The button has the focus first, so that the next step lands on the version row. Each item
    // that decides at once moves the focus on within the same call, and the chain ends at the fan,
    // which has to wait for the board.
    lv_group_focus_obj(guider_ui.factorytest.btn);
    lv_group_focus_next(factory_test_group);
    EXPECT_EQ(focused(), row(TEST_TYPE_FAN));
    EXPECT_TRUE(status_has(cs.version_status, STATUS_OK));
    EXPECT_TRUE(status_has(cs.temperature_sensor_status, STATUS_OK));
    EXPECT_TRUE(status_has(cs.vat_temperature_sensor_status, STATUS_OK));
    EXPECT_TRUE(status_has(cs.usb_status, STATUS_OK));
    // Passes through the default of FakeIfaces, where the link is running.
    EXPECT_TRUE(status_has(cs.LAN_status, STATUS_OK));
    // Testing and nothing else: the fan item is under way but has no result yet.
    EXPECT_EQ(byte_of(cs.fan_status), T);
    EXPECT_TRUE(arrives(self_test(0), {1}));
}

TEST_F(FactoryItems, ManualClickStartsTheRowOnlyInManualMode) {
    usb_status = eUSB_ON;
    lv_event_send(row(TEST_TYPE_USB), LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(focused(), row(TEST_TYPE_USB));
    EXPECT_TRUE(status_has(cs.usb_status, STATUS_OK));
    set_mode(FACTORY_MODE_PCBA, true);
    // In an automatic run the click must neither move the focus nor start the row, so the LAN byte
    // stays 0.
    lv_event_send(row(TEST_TYPE_LAN), LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(focused(), row(TEST_TYPE_USB));
    EXPECT_EQ(byte_of(cs.LAN_status), 0);
}

// --- Static pressure ---

struct StaticCase {
    const char *name;
    float r[4];
    bool ok;
};
class FactoryStaticPressure : public FactoryItems,
                              public ::testing::WithParamInterface<StaticCase> {};

TEST_P(FactoryStaticPressure, JudgedOnTheSecondTick) {
    const StaticCase &c = GetParam();
    // NAN equals nothing, so the wait below cannot be met by readings from before, not even in the
    // row that expects zeros.
    for (auto &p : devState.mcu_pressure) p = NAN;
    readings(c.r[0], c.r[1], c.r[2], c.r[3]);
    start(TEST_TYPE_STATIC_PRESSURE);
    // The first tick asks the board. The answer comes in real time, which run_ms() does not wait
    // for, hence the wait before the second tick judges.
    run_ms(500);
    ASSERT_TRUE(readings_arrived(c.r[0], c.r[1], c.r[2], c.r[3]));
    EXPECT_EQ(byte_of(cs.static_pressure), T);
    run_ms(500);
    EXPECT_EQ(byte_of(cs.static_pressure), c.ok ? OK : NG);
    EXPECT_EQ(timers(), base_timers_);
}

// The limits of plus and minus 5000 belong to the good range: 5000 passes and 5000.5 fails. One
// sensor outside is enough, whichever side it is on.
INSTANTIATE_TEST_SUITE_P(Table, FactoryStaticPressure,
                         ::testing::Values(StaticCase{"Zero", {0, 0, 0, 0}, true},
                                           StaticCase{
                                               "AtBothLimits", {5000, -5000, 5000, -5000}, true},
                                           StaticCase{"JustAbove", {0, 0, 5000.5f, 0}, false},
                                           StaticCase{"JustBelow", {-5000.5f, 0, 0, 0}, false}),
                         CaseName());

// --- Waits for a board's self-test answer ---

TEST_F(FactoryItems, AnswerEndsTheWaitSwitchesTheModeOffAndMovesOn) {
    set_mode(FACTORY_MODE_PCBA, true);
    start(TEST_TYPE_Z_LIMIT);
    ASSERT_TRUE(arrives(self_test(10), {1}));
    // Four ticks of 500 ms without an answer: the item must still be waiting.
    run_ms(2000);
    EXPECT_EQ(focused(), row(TEST_TYPE_Z_LIMIT));
    status_set_ok(cs.z_limit_status);  // as the board's answer marks it
    run_ms(500);
    EXPECT_EQ(focused(), row(TEST_TYPE_PRESSURE_SENSOR));
    EXPECT_TRUE(arrives(self_test(10), {0}));
    // The whole byte is compared, so the testing bit must be gone as well.
    EXPECT_EQ(byte_of(cs.z_limit_status), OK);
}

// A wait ends on its eleventh tick, after 5500 ms. The run goes on, but the byte stays at testing:
// silence is neither a pass nor a failure here.
TEST_F(FactoryItems, NoAnswerLeavesTestingAfterElevenTicks) {
    set_mode(FACTORY_MODE_PCBA, true);
    start(TEST_TYPE_Z_LIMIT);
    run_ms(5000);  // ten ticks
    EXPECT_EQ(focused(), row(TEST_TYPE_Z_LIMIT));
    run_ms(500);
    EXPECT_NE(focused(), row(TEST_TYPE_Z_LIMIT));
    EXPECT_EQ(byte_of(cs.z_limit_status), T);
    EXPECT_TRUE(arrives(self_test(10), {0}));
}

// The first wait starts at 0 and ends at 5500 ms. The second starts at 3000 and is due at 8500, so
// at 8000, its tenth tick, it must still run. A shared counter would end both at the same time.
TEST_F(FactoryItems, TwoWaitsKeepTheirOwnCounters) {
    start(TEST_TYPE_Z_LIMIT);
    run_ms(3000);
    start(TEST_TYPE_MOTOR);
    ASSERT_TRUE(arrives(self_test(2), {1}));
    EXPECT_EQ(timers(), base_timers_ + 2);
    run_ms(2500);  // the first wait's eleventh tick
    ASSERT_TRUE(arrives(self_test(10), {0}));
    // One command is the start; a second would be the switch-off.
    EXPECT_TRUE(sent(self_test(2)).size() == 1) << "the second wait ended with the first";
    EXPECT_EQ(timers(), base_timers_ + 1);
    run_ms(2500);
    EXPECT_EQ(timers(), base_timers_ + 1);
    run_ms(500);
    EXPECT_TRUE(arrives(self_test(2), {0}));
    EXPECT_EQ(timers(), base_timers_);
}

// Unlike the Z limit, a sensor that gave no answer does not stay at testing. When the wait runs
// out, sensors 1 to 3 turn to NG, while sensor 0 keeps the OK it already had.
TEST_F(FactoryItems, PcbaPressureWithAMissingSensorFailsAllTestingSensors) {
    set_mode(FACTORY_MODE_PCBA, true);
    start(TEST_TYPE_PRESSURE_SENSOR);
    ASSERT_TRUE(arrives(self_test(12), {1}));
    status_set_ok(cs.pressure_sensor_status[0]);
    // Eleven ticks of 500 ms, the full length of a wait.
    run_ms(5500);
    EXPECT_EQ(byte_of(cs.pressure_sensor_status[0]), OK);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(byte_of(cs.pressure_sensor_status[i]), NG | SHOWN);
    EXPECT_EQ(focused(), row(TEST_TYPE_STATUS_LIGHT));
    EXPECT_TRUE(arrives(self_test(12), {0}));
}

TEST_F(FactoryItems, HeaterAnswerFillsTheFlagsAndABrokenHeaterFailsItsAirItem) {
    start(TEST_TYPE_HEATER);
    ASSERT_TRUE(arrives(self_test(6), {1}));
    status[0] = 1;                             // vat
    status[1] = 0;                             // right air heater
    status[2] = 1;                             // left air heater
    status_set_shown(cs.heater_status, true);  // answered, and the panel showed it
    run_ms(500);
    EXPECT_TRUE(cs.heater_ok[0]);
    EXPECT_FALSE(cs.heater_ok[1]);
    // The label lists left, right and vat, which is the flags read backwards: index 2, 1, 0. With
    // 1, 0, 1 in status the middle entry is the NG.
    EXPECT_TRUE(cs.heater_ok[2]);
    EXPECT_STREQ(lv_label_get_text(guider_ui.factorytest.heatertest_info),
                 "左加热:OK 右加热:NG 料槽:OK");
    EXPECT_TRUE(arrives(self_test(6), {0}));

    // The second half builds on the first: heater_ok[1] is false now, so the right air item fails
    // without a box. The focus stays on its row even though the run is automatic.
    set_mode(FACTORY_MODE_PCBA, true);
    start(TEST_TYPE_HEATER_AIR_RIGHT);
    EXPECT_EQ(byte_of(cs.heater_air_right_status), NG | SHOWN);
    EXPECT_EQ(focused(), row(TEST_TYPE_HEATER_AIR_RIGHT));
    EXPECT_EQ(open_boxes(), 0);
}

// --- Air heaters: heating never outlives the item ---

TEST_F(FactoryItems, AirHeaterAnswerSwitchesHeatingOffInAnyMode) {
    // Without this flag the item would fail at once and heat nothing, as the test above shows.
    cs.heater_ok[2] = true;
    set_mode(FACTORY_MODE_PCBA, true);
    start(TEST_TYPE_HEATER_AIR_LEFT);
    ASSERT_TRUE(arrives(kHeatSw, {1, 1}));
    int slot = box_titled("左侧加热风扇");
    ASSERT_GE(slot, 0);
    // The right button is the pass answer and the left one the failure, in all the boxes of these
    // tests that have both.
    click(guider_ui.msgbox[slot].btn_right);
    EXPECT_EQ(byte_of(cs.heater_air_left_status), OK);
    // The run goes on to the next row, but heating must be off whether or not there is one.
    EXPECT_TRUE(arrives(kHeatSw, {0, 0}));
    EXPECT_EQ(focused(), row(TEST_TYPE_HEATER_AIR_RIGHT));
}

TEST_F(FactoryItems, StoppingTheRunSwitchesHeatingOffWithTheBoxStillOpen) {
    cs.heater_ok[1] = true;
    set_mode(FACTORY_MODE_PCBA, true);
    start(TEST_TYPE_HEATER_AIR_RIGHT);
    ASSERT_TRUE(arrives(kHeatSw, {1, 1}));
    // Stopping changes the flags alone; nobody answers the box. The item's own timer has to notice
    // and switch the heater off within the 400 ms below.
    factory_test_flag.fetch_and(~FACTORY_RUNNING);
    factory_test_flag.fetch_or(FACTORY_STOPPED | FACTORY_MANUAL);
    run_ms(400);
    EXPECT_TRUE(arrives(kHeatSw, {0, 0}));
    EXPECT_GE(box_titled("右侧加热风扇"), 0);
    EXPECT_EQ(timers(), base_timers_);
}

// --- Full-mode pressure press order ---

TEST_F(FactoryItems, FullPressurePassesOnlyInPressOrder) {
    set_mode(FACTORY_MODE_FULL, true);
    // Starts from zeros, so that no old reading counts as a press before the first one is made.
    for (auto &p : devState.mcu_pressure) p = 0;
    readings(0, 0, 0, 0);
    start(TEST_TYPE_PRESSURE_SENSOR);
    int slot = box_titled("压力传感器");
    ASSERT_GE(slot, 0);
    // The pass button stays locked until the sensors have been pressed, so the item cannot be
    // passed by a click alone.
    EXPECT_TRUE(lv_obj_has_state(guider_ui.msgbox[slot].btn_right, LV_STATE_DISABLED));
    lv_obj_t **sq = guider_ui.factorytest.pressure_msgbox_show;
    // Loads one sensor with 1500 and the others with 0, then runs two ticks: the first asks for
    // the readings, the second judges them. The wait between them is needed because the board
    // answers in real time. A failed ASSERT leaves the lambda, not the test.
    auto press = [&](int sensor) {
        float r[4] = {0, 0, 0, 0};
        r[sensor] = 1500;
        readings(r[0], r[1], r[2], r[3]);
        run_ms(500);  // asks
        ASSERT_TRUE(readings_arrived(r[0], r[1], r[2], r[3]));
        run_ms(500);  // judges
    };
    // Sensor 2 is out of turn, so its square stays disabled and is not marked. The order that
    // counts is 0, 1, 2, 3; when sensor 2 comes again after 0 and 1, the same press is accepted.
    press(2);
    EXPECT_TRUE(lv_obj_has_state(sq[2], LV_STATE_DISABLED));
    EXPECT_FALSE(lv_obj_has_state(sq[2], LV_STATE_HOVERED));
    press(0);
    EXPECT_TRUE(lv_obj_has_state(sq[0], LV_STATE_HOVERED));
    press(1);
    EXPECT_TRUE(lv_obj_has_state(sq[1], LV_STATE_HOVERED));
    press(2);
    EXPECT_TRUE(lv_obj_has_state(sq[2], LV_STATE_HOVERED));
    EXPECT_FALSE(lv_obj_has_state(sq[2], LV_STATE_DISABLED));
    // Three of four are done, and the result is still open.
    EXPECT_TRUE(status_has(cs.full_pressure_sensor_status, STATUS_TESTING));
    // The last press closes the box, sets the result and moves on without a click on the pass
    // button.
    press(3);
    EXPECT_EQ(box_titled("压力传感器"), -1);
    EXPECT_EQ(byte_of(cs.full_pressure_sensor_status), OK);
    EXPECT_EQ(focused(), row(TEST_TYPE_STATUS_LIGHT));
    // The squares went with the box, so pointers to them must not remain.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sq[i], nullptr);
    EXPECT_EQ(byte_of(cs.pressure_sensor_status[0]), 0) << "the board's result is kept";
}

// --- Screen and touch ---

TEST_F(FactoryItems, FourCornerTapsPassAndTheColourLayerRunsThreeSeconds) {
    set_mode(FACTORY_MODE_PCBA, true);
    start(TEST_TYPE_SCREEN_AND_TOUCH);
    int slot = box_titled("屏幕与触控");
    ASSERT_GE(slot, 0);
    lv_obj_t *shade = guider_ui.msgbox[slot].box_shade;
    EXPECT_TRUE(lv_obj_has_state(guider_ui.msgbox[slot].btn_right, LV_STATE_DISABLED));
    lv_obj_t *top = lv_layer_top();
    // Index -1 is the newest child of the top layer, which is the colour layer lying over the box.
    lv_obj_t *layer = lv_obj_get_child(top, -1);
    ASSERT_NE(layer, shade);
    auto colour = [&] { return lv_color_to32(lv_obj_get_style_bg_color(layer, LV_PART_MAIN)); };
    // The mask cuts the alpha byte off, leaving red, green and blue; the layer starts in red.
    EXPECT_EQ(colour() & 0xFFFFFF, 0xFF0000u);

    std::vector<lv_obj_t *> corners;
    // The children of the shade are the box and the four corner fields, so leaving out the box
    // gives the corners.
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(shade); ++i)
        if (lv_obj_get_child(shade, int32_t(i)) != guider_ui.msgbox[slot].box)
            corners.push_back(lv_obj_get_child(shade, int32_t(i)));
    ASSERT_EQ(corners.size(), 4u);
    // Three corners are not enough: the box must stay and the byte must stay at testing.
    for (int i = 0; i < 3; ++i) click(corners[size_t(i)]);
    EXPECT_EQ(guider_ui.msgbox[slot].box_shade, shade);
    EXPECT_EQ(byte_of(cs.screen_touch_status), T);

    // The three clicks ran 20 ms each, so 940 ms more brings the clock to the first colour change
    // at 1000 ms.
    run_ms(1000 - 60);
    EXPECT_EQ(colour() & 0xFFFFFF, 0x00FF00u);
    run_ms(1000);
    EXPECT_EQ(colour() & 0xFFFFFF, 0x0000FFu);
    // Counted while the blue is still showing; one second later the layer deletes itself and the
    // count drops by one.
    int children = int(lv_obj_get_child_cnt(top));
    run_ms(1000);
    EXPECT_EQ(int(lv_obj_get_child_cnt(top)), children - 1);

    click(corners[3]);
    EXPECT_EQ(guider_ui.msgbox[slot].box_shade, nullptr);
    EXPECT_EQ(byte_of(cs.screen_touch_status), OK);
    EXPECT_EQ(focused(), row(TEST_TYPE_HEATER_AIR_LEFT));
    EXPECT_EQ(timers(), base_timers_);
}

// --- Full-mode run: the motor's answer comes with the beeper ---

TEST_F(FactoryItems, FullRunMovesOnFromTheMotorAndAsksForItBeforeTheBeeper) {
    set_mode(FACTORY_MODE_FULL, true);
    // Starts as true, as it would after an earlier homing, so the item begins with a stale flag.
    leveling_reset_done = true;
    start(TEST_TYPE_MOTOR);
    // In a full automatic run the motor item does not hold up the others: no box opens, the focus
    // goes on, and the testing bit alone remembers that an answer is still owed.
    EXPECT_NE(focused(), row(TEST_TYPE_MOTOR));
    EXPECT_EQ(box_titled("马达状态"), -1);
    EXPECT_EQ(byte_of(cs.full_motor_status), T);
    EXPECT_TRUE(arrives(kAxisReset, {1, 0, 0}));
    ASSERT_TRUE(wait_until([] { return leveling_reset_done.load(); }, 60000));  // homed
    run_ms(1000);
    // An empty payload matches any relative move; the number of moves is what counts here.
    EXPECT_TRUE(arrives(kMoveRel, {}));
    // Time for several more ticks, in which the move must not be repeated.
    run_ms(2000);
    EXPECT_EQ(sent(kMoveRel).size(), 1u) << "one 50 mm move up after homing";
    // Ends the first part with its items and boxes, so that the second starts with free slots and
    // a clean focus.
    close_panel();
    build_panel();

    set_mode(FACTORY_MODE_FULL, true);
    // Puts back the mark that the motor item leaves behind in a run; the beeper item goes by it
    // when it asks for the motor as well.
    status_mark_testing(cs.full_motor_status);
    start(TEST_TYPE_BEEPER);
    int motor = box_titled("马达状态"), beeper = box_titled("蜂鸣器");
    ASSERT_GE(motor, 0);
    ASSERT_GE(beeper, 0);
    EXPECT_LT(motor, beeper) << "the motor box opens first";
    // Set by the beeper item. The start button reads this bit when it next gets the focus and ends
    // the run.
    EXPECT_TRUE(factory_test_flag.load() & FACTORY_LAST_ITEM);
    EXPECT_EQ(byte_of(cs.beeper_status), T);
    click(guider_ui.msgbox[beeper].btn_right);
    EXPECT_EQ(byte_of(cs.beeper_status), OK);
    EXPECT_TRUE(factory_test_flag.load() & FACTORY_MANUAL) << "the run ended on the start button";
    // The motor box can still be answered after the run has ended, and its result is stored.
    click(guider_ui.msgbox[motor].btn_left);
    EXPECT_EQ(byte_of(cs.full_motor_status), NG);
}

TEST_F(FactoryItems, FullCurrentWithASavedOkPassesWithoutABox) {
    set_mode(FACTORY_MODE_FULL, true);
    // An OK that is already there, as a loaded result would leave it.
    status_set_shown(cs.current, true);
    start(TEST_TYPE_CURRENT);
    EXPECT_EQ(box_titled("电流"), -1);
    EXPECT_EQ(byte_of(cs.current), OK | SHOWN);
    // The item passes itself and hands on to the air filter, whose box is then open. The shown bit
    // stays as it was.
    EXPECT_EQ(focused(), row(TEST_TYPE_AIR_FILTER));
    EXPECT_GE(box_titled("空气过滤器"), 0);
}

TEST_F(FactoryItems, FullLightAnswerRestoresFansAndChamberLight) {
    set_mode(FACTORY_MODE_FULL, false);
    // Fans on and light off; the first two payload bytes at the end, 1 and 0, must give exactly
    // this back.
    fan_state = 1;
    light_state = 0;
    start(TEST_TYPE_LIGHT);
    ASSERT_TRUE(arrives(kFanLight, {0, 1, 0}));
    int slot = box_titled("灯光");
    ASSERT_GE(slot, 0);
    // The failure button is used on purpose: the state has to be restored after a bad answer too.
    click(guider_ui.msgbox[slot].btn_left);
    EXPECT_EQ(byte_of(cs.full_light_status), NG);
    // Waits for the second command, as the first is the one that the start of the item sent.
    EXPECT_EQ(last(kFanLight, 2), (std::vector<uint8_t>{1, 0, 1, 0}));
}

TEST_F(FactoryItems, TheLcdAnswerSwitchesTheChamberLightOffThroughItsOneSwitch) {
    ui_light_set(true);
    // Switching the light on also arms its auto-off timer. If the item cleared light_state
    // directly, that timer would stay armed.
    ASSERT_NE(light_on_timer, nullptr);
    start(TEST_TYPE_LCD);
    int slot = box_titled("LCD 状态");
    ASSERT_GE(slot, 0);
    click(guider_ui.msgbox[slot].btn_right);
    EXPECT_EQ(light_state, 0);
    EXPECT_EQ(light_on_timer, nullptr) << "an auto-off left to switch off a light that is off";
    EXPECT_EQ(last(kFanLight, 2), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// --- The LCD item never holds the UI thread on the FPGA ---

// The UV switch commands in order, with their arrival (steady ms).
std::vector<std::pair<int, uint64_t>> uv_frames(BoardSim &b) {
    // Takes the first payload byte, 1 for on and 0 for off, together with the board's time of
    // receipt, so that tests can compare it with the time of an image.
    std::vector<std::pair<int, uint64_t>> out;
    for (const SimFrame &f : b.received())
        if (f.channel() == kExposureSw.ch && f.group() == kExposureSw.group &&
            f.sub() == kExposureSw.sub && f.kind() != 0xFF)
            out.emplace_back(f.payload()[0], f.ms);
    return out;
}

TEST_F(FactoryItems, TheLcdItemOpensItsBoxWhileTheFpgaIsHeldAndLightsOnlyAfterTheWhiteImage) {
    {
        // Blocks the FPGA for the length of this scope. The checks inside show that the item is
        // fully open although no image can get through.
        FpgaHold hold;
        start(TEST_TYPE_LCD);
        // Still holding means that start() came back without waiting for the FPGA to be free.
        EXPECT_TRUE(hold.holding()) << "the item waited for the FPGA on the UI thread";
        EXPECT_GE(box_titled("LCD 状态"), 0);
        EXPECT_EQ(byte_of(cs.lcd_status), T);
        EXPECT_TRUE(fpga_->patterns().empty());
    }
    // The light may come on only after the hold ends and the white image is through.
    ASSERT_TRUE(arrives(kExposureSw, {1}));
    auto patterns = fpga_->patterns();
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0].kind, FpgaPattern::WHITE);
    auto uv = uv_frames(*board_);
    ASSERT_FALSE(uv.empty());
    EXPECT_EQ(uv.back().first, 1);
    // The board stores whole milliseconds and the FPGA microseconds. A light command at 12.7 ms is
    // stored as 12; with the image at 12400 us, 12000 would look too early, while 13 * 1000 does
    // not.
    EXPECT_GE((uv.back().second + 1) * 1000, patterns[0].us) << "the light came before the image";
}

TEST_F(FactoryItems, AnAnswerWhileTheWhiteImageIsOnItsWayReturnsAtOnceAndNoLightFollows) {
    {
        FpgaHold hold;
        start(TEST_TYPE_LCD);
        int slot = box_titled("LCD 状态");
        ASSERT_GE(slot, 0);
        // The answer arrives while the white image is still stuck behind the hold.
        click(guider_ui.msgbox[slot].btn_right);
        EXPECT_TRUE(hold.holding()) << "the answer waited for the FPGA on the UI thread";
        EXPECT_EQ(byte_of(cs.lcd_status), OK);
        // The off command goes to the board, not to the FPGA, so it gets through during the hold.
        EXPECT_TRUE(arrives(kExposureSw, {0}));
        EXPECT_TRUE(arrives(kFanLight, {0, 0, 0}));
    }
    ASSERT_TRUE(wait_until([&] { return fpga_->patterns().size() >= 2; }, 20000));
    // Waits for the worker to finish as well, so that an extra image or a late light command would
    // have shown up before the checks.
    ASSERT_TRUE(wait_until([] { return !fpga_worker_busy(); }, 20000));
    auto patterns = fpga_->patterns();
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].kind, FpgaPattern::WHITE);
    EXPECT_EQ(patterns[1].kind, FpgaPattern::BLACK) << "the black image follows the white one";
    for (const auto &f : uv_frames(*board_)) EXPECT_EQ(f.first, 0) << "the light came on";
}

TEST_F(FactoryItems, ClosingWhileTheFpgaIsHeldReturnsAtOnceWithTheLightOffAndBlanksAfter) {
    start(TEST_TYPE_LCD);
    ASSERT_TRUE(arrives(kExposureSw, {1}));
    // The white image must be finished before the hold begins, so that what gets stuck below is
    // the black one alone.
    ASSERT_TRUE(wait_until([] { return !fpga_worker_busy(); }, 20000));
    {
        FpgaHold hold;
        close_panel();
        EXPECT_TRUE(hold.holding()) << "closing waited for the FPGA on the UI thread";
        EXPECT_EQ(open_boxes(), 0);
        // The light has to be off while the FPGA is still blocked: the list is fetched again until
        // its last entry is a 0.
        auto uv = uv_frames(*board_);
        EXPECT_TRUE(wait_until(
            [&] {
                uv = uv_frames(*board_);
                return !uv.empty() && uv.back().first == 0;
            },
            5000));
        // Still the white image alone; the black one is waiting and follows when the scope ends.
        EXPECT_EQ(fpga_->patterns().size(), 1u);
    }
    ASSERT_TRUE(wait_until([&] { return fpga_->patterns().size() >= 2; }, 20000));
    EXPECT_EQ(fpga_->patterns().back().kind, FpgaPattern::BLACK);
}

// --- Refused boxes ---

struct RefusedCase {
    // The byte that has to turn to NG depends on the mode: the rows for a full run name the full_
    // byte where the item has one.
    const char *name;
    test_type_t type;
    uint32_t mode;
    status_byte_t *byte;
};
class FactoryBoxRefused : public FactoryItems, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FactoryBoxRefused, FailsAndMovesOn) {
    const RefusedCase &c = GetParam();
    // The air heater and camera items would fail without these before they asked for a box, and
    // the refusal would go untested.
    cs.heater_ok[1] = cs.heater_ok[2] = true;
    cam.flags.fetch_or(CAM_OPEN);
    // Takes all the slots. The returned index is checked, so the loop proves that they were free
    // before and are full afterwards.
    for (int i = 0; i < UI_MSGBOX_SLOTS; ++i) {
        std::string info = "taken " + std::to_string(i);
        ASSERT_EQ(message_box_create("x", info.c_str(), nullptr, "OK", nullptr, nullptr, nullptr,
                                     nullptr, nullptr),
                  i);
    }
    set_mode(c.mode, true);
    start(c.type);
    EXPECT_TRUE(status_has(*c.byte, STATUS_NG));
    // A refused box can bring no answer, so a testing bit left standing would keep the item open
    // for good.
    EXPECT_FALSE(status_has(*c.byte, STATUS_TESTING));
    EXPECT_NE(focused(), row(c.type));
    // Matters for the camera view: its preview must not run without a box to show it in.
    EXPECT_EQ(capture_flags.load() & CAPTURE_HW_PREVIEW, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FactoryBoxRefused,
    ::testing::Values(
        RefusedCase{"FullLight", TEST_TYPE_LIGHT, FACTORY_MODE_FULL, &cs.full_light_status},
        RefusedCase{"FullFan", TEST_TYPE_FAN, FACTORY_MODE_FULL, &cs.full_fan_status},
        RefusedCase{"LeftAirHeater", TEST_TYPE_HEATER_AIR_LEFT, FACTORY_MODE_PCBA,
                    &cs.heater_air_left_status},
        RefusedCase{"RightAirHeater", TEST_TYPE_HEATER_AIR_RIGHT, FACTORY_MODE_PCBA,
                    &cs.heater_air_right_status},
        RefusedCase{"FullPressure", TEST_TYPE_PRESSURE_SENSOR, FACTORY_MODE_FULL,
                    &cs.full_pressure_sensor_status},
        RefusedCase{"ScreenAndTouch", TEST_TYPE_SCREEN_AND_TOUCH, FACTORY_MODE_PCBA,
                    &cs.screen_touch_status},
        RefusedCase{"Lcd", TEST_TYPE_LCD, FACTORY_MODE_PCBA, &cs.lcd_status},
        RefusedCase{"StatusLight", TEST_TYPE_STATUS_LIGHT, FACTORY_MODE_PCBA,
                    &cs.status_light_status},
        RefusedCase{"CameraView", TEST_TYPE_CAMERA_SHOW, FACTORY_MODE_PCBA, &cs.camera_show_status},
        RefusedCase{"AirFilter", TEST_TYPE_AIR_FILTER, FACTORY_MODE_PCBA, &cs.air_filter},
        RefusedCase{"Beeper", TEST_TYPE_BEEPER, FACTORY_MODE_PCBA, &cs.beeper_status}),
    CaseName());

TEST_F(FactoryItems, RefusedBoxesSwitchNothingOn) {
    // Permits heating, so that a missing heat command is down to the refused box and not to a
    // failed heater.
    cs.heater_ok[2] = true;
    for (int i = 0; i < UI_MSGBOX_SLOTS; ++i) {
        std::string info = "taken " + std::to_string(i);
        message_box_create("x", info.c_str(), nullptr, "OK", nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    }
    start(TEST_TYPE_HEATER_AIR_LEFT);
    start(TEST_TYPE_LCD);
    start(TEST_TYPE_STATUS_LIGHT);
    // The status light goes back to white; anchored on it, nothing else went out before.
    ASSERT_TRUE(arrives(kLedMode, {2, 0}));
    // Off commands are allowed; with no command at all, the loop has nothing to object to.
    for (const auto &p : sent(kExposureSw)) EXPECT_EQ(p[0], 0) << "the light was never on";
    for (const auto &p : sent(kHeatSw)) EXPECT_EQ(p[0], 0) << "no heating switched on";
    // Either no image was asked for or the last one is black, so the screen is not left white.
    EXPECT_TRUE(fpga_->patterns().empty() || fpga_->patterns().back().kind == FpgaPattern::BLACK);
}

// --- Status light ---

TEST_F(FactoryItems, StatusLightChaseSendsTheStepsAndEndsWhite) {
    start(TEST_TYPE_STATUS_LIGHT);
    ASSERT_TRUE(arrives(kLedMode, {0, 0}));
    // The chase takes one step every 150 ms, so three steps must be out after this.
    run_ms(150 * 3);
    ASSERT_TRUE(arrives(kLedSet, {}, 3));
    auto frames = sent(kLedSet);
    // Read in groups of three bytes, step n fills the first n groups and then the middle byte of
    // the next one. Step 0 sets byte 1 alone; step 2 fills bytes 0 to 5 and sets byte 7, which is
    // 2 * 3 + 1.
    std::vector<uint8_t> step0(36, 0), step2(36, 0);
    step0[1] = 0xFF;
    for (int i = 0; i < 6; ++i) step2[size_t(i)] = 0xFF;
    step2[7] = 0xFF;
    EXPECT_EQ(frames[0], step0);
    EXPECT_EQ(frames[2], step2);
    int slot = box_titled("状态灯");
    ASSERT_GE(slot, 0);
    click(guider_ui.msgbox[slot].btn_right);
    // One more step time, so that a chase that went on after the answer would show up.
    run_ms(150);
    EXPECT_TRUE(arrives(kLedMode, {2, 0}));
    EXPECT_EQ(byte_of(cs.status_light_status), OK);
    EXPECT_EQ(timers(), base_timers_);
}

// --- Closing mid-item ---

TEST_F(FactoryItems, ClosingMidItemLeavesNothingRunning) {
    // This flag and the camera bit let the heater and camera items really start, so that there is
    // something to close.
    cs.heater_ok[2] = true;
    cam.flags.fetch_or(CAM_OPEN);
    start(TEST_TYPE_HEATER_AIR_LEFT);
    start(TEST_TYPE_LCD);
    start(TEST_TYPE_CAMERA_SHOW);
    start(TEST_TYPE_STATUS_LIGHT);
    start(TEST_TYPE_SCREEN_AND_TOUCH);
    start(TEST_TYPE_Z_LIMIT);
    start(TEST_TYPE_STATIC_PRESSURE);
    // In manual mode earlier items stay open when the next one starts. The motor is started in
    // full mode, where it has its own timer work to leave behind.
    set_mode(FACTORY_MODE_FULL, false);
    start(TEST_TYPE_MOTOR);
    // The air heater, LCD, camera view, status light and touch items have a box each; the Z limit,
    // the static pressure and the motor have none at this point.
    EXPECT_EQ(open_boxes(), 5);
    EXPECT_TRUE(capture_flags.load() & CAPTURE_HW_PREVIEW);
    ASSERT_TRUE(arrives(kExposureSw, {1}));
    run_ms(300);

    // Just 300 ms have run, so the colour layer of the touch item, which lasts three seconds, is
    // still there. With the five boxes that makes the six children that must go.
    uint32_t top_children = lv_obj_get_child_cnt(lv_layer_top());
    close_panel();
    EXPECT_EQ(timers(), base_timers_);
    EXPECT_EQ(open_boxes(), 0);
    EXPECT_EQ(lv_obj_get_child_cnt(lv_layer_top()), top_children - 6) << "boxes and colour";
    EXPECT_EQ(capture_flags.load() & CAPTURE_HW_PREVIEW, 0u);
    EXPECT_EQ(cam.target_type.load(), TYPE_MJPEG);
    // The heaters and the status light are left to the panel's closing and its let-go.
    EXPECT_TRUE(arrives(kExposureSw, {0}));
    // The Z limit wait was cut off by the closing, and its self-test mode must be switched off all
    // the same.
    EXPECT_TRUE(arrives(self_test(10), {0}));
    // The white image of the LCD item, then the closing's black from the FPGA worker.
    ASSERT_TRUE(wait_until([&] { return fpga_->patterns().size() >= 2; }, 60000));
    EXPECT_EQ(fpga_->patterns().back().kind, FpgaPattern::BLACK);
    // Longer than most waits had left, so a callback that starts a new timer after the closing
    // would be noticed.
    run_ms(5000);
    EXPECT_EQ(timers(), base_timers_);
}

}  // namespace
