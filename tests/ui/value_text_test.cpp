// Values and units in the language shown: durations, hours, seconds, millimetres, millilitres,
// temperatures, the decimal mark and a label joined to its value.
#include "ui/value_text.h"

#include <gtest/gtest.h>

#include "lvgl.h"
#include "core/config.h"
#include "support/case_name.h"
#include "ui/lv_i18n.h"

namespace {

// Checks the text helpers for values and units against a table of expected strings, one row per
// helper, input and language. Each row holds a function instead of a finished string, because the
// result depends on the language active when the helper runs. The test selects the row's language,
// loads the language pack, and only then calls the function and compares. LVGL is started and shut
// down around each row, and the global language setting is put back to 0.
struct UnitCase {
    const char *name;
    int language;
    std::string (*make)();
    const char *want;
};

// Go by the case name, not by the suffix of the language constant: I18N_EN_AU yields Chinese,
// I18N_EN_IS Korean, I18N_EN_BE French, I18N_EN_LD Italian and I18N_EN_AR Spanish. Durations drop
// what is left below the smallest unit shown, so 3700 s, which is 1 h 1 min 40 s, reads "1 h 1
// min", and negative ones count as zero. Decimals are rounded instead: 12.6 ml without decimals
// gives 13, and -0.001 mm gives 0.00 with no minus sign.
const UnitCase kCases[] = {
    {"EnglishHoursAndMinutes", I18N_EN_GB, [] { return ui_hours_minutes_text(3700); }, "1 h 1 min"},
    {"NegativeCountsAsZero", I18N_EN_GB, [] { return ui_hours_minutes_text(-5); }, "0 h 0 min"},
    {"EnglishUnknown", I18N_EN_GB, [] { return ui_hours_minutes_unknown_text(); }, "-- h -- min"},
    {"GermanHoursAndMinutes", I18N_EN_DE, [] { return ui_hours_minutes_text(5220); },
     "1 Std. 27 Min."},
    {"JapaneseHoursAndMinutes", I18N_EN_JA, [] { return ui_hours_minutes_text(3668); },
     "1\xE6\x99\x82\xE9\x96\x93"
     "1\xE5\x88\x86"},
    {"PortugueseHours", I18N_EN_PT, [] { return ui_hours_text(12); }, "12 h"},
    {"EnglishOneHourHasNoPlural", I18N_EN_GB, [] { return ui_hours_text(1); }, "1 h"},
    {"EnglishSeconds", I18N_EN_GB, [] { return ui_seconds_text(1.5, 2); }, "1.50 s"},
    {"WholeSeconds", I18N_EN_GB, [] { return ui_seconds_text(20, 0); }, "20 s"},
    {"ChineseSeconds", I18N_EN_AU, [] { return ui_seconds_text(35.15, 2); }, "35.15 \xE7\xA7\x92"},
    {"JapaneseSecondsJoinTheNumber", I18N_EN_JA, [] { return ui_seconds_text(7, 2); },
     "7.00\xE7\xA7\x92"},
    {"KoreanSecondsJoinTheNumber", I18N_EN_IS, [] { return ui_seconds_text(7, 2); },
     "7.00\xEC\xB4\x88"},
    {"GermanSecondsTakeTheComma", I18N_EN_DE, [] { return ui_seconds_text(1.5, 2); }, "1,50 s"},
    {"FrenchMillimetres", I18N_EN_BE, [] { return ui_mm_text(2.5, 2); }, "2,50 mm"},
    {"ItalianMillimetres", I18N_EN_LD, [] { return ui_mm_text(0.05, 2); }, "0,05 mm"},
    {"SpanishMillilitres", I18N_EN_AR, [] { return ui_ml_text(12.345, 2); }, "12,35 ml"},
    {"PortugueseDecimal", I18N_EN_PT, [] { return ui_decimal_text(120, 2); }, "120,00"},
    {"EnglishMillimetres", I18N_EN_GB, [] { return ui_mm_text(2.5, 2); }, "2.50 mm"},
    {"WholeMillilitres", I18N_EN_GB, [] { return ui_ml_text(12.6, 0); }, "13 ml"},
    {"TraditionalChineseDecimalKeepsThePoint", I18N_EN_TW, [] { return ui_decimal_text(0.5, 2); },
     "0.50"},
    {"TinyNegativeReadsAsZero", I18N_EN_GB, [] { return ui_mm_text(-0.001, 2); }, "0.00 mm"},
    {"DurationUnderAMinuteInSeconds", I18N_EN_GB, [] { return ui_duration_text(38); }, "38 s"},
    {"DurationUnderAnHourInMinutes", I18N_EN_GB, [] { return ui_duration_text(60); }, "1 min"},
    {"DurationOfHoursAndMinutes", I18N_EN_GB, [] { return ui_duration_text(3600 + 120); },
     "1 h 2 min"},
    {"NegativeDurationIsZero", I18N_EN_GB, [] { return ui_duration_text(-1); }, "0 s"},
    {"GermanDurationInMinutes", I18N_EN_DE, [] { return ui_duration_text(300); }, "5 Min."},
    {"ChineseDurationInMinutes", I18N_EN_AU, [] { return ui_duration_text(300); },
     "5 \xE5\x88\x86\xE9\x92\x9F"},
    {"JapaneseHourInMinutes", I18N_EN_JA, [] { return ui_minutes_text(60); }, "60\xE5\x88\x86"},
    {"EnglishPercent", I18N_EN_GB, [] { return ui_percent_text(60); }, "60%"},
    {"GermanPercentStandsApart", I18N_EN_DE, [] { return ui_percent_text(60); }, "60 %"},
    {"ChinesePercent", I18N_EN_AU, [] { return ui_percent_text(45); }, "45%"},
    {"GermanMinutesUnitAlone", I18N_EN_DE, [] { return ui_minutes_unit_text(); }, "Min."},
    {"EnglishLabelKeepsOneColon", I18N_EN_GB,
     [] { return ui_label_value_text("Status:", "Complete"); }, "Status: Complete"},
    {"FrenchLabelTakesASpaceBeforeTheColon", I18N_EN_BE,
     [] { return ui_label_value_text("\xC3\x89tat :", "OK"); }, "\xC3\x89tat : OK"},
    {"JapaneseLabelTakesTheFullWidthColon", I18N_EN_JA,
     [] { return ui_label_value_text("A\xEF\xBC\x9A", "B"); },
     "A\xEF\xBC\x9A"
     "B"},
    {"LabelWithoutColonGetsOne", I18N_EN_GB,
     [] { return ui_label_value_text("Usage time", "3 h"); }, "Usage time: 3 h"},
    {"LabelOverValue", I18N_EN_GB, [] { return ui_label_over_value_text("File Location", "USB"); },
     "File Location:\nUSB"},
    {"EnglishMark", I18N_EN_GB, [] { return std::string(ui_decimal_mark()); }, "."},
    {"GermanMark", I18N_EN_DE, [] { return std::string(ui_decimal_mark()); }, ","},
    {"JapaneseMark", I18N_EN_JA, [] { return std::string(ui_decimal_mark()); }, "."},
    {"CelsiusStandsApart", I18N_EN_GB,
     [] {
         // The literal is split because C is itself a hex digit: written in one piece, it would be
         // read as part of the \xB0 escape. The same holds for F in the Fahrenheit case.
         return ui_temperature_text(25,
                                    "\xC2\xB0"
                                    "C");
     },
     "25 \xC2\xB0"
     "C"},
    {"FahrenheitStandsApartInJapanese", I18N_EN_JA,
     [] {
         // Japanese joins seconds and minutes to the number, but a temperature keeps the space.
         return ui_temperature_text(77,
                                    "\xC2\xB0"
                                    "F");
     },
     "77 \xC2\xB0"
     "F"},
    {"NegativeTemperature", I18N_EN_DE,
     [] {
         // Unlike durations, temperatures keep their sign.
         return ui_temperature_text(-5,
                                    "\xC2\xB0"
                                    "C");
     },
     "-5 \xC2\xB0"
     "C"},
    {"TemperatureUnknown", I18N_EN_GB,
     [] {
         // Only the unit is passed; two dashes stand where the number would be.
         return ui_temperature_unknown_text(
             "\xC2\xB0"
             "C");
     },
     "-- \xC2\xB0"
     "C"},
    {"FrenchLabelOverValue", I18N_EN_BE,
     [] { return ui_label_over_value_text("Emplacement", "USB"); }, "Emplacement :\nUSB"},
};

class UnitText : public ::testing::TestWithParam<UnitCase> {
  protected:
    void SetUp() override { lv_init(); }
    void TearDown() override {
        // Config is global, so the language is put back for tests that run later in the same
        // process.
        Config.language = 0;
        lv_deinit();
    }
};

TEST_P(UnitText, ReadsInTheLanguageShown) {
    const UnitCase &c = GetParam();
    Config.language = c.language;
    // A failed load ends the test here, since comparing text without a language pack would say
    // nothing about the helper.
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    EXPECT_EQ(c.make(), c.want);
}

// Makes one test from each row. GoogleTest needs the generated names to be unique and made of
// letters, digits and underscores, so keep to that when adding rows.
INSTANTIATE_TEST_SUITE_P(Units, UnitText, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
