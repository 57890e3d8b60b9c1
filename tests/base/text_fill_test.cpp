// "%s" marks filled in order by plain replacement.
#include "base/text_fill.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace {
// Runs text_fill over a table of patterns and values, one named test per row, comparing the
// returned text with the wanted one.
struct FillCase {
    const char *name;
    const char *pattern;
    std::initializer_list<std::string> values;
    const char *want;
};

// The copied test parameters share the value arrays of this table, so it must outlive them. In the
// "%s and %s" row, rescanning a filled-in value would give "x and %s".
const FillCase kCases[] = {
    {"InOrder", "%s Hrs %s Mins", {"1", "27"}, "1 Hrs 27 Mins"},
    {"JoinedToWords", "%s時間 %s分", {"0", "1"}, "0時間 1分"},
    {"AValueIsNeverAMark", "%s and %s", {"%s", "x"}, "%s and x"},
    {"OtherConversionsStayText", "%d %s", {"a"}, "%d a"},
    {"MarksBeyondTheValuesStay", "%s %s", {"a"}, "a %s"},
    {"ValuesBeyondTheMarksAreDropped", "%s", {"a", "b"}, "a"},
    {"NullPattern", nullptr, {"a"}, ""},
};

class TextFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(TextFill, FillsTheMarks) {
    const FillCase &c = GetParam();
    EXPECT_EQ(text_fill(c.pattern, c.values), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFill, ::testing::ValuesIn(kCases), CaseName());
}  // namespace
