// The first-print wizard headless: it covers the home page while the guide waits for its test
// print, the chosen resin names the file shown and printed, the instruction overlay steps back
// and forth, Print hands a first test print to the printing screen from local storage, Skip
// ends the guide without one, and a new showing starts with no resin chosen.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "files/print_handoff.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "pictures.h"
#include "printing/first_print_wizard.h"
#include "printing/home_fixture.h"
#include "support/case_name.h"
#include "ui/lv_i18n.h"
#include "ui/ui_record.h"

namespace {

class Wizard : public HomePage {
  protected:
    void SetUp() override {
        HomePage::SetUp();
        root_.mkdir("/customer");
        Reader_init(&G_Preview_Reader);
        Config.first_use = 4;
        g_print_type = 1;  // left by a stick print
        first_print_test = 0;
        printFilePath[0] = 0;
        load_home();
    }
    void TearDown() override {
        HomePage::TearDown();
        Config.first_use = 0;
    }
    static ui_mainpage_t &u() { return g_ui_mainpage; }
    static void tap(lv_obj_t *o) {
        ASSERT_TRUE(o && lv_obj_is_valid(o));
        lv_event_send(o, LV_EVENT_CLICKED, nullptr);
        run_ms(20);
    }
    static bool checked(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_CHECKED); }
    static bool next_enabled() { return !lv_obj_has_state(u().screen_btn_14, LV_STATE_DISABLED); }
    static std::string text(lv_obj_t *l) { return lv_label_get_text(l); }
    static lv_obj_t *tile(int i) {
        lv_obj_t *t[3] = {u().screen_btn_resin_1, u().screen_btn_resin_2, u().screen_btn_resin_3};
        return t[i];
    }
};

TEST_F(Wizard, TheLastTappedResinAloneIsChosenAndNamesTheFile) {
    ASSERT_TRUE(shown(u().screen_cont_Print_Tremmix));
    EXPECT_FALSE(next_enabled()) << "Next waits for a resin";
    tap(tile(1));
    tap(tile(0));
    EXPECT_TRUE(checked(tile(0)));
    EXPECT_FALSE(checked(tile(1)));
    EXPECT_FALSE(checked(tile(2)));
    EXPECT_TRUE(next_enabled());
    EXPECT_EQ(g_tremmix_resin_select, 0);
    EXPECT_EQ(text(u().screen_label_72), "Tremmix_Ovel Q5X.vxm");
}

// Next opens step 0; Back and Next walk the two instructions; Back at step 0 returns to the
// resins with the choice kept.
TEST_F(Wizard, TheInstructionOverlayStepsBackAndForth) {
    tap(tile(2));
    tap(u().screen_btn_14);
    ASSERT_TRUE(shown(u().Tremmix_shade));
    EXPECT_EQ(guider_ui.Tremmix_step, 0);
    EXPECT_EQ(text(u().Tremmix_info), lv_i18n_get_text("sentence_24"));
    EXPECT_EQ(lv_img_get_src(u().Tremmix_img), &put_sink);
    tap(u().Tremmix_btn_next);
    EXPECT_EQ(guider_ui.Tremmix_step, 1);
    EXPECT_EQ(text(u().Tremmix_info), lv_i18n_get_text("sentence_25"));
    EXPECT_EQ(lv_img_get_src(u().Tremmix_img), &resin_minmax);
    tap(u().Tremmix_btn_back);
    EXPECT_EQ(guider_ui.Tremmix_step, 0);
    EXPECT_EQ(text(u().Tremmix_info), lv_i18n_get_text("sentence_24"));
    EXPECT_TRUE(shown(u().Tremmix_shade));
    tap(u().Tremmix_btn_back);
    EXPECT_FALSE(shown(u().Tremmix_shade));
    EXPECT_TRUE(checked(tile(2)));
    EXPECT_FALSE(shown(u().screen_cont_15));
}

struct ResinCase {
    const char *name;
    int tile;
    const char *path;
};

class WizardPrint : public Wizard, public ::testing::WithParamInterface<ResinCase> {};

// The start page names the chosen resin's test print; Print hands exactly that file to the
// printing screen as a first test print from local storage and ends the guide.
TEST_P(WizardPrint, PrintStartsTheChosenResinsTestPrintAsTheFirstTestPrint) {
    tap(tile(GetParam().tile));
    tap(u().screen_btn_14);
    tap(u().Tremmix_btn_next);
    tap(u().Tremmix_btn_next);
    EXPECT_FALSE(shown(u().Tremmix_shade));
    ASSERT_TRUE(shown(u().screen_cont_15));
    EXPECT_EQ(std::string(printFilePath), GetParam().path);
    EXPECT_EQ(text(u().screen_label_File_Location), std::string(lv_i18n_get_text("File_Location")) +
                                                        ":\n" + lv_i18n_get_text("Local_Storage"));
    tap(u().btn_tremmix_print_start);
    run_ms(50);
    EXPECT_EQ(std::string(printFilePath), GetParam().path);
    EXPECT_EQ(g_print_type, 0);
    EXPECT_EQ(first_print_test, 1);
    EXPECT_EQ(Config.first_use, 0);
    EXPECT_FALSE(shown(u().screen_cont_Print_Tremmix));
    EXPECT_EQ(lv_scr_act(), *screen_table[SCREEN_PRINTING].scr_obj);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WizardPrint,
    ::testing::Values(ResinCase{"First", 0, "/mnt/firstprint/Tremmix_Ovel Q5X.vxm"},
                      ResinCase{"Second", 1, "/mnt/firstprint/Tremmix_TVK.vxm"},
                      ResinCase{"Third", 2, "/mnt/firstprint/Tremmix_Velitrane.vxm"}),
    CaseName());

TEST_F(Wizard, SkipEndsTheGuideAndALaterPrintIsNoTestPrint) {
    tap(u().screen_btn_15);
    EXPECT_FALSE(shown(u().screen_cont_Print_Tremmix));
    EXPECT_EQ(Config.first_use, 0);
    EXPECT_NE(root_.read("/customer/config.txt").find("first_use"), std::string::npos);
    snprintf(printFilePath, sizeof printFilePath, "/mnt/path/cube.vxm");
    print_start();
    run_ms(50);
    EXPECT_EQ(first_print_test, 0);
    load_home();
    EXPECT_FALSE(shown(u().screen_cont_Print_Tremmix)) << "the guide is over";
}

// Coming back to the page while the test print is still pending shows the resin page afresh:
// the tile shown chosen is always the one that would be printed.
TEST_F(Wizard, ShowingAgainStartsWithNoResinChosen) {
    tap(tile(2));
    tap(u().screen_btn_14);
    tap(u().Tremmix_btn_next);
    tap(u().Tremmix_btn_next);
    load(SCREEN_SYSTEM);
    load_home();
    ASSERT_TRUE(shown(u().screen_cont_Print_Tremmix));
    EXPECT_FALSE(shown(u().screen_cont_15));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(checked(tile(i))) << i;
    EXPECT_FALSE(next_enabled());
    EXPECT_EQ(g_tremmix_resin_select, 0);
    EXPECT_EQ(guider_ui.Tremmix_step, 0);
}

TEST_F(Wizard, DeletingTheHomePageTakesTheWizardWithIt) {
    lv_obj_t *wizard = u().screen_cont_Print_Tremmix;
    load(SCREEN_SYSTEM);
    lv_obj_del(u().screen);
    EXPECT_FALSE(lv_obj_is_valid(wizard));
}
}  // namespace
