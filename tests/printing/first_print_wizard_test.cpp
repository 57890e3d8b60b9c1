// The first-print wizard headless: it covers the home page while the guide waits for its test
// print, the chosen resin names the file shown and printed, the instruction overlay steps back
// and forth, Print hands a first test print to the printing screen from local storage, Skip
// ends the guide without one, and a new showing starts with no resin chosen.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "files/print_handoff.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "pictures.h"
#include "printing/first_print_wizard.h"
#include "printing/home_fixture.h"
#include "support/case_name.h"
#include "support/test_screens.h"
#include "support/touch_device.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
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

// A box open when the wizard shows again (a fault box after the test print failed) stays above
// it: its button is within reach.
TEST_F(Wizard, ABoxAlreadyOpenStaysAboveTheWizardShownAgain) {
    first_print_wizard_hide();
    int slot = message_box_create("Mainboard Error", "not responding", nullptr, "OK", nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(slot, 0);
    lv_obj_t *shade = guider_ui.msgbox[slot].box_shade;
    first_print_wizard_show();
    ASSERT_TRUE(shown(u().screen_cont_Print_Tremmix));
    ASSERT_EQ(lv_obj_get_parent(shade), lv_obj_get_parent(u().screen_cont_Print_Tremmix));
    EXPECT_GT(lv_obj_get_index(shade), lv_obj_get_index(u().screen_cont_Print_Tremmix));
    message_box_close_by_info("not responding");
    run_ms(20);
}

struct ResinCase {
    const char *name;
    int tile;
    const char *path;
};

class WizardPrint : public Wizard, public ::testing::WithParamInterface<ResinCase> {};

// The start page names the chosen resin's test print; Print hands exactly that file to the
// printing screen as a first test print from local storage; the guide waits for the print's end.
TEST_P(WizardPrint, PrintStartsTheChosenResinsTestPrintAsTheFirstTestPrint) {
    tap(tile(GetParam().tile));
    tap(u().screen_btn_14);
    tap(u().Tremmix_btn_next);
    tap(u().Tremmix_btn_next);
    EXPECT_FALSE(shown(u().Tremmix_shade));
    ASSERT_TRUE(shown(u().screen_cont_15));
    EXPECT_EQ(text(u().screen_label_File_Location), std::string(lv_i18n_get_text("File_Location")) +
                                                        ":\n" + lv_i18n_get_text("Local_Storage"));
    tap(u().btn_tremmix_print_start);
    run_ms(50);
    EXPECT_EQ(std::string(printFilePath), GetParam().path);
    EXPECT_EQ(g_print_type, 0);
    EXPECT_EQ(first_print_test, 1);
    EXPECT_EQ(Config.first_use, 4);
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

namespace {
// The wizard as a finger finds it: touches go through the touch device, so a widget covered by
// another (the wizard over a screen, say) is not reached.
class WizardTouch : public Wizard {
  protected:
    void SetUp() override {
        Wizard::SetUp();
        touch_.open(root_);
    }
    // A finger on the middle of `o` as it is drawn.
    void touch(lv_obj_t *o) {
        ASSERT_TRUE(o && lv_obj_is_valid(o));
        lv_obj_update_layout(lv_scr_act());
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        ASSERT_TRUE(touch_.fifo->press((a.x1 + a.x2) / 2, (a.y1 + a.y2) / 2));
        run_ms(100);
        ASSERT_TRUE(touch_.fifo->release());
        run_ms(100);
    }
    // The button of `parent`'s tree whose label reads `text`, or null.
    static lv_obj_t *button_labelled(lv_obj_t *parent, const char *text) {
        for (uint32_t i = 0; parent && i < lv_obj_get_child_cnt(parent); ++i) {
            lv_obj_t *c = lv_obj_get_child(parent, int32_t(i));
            if (lv_obj_check_type(c, &lv_label_class) && std::string(lv_label_get_text(c)) == text)
                return parent;
            if (lv_obj_t *b = button_labelled(c, text)) return b;
        }
        return nullptr;
    }
    void to_start_page(int resin) {
        touch(tile(resin));
        touch(u().screen_btn_14);
        touch(u().Tremmix_btn_next);
        touch(u().Tremmix_btn_next);
        ASSERT_TRUE(shown(u().screen_cont_15));
    }
    TouchDevice touch_;
};

// The start page only names the test print: the file of a print under way is not touched by
// the wizard's steps, and Print writes it only once the printer is the test print's.
TEST_F(WizardTouch, TheStartPageLeavesThePrintsFileAlone) {
    snprintf(printFilePath, sizeof printFilePath, "/mnt/path/theirs.vxm");
    to_start_page(1);
    EXPECT_STREQ(printFilePath, "/mnt/path/theirs.vxm");
    EXPECT_EQ(text(u().screen_label_72), "Tremmix_TVK.vxm");
}

// The start page has a way back: Back returns to the last instruction, whose Next leads to the
// start page again.
TEST_F(WizardTouch, BackOnTheStartPageReturnsToTheLastInstruction) {
    to_start_page(2);
    lv_obj_t *back = button_labelled(u().screen_cont_15, lv_i18n_get_text("Back"));
    ASSERT_NE(back, nullptr) << "the start page has no Back";
    touch(back);
    EXPECT_FALSE(shown(u().screen_cont_15));
    ASSERT_TRUE(shown(u().Tremmix_shade));
    EXPECT_EQ(guider_ui.Tremmix_step, 1);
    EXPECT_EQ(text(u().Tremmix_info), lv_i18n_get_text("sentence_25"));
    touch(u().Tremmix_btn_next);
    EXPECT_TRUE(shown(u().screen_cont_15));
    EXPECT_TRUE(checked(tile(2))) << "the choice is kept";
}

struct TakeOverCase {
    const char *name;
    int steps;  // touches of Next after a resin: 0 the resin page, 1 an instruction, 3 the start
};

class WizardTakeOver : public WizardTouch, public ::testing::WithParamInterface<TakeOverCase> {};

// A print that takes the printer while the wizard is up (the power-loss offer's Resume) shows
// its printing screen on top with its controls, is no test print of the guide, and its end
// leads back to the wizard, since the guide still waits for its test print.
TEST_P(WizardTakeOver, APrintThatTakesThePrinterIsShownAboveTheWizard) {
    touch(tile(0));
    lv_obj_t *nexts[3] = {u().screen_btn_14, u().Tremmix_btn_next, u().Tremmix_btn_next};
    for (int i = 0; i < GetParam().steps; ++i) touch(nexts[i]);
    ASSERT_TRUE(print_start_accept("the power-loss offer"));
    snprintf(printFilePath, sizeof printFilePath, "/mnt/path/theirs.vxm");
    g_print_type = 0;
    print_start();
    run_ms(50);
    ASSERT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    // The printing screen's Stop, where its side bar has it.
    static int stops;
    stops = 0;
    lv_obj_t *stop = lv_btn_create(test_screen[SCREEN_PRINTING]);
    lv_obj_set_pos(stop, 24, 376);
    lv_obj_set_size(stop, 120, 120);
    lv_obj_add_event_cb(
        stop, [](lv_event_t *) { ++stops; }, LV_EVENT_CLICKED, nullptr);
    touch(stop);
    EXPECT_EQ(stops, 1) << "the printing screen's controls are out of reach";
    EXPECT_FALSE(shown(u().screen_cont_Print_Tremmix));
    EXPECT_STREQ(printFilePath, "/mnt/path/theirs.vxm");
    EXPECT_EQ(first_print_test, 0) << "only the guide's own print is its test print";
    EXPECT_EQ(Config.first_use, 4);
    hw_owner_release(HW_PRINT);
    load_home();
    EXPECT_TRUE(shown(u().screen_cont_Print_Tremmix)) << "the guide's step is not shown again";
}

INSTANTIATE_TEST_SUITE_P(Table, WizardTakeOver,
                         ::testing::Values(TakeOverCase{"OverTheResinPage", 0},
                                           TakeOverCase{"OverAnInstruction", 1},
                                           TakeOverCase{"OverTheStartPage", 3}),
                         CaseName());

struct GuideStepCase {
    const char *name;
    int first_use;
    screen_id_t shown;  // the screen the home page's load ends on
    int first_use_after;
};

class GuideReturn : public Wizard, public ::testing::WithParamInterface<GuideStepCase> {};

// A print that ran during the guide (a resume offered on one of its screens) ends on the home
// page; from there the guide goes on where it stands: at its first screen, as after a restart,
// while its language, network, LCD or levelling steps are under way; at the wizard while the
// test print waits; nowhere once it is done.
TEST_P(GuideReturn, TheHomePageLeadsBackToTheGuideUnderWay) {
    const GuideStepCase &c = GetParam();
    load(SCREEN_PRINTING);
    Config.first_use = c.first_use;
    load_home();
    run_ms(50);
    EXPECT_EQ(ui_get_current_screen_id(), c.shown);
    EXPECT_EQ(Config.first_use, c.first_use_after);
    EXPECT_EQ(shown(u().screen_cont_Print_Tremmix), c.first_use == 4);
}

INSTANTIATE_TEST_SUITE_P(Table, GuideReturn,
                         ::testing::Values(GuideStepCase{"LanguageStep", 1, SCREEN_LANGUAGE, 1},
                                           GuideStepCase{"LevellingStep", 3, SCREEN_LANGUAGE, 1},
                                           GuideStepCase{"TestPrintStep", 4, SCREEN_MAINPAGE, 4},
                                           GuideStepCase{"GuideDone", 0, SCREEN_MAINPAGE, 0}),
                         CaseName());
}  // namespace
