// The beeper: one worker plays touch beeps and status-beep series through the script and the
// PWM period file; the theme's click hook beeps for buttons and not for labels.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "base/dev_path.h"
#include "core/config.h"
#include "support/fake_command_runner.h"
#include "support/temp_root.h"
#include "support/ui_fixture.h"
#include "ui/beeper.h"

namespace {
// Records, with every script run, the PWM period that was set at that moment.
class PeriodRecordingRunner : public FakeCommandRunner {
  public:
    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &opts) override {
        std::ifstream in(dev_path("/sys/class/pwm/pwmchip0/pwm1/period"));
        std::stringstream ss;
        ss << in.rdbuf();
        periods.push_back(ss.str());
        return FakeCommandRunner::run(argv, opts);
    }
    std::vector<std::string> periods;  // read only after beeper_drain
};

class Beeper : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultConfiguration();
        root_.write("/sys/class/pwm/pwmchip0/pwm1/period", "2000");
        ASSERT_EQ(beeper_start(), 0);
    }
    void TearDown() override { beeper_stop(); }
    std::string period() const { return root_.read("/sys/class/pwm/pwmchip0/pwm1/period"); }
    std::vector<std::string> script(const std::string &arg = {}) const {
        std::vector<std::string> v{"sh", root_.at("/customer/beep.sh")};
        if (!arg.empty()) v.push_back(arg);
        return v;
    }

    TempRoot root_;
    TestClock clock_;
    ScopedClock scoped_{clock_};
    PeriodRecordingRunner runner_;
};

TEST_F(Beeper, ThreeDefaultBeepsRunTheScriptThriceAboutTwoHundredMsApartWithoutTouchingTheTone) {
    beep_event(3, 0, 0);
    beeper_drain();
    EXPECT_EQ(runner_.calls(), (std::vector<std::vector<std::string>>(3, script())));
    EXPECT_EQ(runner_.waits(), std::vector<bool>(3, false));
    EXPECT_EQ(clock_.slept_ms(), 600u);
    EXPECT_EQ(runner_.periods, std::vector<std::string>(3, "2000"));
    EXPECT_EQ(period(), "2000");
}

TEST_F(Beeper, ALongToneSetsThePeriodForItsBeepsAndRestsItAfterwards) {
    beep_event(2, 500000, 2500);
    beeper_drain();
    EXPECT_EQ(runner_.calls(), (std::vector<std::vector<std::string>>(2, script("500000"))));
    EXPECT_EQ(runner_.periods, std::vector<std::string>(2, "2500"));
    EXPECT_EQ(clock_.slept_ms(), 1400u);
    EXPECT_EQ(period(), "2000");
}

TEST_F(Beeper, SwitchedOffBeepsQueueNothing) {
    Config.status_beep = false;
    Config.touch_beep = false;
    beep_event(3, 0, 0);
    beep();
    beeper_drain();
    EXPECT_TRUE(runner_.calls().empty());
}

TEST_F(Beeper, RequestsFromManyThreadsArePlayedInTurnByTheOneWorker) {
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++) ts.emplace_back([] { beep_event(1, 0, 0); });
    for (auto &t : ts) t.join();
    beeper_drain();
    EXPECT_EQ(runner_.calls().size(), 4u);
}

TEST_F(Beeper, ATouchBeepRunsTheScriptOnceAndLogsIt) {
    testing::internal::CaptureStdout();
    beep();
    beeper_drain();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(runner_.calls(), (std::vector<std::vector<std::string>>{script()}));
    EXPECT_NE(out.find("[ beep ] touch"), std::string::npos);
    EXPECT_EQ(clock_.slept_ms(), 0u);
}

TEST_F(Beeper, AfterStopBeepsAreDroppedAndStopTwiceIsHarmless) {
    beeper_stop();
    beep_event(3, 0, 0);
    beeper_stop();
    EXPECT_TRUE(runner_.calls().empty());
}

class ThemeBeep : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(beeper_start(), 0);
    }
    void TearDown() override {
        beeper_stop();
        UiFixture::TearDown();
    }
    FakeCommandRunner runner_;
};

TEST_F(ThemeBeep, ClicksOnButtonsSwitchesAndCheckBoxesBeepButNotOnLabels) {
    lv_obj_t *scr = lv_scr_act();
    lv_obj_t *btn = lv_btn_create(scr);
    EXPECT_EQ(lv_obj_get_style_shadow_width(btn, LV_PART_MAIN), 0);
    for (lv_obj_t *o : {btn, lv_switch_create(scr), lv_checkbox_create(scr), lv_imgbtn_create(scr)})
        lv_event_send(o, LV_EVENT_CLICKED, nullptr);
    lv_event_send(lv_label_create(scr), LV_EVENT_CLICKED, nullptr);
    lv_event_send(btn, LV_EVENT_PRESSED, nullptr);
    beeper_drain();
    EXPECT_EQ(runner_.calls().size(), 4u);
}
}  // namespace
