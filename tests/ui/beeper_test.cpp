// The beeper: the touch beep sounds at once, each status-beep series on a worker of its own,
// through the script and the PWM period file; nothing is dropped for a queue, and the tone of
// overlapping series rests only after the last; the theme's click hook beeps for buttons and
// not for labels.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/utils.h"
#include "base/worker_threads.h"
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
        {
            std::lock_guard<std::mutex> lk(periods_lock_);  // workers run side by side
            periods.push_back(ss.str());
        }
        return FakeCommandRunner::run(argv, opts);
    }
    std::vector<std::string> periods;  // read only after beeper_drain

  private:
    std::mutex periods_lock_;
};

// Holds every script run whose last argument is `held` until released (runs of other beeps go
// through), recording the period at each run as above.
class HoldingRunner : public PeriodRecordingRunner {
  public:
    explicit HoldingRunner(std::string held) : held_(std::move(held)) {}
    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &opts) override {
        if (!argv.empty() && argv.back() == held_) {
            std::unique_lock<std::mutex> lk(m_);
            holding_ = true;
            cv_.notify_all();
            cv_.wait_for(lk, std::chrono::seconds(60), [this] { return released_; });
        }
        return PeriodRecordingRunner::run(argv, opts);
    }
    bool wait_holding() {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::seconds(60), [this] { return holding_; });
    }
    void release() {
        std::lock_guard<std::mutex> lk(m_);
        released_ = true;
        cv_.notify_all();
    }

  private:
    std::string held_;
    std::mutex m_;
    std::condition_variable cv_;
    bool holding_ = false, released_ = false;
};

class Beeper : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultConfiguration();
        root_.write("/sys/class/pwm/pwmchip0/pwm1/period", "2000");
        ASSERT_EQ(beeper_start(), 0);
    }
    void TearDown() override {
        beeper_stop();
        worker_threads_join_all(0);  // the finished series' threads
    }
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

TEST_F(Beeper, RequestsFromManyThreadsEachGetTheirWholeSeries) {
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++) ts.emplace_back([] { beep_event(2, 0, 0); });
    for (auto &t : ts) t.join();
    beeper_drain();
    EXPECT_EQ(runner_.calls().size(), 8u);
}

TEST_F(Beeper, ATouchBeepRunsTheScriptOnceAtOnceAndWritesNoLogLine) {
    testing::internal::CaptureStdout();
    beep();
    EXPECT_EQ(runner_.calls(), (std::vector<std::vector<std::string>>{script()}));
    EXPECT_EQ(runner_.waits(), std::vector<bool>{false});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("beep"), std::string::npos) << out;
    EXPECT_EQ(clock_.slept_ms(), 0u);
}

TEST_F(Beeper, ManyRequestsAtOnceAreAllPlayedNoneDropped) {
    for (int i = 0; i < 40; i++) {
        beep_event(1, 0, 0);
        beep();
    }
    beeper_drain();
    EXPECT_EQ(runner_.calls().size(), 80u);
}

TEST_F(Beeper, AfterStopBeepsAreDroppedAndStopTwiceIsHarmless) {
    beeper_stop();
    beep_event(3, 0, 0);
    beeper_stop();
    EXPECT_TRUE(runner_.calls().empty());
}

// A runner of its own: the fixture's one is replaced for these tests.
class BeeperHeld : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultConfiguration();
        root_.write("/sys/class/pwm/pwmchip0/pwm1/period", "2000");
        ASSERT_EQ(beeper_start(), 0);
    }
    void TearDown() override {
        runner_.release();
        beeper_stop();
        worker_threads_join_all(0);
    }
    std::string period() const { return root_.read("/sys/class/pwm/pwmchip0/pwm1/period"); }

    TempRoot root_;
    TestClock clock_;
    ScopedClock scoped_{clock_};
    HoldingRunner runner_{"111"};
};

TEST_F(BeeperHeld, ATouchBeepIsNotHeldBehindAPlayingSeries) {
    beep_event(3, 111, 2500);
    ASSERT_TRUE(runner_.wait_holding());
    beep();
    auto calls = runner_.calls();
    ASSERT_EQ(calls.size(), 1u) << "the touch beep waited for the series";
    EXPECT_EQ(calls[0].size(), 2u);  // the default beep, no length
    runner_.release();
    beeper_drain();
    EXPECT_EQ(runner_.calls().size(), 4u);
}

TEST_F(BeeperHeld, OverlappingTonesRestOnlyAfterTheLastSeriesEnds) {
    beep_event(1, 111, 2500);
    ASSERT_TRUE(runner_.wait_holding());
    beep_event(2, 222, 2500);  // plays through while the first still holds its beep
    for (int i = 0; i < 60000 && beeper_active_workers() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(beeper_active_workers(), 1);
    EXPECT_EQ(period(), "2500") << "the tone rested under a series still playing";
    runner_.release();
    beeper_drain();
    EXPECT_EQ(period(), "2000");
    EXPECT_EQ(runner_.periods, std::vector<std::string>(3, "2500"));
}

// The shutdown joins the recorded workers before the beeper output and the UI go down: a
// playing series is one of them, and at the exit it ends after the beep it is playing.
TEST_F(BeeperHeld, APlayingSeriesIsARecordedWorkerThatEndsAtTheExit) {
    worker_threads_join_all(0);
    beep_event(5, 111, 2500);
    ASSERT_TRUE(runner_.wait_holding());
    EXPECT_EQ(worker_threads_running(), 1);
    G_ThreadExitFlag = 1;
    runner_.release();
    EXPECT_EQ(worker_threads_join_all(0), 1);
    G_ThreadExitFlag = 0;
    EXPECT_EQ(runner_.calls().size(), 1u) << "the series played on after the exit";
    EXPECT_EQ(beeper_active_workers(), 0);
    EXPECT_EQ(period(), "2000");
}

class ThemeBeep : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(beeper_start(), 0);
    }
    void TearDown() override {
        beeper_stop();
        worker_threads_join_all(0);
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
