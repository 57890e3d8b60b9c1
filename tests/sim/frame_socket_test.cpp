// The framed SPI socket server: answer length, reconnects, oversize frames, stop.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "lib/frame_socket.h"
#include "platform/spi_link.h"
#include "support/temp_root.h"

namespace {

// Runs a frame server on a socket in a temporary directory and talks to it through the client
// functions of spi_link, or with raw bytes for the bad header. The handler returns a wrong length
// on purpose, so the tests can see the server correct it. SetUp starts the server before each
// test, and root_ stands before peer_ because the socket path is built from it.
class SpiFrameSocket : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(peer_.start(), 0); }
    TempRoot root_;
    // Answers one byte more than asked for frames starting with 1, one byte less otherwise.
    FrameSocket peer_{root_.at("/soft_spi"), [](std::span<const uint8_t> tx) {
                          std::vector<uint8_t> rx(tx.begin(), tx.end());
                          if (!tx.empty() && tx[0] == 1)
                              rx.push_back(9);
                          else if (!rx.empty())
                              rx.pop_back();
                          return rx;
                      }};
};

}  // namespace

TEST_F(SpiFrameSocket, AnswersExactlyTheFrameLengthWhateverTheHandlerReturns) {
    int fd = spi_link_open(peer_.path());
    ASSERT_GE(fd, 0);
    uint8_t longer[3] = {1, 2, 3}, shorter[3] = {2, 3, 4};
    ASSERT_EQ(spi_link_frame(fd, longer, longer, 3), 0);
    // The handler returned 1, 2, 3, 9; the extra 9 is cut off.
    EXPECT_EQ(std::vector<uint8_t>(longer, longer + 3), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(spi_link_frame(fd, shorter, shorter, 3), 0);
    // The handler returned only 2, 3; the missing byte is filled with 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(shorter, shorter + 3), (std::vector<uint8_t>{2, 3, 0xFF}));
    EXPECT_EQ(peer_.frames(), 2u);
    close(fd);
}

TEST_F(SpiFrameSocket, ServesANewClientAfterTheLastOneLeft) {
    for (int round = 0; round < 3; ++round) {
        int fd = spi_link_open(peer_.path());
        ASSERT_GE(fd, 0);
        uint8_t b[2] = {1, 5};
        EXPECT_EQ(spi_link_frame(fd, b, b, 2), 0) << round;
        close(fd);
    }
}

TEST_F(SpiFrameSocket, AnOversizeFrameDropsTheClient) {
    int fd = spi_link_open(peer_.path());
    ASSERT_GE(fd, 0);
    const uint32_t n = FrameSocket::kMaxFrame + 1;
    // The length goes out low byte first, one above the limit.
    const uint8_t head[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    ASSERT_EQ(send(fd, head, 4, MSG_NOSIGNAL), 4);
    uint8_t b;
    // No frame bytes follow the header, so the length alone must end the connection; recv gives 0
    // when the other side has closed.
    EXPECT_EQ(recv(fd, &b, 1, 0), 0);  // closed by the server
    close(fd);
}

TEST_F(SpiFrameSocket, StopRemovesTheSocketFileEvenWithAClientConnected) {
    int fd = spi_link_open(peer_.path());
    ASSERT_GE(fd, 0);
    // The client's descriptor is still open here, so stop cannot count on clients leaving first.
    peer_.stop();
    EXPECT_FALSE(std::filesystem::exists(peer_.path()));
    uint8_t b[1] = {1};
    EXPECT_EQ(spi_link_frame(fd, b, b, 1), -1);
    close(fd);
}
