// A stick update run end to end in this process: the motion and heater firmware go to the board
// simulator's loaders, the program is staged and swapped, and the run asks for the reboot.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/update_manager.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_update.h"
#include "platform/usb_stick.h"
#include "support/engine_in_process.h"
#include "support/fake_command_runner.h"

namespace {

constexpr char kFolder[] = "/vendor/udisk_sdb1/Vexmora_Brenta_Zast_Q9X_Vorn";

class UpdateInProcess : public InProcessPrint {
  protected:
    void TearDown() override {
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
    static std::string image(size_t n, int seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char(i * 13 + size_t(seed));
        return s;
    }
};

TEST_F(UpdateInProcess, StickRunFlashesBothBoardsSwapsTheProgramAndReboots) {
    start_sims();
    start_engine();
    FakeCommandRunner commands;
    std::string mcu = image(2500, 1), heater = image(1500, 2);
    put(std::string(kFolder) + "/marlin.bin", mcu);
    put(std::string(kFolder) + "/app.bin", heater);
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
    EXPECT_EQ(get("/mnt/glintpanel"), "NEW PROGRAM");
    EXPECT_EQ(get("/mnt/glintpanel.old"), "OLD PROGRAM");
    bool rebooted = false;
    for (const auto &argv : commands.calls())
        rebooted |= argv == std::vector<std::string>{"reboot"};
    EXPECT_TRUE(rebooted) << log();
    EXPECT_NE(log().find("[ update ] update success"), std::string::npos);
}

}  // namespace
