// The print engine's plain decisions: the status table, the stop asked for from outside, the wait
// limits, the heat profile and the standby overlay's numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "core/print_state.h"
#include "machine/print/print_job.h"  // G_PrintingCancel
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_stop.h"
#include "machine/print/print_waits.h"
#include "machine/print/standby.h"
#include "support/case_name.h"

// Exercises the print engine's decisions without a board: most cases call one function with plain
// numbers, the others store a status in the global G_EnumZVQDLPPrintPrintStatus, make a call and
// read the global back. That status, the cancel flag, the error cause and the history state belong
// to the whole process, so a test that changes them restores them at its end or in TearDown. The
// waiting tests also exchange the process's clock, which has to be taken out again before the
// object behind it dies.
TEST(PrintStatus, SetStatusAcceptsExactlyTheseChanges) {
    // Besides these, a status may always be set to itself and to STOP_HAND.
    const std::set<std::pair<int, int>> allowed = {
        {IDLE, PREPARE_PRINT},    {IDLE, RESUME_PRINT},       {PREPARE_PRINT, PRINTING},
        {RESUME_PRINT, PRINTING}, {RESUMING, PRINTING},       {PRINTING, PAUSEING},
        {PRINTING, STOPING},      {PAUSEING, PAUSED},         {PAUSED, RESUMING},
        {STOPING, STOPPED},       {STOPPED, COMPLETE},        {STOPPED, IDLE},
        {STOP_HAND, STOPING},     {STOP_HAND, STOP_HAND_END}, {STOP_HAND_END, IDLE},
        {COMPLETE, IDLE},
    };
    for (int from = 0; from < PRINT_STATUS_COUNT; ++from)
        for (int to = 0; to < PRINT_STATUS_COUNT; ++to) {
            // Stored directly, because many of these starting points could not be reached through
            // the table from the status the previous round left.
            G_EnumZVQDLPPrintPrintStatus = from;
            // The setter accepts more than the table does. COMPLETE to STOP_HAND, for instance, is
            // absent from the table, so print_status_allowed says false while
            // zvq_dlp_print_set_status returns 1.
            bool expected = from == to || to == STOP_HAND || allowed.count({from, to}) == 1;
            EXPECT_EQ(print_status_allowed(from, to), allowed.count({from, to}) == 1)
                << from << " -> " << to;
            EXPECT_EQ(zvq_dlp_print_set_status(from, to), expected ? 1 : 0) << from << " -> " << to;
            // A refused change must leave the old status in place, not merely return 0.
            EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), expected ? to : from);
        }
    G_EnumZVQDLPPrintPrintStatus = IDLE;
}

TEST(PrintStatus, SwapFailsWhenTheValueMovedAndForceAlwaysSets) {
    G_EnumZVQDLPPrintPrintStatus = PAUSED;
    // STOP_HAND is accepted from every status, so this 0 can only come from the first argument:
    // the caller believes PRINTING, the status is PAUSED. A caller acting on an outdated status
    // therefore changes nothing.
    EXPECT_EQ(zvq_dlp_print_set_status(PRINTING, STOP_HAND), 0);
    EXPECT_EQ(zvq_dlp_print_set_status(IDLE, PRINTING), 0);
    G_EnumZVQDLPPrintPrintStatus = PRINTING;
    // PRINTING to PAUSED is not in the table, which goes through PAUSEING; the forced set asks
    // neither the table nor the old value.
    zvq_dlp_print_force_status(PAUSED);
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), PAUSED);
    G_EnumZVQDLPPrintPrintStatus = IDLE;
}

TEST(PrintStatus, NamesAndActiveRange) {
    EXPECT_STREQ(zvq_dlp_print_status_name(COMPLETE), "COMPLETE");
    // A number outside the named statuses gives a printable "?" rather than a null pointer, so the
    // result can go straight into a message.
    EXPECT_STREQ(zvq_dlp_print_status_name(12), "?");
    EXPECT_STREQ(zvq_dlp_print_status_name(STOP_HAND_END), "STOP_HAND_END");
    for (int s = 0; s < PRINT_STATUS_COUNT; ++s) {
        G_EnumZVQDLPPrintPrintStatus = s;
        // The active statuses are one unbroken numeric range, so the order of the enum matters: a
        // status inserted between PREPARE_PRINT and RESUMING would count as a print under way.
        EXPECT_EQ(zvq_dlp_print_is_active(), s >= PREPARE_PRINT && s <= RESUMING) << s;
    }
    G_EnumZVQDLPPrintPrintStatus = IDLE;
}

// A wait for a change of status, on the system clock (woken) and on a test clock (in slices).
struct StatusWaitRow {
    const char *name;
    // False installs the test's own clock; true leaves the clock that is already in use.
    bool system_clock;
    void (*change)();  // from PAUSED
};

class PrintStatusWait : public ::testing::TestWithParam<StatusWaitRow> {
  protected:
    void TearDown() override {
        // The installed clock is a local of the test body and is gone by now, so the pointer to it
        // must not outlive the test.
        clock_install(nullptr);
        G_EnumZVQDLPPrintPrintStatus = IDLE;
    }
};

TEST_P(PrintStatusWait, EndsWhenTheStatusChanges) {
    const StatusWaitRow &r = GetParam();
    // A test clock whose sleeps block until the status moved: time passes only after the change.
    struct UntilChanged : Clock {
        uint64_t now = 1'000'000'000ull;
        uint64_t monotonic_ns() override { return now; }
        void sleep_ns(uint64_t ns) override {
            // Returns at once if the status is no longer PAUSED, and otherwise blocks, so the time
            // added below is always time after the change.
            G_EnumZVQDLPPrintPrintStatus.wait(PAUSED);
            now += ns;
        }
    } clock;
    if (!r.system_clock) clock_install(&clock);
    // Set before the thread starts; with any other status the waiter would return without waiting.
    G_EnumZVQDLPPrintPrintStatus = PAUSED;
    std::atomic<bool> ended{false};
    // An hour: the wait can only end through the change.
    std::thread waiter([&] {
        print_status_wait_change(PAUSED, 3'600'000);
        ended = true;
    });
    // This may run before the waiter has begun to wait. It then finds a different status and
    // returns at once, so both orders end the same way.
    r.change();
    // A blocked atomic wait looks at the value again when notified. Coming after the change, this
    // call releases the clock's sleep_ns, so the join can return.
    G_EnumZVQDLPPrintPrintStatus.notify_all();
    waiter.join();
    EXPECT_TRUE(ended.load());
    // The clock's time is a plain integer, readable here only because the thread has been joined.
    // One sleep of the whole hour would bring it exactly to this bound and fail, so the wait has
    // to sleep in shorter slices.
    EXPECT_LT(clock.now, 1'000'000'000ull + 3'600'000'000'000ull);
    // A status that already differs is not waited for.
    uint64_t before = clock.now;
    print_status_wait_change(PAUSED, 3'600'000);
    EXPECT_EQ(clock.now, before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrintStatusWait,
    ::testing::Values(
        StatusWaitRow{"SetOnTheSystemClock", true,
                      [] { zvq_dlp_print_set_status(PAUSED, RESUMING); }},
        StatusWaitRow{"ForcedOnTheSystemClock", true,
                      [] { zvq_dlp_print_force_status(STOP_HAND); }},
        StatusWaitRow{"SetOnATestClock", false, [] { zvq_dlp_print_set_status(PAUSED, RESUMING); }},
        StatusWaitRow{"ForcedOnATestClock", false, [] { zvq_dlp_print_force_status(STOP_HAND); }}),
    CaseName());

TEST(PrintStatusWaitTestClock, AnUnchangedStatusIsWaitedForItsWholeLength) {
    TestClock clock;
    ScopedClock scoped(clock);
    G_EnumZVQDLPPrintPrintStatus = PAUSED;
    print_status_wait_change(PAUSED, 1000);
    // The slices have to add up to the 1000 ms asked for, with no overshoot from the last one.
    EXPECT_EQ(clock.slept_ms(), 1000u);
    G_EnumZVQDLPPrintPrintStatus = IDLE;
}

// A stop from a screen, a box, the LAN link or the cloud, asked for in one status.
struct StopRequestRow {
    const char *name;
    int status;
    bool made;  // a print under way is stopped; one that is ending, or none, is left alone
};

class PrintStopRequest : public ::testing::TestWithParam<StopRequestRow> {
  protected:
    void TearDown() override {
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        G_PrintingCancel = 0;
        print_state_clear_error();
    }
};

TEST_P(PrintStopRequest, StopsOnlyAPrintUnderWayAndLeavesAnEndingOneItsOwnEnd) {
    const StopRequestRow &r = GetParam();
    G_EnumZVQDLPPrintPrintStatus = r.status;
    G_PrintingCancel = 0;
    print_state_clear_error();
    // A print under way has no end yet; any other already has its own (here: completed).
    const int end_before = zvq_dlp_print_is_active() ? ePRINT_ERROR : ePRINT_COMPLETE;
    his_file_set_state(end_before);

    EXPECT_EQ(print_stop_request(ePRINT_ERROR, PRINT_CAUSE_SG_OFFLINE), r.made);
    // A refused request leaves no trace: status, cancel flag, history state and cause all stay as
    // they were. In the Complete row the history keeps ePRINT_COMPLETE although the request
    // carried ePRINT_ERROR.
    EXPECT_EQ(G_EnumZVQDLPPrintPrintStatus.load(), r.made ? int(STOP_HAND) : r.status);
    EXPECT_EQ(G_PrintingCancel.load(), r.made ? 1 : 0);
    EXPECT_EQ(his_file_state(), r.made ? ePRINT_ERROR : end_before);
    EXPECT_EQ(print_state_get_error_cause(), r.made ? PRINT_CAUSE_SG_OFFLINE : PRINT_CAUSE_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryStatus, PrintStopRequest,
                         ::testing::Values(StopRequestRow{"Idle", IDLE, false},
                                           StopRequestRow{"PreparePrint", PREPARE_PRINT, true},
                                           StopRequestRow{"ResumePrint", RESUME_PRINT, true},
                                           StopRequestRow{"Printing", PRINTING, true},
                                           StopRequestRow{"Pausing", PAUSEING, true},
                                           StopRequestRow{"Paused", PAUSED, true},
                                           StopRequestRow{"Resuming", RESUMING, true},
                                           StopRequestRow{"Stopping", STOPING, false},
                                           StopRequestRow{"Stopped", STOPPED, false},
                                           StopRequestRow{"StopHand", STOP_HAND, false},
                                           StopRequestRow{"StopHandEnd", STOP_HAND_END, false},
                                           StopRequestRow{"Complete", COMPLETE, false}),
                         CaseName());

TEST(PrintWaits, LayerWaitLimitsUseTheBottomExposureAndTheBoardsRest) {
    PrintParaSt p{};
    p.bottomExposureTime = 30;
    p.exposureTime = 2;
    p.restTimeBeforeLift = 1;
    p.restTimeAfterLift = 2;
    p.restTimeAfterRetract = 3;
    // The same parameters give a shorter limit the higher the layer. At layer 60 it equals 60 s
    // plus the 30 s bottom exposure and the 1 + 2 + 3 s of rests, 96 s; the 2 s normal exposure
    // would have given only 68 s.
    EXPECT_EQ(print_layer_wait_limit_ms(1, p), 243000u);
    EXPECT_EQ(print_layer_wait_limit_ms(10, p), 133000u);
    EXPECT_EQ(print_layer_wait_limit_ms(20, p), 127000u);
    EXPECT_EQ(print_layer_wait_limit_ms(60, p), 96000u);
    PrintParaSt q{};
    // About 59.9 s, yet the expected limit is a whole number of seconds, so the fraction does not
    // reach the result.
    q.bottomExposureTime = 99.9f - 40.0f;
    EXPECT_EQ(print_layer_wait_limit_ms(5, q), 159000u);
    q.bottomExposureTime = -500;
    // A negative exposure cannot pull the limit below 60 s.
    EXPECT_EQ(print_layer_wait_limit_ms(5, q), 60000u);
}

TEST(PrintWaits, TeOkLowResendsEveryFiveSecondsAndGivesUpAfterTwoMinutes) {
    // The first number decides on giving up, the second on resending: 119999 with 100 still waits,
    // and one millisecond more gives up although no resend is due.
    EXPECT_EQ(teok_low_step(4999, 4999), TeokStep::Wait);
    EXPECT_EQ(teok_low_step(5000, 5000), TeokStep::Resend);
    EXPECT_EQ(teok_low_step(119999, 100), TeokStep::Wait);
    EXPECT_EQ(teok_low_step(120000, 100), TeokStep::GiveUp);
    int sends = 0, polls = 0;
    for (int n = 1; n <= PRINT_TERMINATE_SENDS; ++n, ++sends)
        polls += terminate_polls_after_send(n);
    EXPECT_EQ(sends, 4);
    EXPECT_EQ(polls, 90);
}

TEST(PrintWaits, ReportWaitDecisions) {
    // The order of precedence is report, cancel, pause, time: a report that has come wins even
    // with a cancel, a pause and an expired limit beside it.
    EXPECT_EQ(report_wait_step(true, true, true, 999999, 1), WaitStep::Done);
    EXPECT_EQ(report_wait_step(false, true, true, 0, 10), WaitStep::Cancelled);
    EXPECT_EQ(report_wait_step(false, false, true, 0, 10), WaitStep::Paused);
    EXPECT_EQ(report_wait_step(false, false, false, 11, 10), WaitStep::TimedOut);
    // The limit itself still waits; only 11 against 10 times out.
    EXPECT_EQ(report_wait_step(false, false, false, 10, 10), WaitStep::Wait);
}

TEST(PrintWaits, HeatProfileTargetsFallWithHeight) {
    // The fall is not one straight line: the first 20 of height take off 3.0 degrees, which would
    // give 26.25 at 125, where 26.5 is expected. From 150 on the target stays at 23.0.
    const float cases[][2] = {{100, 30.0f}, {120, 27.0f}, {125, 26.5f},
                              {140, 24.5f}, {150, 23.0f}, {300, 23.0f}};
    for (auto &c : cases) EXPECT_FLOAT_EQ(heat_profile_target_c(c[0]), c[1]) << c[0];
}

TEST(Standby, BarValuesFollowTheSegmentMap) {
    // The bar runs to 1000 but is not ten times the percentage: its segments are uneven, so going
    // from 10 to 11 adds 18 while the first percent adds 4.
    const int cases[][2] = {{0, 0},    {1, 4},    {10, 44},  {11, 62},
                            {50, 359}, {51, 383}, {99, 986}, {100, 1000}};
    for (auto &c : cases) EXPECT_EQ(print_progress_bar_value(c[0]), c[1]) << c[0];
    EXPECT_EQ(print_progress_bar_value(250), 1000);
    EXPECT_EQ(print_progress_bar_value(-3), 0);
}

TEST(Standby, PercentIsClampedForNoLayersOverflowAndNotANumber) {
    EXPECT_EQ(standby_percent(5, 0), 0);
    EXPECT_EQ(standby_percent(300, 100), 100);
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion. A result above 100 is cut to 100, and 33.3 loses its fraction.
    EXPECT_EQ(standby_percent(NAN, 10), 0);
    EXPECT_EQ(standby_percent(1, INFINITY), 0);
    EXPECT_EQ(standby_percent(1, 3), 33);
}
