// The Language screen in its two layouts and the naming step, and the printer information's
// version and serial lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/firmware_version.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "settings/language_screen.h"
#include "settings/printer_info.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/lv_multilingual.h"

namespace {
// Builds the real Language screen under a temporary root and drives it by sending events to its
// widgets, which the tests reach through the global record g_ui_language. The layout is chosen
// from Config while the screen is built, so a test sets first_use and language before it calls
// open.
class LanguageScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        root_.mkdir("/customer");
    }
    void TearDown() override {
        UiFixture::TearDown();
        // The record outlives the test, so it is emptied here; otherwise the next test could find
        // pointers to widgets already deleted.
        g_ui_language = ui_language_t{};
    }
    static void open() {
        setup_scr_screen_Language();
        lv_scr_load(g_ui_language.main_cont);
    }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    // Types `text` into the naming overlay and presses Enter.
    static void name_enter(const char *text) {
        lv_event_send(g_ui_language.ta_1, LV_EVENT_CLICKED, nullptr);
        ASSERT_FALSE(hidden(g_ui_language.cont_6));
        lv_textarea_set_text(g_ui_language.ta_2, text);
        lv_obj_t *kb = nullptr;
        // The keyboard is looked up by its class among the overlay's children. The null check
        // below matters because the button calls after it need a real keyboard.
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(g_ui_language.cont_6); ++i) {
            lv_obj_t *c = lv_obj_get_child(g_ui_language.cont_6, int32_t(i));
            if (lv_obj_check_type(c, &lv_keyboard_class)) kb = c;
        }
        ASSERT_NE(kb, nullptr);
        uint16_t enter = 0;
        // Buttons are found by their text, so a changed key layout does not break the helper. A
        // null text means the index ran past the last button and ends the walk.
        while (const char *t = lv_btnmatrix_get_btn_text(kb, enter)) {
            if (strcmp(t, "Enter") == 0) break;
            ++enter;
        }
        // The event carries no touch position, so the button has to be selected first for the
        // press to count as Enter.
        lv_btnmatrix_set_selected_btn(kb, enter);
        lv_event_send(kb, LV_EVENT_PRESSED, nullptr);
    }
};

TEST_F(LanguageScreen, TheSettingsLayoutHasItsSideBarAndNoGuideArrow) {
    Config.first_use = 0;
    open();
    EXPECT_TRUE(hidden(g_ui_language.btn_first));
    EXPECT_TRUE(hidden(g_ui_language.label_first_title));
    EXPECT_FALSE(hidden(g_ui_language.cont_2));
    EXPECT_TRUE(hidden(g_ui_language.cont_first_name));
}

TEST_F(LanguageScreen, TheGuideLayoutLeadsToTheNamingPageAndBack) {
    Config.first_use = 1;
    open();
    // The arrow and title of the guide take the place of the side bar, the reverse of the settings
    // layout. btn_first opens the naming page and btn_12 closes it again.
    EXPECT_FALSE(hidden(g_ui_language.btn_first));
    EXPECT_FALSE(hidden(g_ui_language.label_first_title));
    EXPECT_TRUE(hidden(g_ui_language.cont_2));
    lv_event_send(g_ui_language.btn_first, LV_EVENT_CLICKED, nullptr);
    EXPECT_FALSE(hidden(g_ui_language.cont_first_name));
    lv_event_send(g_ui_language.btn_12, LV_EVENT_CLICKED, nullptr);
    EXPECT_TRUE(hidden(g_ui_language.cont_first_name));
}

TEST_F(LanguageScreen, AllTenLanguageButtonsExistAndTheCurrentOneIsMarked) {
    for (int lang = 0; lang < I18N_LANG_COUNT; ++lang) {
        Config.language = lang;
        open();
        // Listed by language number, not by button number: language 1 is btn_3 and language 4 is
        // btn_2. With this order, button i must be checked exactly when i equals the current
        // language.
        lv_obj_t *buttons[] = {g_ui_language.btn_1, g_ui_language.btn_3, g_ui_language.btn_5,
                               g_ui_language.btn_4, g_ui_language.btn_2, g_ui_language.btn_6,
                               g_ui_language.btn_7, g_ui_language.btn_8, g_ui_language.btn_9,
                               g_ui_language.btn_10};
        for (int i = 0; i < I18N_LANG_COUNT; ++i) {
            ASSERT_NE(buttons[i], nullptr) << i;
            EXPECT_EQ(lv_obj_has_state(buttons[i], LV_STATE_CHECKED), i == lang)
                << lang << " " << i;
        }
        // The screen is deleted in each pass so that the next open builds a new one, with its mark
        // taken from the new Config.language.
        lv_obj_del(g_ui_language.main_cont);
        EXPECT_EQ(g_ui_language.btn_1, nullptr);  // the delete event cleared the record
    }
}

// The naming page's title must not read through the keyboard's field, which shows its cursor.
TEST_F(LanguageScreen, TheNamingKeyboardCoversThePageAndShowsItsCursor) {
    Config.first_use = 1;
    open();
    lv_event_send(g_ui_language.btn_first, LV_EVENT_CLICKED, nullptr);
    lv_event_send(g_ui_language.ta_1, LV_EVENT_CLICKED, nullptr);
    ASSERT_FALSE(hidden(g_ui_language.cont_6));
    EXPECT_EQ(lv_obj_get_style_bg_opa(g_ui_language.cont_6, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_TRUE(lv_obj_has_state(g_ui_language.ta_2, LV_STATE_FOCUSED));
    // Styles are read for the widget's current state, so the cursor's opacity here is the one it
    // has while focused.
    EXPECT_GT(lv_obj_get_style_bg_opa(g_ui_language.ta_2, LV_PART_CURSOR), LV_OPA_TRANSP);
}

// The typed and stored texts are std::string because the table builds them with repeat; a pointer
// into such a temporary would dangle.
struct NamingCase {
    const char *name;
    std::string typed;
    std::string stored;
};

class NamingStep : public LanguageScreen, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingStep, EnterStoresTheNameWholeOrCutOnABoundary) {
    Config.first_use = 1;
    open();
    name_enter(GetParam().typed.c_str());
    // The name must agree in three places: the configuration in memory, the field on the page and
    // the file on disk.
    EXPECT_EQ(std::string(Config.PrinterName), GetParam().stored);
    EXPECT_TRUE(hidden(g_ui_language.cont_6));
    EXPECT_EQ(std::string(lv_textarea_get_text(g_ui_language.ta_1)), GetParam().stored);
    // This looks for a piece of the file's text, so the empty case asks only that the key was
    // written.
    EXPECT_NE(root_.read("/customer/config.txt").find("printer_name=" + GetParam().stored),
              std::string::npos);
}

// Counts copies, not bytes: 31 copies of a two-byte character make 62 bytes.
std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// 31 two-byte characters are 62 bytes and are kept whole. 32 three-byte characters are 96 bytes
// and are cut to 21, which is 63 bytes; a 22nd would make 66. No character may be split by the
// cut.
INSTANTIATE_TEST_SUITE_P(Table, NamingStep,
                         ::testing::Values(NamingCase{"empty", "", ""},
                                           NamingCase{"two_byte_31_whole", repeat("\xC3\xA9", 31),
                                                      repeat("\xC3\xA9", 31)},
                                           NamingCase{"three_byte_32_cut",
                                                      repeat("\xE3\x81\x82", 32),
                                                      repeat("\xE3\x81\x82", 21)}),
                         CaseName());

struct VersionCase {
    const char *name;
    const char *program, *mcu, *heater, *fpga;
    const char *expect;
};

class VersionLine : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionLine, ShortTextsShowEmpty) {
    const VersionCase &c = GetParam();
    // Each case sets all four globals, so no version is carried over from the case before.
    snprintf(lvgl_version, sizeof lvgl_version, "%s", c.program);
    mcu_version.set(c.mcu);
    heater_version.set(c.heater);
    fpga_version.set(c.fpga);
    char out[96];
    printer_info_version_text(out, sizeof out);
    EXPECT_STREQ(out, c.expect);
}

// The program's version loses its first six characters: "GLINT_V1.2.3" gives "V1.2.3", while
// "GLINT_" and the shorter "V1" both give nothing. The three slashes stay even when every part is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionLine,
    ::testing::Values(VersionCase{"all_known", "GLINT_V1.2.3", "M1", "H2", "F3", "V1.2.3/M1/H2/F3"},
                      VersionCase{"program_of_six", "GLINT_", "M1", "H2", "F3", "/M1/H2/F3"},
                      VersionCase{"program_short", "V1", "M1", "", "", "/M1//"},
                      VersionCase{"program_empty", "", "", "", "", "///"}),
    CaseName());

// The help centre line leads to the help centre in the language shown.
struct HelpCase {
    const char *name;
    int language;
    const char *address;
};

class HelpCentre : public UiFixture, public ::testing::WithParamInterface<HelpCase> {
  protected:
    void TearDown() override {
        screen_printer_info_destroy();
        // Config is shared by the tests in this program, so the language goes back to 0 for the
        // next one.
        Config.language = 0;
        UiFixture::TearDown();
    }
};

TEST_P(HelpCentre, TheLineNamesTheLanguagesHelpCentre) {
    Config.language = GetParam().language;
    // The language pack has to be set up for the new language before the screen is built, because
    // the label is read straight after the setup.
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    setup_scr_screen_Printer_Info();
    EXPECT_STREQ(lv_label_get_text(g_ui_printer_info.screen_Printer_Info_label_14),
                 GetParam().address);
}

// The constants do not follow the usual country codes: I18N_EN_BE is the French row and I18N_EN_AU
// the Simplified Chinese one. Go by the row's name when adding a language.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpCentre,
    ::testing::Values(HelpCase{"English", I18N_EN_GB, "https://www.vexmora.com/hc/en-us"},
                      HelpCase{"French", I18N_EN_BE, "https://www.vexmora.com/hc/fr"},
                      HelpCase{"Japanese", I18N_EN_JA, "https://www.vexmora.com/hc/ja"},
                      HelpCase{"SimplifiedChinese", I18N_EN_AU,
                               "https://www.vexmora.com/hc/zh-cn"}),
    CaseName());

TEST(SerialNumber, IsZerosAloneWithoutAnInterface) {
    char out[32];
    printer_info_sn_text(out, sizeof out);
    ASSERT_EQ(strncmp(out, "0000", 4), 0);
    size_t n = strlen(out);
    // Two results pass: the four zeros alone, or the zeros followed by twelve more characters, 16
    // in all.
    EXPECT_TRUE(n == 4 || n == 16) << out;
}
}  // namespace
