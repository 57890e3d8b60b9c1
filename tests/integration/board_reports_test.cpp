// The main board's error and detection reports, raised through the board simulator's control
// lines with the engine in this process and the program's own wiring: the box each report opens
// in each print status (a print's action only while the print runs, also after it completed on
// the completion page), what the print then does, and the history row it leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "cloud/cloud_link.h"  // mqtt: the cloud told of a cancel
#include "core/config.h"
#include "core/print_state.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "printing/print_controls.h"
#include "printing/print_notices.h"     // the dripping overlay
#include "printing/printing_widgets.h"  // pr_shown
#include "printing/ui_printing.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/test_screens.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/screen_registry.h"
#include "ui/ui_record.h"

namespace {
enum class When { Idle, Printing, Paused, Completed };
enum class Press { None, Left, Right };
enum class Outcome { NoPrint, Completes, Stops, StaysComplete };

struct ReportCase {
    const char *name;
    const char *line;  // the simulator's control line
    When when;
    int lit_pixels;        // of every layer; 0: the fixture's model
    const char *box_info;  // phrase id of the box that opens; nullptr: none
    const char *not_info;  // phrase id of a box that must not open; nullptr: none
    const char *left;      // phrase ids of its buttons; nullptr: no such button
    const char *right;
    Press press;
    Outcome outcome;
    int history_state;             // of the print's row (Completes, Stops)
    int cause;                     // error cause recorded, -1: none looked at
    const char *logged = nullptr;  // a line the report leaves in the log
    // Sends the report itself instead of the control line (a report the simulator only sends
    // during a print).
    void (*raise)(BoardSim &) = nullptr;
};

void failure_risk_now(BoardSim &b) {
    b.send_frame(0, 0x61, 0x05, 0x00, {1});
}

const char *tr(const char *id) {
    return lv_i18n_get_text(id);
}

class BoardReport : public InProcessPrint, public ::testing::WithParamInterface<ReportCase> {
  protected:
    void TearDown() override {
        // A screen load still animating ends first.
        if (engine_) engine_->pump_for(600);
        // The boxes live on the top layer, the plain screens in the registry: the next test
        // starts without them, on a screen of its own.
        pthread_mutex_lock(&mutex);
        for (ui_msgbox_t &b : guider_ui.msgbox)
            if (b.box_shade && lv_obj_is_valid(b.box_shade)) lv_obj_del(b.box_shade);
        if (lv_disp_get_default()) {
            lv_scr_load(lv_obj_create(nullptr));
            for (lv_obj_t *scr : test_screen)
                if (scr && lv_obj_is_valid(scr) && scr != lv_scr_act()) lv_obj_del(scr);
        }
        if (g_dripbox.timer) lv_timer_del(g_dripbox.timer);
        if (g_dripbox.shade && lv_obj_is_valid(g_dripbox.shade)) lv_obj_del(g_dripbox.shade);
        g_dripbox = ui_drip_box_t{};
        pthread_mutex_unlock(&mutex);
        InProcessPrint::TearDown();
        mqtt.flags = 0;
    }
    // Every layer lights exactly `n` pixels: whole panel columns from x 1000 on six lines, the
    // remainder on a seventh.
    void light_pixels(int n) {
        desc_.shapes.clear();
        int per_line = n / 6, rest = n % 6;
        desc_.shapes.push_back({VxmShape::Rect, 1000, 10, 1000 + per_line, 16, 255, 1, 1 << 30});
        if (rest)
            desc_.shapes.push_back({VxmShape::Rect, 1000, 16, 1000 + rest, 17, 255, 1, 1 << 30});
    }
    // The board's receive thread builds the boxes under the UI lock: looked at under it too.
    int box_slot(const char *info) {
        pthread_mutex_lock(&mutex);
        int slot = message_box_find_by_info(tr(info));
        pthread_mutex_unlock(&mutex);
        return slot;
    }
    // Other threads change the widgets under the UI lock: looked at under it too.
    static bool shown(lv_obj_t *const &obj) {
        pthread_mutex_lock(&mutex);
        bool s = pr_shown(obj);
        pthread_mutex_unlock(&mutex);
        return s;
    }
    void press(lv_obj_t *btn) {
        pthread_mutex_lock(&mutex);
        lv_event_send(btn, LV_EVENT_SHORT_CLICKED, nullptr);
        lv_event_send(btn, LV_EVENT_CLICKED, nullptr);
        pthread_mutex_unlock(&mutex);
    }
};

TEST_P(BoardReport, OpensItsBoxAndActsOnThePrint) {
    const ReportCase &c = GetParam();
    start_sims();
    start_engine();
    pthread_mutex_lock(&mutex);
    app_wire_events();
    register_test_screens();
    pthread_mutex_unlock(&mutex);
    record_engine();
    Config.first_use = 0;
    Config.Status_Light = 1;  // the detections set the status light: its commands go out too
    if (c.lit_pixels) light_pixels(c.lit_pixels);
    // Long enough that a report lands mid-print.
    desc_.layers = 12;

    if (c.when != When::Idle) {
        if (c.when == When::Completed) {
            // The dripping countdown the completed print starts, as the program builds it.
            pthread_mutex_lock(&mutex);
            resin_dripping_notice_create();
            pthread_mutex_unlock(&mutex);
        }
        start_print_on_screen(write_file("/mnt/path/part.vxm"));
        ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 20000)) << log();
        if (c.when == When::Paused) {
            ui([] { ui_printing_pause_start(); });
            ASSERT_TRUE(wait_status(PAUSED, 20000)) << log();
        }
        if (c.when == When::Completed) {
            ASSERT_TRUE(wait_status(COMPLETE, 60000)) << log();
            ASSERT_TRUE(
                pump_until([] { return shown(g_ui_printing.cont_Print_Completed); }, 10000));
            ASSERT_TRUE(pump_until([] { return shown(g_dripbox.shade); }, 10000));
        }
    }
    if (c.raise)
        c.raise(*boards_);
    else
        ASSERT_TRUE(boards_->control(c.line));

    if (c.box_info) {
        ASSERT_TRUE(pump_until([&] { return box_slot(c.box_info) >= 0; }, 10000)) << log();
    } else {
        // The report was read (and logged) and nothing opened.
        pump_until([] { return false; }, 1500);
    }
    if (c.logged) {
        EXPECT_TRUE(pump_until([&] { return engine_->log_has(c.logged); }, 5000)) << c.logged;
    }
    if (c.not_info) {
        EXPECT_LT(box_slot(c.not_info), 0);
    }
    if (c.box_info) {
        pthread_mutex_lock(&mutex);
        const ui_msgbox_t b = guider_ui.msgbox[message_box_find_by_info(tr(c.box_info))];
        const char *labels[2] = {c.left, c.right};
        lv_obj_t *const btns[2] = {b.btn_left, b.btn_right};
        lv_obj_t *const texts[2] = {b.label_left, b.label_right};
        for (int i = 0; i < 2; ++i) {
            if (!labels[i]) {
                EXPECT_FALSE(btns[i] && lv_obj_is_valid(btns[i])) << i;
                continue;
            }
            bool there = texts[i] && lv_obj_is_valid(texts[i]);
            EXPECT_TRUE(there) << i;
            if (there) {
                EXPECT_STREQ(lv_label_get_text(texts[i]), tr(labels[i])) << i;
            }
        }
        pthread_mutex_unlock(&mutex);
        if (c.press != Press::None) press(c.press == Press::Left ? b.btn_left : b.btn_right);
    }

    switch (c.outcome) {
        case Outcome::NoPrint:
            EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), IDLE);
            EXPECT_TRUE(statuses().empty());
            EXPECT_TRUE(finalized().empty());
            return;
        case Outcome::Completes:
            if (c.when == When::Paused) ui([] { printing_pause_resume(); });
            ASSERT_TRUE(wait_reported(COMPLETE, 60000)) << log();
            expect_road({PRINTING, COMPLETE});
            EXPECT_GE(layers_told(), int(desc_.layers));
            break;
        case Outcome::Stops:
            ASSERT_TRUE(wait_reported(STOPPED, 60000)) << log();
            expect_road({PRINTING, STOP_HAND, STOPING, STOPPED});
            EXPECT_LT(layers_told(), int(desc_.layers));
            // The cloud is told the print was cancelled.
            EXPECT_NE(mqtt.flags.load() & MQTT_FLAG_PRINT_CANCELLED, 0u);
            break;
        case Outcome::StaysComplete:
            // Nothing was left to stop: the page stays, the countdown runs on.
            engine_->pump_for(300);
            EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), COMPLETE);
            {
                std::vector<int> seen = statuses();
                EXPECT_EQ(std::count(seen.begin(), seen.end(), STOP_HAND), 1) << log();
            }
            EXPECT_TRUE(shown(g_ui_printing.cont_Print_Completed));
            EXPECT_TRUE(shown(g_dripbox.shade));
            EXPECT_FALSE(shown(g_ui_printing.stopping_shade));
            break;
    }
    ASSERT_TRUE(pump_until([] { return !finalized().empty(); }, 10000)) << log();
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, c.history_state);
    if (c.cause >= 0) {
        EXPECT_EQ(print_state_get_error_cause(), c.cause);
    }
    // An error's row carries its cause.
    if (c.history_state == ePRINT_ERROR && c.cause > 0) {
        EXPECT_EQ(finalized()[0].reason, c.cause);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardReport,
    ::testing::Values(
        ReportCase{"PressureSensorWhileIdleHasOnlyOk", "board-error=pressure-sensor", When::Idle, 0,
                   "pressure_sensor_error_info", nullptr, "OK", nullptr, Press::Left,
                   Outcome::NoPrint, 0, -1},
        ReportCase{"PressureSensorWhilePrintingIgnoredLetsThePrintComplete",
                   "board-error=pressure-sensor", When::Printing, 0, "pressure_sensor_error_info",
                   nullptr, "ignore", "Stop_Printing", Press::Left, Outcome::Completes,
                   ePRINT_COMPLETE, -1},
        ReportCase{"PressureSensorWhilePrintingStopEndsItAsAnError", "board-error=pressure-sensor",
                   When::Printing, 0, "pressure_sensor_error_info", nullptr, "ignore",
                   "Stop_Printing", Press::Right, Outcome::Stops, ePRINT_ERROR,
                   PRINT_CAUSE_SG_OFFLINE},
        ReportCase{"OverPressureWhileIdleOnlyTells", "board-error=over-pressure", When::Idle, 0,
                   "overpressure_info", nullptr, "OK", nullptr, Press::None, Outcome::NoPrint, 0,
                   -1},
        ReportCase{"OverPressureWhilePrintingStopsItAsAnError", "board-error=over-pressure",
                   When::Printing, 0, "overpressure_info", nullptr, "OK", nullptr, Press::None,
                   Outcome::Stops, ePRINT_ERROR, PRINT_CAUSE_MOVE_ABNORMAL},
        ReportCase{"OverPressureWhilePausedStopsItAsAnError", "board-error=over-pressure",
                   When::Paused, 0, "overpressure_info", nullptr, "OK", nullptr, Press::None,
                   Outcome::Stops, ePRINT_ERROR, PRINT_CAUSE_MOVE_ABNORMAL},
        ReportCase{"MotorFaultWhileIdleOnlyTells", "board-error=motor", When::Idle, 0,
                   "motor_error_info", nullptr, "OK", nullptr, Press::Left, Outcome::NoPrint, 0,
                   -1},
        // A faulty motor is not driven on: the print stops as at over-pressure.
        ReportCase{"MotorFaultWhilePrintingStopsItAsAnError", "board-error=motor", When::Printing,
                   0, "motor_error_info", nullptr, "OK", nullptr, Press::None, Outcome::Stops,
                   ePRINT_ERROR, PRINT_CAUSE_MOVE_ABNORMAL},
        ReportCase{"MotorFaultWhilePausedStopsItAsAnError", "board-error=motor", When::Paused, 0,
                   "motor_error_info", nullptr, "OK", nullptr, Press::None, Outcome::Stops,
                   ePRINT_ERROR, PRINT_CAUSE_MOVE_ABNORMAL},
        ReportCase{"ForeignObjectWhileIdleShowsTheOverPressureBox", "foreign-object=1", When::Idle,
                   0, "overpressure_info", "sentence_51", "OK", nullptr, Press::None,
                   Outcome::NoPrint, 0, -1},
        ReportCase{"ForeignObjectWhilePrintingStopEndsItAsAnError", "foreign-object=1",
                   When::Printing, 0, "sentence_51", "overpressure_info", "Ignore", "Stop_Printing",
                   Press::Right, Outcome::Stops, ePRINT_ERROR, PRINT_CAUSE_FOREIGN_BODY},
        ReportCase{"ForeignObjectWhilePausedOpensTheWarning", "foreign-object=1", When::Paused, 0,
                   "sentence_51", "overpressure_info", "Ignore", "Stop_Printing", Press::Right,
                   Outcome::Stops, ePRINT_ERROR, PRINT_CAUSE_FOREIGN_BODY},
        ReportCase{"NoForeignObjectOpensNothing", "foreign-object=0", When::Printing, 0, nullptr,
                   "sentence_51", nullptr, nullptr, Press::None, Outcome::Completes,
                   ePRINT_COMPLETE, -1, "异物检测：0"},
        ReportCase{"HighFailureRiskOnALayerOf48000PixelsStopIsACancel", "failure-risk=1",
                   When::Printing, 48000, "sentence_52", nullptr, "Ignore", "Stop_Printing",
                   Press::Right, Outcome::Stops, ePRINT_CANCEL, -1, "失败检测：1"},
        ReportCase{"HighFailureRiskIgnoredLetsThePrintComplete", "failure-risk=1", When::Printing,
                   48000, "sentence_52", nullptr, "Ignore", "Stop_Printing", Press::Left,
                   Outcome::Completes, ePRINT_COMPLETE, -1},
        ReportCase{"HighFailureRiskOnALayerOf47999PixelsIsIgnored", "failure-risk=1",
                   When::Printing, 47999, nullptr, "sentence_52", nullptr, nullptr, Press::None,
                   Outcome::Completes, ePRINT_COMPLETE, -1, "失败检测总点数太少"},
        ReportCase{"PressureSensorOnTheCompletionPageHasOnlyOk", "board-error=pressure-sensor",
                   When::Completed, 0, "pressure_sensor_error_info", nullptr, "OK", nullptr,
                   Press::Left, Outcome::StaysComplete, ePRINT_COMPLETE, -1},
        ReportCase{"OverPressureOnTheCompletionPageOnlyTells", "board-error=over-pressure",
                   When::Completed, 0, "overpressure_info", nullptr, "OK", nullptr, Press::None,
                   Outcome::StaysComplete, ePRINT_COMPLETE, PRINT_CAUSE_OK},
        ReportCase{"MotorFaultOnTheCompletionPageOnlyTells", "board-error=motor", When::Completed,
                   0, "motor_error_info", nullptr, "OK", nullptr, Press::None,
                   Outcome::StaysComplete, ePRINT_COMPLETE, PRINT_CAUSE_OK},
        ReportCase{"ForeignObjectOnTheCompletionPageShowsTheOverPressureBox", "foreign-object=1",
                   When::Completed, 0, "overpressure_info", "sentence_51", "OK", nullptr,
                   Press::None, Outcome::StaysComplete, ePRINT_COMPLETE, PRINT_CAUSE_OK},
        ReportCase{"HighFailureRiskOnTheCompletionPageOnlyTells", "", When::Completed, 48000,
                   "sentence_52", nullptr, "OK", nullptr, Press::Left, Outcome::StaysComplete,
                   ePRINT_COMPLETE, -1, "失败检测：1", failure_risk_now}),
    CaseName());

// A pressure-sensor box opened while the print ran loses its Stop Printing when the print
// completes: the error stays told, with OK.
class BoardReportThenEnd : public BoardReport {};

TEST_F(BoardReportThenEnd, APressureSensorBoxOpenWhenThePrintCompletesKeepsOnlyItsOk) {
    start_sims();
    start_engine();
    pthread_mutex_lock(&mutex);
    app_wire_events();
    register_test_screens();
    pthread_mutex_unlock(&mutex);
    record_engine();
    Config.first_use = 0;
    desc_.layers = 12;
    start_print_on_screen(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(pump_until([&] { return layers_told() >= 2; }, 20000)) << log();
    ASSERT_TRUE(boards_->control("board-error=pressure-sensor"));
    ASSERT_TRUE(pump_until([&] { return box_slot("pressure_sensor_error_info") >= 0; }, 10000))
        << log();
    pthread_mutex_lock(&mutex);
    EXPECT_TRUE(lv_obj_is_valid(
        guider_ui.msgbox[message_box_find_by_info(tr("pressure_sensor_error_info"))].btn_right));
    pthread_mutex_unlock(&mutex);

    ASSERT_TRUE(wait_status(COMPLETE, 60000)) << log();
    ASSERT_TRUE(pump_until(
        [&] {
            pthread_mutex_lock(&mutex);
            int slot = message_box_find_by_info(tr("pressure_sensor_error_info"));
            bool ok_only = slot >= 0 && !lv_obj_is_valid(guider_ui.msgbox[slot].btn_right);
            pthread_mutex_unlock(&mutex);
            return ok_only;
        },
        10000))
        << log();
    pthread_mutex_lock(&mutex);
    const ui_msgbox_t b =
        guider_ui.msgbox[message_box_find_by_info(tr("pressure_sensor_error_info"))];
    EXPECT_STREQ(lv_label_get_text(b.label_left), tr("OK"));
    pthread_mutex_unlock(&mutex);
    press(b.btn_left);
    EXPECT_LT(box_slot("pressure_sensor_error_info"), 0);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), COMPLETE);
    ASSERT_EQ(finalized().size(), 1u);
    EXPECT_EQ(finalized()[0].state, ePRINT_COMPLETE);
}
}  // namespace
