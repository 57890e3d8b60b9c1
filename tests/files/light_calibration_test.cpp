// Light-uniformity calibration: the energy-file reader, when a calibration may start, and whole
// runs against the FPGA simulator and its flash with the board commands captured.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/config.h"
#include "files/fpga_flash_access.h"
#include "files/light_calibration.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_uart.h"
#include "machine/print/hardware_owner.h"
#include "support/case_name.h"
#include "support/child_process.h"  // wait_until
#include "files/flash_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Guards g_sent: the put-back after a calibration runs on a worker, so frames can arrive from
// another thread than the test's.
std::mutex g_sent_mu;
std::vector<Bytes> g_sent;
// Stands in for the board's send function. It copies the bytes, one entry per call, and returns
// true so that the sender sees a successful send.
bool capture(const BYTE *data, UINT len) {
    std::lock_guard lock(g_sent_mu);
    g_sent.emplace_back(data, data + len);
    return true;
}

// Returns a copy, so a caller can walk it without the lock. Two calls may see different lists
// while a worker is still sending.
std::vector<Bytes> sent() {
    std::lock_guard lock(g_sent_mu);
    return g_sent;
}

// The frames a board command sends.
Bytes frame_of(const std::function<void()> &send) {
    // The frames recorded so far are parked here, so that send() starts from an empty list, and
    // are swapped back at the end. A frame made this way never counts as one the calibration sent.
    std::vector<Bytes> saved;
    {
        // The lock ends with this block, before send() runs: capture() takes the same mutex, which
        // is not recursive, and would deadlock.
        std::lock_guard lock(g_sent_mu);
        saved.swap(g_sent);
    }
    send();
    std::lock_guard lock(g_sent_mu);
    // Only the first frame is kept; a command that sends nothing gives an empty one.
    Bytes f = g_sent.empty() ? Bytes{} : g_sent.front();
    g_sent.swap(saved);
    return f;
}

// Looks for the whole frame, byte for byte, anywhere in the record. The order of frames plays no
// part here; the check on the last frame is made separately.
bool was_sent(const Bytes &frame) {
    for (const Bytes &f : sent())
        if (f == frame) return true;
    return false;
}

// --- the energy file ---

struct EnergyCase {
    std::string name;
    std::string text;
    bool ok;
    // Compared only when ok is true; the refused rows leave it empty.
    energy_calibration_t want;
};

class EnergyFile : public ::testing::TestWithParam<EnergyCase> {};

TEST_P(EnergyFile, IsReadKeyByKeyWithRangeChecks) {
    const EnergyCase &c = GetParam();
    // The stream reads the string in place. The cast drops const only because fmemopen takes a
    // plain pointer; mode "r" does not write through it.
    FILE *f = fmemopen(const_cast<char *>(c.text.data()), c.text.size(), "r");
    ASSERT_NE(f, nullptr);
    // Starts zeroed, so a row that expects 0 for a missing key holds whether the reader clears the
    // field or leaves it alone.
    energy_calibration_t got{};
    char why[96] = "";
    EXPECT_EQ(energy_file_read(f, &got, why, sizeof why), c.ok) << why;
    fclose(f);
    // A refused file is checked by its message alone, not by what may already have been read into
    // got.
    if (!c.ok) {
        EXPECT_NE(std::string(why).find("invalid value"), std::string::npos);
        return;
    }
    EXPECT_EQ(got.gray_update_s, c.want.gray_update_s);
    EXPECT_EQ(got.exposure_s, c.want.exposure_s);
    EXPECT_EQ(got.pwm, c.want.pwm);
    EXPECT_EQ(got.has_pwm, c.want.has_pwm);
}

// 270 characters in front of a key push it past the part of a line that is read. The row using it
// expects pwm to be missed and the exposureTime on the next line to be found.
const std::string kLong(270, 'x');

// The wanted values stand in the order settling, exposure, pwm, has_pwm: the first row's 5, 30, 80
// gives {5, 30, 80, true}. has_pwm tells "pwm: 0" from no pwm at all. BeyondInt is one more than
// the largest 32-bit int, while Overflow does not fit in 64 bits either.
INSTANTIATE_TEST_SUITE_P(
    Table, EnergyFile,
    ::testing::Values(
        EnergyCase{
            "AllThree", "grayUpdateTime: 5\nexposureTime: 30\npwm: 80\n", true, {5, 30, 80, true}},
        EnergyCase{"WindowsLineEnds", "grayUpdateTime:5\r\npwm:  77\r\n", true, {5, 0, 77, true}},
        EnergyCase{"MissingKeysStayZero", "pwm: 50", true, {0, 0, 50, true}},
        EnergyCase{"NoKeys", "nothing here\n\n", true, {0, 0, 0, false}},
        EnergyCase{"Empty", "", true, {0, 0, 0, false}},
        EnergyCase{"KeyAnywhereInTheLine", "# set pwm: 42\n", true, {0, 0, 42, true}},
        EnergyCase{"TwoKeysOnALineAreRefused", "exposureTime: 9 pwm: 3\n", false, {}},
        EnergyCase{"LastLineOfAKeyWins", "pwm: 10\npwm: 20\n", true, {0, 0, 20, true}},
        EnergyCase{"RestOfALongLineIsDropped",
                   kLong + "pwm: 99\nexposureTime: 4\n",
                   true,
                   {0, 4, 0, false}},
        EnergyCase{"PwmLimits", "pwm: 0\npwm: 100\n", true, {0, 0, 100, true}},
        EnergyCase{"PwmAboveRange", "pwm: 101\n", false, {}},
        EnergyCase{"PwmNegative", "pwm: -1\n", false, {}},
        EnergyCase{"NegativeExposure", "exposureTime: -5\n", false, {}},
        EnergyCase{"NegativeSettling", "grayUpdateTime: -1\n", false, {}},
        EnergyCase{"NotANumber", "grayUpdateTime: soon\n", false, {}},
        EnergyCase{"NoDigits", "pwm:\n", false, {}},
        EnergyCase{"Fraction", "exposureTime: 2.5\n", false, {}},
        EnergyCase{"Overflow", "exposureTime: 99999999999999999999\n", false, {}},
        EnergyCase{"BeyondInt", "exposureTime: 2147483648\n", false, {}}),
    CaseName());

// --- runs ---

class Calibration : public FlashFixture {
  protected:
    void SetUp() override {
        FlashFixture::SetUp();
        UartContext_init();
        // Set after UartContext_init, so that the initialisation cannot undo it.
        sUC.UartContext_Send = capture;
        {
            std::lock_guard lock(g_sent_mu);
            g_sent.clear();
        }
        DefaultConfiguration();
        // The light power before every run. A table row that expects 60 afterwards therefore says
        // that no new power was stored.
        Config.PWM_value = 60;
    }
    void TearDown() override {
        UartContext_init();
        hw_owner_reset();
        FlashFixture::TearDown();
    }
    // A path as the program sees it; root_.at() turns it into the real one under the test's root.
    std::string stick(const char *name) const { return std::string(stick_) + "/" + name; }
    void put_energy(const std::string &text) { root_.write(stick(LIGHT_ENERGY_FILE), text); }
};

struct RunCase {
    std::string name;
    std::string energy;
    int mask_size;  // -1: no mask file
    // Runs after the files are in place and just before the calibration, to break the flash or the
    // FPGA; nullptr for no fault.
    std::function<void(W25qModel &, FpgaSim &)> fault;
    const char *report;  // "" when it goes through
    int pwm;             // stored light power afterwards
    bool flashed;        // the mask is in the flash
    bool lit;            // the light was switched on (and the energy file removed)
    int exposure_s;
    bool black;                // the LCD can be blanked at the end
    bool energy_fifo = false;  // a FIFO in the energy file's place
};

// Negative like -1, so no ordinary mask file is written; only the comparison with this value makes
// the FIFO.
constexpr int kMaskFifo = -2;  // mask_size: a FIFO in the mask's place

class CalibrationRuns : public Calibration, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CalibrationRuns, EndWithTheLightOffAndTheLcdBlack) {
    const RunCase &c = GetParam();
    if (c.energy_fifo) {
        // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the run.
        // The row expects the message for a file that cannot be opened.
        ASSERT_EQ(mkfifo(root_.at(stick(LIGHT_ENERGY_FILE)).c_str(), 0644), 0);
    } else {
        put_energy(c.energy);
    }
    auto mask = pattern(c.mask_size < 0 ? 0 : size_t(c.mask_size), 6);
    if (c.mask_size >= 0) put(stick(LIGHT_MASK_FILE), mask);
    if (c.mask_size == kMaskFifo) {
        ASSERT_EQ(mkfifo(root_.at(stick(LIGHT_MASK_FILE)).c_str(), 0644), 0);
    }
    if (c.fault) c.fault(model_, sim_);
    // The expected frames come from the real board commands, so the test needs no copy of their
    // format. They are built before the run because frame_of swaps the shared record.
    Bytes uv_on = frame_of([] { SetExposureSwitch(1); });
    Bytes uv_off = frame_of([] { SetExposureSwitch(0); });
    Bytes time = frame_of([&] { SetExposureTime(0, float(c.exposure_s)); });
    Bytes power = frame_of([&] { SetExposurePower(float(c.pwm)); });

    // Empty except in the row where the fault claims the flash. That claim must outlive the run,
    // and the test gives it back itself.
    const std::string holder = w25q_holder();  // a user the fault put there

    // Called directly, so the calibration's own part is over when it returns; only the put-back
    // may still be running.
    Light_uniformity_test_pthread(nullptr);

    // Here the let-go's put-back runs on a worker of its own: no UI thread is registered.
    EXPECT_TRUE(wait_until([] { return hw_owner_holder() == HW_NONE; }, 30000))
        << "still held by " << hw_holder_name(hw_owner_holder());
    EXPECT_TRUE(log_has("[ owner ] light test takes the hardware")) << log();
    EXPECT_EQ(w25q_holder(), holder);
    if (!holder.empty()) w25q_release();
    EXPECT_EQ(Config.PWM_value, c.pwm);
    // A changed power must reach both the board and the saved configuration.
    if (c.pwm != 60) {
        EXPECT_TRUE(was_sent(power));
        EXPECT_NE(root_.read("/customer/config.txt").find(std::to_string(c.pwm)),
                  std::string::npos);
    }
    if (c.flashed) {
        EXPECT_EQ(model_.contents(FPGA_MASK_BASE, uint32_t(mask.size())), mask);
    } else {
        // Without a finished mask not even one page may have been programmed.
        EXPECT_EQ(model_.programs(), 0u);
    }
    EXPECT_EQ(was_sent(uv_on), c.lit);
    EXPECT_EQ(was_sent(time), c.lit);
    // The energy file goes only once the light has been on; a run that ends earlier leaves it on
    // the stick.
    EXPECT_EQ(root_.exists(stick(LIGHT_ENERGY_FILE)), !c.lit);
    // Every end: the light off last, and the last picture a blank.
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back(), uv_off);
    if (c.black) {
        EXPECT_GE(sim_.images(), 1u);
        EXPECT_EQ(sim_.last_image().lit_pixels, 0u);
    }
    // One lit picture for the exposure and none otherwise, so a run that fails never shows light
    // through the LCD.
    EXPECT_EQ(sim_.lit_images(), c.lit ? 1u : 0u);
    EXPECT_FALSE(sim_.flash_released());
    if (*c.report) {
        EXPECT_TRUE(log_has(c.report)) << log();
    } else {
        // The test clock adds up the sleeps: an exposure of 7 s needs at least 7000 ms.
        EXPECT_GE(clock_.slept_ms(), uint64_t(c.exposure_s) * 1000);
    }
}

// The stored power shows how far each failing run came. With the flash held by another it stays
// 60, so the claim comes before the power is stored. With the mask missing it is already 80, so
// the mask is opened later. With the FPGA not ready the power is 70 and the mask is written, so
// that check comes last.
INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationRuns,
    ::testing::Values(
        RunCase{"FullWithAMaskOfWholePages", "grayUpdateTime: 5\nexposureTime: 7\npwm: 80\n", 4096,
                nullptr, "", 80, true, true, 7, true},
        RunCase{"MissingKeysExposeForNoTime", "pwm: 50\n", 300, nullptr, "", 50, true, true, 0,
                true},
        RunCase{"NoPwmKeepsTheLightPower", "exposureTime: 2\n", 0, nullptr, "", 60, true, true, 2,
                true},
        RunCase{"PwmOutOfRangeTouchesNothing", "pwm: 101\nexposureTime: 3\n", 512, nullptr,
                "invalid value for pwm:", 60, false, false, 0, true},
        RunCase{"NegativeExposureTouchesNothing", "pwm: 80\nexposureTime: -3\n", 512, nullptr,
                "invalid value for exposureTime:", 60, false, false, 0, true},
        RunCase{"MaskGoneAfterThePwmWasStored", "pwm: 80\n", -1, nullptr,
                "无法打开文件Q9XVorn_GrayAdjustFlie.bin", 80, false, false, 0, true},
        RunCase{"MaskIsAFifo", "pwm: 80\n", kMaskFifo, nullptr,
                "无法打开文件Q9XVorn_GrayAdjustFlie.bin", 80, false, false, 0, true},
        RunCase{"EnergyFileIsAFifo", "", 512, nullptr,
                "无法打开文件Q9XVorn_EnergyCalibrateFlie.txt", 60, false, false, 0, true, true},
        RunCase{"FlashUnreachableAfterThePwmWasStored", "pwm: 80\n", 512,
                [](W25qModel &m, FpgaSim &) { m.set_gate([] { return false; }); },
                "flash id not readable", 80, false, false, 0, true},
        RunCase{"FlashHeldByAnotherUser", "pwm: 80\n", 512,
                [](W25qModel &, FpgaSim &) { ASSERT_TRUE(w25q_claim("FPGA mask")); },
                "configuration flash in use", 60, false, false, 0, true},
        RunCase{"FpgaNotReadyForTheExposure", "pwm: 70\nexposureTime: 4\n", 512,
                [](W25qModel &, FpgaSim &s) { s.set_version(0, 0); },
                "FPGA version unavailable; skip exposure", 70, true, false, 4, false}),
    CaseName());

TEST_F(Calibration, TheSettlingWaitCountsFromTheStartInProcessorTime) {
    put_energy("grayUpdateTime: 30\nexposureTime: 0\n");
    put(stick(LIGHT_MASK_FILE), pattern(256, 1));
    Light_uniformity_test_pthread(nullptr);
    EXPECT_TRUE(log_has("cpu time used: "));
    // 30 s less the processor seconds used, whole seconds: at least 25 s on any machine.
    EXPECT_GE(clock_.slept_ms(), 25000u);
    // With no exposure time, the room above 30 s is for the run's other waits.
    EXPECT_LE(clock_.slept_ms(), 40000u);
}

TEST_F(Calibration, WhileAnotherHoldsThePrinterNothingIsTouched) {
    put_energy("pwm: 80\nexposureTime: 3\n");
    put(stick(LIGHT_MASK_FILE), pattern(512, 1));
    // One set of files serves all four holders, because a refused run leaves them in place. Each
    // holder is released so that the next take can succeed.
    for (hw_holder_t holder : {HW_PRINT, HW_UPDATE, HW_FACTORY_TEST, HW_LCD_TEST}) {
        ASSERT_TRUE(hw_owner_take(holder, 0));
        Light_uniformity_test_pthread(nullptr);
        EXPECT_EQ(hw_owner_holder(), holder);
        hw_owner_release(holder);
    }

    EXPECT_TRUE(sent().empty());  // not even the light switched off mid-print
    EXPECT_EQ(sim_.images(), 0u);
    EXPECT_EQ(model_.programs() + model_.erases(), 0u);
    EXPECT_EQ(Config.PWM_value, 60);
    EXPECT_TRUE(root_.exists(stick(LIGHT_ENERGY_FILE)));
}

// The main board does not answer: the calibration is refused, and its log says so, not that
// somebody holds the printer.
TEST_F(Calibration, OnASilentMainBoardTheRefusalSaysSo) {
    put_energy("pwm: 80\nexposureTime: 3\n");
    put(stick(LIGHT_MASK_FILE), pattern(512, 1));
    // Silent only around the call, so that the board answers again for whatever follows.
    mcu_silent = true;
    Light_uniformity_test_pthread(nullptr);
    mcu_silent = false;
    EXPECT_TRUE(log_has("[ light ] calibration refused: the main board does not answer")) << log();
    EXPECT_FALSE(log_has("held by nobody")) << log();
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(Config.PWM_value, 60);
}

// --- the start from the stick ---

struct StartCase {
    std::string name;
    bool mask, energy;
    hw_holder_t holder;  // who holds the printer
    const char *log;
};

class CalibrationStart : public Calibration, public ::testing::WithParamInterface<StartCase> {};

// Light_uniformity_test is the step before the run: it looks for the two files and checks the
// holder. No row here gets past it, so no frame is sent and the power stays 60.
TEST_P(CalibrationStart, NeedsBothFilesAndAnIdleMachine) {
    const StartCase &c = GetParam();
    if (c.mask) put(stick(LIGHT_MASK_FILE), pattern(256, 1));
    if (c.energy) put_energy("pwm: 80\n");
    if (c.holder != HW_NONE) {
        ASSERT_TRUE(hw_owner_take(c.holder, 0));
    }

    Light_uniformity_test();

    EXPECT_TRUE(log_has(c.log)) << log();
    EXPECT_FALSE(log_has("Light_uniformity_test File found."));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(Config.PWM_value, 60);
}

// The first three rows lack a file while the printer is idle; the last two have both files, so
// only the holder can stop them.
INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationStart,
    ::testing::Values(
        StartCase{"MaskOnly", true, false, HW_NONE, "Light_uniformity_test File not found."},
        StartCase{"EnergyOnly", false, true, HW_NONE, "Light_uniformity_test File not found."},
        StartCase{"Neither", false, false, HW_NONE, "Light_uniformity_test File not found."},
        StartCase{"MidPrint", true, true, HW_PRINT, "the printer is held by print"},
        StartCase{"DuringAnUpdate", true, true, HW_UPDATE, "the printer is held by update"}),
    CaseName());

}  // namespace
