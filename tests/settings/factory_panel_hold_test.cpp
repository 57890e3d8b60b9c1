// The factory panel as the holder of the printer, in process against the board and FPGA
// simulators: it holds the printer from its opening, is not opened while another holds it, and
// however it closes (Back, its screen deleted, the program's exit, a board error) with whatever
// its items left running (the LCD lit, the plate moving, heaters or fans on, the mask being
// written) the hardware is put back, the chamber light and the configured status light restored,
// and the printer let go.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "calibration/chamber_light.h"
#include "calibration/overpressure_notice.h"
#include "core/config.h"
#include "lib/frame_socket.h"
#include "lib/w25q_model.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_events.h"
#include "machine/board/board_replies.h"  // devState
#include "platform/spi_link.h"
#include "platform/usb_stick.h"
#include "printing/machine_boxes.h"
#include "settings/factory_panel.h"
#include "settings/factory_test.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
// Its last check is an unbraced EXPECT under an if, which GCC warns about.
#include "support/hardware_put_back.h"
#include "support/test_screens.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/shared_styles.h"

namespace {

// Only bounds a run that went wrong: every wait ends on its condition.
constexpr int kLimitMs = 120000;
// Moves and homing report their end only after this: the plate is still moving at the close.
constexpr int kSlowReportsMs = 600000;
constexpr char kMask[] = "/vendor/udisk_sdb1/factorytest/fpga_gray_kq9tz.bin";

class FactoryPanelHold : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims(kSlowReportsMs);
        start_engine();
        ui([] {
            ui_shared_styles_init();
            register_test_screens();
            ui_LoadScreen(SCREEN_MAINPAGE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        });
        devState.homingCpt[0] = 1;
        factory_test_flag = 0;
        fpga_->clear_patterns();
        boards_->clear_received();
    }
    void TearDown() override {
        ui([] {
            if (guider_ui.factorytest.main_shade) destroy_factorytest_ui();
            // A light left on keeps its auto-off timer, which goes with this toolkit.
            if (light_on_timer) lv_timer_del(light_on_timer);
            light_on_timer = nullptr;
        });
        open_flash();
        EXPECT_TRUE(pump_until([] { return hw_owner_holder() != HW_FACTORY_TEST; }, kLimitMs))
            << log();
        if (flash_peer_) flash_peer_->stop();
        devState.homingCpt[0] = 0;
        snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "");
        pthread_mutex_lock(&Configuration_mutex);
        Config.Heater = 0;
        Config.vat_heat = 0;
        pthread_mutex_unlock(&Configuration_mutex);
        InProcessPrint::TearDown();
    }

    static ui_factorytest_t &u() { return guider_ui.factorytest; }
    static void send(lv_obj_t *o, lv_event_code_t code) {
        ui([o, code] {
            ASSERT_TRUE(o && lv_obj_is_valid(o));
            lv_event_send(o, code, nullptr);
        });
    }
    static void toggle(lv_obj_t *b) {
        ui([b] {
            if (lv_obj_has_state(b, LV_STATE_CHECKED))
                lv_obj_clear_state(b, LV_STATE_CHECKED);
            else
                lv_obj_add_state(b, LV_STATE_CHECKED);
            lv_event_send(b, LV_EVENT_VALUE_CHANGED, nullptr);
        });
    }
    // A row's item, as a tap on the row in manual mode starts it.
    static void start_item(test_type_t t) { send(u().test_obj[t].label, LV_EVENT_SHORT_CLICKED); }
    // Answers the panel's box (another test's box may still stand beside it).
    static void answer_box(bool ok) {
        ui([ok] {
            for (int i = 0; i < UI_MSGBOX_SLOTS; ++i) {
                const ui_msgbox_t &m = guider_ui.msgbox[i];
                msgbox_owner_t o;
                if (!m.box_shade || !message_box_owner(i, &o) ||
                    !(o == msgbox_owner_holder(HW_FACTORY_TEST)))
                    continue;
                lv_event_send(ok ? m.btn_right : m.btn_left, LV_EVENT_CLICKED, nullptr);
                return;
            }
            ADD_FAILURE() << "no box of the panel open";
        });
    }
    // The panel on the hardware-testing screen (a plain one here), as the program shows it.
    void open() {
        ui([this] {
            ui_LoadScreen(SCREEN_HARDWARE_TESTING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
            screen_ = test_screen[SCREEN_HARDWARE_TESTING];
            create_factorytest_ui(screen_);
        });
    }
    void back() {
        ui([] { destroy_factorytest_ui(); });
    }
    void delete_screen() {
        ui([] { ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0); });
    }
    // The program's exit as the shutdown runs it: the workers leave and are joined, the exit puts
    // the hardware back, and the UI's teardown closes the panel afterwards.
    void program_exit() {
        thread_exit_request();
        ASSERT_TRUE(pump_until([] { return worker_threads_running() == 0; }, kLimitMs)) << log();
        hw_owner_end_at_exit();
        back();
    }
    // Waits for the let-go; notes whether the mask writer still ran at that moment.
    bool wait_let_go(bool *writer_ran = nullptr) {
        return pump_until(
            [&] {
                if (hw_owner_holder() != HW_NONE) return false;
                if (writer_ran) *writer_ran = worker_threads_running("fpga mask") > 0;
                return true;
            },
            kLimitMs);
    }
    int commands(int ch, int group, int sub) { return boards_->count(ch, group, sub, 0); }
    // Commands that drive the hardware: motion, exposure, fans and light, heaters, status light.
    int driving_commands() {
        int n = 0;
        for (const SimFrame &f : boards_->received()) {
            if (f.kind() == 0xFF) continue;
            int g = f.group(), s = f.sub();
            n += g == 0x70 || g == 0x71 || g == 0x73 || (g == 0x60 && (s == 0x03 || s == 0x05));
        }
        return n;
    }

    // The configuration flash on "/dev/soft_spi"; its answers wait until `open_flash`.
    void start_gated_flash() {
        flash_.set_gate([this] { return fpga_->flash_released(); });
        flash_peer_ = std::make_unique<FrameSocket>(
            root_ + "/dev/soft_spi", [this](std::span<const uint8_t> tx) {
                std::unique_lock lock(gate_m_);
                ++flash_asked_;
                gate_cv_.wait(lock, [this] { return gate_open_; });
                lock.unlock();
                return flash_.transfer(tx);
            });
        ASSERT_EQ(flash_peer_->start(), 0);
    }
    void open_flash() {
        std::lock_guard lock(gate_m_);
        gate_open_ = true;
        gate_cv_.notify_all();
    }
    bool flash_asked() {
        std::lock_guard lock(gate_m_);
        return flash_asked_ > 0;
    }

  public:
    // What the panel may be driving when it closes.
    void nothing() {}
    void lcd_lit() {
        start_item(TEST_TYPE_LCD);
        ASSERT_TRUE(pump_until(
            [this] {
                std::vector<FpgaPattern> p = fpga_->patterns();
                return !p.empty() && p.back().kind == FpgaPattern::WHITE &&
                       commands(0, 0x71, 0x02) > 0;
            },
            kLimitMs))
            << log();
    }
    void lcd_answered() {
        lcd_lit();
        answer_box(true);
        ASSERT_TRUE(pump_until([] { return light_state == 0; }, kLimitMs));
    }
    void z_cycle() {
        toggle(u().z_test_start_btn);
        ASSERT_TRUE(pump_until([this] { return boards_->moving(); }, kLimitMs)) << log();
    }
    void motor_homing() {
        toggle(u().btn_type);
        start_item(TEST_TYPE_MOTOR);
        ASSERT_TRUE(pump_until([this] { return boards_->moving(); }, kLimitMs)) << log();
    }
    void air_heaters() {
        check_status.heater_ok[2] = true;  // the heater board found the left air heater
        start_item(TEST_TYPE_HEATER_AIR_LEFT);
        ASSERT_TRUE(pump_until([this] { return commands(1, 0x60, 0x05) > 0; }, kLimitMs));
    }
    void fans_item() {
        toggle(u().btn_type);
        int before = commands(0, 0x60, 0x03);
        start_item(TEST_TYPE_FAN);
        ASSERT_TRUE(pump_until([&] { return commands(0, 0x60, 0x03) > before; }, kLimitMs));
    }

  protected:
    lv_obj_t *screen_ = nullptr;
    W25qModel flash_;
    std::unique_ptr<FrameSocket> flash_peer_;
    std::mutex gate_m_;
    std::condition_variable gate_cv_;
    bool gate_open_ = false;
    int flash_asked_ = 0;
};

// ---- every way the panel closes ----

enum class Close { Back, ScreenDeleted, ProgramExit, MotorFault, OverPressure };

struct CloseCase {
    const char *name;
    bool heater_switch;                 // the user's heater switch
    int fans;                           // the fans before the panel
    bool light;                         // the chamber light before the panel
    int status_light;                   // the configured status light
    void (FactoryPanelHold::*drive)();  // what the panel drives when it closes
    Close close;
};

class FactoryPanelCloses : public FactoryPanelHold,
                           public ::testing::WithParamInterface<CloseCase> {
  protected:
    void SetUp() override {
        FactoryPanelHold::SetUp();
        // As the program wires it: a board error leaves the panel's screen, and its box tells
        // the user why.
        hw_owner_events.holder_stopped_by_board = ui_hw_stopped_by_board;
        board_events.motor_error_box = motor_error_box;
        board_events.overpressure_error_msgbox = overpressure_error_msgbox;
    }
    void TearDown() override {
        board_events = board_events_t{};
        hw_owner_events = hw_owner_events_t{};
        G_ThreadExitFlag = 0;
        FactoryPanelHold::TearDown();
    }
};

TEST_P(FactoryPanelCloses, PutsTheHardwareBackAndLetsGo) {
    const CloseCase &c = GetParam();
    pthread_mutex_lock(&Configuration_mutex);
    Config.Heater = c.heater_switch;
    Config.vat_heat = c.heater_switch;
    Config.Status_Light = uint8_t(c.status_light);
    pthread_mutex_unlock(&Configuration_mutex);
    ui([&c] {
        fan_state = c.fans;
        ui_light_set(c.light);
    });
    open();
    ASSERT_EQ(hw_owner_holder(), HW_FACTORY_TEST);
    (this->*c.drive)();
    if (HasFatalFailure()) return;
    switch (c.close) {
        case Close::Back:
            back();
            break;
        case Close::ScreenDeleted:
            delete_screen();
            break;
        case Close::ProgramExit:
            ASSERT_NO_FATAL_FAILURE(program_exit());
            break;
        case Close::MotorFault:
            ASSERT_TRUE(boards_->control("board-error=motor"));
            break;
        case Close::OverPressure:
            ASSERT_TRUE(boards_->control("board-error=over-pressure"));
            break;
    }
    ASSERT_TRUE(wait_let_go()) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    // At the exit no heater stays on, whatever the switch.
    const bool heaters = c.heater_switch && c.close != Close::ProgramExit;
    expect_hardware_put_back(*boards_, *fpga_, {c.fans, heaters}, c.name);
    // What happened is logged as it happened: the exit's put-back blanked the LCD.
    EXPECT_FALSE(engine_->log_has("masking LCD not blanked")) << log();
    if (c.close == Close::MotorFault || c.close == Close::OverPressure) {
        EXPECT_TRUE(engine_->log_has("[ owner ] factory test ended by the board's")) << log();
        EXPECT_NE(ui_get_current_screen_id(), SCREEN_HARDWARE_TESTING) << "the panel stayed";
        // The board's box outlives the panel it ended: the user is told why it went.
        const char *info = c.close == Close::MotorFault ? "motor_error_info" : "overpressure_info";
        bool told = false;
        ui([&] { told = message_box_find_by_info(lv_i18n_get_text(info)) >= 0; });
        EXPECT_TRUE(told) << "the board's box went with the panel\n" << log();
    }
    std::vector<uint8_t> fans = last_board_command(*boards_, 0, 0x60, 0x03);
    ASSERT_FALSE(fans.empty());
    EXPECT_EQ(fans[1], c.light ? 1 : 0) << "the chamber light not as it was";
    EXPECT_EQ(light_state, c.light ? 1 : 0);
    std::vector<uint8_t> led = last_board_command(*boards_, 0, 0x73, 0x00);
    ASSERT_FALSE(led.empty());
    EXPECT_EQ(led[0], c.status_light ? 1 : 0) << "the status light not as configured";
    EXPECT_EQ(u().main_shade, nullptr);
}

using F = FactoryPanelHold;
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryPanelCloses,
    ::testing::Values(
        CloseCase{"BackWithTheLcdLit", false, 0, false, 1, &F::lcd_lit, Close::Back},
        CloseCase{"BackAfterTheLcdTurnedTheChamberLightOff", false, 1, true, 0, &F::lcd_answered,
                  Close::Back},
        CloseCase{"BackMidZCycle", false, 0, false, 0, &F::z_cycle, Close::Back},
        CloseCase{"ScreenDeletedMidMotorHoming", false, 0, true, 2, &F::motor_homing,
                  Close::ScreenDeleted},
        CloseCase{"BackWithTheAirHeatersOnAndTheSwitchOn", true, 0, false, 0, &F::air_heaters,
                  Close::Back},
        CloseCase{"ScreenDeletedWithTheAirHeatersOnAndTheSwitchOff", false, 0, false, 1,
                  &F::air_heaters, Close::ScreenDeleted},
        CloseCase{"BackWithTheFanItemOnAndTheFansOnBefore", false, 1, false, 0, &F::fans_item,
                  Close::Back},
        CloseCase{"ScreenDeletedRightAfterOpening", true, 1, true, 1, &F::nothing,
                  Close::ScreenDeleted},
        CloseCase{"ProgramExitWithTheLcdLit", false, 0, false, 1, &F::lcd_lit, Close::ProgramExit},
        CloseCase{"ProgramExitWithTheAirHeatersOnAndTheSwitchOn", true, 0, false, 0,
                  &F::air_heaters, Close::ProgramExit},
        CloseCase{"MotorFaultWithTheLcdLit", false, 0, false, 1, &F::lcd_lit, Close::MotorFault},
        CloseCase{"OverPressureMidZCycle", false, 0, false, 0, &F::z_cycle, Close::OverPressure}),
    CaseName());

// The mask writer runs under the panel's hold: closing waits for it before the put-back.
TEST_F(FactoryPanelHold, TheMaskWriterEndsBeforeThePanelLetsGo) {
    start_gated_flash();
    snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "sdb1");
    std::filesystem::create_directories(std::filesystem::path(root_ + kMask).parent_path());
    std::ofstream(root_ + kMask, std::ios::binary) << std::string(64 * 1024, 'm');
    open();
    send(u().fpga_btn, LV_EVENT_CLICKED);
    answer_box(true);
    ASSERT_TRUE(pump_until([this] { return flash_asked(); }, kLimitMs)) << log();
    back();
    ASSERT_TRUE(wait_log("[ owner ] factory test puts the hardware back", kLimitMs)) << log();
    open_flash();
    bool writer_ran = true;
    ASSERT_TRUE(wait_let_go(&writer_ran)) << log();
    EXPECT_FALSE(writer_ran) << "let go while the mask writer still ran";
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {0, false}, "mask writer");
}

TEST_F(FactoryPanelHold, IsNotOpenedWhileAnotherHoldsThePrinter) {
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    open();
    EXPECT_EQ(u().main_shade, nullptr);
    bool box = false;
    ui([&] { box = message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()) >= 0; });
    EXPECT_TRUE(box) << "no busy box";
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(driving_commands(), 0);
    EXPECT_TRUE(fpga_->patterns().empty());
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

// The LCD item lit while the FPGA stops answering: the UV goes off at the item's end or the
// panel's close without waiting for the black image, whose transfer passes the link's limit, and
// the panel lets go.
struct HungLcdCase {
    const char *name;
    bool answered;  // the item's box answered before the panel closes
};

class FactoryLcdFpgaHung : public FactoryPanelHold,
                           public ::testing::WithParamInterface<HungLcdCase> {
  protected:
    void SetUp() override {
        FactoryPanelHold::SetUp();
        spi_link_set_limit_ms(1000);
    }
    void TearDown() override {
        fpga_->set_frozen(false);
        spi_link_set_limit_ms(0);
        FactoryPanelHold::TearDown();
    }
    bool uv_off() {
        std::vector<uint8_t> uv = last_board_command(*boards_, 0, 0x71, 0x02);
        return !uv.empty() && uv[0] == 0;
    }
};

TEST_P(FactoryLcdFpgaHung, TheUvGoesOffAndThePanelLetsGo) {
    const HungLcdCase &c = GetParam();
    open();
    ASSERT_NO_FATAL_FAILURE(lcd_lit());
    fpga_->set_frozen(true);
    if (c.answered) {
        answer_box(true);
        ASSERT_TRUE(pump_until([this] { return uv_off(); }, kLimitMs))
            << "the UV waited for the FPGA\n"
            << log();
    }
    back();
    ASSERT_TRUE(pump_until([this] { return uv_off(); }, kLimitMs)) << log();
    ASSERT_TRUE(wait_let_go()) << "held by " << hw_holder_name(hw_owner_holder()) << "\n" << log();
    EXPECT_TRUE(uv_off());
    EXPECT_TRUE(engine_->log_has("masking LCD not blanked")) << log();
    EXPECT_EQ(u().main_shade, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, FactoryLcdFpgaHung,
                         ::testing::Values(HungLcdCase{"ItemAnswered", true},
                                           HungLcdCase{"PanelClosedWithTheLcdLit", false}),
                         CaseName());

}  // namespace
