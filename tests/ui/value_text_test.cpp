// Unit texts in the language shown: hours and minutes, hours, seconds.
#include "ui/value_text.h"

#include <gtest/gtest.h>

#include "lvgl.h"
#include "core/config.h"
#include "support/case_name.h"
#include "ui/lv_i18n.h"

namespace {

struct UnitCase {
    const char *name;
    int language;
    std::string (*make)();
    const char *want;
};

const UnitCase kCases[] = {
    {"EnglishHoursAndMinutes", I18N_EN_GB, [] { return ui_hours_minutes_text(3700); },
     "1 Hrs 1 Mins"},
    {"NegativeCountsAsZero", I18N_EN_GB, [] { return ui_hours_minutes_text(-5); }, "0 Hrs 0 Mins"},
    {"EnglishUnknown", I18N_EN_GB, [] { return ui_hours_minutes_unknown_text(); },
     "-- Hrs -- Mins"},
    {"GermanHoursAndMinutes", I18N_EN_DE, [] { return ui_hours_minutes_text(5220); },
     "1 Std. 27 Min."},
    {"JapaneseHoursAndMinutes", I18N_EN_JA, [] { return ui_hours_minutes_text(68); },
     "0\xE6\x99\x82\xE9\x96\x93 1\xE5\x88\x86"},
    {"PortugueseHours", I18N_EN_PT, [] { return ui_hours_text(12); }, "12 h"},
    {"EnglishSeconds", I18N_EN_GB, [] { return ui_seconds_text(1.5, 2); }, "1.50 s"},
    {"WholeSeconds", I18N_EN_GB, [] { return ui_seconds_text(20, 0); }, "20 s"},
    {"ChineseSeconds", I18N_EN_AU, [] { return ui_seconds_text(35.15, 2); }, "35.15 \xE7\xA7\x92"},
};

class UnitText : public ::testing::TestWithParam<UnitCase> {
  protected:
    void SetUp() override { lv_init(); }
    void TearDown() override {
        Config.language = 0;
        lv_deinit();
    }
};

TEST_P(UnitText, ReadsInTheLanguageShown) {
    const UnitCase &c = GetParam();
    Config.language = c.language;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    EXPECT_EQ(c.make(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Units, UnitText, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
