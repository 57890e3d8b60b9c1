// The board simulator seen from a plain serial client: link, announcement, answers, recorded
// frames and injected faults.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "lib/board_sim.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace {
std::vector<uint8_t> frame(uint8_t ch, uint8_t group, uint8_t sub, uint8_t kind) {
    std::vector<uint8_t> f = {0xEB, 0x90, 0, 0, 0, ch, 0, 0, group, sub, kind, 0};
    uint8_t s = 0;
    for (uint8_t b : f) s ^= b;
    f.push_back(s);
    return f;
}

// Reads for up to `ms` and returns everything that came.
std::vector<uint8_t> read_for(int fd, int ms) {
    std::vector<uint8_t> out;
    uint8_t buf[512];
    for (int waited = 0; waited < ms; waited += 10) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
    }
    return out;
}

bool has_frame(const std::vector<uint8_t> &b, uint8_t ch, uint8_t group, uint8_t kind,
               int *bad_sum = nullptr) {
    for (size_t i = 0; i + 13 <= b.size(); ++i) {
        if (b[i] != 0xEB || b[i + 1] != 0x90) continue;
        size_t n = size_t(b[i + 2] << 8 | b[i + 3]);
        if (i + n + 13 > b.size()) break;
        uint8_t s = 0;
        for (size_t k = 0; k < n + 12; ++k) s ^= b[i + k];
        if (b[i + 5] == ch && b[i + 8] == group && b[i + 10] == kind) {
            if (bad_sum) *bad_sum = s != b[i + n + 12];
            return true;
        }
    }
    return false;
}
}  // namespace

TEST(BoardSim, LinksTheSlaveAnnouncesAndAnswersAQuery) {
    TempRoot root;
    BoardSimOptions o;
    o.link_path = root.at("/dev/ttyS1");
    o.announce_ms = 50;
    BoardSim sim(o);
    ASSERT_EQ(sim.start(), 0);
    ASSERT_TRUE(std::filesystem::is_symlink(o.link_path));
    int fd = open(o.link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> got = read_for(fd, 200);
    EXPECT_TRUE(has_frame(got, 0, 0x40, 0x00));
    EXPECT_TRUE(has_frame(got, 1, 0x40, 0x00));

    auto q = frame(1, 0x42, 0x00, 0x02);
    ASSERT_EQ(write(fd, q.data(), q.size()), ssize_t(q.size()));
    got = read_for(fd, 200);
    EXPECT_TRUE(has_frame(got, 1, 0x42, 0xFF));
    EXPECT_TRUE(wait_until([&] { return sim.count(1, 0x42, 0x00, 0x02) == 1; }, 1000));

    sim.bad_checksum_frames = 1;
    auto r = frame(1, 0x64, 0x01, 0x00);
    ASSERT_EQ(write(fd, r.data(), r.size()), ssize_t(r.size()));
    got = read_for(fd, 200);
    int bad = 0;
    EXPECT_TRUE(has_frame(got, 1, 0x64, 0xFF, &bad));
    EXPECT_EQ(bad, 1);

    sim.silent = true;
    ASSERT_EQ(write(fd, r.data(), r.size()), ssize_t(r.size()));
    got = read_for(fd, 150);
    EXPECT_FALSE(has_frame(got, 1, 0x64, 0xFF));
    close(fd);
    sim.stop();
    EXPECT_FALSE(std::filesystem::exists(o.link_path));
}
