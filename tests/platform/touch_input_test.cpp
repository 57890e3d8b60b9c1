// Touch input through a real FIFO: whole event records, finger edges from the tracking id and
// the touch key, the standby hooks, scaling and clamping of the point.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "lib/devroot.h"
#include "lib/touch_fifo.h"
#include "platform/touch_input.h"
#include "support/temp_root.h"

namespace {

// The standby rule's owner, faked: whether a touch only wakes, and the countdown restarts.
bool s_wakes_only;
int s_restarts;

class TouchInput : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_display_layout(root_.path(), &err)) << err;
        s_wakes_only = false;
        s_restarts = 0;
        evdev_set_standby_hooks([] { return s_wakes_only; }, [] { ++s_restarts; });
        evdev_init();
        fifo_ = std::make_unique<TouchFifo>(root_.at("/dev/input/event0"));
    }
    void TearDown() override { evdev_set_standby_hooks(nullptr, nullptr); }
    lv_indev_data_t poll() {
        lv_indev_data_t d{};
        evdev_read(nullptr, &d);
        return d;
    }
    bool pressed() { return poll().state == LV_INDEV_STATE_PRESSED; }

    TempRoot root_;
    std::unique_ptr<TouchFifo> fifo_;
};

TEST_F(TouchInput, ATouchWhileTheHookSaysWakeOnlyIsNotDeliveredAndWakesTheScreen) {
    s_wakes_only = true;
    ASSERT_TRUE(fifo_->press(100, 100));
    EXPECT_FALSE(pressed());
    EXPECT_EQ(s_restarts, 1) << "the waking press restarts the countdown";
    s_wakes_only = false;  // the restart woke the screen
    ASSERT_TRUE(fifo_->release());
    EXPECT_FALSE(pressed());
    EXPECT_EQ(s_restarts, 1) << "the waking touch's release restarts nothing";

    ASSERT_TRUE(fifo_->press(200, 200));
    EXPECT_TRUE(pressed());
    EXPECT_EQ(s_restarts, 1) << "a delivered press restarts nothing";
    ASSERT_TRUE(fifo_->release());
    EXPECT_FALSE(pressed());
    EXPECT_EQ(s_restarts, 2) << "an ordinary release restarts the countdown";
}

TEST_F(TouchInput, AnyTrackingIdPressesAndMinusOneReleasesWithoutAKeyEvent) {
    ASSERT_TRUE(fifo_->send({touch_event(EV_ABS, ABS_MT_TRACKING_ID, 17),
                             touch_event(EV_ABS, ABS_MT_POSITION_X, 50),
                             touch_event(EV_SYN, SYN_REPORT, 0)}));
    EXPECT_TRUE(pressed());
    ASSERT_TRUE(fifo_->send(
        {touch_event(EV_ABS, ABS_MT_TRACKING_ID, -1), touch_event(EV_SYN, SYN_REPORT, 0)}));
    EXPECT_FALSE(pressed());
    EXPECT_EQ(s_restarts, 1) << "the release restarts the countdown";
}

TEST_F(TouchInput, TheTouchKeyAloneAlsoPressesAndReleases) {
    ASSERT_TRUE(
        fifo_->send({touch_event(EV_KEY, BTN_TOUCH, 1), touch_event(EV_SYN, SYN_REPORT, 0)}));
    EXPECT_TRUE(pressed());
    ASSERT_TRUE(
        fifo_->send({touch_event(EV_KEY, BTN_TOUCH, 0), touch_event(EV_SYN, SYN_REPORT, 0)}));
    EXPECT_FALSE(pressed());
}

TEST_F(TouchInput, ARecordSplitAcrossWritesIsReadWhole) {
    static_assert(sizeof(input_event) > 16, "records are the platform's size, not 16 bytes");
    int fd = open(root_.at("/dev/input/event0").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    input_event evs[2] = {touch_event(EV_ABS, ABS_MT_POSITION_X, 640),
                          touch_event(EV_KEY, BTN_TOUCH, 1)};
    const char *bytes = reinterpret_cast<const char *>(evs);
    const size_t cut = sizeof(input_event) + 10;
    ASSERT_EQ(write(fd, bytes, cut), ssize_t(cut));
    lv_indev_data_t d = poll();
    EXPECT_EQ(d.point.x, 640);
    EXPECT_EQ(d.state, LV_INDEV_STATE_RELEASED) << "half a record was acted on";
    ASSERT_EQ(write(fd, bytes + cut, sizeof evs - cut), ssize_t(sizeof evs - cut));
    EXPECT_TRUE(pressed());
    close(fd);
}

TEST_F(TouchInput, AWriterThatGoesAwayLosesNoEventsAndLeavesNoEndOfFile) {
    ASSERT_TRUE(fifo_->press(10, 20));
    fifo_.reset();  // the viewer quits with the finger down
    EXPECT_TRUE(pressed());
    EXPECT_TRUE(pressed());
    TouchFifo again(root_.at("/dev/input/event0"));
    ASSERT_TRUE(again.release());
    EXPECT_FALSE(pressed());
}

TEST_F(TouchInput, PointsAreClampedIntoTheScreen) {
    struct Case {
        int rx, ry, x, y;
    } cases[] = {{640, 360, 640, 360}, {1280, 720, 1279, 719}, {5000, 9000, 1279, 719},
                 {-5, -9, 0, 0},       {0, 719, 0, 719},       {2147483647, -2147483647, 1279, 0}};
    for (const Case &c : cases) {
        ASSERT_TRUE(fifo_->move(c.rx, c.ry));
        lv_indev_data_t d = poll();
        EXPECT_EQ(d.point.x, c.x) << c.rx << "," << c.ry;
        EXPECT_EQ(d.point.y, c.y) << c.rx << "," << c.ry;
    }
}

TEST_F(TouchInput, RelativeMotionAddsUpWithoutOverflow) {
    ASSERT_TRUE(fifo_->send({touch_event(EV_REL, REL_X, 100), touch_event(EV_REL, REL_Y, 50),
                             touch_event(EV_REL, REL_X, 2147483647),
                             touch_event(EV_REL, REL_X, 2147483647)}));
    lv_indev_data_t d = poll();
    EXPECT_EQ(d.point.x, 1279);
    EXPECT_EQ(d.point.y, 50);
}

TEST(TouchInputMissing, WithoutTheDeviceThePointerReadsReleased) {
    TempRoot root;
    evdev_init();
    lv_indev_data_t d{};
    d.state = LV_INDEV_STATE_PRESSED;
    evdev_read(nullptr, &d);
    EXPECT_EQ(d.state, LV_INDEV_STATE_RELEASED);
    EXPECT_EQ(d.point.x, 0);
}

TEST(TouchContactRule, ARepeatedEdgeFromTheKeyAfterTheTrackingIdCountsOnce) {
    evdev_contact_state s{};
    // Wake: the tracking id goes down, then the key; up the same way.
    EXPECT_TRUE(evdev_contact_rule(&s, 1, true));
    EXPECT_FALSE(evdev_contact_rule(&s, 1, true));
    EXPECT_EQ(s.button, 0);
    EXPECT_FALSE(evdev_contact_rule(&s, 0, false));
    EXPECT_FALSE(evdev_contact_rule(&s, 0, false))
        << "the waking touch's release restarted the countdown";
    // Ordinary touch: one restart for the pair of releases.
    EXPECT_FALSE(evdev_contact_rule(&s, 1, false));
    EXPECT_EQ(s.button, 1);
    EXPECT_TRUE(evdev_contact_rule(&s, 0, false));
    EXPECT_FALSE(evdev_contact_rule(&s, 0, false));
    EXPECT_EQ(s.button, 0);
}

TEST(TouchContactRule, AKeyRepeatWhileWakingKeepsThePointerReleased) {
    evdev_contact_state s{};
    EXPECT_TRUE(evdev_contact_rule(&s, 1, true));
    EXPECT_FALSE(evdev_contact_rule(&s, 2, false));
    EXPECT_EQ(s.button, 0);
    EXPECT_TRUE(s.wake_active);
}
}  // namespace
