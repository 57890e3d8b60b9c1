// SPI device object against a framed-socket peer standing in for the FPGA, and on a file that
// is not a spidev node.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "lib/frame_socket.h"
#include "platform/spi.h"
#include "platform/spi_link.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// What the peer drives while byte i goes in.
uint8_t reply_byte(uint8_t tx, size_t i) {
    // The reply depends on both the byte sent and its position, so a shifted or stale reply shows
    // up. 0xF1 at index 0 gives 0x54; a zero at index 3 gives 0xA5 + 3 = 0xA8. The cast wraps the
    // sum at 256.
    return uint8_t((tx ^ 0xA5) + i);
}

// Each case talks to a peer listening at the device path below a temporary root. The peer's
// handler records the frames it takes and answers with reply_byte, so a test can check both
// directions of a transfer.
class SpiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/dev");
        // The peer has to be up before the device is opened: SpiHelper ends the process when
        // nothing is at the path.
        ASSERT_EQ(peer_.start(), 0);
        SpiHelper_init(&s_);
        ASSERT_TRUE(s_.SpiHelper(&s_, "/dev/spidev0.0", 3, 8, 40000000));
    }
    void TearDown() override {
        // The descriptor is still -1 when SetUp stopped before the opening, and then there is
        // nothing to close.
        if (s_.fd >= 0) close(s_.fd);
        peer_.stop();
    }
    // Returns a copy made under the lock, so a test can look through it while the handler is free
    // to append.
    std::vector<std::vector<uint8_t>> frames() {
        std::lock_guard lock(mu_);
        return frames_;
    }

    TempRoot root_;
    std::mutex mu_;
    std::vector<std::vector<uint8_t>> frames_;
    std::atomic<bool> hang_up_{false};
    // The handler uses the mutex, the frame list and the flag through this, so the peer is
    // declared after them: they are built before it and destroyed after it.
    FrameSocket peer_{root_.at("/dev/spidev0.0"), [this](std::span<const uint8_t> tx) {
                          std::lock_guard lock(mu_);
                          frames_.emplace_back(tx.begin(), tx.end());
                          // The frame is recorded before the hang-up, and the flag is atomic
                          // because the test body sets it without taking the mutex.
                          if (hang_up_) peer_.hang_up();
                          std::vector<uint8_t> rx(tx.size());
                          for (size_t i = 0; i < tx.size(); ++i) rx[i] = reply_byte(tx[i], i);
                          return rx;
                      }};
    SpiHelper s_;
};

// Gives 1, 8, 15 and so on modulo 256. As 7 is odd, the values repeat only after 256 bytes, so
// lost or swapped neighbours change the frame.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
    return v;
}

// Leaves a stale reply of nine bytes in the global store, so a test can tell a store that Write
// cleared from one it never touched.
void fill_reply_store() {
    memset(readdata, 0x5A, sizeof readdata);
    readdata_len = 9;
}

}  // namespace

TEST_F(SpiTest, OpeningStoresTheSettingsAndConnectsToTheSimulatorSocket) {
    EXPECT_GE(s_.fd, 0);
    EXPECT_EQ(s_.mode_spi, 3);
    EXPECT_EQ(s_.bits_spi, 8);
    EXPECT_EQ(s_.speed_spi, 40000000u);
    EXPECT_EQ(s_.delay_spi, 0);
}

namespace {
struct LengthCase {
    const char *name;
    uint32_t len;
};
}  // namespace

class SpiWriteLength : public SpiTest, public ::testing::WithParamInterface<LengthCase> {};

// A reply of up to 16 bytes lands in readdata with zeros behind it. A longer one is not kept at
// all: the length is 0 and the store is zeroed, not filled with the first 16 bytes.
TEST_P(SpiWriteLength, SendsOneFrameAndKeepsTheReplyOnlyUpTo16Bytes) {
    const uint32_t len = GetParam().len;
    const std::vector<uint8_t> tx = pattern(len);
    fill_reply_store();
    ASSERT_TRUE(s_.Write(tx.data(), len, &s_));
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0], tx);
    if (len <= 16) {
        ASSERT_EQ(readdata_len, int(len));
        for (uint32_t i = 0; i < len; ++i) EXPECT_EQ(readdata[i], reply_byte(tx[i], i)) << i;
        for (uint32_t i = len; i < sizeof readdata; ++i) ASSERT_EQ(readdata[i], 0) << i;
    } else {
        EXPECT_EQ(readdata_len, 0);
        EXPECT_EQ(std::count(readdata, readdata + sizeof readdata, 0), long(sizeof readdata));
    }
    // The long answer was drained: the next short write reads its own reply.
    const uint8_t version[4] = {0xF1, 0, 0, 0};
    ASSERT_TRUE(s_.Write(version, 4, &s_));
    EXPECT_EQ(readdata_len, 4);
    // Byte 3 was sent as zero, so its reply is 0xA8; a byte left over from the long answer would
    // be taken for it if the link were not drained.
    EXPECT_EQ(readdata[3], reply_byte(0, 3));
}

// 16 and 17 sit on the two sides of the limit for keeping a reply, and 70000 is a length that does
// not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(Lengths, SpiWriteLength,
                         ::testing::Values(LengthCase{"Bytes1", 1}, LengthCase{"Bytes4", 4},
                                           LengthCase{"Bytes16", 16}, LengthCase{"Bytes17", 17},
                                           LengthCase{"Bytes2047", 2047},
                                           LengthCase{"Bytes70000", 70000}),
                         CaseName());

TEST_F(SpiTest, ReadTransmitsZerosAndStoresWhatComesIn) {
    uint8_t rx[32];
    // None of the 32 expected replies, 0xA5 to 0xC4, equals 0x11, so a byte that read left alone
    // is noticed.
    memset(rx, 0x11, sizeof rx);
    ASSERT_TRUE(s_.read(rx, sizeof rx, &s_));
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0], std::vector<uint8_t>(sizeof rx, 0));
    for (size_t i = 0; i < sizeof rx; ++i) EXPECT_EQ(rx[i], reply_byte(0, i)) << i;
}

// A null object and one that was never opened both log fd=-1; the other two cases have an open
// descriptor, whose number is known only at run time and is therefore put into the expected line
// here.
TEST_F(SpiTest, InvalidWritesLogTheirDescriptorAndLengthAndFail) {
    const uint8_t tx[2] = {1, 2};
    SpiHelper closed;
    SpiHelper_init(&closed);
    struct Case {
        const uint8_t *data;
        uint32_t len;
        SpiHelper *self;
        std::string line;
    } cases[] = {
        {tx, 2, nullptr, "[ SPI ] invalid write: fd=-1 len=2\n"},
        {tx, 2, &closed, "[ SPI ] invalid write: fd=-1 len=2\n"},
        {nullptr, 2, &s_, "[ SPI ] invalid write: fd=" + std::to_string(s_.fd) + " len=2\n"},
        {tx, 0, &s_, "[ SPI ] invalid write: fd=" + std::to_string(s_.fd) + " len=0\n"},
    };
    for (const Case &c : cases) {
        // Refilled for each case, so that each refused write has to reset the length itself.
        fill_reply_store();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s_.Write(c.data, c.len, c.self));
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.line), std::string::npos) << c.line;
        EXPECT_EQ(readdata_len, 0);
    }
    // The refusal comes before the link is used: the peer got no frame from any of the four calls.
    EXPECT_TRUE(frames().empty());
}

TEST_F(SpiTest, APeerThatHangsUpMidTransferFailsTheTransferCleanly) {
    hang_up_ = true;
    const std::vector<uint8_t> tx = pattern(8);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s_.Write(tx.data(), 8, &s_));
    EXPECT_EQ(readdata_len, 0);
    // The connection is gone: later transfers fail too, without a SIGPIPE.
    EXPECT_FALSE(s_.Write(tx.data(), 8, &s_));
    uint8_t rx[4];
    EXPECT_FALSE(s_.read(rx, sizeof rx, &s_));
    const std::string out = testing::internal::GetCapturedStdout();
    // The errno value is left out of the match; the descriptor, length and speed are fixed by the
    // call. The second message below comes from the failed read.
    EXPECT_NE(out.find("[ SPI ] write failed: fd=" + std::to_string(s_.fd) +
                       " len=8 speed=40000000 errno="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("can't write spi message\n"), std::string::npos) << out;
}

namespace {
// A peer that stops answering until it is thawed: what it took meanwhile is answered then.
class SpiHangTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.mkdir("/dev");
        ASSERT_EQ(peer_.start(), 0);
        SpiHelper_init(&s_);
        ASSERT_TRUE(s_.SpiHelper(&s_, "/dev/spidev0.0", 3, 8, 40000000));
        spi_link_set_limit_ms(200);
        // Reset here because the counter is static: the hook is a lambda without captures and
        // can't reach a member of the fixture.
        hooks_ = 0;
        spi_set_timeout_hook([] { ++hooks_; });
    }
    void TearDown() override {
        // Thawed first, since a handler still waiting on the condition would never return, and the
        // peer is stopped further down.
        thaw();
        // The hook and the limit live outside the fixture, so they are undone here for the tests
        // that follow.
        spi_set_timeout_hook(nullptr);
        spi_link_set_limit_ms(0);
        if (s_.fd >= 0) close(s_.fd);
        peer_.stop();
    }
    void freeze() {
        std::lock_guard lock(mu_);
        frozen_ = true;
    }
    void thaw() {
        {
            std::lock_guard lock(mu_);
            frozen_ = false;
        }
        // Notified after the lock is released, so the woken handler can take it at once.
        cv_.notify_all();
    }

    static inline std::atomic<int> hooks_{0};
    TempRoot root_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool frozen_ = false;
    FrameSocket peer_{root_.at("/dev/spidev0.0"), [this](std::span<const uint8_t> tx) {
                          std::unique_lock lock(mu_);
                          // Waiting gives up the mutex, which lets thaw() take it; the predicate
                          // lets a handler pass straight through when the peer isn't frozen.
                          cv_.wait(lock, [this] { return !frozen_; });
                          return std::vector<uint8_t>(tx.size(), 0x42);
                      }};
    SpiHelper s_;
};
}  // namespace

// A device that stops answering fails the transfer within the link's limit, once per transfer,
// and is one hang until a transfer goes through; the link is opened anew each time, so the first
// transfer after the device answers again reads its own answer, not the hung one's.
TEST_F(SpiHangTest, ATransferThatPassesTheLimitFailsAndTheLinkIsOpenedAnew) {
    const uint8_t version[4] = {0xF1, 0, 0, 0};
    // The counters are not reset between tests, so the checks compare against their values at the
    // start.
    const uint64_t timeouts = spi_timeouts(), hangs = spi_hangs();
    freeze();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s_.Write(version, 4, &s_));
    uint8_t rx[8];
    EXPECT_FALSE(s_.read(rx, sizeof rx, &s_));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ SPI ] no answer within the link's limit; link opened anew"),
              std::string::npos)
        << out;
    // The write and the read each time out and each call the hook, but with no answer in between
    // they belong to one hang: two timeouts, two hook calls, one hang.
    EXPECT_EQ(spi_timeouts(), timeouts + 2);
    EXPECT_EQ(spi_hangs(), hangs + 1);
    EXPECT_EQ(hooks_.load(), 2);
    thaw();
    ASSERT_TRUE(s_.Write(version, 4, &s_));
    EXPECT_EQ(readdata_len, 4);
    EXPECT_EQ(readdata[3], 0x42);
    // A hang after an answer is a new one.
    freeze();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s_.Write(version, 4, &s_));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(spi_hangs(), hangs + 2);
}

TEST(SpiOpen, AMissingDeviceGivesMinusOneWithoutEndingTheProcess) {
    TempRoot root;
    // Cleared first, so the ENOENT below must come from this call.
    errno = 0;
    EXPECT_EQ(spi_device_open("/dev/spidev0.0"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(SpiOpenDeathTest, AMissingDeviceAtStartUpEndsTheProcessWithStatusOne) {
    // The threadsafe style runs the test binary anew for the dying child instead of going on in a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempRoot root;
    SpiHelper s;
    SpiHelper_init(&s);
    EXPECT_EXIT(s.SpiHelper(&s, "/dev/spidev0.0", 3, 8, 40000000), ::testing::ExitedWithCode(1),
                "open the spi device failed");
}

TEST(SpiOpen, AFileThatIsNoSpidevNodeLogsEveryRefusedSetting) {
    TempRoot root;
    root.write("/dev/spidev0.0", "");
    SpiHelper s;
    SpiHelper_init(&s);
    testing::internal::CaptureStdout();
    // Opening succeeds although the file refuses each setting; the refusals are only logged, and
    // it is the transfer that fails.
    EXPECT_TRUE(s.SpiHelper(&s, "/dev/spidev0.0", 3, 8, 40000000));
    const uint8_t tx[1] = {0xF1};
    EXPECT_FALSE(s.Write(tx, 1, &s));
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char *line :
         {"spi device = /dev/spidev0.0\n", "can't set spi mode\n", "can't get spi mode\n",
          "can't set bits per word\n", "can't get bits per word\n", "can't set max speed hz\n",
          "can't get max speed hz\n", "ret = -1\n", "spi write ss\n", "[ SPI ] write failed: fd="})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    close(s.fd);
}
