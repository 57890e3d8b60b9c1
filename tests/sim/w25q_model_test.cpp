// The flash model behaves like the chip where the driver's callers could notice: latch,
// busy, page wrap, id answers.

#include <gtest/gtest.h>

#include <vector>

#include "lib/w25q_model.h"

namespace {

// The frame is taken by value so a test can pass a braced list. The answer holds one byte per byte
// sent, so index 1 is what came back during the byte after the opcode.
std::vector<uint8_t> send(W25qModel &m, std::vector<uint8_t> tx) {
    return m.transfer(tx);
}

}  // namespace

TEST(FlashModel, ProgramAndEraseNeedTheWriteEnableLatch) {
    W25qModel m;
    // With no busy polls an accepted program or erase is over at once, so the next command is not
    // ignored.
    m.set_busy_polls(0);
    send(m, {0x02, 0, 0, 0, 0x12});
    send(m, {0x20, 0, 0, 0});
    EXPECT_EQ(m.programs() + m.erases(), 0u);
    send(m, {0x06});
    EXPECT_EQ(send(m, {0x05, 0xFF})[1], 0x02);  // WEL
    // Write disable drops the latch without a program having used it up.
    send(m, {0x04});
    EXPECT_EQ(send(m, {0x05, 0xFF})[1], 0x00);
    send(m, {0x06});
    send(m, {0x02, 0, 0, 0, 0x12});
    EXPECT_EQ(m.contents(0, 1)[0], 0x12);
    EXPECT_EQ(m.status(), 0x00);  // the latch clears after the program
}

TEST(FlashModel, BusyLastsTheConfiguredPollsAndIgnoresOtherCommands) {
    W25qModel m;
    m.set_busy_polls(2);
    send(m, {0x06});
    send(m, {0x20, 0, 0x10, 0});
    // This write enable falls in the busy time too. The status below is exactly 0x01, busy without
    // the latch bit, so it had no effect.
    send(m, {0x06});
    send(m, {0x02, 0, 0x10, 0, 0x00});  // ignored while busy
    // Each status read uses up one poll: with two configured, two reads answer 0x01 and the third
    // 0x00.
    EXPECT_EQ(send(m, {0x05, 0xFF}), (std::vector<uint8_t>{0xFF, 0x01}));
    EXPECT_EQ(send(m, {0x05, 0xFF})[1], 0x01);
    EXPECT_EQ(send(m, {0x05, 0xFF})[1], 0x00);
    EXPECT_EQ(m.contents(0x1000, 1)[0], 0xFF);
    EXPECT_EQ(m.programs(), 0u);
}

TEST(FlashModel, ProgramPastThePageEndWrapsToThePageStartLikeTheChip) {
    W25qModel m;
    m.set_busy_polls(0);
    send(m, {0x06});
    // The page is 0x100 to 0x1FF, so from 0x1FE two bytes fit and the third lands on 0x100, not
    // 0x200.
    send(m, {0x02, 0, 0x01, 0xFE, 0xA1, 0xA2, 0xA3});
    EXPECT_EQ(m.contents(0x1FE, 2), (std::vector<uint8_t>{0xA1, 0xA2}));
    EXPECT_EQ(m.contents(0x100, 1)[0], 0xA3);
    EXPECT_EQ(m.contents(0x200, 1)[0], 0xFF);
}

TEST(FlashModel, AnswersTheIdCommandsFullDuplex) {
    W25qModel m;
    // The opcode and three address bytes are answered with 0xFF; after them the two ids alternate
    // for as long as the frame lasts.
    EXPECT_EQ(send(m, {0x90, 0, 0, 0, 0, 0, 0}),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, W25qModel::kManufacturer,
                                    W25qModel::kDevice, W25qModel::kManufacturer}));
    // An address of 1 starts the pair at the device id.
    EXPECT_EQ(send(m, {0x90, 0, 0, 1, 0, 0})[4], W25qModel::kDevice);
    EXPECT_EQ(send(m, {0x9F, 0, 0, 0}),
              (std::vector<uint8_t>{0xFF, W25qModel::kManufacturer, 0x40, 0x18}));
}

TEST(FlashModel, ReadAnswersTheBytesAfterTheAddress) {
    W25qModel m;
    m.preload(0xFFFFFE, std::vector<uint8_t>{1, 2});
    m.preload(0, std::vector<uint8_t>{3});
    EXPECT_EQ(
        send(m, {0x03, 0xFF, 0xFF, 0xFE, 0, 0, 0}),
        (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));  // the read wraps at the end
}

TEST(FlashModel, BehindItsGateTheChipSeesNothingAndReadsAsAllOnes) {
    W25qModel m;
    m.set_busy_polls(0);
    bool reachable = false;
    // The flag is captured by reference, so changing it later opens the gate without setting a new
    // one.
    m.set_gate([&reachable] { return reachable; });
    send(m, {0x06});
    send(m, {0x02, 0, 0, 0, 0x12});
    EXPECT_EQ(send(m, {0x90, 0, 0, 0, 0, 0}), (std::vector<uint8_t>(6, 0xFF)));
    EXPECT_EQ(m.programs(), 0u);
    // The write enable, the program and the id query each count as one frame.
    EXPECT_EQ(m.unreachable_frames(), 3u);
    reachable = true;
    // The latch has to be set again, because the first write enable never arrived.
    send(m, {0x06});
    send(m, {0x02, 0, 0, 0, 0x12});
    EXPECT_EQ(m.contents(0, 1)[0], 0x12);
    EXPECT_EQ(send(m, {0x90, 0, 0, 0, 0, 0})[4], W25qModel::kManufacturer);
}

TEST(FlashModel, ADeadCellKeepsItsErasedValueThroughAProgram) {
    W25qModel m;
    m.set_busy_polls(0);
    m.set_dead_cell(0x101);
    send(m, {0x06});
    // 0x22 falls on the dead cell at 0x101; its neighbours take their bytes and the program still
    // counts.
    send(m, {0x02, 0, 0x01, 0x00, 0x11, 0x22, 0x33});
    EXPECT_EQ(m.contents(0x100, 3), (std::vector<uint8_t>{0x11, 0xFF, 0x33}));
    EXPECT_EQ(m.programs(), 1u);
}
