// Frame layout, parser and dispatch, command golden bytes, frame description.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_frames.h"
#include "machine/board/board_protocol.h"
#include "machine/board/board_replies.h"
#include "machine/board/board_traffic_log.h"
#include "machine/board/board_uart.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Reads two digits at a time and skips spaces, so "eb 90 00" gives three bytes. The loop needs two
// characters left, so a lone last digit is dropped.
Bytes hex(const std::string &h) {
    Bytes out;
    for (size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Lower case, one space between bytes and none in front: the golden texts are compared as strings,
// so they must be written in this same form.
std::string to_hex(const Bytes &b) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size(); ++i) {
        // Four characters hold the space, two digits and the terminator.
        snprintf(t, sizeof t, i ? " %02x" : "%02x", b[i]);
        s += t;
    }
    return s;
}

// A board frame (address 1 main, 2 heater).
Bytes board_frame(uint8_t ch, uint8_t group, uint8_t sub, uint8_t kind, Bytes payload = {}) {
    // The builder makes frames as this program sends them, with 0 in the address byte. To pass for
    // a board's frame the address is patched afterwards, and the checksum must then be redone,
    // over all bytes but itself. Channels other than 1 get the main board's address 1, which lets
    // a test ask for an unknown channel with a known address.
    Bytes f(payload.size() + FRAME_OVERHEAD);
    board_frame_build(f.data(), ch, group, sub, kind, payload.data(), int(payload.size()));
    f[4] = ch == 1 ? 2 : 1;
    f.back() = ProtocolParser_GetCheckSum(f.data(), int(f.size()) - 1);
    return f;
}

// One entry for each call of the send hook, in sending order. It outlives a single test, so SetUp
// empties it.
std::vector<Bytes> g_sent;
// Copies the bytes, so the entry does not depend on the sender's buffer, and reports success as a
// working line would.
bool capture(const BYTE *data, UINT len) {
    g_sent.emplace_back(data, data + len);
    return true;
}

// Runs the parser and the command builders without a serial port: bytes go in through parse(), and
// what the code sends in answer lands in g_sent.
class BoardFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        UartContext_init();
        // Set after the init, so that nothing the init fills in can replace the hook.
        sUC.UartContext_Send = capture;
        g_sent.clear();
        DefaultConfiguration();
        print_box_clear();
        // The tests use this as their mark that a frame was dispatched: the payload byte of a
        // 0x70/0x04 frame ends up here. Such frames carry a value other than 0, so 0 means that no
        // handler ran.
        g_set_zero_result = 0;
    }
    void TearDown() override { UartContext_init(); }
    // Returns how many bytes the parser is done with, whether dispatched or skipped. What lies
    // beyond that count has to be offered again with the bytes that follow.
    int parse(const Bytes &b) { return ProtocolParser_ParseProtocol(b.data(), int(b.size())); }
    TempRoot root_;
};
}  // namespace

TEST_F(BoardFrames, ChecksumIsTheXorOfEverythingBeforeIt) {
    EXPECT_EQ(ProtocolParser_GetCheckSum(nullptr, 0), 0);
    Bytes b = hex("eb 90 00 00 00 00 00 00 42 00 02 00");
    // Zero bytes do not change an XOR, so only four bytes count here: eb ^ 90 = 7b, ^ 42 = 39, ^
    // 02 = 3b. That is also the last byte of the read_mcu_version golden frame.
    EXPECT_EQ(ProtocolParser_GetCheckSum(b.data(), 12), 0xEB ^ 0x90 ^ 0x42 ^ 0x02);
}

TEST_F(BoardFrames, TwoFramesAndHalfAThirdAreDispatchedInOrderAndTheHalfKept) {
    Bytes a = board_frame(0, 0x70, 0x04, 0, {5});
    Bytes b = board_frame(0, 0x70, 0x04, 0, {7});
    Bytes c = board_frame(0, 0x72, 0x00, 0, {1});
    Bytes buf = a;
    buf.insert(buf.end(), b.begin(), b.end());
    // Six bytes reach only as far as the channel, before group and payload. With two whole frames
    // of 14 bytes ahead of them, 28 of the 34 bytes are consumed.
    buf.insert(buf.end(), c.begin(), c.begin() + 6);
    EXPECT_EQ(parse(buf), int(a.size() + b.size()));
    EXPECT_EQ(g_set_zero_result, 7);  // the second one came last
    EXPECT_EQ(box.readyToPrintAck.load(), 0);
}

struct ParseCase {
    const char *name;
    Bytes bytes;
    // Bytes the parser must give up; the rest may still grow into a frame.
    int consumed;
};

class BoardParseCases : public BoardFrames, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(BoardParseCases, ConsumesWhatTheCaseSays) {
    EXPECT_EQ(parse(GetParam().bytes), GetParam().consumed) << GetParam().name;
}

// A possible start of a frame is kept, even a single eb at the end, while bytes that cannot begin
// one are given up. In the over-long case 04 01 claims 1025 bytes, so the head is skipped and,
// with no other head behind it, all 14 bytes go. In the last case a payload of 2 needs 15 bytes
// and 13 are there, so only the leading aa is consumed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardParseCases,
    ::testing::Values(ParseCase{"Empty", {}, 0},
                      ParseCase{"HeaderAndHalfALength", hex("eb 90 00"), 0},
                      ParseCase{"GarbageThenAHeaderStart", hex("01 02 03 eb"), 3},
                      ParseCase{"GarbageOnly", hex("01 02 03 04"), 4},
                      ParseCase{"LengthOver1024SkipsTheHead",
                                hex("eb 90 04 01 01 00 00 00 70 04 00 00 00 aa"), 14},
                      ParseCase{"IncompleteFrameIsKept",
                                hex("aa eb 90 00 02 01 00 00 00 70 04 00 00 07"), 1}),
    CaseName());

TEST_F(BoardFrames, AFrameOf1024BytesIsAcceptedAndAHeadClaiming1025IsSkipped) {
    Bytes big = board_frame(0, 0x63, 0x02, 0, Bytes(1024, 0x11));
    EXPECT_EQ(parse(big), int(big.size()));
    Bytes over = hex("eb 90 04 01");
    // Filled up to the full size the head claims, 1025 bytes of payload and 13 around it, so the
    // input is not merely an incomplete frame.
    over.resize(1025 + 13, 0);
    EXPECT_EQ(parse(over), int(over.size()));
}

// Line noise of every kind around one good frame: the good frame is always acted on, and what
// is left is only what may still become a frame.
struct NoiseCase {
    const char *name;
    Bytes before;  // noise before the good frame
    Bytes after;   // noise after it
};

class BoardLineNoise : public BoardFrames, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(BoardLineNoise, TheGoodFrameIsKept) {
    Bytes good = board_frame(0, 0x70, 0x04, 0, {5});
    Bytes buf = GetParam().before;
    buf.insert(buf.end(), good.begin(), good.end());
    buf.insert(buf.end(), GetParam().after.begin(), GetParam().after.end());
    // The parser logs frames with a bad checksum to stdout; capturing keeps the noise cases from
    // flooding the test output.
    testing::internal::CaptureStdout();
    int consumed = parse(buf);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_set_zero_result, 5);
    // Only a lower bound: the noise after the good frame may be partly given up and partly kept,
    // as with "01 02 eb 90", whose end can still start a frame.
    EXPECT_GE(consumed, int(GetParam().before.size() + good.size()));
}

// A linear congruential generator with a fixed seed, so a failing case fails again with the same
// bytes. The byte is taken from bits 16 to 23 because the lowest bits of such a generator repeat
// after a few steps. Seed 7 gives 6c as its first byte.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto &c : b) {
        seed = seed * 1103515245u + 12345u;
        c = uint8_t(seed >> 16);
    }
    return b;
}

// A claim of ff ff is over the limit and can be refused at once. A claim of 03 e8, 1000 bytes, is
// allowed, so the good frame lies inside the claimed span and must be found there instead of
// waiting for the rest. Junk ending in eb stands right before the real eb 90, so the parser must
// not swallow the second eb along with the first.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BoardLineNoise,
    ::testing::Values(NoiseCase{"RandomGarbage", noise(300, 7), noise(300, 11)},
                      NoiseCase{"FakeHeadClaimingTheMaximum", hex("eb 90 ff ff"), {}},
                      NoiseCase{"FakeHeadClaimingAThousandBytes", hex("eb 90 03 e8 01 02 03"), {}},
                      NoiseCase{
                          "FakeHeadsBackToBack", hex("eb 90 eb 90 eb 90 04 00 eb 90 03 e8"), {}},
                      NoiseCase{"BadChecksumFrameBefore",
                                [] {
                                    Bytes f = board_frame(0, 0x70, 0x04, 0, {9});
                                    // XOR with a value other than 0 changes the checksum for
                                    // certain, whatever it was.
                                    f.back() ^= 0x5A;
                                    return f;
                                }(),
                                {}},
                      NoiseCase{"JunkBetweenFrames", hex("00 ff 55 aa eb"), hex("01 02 eb 90")},
                      NoiseCase{"FloodOfHeadBytes", Bytes(500, 0xEB), Bytes(3, 0x90)}),
    CaseName());

TEST_F(BoardFrames, ABadChecksumFrameIsDroppedCountedAndLoggedWithARateLimit) {
    uint32_t before = ProtocolParser_bad_count();
    Bytes f = board_frame(0, 0x70, 0x04, 0, {9});
    f.back() ^= 0xFF;
    testing::internal::CaptureStdout();
    // The whole frame is consumed each time. If a bad frame were kept, it would be offered again
    // and block what follows it.
    for (int i = 0; i < 120; ++i) EXPECT_EQ(parse(f), int(f.size()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_set_zero_result, 0);  // never acted on
    // The counter runs on for the whole process and SetUp does not reset it, so only the
    // difference is compared.
    EXPECT_EQ(ProtocolParser_bad_count() - before, 120u);
    size_t logged = 0;
    for (size_t at = out.find("校验和不符"); at != std::string::npos;
         at = out.find("校验和不符", at + 1))
        ++logged;
    // First ten of the run, then every hundredth (this test runs first on the counter).
    if (before == 0) {
        // Of 120 bad frames the first ten are logged and then the hundredth; the next would be the
        // two hundredth.
        EXPECT_EQ(logged, 11u);
    }
}

TEST_F(BoardFrames, FramesFromUnknownAddressesOrChannelsAreSkipped) {
    Bytes f = board_frame(0, 0x70, 0x04, 0, {3});
    for (uint8_t addr : {0, 3}) {
        Bytes g = f;
        g[4] = addr;
        // The checksum is made right again, so the address is the only reason left to refuse the
        // frame.
        g.back() = ProtocolParser_GetCheckSum(g.data(), int(g.size()) - 1);
        EXPECT_EQ(parse(g), int(g.size()));
    }
    Bytes h = board_frame(2, 0x70, 0x04, 0, {3});
    EXPECT_EQ(parse(h), int(h.size()));
    EXPECT_EQ(g_set_zero_result, 0);
}

TEST_F(BoardFrames, ShortPayloadsNeverReachAHandler) {
    Bytes f = board_frame(0, 0x51, 0x00, 0, {1, 2, 3});  // state report needs 44 bytes
    // A value the short report does not carry, so a handler that ran on it would show.
    devState.uvSW = 9;
    parse(f);
    EXPECT_EQ(devState.uvSW.load(), 9);
    EXPECT_TRUE(g_sent.empty());  // and no answer
}

TEST_F(BoardFrames, VersionsAreKeptAsTerminatedFourCharacterTexts) {
    // The text kept is bytes 8 to 11 of the 16, for both boards; the other twelve must not leak
    // into it.
    parse(board_frame(
        0, 0x42, 0x00, 0xFF,
        Bytes{'H', 'W', '0', '1', 'S', 'W', '0', '2', 'A', '1', '0', '5', 'B', '0', '0', '3'}));
    EXPECT_EQ(mcu_version.get(), "A105");
    parse(board_frame(
        1, 0x42, 0x00, 0xFF,
        Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'X', 'Y', 'Z', 'W', '1', '2', '3', '4'}));
    EXPECT_EQ(heater_version.get(), "XYZW");
}

TEST_F(BoardFrames, AnnouncementIsAnsweredAndFollowedByTheInitialiseRequest) {
    parse(board_frame(0, 0x40, 0x00, 0));
    ASSERT_EQ(g_sent.size(), 2u);
    // The answer repeats the announcement's group 40 with ff in the kind byte, and must leave
    // before the 41 request.
    EXPECT_EQ(to_hex(g_sent[0]), "eb 90 00 00 00 00 00 00 40 00 ff 00 c4");
    EXPECT_EQ(to_hex(g_sent[1]), "eb 90 00 00 00 00 00 00 41 00 00 00 3a");
}

TEST_F(BoardFrames, ReadyReplyWithZeroDoesNotAckAndWithOneDoes) {
    // The arrival of the reply is not enough: its payload byte decides.
    parse(board_frame(0, 0x72, 0x00, 0xFF, {0}));
    EXPECT_EQ(box.readyToPrintAck.load(), 0);
    parse(board_frame(0, 0x72, 0x00, 0xFF, {1}));
    EXPECT_EQ(box.readyToPrintAck.load(), 1);
}

TEST_F(BoardFrames, PauseReportsMoveThePauseFlagOnlyFromTheRightStates) {
    // With the flag at 0 the report is ignored. Only from 1 does 72/08 move it to 2, and 72/09
    // then moves it on to 3.
    parse(board_frame(0, 0x72, 0x08, 0, {2}));
    EXPECT_EQ(box.pause_flag.load(), 0);
    box.pause_flag = 1;
    parse(board_frame(0, 0x72, 0x08, 0, {2}));
    EXPECT_EQ(box.pause_flag.load(), 2);
    parse(board_frame(0, 0x72, 0x09, 0));
    EXPECT_EQ(box.pause_flag.load(), 3);
}

TEST_F(BoardFrames, LevellingResultWithOneZoneOffIsNotLevel) {
    parse(board_frame(0, 0x61, 0x09, 0, {1, 0, 1, 1, 1, 0}));
    EXPECT_EQ(g_detect_whole_result, 0);
    EXPECT_EQ(g_detect_part_result[3], 0);
    parse(board_frame(0, 0x61, 0x09, 0, {2}));
    // 255 keeps this one-byte report apart from 0, the result for a plate that is not level.
    EXPECT_EQ(g_detect_whole_result, 255);
}

// Golden frames of the command builders.
struct GoldenCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture and carry their
    // arguments as constants.
    bool (*send)();
    const char *frames;  // frames joined by " | "
};

class BoardGolden : public BoardFrames, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(BoardGolden, SendsExactlyTheseBytes) {
    // With the status light off PresetLights sends nothing, so its row needs it on. The PWM value
    // of 100 appears in the InitializeMcu row as the float 42 c8 00 00.
    Config.Status_Light = 1;
    Config.PWM_value = 100;
    GetParam().send();
    std::string got;
    for (const auto &f : g_sent) got += (got.empty() ? "" : " | ") + to_hex(f);
    EXPECT_EQ(got, GetParam().frames);
}

// Numbers go out high byte first and floats as their IEEE bits: 30.0 is 41 f0 00 00, 150.0 is 43
// 16 00 00. Switch arguments are reduced to 0 or 1, as the 5 given to ForeignMatter_Detection_Sw
// leaves as 01.
INSTANTIATE_TEST_SUITE_P(
    Commands, BoardGolden,
    ::testing::Values(
        GoldenCase{"read_mcu_version", [] { return read_mcu_version(); },
                   "eb 90 00 00 00 00 00 00 42 00 02 00 3b"},
        GoldenCase{"read_heater_version", [] { return read_heater_version(); },
                   "eb 90 00 00 00 01 00 00 42 00 02 00 3a"},
        GoldenCase{"Skip_iap_heater", [] { return Skip_iap_heater(); },
                   "eb 90 00 00 00 01 00 00 43 00 00 00 39"},
        GoldenCase{"Set_Status_Sync", [] { return Set_Status_Sync(); },
                   "eb 90 00 04 00 00 00 00 50 00 00 00 01 00 00 00 2e"},
        GoldenCase{"fan_en", [] { return fan_en(1, 0, 1); },
                   "eb 90 00 04 00 00 00 00 60 03 00 00 01 00 01 00 1c"},
        GoldenCase{"set_heat_sw", [] { return set_heat_sw(1, 0); },
                   "eb 90 00 04 00 01 00 00 60 05 00 00 01 00 00 00 1a"},
        GoldenCase{"ForeignMatter_Detection_Sw", [] { return ForeignMatter_Detection_Sw(5); },
                   "eb 90 00 01 00 00 00 00 61 02 00 00 01 18"},
        GoldenCase{"Self_Test_heater", [] { return Self_Test(6, 1); },
                   "eb 90 00 01 00 01 00 00 63 06 00 00 01 1f"},
        GoldenCase{"Self_Test_main", [] { return Self_Test(4, 0); },
                   "eb 90 00 01 00 00 00 00 63 04 00 00 00 1d"},
        GoldenCase{"Set_Heat_Temperature", [] { return Set_Heat_Temperature(30.0f, 30.0f, 30.0f); },
                   "eb 90 00 0c 00 01 00 00 64 00 00 00 41 f0 00 00 41 f0 00 00 41 f0 00 00 a3"},
        GoldenCase{"AxisReset", [] { return AxisReset(1, 0, 0); },
                   "eb 90 00 04 00 00 00 00 70 00 00 00 01 00 00 00 0e"},
        GoldenCase{"motor_Movement_NonBlocking",
                   [] { return motor_Movement_NonBlocking(150.0f, 0, 0); },
                   "eb 90 00 0c 00 00 00 00 70 02 00 00 43 16 00 00 00 00 00 00 00 00 00 00 50"},
        GoldenCase{"PrintStatusSync_frame",
                   [] {
                       BYTE p[4] = {0, 0, 0, 7};
                       return board_command_send(BC_PRINT_STATUS_SYNC, p, 4);
                   },
                   "eb 90 00 04 00 00 00 00 72 03 00 00 00 00 00 07 09"},
        GoldenCase{"SetRetractCompensation", [] { return SetRetractCompensation(); },
                   "eb 90 00 10 00 00 00 00 72 0c 01 00 01 00 00 00 43 16 00 00 42 20 00 00 00 00 "
                   "00 0e 2c"},
        GoldenCase{"reset_exposure_time", [] { return reset_exposure_time(); },
                   "eb 90 00 00 00 00 00 00 72 e2 01 00 ea"},
        GoldenCase{"PresetLights", [] { return PresetLights(5); },
                   "eb 90 00 01 00 00 00 00 73 03 00 00 05 0f"},
        GoldenCase{
            "InitializeMcu",
            [] {
                // Four frames in a fixed order; the joined text checks the order as well as the
                // bytes.
                InitializeMcu();
                return true;
            },
            "eb 90 00 04 00 00 00 00 60 04 00 00 01 00 00 00 1a | "
            "eb 90 00 04 00 00 00 00 71 01 00 00 42 c8 00 00 85 | "
            "eb 90 00 00 00 00 00 00 42 00 02 00 3b | eb 90 00 00 00 00 00 00 70 81 02 00 88"}),
    CaseName());

TEST_F(BoardFrames, SetPrintingParametersSends117BytesBigEndianWithoutTheTotalTime) {
    // printPara is global, so values left by other code would show up in the bytes compared below.
    memset(&printPara, 0, sizeof printPara);
    printPara.total_layer = 0x0102;
    printPara.BottomLayerCount = 3;
    printPara.layerHeight = 0.05f;
    printPara.retractSpeed[1] = 1.0f;
    printPara.total_time = 12345.0f;
    ASSERT_TRUE(SetPrintingParameters());
    ASSERT_EQ(g_sent.size(), 1u);
    const Bytes &f = g_sent[0];
    ASSERT_EQ(f.size(), 117u);
    EXPECT_EQ(f[2], 0x00);
    // 0x68 is 104 bytes of payload; with the 12 bytes before it and the checksum after it that
    // makes 117.
    EXPECT_EQ(f[3], 0x68);
    EXPECT_EQ(to_hex(Bytes(f.begin() + 12, f.begin() + 24)), "00 00 01 02 00 00 00 03 00 00 00 00");
    EXPECT_EQ(to_hex(Bytes(f.begin() + 24, f.begin() + 28)), "3d 4c cc cd");
    // The second retract speed fills payload bytes 100 to 103, the last ones, so total_time has no
    // place in the frame.
    EXPECT_EQ(to_hex(Bytes(f.begin() + 112, f.begin() + 116)), "3f 80 00 00");
    EXPECT_EQ(f[116], ProtocolParser_GetCheckSum(f.data(), 116));
}

TEST_F(BoardFrames, StatusLightWhiteSendsExactlyThreeFrames) {
    Config.Status_Light = 1;
    status_light_set(1);
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[0][9], 0x01);
    EXPECT_EQ(g_sent[1][9], 0x02);
    // 36 bytes of payload and the 13 bytes around it.
    EXPECT_EQ(g_sent[1].size(), 49u);
    EXPECT_EQ(g_sent[2][9], 0x00);
}

TEST_F(BoardFrames, LightPresetsAndProgressSendNothingWhileTheStatusLightIsOff) {
    Config.Status_Light = 0;
    EXPECT_FALSE(PresetLights(2));
    Led_PrintProgress();
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(BoardFrames, TheTableRefusesAPayloadOfTheWrongLength) {
    BYTE p[3] = {};
    // The command takes four bytes, as its golden row shows. A wrong length is refused before
    // anything reaches the line.
    EXPECT_FALSE(board_command_send(BC_PRINT_STATUS_SYNC, p, 3));
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(BoardFrames, TrafficLogLinesAreDescribedFromTheTables) {
    BYTE line[MCU_LOG_LINE_MAX + 1];
    Bytes f = board_frame(0, 0x72, 0x01, 0);
    // A command without payload is 13 bytes long, so the encoder fills this buffer exactly.
    Bytes sent(13);
    board_command_encode(BC_READY_TO_PRINT, nullptr, 0, sent.data());
    mcu_log_format_line(reinterpret_cast<char *>(line), 'S', sent.data(), 13);
    EXPECT_NE(mcu_log_describe_line(reinterpret_cast<char *>(line)).find("ReadyToPrint"),
              std::string::npos);
    // Two frames logged as one received chunk: the description must split them again and join
    // their texts with "; ".
    Bytes two = f;
    two.insert(two.end(), f.begin(), f.end());
    mcu_log_format_line(reinterpret_cast<char *>(line), 'R', two.data(), int(two.size()));
    std::string d = mcu_log_describe_line(reinterpret_cast<char *>(line));
    EXPECT_NE(d.find("PrintReadyComplete"), std::string::npos) << d;
    EXPECT_NE(d.find("; "), std::string::npos) << d;
}
