// The generator's description format: what a line sets, what it refuses, and that its help
// names every key the parser takes with the default the description starts from.

#include <gtest/gtest.h>

#include <string>

#include "lib/vxm_writer.h"
#include "support/case_name.h"

namespace {

struct DescriptionRow {
    const char *name;
    const char *text;
    const char *error;                       // "" when the text is taken
    bool (*holds)(const VxmDescription &d);  // what the text set
};

const DescriptionRow kDescriptions[] = {
    {"NumbersAndComments", "# small\nlayers 20\nlines 8\nexposure 1.5\ndelay_mode 1\n", "",
     [](const VxmDescription &d) {
         return d.layers == 20 && d.lines == 8 && d.params.exposure_s == 1.5f &&
                d.params.delay_mode == 1;
     }},
    {"ARectOnSomeLayers", "rect 10 20 30 40 200 2 5", "",
     [](const VxmDescription &d) {
         const VxmShape &s = d.shapes.at(0);
         return s.kind == VxmShape::Rect && s.x0 == 10 && s.y0 == 20 && s.x1 == 30 && s.y1 == 40 &&
                s.gray == 200 && s.first_layer == 2 && s.last_layer == 5;
     }},
    {"ACircleOnEveryLayer", "circle 700 60 40 128", "",
     [](const VxmDescription &d) {
         const VxmShape &s = d.shapes.at(0);
         return s.kind == VxmShape::Circle && s.x0 == 700 && s.y0 == 60 && s.x1 == 40 &&
                s.gray == 128 && s.first_layer == 1 && s.last_layer == 1 << 30;
     }},
    {"ABreak", "break bad_marker", "",
     [](const VxmDescription &d) { return d.broken == VxmBreak::BadMarker; }},
    {"AnUnknownKey", "layers 2\ncolour red", "line 2: unknown key colour", nullptr},
    {"AMissingValue", "exposure", "line 1: bad value for exposure", nullptr},
    {"AnUnknownBreak", "break gently", "line 1: bad value for break", nullptr},
};

class VxmDescriptionText : public ::testing::TestWithParam<DescriptionRow> {};

}  // namespace

TEST_P(VxmDescriptionText, SetsWhatItSaysOrNamesTheLineItRefuses) {
    const DescriptionRow &row = GetParam();
    VxmDescription d;
    EXPECT_EQ(vxm_parse_description(row.text, &d), row.error);
    if (row.holds) {
        EXPECT_TRUE(row.holds(d));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, VxmDescriptionText, ::testing::ValuesIn(kDescriptions), CaseName());

TEST(VxmDescriptionHelp, ListsEveryKeyTheParserTakesWithItsDefault) {
    const auto keys = vxm_description_keys();
    ASSERT_FALSE(keys.empty());
    for (const VxmKeyHelp &k : keys) {
        VxmDescription d;
        // Named without values, a key the parser knows is refused for its value alone.
        EXPECT_EQ(vxm_parse_description(k.key, &d), "line 1: bad value for " + k.key);
        EXPECT_FALSE(k.meaning.empty()) << k.key;
        EXPECT_FALSE(k.fallback.empty()) << k.key;
    }
    EXPECT_EQ(keys.front().key, "layers");
    EXPECT_EQ(keys.front().fallback, std::to_string(VxmDescription().layers));
}
