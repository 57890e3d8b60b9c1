// The connection check through the board and FPGA simulators on the program's stepped clock:
// the five rows judged from scripted board answers, the report box, Stop during the motor
// item, a silent board timing every item out, the overlay deleted mid-item, and at every end
// the machine left at rest in the simulators' command log. The printer held by a run until its
// worker has put everything back as the user had it (fans, chamber light, heater switch), and a
// start refused while something else holds it. Also the marking of the results record from the
// boards' self-test answers.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "calibration/chamber_light.h"
#include "core/config.h"
#include "core/ui_thread.h"
#include "machine/board/board_events.h"
#include "machine/board/board_replies.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "pictures.h"
#include "printing/ui_printing.h"
#include "settings/connection_check.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/hardware_put_back.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/ui_record.h"

namespace {

enum Icon { HIDDEN, CHECKING, OK, ERROR };

class ConnectionCheckRun : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims();
        start_engine();
        board_events.self_test_answer = check_status_mark_self_test;
        ui([this] {
            parent_ = lv_obj_create(nullptr);
            lv_scr_load(parent_);
            self_test_ui_creat(parent_);
        });
    }
    void TearDown() override {
        // No worker may outlive the simulators it talks to.
        if (started_) {
            EXPECT_TRUE(wait_log("worker end", 60000)) << log();
        }
        board_events = board_events_t{};
        ui([] {
            for (int i = 0; i < UI_MSGBOX_SLOTS; ++i)
                if (guider_ui.msgbox[i].box_shade && lv_obj_is_valid(guider_ui.msgbox[i].box_shade))
                    lv_obj_del(guider_ui.msgbox[i].box_shade);
            self_test_ui_del();
        });
        InProcessPrint::TearDown();
    }

    void press_start() {
        started_ = true;
        ui([] {
            lv_obj_add_state(self_ui.btn_start, LV_STATE_CHECKED);
            lv_event_send(self_ui.btn_start, LV_EVENT_VALUE_CHANGED, nullptr);
        });
    }
    static void press_stop() {
        ui([] {
            lv_obj_clear_state(self_ui.btn_start, LV_STATE_CHECKED);
            lv_event_send(self_ui.btn_start, LV_EVENT_VALUE_CHANGED, nullptr);
        });
    }
    bool wait_log(const std::string &text, int ms, int step_ms = 10) {
        return pump_until([&] { return log().find(text) != std::string::npos; }, ms, step_ms);
    }
    void run_to_end() {
        press_start();
        ASSERT_TRUE(wait_log("worker end", 60000)) << log();
        settle();
    }
    // The last steps of a run (the toolkit's timers) and the frames on their way to the board.
    void settle() {
        run_program_ms(200);
        ASSERT_TRUE(board_caught_up()) << log();
    }
    static Icon icon(int row) {
        Icon out = HIDDEN;
        ui([&] {
            lv_obj_t *img = self_ui.btn_target[row].btn_target_img;
            if (lv_obj_has_flag(img, LV_OBJ_FLAG_HIDDEN)) return;
            const void *src = lv_img_get_src(img);
            out = src == &icon_status_ok ? OK : src == &icon_status_error ? ERROR : CHECKING;
        });
        return out;
    }
    static std::vector<Icon> icons() {
        std::vector<Icon> out;
        for (int i = 0; i < 5; ++i) out.push_back(icon(i));
        return out;
    }
    static bool start_usable() {
        bool usable = false;
        ui([&] {
            usable = lv_obj_has_flag(self_ui.btn_start, LV_OBJ_FLAG_CLICKABLE) &&
                     !lv_obj_has_state(self_ui.btn_start, LV_STATE_CHECKED) &&
                     std::string(lv_label_get_text(self_ui.btn_start_label)) ==
                         lv_i18n_get_text("Start");
        });
        return usable;
    }
    static int box_with(const char *info_id) {
        int slot = -1;
        ui([&] { slot = message_box_find_by_info(lv_i18n_get_text(info_id)); });
        return slot;
    }
    static std::string tips(int slot) {
        std::string t;
        ui([&] {
            lv_obj_t *l = guider_ui.msgbox[slot].tips;
            if (l && lv_obj_is_valid(l)) t = lv_label_get_text(l);
        });
        return t;
    }

    // Payloads of the frames of one command, in order.
    std::vector<std::vector<uint8_t>> sent(int ch, int group, int sub) {
        std::vector<std::vector<uint8_t>> out;
        for (const SimFrame &f : boards_->received())
            if (f.channel() == ch && f.group() == group && f.sub() == sub && f.kind() == 0)
                out.emplace_back(f.payload(), f.payload() + f.len());
        return out;
    }
    // The machine at rest after a run's end: every self-test mode switched on is off again,
    // heating, fans and UV off, the LCD black.
    void expect_at_rest() {
        for (int mode : {0, 2}) {
            auto frames = sent(0, 0x63, mode);
            if (!frames.empty()) {
                EXPECT_EQ(frames.back().at(0), 0) << "mode " << mode << " left on";
            }
        }
        auto heater = sent(1, 0x63, 6);
        if (!heater.empty()) {
            EXPECT_EQ(heater.back().at(0), 0) << "heater self-test left on";
        }
        auto heat = sent(1, 0x60, 0x05);
        ASSERT_FALSE(heat.empty());
        EXPECT_EQ(heat.back()[0], 0);
        EXPECT_EQ(heat.back()[1], 0);
        auto fans = sent(0, 0x60, 0x03);
        ASSERT_FALSE(fans.empty());
        EXPECT_EQ(fans.back(), (std::vector<uint8_t>{0, 0, 0, 0}));
        auto uv = sent(0, 0x71, 0x02);
        ASSERT_FALSE(uv.empty());
        EXPECT_EQ(uv.back()[0], 0);
        auto patterns = fpga_->patterns();
        ASSERT_FALSE(patterns.empty());
        EXPECT_EQ(patterns.back().kind, FpgaPattern::BLACK);
    }

    lv_obj_t *parent_ = nullptr;
    bool started_ = false;
};

struct AnswerCase {
    const char *name;
    std::vector<uint8_t> fan, motor, heater;  // light/fan1/fan2; motor; vat/right/left
    std::vector<Icon> rows;
    std::vector<const char *> failed;  // the report's items, none when the completed box shows
};

// The report's list: " Fan / Motor " (each item " NAME /", the last slash dropped).
std::string failed_list(const std::vector<const char *> &ids) {
    std::string out;
    for (const char *id : ids) out += std::string(" ") + lv_i18n_get_text(id) + " /";
    out.pop_back();
    return out;
}

int count(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

class ConnectionCheckAnswers : public ConnectionCheckRun,
                               public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConnectionCheckAnswers, RowsAndReportFollowTheBoardsAnswers) {
    const AnswerCase &c = GetParam();
    boards_->set_self_test_answer(0, c.fan);
    boards_->set_self_test_answer(2, c.motor);
    boards_->set_self_test_answer(6, c.heater);
    run_to_end();
    EXPECT_EQ(icons(), c.rows) << log();
    EXPECT_EQ(count(log(), "等了 0 轮"), 0) << "the report counts the rounds waited";
    EXPECT_TRUE(start_usable());
    if (!c.failed.empty()) {
        int slot = box_with("error_info");
        ASSERT_GE(slot, 0) << log();
        EXPECT_EQ(tips(slot), failed_list(c.failed));
        EXPECT_EQ(box_with("all_normal"), -1);
    } else {
        EXPECT_GE(box_with("all_normal"), 0) << log();
        EXPECT_EQ(box_with("error_info"), -1);
    }
    // One command for fans and light; the heater's mode went to the heater board.
    EXPECT_EQ(sent(0, 0x63, 0).size(), 2u);
    EXPECT_EQ(sent(1, 0x63, 6).size(), 2u);
    expect_at_rest();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionCheckAnswers,
    ::testing::Values(
        AnswerCase{"AllAnswer", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {OK, OK, OK, OK, OK}, {}},
        AnswerCase{"FansWithoutFillLight",
                   {0, 1, 1},
                   {1, 1, 1},
                   {1, 1, 1},
                   {OK, ERROR, OK, OK, OK},
                   {"light"}},
        AnswerCase{
            "OneFanSilent", {1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {ERROR, OK, OK, OK, OK}, {"fan"}},
        AnswerCase{
            "HeaterVatByteIgnored", {1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {OK, OK, OK, OK, OK}, {}},
        AnswerCase{"HeaterLeftAirOff",
                   {1, 1, 1},
                   {1, 1, 1},
                   {1, 1, 0},
                   {OK, OK, OK, ERROR, OK},
                   {"Heater"}},
        AnswerCase{"MotorAndLightFail",
                   {0, 1, 1},
                   {0, 1, 1},
                   {1, 1, 1},
                   {OK, ERROR, ERROR, OK, OK},
                   {"light", "motor"}}),
    CaseName());

TEST_F(ConnectionCheckRun, StopDuringTheMotorItemEndsWithinAPollAndFreesTheStartButton) {
    boards_->set_self_test_answer(2, {});  // the motor never answers
    press_start();
    ASSERT_TRUE(wait_log("(3/5) motor: 送出指令", 60000)) << log();
    ASSERT_TRUE(pump_until([] { return icon(2) == CHECKING; }, 60000, 1));
    pump_until([] { return false; }, 300, 1);
    uint64_t stopped_at = mono_ms();
    press_stop();
    ASSERT_TRUE(wait_log("使用者手动停止自检", 60000, 1)) << log();
    EXPECT_LE(mono_ms() - stopped_at, 250u);
    ASSERT_TRUE(wait_log("worker end", 60000)) << log();
    settle();
    EXPECT_EQ(icon(0), OK);
    EXPECT_EQ(icon(1), OK);
    EXPECT_EQ(icon(2), HIDDEN);
    EXPECT_EQ(icon(3), HIDDEN);
    EXPECT_TRUE(start_usable());
    EXPECT_EQ(box_with("error_info"), -1);
    EXPECT_EQ(box_with("all_normal"), -1);
    EXPECT_TRUE(sent(1, 0x63, 6).empty()) << "the heater item never started";
    expect_at_rest();
}

TEST_F(ConnectionCheckRun, SilentBoardsTimeEveryItemOutOnTheProgramClock) {
    boards_->silent = true;
    // A frame the boards sent before falling silent (a heartbeat, a temperature) would mark
    // the heater alive again after the verdict below: once the simulator has read a query sent
    // now, nothing of its own is still being written, and a record report sent after that
    // reaches the program after every frame before it.
    ASSERT_TRUE(board_caught_up()) << log();
    Device_Record_s_info.Device_Record_flag = 0;
    boards_->send_frame(0, 0x50, 0x01, 0x00, {0, 0, 0, 12, 0, 0, 0x0E, 0x10});
    ASSERT_TRUE(
        pump_until([] { return Device_Record_s_info.Device_Record_flag.load() == 1; }, 60000))
        << log();
    // The heater timer's verdict after its 15 s without an answer: no reading ("--").
    pthread_mutex_lock(&temperature_mutex);
    heater_online = 20;
    heater_alive.store(false);
    pthread_mutex_unlock(&temperature_mutex);
    run_to_end();
    EXPECT_EQ(count(log(), "逾时 10000ms 无回覆, 视为失败"), 3) << log();
    // Three items waited out their 102 rounds, the light and the temperature one round each.
    EXPECT_EQ(count(log(), "等了 308 轮"), 1) << log();
    EXPECT_EQ(icons(), (std::vector<Icon>{ERROR, ERROR, ERROR, ERROR, ERROR}));
    int slot = box_with("error_info");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(tips(slot), failed_list({"fan", "light", "motor", "Heater", "temp_sensor"}));
    expect_at_rest();
}

TEST_F(ConnectionCheckRun, OverlayDeletedMidItemStopsTheRunAndLeavesTheMachineAtRest) {
    boards_->set_self_test_answer(2, {});
    press_start();
    ASSERT_TRUE(wait_log("(3/5) motor: 送出指令", 60000)) << log();
    ui([this] {
        lv_scr_load(lv_obj_create(nullptr));
        lv_obj_del(parent_);  // the hardware-testing screen goes with its overlay
    });
    EXPECT_EQ(self_ui.cont_main, nullptr);
    ASSERT_TRUE(wait_log("worker end", 60000)) << log();
    settle();
    EXPECT_TRUE(log().find("使用者手动停止自检") != std::string::npos);
    EXPECT_EQ(box_with("error_info"), -1);
    expect_at_rest();
    // A new overlay starts from nothing.
    ui([] { self_test_ui_creat(lv_scr_act()); });
    EXPECT_EQ(icons(), (std::vector<Icon>{HIDDEN, HIDDEN, HIDDEN, HIDDEN, HIDDEN}));
    EXPECT_TRUE(start_usable());
}

enum class CheckEnd { RunsToItsEnd, Stop, OverlayDeleted, ProgramExit, MotorFault };

struct CheckEndCase {
    const char *name;
    CheckEnd end;
    const char *says;  // the line that tells who ended the run (null: it ran to its end)
};

class ConnectionCheckHold : public ConnectionCheckRun,
                            public ::testing::WithParamInterface<CheckEndCase> {};

TEST_P(ConnectionCheckHold, HoldsThePrinterAndPutsBackWhatTheUserHadOnEveryEnd) {
    const CheckEndCase &c = GetParam();
    // The user's heater switch, fans and chamber light, all on.
    pthread_mutex_lock(&Configuration_mutex);
    Config.Heater = 1;
    Config.vat_heat = 1;
    pthread_mutex_unlock(&Configuration_mutex);
    ui([] {
        set_heat_sw(1, 1);
        fan_state = 1;
        ui_light_set(true);
    });
    if (c.end != CheckEnd::RunsToItsEnd) boards_->set_self_test_answer(2, {});  // motor waits
    press_start();
    ASSERT_EQ(hw_owner_holder(), HW_CONNECTION_CHECK);
    if (c.end != CheckEnd::RunsToItsEnd) {
        ASSERT_TRUE(wait_log("(3/5) motor: 送出指令", 60000)) << log();
        switch (c.end) {
            case CheckEnd::Stop:
                press_stop();
                break;
            case CheckEnd::OverlayDeleted:
                ui([this] {
                    lv_scr_load(lv_obj_create(nullptr));
                    lv_obj_del(parent_);
                });
                break;
            case CheckEnd::MotorFault:
                ASSERT_TRUE(boards_->control("board-error=motor"));
                break;
            default:
                G_ThreadExitFlag = 1;
                break;
        }
    }
    ASSERT_TRUE(wait_log("worker end", 60000)) << log();
    if (c.says) {
        // The run's end says who ended it: the exit and a board error are not the user's stop.
        EXPECT_NE(log().find(std::string("[ selftest ] ") + c.says), std::string::npos) << log();
        for (const char *other :
             {"使用者手动停止自检", "程式结束中, 自检停止", "主板报错, 自检停止"})
            if (strcmp(other, c.says) != 0) {
                EXPECT_EQ(log().find(other), std::string::npos) << other;
            }
    }
    if (c.end == CheckEnd::MotorFault) {
        EXPECT_NE(log().find("[ owner ] connection check ended by the board's"), std::string::npos)
            << log();
    }
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 60000, 10)) << log();
    settle();
    EXPECT_EQ(Config.Heater, 1) << "the user's heater switch was written off";
    EXPECT_EQ(light_state, 1);
    auto fans = sent(0, 0x60, 0x03);
    ASSERT_FALSE(fans.empty());
    EXPECT_EQ(fans.back().at(1), 1) << "the chamber light left off";
    expect_hardware_put_back(*boards_, *fpga_, {1, true}, c.name);
    ui([] { ui_light_set(false); });
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ConnectionCheckHold,
    ::testing::Values(CheckEndCase{"RunsToItsEnd", CheckEnd::RunsToItsEnd, nullptr},
                      CheckEndCase{"Stop", CheckEnd::Stop, "使用者手动停止自检"},
                      CheckEndCase{"OverlayDeleted", CheckEnd::OverlayDeleted,
                                   "使用者手动停止自检"},
                      CheckEndCase{"ProgramExit", CheckEnd::ProgramExit, "程式结束中, 自检停止"},
                      CheckEndCase{"MotorFault", CheckEnd::MotorFault, "主板报错, 自检停止"}),
    CaseName());

TEST_F(ConnectionCheckRun, StartIsRefusedWithTheBusyBoxWhileSomethingElseHoldsThePrinter) {
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    boards_->clear_received();
    press_start();
    started_ = false;  // no worker to wait for
    int box = -1;
    ui([&] { box = message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()); });
    EXPECT_GE(box, 0);
    EXPECT_TRUE(start_usable());
    run_program_ms(300);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_TRUE(sent(0, 0x63, 0).empty());
    EXPECT_TRUE(sent(1, 0x60, 0x05).empty()) << "the heaters touched";
    EXPECT_TRUE(sent(0, 0x60, 0x03).empty()) << "the fans touched";
    EXPECT_FALSE(log().find("worker end") != std::string::npos);
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

struct ReportCase {
    const char *name;
    std::vector<uint8_t> fan;  // light/fan1/fan2
    const char *info;          // the report's box
};

class ConnectionCheckReport : public ConnectionCheckRun,
                              public ::testing::WithParamInterface<ReportCase> {};

// The report belongs to the check: a print that takes the printer after it (a LAN start) shows
// its printing screen with no report over it, so its controls, and the OK of its completion
// page, are in reach (the whole program's walk check_report_print taps that OK).
TEST_P(ConnectionCheckReport, GoesWhenAPrintTakesThePrinterOver) {
    const ReportCase &c = GetParam();
    boards_->set_self_test_answer(0, c.fan);
    run_to_end();
    ASSERT_GE(box_with(c.info), 0) << log();
    ASSERT_TRUE(pump_until([] { return hw_owner_holder() == HW_NONE; }, 60000, 10)) << log();
    ASSERT_TRUE(print_start_accept("the LAN"));
    start_print_on_screen(write_file("/mnt/path/after.vxm"));
    ASSERT_TRUE(pump_until([] { return ui_get_current_screen_id() == SCREEN_PRINTING; }, 60000))
        << log();
    EXPECT_EQ(box_with(c.info), -1) << "the check's report stayed over the print";
    ASSERT_TRUE(wait_status(COMPLETE, 120000)) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionCheckReport,
    ::testing::Values(ReportCase{"AllConnectionsWork", {1, 1, 1}, "all_normal"},
                      ReportCase{"AFanFails", {1, 1, 0}, "error_info"}),
    CaseName());

TEST_F(ConnectionCheckRun, BoardAnswersMarkTheResultsRecord) {
    check_status_clear_results();
    status_mark_testing(check_status.heater_status);
    Self_Test(0, 1);
    Self_Test(6, 1);
    ASSERT_TRUE(pump_until(
        [] {
            return check_status.fan_status.load() != 0 &&
                   (check_status.heater_status.load() & (STATUS_OK | STATUS_NG)) != 0;
        },
        60000, 10));
    EXPECT_EQ(check_status.fan_status.load(), STATUS_OK);
    EXPECT_EQ(check_status.light_status.load(), STATUS_OK);
    EXPECT_TRUE(status_has(check_status.heater_status, STATUS_OK));
    Self_Test(0, 0);
    Self_Test(6, 0);
}

// The marking itself, one answer at a time.
struct MarkCase {
    const char *name;
    int mode;
    std::vector<uint8_t> bytes;
    bool heater_testing;
    std::vector<std::pair<status_byte_t connection_check_t::*, int8_t>> expect;
};

class SelfTestMarking : public ::testing::TestWithParam<MarkCase> {};

TEST_P(SelfTestMarking, AnswerAddsOnlyItsBits) {
    const MarkCase &c = GetParam();
    check_status_clear_results();
    if (c.heater_testing) status_mark_testing(check_status.heater_status);
    check_status_mark_self_test(c.mode, c.bytes.data(), int(c.bytes.size()));
    for (const auto &[field, value] : c.expect) EXPECT_EQ((check_status.*field).load(), value);
}

using C = connection_check_t;
INSTANTIATE_TEST_SUITE_P(
    Table, SelfTestMarking,
    ::testing::Values(MarkCase{"FansOnLightOff",
                               1,
                               {0, 1, 1},
                               false,
                               {{&C::fan_status, STATUS_OK}, {&C::light_status, STATUS_NG}}},
                      MarkCase{"OneFanOff", 1, {1, 2, 0}, false, {{&C::fan_status, STATUS_NG}}},
                      MarkCase{"Motor", 3, {0, 1, 1}, false, {{&C::motor_status, STATUS_NG}}},
                      MarkCase{"LedBoard", 5, {3}, false, {{&C::lcd_status, STATUS_OK}}},
                      MarkCase{
                          "ZLimitBoth",
                          11,
                          {1, 0, 0},
                          false,
                          {{&C::z_limit_status, STATUS_OK}, {&C::full_motor_status, STATUS_OK}}},
                      MarkCase{"HeaterWhileTesting",
                               7,
                               {1, 1, 1},
                               true,
                               {{&C::heater_status, STATUS_TESTING | STATUS_OK}}},
                      MarkCase{"HeaterBitwiseAnd",
                               7,
                               {1, 2, 1},
                               true,
                               {{&C::heater_status, STATUS_TESTING | STATUS_NG}}},
                      MarkCase{"HeaterNotTesting", 7, {1, 1, 1}, false, {{&C::heater_status, 0}}},
                      MarkCase{"TemperatureSensorsUnmarked", 9, {1, 1, 1, 1, 1}, false, {}}),
    CaseName());

TEST(SelfTestMarkingOrder, PressureSensorsMapToTheirEntriesAndNeverFail) {
    check_status_clear_results();
    uint8_t bytes[4] = {1, 0, 1, 1};  // board order: sensor 0, 2, 3, 1
    check_status_mark_self_test(13, bytes, 4);
    EXPECT_EQ(check_status.pressure_sensor_status[0].load(), STATUS_OK);
    EXPECT_EQ(check_status.pressure_sensor_status[2].load(), 0);
    EXPECT_EQ(check_status.pressure_sensor_status[3].load(), STATUS_OK);
    EXPECT_EQ(check_status.pressure_sensor_status[1].load(), STATUS_OK);
}

}  // namespace
