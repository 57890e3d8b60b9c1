// The board traffic log on the system clock (its flusher thread sleeps through the clock
// seam): drain at the RAM limit, rotation of the flash file, one start per run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/board/board_traffic_log.h"
#include "support/temp_root.h"

TEST(BoardTrafficLog, DrainsAtItsLimitAndRotatesTheFlashFile) {
    TempRoot root_;
    mcu_log_reset();
    mcu_log_start();
    root_.write("/customer/logs/mcu.log", std::string(MCU_LOG_FLASH_LIMIT - 10, 'x'));
    std::vector<uint8_t> frame(13, 0x11);
    mcu_log_frame('S', frame.data(), 13);
    mcu_log_flush();
    EXPECT_TRUE(root_.exists("/customer/logs/mcu.log.1"));
    std::string fresh = root_.read("/customer/logs/mcu.log");
    EXPECT_LT(fresh.size(), 1000u);
    EXPECT_NE(fresh.find("S:11 11"), std::string::npos);
    EXPECT_EQ(root_.read("/tmp/logs/mcu.log"), "");

    // Past 256 KiB the RAM file is drained at once.
    std::vector<uint8_t> big(1200, 0x22);
    for (int i = 0; i < 80; ++i) mcu_log_frame('R', big.data(), int(big.size()));
    EXPECT_LT(root_.read("/tmp/logs/mcu.log").size(), size_t(MCU_LOG_RAM_LIMIT));
    EXPECT_GT(root_.read("/customer/logs/mcu.log").size(), size_t(MCU_LOG_RAM_LIMIT));
    mcu_log_reset();
}

// The forced exit's copy (a signal handler, no lock): what the RAM file holds reaches flash,
// rotated past the limit as the drain does, and the RAM file is left as it is.
TEST(BoardTrafficLog, TheForcedExitsCopyPutsTheRamFileOnFlash) {
    TempRoot root_;
    mcu_log_reset();
    mcu_log_start();
    std::vector<uint8_t> frame(13, 0x11);
    mcu_log_frame('S', frame.data(), 13);
    const std::string ram = root_.read("/tmp/logs/mcu.log");
    ASSERT_NE(ram.find("S:11 11"), std::string::npos);
    mcu_log_flush_crash();
    EXPECT_EQ(root_.read("/customer/logs/mcu.log"), ram);
    EXPECT_EQ(root_.read("/tmp/logs/mcu.log"), ram);

    root_.write("/customer/logs/mcu.log", std::string(MCU_LOG_FLASH_LIMIT - 10, 'x'));
    mcu_log_flush_crash();
    EXPECT_EQ(root_.read("/customer/logs/mcu.log.1").size(), size_t(MCU_LOG_FLASH_LIMIT - 10));
    EXPECT_EQ(root_.read("/customer/logs/mcu.log"), ram);
    mcu_log_reset();
}

TEST(BoardTrafficLog, AStartWhoseRamFileCannotBeMadeLogsAndRecordsNothing) {
    TempRoot root_;
    mcu_log_reset();
    root_.mkdir("/tmp/logs/mcu.log");  // a folder where the file should be
    testing::internal::CaptureStdout();
    mcu_log_start();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MCU 日志停用"), std::string::npos);
    std::vector<uint8_t> frame(13, 0x11);
    mcu_log_frame('S', frame.data(), 13);
    mcu_log_flush();
    EXPECT_FALSE(root_.exists("/customer/logs/mcu.log"));
    mcu_log_reset();
}
