// The settings against the board simulator, with the engine in this process: the factory reset's
// set-zero frame before any file goes, the wear record read from the board and reset there, and
// the detection switches handed to the board only during a print.

#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "machine/board/board_replies.h"
#include "cloud/cloud_app.h"
#include "machine/print/print_events.h"
#include "settings/detection_switches.h"
#include "settings/maintenance_counters.h"
#include "settings/system_storage.h"
#include "settings/ui_system.h"
#include "support/engine_in_process.h"

namespace {
// Fixture for the settings tests. Its helpers take the UI lock `mutex` around their own LVGL
// calls, so a test locks it only where it calls LVGL directly.
class SettingsInProcess : public InProcessPrint {
  protected:
    // The screen is deleted before the base class tears down. The null and validity checks cover
    // tests that never opened it.
    void TearDown() override {
        pthread_mutex_lock(&mutex);
        if (g_ui_system.screen_System && lv_obj_is_valid(g_ui_system.screen_System))
            lv_obj_del(g_ui_system.screen_System);
        pthread_mutex_unlock(&mutex);
        InProcessPrint::TearDown();
    }
    void open_system() {
        pthread_mutex_lock(&mutex);
        setup_scr_screen_System();
        lv_scr_load(g_ui_system.screen_System);
        pthread_mutex_unlock(&mutex);
    }
    // Payload bytes of the frames the board received with this group and sub.
    std::vector<std::vector<uint8_t>> payloads(int group, int sub) {
        std::vector<std::vector<uint8_t>> out;
        // Only channel 0 is searched and frames of kind 0xFF are skipped. Each payload is copied
        // in the order received, so index 0 is the earliest since the last clear_received().
        for (const SimFrame &f : boards_->received())
            if (f.channel() == 0 && f.group() == group && f.sub() == sub && f.kind() != 0xFF)
                out.emplace_back(f.payload(), f.payload() + f.len());
        return out;
    }
    std::string text(lv_obj_t *label) {
        pthread_mutex_lock(&mutex);
        // LVGL returns a pointer into the label's own buffer, so the text is copied before the
        // lock is released.
        std::string t = lv_label_get_text(label);
        pthread_mutex_unlock(&mutex);
        return t;
    }
};

TEST_F(SettingsInProcess, FactoryResetSendsSetZeroBeforeRemovingAndKeepsTheLight) {
    start_sims();
    start_engine();
    write_file("/mnt/path/part.vxm");
    Config.PWM_value = 83;
    // Starting from 0 means the 1 expected at the end can only come from the reset.
    Config.first_use = 0;
    boards_->clear_received();
    EXPECT_EQ(factory_reset_apply(false), 0);
    ASSERT_TRUE(pump_until([&] { return boards_->count(0, 0x70, 0x04) >= 1; }, 60000)) << log();
    std::vector<std::vector<uint8_t>> zero = payloads(0x70, 0x04);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0], (std::vector<uint8_t>{2, 2, 2, 0}));
    std::string l = log();
    size_t sent = l.find("SetZero"), removed = l.find("/mnt/path emptied");
    // Both finds must succeed before the positions are compared: a missing "emptied" line gives
    // npos, which is larger than any position and would pass the order check.
    ASSERT_NE(sent, std::string::npos);
    ASSERT_NE(removed, std::string::npos);
    EXPECT_LT(sent, removed);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/mnt/path/part.vxm"));
    EXPECT_EQ(Config.PWM_value, 83);
    EXPECT_EQ(Config.first_use, 1);
}

TEST_F(SettingsInProcess, TheWearRecordIsReadFromTheBoardAndAResetZeroesItThere) {
    start_sims();
    // Set before the engine starts, so its first read of the record already finds these values.
    // 7776000 s is 2160 hours, or 90 days.
    boards_->record_releases = 50001;
    boards_->record_exposure_s = 7776000;
    start_engine();
    open_system();
    ASSERT_TRUE(pump_until(
        [&] { return text(g_ui_system.label_release_film_usage_val) == "50001"; }, 60000))
        << log();
    pthread_mutex_lock(&mutex);
    // The click goes straight to the confirm handler through a button made here. As a child of the
    // System screen, it is deleted with that screen in TearDown.
    lv_obj_t *yes = lv_btn_create(g_ui_system.screen_System);  // the question's "Yes"
    lv_obj_add_event_cb(yes, release_film_reset_confirm_event, LV_EVENT_ALL, nullptr);
    lv_event_send(yes, LV_EVENT_CLICKED, nullptr);
    pthread_mutex_unlock(&mutex);
    ASSERT_TRUE(
        pump_until([&] { return text(g_ui_system.label_release_film_usage_val) == "0"; }, 60000))
        << log();
    // A label of "0" alone would not prove the board was reset, so its counters are checked too.
    // The exposure time must keep its 7776000 s, as only the film's count is reset.
    EXPECT_EQ(boards_->record_releases.load(), 0u);
    EXPECT_EQ(boards_->record_exposure_s.load(), 7776000u);
}

TEST_F(SettingsInProcess, DetectionSwitchesReachTheBoardOnlyDuringAPrint) {
    start_sims();
    // The switches follow the cloud's view of the print, which the status reports keep.
    print_events.mqtt_report_print_status = mqtt_report_print_status;
    start_engine();
    boards_->clear_received();
    // Passing the negated setting makes each call a real change, whatever the configuration held
    // before.
    highrisk_function_update(!Config.Failure_Detection);
    residue_detection_function_update(!Config.Residue_Detection);
    // A frame that must not come cannot be waited for, so 300 ms of pumping gives a wrongly sent
    // one time to arrive.
    engine_->pump_for(300);
    EXPECT_EQ(boards_->count(0, 0x61, 0x04), 0);
    EXPECT_EQ(boards_->count(0, 0x61, 0x02), 0);

    start_print(write_file("/mnt/path/part.vxm"));
    ASSERT_TRUE(wait_status(PRINTING, 60000)) << log();
    // Drops whatever the start of the print sent, so that at(0) below is the first frame after the
    // switches change.
    boards_->clear_received();
    highrisk_function_update(!Config.Failure_Detection);
    residue_detection_function_update(!Config.Residue_Detection);
    temperature_warning_function_update(!Config.LowTemp_Alert);  // no board function
    ASSERT_TRUE(pump_until(
        [&] { return boards_->count(0, 0x61, 0x04) >= 1 && boards_->count(0, 0x61, 0x02) >= 1; },
        60000))
        << log();
    // The first payload byte must match the setting as it stands after the update: 1 for on, 0 for
    // off.
    EXPECT_EQ(payloads(0x61, 0x04).at(0).at(0), Config.Failure_Detection ? 1 : 0);
    EXPECT_EQ(payloads(0x61, 0x02).at(0).at(0), Config.Residue_Detection ? 1 : 0);
    boards_->clear_received();
    highrisk_function_update(Config.Failure_Detection);  // unchanged: nothing sent
    engine_->pump_for(300);
    EXPECT_EQ(boards_->count(0, 0x61, 0x04), 0);
    ASSERT_TRUE(wait_reported(COMPLETE, 60000)) << log();
}
}  // namespace
