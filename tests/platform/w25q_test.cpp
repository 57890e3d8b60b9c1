// Configuration-flash driver against the W25Q model served on the simulated "/dev/soft_spi"
// socket; the status poll's sleeps run on a test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/clock.h"
#include "lib/frame_socket.h"
#include "lib/w25q_model.h"
#include "platform/w25q.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// Runs the flash driver against a chip model in memory: the driver opens /dev/soft_spi below a
// temporary root, and the socket served there passes each frame to the model and returns its
// answer. The tests compare the driver's results with the model's memory, last frame and program
// count. The peer has to be up before w25q_open() and is stopped after w25q_close(). Time comes
// from the installed test clock, so elapsed_us() shows how long the driver slept since the fixture
// was built.
class W25qTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/dev");
        ASSERT_EQ(peer_.start(), 0);
        ASSERT_GE(w25q_open(), 0);
    }
    void TearDown() override {
        w25q_close();
        peer_.stop();
    }
    uint64_t elapsed_us() { return (clock_.monotonic_ns() - t0_) / 1000; }

    // The order of these members matters: installed_ and t0_ need clock_, and peer_ needs root_
    // for its path and model_ for its callback. Destruction runs in reverse, so peer_ goes before
    // the model it calls.
    TempRoot root_;
    TestClock clock_;
    ScopedClock installed_{clock_};
    uint64_t t0_ = clock_.monotonic_ns();
    W25qModel model_;
    FrameSocket peer_{root_.at("/dev/soft_spi"),
                      [this](std::span<const uint8_t> tx) { return model_.transfer(tx); }};
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // 13 is odd, so no value repeats within 256 bytes; seed 3 gives 3, 16, 29 and so on.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + seed);
    return v;
}

// Makes the model busy for `polls` status reads, as after an erase.
void make_busy(W25qModel &model, unsigned polls) {
    // These frames go straight to the model, because the driver's own erase would wait until the
    // busy phase is over.
    model.set_busy_polls(polls);
    const uint8_t wren[] = {0x06}, erase[] = {0x20, 0, 0, 0};
    model.transfer(wren);
    model.transfer(erase);
}

}  // namespace

TEST_F(W25qTest, JedecIdSendsSixBytesAndKeepsTheLastTwo) {
    uint8_t id[2] = {};
    EXPECT_EQ(w25q_read_jedec_id(id), 1);
    // 0x90 and three address bytes are followed by two filler bytes, during which the chip clocks
    // out its two IDs.
    EXPECT_EQ(model_.last_frame(), (std::vector<uint8_t>{0x90, 0, 0, 0, 0, 0}));
    EXPECT_EQ(id[0], W25qModel::kManufacturer);
    EXPECT_EQ(id[1], W25qModel::kDevice);
}

TEST_F(W25qTest, ErasedAndProgrammedPagesReadBackAcrossReadChunks) {
    const uint32_t base = 0x100000;
    // Three sectors of zeros, of which only the first two get erased, so erased and untouched
    // bytes differ.
    model_.preload(base, std::vector<uint8_t>(3 * 4096, 0x00));
    ASSERT_EQ(w25q_sector_erase(base + 0x123), 1);  // any address inside the sector
    ASSERT_EQ(w25q_sector_erase(base + 4096), 1);
    const std::vector<uint8_t> data = pattern(5000, 3);
    // 5000 bytes make 19 full pages (4864 bytes) and a last one of 136.
    for (uint32_t off = 0; off < data.size(); off += W25Q_PAGE_SIZE) {
        const uint32_t n = std::min<uint32_t>(W25Q_PAGE_SIZE, uint32_t(data.size()) - off);
        ASSERT_EQ(w25q_page_program(base + off, data.data() + off, n), 1) << off;
    }
    // The read runs 16 bytes into the third sector. The 0x55 filler is neither erased nor
    // preloaded content, so a byte the read skipped would show.
    std::vector<uint8_t> back(8192 + 16, 0x55);
    ASSERT_EQ(w25q_read_data(base, back.data(), uint32_t(back.size())), 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_TRUE(
        std::all_of(back.begin() + 5000, back.begin() + 8192, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(back.begin() + 8192, back.end(),
                            [](uint8_t b) { return b == 0x00; }));  // not erased
}

TEST_F(W25qTest, BlockEraseClearsTheWhole64KiBBlockOnly) {
    // The zeros cover 0x0FFFF to 0x20000, one byte more than the block on either side.
    model_.preload(0x0FFFF, std::vector<uint8_t>(0x10002, 0x00));
    ASSERT_EQ(w25q_block_erase_64k(0x12345), 1);
    EXPECT_EQ(model_.contents(0x0FFFF, 1)[0], 0x00);
    const std::vector<uint8_t> block = model_.contents(0x10000, 0x10000);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(model_.contents(0x20000, 1)[0], 0x00);
    // The last frame is a status read, so the erase returned only after polling the chip.
    EXPECT_EQ(model_.last_frame(), (std::vector<uint8_t>{0x05, 0xFF}));
}

TEST_F(W25qTest, ProgrammingWithoutEraseCanOnlyClearBits) {
    // Programming ANDs into the cell: 0xF0 & 0x3C = 0x30.
    model_.preload(0x40, std::vector<uint8_t>{0xF0});
    const uint8_t data[] = {0x3C};
    ASSERT_EQ(w25q_page_program(0x40, data, 1), 1);
    EXPECT_EQ(model_.contents(0x40, 1)[0], 0x30);
}

struct RefusedProgram {
    const char *name;
    uint32_t addr, len;
};
void PrintTo(const RefusedProgram &c, std::ostream *os) {
    *os << "addr " << c.addr << " len " << c.len;
}

class W25qRefused : public W25qTest, public ::testing::WithParamInterface<RefusedProgram> {};

// Offset within the page plus length may be at most 256, and the length must not be zero. For
// example, 0x0F0 is offset 240, and 240 + 17 = 257 is refused.
TEST_P(W25qRefused, PageProgramsThatWouldWrapOrAreEmptyAreRefused) {
    const RefusedProgram c = GetParam();
    const std::vector<uint8_t> data(512, 0x00);
    testing::internal::CaptureStdout();
    EXPECT_EQ(w25q_page_program(c.addr, data.data(), c.len), -1);
    char line[96];
    snprintf(line, sizeof line, "[ FLASH ] page program refused: addr=0x%06x len=%u\n", c.addr,
             c.len);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(line), std::string::npos) << line;
    EXPECT_EQ(model_.programs(), 0u);
    EXPECT_TRUE(model_.last_frame().empty());  // nothing was sent, not even write enable
}

INSTANTIATE_TEST_SUITE_P(Cases, W25qRefused,
                         ::testing::Values(RefusedProgram{"LongerThanAPage", 0x000, 257},
                                           RefusedProgram{"RunsPastThePageEnd", 0x0F0, 17},
                                           RefusedProgram{"LastByteAndOneMore", 0x1FF, 2},
                                           RefusedProgram{"FullPageOffTheStart", 0x010, 256},
                                           RefusedProgram{"Empty", 0x000, 0}),
                         CaseName());

TEST_F(W25qTest, PageProgramsEndingExactlyAtThePageEndAreAccepted) {
    const std::vector<uint8_t> data = pattern(256, 9);
    // Offset 240 + 16 = 256 just fits.
    EXPECT_EQ(w25q_page_program(0x2F0, data.data(), 16), 1);
    EXPECT_EQ(w25q_page_program(0x300, data.data(), 256), 1);
    EXPECT_EQ(model_.contents(0x2F0, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
    EXPECT_EQ(model_.contents(0x300, 256), data);
    EXPECT_EQ(model_.programs(), 2u);
}

TEST_F(W25qTest, StatusPollSleeps100MicrosecondsPerPoll) {
    model_.set_busy_polls(5);
    ASSERT_EQ(w25q_sector_erase(0), 1);
    EXPECT_EQ(elapsed_us(), 600u);  // five busy answers, then ready
}

TEST_F(W25qTest, ReadinessAtTheLastAllowedPollStillCountsAsTimeOut) {
    // Success needs a limit of at least busy + 2: after four busy answers the fifth poll finds the
    // chip ready, which passes with limit 6 but counts as a time-out with limit 5.
    const struct {
        unsigned busy;
        long limit;
        int result;
    } cases[] = {{4, 6, 1}, {4, 5, -1}, {0, 1, -1}, {0, 2, 1}};
    for (const auto &c : cases) {
        make_busy(model_, c.busy);
        EXPECT_EQ(w25q_wait_busy_polls(c.limit), c.result) << c.busy << " busy, limit " << c.limit;
    }
}

TEST_F(W25qTest, AChipThatStaysBusyTimesOut) {
    model_.set_stuck_busy(true);
    EXPECT_EQ(w25q_wait_busy_polls(1000), -1);
    // 1000 polls of 100 microseconds each.
    EXPECT_EQ(elapsed_us(), 100'000u);
}

TEST_F(W25qTest, AVanishedDeviceFailsAtOnceInsteadOfPollingForever) {
    peer_.stop();
    uint8_t id[2];
    uint8_t buf[8];
    EXPECT_EQ(w25q_read_jedec_id(id), -1);
    EXPECT_EQ(w25q_read_data(0, buf, sizeof buf), -1);
    EXPECT_EQ(w25q_sector_erase(0), -1);
    // All three calls together may sleep for one poll at most.
    EXPECT_LE(elapsed_us(), 100u);
}

TEST(W25qOpen, AMissingDeviceIsReportedAndLeavesUpfdClosed) {
    TempRoot root;
    // Set explicitly, since an earlier test may have left another value in this global.
    upfd = -1;
    EXPECT_EQ(w25q_open(), -1);
    EXPECT_EQ(upfd, -1);
}
