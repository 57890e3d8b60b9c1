// The awaited wear-counter resets: taken in the program's copy at once, sent again while the
// board's record still shows the old count and once the board is heard again, and told as done
// only when the board's record shows them.
#include "machine/board/record_reset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/board/board_events.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_uart.h"

namespace {
std::vector<std::vector<uint8_t>> g_sent;
std::vector<int> g_done;

bool capture(const BYTE *data, UINT len) {
    g_sent.emplace_back(data, data + len);
    return true;
}

// The (group, sub-command, first payload byte or -1) of each frame sent.
struct Sent {
    int group, sub, arg;
    bool operator==(const Sent &o) const {
        return group == o.group && sub == o.sub && arg == o.arg;
    }
};
void PrintTo(const Sent &s, std::ostream *os) {
    *os << std::hex << s.group << " " << s.sub << " " << std::dec << s.arg;
}

std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (const auto &f : g_sent) {
        FrameView v = FrameView::at(f.data(), 0);
        out.push_back({v.group(), v.sub(), v.n > 0 ? v.u8(0) : -1});
    }
    return out;
}

const Sent kResetLcd{0x50, 0x02, 1}, kResetFilm{0x50, 0x02, 0}, kRead{0x50, 0x01, -1};

class RecordReset : public ::testing::Test {
  protected:
    void SetUp() override {
        UartContext_init();
        sUC.UartContext_Send = capture;
        g_sent.clear();
        g_done.clear();
        device_record_reset_clear();
        board_events.device_record_reset_done = [](int which) { g_done.push_back(which); };
        device_record_store(12, 3600);
    }
    void TearDown() override {
        device_record_reset_clear();
        UartContext_init();
        board_events = board_events_t{};
    }
    // The board's record as it comes in: what the program keeps of it.
    DeviceRecordCounts record_in(uint32_t releases, uint32_t exposure_s) {
        device_record_reset_check(&releases, &exposure_s);
        device_record_store(releases, exposure_s);
        return device_record_counts();
    }
};

TEST_F(RecordReset, IsTakenAtOnceAndSentToTheBoard) {
    device_record_reset_request(1);
    EXPECT_EQ(device_record_counts().totalExposureTime, 0u);
    EXPECT_EQ(device_record_counts().releaseCnt, 12u);
    EXPECT_EQ(sent(), std::vector<Sent>{kResetLcd});
    EXPECT_TRUE(g_done.empty());
}

// A record from before the board took the reset (it hung, or the reset was lost) keeps the count
// at zero and sends the reset again; the board's zeroed (or lower) count ends the wait, once.
TEST_F(RecordReset, WaitsForTheBoardsRecordToShowIt) {
    device_record_reset_request(1);
    g_sent.clear();
    DeviceRecordCounts kept = record_in(13, 3600);
    EXPECT_EQ(kept.totalExposureTime, 0u);
    EXPECT_EQ(kept.releaseCnt, 13u);
    EXPECT_EQ(sent(), std::vector<Sent>{kResetLcd});
    EXPECT_TRUE(g_done.empty());
    g_sent.clear();
    EXPECT_EQ(record_in(13, 4).totalExposureTime, 4u);  // counted on since the reset
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(g_done, std::vector<int>{1});
    EXPECT_EQ(record_in(13, 3600).totalExposureTime, 3600u) << "no longer awaited";
    EXPECT_EQ(g_done, std::vector<int>{1});
}

// Heard again after a silence, the board is told every reset still awaited and asked for its
// record; with none awaited it is told nothing.
TEST_F(RecordReset, ABoardHeardAgainIsToldTheResetsStillAwaited) {
    device_record_reset_board_back();
    EXPECT_TRUE(sent().empty());
    device_record_reset_request(0);
    device_record_reset_request(1);
    g_sent.clear();
    device_record_reset_board_back();
    EXPECT_EQ(sent(), (std::vector<Sent>{kResetFilm, kResetLcd, kRead}));
    record_in(0, 0);
    EXPECT_EQ(g_done, (std::vector<int>{0, 1}));
    g_sent.clear();
    device_record_reset_board_back();
    EXPECT_TRUE(sent().empty());
}
}  // namespace
