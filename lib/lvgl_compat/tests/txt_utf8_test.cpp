// UTF-8 stepping: 1-4 byte letters, and broken sequences that must neither hang nor read past
// the terminator (buffers are sized exactly, so AddressSanitizer sees any over-read).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lvgl.h"

namespace {

// Runs LVGL's UTF-8 helpers over short byte strings whose letters and offsets were worked out by
// hand. A table of valid and broken strings drives the forward walk, which records each letter and
// the byte index after it. Plain tests then cover letter sizes, the backward walk, index
// conversion and editing in place. A broken sequence is expected to decode as letter 0 and still
// move the index on.
struct Utf8Case {
    const char *name;
    std::string bytes;
    std::vector<uint32_t> letters;  // what _lv_txt_encoded_next yields, in order
    std::vector<uint32_t> ends;     // the byte index after each letter
};

// The extra byte holds the terminator, so the allocation ends right after it; a literal or a
// std::string could have readable bytes beyond.
std::unique_ptr<char[]> exact_copy(const std::string &s) {
    auto buf = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(buf.get(), s.c_str(), s.size() + 1);
    return buf;
}

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a raw
// dump of the struct.
void PrintTo(const Utf8Case &c, std::ostream *os) {
    *os << c.name;
}

class Utf8Decode : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, YieldsTheLettersAndStopsAtTheTerminator) {
    const Utf8Case &c = GetParam();
    auto buf = exact_copy(c.bytes);
    std::vector<uint32_t> letters, ends;
    uint32_t i = 0;
    while (buf[i] != '\0') {
        letters.push_back(_lv_txt_encoded_next(buf.get(), &i));
        ends.push_back(i);
        // An index equal to the size is the terminator and is allowed. Anything larger must end
        // the test here, before the loop condition reads buf[i] outside the allocation.
        ASSERT_LE(i, c.bytes.size());
    }
    EXPECT_EQ(letters, c.letters);
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(_lv_txt_get_encoded_length(buf.get()), c.letters.size());
}

// A sequence cut off by the terminator is consumed whole as one 0 (E4 B8 ends at 2), while a lead
// byte followed by 'A' gives up one byte, so the 'A' is still decoded.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    testing::Values(Utf8Case{"Ascii", "Ab", {'A', 'b'}, {1, 2}},
                    Utf8Case{"TwoBytes", "\xC3\xA9", {0xE9}, {2}},
                    Utf8Case{"ThreeBytes", "x\xE4\xB8\xAD", {'x', 0x4E2D}, {1, 4}},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80!", {0x1F600, '!'}, {4, 5}},
                    Utf8Case{"TruncatedAtEnd", "\xE4\xB8", {0}, {2}},
                    Utf8Case{"LeadByteAlone", "\xC3", {0}, {1}},
                    Utf8Case{"LeadFollowedByAscii",
                             "\xE4"
                             "A",
                             {0, 'A'},
                             {1, 2}},
                    Utf8Case{"StrayContinuation",
                             "\x80"
                             "A",
                             {0, 'A'},
                             {1, 2}},
                    Utf8Case{"InvalidLead",
                             "\xFF"
                             "A",
                             {0, 'A'},
                             {1, 2}}),
    [](const testing::TestParamInfo<Utf8Case> &row) { return row.param.name; });

TEST(Utf8, EncodedSizeCountsStrayBytesAsOne) {
    EXPECT_EQ(_lv_txt_encoded_size("a"), 1);
    EXPECT_EQ(_lv_txt_encoded_size("\xC3\xA9"), 2);
    EXPECT_EQ(_lv_txt_encoded_size("\xE4\xB8\xAD"), 3);
    EXPECT_EQ(_lv_txt_encoded_size("\xF0\x9F\x98\x80"), 4);
    EXPECT_EQ(_lv_txt_encoded_size("\x80"), 1);
}

TEST(Utf8, PrevWalksBackOverWholeLetters) {
    auto buf = exact_copy("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // The letters take 1 + 2 + 3 + 4 bytes, so 10 is the terminator's index and the walk starts
    // just past the last letter.
    uint32_t i = 10;
    std::vector<uint32_t> letters, starts;
    while (i > 0) {
        letters.push_back(_lv_txt_encoded_prev(buf.get(), &i));
        starts.push_back(i);
    }
    EXPECT_EQ(letters, (std::vector<uint32_t>{0x1F600, 0x4E2D, 0xE9, 'a'}));
    EXPECT_EQ(starts, (std::vector<uint32_t>{6, 3, 1, 0}));
    // The index is 0 by now: with no letter before it, the result is 0.
    EXPECT_EQ(_lv_txt_encoded_prev(buf.get(), &i), 0u);
}

TEST(Utf8, ByteAndLetterIndicesConvertBothWays) {
    // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is
    // one.
    const char *txt =
        "a\xC3\xA9\xE4\xB8\xAD"
        "b";
    EXPECT_EQ(_lv_txt_encoded_get_byte_id(txt, 0), 0u);
    EXPECT_EQ(_lv_txt_encoded_get_byte_id(txt, 2), 3u);
    EXPECT_EQ(_lv_txt_encoded_get_byte_id(txt, 3), 6u);
    EXPECT_EQ(_lv_txt_encoded_get_byte_id(txt, 99), 7u);  // stops at the end
    EXPECT_EQ(_lv_txt_encoded_get_char_id(txt, 3), 2u);
    EXPECT_EQ(_lv_txt_encoded_get_char_id(txt, 6), 3u);
    EXPECT_EQ(_lv_txt_encoded_get_char_id(txt, 99), 4u);
}

TEST(Utf8, InsertAndCutWorkInLetters) {
    char buf[32] =
        "a\xC3\xA9"
        "b";
    // Position 2 is after the two-byte letter, which is byte 3.
    _lv_txt_ins(buf, 2, "\xE4\xB8\xAD");
    EXPECT_STREQ(buf,
                 "a\xC3\xA9\xE4\xB8\xAD"
                 "b");
    // Two letters from letter 1 are five bytes here, 2 + 3.
    _lv_txt_cut(buf, 1, 2);
    EXPECT_STREQ(buf, "ab");
    _lv_txt_ins(buf, 2, "cd");
    EXPECT_STREQ(buf, "abcd");
}

}  // namespace
