// Readiness against the FPGA simulator: version query, the TE_OK gate, BUSY stuck, bad
// versions, the degraded mode and the reset line.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "lib/gpio_files.h"
#include "machine/fpga/fpga_link.h"
#include "platform/spi.h"
#include "platform/spi_link.h"
#include "support/case_name.h"
#include "support/fpga_fixture.h"
#include "support/gpio_faults.h"

class FpgaLinkTest : public FpgaFixture {};

TEST_F(FpgaLinkTest, HealthyFpgaIsReadyAndReportsItsVersion) {
    sim_.set_version(0x02, 0x0b);
    EXPECT_EQ(fpga_check_ready(3), 1);
    EXPECT_EQ(fpga_version.get(), "02.0b");
    EXPECT_EQ(fpga_te_degraded.load(), 0);
}

TEST_F(FpgaLinkTest, InvalidVersionRepliesLeaveTheVersionUnsetAndFailTheCheck) {
    for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF)}) {
        sim_.set_version(v, v);
        {
            std::lock_guard lock(fpga_lock);
            EXPECT_FALSE(fpga_request_version_locked());
        }
        EXPECT_EQ(fpga_version.get(), "");
        EXPECT_EQ(fpga_check_ready(3), 0);
    }
}

// The screens read the version while the FPGA's thread queries it: a copy is the old text or the
// new one, never half of each.
TEST_F(FpgaLinkTest, TheVersionIsCopiedWholeWhileAnotherThreadQueriesIt) {
    sim_.set_version(0x02, 0x0b);
    std::atomic<bool> stop{false};
    std::thread query([&] {
        for (int i = 0; i < 20 && (i == 0 || !stop.load()); ++i) RequestedVersion();
    });
    bool whole = true;
    for (int i = 0; i < 2000 && whole; ++i) {
        std::string copy = fpga_version.get();
        whole = copy.empty() || copy == "02.0b";
    }
    stop = true;
    query.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(fpga_version.get(), "02.0b");
}

// An FPGA whose link passed its limit does not answer: asking it again would only wait out the
// limit once more, so each way into an exposure gives up after the first hung transfer (at
// start-up the program's first black image must not hold the boards' reports for half a minute).
TEST_F(FpgaLinkTest, AHungTransferEndsTheCheckAtOnce) {
    spi_link_set_limit_ms(200);
    sim_.set_frozen(true);
    struct Way {
        const char *name;
        int (*ask)();
    };
    for (const Way &w : {Way{"exposure", [] { return exposure_lcd_control(0); }},
                         Way{"readiness", [] { return fpga_check_ready(3); }}}) {
        SCOPED_TRACE(w.name);
        const uint64_t before = spi_timeouts();
        EXPECT_EQ(w.ask(), 0);
        EXPECT_EQ(spi_timeouts(), before + 1);
    }
    sim_.set_frozen(false);
    spi_link_set_limit_ms(0);
    EXPECT_EQ(exposure_lcd_control(0), 1);
}

TEST_F(FpgaLinkTest, BusyStuckTimesOutEveryAttempt) {
    FpgaFaults f;
    f.busy_stuck = true;
    sim_.set_faults(f);
    uint64_t t0 = mono_ms();
    EXPECT_EQ(fpga_check_ready(2), 0);
    EXPECT_GE(mono_ms() - t0, 6000u);
}

// A TE_OK line that toggles in the program's own (test) time: 3 ms high in every 50 ms.
// Driving it from the clock keeps the pattern exact however busy the machine is.
class TogglingTeOkClock : public TestClock {
  public:
    explicit TogglingTeOkClock(std::string root) : root_(std::move(root)) {}
    void sleep_ns(uint64_t ns) override {
        TestClock::sleep_ns(ns);
        int level = (monotonic_ns() / 1'000'000ull) % 50 < 3 ? 1 : 0;
        if (level != level_) gpio_file_set_input(root_, 12, level);
        level_ = level;
    }

  private:
    std::string root_;
    int level_ = -1;
};

TEST_F(FpgaLinkTest, TogglingTeOkEndsInDegradedModeAfterTheLastAttempt) {
    {
        FpgaFaults f;
        f.teok_low = true;  // the simulator leaves the line to the clock above
        sim_.set_faults(f);
        TogglingTeOkClock toggling(root_.path());
        clock_install(&toggling);
        EXPECT_FALSE(fpga_wait_teok_stable("test"));
        EXPECT_EQ(fpga_check_ready(3), 1);
        EXPECT_EQ(fpga_te_degraded.load(), 1);
        clock_install(&clock_);
    }
    sim_.set_faults(FpgaFaults{});
    for (int i = 0; i < 50 && !fpga_wait_teok_stable("settle"); ++i) {
    }
    EXPECT_EQ(fpga_check_ready(3), 1);
    EXPECT_EQ(fpga_te_degraded.load(), 0);
}

TEST_F(FpgaLinkTest, TeOkLowBlocksNothingButTheGate) {
    FpgaFaults f;
    f.teok_low = true;
    sim_.set_faults(f);
    EXPECT_FALSE(fpga_wait_teok_stable("test"));
    {
        std::lock_guard lock(fpga_lock);
        EXPECT_EQ(fpga_check_ready_locked(), 2);
    }
}

TEST_F(FpgaLinkTest, ResetPulsesTheLineAndAsyncResetIsAwaited) {
    EXPECT_EQ(fpga_reset(), 1);
    EXPECT_EQ(gpio_file_read_output(root_.path(), 89), 1);
    EXPECT_NE(fpga_reset_release_ms.load(), 0u);
    ASSERT_EQ(fpga_reset_async(), 1);
    // The reset thread shares the test clock; wait for it on the wall clock.
    for (int i = 0; i < 500 && fpga_reset_pending.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fpga_reset_pending.load(), 0);
    EXPECT_EQ(fpga_reset_active.load(), 0);
    EXPECT_TRUE(fpga_wait_reset_idle());
}

TEST_F(FpgaLinkTest, AResetThatNeverEndsBlocksTheCheckAfterThreeSeconds) {
    fpga_reset_pending = 1;
    uint64_t t0 = mono_ms();
    EXPECT_EQ(fpga_check_ready(3), 0);
    EXPECT_EQ(fpga_prepare_exposure(), 0);
    EXPECT_GE(mono_ms() - t0, 6000u);
    fpga_reset_pending = 0;
}

// An FPGA line that fails under a transaction: the transaction reports the failure, and the
// lines kept open since start-up carry on when no descriptor is left.
struct LinkLineCase {
    const char *name;
    void (*inject)(GpioFaults &f);
    int (*transaction)();
    int result;
};
void PrintTo(const LinkLineCase &c, std::ostream *os) {
    *os << c.name;
}

class FpgaLinkLines : public FpgaFixture, public ::testing::WithParamInterface<LinkLineCase> {};

TEST_P(FpgaLinkLines, TheTransactionReportsWhatTheLinesDid) {
    root_.write("/mnt/firstprint/Grid_image.bin", std::string(2 * 2047 + 5, '\0'));
    GpioFaults faults;
    fpga_lines_open();
    GetParam().inject(faults);
    EXPECT_EQ(GetParam().transaction(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FpgaLinkLines,
    ::testing::Values(
        // The exposure gate's version query goes through; the pattern's frame does not.
        LinkLineCase{"BlackWithoutChipSelectFall",
                     [](GpioFaults &f) { f.fail_writes(GPIO_FPGA_CS, 0, GpioFaults::kForGood, 1); },
                     [] { return exposure_lcd_control(0); }, 0},
        LinkLineCase{"WhiteWithoutChipSelectRise",
                     [](GpioFaults &f) { f.fail_writes(GPIO_FPGA_CS, 1, GpioFaults::kForGood, 1); },
                     [] { return exposure_lcd_control(1); }, 0},
        LinkLineCase{"GridWithItsLines", [](GpioFaults &) {},
                     [] { return exposure_lcd_control(2); }, 1},
        LinkLineCase{"GridWithoutChipSelectRise",
                     [](GpioFaults &f) { f.fail_writes(GPIO_FPGA_CS, 1, GpioFaults::kForGood, 1); },
                     [] { return exposure_lcd_control(2); }, 0},
        LinkLineCase{"ResetLineRefused", [](GpioFaults &f) { f.fail_writes(GPIO_FPGA_RESET, -1); },
                     [] { return fpga_reset(); }, 0},
        LinkLineCase{"ResetWithNoDescriptorLeft", [](GpioFaults &f) { f.refuse_opens(true); },
                     [] { return fpga_reset(); }, 1},
        LinkLineCase{"VersionQueryWithNoDescriptorLeft",
                     [](GpioFaults &f) { f.refuse_opens(true); },
                     [] {
                         std::lock_guard lock(fpga_lock);
                         return fpga_request_version_locked() ? 1 : 0;
                     },
                     1}),
    CaseName());

TEST(TeokStat, ClassifiesRunsAndFalls) {
    fpga_teok_stat_t s{};
    EXPECT_STREQ(fpga_teok_class(&s), "UNREADABLE");
    for (uint32_t v : {1u, 1u, 0u, 0u, 0u, 1u, 0u}) fpga_teok_stat_add(&s, v);
    EXPECT_STREQ(fpga_teok_class(&s), "TOGGLING");
    EXPECT_EQ(s.samples, 7u);
    EXPECT_EQ(s.falls, 2u);
    EXPECT_EQ(s.max_run0, 3u);
    EXPECT_EQ(s.max_run1, 2u);
    EXPECT_EQ(s.first, 1u);
    EXPECT_EQ(s.last, 0u);
}
