// The board simulator seen from a plain serial client: link, announcement, answers, recorded
// frames and injected faults.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/board_sim.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace {
// Plays the client on the simulator's linked serial device: tests write framed requests, collect
// the raw bytes that come back and search them for frames, while control() lines and members of
// the simulator object script its behaviour and show its state. One pair of helpers builds frames,
// one reads, either for a fixed time or until a condition holds, and one finds frames in the
// stream. Where a test expects no answer, it relies on the fixed-time read. Announcements share
// the stream with answers, so tests read them away first or match on the group and sub bytes.
std::vector<uint8_t> frame(uint8_t ch, uint8_t group, uint8_t sub, uint8_t kind) {
    // Layout: EB 90, payload length in bytes 2 and 3 with the high byte first, channel in byte 5,
    // group, sub and kind in bytes 8 to 10, payload from byte 12, then the checksum. With no
    // payload the frame is 13 bytes long.
    std::vector<uint8_t> f = {0xEB, 0x90, 0, 0, 0, ch, 0, 0, group, sub, kind, 0};
    uint8_t s = 0;
    // The checksum is the XOR of all bytes before it. For frame(1, 0x42, 0x00, 0x02): EB^90 = 7B,
    // ^01 = 7A, ^42 = 38, ^02 = 3A.
    for (uint8_t b : f) s ^= b;
    f.push_back(s);
    return f;
}

// Reads for up to `ms` and returns everything that came.
std::vector<uint8_t> read_for(int fd, int ms) {
    std::vector<uint8_t> out;
    uint8_t buf[512];
    // `waited` counts rounds, not time: 200 means 20 polls, and a poll that finds data returns
    // early but still uses up its 10.
    for (int waited = 0; waited < ms; waited += 10) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
    }
    return out;
}

// Finds the first frame with this channel, group and kind; the sub byte is not compared. A frame
// with a wrong checksum still counts as found, and *bad_sum is written only on a find, so callers
// set it beforehand.
bool has_frame(const std::vector<uint8_t> &b, uint8_t ch, uint8_t group, uint8_t kind,
               int *bad_sum = nullptr) {
    // 13 is the shortest frame, 12 header bytes and the checksum. Adding to i, instead of
    // subtracting from the unsigned size, keeps a shorter buffer from wrapping around.
    for (size_t i = 0; i + 13 <= b.size(); ++i) {
        if (b[i] != 0xEB || b[i + 1] != 0x90) continue;
        size_t n = size_t(b[i + 2] << 8 | b[i + 3]);
        // The last frame may have been cut off by the end of the read; its missing bytes must not
        // be touched.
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
    o.heartbeat_ms = 0;
    BoardSim sim(o);
    ASSERT_EQ(sim.start(), 0);
    ASSERT_TRUE(std::filesystem::is_symlink(o.link_path));
    // O_NOCTTY keeps the device from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps a read without data from hanging.
    int fd = open(o.link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> got = read_for(fd, 200);
    EXPECT_TRUE(has_frame(got, 0, 0x40, 0x00));
    EXPECT_TRUE(has_frame(got, 1, 0x40, 0x00));
    // Both announcements answered and no heartbeat: every later frame answers the test, so the
    // wrong checksum below lands on the answer it is meant for.
    for (int ch : {0, 1}) {
        // An answer repeats the channel, group and sub of what it answers, with kind 0xFF; the
        // board's own answers are recognised below in the same way.
        auto ack = frame(ch, 0x40, 0x00, 0xFF);
        ASSERT_EQ(write(fd, ack.data(), ack.size()), ssize_t(ack.size()));
    }

    auto q = frame(1, 0x42, 0x00, 0x02);
    ASSERT_EQ(write(fd, q.data(), q.size()), ssize_t(q.size()));
    got = read_for(fd, 200);
    EXPECT_TRUE(has_frame(got, 1, 0x42, 0xFF));
    EXPECT_TRUE(wait_until([&] { return sim.count(1, 0x42, 0x00, 0x02) == 1; }, 60000));

    sim.bad_checksum_frames = 1;
    auto r = frame(1, 0x64, 0x01, 0x00);
    ASSERT_EQ(write(fd, r.data(), r.size()), ssize_t(r.size()));
    got = read_for(fd, 200);
    // Zero at first, so the 1 expected below can only come from has_frame comparing the sums.
    int bad = 0;
    EXPECT_TRUE(has_frame(got, 1, 0x64, 0xFF, &bad));
    EXPECT_EQ(bad, 1);

    sim.silent = true;
    // The same request was answered a moment ago, so no answer within the window is the effect of
    // `silent`.
    ASSERT_EQ(write(fd, r.data(), r.size()), ssize_t(r.size()));
    got = read_for(fd, 150);
    EXPECT_FALSE(has_frame(got, 1, 0x64, 0xFF));
    close(fd);
    sim.stop();
    EXPECT_FALSE(std::filesystem::exists(o.link_path));
}

namespace {
struct ControlCase {
    const char *name;
    const char *line;
    bool accepted;
};
class BoardSimControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(BoardSimControl, AcceptsItsScriptAndReportLinesAndRefusesBadValues) {
    // The simulator is never started: a line is accepted or refused without a link or a client.
    BoardSim sim(BoardSimOptions{});
    EXPECT_EQ(sim.control(GetParam().line), GetParam().accepted);
}

// The refused rows cover text where a number belongs, unknown words, values past one byte such as
// 256, and pressure rows without exactly four values. A negative number is not wrong everywhere:
// home-ms takes -1, board-error does not.
INSTANTIATE_TEST_SUITE_P(
    Table, BoardSimControl,
    ::testing::Values(ControlCase{"HomeDelay", "home-ms=300", true},
                      ControlCase{"HomeNever", "home-ms=-1", true},
                      ControlCase{"HomeNotANumber", "home-ms=soon", false},
                      ControlCase{"HomeDoneNow", "home=done", true},
                      ControlCase{"HomeOtherwise", "home=later", false},
                      ControlCase{"FixedPosition", "position=12.5", true},
                      ControlCase{"ModelPosition", "position=model", true},
                      ControlCase{"SetZeroTwo", "set-zero=2", true},
                      ControlCase{"SetZeroNone", "set-zero=none", true},
                      ControlCase{"SetZeroTooBig", "set-zero=256", false},
                      ControlCase{"PressureRows", "pressure=1,2,3,4;5,6,7,8", true},
                      ControlCase{"PressureThreeValues", "pressure=1,2,3", false},
                      ControlCase{"PressureFiveValues", "pressure=1,2,3,4,5", false},
                      ControlCase{"AutoGood", "auto-leveling=good", true},
                      ControlCase{"AutoUnknown", "auto-leveling=maybe", false},
                      ControlCase{"DetectZones", "detect=1,0,1,1", true},
                      ControlCase{"DetectNoPlate", "detect=noplate", true},
                      ControlCase{"DetectZoneTooBig", "detect=1,0,1,300", false},
                      ControlCase{"BoardErrorPressureSensor", "board-error=pressure-sensor", true},
                      ControlCase{"BoardErrorOverPressure", "board-error=over-pressure", true},
                      ControlCase{"BoardErrorMotor", "board-error=motor", true},
                      ControlCase{"BoardErrorHexFlags", "board-error=0x6", true},
                      ControlCase{"BoardErrorUnknownWord", "board-error=fan", false},
                      ControlCase{"BoardErrorNegative", "board-error=-1", false},
                      ControlCase{"ForeignObjectFound", "foreign-object=1", true},
                      ControlCase{"ForeignObjectTooBig", "foreign-object=256", false},
                      ControlCase{"FailureRiskHigh", "failure-risk=1", true},
                      ControlCase{"FailureRiskNotANumber", "failure-risk=high", false},
                      ControlCase{"NotALevellingLine", "drop-acks=1", false}),
    [](const ::testing::TestParamInfo<ControlCase> &i) { return std::string(i.param.name); });

std::vector<uint8_t> frame_with(uint8_t group, uint8_t sub, uint8_t kind,
                                std::vector<uint8_t> payload) {
    // The channel is fixed at 0. The length is split with the high byte first, so 300 payload
    // bytes would give 01 2C.
    std::vector<uint8_t> f = {
        0xEB, 0x90, uint8_t(payload.size() >> 8), uint8_t(payload.size()), 0, 0, 0, 0, group, sub,
        kind, 0};
    // The payload has to be in place before the loop below, because the checksum covers it.
    f.insert(f.end(), payload.begin(), payload.end());
    uint8_t s = 0;
    for (uint8_t b : f) s ^= b;
    f.push_back(s);
    return f;
}

// The payloads of the frames of group/sub in `b`, in order.
std::vector<std::vector<uint8_t>> payloads(const std::vector<uint8_t> &b, uint8_t group,
                                           uint8_t sub) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i + 13 <= b.size(); ++i) {
        if (b[i] != 0xEB || b[i + 1] != 0x90) continue;
        size_t n = size_t(b[i + 2] << 8 | b[i + 3]);
        if (i + n + 13 > b.size()) break;
        // Channel, kind and checksum are not looked at, so callers must pick a group and sub that
        // tell their frames apart.
        if (b[i + 8] == group && b[i + 9] == sub)
            out.emplace_back(b.begin() + long(i) + 12, b.begin() + long(i + 12 + n));
        // Together with the loop's ++i this moves on by n + 13, exactly one frame: 17 bytes for a
        // payload of 4. Payload bytes that happen to read EB 90 are thus not taken for a header.
        i += n + 12;
    }
    return out;
}

// Takes the float number i, not a byte offset: i = 3 reads bytes 12 to 15, so the payload must
// hold at least 4 * (i + 1) bytes. The bytes 3F 80 00 00 give 1.0.
float be_f32(const std::vector<uint8_t> &p, size_t i) {
    uint32_t b = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
                 uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    memcpy(&f, &b, 4);
    return f;
}
}  // namespace

TEST(BoardSim, AnswersStrainReadingsRowByRowAndTheScriptedSetZero) {
    TempRoot root;
    BoardSimOptions o;
    o.link_path = root.at("/dev/ttyS1");
    o.announce_ms = 50;
    o.report_ms = 20;
    BoardSim sim(o);
    ASSERT_EQ(sim.start(), 0);
    int fd = open(o.link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    read_for(fd, 100);
    // Two rows for three queries: the first query gets 1,2,3,4, and the second and third both get
    // 5,6,7,8.
    ASSERT_TRUE(sim.control("pressure=1,2,3,4;5,6,7,8"));
    ASSERT_TRUE(sim.control("set-zero=none"));
    std::vector<uint8_t> got;
    for (int i = 0; i < 3; ++i) {
        auto q = frame_with(0x62, 0x01, 0x02, {0});
        ASSERT_EQ(write(fd, q.data(), q.size()), ssize_t(q.size()));
        auto part = read_for(fd, 60);
        got.insert(got.end(), part.begin(), part.end());
    }
    auto rows = payloads(got, 0x62, 0x01);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(be_f32(rows[0], 0), 1.0f);
    EXPECT_EQ(be_f32(rows[1], 3), 8.0f);
    EXPECT_EQ(be_f32(rows[2], 0), 5.0f);  // the last row repeats
    EXPECT_EQ(sim.pressure_reads(), 3);

    auto zero = frame_with(0x70, 0x04, 0x00, {1, 0, 0, 0});
    ASSERT_EQ(write(fd, zero.data(), zero.size()), ssize_t(zero.size()));
    // Nothing may come while the script says none. The identical request is sent again after
    // set-zero=2, so only the script makes the difference, and the answer's first byte is the
    // scripted value.
    EXPECT_TRUE(payloads(read_for(fd, 100), 0x70, 0x04).empty());
    ASSERT_TRUE(sim.control("set-zero=2"));
    ASSERT_EQ(write(fd, zero.data(), zero.size()), ssize_t(zero.size()));
    auto answers = payloads(read_for(fd, 100), 0x70, 0x04);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][0], 2);
    close(fd);
}

// The board keeps a print job through a power cut as a real one does: a simulator started again
// on the same root reports the job after the version query, and a "drop" answer forgets it.
TEST(BoardSim, AKeptJobOutlivesTheSimulatorAndIsReportedAfterItsRestart) {
    TempRoot root;
    BoardSimOptions o;
    o.link_path = root.at("/dev/ttyS1");
    // The two simulators share nothing but these options, so the job can only pass from one to the
    // other through files below this root.
    o.root = root.at("/");
    o.announce_ms = 50;
    o.report_ms = 20;
    {
        // The inner scope ends the first simulator before the second one claims the same link
        // path.
        BoardSim first(o);
        ASSERT_EQ(first.start(), 0);
        first.keep_job(7);
        first.stop();
    }
    BoardSim second(o);
    ASSERT_EQ(second.start(), 0);
    EXPECT_EQ(second.kept_layer(), 7);
    int fd = open(o.link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    read_for(fd, 100);
    auto version = frame(0, 0x42, 0x00, 0x02);
    ASSERT_EQ(write(fd, version.data(), version.size()), ssize_t(version.size()));
    auto reports = payloads(read_for(fd, 200), 0x51, 0x02);
    ASSERT_EQ(reports.size(), 1u);
    // The layer comes as four bytes, high byte first.
    EXPECT_EQ(reports[0], (std::vector<uint8_t>{0, 0, 0, 7}));
    auto drop = frame_with(0x51, 0x03, 0x02, {0});
    ASSERT_EQ(write(fd, drop.data(), drop.size()), ssize_t(drop.size()));
    // The drop is handled on the simulator's side, so the test waits for it; a kept layer of 0
    // means no job.
    ASSERT_TRUE(wait_until([&] { return second.kept_layer() == 0; }, 1000));
    close(fd);
    second.stop();
    // Never started, yet it must already know that no job is kept: the drop has to be forgotten on
    // disk too, not just in the second simulator's memory.
    BoardSim third(o);
    EXPECT_EQ(third.kept_layer(), 0);
}

namespace {
// Reads what comes until `done` holds for all of it, `limit_ms` at most.
template <class Done>
std::vector<uint8_t> read_until(int fd, Done done, int limit_ms = 30000) {
    std::vector<uint8_t> out;
    uint8_t buf[512];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // `done` sees everything read so far, so a frame split over two reads is still found. On a
    // timeout the bytes come back all the same, and the caller has to check them.
    while (!done(out) && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
    }
    return out;
}

// Holds only once a whole frame has arrived, since payloads() leaves out one that is cut off.
auto has_report(uint8_t group, uint8_t sub) {
    return [group, sub](const std::vector<uint8_t> &b) { return !payloads(b, group, sub).empty(); };
}

// A single write hands the frames over together, with no gap for the board to act in between. The
// ASSERT leaves only this helper; the calling test runs on after a failure.
void send_all(int fd, std::initializer_list<std::vector<uint8_t>> frames) {
    std::vector<uint8_t> bytes;
    for (const auto &f : frames) bytes.insert(bytes.end(), f.begin(), f.end());
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

struct HoldEndRow {
    const char *name;
    bool terminate;  // the print-terminate command before the new job's print-prepare
};

// GoogleTest finds this by its name and prints the row's name in place of the raw bytes of the
// struct.
void PrintTo(const HoldEndRow &r, std::ostream *os) {
    *os << r.name;
}

class BoardSimHold : public ::testing::TestWithParam<HoldEndRow> {};

// A print paused and then stopped leaves no hold behind: the next job's layers run, and the
// stopped layer's held reports never come.
TEST_P(BoardSimHold, EndsWithTheStoppedPrint) {
    TempRoot root;
    BoardSimOptions o;
    o.link_path = root.at("/dev/ttyS1");
    o.heartbeat_ms = 0;
    o.announce_ms = 60000;
    o.report_ms = 20;
    BoardSim sim(o);
    ASSERT_EQ(sim.start(), 0);
    int fd = open(o.link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    send_all(fd, {frame(0, 0x72, 0x00, 0x00)});
    read_until(fd, has_report(0x72, 0x01));
    // Started and paused in one write: the board holds the whole layer.
    send_all(fd, {frame_with(0x72, 0x03, 0x00, {0, 0, 0, 3}), frame_with(0x72, 0x08, 0x00, {2})});
    read_until(fd, has_report(0x72, 0x09));
    ASSERT_TRUE(sim.paused());

    // Collects only what comes after the pause, from every later read, so a held report that slips
    // in beside another one is still counted.
    std::vector<uint8_t> after;
    auto keep = [&after](const std::vector<uint8_t> &b) {
        after.insert(after.end(), b.begin(), b.end());
    };
    // Without the terminate command, the next job's prepare has to end the hold by itself.
    if (GetParam().terminate) {
        send_all(fd, {frame(0, 0x72, 0x0A, 0x00)});
        keep(read_until(fd, has_report(0x72, 0x0B)));
    }
    send_all(fd, {frame(0, 0x72, 0x00, 0x00)});
    keep(read_until(fd, has_report(0x72, 0x01)));
    EXPECT_FALSE(sim.paused());
    // Layer 1 differs from the held layer 3, so the kept layer checked next can only be that of
    // the new job.
    send_all(fd, {frame_with(0x72, 0x03, 0x00, {0, 0, 0, 1})});
    ASSERT_TRUE(wait_until([&] { return sim.kept_layer() == 1; }, 30000))
        << "the new job's layer hangs";
    // Answered after every report of the layer: all of them have come once it has.
    send_all(fd, {frame(0, 0x50, 0x01, 0x02)});
    keep(read_until(fd, has_report(0x50, 0x01)));
    // One report of each kind belongs to the new layer; a second one would be from the stopped
    // layer.
    EXPECT_EQ(payloads(after, 0x72, 0x07).size(), 1u);
    EXPECT_EQ(payloads(after, 0x72, 0x04).size(), 1u);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Table, BoardSimHold,
                         ::testing::Values(HoldEndRow{"ByTerminate", true},
                                           HoldEndRow{"ByANewJob", false}),
                         [](const ::testing::TestParamInfo<HoldEndRow> &i) {
                             return std::string(i.param.name);
                         });
}  // namespace

// A report asked for from another thread goes out at once, though the board has nothing else
// to do for a minute.
TEST(BoardSim, AReportAskedForFromAnotherThreadWakesTheBoard) {
    TempRoot root;
    BoardSimOptions o;
    o.link_path = root.at("/dev/ttyS1");
    o.heartbeat_ms = 0;
    o.announce_ms = 60000;
    BoardSim sim(o);
    ASSERT_EQ(sim.start(), 0);
    int fd = open(o.link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Reads past the start-up announcement first, so that nothing else is due when the other
    // thread asks for its report.
    read_until(fd, [](const std::vector<uint8_t> &b) { return has_frame(b, 1, 0x40, 0x00); });
    std::thread other([&sim] { EXPECT_TRUE(sim.control("home=done")); });
    // The default limit of 30 s is shorter than the 60 s announcement interval, so a board that
    // slept until its next timer would miss it.
    auto got = read_until(fd, has_report(0x70, 0x01));
    // The thread holds a reference to sim and must end before sim does; destroying a std::thread
    // that is still joinable would also end the program.
    other.join();
    EXPECT_EQ(payloads(got, 0x70, 0x01).size(), 1u);
    close(fd);
}
