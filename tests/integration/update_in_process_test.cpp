// A stick update run end to end in this process, with a manifest naming newer versions: the motion
// and heater firmware go to the board simulator's loaders, the bitstream and the gray mask to the
// FPGA simulator's configuration flash, the program is staged and swapped, and the run asks for the
// reboot. The run holds the printer: every end puts the light back and lets go, and a run is
// refused while another holds the printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/update_manager.h"
#include "lib/frame_socket.h"
#include "lib/w25q_model.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_update.h"
#include "platform/usb_stick.h"
#include "support/case_name.h"
#include "support/engine_in_process.h"
#include "support/fake_command_runner.h"
// Its last check is an unbraced EXPECT under an if, which GCC warns about.
#include "support/hardware_put_back.h"
#include "ui/hardware_busy.h"
#include "ui/msgbox.h"

namespace {

constexpr char kFolder[] = "/vendor/udisk_sdb1/Vexmora_Brenta_Zast_Q9X_Vorn";

class UpdateInProcess : public InProcessPrint {
  protected:
    void TearDown() override {
        if (flash_peer_) flash_peer_->stop();
        snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "");
        update_flags = 0;
        s_update_running = false;
        InProcessPrint::TearDown();
    }
    void put(const std::string &abs, const std::string &content) {
        std::filesystem::path p = root_ + abs;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string get(const std::string &abs) {
        std::ifstream in(root_ + abs, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The configuration flash on "/dev/soft_spi", reachable while the FPGA has let it go.
    void start_flash() {
        flash_.set_gate([this] { return fpga_->flash_released(); });
        flash_peer_ = std::make_unique<FrameSocket>(
            root_ + "/dev/soft_spi",
            [this](std::span<const uint8_t> tx) { return flash_.transfer(tx); });
        ASSERT_EQ(flash_peer_->start(), 0);
    }
    std::string flash(uint32_t addr, size_t n) const {
        std::vector<uint8_t> v = flash_.contents(addr, uint32_t(n));
        return std::string(v.begin(), v.end());
    }
    static std::string image(size_t n, int seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char(i * 13 + size_t(seed));
        return s;
    }

    // The stick's update folder with every component newer than what runs.
    void full_stick() {
        put(std::string(kFolder) + "/marlin.bin", image(2500, 1));
        put(std::string(kFolder) + "/app.bin", image(1500, 2));
        put(std::string(kFolder) + "/fpga_kq9tz_04.bin", image(70000, 3));
        put(std::string(kFolder) + "/fpga_gray_kq9tz.bin", image(5000, 4));
        newer_manifest();
        put(std::string(kFolder) + "/glintpanel", "NEW PROGRAM");
        snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "sdb1");
    }
    void newer_manifest() {
        put(std::string(kFolder) + "/version_manifest.ini",
            "mcu_version = 99.0\nheater_version = 99.0\nfpga_version = ff.ff\n"
            "lvgl_version = 99.0.0\n");
    }
    void run_update() {
        pthread_mutex_lock(&mutex);
        firmware_update(UPDATE_TYPE_USB);
        pthread_mutex_unlock(&mutex);
    }

  public:
    // The ends of a run, from the stick it finds.
    void reboots() { full_stick(); }
    void fpga_fails_not_ready() {
        put(std::string(kFolder) + "/fpga_kq9tz_04.bin", image(70000, 3));
        newer_manifest();
        snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "sdb1");
        fpga_->set_version(0, 0);  // the FPGA answers no version after its reset
    }
    void nothing_to_install() {
        std::filesystem::create_directories(root_ + kFolder);
        snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "sdb1");
    }

  protected:
    W25qModel flash_;
    std::unique_ptr<FrameSocket> flash_peer_;
};

TEST_F(UpdateInProcess, StickRunFlashesBothBoardsAndTheFpgaSwapsTheProgramAndReboots) {
    start_sims();
    start_engine();
    start_flash();
    FakeCommandRunner commands;
    std::string mcu = image(2500, 1), heater = image(1500, 2);
    std::string bitstream = image(70000, 3), mask = image(5000, 4);
    put(std::string(kFolder) + "/marlin.bin", mcu);
    put(std::string(kFolder) + "/app.bin", heater);
    put(std::string(kFolder) + "/fpga_kq9tz_04.bin", bitstream);
    put(std::string(kFolder) + "/fpga_gray_kq9tz.bin", mask);
    // Every version the stick names is newer than what runs.
    put(std::string(kFolder) + "/version_manifest.ini",
        "mcu_version = 99.0\nheater_version = 99.0\nfpga_version = ff.ff\n"
        "lvgl_version = 99.0.0\n");
    put(std::string(kFolder) + "/glintpanel", "NEW PROGRAM");
    put("/mnt/glintpanel", "OLD PROGRAM");
    snprintf(g_usb_dev, sizeof g_usb_dev, "%s", "sdb1");
    pthread_mutex_lock(&mutex);
    firmware_update(UPDATE_TYPE_USB);
    pthread_mutex_unlock(&mutex);
    ASSERT_TRUE(pump_until([] { return !s_update_running.load(); }, 120000, 10)) << log();
    std::vector<uint8_t> got_heater = boards_->firmware(CH_HEATER);
    std::vector<uint8_t> got_mcu = boards_->firmware(CH_MCU);
    EXPECT_EQ(std::string(got_heater.begin(), got_heater.end()), heater);
    EXPECT_EQ(std::string(got_mcu.begin(), got_mcu.end()), mcu);
    EXPECT_EQ(flash(0, bitstream.size()), bitstream);
    EXPECT_EQ(flash(0x100000, mask.size()), mask);
    EXPECT_EQ(update_flags.load() & UPDATE_FLAG_ERROR, 0u) << log();
    EXPECT_EQ(get("/mnt/glintpanel"), "NEW PROGRAM");
    EXPECT_EQ(get("/mnt/glintpanel.old"), "OLD PROGRAM");
    bool rebooted = false;
    for (const auto &argv : commands.calls())
        rebooted |= argv == std::vector<std::string>{"reboot"};
    EXPECT_TRUE(rebooted) << log();
    EXPECT_NE(log().find("[ update ] update success"), std::string::npos);
}

struct EndCase {
    const char *name;
    void (UpdateInProcess::*stick)();
    const char *log;  // a line the end logs
};

class UpdateEnds : public UpdateInProcess, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UpdateEnds, PutTheLightBackAndLetGo) {
    const EndCase &c = GetParam();
    start_sims();
    start_engine();
    start_flash();
    FakeCommandRunner commands;
    (this->*c.stick)();
    run_update();
    ASSERT_TRUE(pump_until([] { return !s_update_running.load(); }, 120000, 10)) << log();
    EXPECT_NE(log().find(c.log), std::string::npos) << log();
    ASSERT_TRUE(board_caught_up()) << log();
    expect_hardware_put_back(*boards_, *fpga_, {}, c.name);
    EXPECT_EQ(update_flags.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateEnds,
    ::testing::Values(
        EndCase{"Reboot", &UpdateInProcess::reboots, "[ owner ] update lets go of the hardware"},
        EndCase{"FailedFpgaUpdateWithTheFpgaNotReady", &UpdateInProcess::fpga_fails_not_ready,
                "[ owner ] black image not shown: FPGA not ready"},
        EndCase{"NothingToInstall", &UpdateInProcess::nothing_to_install,
                "[ owner ] update lets go of the hardware"}),
    CaseName());

TEST_F(UpdateInProcess, IsRefusedWhileAnotherHoldsThePrinterAndInstallsNothing) {
    start_sims();
    start_engine();
    start_flash();
    full_stick();
    unsigned resets = fpga_->resets();
    boards_->clear_received();
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    run_update();
    EXPECT_FALSE(s_update_running.load());
    EXPECT_EQ(update_flags.load(), 0u);
    bool box = false;
    pthread_mutex_lock(&mutex);
    box = message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()) >= 0;
    pthread_mutex_unlock(&mutex);
    EXPECT_TRUE(box) << "no busy box";
    ASSERT_TRUE(board_caught_up()) << log();
    EXPECT_EQ(boards_->loader_packets(CH_MCU) + boards_->loader_packets(CH_HEATER), 0);
    EXPECT_EQ(boards_->count(0, 0x73, 0x03), 0) << "the status light told of an update";
    EXPECT_EQ(fpga_->resets(), resets);
    EXPECT_NE(flash(0, 16), image(16, 3)) << "the bitstream was written";
    EXPECT_EQ(get("/mnt/test"), "") << "the program was staged";
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
    hw_owner_release(HW_PRINT);
}

}  // namespace
