// The U+0000 mark of outside JSON: every U+0000 inside a string (escape or raw byte) becomes the
// escape of U+001A, nothing outside strings and no other escape changes; and the check that
// finds the mark (any control character) in a decoded name.
#include <string>

#include <gtest/gtest.h>

#include "base/json_nul.h"
#include "support/case_name.h"

namespace {

// One row: the text as received, the text expected back and how many U+0000 were replaced in it.
// The texts are std::string because some hold a real zero byte, at which a C string would end.
struct MarkCase {
    const char *name;
    std::string raw;
    std::string marked;
    int replaced;
};

// Names the row in a failure message; without it googletest would dump the bytes of the struct.
void PrintTo(const MarkCase &c, std::ostream *os) {
    *os << c.name;
}

class JsonNulMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(JsonNulMark, ReplacesOnlyTheNulsInsideStrings) {
    const MarkCase &c = GetParam();
    // Starts at a count no text can have, so rows without a replacement also show that 0 is
    // written.
    int replaced = -1;
    EXPECT_EQ(json_text_mark_nul(c.raw, &replaced), c.marked);
    EXPECT_EQ(replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Json, JsonNulMark,
    ::testing::Values(
        MarkCase{"NoNul", R"({"a":"b.vxm","n":1})", R"({"a":"b.vxm","n":1})", 0},
        MarkCase{"EscapedNul", R"({"f":"part.vxm\u0000../../etc/passwd"})",
                 R"({"f":"part.vxm\u001a../../etc/passwd"})", 1},
        MarkCase{"TwoEscapedNuls", R"({"f":"\u0000a\u0000"})", R"({"f":"\u001aa\u001a"})", 2},
        MarkCase{"RawZeroByte", std::string(R"({"f":"a.vxm)") + '\0' + R"(x"})",
                 R"({"f":"a.vxm\u001ax"})", 1},
        MarkCase{"NulInAKey", R"({"f\u0000":"a"})", R"({"f\u001a":"a"})", 1},
        MarkCase{"EscapedBackslashBeforeU0000", R"({"f":"a\\u0000"})", R"({"f":"a\\u0000"})", 0},
        MarkCase{"EscapedQuoteKeepsTheString", R"({"f":"a\"\u0000"})", R"({"f":"a\"\u001a"})", 1},
        MarkCase{"OtherEscapeLeft", R"({"f":"\u0041\u00e9\u0001"})",
                 R"({"f":"\u0041\u00e9\u0001"})", 0},
        MarkCase{"EscapeCutShort", R"({"f":"\u000)", R"({"f":"\u000)", 0},
        MarkCase{"ZeroOutsideStrings", std::string("{\"n\":1}\0", 8), std::string("{\"n\":1}\0", 8),
                 0}),
    CaseName());

struct ControlCase {
    const char *name;
    std::string text;
    bool control;
};

void PrintTo(const ControlCase &c, std::ostream *os) {
    *os << c.name;
}

class JsonNameControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(JsonNameControl, FindsEveryControlCharacter) {
    EXPECT_EQ(json_name_has_control(GetParam().text), GetParam().control);
}

// The bytes of UTF-8 letters lie above 0x7f and do not count as control characters, but 0x7f
// itself does. The row with a zero byte gives its length, 3, or the text would end after "a".
INSTANTIATE_TEST_SUITE_P(Json, JsonNameControl,
                         ::testing::Values(ControlCase{"Plain", "models/a.vxm", false},
                                           ControlCase{"Utf8", "模型/é.vxm", false},
                                           ControlCase{"Mark", "a\x1a.vxm", true},
                                           ControlCase{"Zero", std::string("a\0b", 3), true},
                                           ControlCase{"Newline", "a\nb", true},
                                           ControlCase{"Delete", "a\x7f", true}),
                         CaseName());

}  // namespace
