// Touch input through a real FIFO: whole event records, finger edges from the tracking id and
// the touch key, the standby hooks, scaling and clamping of the point, every state change
// reported when several wait at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "lib/devroot.h"
#include "lib/touch_fifo.h"
#include "platform/touch_input.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// The standby rule's owner, faked: whether a touch only wakes, and the countdown restarts.
bool s_wakes_only;
// Counts calls of the restart hook; static because the hooks are lambdas without captures.
int s_restarts;

// A test writes event records through fifo_ and looks at the pointer through poll(), each call of
// which is one evdev_read, so the number of polls a test needs is itself part of what it checks.
class TouchInput : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_display_layout(root_.path(), &err)) << err;
        s_wakes_only = false;
        s_restarts = 0;
        // Both hooks are in place before the first read, so no press is judged without them.
        evdev_set_standby_hooks([] { return s_wakes_only; }, [] { ++s_restarts; });
        evdev_init();
        fifo_ = std::make_unique<TouchFifo>(root_.at("/dev/input/event0"));
    }
    // The hooks are kept outside the fixture, so they are taken out again: later tests that set
    // none must have their touches delivered.
    void TearDown() override { evdev_set_standby_hooks(nullptr, nullptr); }
    lv_indev_data_t poll() {
        // Zeroed for each call, so a flag such as continue_reading can't carry over from the read
        // before.
        lv_indev_data_t d{};
        evdev_read(nullptr, &d);
        return d;
    }
    bool pressed() { return poll().state == LV_INDEV_STATE_PRESSED; }

    TempRoot root_;
    std::unique_ptr<TouchFifo> fifo_;
};

TEST_F(TouchInput, ATouchWhileTheHookSaysWakeOnlyIsNotDeliveredAndWakesTheScreen) {
    // The hook is asked at the press. By the time of the release it already says false, yet the
    // release is still held back and not counted, so the contact itself must remember that it
    // began as a waking one.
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
    // The id 17 stands for any id that isn't -1: in the kernel's multi-touch protocol -1 ends the
    // contact and other ids start one. No BTN_TOUCH is sent, so the edges must come from the id
    // alone.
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
    // The reverse of the case above: no tracking id at all, only the key, for both edges.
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
    // One whole record and ten bytes of the next. With records of 24 bytes that is 34 bytes now
    // and 14 later.
    const size_t cut = sizeof(input_event) + 10;
    ASSERT_EQ(write(fd, bytes, cut), ssize_t(cut));
    // The complete X record already counts, while the cut key record has to be kept until its
    // other bytes arrive; dropping them would also put each later record out of step.
    lv_indev_data_t d = poll();
    EXPECT_EQ(d.point.x, 640);
    EXPECT_EQ(d.state, LV_INDEV_STATE_RELEASED) << "half a record was acted on";
    ASSERT_EQ(write(fd, bytes + cut, sizeof evs - cut), ssize_t(sizeof evs - cut));
    // The press is seen only if the ten bytes kept from the first write were joined with these.
    EXPECT_TRUE(pressed());
    close(fd);
}

TEST_F(TouchInput, AWriterThatGoesAwayLosesNoEventsAndLeavesNoEndOfFile) {
    ASSERT_TRUE(fifo_->press(10, 20));
    fifo_.reset();  // the viewer quits with the finger down
    // Closing the last writer leaves a FIFO at end of file once it is drained. The press written
    // before must still come through, and the second read must keep the state instead of failing.
    EXPECT_TRUE(pressed());
    EXPECT_TRUE(pressed());
    // A second writer on the same path shows that the reader survived the first one's departure.
    TouchFifo again(root_.at("/dev/input/event0"));
    ASSERT_TRUE(again.release());
    EXPECT_FALSE(pressed());
}

TEST_F(TouchInput, PointsAreClampedIntoTheScreen) {
    // Raw position first, then the expected point. The screen is 1280 by 720, so x ends at 1279
    // and y at 719; the extreme values show that the clamping itself does not overflow.
    struct Case {
        int rx, ry, x, y;
    } cases[] = {{640, 360, 640, 360}, {1280, 720, 1279, 719}, {5000, 9000, 1279, 719},
                 {-5, -9, 0, 0},       {0, 719, 0, 719},       {2147483647, -2147483647, 1279, 0}};
    for (const Case &c : cases) {
        // No press comes first: the point follows a move even while the pointer is released.
        ASSERT_TRUE(fifo_->move(c.rx, c.ry));
        lv_indev_data_t d = poll();
        EXPECT_EQ(d.point.x, c.x) << c.rx << "," << c.ry;
        EXPECT_EQ(d.point.y, c.y) << c.rx << "," << c.ry;
    }
}

TEST_F(TouchInput, RelativeMotionAddsUpWithoutOverflow) {
    // After the first 100, adding 2147483647 would exceed a 32-bit int, and a wrapped sum would
    // turn negative and clamp to 0 instead of 1279. Y gets 50 once and stays there.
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
    // Preset to pressed, so the read has to write the released state rather than leave the data
    // alone.
    d.state = LV_INDEV_STATE_PRESSED;
    evdev_read(nullptr, &d);
    EXPECT_EQ(d.state, LV_INDEV_STATE_RELEASED);
    EXPECT_EQ(d.point.x, 0);
}

// The rule takes the contact state, the edge value and whether touches only wake, and returns
// whether the countdown restarts. One finger may bring each edge twice, from the id and from the
// key, and the second must change nothing. A waking contact restarts at its press and an ordinary
// one at its release.
TEST(TouchContactRule, ARepeatedEdgeFromTheKeyAfterTheTrackingIdCountsOnce) {
    evdev_contact_state s{};
    // Wake: the tracking id goes down, then the key; up the same way.
    EXPECT_TRUE(evdev_contact_rule(&s, 1, true));
    // The same edge again: the contact is already down, so there is no second restart, and button
    // stays 0 because the touch is not delivered.
    EXPECT_FALSE(evdev_contact_rule(&s, 1, true));
    EXPECT_EQ(s.button, 0);
    EXPECT_FALSE(evdev_contact_rule(&s, 0, false));
    EXPECT_FALSE(evdev_contact_rule(&s, 0, false))
        << "the waking touch's release restarted the countdown";
    // Ordinary touch: one restart for the pair of releases.
    EXPECT_FALSE(evdev_contact_rule(&s, 1, false));
    EXPECT_EQ(s.button, 1);
    // The first release of the pair ends the touch and restarts; the second finds it already up.
    EXPECT_TRUE(evdev_contact_rule(&s, 0, false));
    EXPECT_FALSE(evdev_contact_rule(&s, 0, false));
    EXPECT_EQ(s.button, 0);
}

TEST(TouchContactRule, AKeyRepeatWhileWakingKeepsThePointerReleased) {
    evdev_contact_state s{};
    EXPECT_TRUE(evdev_contact_rule(&s, 1, true));
    // The kernel sends a key value of 2 for auto-repeat. The third argument is false by now, as
    // the screen is awake, but a repeat is no new press, so the contact goes on as a waking one.
    EXPECT_FALSE(evdev_contact_rule(&s, 2, false));
    EXPECT_EQ(s.button, 0);
    EXPECT_TRUE(s.wake_active);
}

// Records as the touch controller sends them (see TouchFifo), to join several into one write.
std::vector<input_event> press_at(int x, int y) {
    return touch_press_records(x, y);
}
std::vector<input_event> move_to(int x, int y) {
    return touch_move_records(x, y);
}
std::vector<input_event> lift() {
    return touch_release_records();
}
// Keeps the order of the parts, so the result is what several frames look like when they wait in
// the FIFO together.
std::vector<input_event> joined(std::initializer_list<std::vector<input_event>> parts) {
    std::vector<input_event> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The records stamped `ms` after a fixed start, as the kernel stamps them when they come.
std::vector<input_event> at_ms(std::vector<input_event> records, int ms) {
    // Each record of the list gets the same time, as the records of one frame do. With ms = 5000
    // that is second 1005 and microsecond 0; with 50 it is second 1000 and microsecond 50000.
    for (input_event &ev : records) {
        ev.input_event_sec = 1000 + ms / 1000;
        ev.input_event_usec = (ms % 1000) * 1000;
    }
    return records;
}

struct Report {
    bool pressed;
    int x, y;
    bool more;  // continue_reading
};

// One row of the table: what is written, which reports the reads must give in turn, and how often
// the countdown restarts over all of it. The list of reads must not be empty, as the test looks at
// its last entry.
struct QueuedCase {
    const char *name;
    bool wakes_only;
    std::vector<input_event> records;  // written in one piece, before the first read
    std::vector<Report> reads;
    int restarts;
};

class TouchInputQueued : public TouchInput, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(TouchInputQueued, EveryStateChangeIsReportedInOrder) {
    const QueuedCase &c = GetParam();
    s_wakes_only = c.wakes_only;
    // Everything waits in the FIFO before the first read, so a reader that kept only the newest
    // state would lose the taps in between.
    ASSERT_TRUE(fifo_->send(c.records));
    for (size_t i = 0; i < c.reads.size(); i++) {
        lv_indev_data_t d = poll();
        const Report &r = c.reads[i];
        EXPECT_EQ(d.state == LV_INDEV_STATE_PRESSED, r.pressed) << "read " << i;
        EXPECT_EQ(d.point.x, r.x) << "read " << i;
        EXPECT_EQ(d.point.y, r.y) << "read " << i;
        EXPECT_EQ(d.continue_reading, r.more) << "read " << i;
    }
    // One read more than the table lists: it must repeat the last state and ask for no further
    // read.
    lv_indev_data_t after = poll();
    EXPECT_EQ(after.state == LV_INDEV_STATE_PRESSED, c.reads.back().pressed);
    EXPECT_FALSE(after.continue_reading) << "nothing is left to read";
    EXPECT_EQ(s_restarts, c.restarts);
}

// Pressed reports come one by one, while moves without a finger, or during a waking touch, merge
// into one read. Time at rest before a lift is read in steps of 10 ms: a move at 10 ms and a lift
// at 50 ms leave 40 ms, so the press, the move, four reads at rest and the release make seven. A
// rest of 5000 ms is cut to eight such reads, ten in all with press and release.
INSTANTIATE_TEST_SUITE_P(
    Table, TouchInputQueued,
    ::testing::Values(
        QueuedCase{"APressAndItsReleaseAreTwoReads",
                   false,
                   joined({press_at(100, 200), lift()}),
                   {{true, 100, 200, true}, {false, 100, 200, false}},
                   1},
        QueuedCase{"TwoTapsArePressReleasePressRelease",
                   false,
                   joined({press_at(100, 200), lift(), press_at(900, 600), lift()}),
                   {{true, 100, 200, true},
                    {false, 100, 200, true},
                    {true, 900, 600, true},
                    {false, 900, 600, false}},
                   2},
        QueuedCase{"KeyEdgesWithoutSyncReportsStillTakeTwoReads",
                   false,
                   {touch_event(EV_ABS, ABS_X, 640), touch_event(EV_KEY, BTN_TOUCH, 1),
                    touch_event(EV_KEY, BTN_TOUCH, 0)},
                   {{true, 640, 0, true}, {false, 640, 0, false}},
                   1},
        QueuedCase{"APressedMoveIsReportedBeforeTheRelease",
                   false,
                   joined({press_at(100, 100), move_to(300, 300), lift()}),
                   {{true, 100, 100, true}, {true, 300, 300, true}, {false, 300, 300, false}},
                   1},
        QueuedCase{"EachPressedMoveIsItsOwnReport",
                   false,
                   joined({press_at(100, 100), move_to(200, 150), move_to(300, 300)}),
                   {{true, 100, 100, true}, {true, 200, 150, true}, {true, 300, 300, false}},
                   0},
        QueuedCase{"MovesWithoutAFingerAreReadAsOnePoint",
                   false,
                   joined({move_to(200, 150), move_to(300, 300)}),
                   {{false, 300, 300, false}},
                   0},
        QueuedCase{"AMoveInTheReleaseFrameIsReportedPressedFirst",
                   false,
                   joined({press_at(100, 100),
                           {touch_event(EV_ABS, ABS_MT_POSITION_Y, 400),
                            touch_event(EV_ABS, ABS_MT_TRACKING_ID, -1),
                            touch_event(EV_SYN, SYN_REPORT, 0)}}),
                   {{true, 100, 100, true}, {true, 100, 400, true}, {false, 100, 400, false}},
                   1},
        QueuedCase{
            "ASwipeAfterATapIsReportedWhole",
            false,
            joined({press_at(100, 100), lift(), press_at(500, 500), move_to(500, 130), lift()}),
            {{true, 100, 100, true},
             {false, 100, 100, true},
             {true, 500, 500, true},
             {true, 500, 130, true},
             {false, 500, 130, false}},
            2},
        QueuedCase{"AWakingSwipeStaysReleasedInOneRead",
                   true,
                   joined({press_at(100, 200), move_to(100, 500), lift()}),
                   {{false, 100, 500, false}},
                   1},
        QueuedCase{
            "AFingerRestingBeforeItsLiftIsReadAtRestOncePerReadPeriod",
            false,
            joined({at_ms(press_at(100, 100), 0), at_ms(move_to(300, 300), 10), at_ms(lift(), 50)}),
            {{true, 100, 100, true},
             {true, 300, 300, true},
             {true, 300, 300, true},
             {true, 300, 300, true},
             {true, 300, 300, true},
             {true, 300, 300, true},
             {false, 300, 300, false}},
            1},
        QueuedCase{"ALongRestIsReadAtRestEightTimesAtMost",
                   false,
                   joined({at_ms(press_at(100, 100), 0), at_ms(lift(), 5000)}),
                   {{true, 100, 100, true},
                    {true, 100, 100, true},
                    {true, 100, 100, true},
                    {true, 100, 100, true},
                    {true, 100, 100, true},
                    {true, 100, 100, true},
                    {true, 100, 100, true},
                    {true, 100, 100, true},
                    {true, 100, 100, true},
                    {false, 100, 100, false}},
                   1},
        QueuedCase{"AWakingTapStaysReleasedInOneRead",
                   true,
                   joined({press_at(100, 200), lift()}),
                   {{false, 100, 200, false}},
                   1}),
    CaseName());

// Reads of the resting finger the toolkit made while it rested count: only the rest of the
// still time is owed at the lift.
TEST_F(TouchInput, ARestReadLiveIsNotReadAgainAtTheLift) {
    ASSERT_TRUE(fifo_->send(joined({at_ms(press_at(100, 100), 0), at_ms(move_to(300, 300), 10)})));
    EXPECT_EQ(poll().point.x, 100);
    EXPECT_EQ(poll().point.x, 300);
    // The queue is empty here, so each of these polls repeats the held point and counts as one
    // read at rest.
    for (int i = 0; i < 3; i++) EXPECT_EQ(poll().point.x, 300);  // resting, read live
    ASSERT_TRUE(fifo_->send(at_ms(lift(), 60)));                 // 50 ms at rest: 5 reads
    // The stamps run from the move at 10 ms to the lift at 60 ms: five reads are owed, three were
    // made live, two remain before the release.
    for (int i = 0; i < 2; i++) {
        lv_indev_data_t d = poll();
        EXPECT_EQ(d.state, LV_INDEV_STATE_PRESSED) << "read " << i;
        EXPECT_TRUE(d.continue_reading) << "read " << i;
    }
    EXPECT_FALSE(pressed());
}

TEST_F(TouchInput, AfterAWakingTapInTheSameWriteTheNextTapIsDelivered) {
    // The countdown restart is what wakes the screen: from then on touches are delivered.
    s_wakes_only = true;
    // Replaces the fixture's hooks with a pair that affect each other: the first press restarts
    // the countdown, and that clears the flag. The reader must therefore ask anew at the second
    // press instead of keeping one answer for all the records of a read.
    evdev_set_standby_hooks([] { return s_wakes_only; },
                            [] {
                                ++s_restarts;
                                s_wakes_only = false;
                            });
    ASSERT_TRUE(fifo_->send(joined({press_at(10, 10), lift(), press_at(50, 60), lift()})));
    // This single read passes over the whole waking tap and stops at the second press.
    lv_indev_data_t d = poll();
    EXPECT_EQ(d.state, LV_INDEV_STATE_PRESSED) << "the waking tap was delivered, or the next lost";
    EXPECT_EQ(d.point.x, 50);
    EXPECT_TRUE(d.continue_reading);
    EXPECT_FALSE(pressed());
    // One restart from the waking press and one from the release of the delivered tap.
    EXPECT_EQ(s_restarts, 2);
}

TEST_F(TouchInput, AWriterThatNeverStopsLetsTheUiThreadGoEveryFewDozenReports) {
    std::vector<input_event> drag = press_at(0, 0);
    // Move i goes to (i, i), so the point of a report tells which one it was and a skipped one
    // shows.
    for (int i = 1; i <= 200; i++) {
        std::vector<input_event> m = move_to(i, i);
        drag.insert(drag.end(), m.begin(), m.end());
    }
    ASSERT_TRUE(fifo_->send(drag));
    int reports = 0;
    lv_indev_data_t d;
    // Reads on as the toolkit does while continue_reading is set; the bound of 1000 ends the loop
    // should the flag never clear.
    do {
        d = poll();
        ++reports;
    } while (d.continue_reading && reports < 1000);
    // The press at 0 and the moves 1 to 63 make 64 reports. The last of them clears
    // continue_reading although more records wait, which is what gives the UI thread back.
    EXPECT_EQ(reports, 64);
    EXPECT_EQ(d.point.x, 63) << "a report was skipped";
    d = poll();  // the next poll goes on where this one stopped
    EXPECT_EQ(d.point.x, 64);
    EXPECT_TRUE(d.continue_reading);
}

// The same through the toolkit's own read loop: taps queued in one write are all clicks.
class TouchInputToolkit : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(devroot_display_layout(root_.path(), &err)) << err;
        // The library has to be initialised before any driver is set up or registered.
        lv_init();
        // A buffer of 20 screen rows is enough: the toolkit draws in strips and no test looks at
        // the pixels.
        buf_.assign(1280 * 20, lv_color_t{});
        lv_disp_draw_buf_init(&draw_buf_, buf_.data(), nullptr, uint32_t(buf_.size()));
        lv_disp_drv_init(&disp_drv_);
        disp_drv_.hor_res = 1280;
        disp_drv_.ver_res = 720;
        disp_drv_.draw_buf = &draw_buf_;
        // Nothing is shown, but the flush must still be reported as done, or the toolkit would go
        // on waiting for the buffer.
        disp_drv_.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) {
            lv_disp_flush_ready(d);
        };
        ASSERT_NE(lv_disp_drv_register(&disp_drv_), nullptr);
        lv_indev_drv_init(&indev_drv_);
        indev_drv_.type = LV_INDEV_TYPE_POINTER;
        // From here on the toolkit calls evdev_read itself, from its input timer, and repeats the
        // call within one poll while continue_reading is set.
        indev_drv_.read_cb = evdev_read;
        ASSERT_NE(lv_indev_drv_register(&indev_drv_), nullptr);
        evdev_init();
        fifo_ = std::make_unique<TouchFifo>(root_.at("/dev/input/event0"));
    }
    void TearDown() override { lv_deinit(); }

    TempRoot root_;
    std::vector<lv_color_t> buf_;
    // The toolkit keeps pointers to the draw buffer and both drivers, so they are members, not
    // locals of SetUp, and outlive lv_deinit in TearDown.
    lv_disp_draw_buf_t draw_buf_{};
    lv_disp_drv_t disp_drv_{};
    lv_indev_drv_t indev_drv_{};
    std::unique_ptr<TouchFifo> fifo_;
};

TEST_F(TouchInputToolkit, TwoTapsWrittenAtOnceAreTwoClicks) {
    static int clicks;
    // Set apart from the declaration, since a static is initialised only once even if the test is
    // repeated in one process.
    clicks = 0;
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    // The button covers the whole screen, so both taps hit it wherever they land.
    lv_obj_set_size(btn, 1280, 720);
    lv_obj_add_event_cb(
        btn, [](lv_event_t *) { ++clicks; }, LV_EVENT_CLICKED, nullptr);
    lv_obj_update_layout(lv_scr_act());
    // Both taps are written before the toolkit's first read; if a release between them were lost,
    // they would merge into one click.
    ASSERT_TRUE(fifo_->send(joined({press_at(100, 100), lift(), press_at(200, 200), lift()})));
    for (int i = 0; i < 3; i++) {
        lv_tick_inc(10);
        lv_timer_handler();
    }
    EXPECT_EQ(clicks, 2);
}

// The same swipe in a varying number of reports, either waiting as a whole or arriving one at a
// time between passes.
struct SwipeCase {
    const char *name;
    int moves;     // reports between the press and the release
    bool at_once;  // written whole before the toolkit reads, as a busy UI thread finds it
};

class TouchInputSwipe : public TouchInputToolkit,
                        public ::testing::WithParamInterface<SwipeCase> {};

// The swipe starts on a row cut by the list's bottom edge, so the press starts the animated
// scroll that brings the row into view; a spinner keeps the toolkit's animations stepping
// between polls, as on a busy screen. However many polls the reports take, the list follows
// the finger.
TEST_P(TouchInputSwipe, TheListScrollsAsFarAsTheFingerTravels) {
    const SwipeCase &c = GetParam();
    lv_obj_t *list = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(list, 100, 100);
    lv_obj_set_size(list, 600, 500);
    lv_obj_set_style_pad_all(list, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_row(list, 10, LV_PART_MAIN);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    // Rows of 140 with gaps of 10 repeat every 150 pixels, so the fourth begins at 100 + 450 = 550
    // and is cut at 600. Twelve of them are about 1790 high in a list of 500, which leaves far
    // more room to scroll than the finger travels.
    for (int i = 0; i < 12; i++) lv_obj_set_size(lv_btn_create(list), 600, 140);
    lv_spinner_create(lv_scr_act(), 1000, 60);
    lv_obj_update_layout(lv_scr_act());
    constexpr int kX = 400, kY = 580, kTravel = 400;  // the fourth row shows 550..599
    std::vector<std::vector<input_event>> reports{press_at(kX, kY)};
    // Each position is worked out from the whole travel, so rounding doesn't add up. With 70 moves
    // the first goes to 580 - 5 = 575 and the last to exactly 580 - 400 = 180.
    for (int i = 1; i <= c.moves; i++) reports.push_back(move_to(kX, kY - kTravel * i / c.moves));
    reports.push_back(lift());
    // One pass moves the toolkit's clock on by 10 ms and then runs the timers that have come due,
    // input and animations among them.
    auto pass = [] {
        lv_tick_inc(10);
        lv_timer_handler();
    };
    if (c.at_once) {
        std::vector<input_event> all;
        for (const auto &r : reports) all.insert(all.end(), r.begin(), r.end());
        ASSERT_TRUE(fifo_->send(all));
    } else {
        // Live, each report gets its own pass, so the animation steps between the reports and not
        // only between full polls.
        for (const auto &r : reports) {
            ASSERT_TRUE(fifo_->send(r));
            pass();
        }
    }
    for (int i = 0; i < 100; i++) pass();  // the throw coasts out
    // Less only what the drag travels before it passes the scroll limit.
    EXPECT_GE(lv_obj_get_scroll_y(list), kTravel - 2 * LV_INDEV_DEF_SCROLL_LIMIT);
}

// The two cases make the same drag and differ only in the stamp of the lift.
struct RestCase {
    const char *name;
    int rest_ms;  // the finger held still before the lift
    bool coasts;
};

class TouchInputRest : public TouchInputToolkit, public ::testing::WithParamInterface<RestCase> {};

// A quick drag found whole by a busy UI thread: lifted at once it coasts on, as a flick does;
// held still before the lift the list stops where the finger stopped.
TEST_P(TouchInputRest, AListStopsWhereAFingerRestedBeforeItsLift) {
    const RestCase &c = GetParam();
    lv_obj_t *list = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(list, 100, 100);
    lv_obj_set_size(list, 600, 500);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    for (int i = 0; i < 12; i++) lv_obj_set_size(lv_btn_create(list), 560, 140);
    lv_obj_update_layout(lv_scr_act());
    constexpr int kX = 400, kY = 560, kMoves = 20, kStep = 20;
    std::vector<input_event> all = at_ms(press_at(kX, kY), 0);
    for (int i = 1; i <= kMoves; i++) {
        // Move i is stamped 10 * i ms and lies 20 pixels above the one before: the finger goes
        // from 560 to 160 in 200 ms.
        std::vector<input_event> m = at_ms(move_to(kX, kY - kStep * i), 10 * i);
        all.insert(all.end(), m.begin(), m.end());
    }
    // The lift is stamped 200 ms or, after the rest, 600 ms. All is written at once, so the stamps
    // are the only sign that the finger was still; the reads at rest made from them let the
    // toolkit's throw die down before the release.
    std::vector<input_event> up = at_ms(lift(), 10 * kMoves + c.rest_ms);
    all.insert(all.end(), up.begin(), up.end());
    ASSERT_TRUE(fifo_->send(all));
    // 200 passes of 10 ms are two seconds of toolkit time, for the list to come to rest.
    for (int i = 0; i < 200; i++) {
        lv_tick_inc(10);
        lv_timer_handler();
    }
    const int travel = kMoves * kStep, scrolled = lv_obj_get_scroll_y(list);
    // The finger travels 20 * 20 = 400 pixels. A flick must carry the list past 450, while after a
    // rest it may end at 405 at most.
    if (c.coasts)
        EXPECT_GT(scrolled, travel + 50);
    else
        EXPECT_LE(scrolled, travel + 5);
}

INSTANTIATE_TEST_SUITE_P(Table, TouchInputRest,
                         ::testing::Values(RestCase{"LiftedAtOnce", 0, true},
                                           RestCase{"HeldStillFor400Ms", 400, false}),
                         CaseName());

// The toolkit takes at most 64 reports a poll: the press and 63 moves.
INSTANTIATE_TEST_SUITE_P(Table, TouchInputSwipe,
                         ::testing::Values(SwipeCase{"TwentyMovesAtOnce", 20, true},
                                           SwipeCase{"OnePollAtOnce", 62, true},
                                           SwipeCase{"ReleaseInTheNextPoll", 63, true},
                                           SwipeCase{"OneMoveInTheNextPoll", 64, true},
                                           SwipeCase{"SeventyMovesAtOnce", 70, true},
                                           SwipeCase{"ThreePollsAtOnce", 150, true},
                                           SwipeCase{"FourPollsAtOnce", 200, true},
                                           SwipeCase{"TwentyMovesLive", 20, false},
                                           SwipeCase{"SeventyMovesLive", 70, false}),
                         CaseName());
}  // namespace
