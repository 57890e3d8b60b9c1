// Shown numbers: fixed decimals, the language's mark, no "-0", back to a point for input, and
// a typed number read strictly with the language's mark.
#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/case_name.h"

namespace {
// One row of the formatting table. A null mark stands for the point, and with no decimals no mark
// is written at all, so 12.6 with a comma reads "13".
struct DecimalCase {
    const char *name;
    double value;
    int decimals;
    const char *mark;
    const char *want;
};

// The value is rounded before its sign is settled: -0.004 at two decimals comes to zero and loses
// the minus, while -0.3 keeps it. A request for 9 decimals is cut to four, and NAN or 1e300 give
// "--" instead of digits.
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

struct ParseCase {
    const char *name;
    const char *typed;
    const char *mark;
    bool ok;
    // Refused rows hold 0 here, which is not compared.
    double want;  // when taken
};

// One digit on either side of the mark is enough, so ",5" is 0.5 and "5," is 5, but a mark alone
// is refused. Signs, exponents and "nan", which strtod would accept, are refused too.
const ParseCase kParseCases[] = {
    {"PointNumber", "1.5", ".", true, 1.5},
    {"CommaNumber", "1,5", ",", true, 1.5},
    {"Whole", "120", ",", true, 120.0},
    {"LeadingMark", ",5", ",", true, 0.5},
    {"TrailingMark", "5,", ",", true, 5.0},
    {"NullMarkIsThePoint", "2.25", nullptr, true, 2.25},
    {"EmptyMarkIsThePoint", "2.25", "", true, 2.25},
    {"PointWhereTheCommaIsTheMark", "1.5", ",", false, 0},
    {"CommaWhereThePointIsTheMark", "1,5", ".", false, 0},
    {"ThreeGroups", "1,2,3", ",", false, 0},
    {"TwoMarks", "1,,5", ",", false, 0},
    {"BothMarks", "1,5.0", ",", false, 0},
    {"TwoPoints", "1.2.3", ".", false, 0},
    {"LoneMark", ",", ",", false, 0},
    {"Empty", "", ",", false, 0},
    {"Null", nullptr, ",", false, 0},
    {"Sign", "-1", ".", false, 0},
    {"Exponent", "1e3", ".", false, 0},
    {"Space", "1 ", ".", false, 0},
    {"NotANumber", "nan", ".", false, 0},
};

class DecimalParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DecimalParse, TakesDigitsAndOneMarkOfTheLanguageOnly) {
    const ParseCase &c = GetParam();
    // No accepted text can give a negative number, because a sign is refused, so -7 still standing
    // after the call shows that nothing was written.
    double v = -7.0;
    EXPECT_EQ(decimal_text_parse(c.typed, c.mark, &v), c.ok);
    EXPECT_DOUBLE_EQ(v, c.ok ? c.want : -7.0) << "a refused text leaves the value alone";
}

INSTANTIATE_TEST_SUITE_P(Typed, DecimalParse, ::testing::ValuesIn(kParseCases), CaseName());
}  // namespace
