// The light-uniformity calibration as a holder of the printer, in process against the board and
// FPGA simulators and the FPGA's configuration flash: its worker holds the printer for the run,
// every end (exposed, a bad energy file, an FPGA not ready for the exposure, the program's exit
// mid-exposure) puts the light back and lets go, and it is refused while another holds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/worker_threads.h"
#include "files/light_calibration.h"
#include "lib/frame_socket.h"
#include "lib/w25q_model.h"
#include "platform/spi_link.h"
#include "platform/usb_stick.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
// Its last check is an unbraced EXPECT under an if, which GCC warns about.
#include "support/hardware_put_back.h"

namespace {

constexpr int kLimitMs = 120000;
constexpr char kStick[] = "/vendor/udisk_sda1";

class LightCalibrationHold : public InProcessPrint {
  protected:
    void SetUp() override {
        InProcessPrint::SetUp();
        start_sims();
        start_engine();
        flash_.set_gate([this] { return fpga_->flash_released(); });
        flash_peer_ = std::make_unique<FrameSocket>(
            root_ + "/dev/soft_spi",
            [this](std::span<const uint8_t> tx) { return flash_.transfer(tx); });
        ASSERT_EQ(flash_peer_->start(), 0);
        put(std::string(kStick) + "/" + LIGHT_MASK_FILE, std::string(4096, 'k'));
        snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "sda1");
        fpga_->clear_patterns();
        boards_->clear_received();
    }
    void TearDown() override {
        EXPECT_TRUE(
            pump_until([] { return worker_threads_running("light calibration") == 0; }, kLimitMs));
        if (flash_peer_) flash_peer_->stop();
        snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "");
        InProcessPrint::TearDown();
    }
    void put(const std::string &logical, const std::string &content) {
        std::filesystem::create_directories(std::filesystem::path(root_ + logical).parent_path());
        std::ofstream(root_ + logical, std::ios::binary) << content;
    }
    void energy(const std::string &text) {
        put(std::string(kStick) + "/" + LIGHT_ENERGY_FILE, text);
    }
    bool uv_on() {
        std::vector<uint8_t> uv = last_board_command(*boards_, 0, 0x71, 0x02);
        return !uv.empty() && uv[0] == 1;
    }

    W25qModel flash_;
    std::unique_ptr<FrameSocket> flash_peer_;
};

struct EndCase {
    const char *name;
    const char *energy;
    bool fpga_not_ready;  // the FPGA answers no version once the mask is in
    // What ends the exposure early: "exit" (the program's), a board simulator control line (a
    // board error), or nothing (null).
    const char *mid_exposure;
    bool lit;  // the exposure came on
};

class LightCalibrationEnds : public LightCalibrationHold,
                             public ::testing::WithParamInterface<EndCase> {};

TEST_P(LightCalibrationEnds, PutTheLightBackAndLetGo) {
    const EndCase &c = GetParam();
    energy(c.energy);
    if (c.fpga_not_ready) fpga_->set_version(0, 0);
    Light_uniformity_test();
    if (c.mid_exposure) {
        ASSERT_TRUE(pump_until([this] { return uv_on(); }, kLimitMs)) << log();
        EXPECT_EQ(hw_owner_holder(), HW_LIGHT_TEST);
        if (std::string(c.mid_exposure) == "exit")
            thread_exit_request();
        else
            ASSERT_TRUE(boards_->control(c.mid_exposure));
    }
    ASSERT_TRUE(pump_until(
        [] {
            return hw_owner_holder() == HW_NONE && worker_threads_running("light calibration") == 0;
        },
        kLimitMs, 10))
        << log();
    // At the exit the board link may no longer answer: the way down is what counts.
    ASSERT_TRUE(pump_until(
        [this] {
            std::vector<uint8_t> uv = last_board_command(*boards_, 0, 0x71, 0x02);
            return !uv.empty() && uv[0] == 0;
        },
        kLimitMs));
    EXPECT_EQ(fpga_->lit_images() > 0, c.lit);
    expect_hardware_put_back(*boards_, *fpga_, {}, c.name);
    std::string text = log();
    size_t took = text.find("[ owner ] light test takes the hardware");
    EXPECT_NE(took, std::string::npos) << "the run did not hold the printer";
    EXPECT_NE(text.find("[ owner ] light test lets go of the hardware, put back", took),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LightCalibrationEnds,
    ::testing::Values(
        EndCase{"Exposed", "grayUpdateTime: 0\nexposureTime: 2\npwm: 70\n", false, nullptr, true},
        EndCase{"BadEnergyFile", "pwm: 101\nexposureTime: 2\n", false, nullptr, false},
        EndCase{"FpgaNotReadyForTheExposure", "exposureTime: 2\n", true, nullptr, false},
        EndCase{"ProgramExitMidExposure", "exposureTime: 600\n", false, "exit", true},
        EndCase{"MotorFaultMidExposure", "exposureTime: 600\n", false, "board-error=motor", true}),
    CaseName());

TEST_F(LightCalibrationHold, IsRefusedWhileAnotherHoldsThePrinterAndTouchesNothing) {
    energy("grayUpdateTime: 0\nexposureTime: 2\npwm: 70\n");
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    Light_uniformity_test();
    EXPECT_EQ(worker_threads_running("light calibration"), 0);
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(boards_->count(0, 0x71, 0x02), 0) << "the UV light switched";
    EXPECT_TRUE(fpga_->patterns().empty());
    EXPECT_EQ(flash_.programs() + flash_.erases(), 0u);
    EXPECT_TRUE(std::filesystem::exists(root_ + kStick + "/" + LIGHT_ENERGY_FILE));
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

// The FPGA stops answering during the exposure: at the exposure's end or the program's exit the
// light goes off without waiting for the black image, whose transfer passes the link's limit, and
// the calibration lets go.
struct HungCase {
    const char *name;
    const char *energy;
    bool exit;  // the program's exit ends the exposure
};

class LightCalibrationFpgaHung : public LightCalibrationHold,
                                 public ::testing::WithParamInterface<HungCase> {
  protected:
    void SetUp() override {
        LightCalibrationHold::SetUp();
        spi_link_set_limit_ms(1000);
    }
    void TearDown() override {
        fpga_->set_frozen(false);
        spi_link_set_limit_ms(0);
        LightCalibrationHold::TearDown();
    }
};

TEST_P(LightCalibrationFpgaHung, TheLightGoesOffAndTheHoldEnds) {
    const HungCase &c = GetParam();
    energy(c.energy);
    Light_uniformity_test();
    ASSERT_TRUE(pump_until([this] { return uv_on(); }, kLimitMs)) << log();
    fpga_->set_frozen(true);
    if (c.exit) thread_exit_request();
    ASSERT_TRUE(pump_until(
        [this] {
            std::vector<uint8_t> uv = last_board_command(*boards_, 0, 0x71, 0x02);
            return !uv.empty() && uv[0] == 0;
        },
        kLimitMs))
        << "the light waited for the FPGA\n"
        << log();
    ASSERT_TRUE(pump_until(
        [] {
            return hw_owner_holder() == HW_NONE && worker_threads_running("light calibration") == 0;
        },
        kLimitMs, 10))
        << "held by " << hw_holder_name(hw_owner_holder()) << "\n"
        << log();
    EXPECT_TRUE(engine_->log_has("LCD not blanked after the calibration")) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, LightCalibrationFpgaHung,
    ::testing::Values(HungCase{"ExposureEnds", "grayUpdateTime: 0\nexposureTime: 2\n", false},
                      HungCase{"ProgramExitMidExposure", "exposureTime: 600\n", true}),
    CaseName());

}  // namespace
