// Shown numbers: fixed decimals, the language's mark, no "-0", and back to a point for input.
#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/case_name.h"

namespace {
struct DecimalCase {
    const char *name;
    double value;
    int decimals;
    const char *mark;
    const char *want;
};

const DecimalCase kCases[] = {
    {"PointTwoDecimals", 2.5, 2, ".", "2.50"},
    {"CommaTwoDecimals", 2.5, 2, ",", "2,50"},
    {"NoDecimalsHasNoMark", 12.6, 0, ",", "13"},
    {"Rounds", 0.126, 2, ".", "0.13"},
    {"TinyNegativeIsZero", -0.004, 2, ",", "0,00"},
    {"NegativeKeepsItsSign", -0.3, 2, ",", "-0,30"},
    {"DecimalsCappedAtFour", 1.0, 9, ".", "1.0000"},
    {"NullMarkIsThePoint", 1.5, 1, nullptr, "1.5"},
    {"NotFinite", NAN, 2, ".", "--"},
    {"Huge", 1e300, 2, ".", "--"},
};

class DecimalText : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalText, ReadsAsTheLanguageWritesIt) {
    const DecimalCase &c = GetParam();
    EXPECT_EQ(decimal_text(c.value, c.decimals, c.mark), c.want);
}

INSTANTIATE_TEST_SUITE_P(Numbers, DecimalText, ::testing::ValuesIn(kCases), CaseName());

TEST(DecimalTextInput, AShownCommaIsTypedAsAPoint) {
    EXPECT_EQ(decimal_text_to_input("2,50"), "2.50");
    EXPECT_EQ(decimal_text_to_input("7.00"), "7.00");
    EXPECT_EQ(decimal_text_to_input(nullptr), "");
}
}  // namespace
