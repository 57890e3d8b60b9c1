// The busy box of a refused local start: it says what holds the printer and how that ends, in
// words the user can act on; a screen action by its screen, the runs that have no screen by
// what runs and that it ends by itself.
#include <gtest/gtest.h>

#include <string>

#include "machine/board/board_uart.h"  // mcu_silent
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "base/text_fill.h"

namespace {

struct BusyCase {
    const char *name;
    hw_holder_t holder;
    const char *phrase;  // the box's text
    const char *named;   // the screen filled into it, or null
};

class BusyText : public UiFixture, public ::testing::WithParamInterface<BusyCase> {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    }
};

TEST_P(BusyText, SaysWhatHoldsThePrinterAndHowItEnds) {
    const BusyCase &c = GetParam();
    for (const char *locale : {"en-GB", "en-JA", "en-DE"}) {
        ASSERT_EQ(lv_i18n_set_locale(locale), 0);
        std::string want = lv_i18n_get_text(c.phrase);
        if (c.named) want = text_fill(want.c_str(), {lv_i18n_get_text(c.named)});
        EXPECT_EQ(hw_busy_text(c.holder), want) << locale;
        EXPECT_NE(want, c.phrase) << locale << ": no translation";
    }
}

const BusyCase kRows[] = {{"Print", HW_PRINT, "busy_print", nullptr},
                          {"ResumeOffer", HW_RESUME_OFFER, "busy_offer", nullptr},
                          {"VatCleaning", HW_VAT_CLEANING, "busy_action", "Vat_Cleaning"},
                          {"ManualLeveling", HW_MANUAL_LEVELING, "busy_action", "manual_leveling"},
                          {"LevelingCheck", HW_LEVELING_CHECK, "busy_action", "leveling_check"},
                          {"ZAxis", HW_Z_AXIS, "busy_action", "Z-Axis_Control"},
                          {"LcdTest", HW_LCD_TEST, "busy_action", "LCD_Test"},
                          {"LightCalibration", HW_LIGHT_TEST, "busy_light_calibration", nullptr},
                          {"ConnectionCheck", HW_CONNECTION_CHECK, "busy_action", "Connect_check"},
                          {"SelfTest", HW_SELF_TEST, "busy_action", "Hardware_Testing"},
                          {"StrainTest", HW_STRAIN_TEST, "busy_action", "Hardware_Testing"},
                          {"FpgaResetTest", HW_FPGA_RESET_TEST, "busy_action", "Hardware_Testing"},
                          {"FactoryTest", HW_FACTORY_TEST, "busy_action", "Hardware_Testing"},
                          {"Update", HW_UPDATE, "busy_update", nullptr},
                          {"PhonesPlatformMove", HW_REMOTE_MOVE, "busy_remote_move", nullptr}};

INSTANTIATE_TEST_SUITE_P(EveryHolder, BusyText, ::testing::ValuesIn(kRows), CaseName());

// A holder added later gets its words too.
TEST(BusyTextTable, HasARowForEveryHolder) {
    for (int h = HW_PRINT; h < HW_HOLDER_COUNT; ++h) {
        bool found = false;
        for (const BusyCase &c : kRows) found = found || c.holder == h;
        EXPECT_TRUE(found) << hw_holder_name(hw_holder_t(h));
    }
}
}  // namespace

namespace {
class BusyBox : public UiFixture {
  protected:
    static int box_of(hw_holder_t holder) {
        return message_box_find_by_info(hw_busy_text(holder).c_str());
    }
};

// What a busy box names is over once a print has the printer: the box goes when the print's
// screen loads, unless it names the print itself.
TEST_F(BusyBox, GoesWhenAPrintTakesOverUnlessItNamesThePrint) {
    hw_busy_box(HW_VAT_CLEANING);
    hw_busy_box(HW_REMOTE_MOVE);
    hw_busy_box(HW_PRINT);
    ASSERT_GE(box_of(HW_VAT_CLEANING), 0);
    ASSERT_GE(box_of(HW_REMOTE_MOVE), 0);
    message_box_close_for_print();
    EXPECT_EQ(box_of(HW_VAT_CLEANING), -1);
    EXPECT_EQ(box_of(HW_REMOTE_MOVE), -1);
    EXPECT_GE(box_of(HW_PRINT), 0);
}
}  // namespace

namespace {
struct SilentCase {
    const char *name;
    hw_holder_t wanted;  // what the user started; HW_NONE: a print
    unsigned drives;
    const char *phrase;  // the box's text
    const char *named;   // the run filled into it, or null
};

class SilentBoardBox : public UiFixture, public ::testing::WithParamInterface<SilentCase> {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        mcu_silent = true;
    }
    void TearDown() override {
        mcu_silent = false;
        UiFixture::TearDown();
    }
};

// A silent main board refuses what was started in words that fit it: a print as a print, any
// other run by its own name.
TEST_P(SilentBoardBox, NamesWhatWasRefused) {
    const SilentCase &c = GetParam();
    for (const char *locale : {"en-GB", "en-JA", "en-DE"}) {
        ASSERT_EQ(lv_i18n_set_locale(locale), 0);
        if (c.wanted == HW_NONE)
            hw_busy_box(HW_NONE);
        else
            EXPECT_FALSE(ui_hw_take(c.wanted, c.drives)) << locale;
        std::string want = lv_i18n_get_text(c.phrase);
        if (c.named) want = text_fill(want.c_str(), {lv_i18n_get_text(c.named)});
        const int slot = message_box_find_by_info(want.c_str());
        EXPECT_GE(slot, 0) << locale << ": no box saying " << want;
        if (c.wanted != HW_NONE) {
            EXPECT_LT(message_box_find_by_info(lv_i18n_get_text("busy_board_silent")), 0)
                << locale << ": told as a print";
        }
        message_box_close_by_info(want.c_str());
        EXPECT_EQ(hw_owner_holder(), HW_NONE);
    }
}

const SilentCase kSilentRows[] = {
    {"Print", HW_NONE, 0, "busy_board_silent", nullptr},
    {"VatCleaning", HW_VAT_CLEANING, HW_DRIVES_LIGHT | HW_DRIVES_FANS, "busy_board_silent_action",
     "Vat_Cleaning"},
    {"LcdTest", HW_LCD_TEST, HW_DRIVES_LIGHT, "busy_board_silent_action", "LCD_Test"},
    {"ZAxis", HW_Z_AXIS, HW_DRIVES_PLATE, "busy_board_silent_action", "Z-Axis_Control"},
    {"ManualLeveling", HW_MANUAL_LEVELING, HW_DRIVES_PLATE, "busy_board_silent_action",
     "manual_leveling"},
    {"LevelingCheck", HW_LEVELING_CHECK, HW_DRIVES_PLATE, "busy_board_silent_action",
     "leveling_check"},
    {"StrainTest", HW_STRAIN_TEST, HW_DRIVES_PLATE, "busy_board_silent_action", "Hardware_Testing"},
    {"FactoryTest", HW_FACTORY_TEST, HW_DRIVES_ALL, "busy_board_silent_action",
     "Hardware_Testing"}};

INSTANTIATE_TEST_SUITE_P(Refused, SilentBoardBox, ::testing::ValuesIn(kSilentRows), CaseName());
}  // namespace
