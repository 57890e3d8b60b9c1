// The zonal exposure test screen as the user walks it: the pages in order, the zone times the
// resin page's Next makes, the bottom exposure steps and their limits, both time modes with the
// keypad (refused values keep Enter disabled, Enter stores), the Custom parameters, the model
// page's cards from the model files, the back button's order, Print (missing file, a print
// already running, the hand-off with its flags) and the delete step.

#include <gtest/gtest.h>

#include <string>

#include "calibration/zonal_exposure.h"
#include "calibration/zonal_values.h"
#include "lib/vxm_writer.h"
#include "machine/print/print_job.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"
#include "machine/print/print_zonal.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"

namespace {
ui_zonal_exposure_t &Z = zonal_exposure;
ui_zonal_exposure_data_t &D = zonal_exposure_data;

class ZonalScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        Config.language = I18N_EN_GB;  // the units read as written here
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        ui_screen_register(SCREEN_ZONAL_EXPOSURE, zonal_exposure_create, &zonal_exposure.screen);
        ui_LoadScreen(SCREEN_ZONAL_EXPOSURE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        ASSERT_TRUE(Z.screen);
        g_zonal_exposure_test = 0;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        Reader_init(&G_Preview_Reader);
    }
    void TearDown() override {
        if (Z.screen && lv_obj_is_valid(Z.screen)) {
            lv_scr_load(lv_obj_create(nullptr));
            lv_obj_del(Z.screen);
        }
        g_zonal_exposure_test = 0;
        G_EnumZVQDLPPrintPrintStatus = IDLE;
        UiFixture::TearDown();
    }
    static void click(lv_obj_t *o) {
        ASSERT_TRUE(o && lv_obj_is_valid(o));
        lv_event_send(o, LV_EVENT_PRESSED, nullptr);
        lv_event_send(o, LV_EVENT_SHORT_CLICKED, nullptr);
        lv_event_send(o, LV_EVENT_CLICKED, nullptr);
    }
    static bool shown(lv_obj_t *o) {
        return o && lv_obj_is_valid(o) && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    static std::string text(lv_obj_t *l) { return lv_label_get_text(l); }
    // Zone count button, resin button, Next: the zone-time page.
    static void to_times(int number, int resin) {
        click(Z.number_btn[number]);
        click(Z.number_next);
        click(Z.resin_btn[resin]);
        click(Z.resin_next);
    }
    static void type(const char *t) { lv_textarea_set_text(Z.kb_ta, t); }
    static bool enter_disabled() { return lv_obj_has_state(Z.kb_enter, LV_STATE_DISABLED); }
    static void enter() { lv_event_send(Z.kb_enter, LV_EVENT_PRESSED, nullptr); }
    static bool box_with_info(const char *id) {
        return message_box_find_by_info(lv_i18n_get_text(id)) >= 0;
    }
};

TEST_F(ZonalScreen, OpensOnTheZoneCountPageWithTheStartingValues) {
    EXPECT_TRUE(shown(Z.page_zone_number_selete));
    EXPECT_FALSE(shown(Z.page_resin_select));
    EXPECT_FALSE(shown(Z.keyboard_page));
    EXPECT_EQ(lv_group_get_focused(Z.group_number_select), Z.number_btn[0]);
    EXPECT_FLOAT_EQ(D.base_exposure, 1.0f);
    EXPECT_FLOAT_EQ(D.increment, 0.2f);
    EXPECT_EQ(D.resin_select_index, 0);
    EXPECT_FLOAT_EQ(D.resin_printPara[2].bottomExposureTime, 18.0f);
}

TEST_F(ZonalScreen, EightZonesOfResinOneStartAtPointSixInStepsOfPointTwo) {
    to_times(3, 1);
    ASSERT_TRUE(shown(Z.page_data_adjust));
    EXPECT_EQ(D.number_select_index, 3);
    EXPECT_NEAR(D.base_exposure, 0.6f, 1e-6f);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Z.data_tile_time[i]) << i;
    EXPECT_EQ(text(Z.data_tile_time[0]), "0.60 s");
    EXPECT_EQ(text(Z.data_tile_time[7]), "2.00 s");
    EXPECT_EQ(text(Z.label_base_exposure_val), "0.60 s");
    EXPECT_EQ(text(Z.label_zone_increment_val), "0.20 s");
}

TEST_F(ZonalScreen, CustomResinLowersItsBaseAgainAtTheSecondNext) {
    to_times(1, 3);
    EXPECT_NEAR(D.base_exposure, 0.8f, 1e-6f);
    EXPECT_EQ(Z.data_tile[4], nullptr);  // four zones
    click(Z.data_back);
    EXPECT_TRUE(shown(Z.page_resin_select));
    click(Z.resin_next);
    EXPECT_NEAR(D.base_exposure, 0.6f, 1e-6f);
    EXPECT_EQ(text(Z.data_tile_time[3]), "1.20 s");
}

TEST_F(ZonalScreen, BottomExposureStopsAtFortyFiveAndAtOneSecond) {
    click(Z.number_next);
    click(Z.resin_btn[1]);
    EXPECT_TRUE(shown(Z.resin_bottom_row));
    EXPECT_FALSE(shown(Z.resin_customer_settings_btn));
    EXPECT_EQ(text(Z.resin_bottom_name), "TVK");
    EXPECT_EQ(text(Z.label_bottom_val), "15 s");
    for (int i = 0; i < 40; ++i)
        lv_event_send(Z.btn_exposure_time_up, LV_EVENT_LONG_PRESSED_REPEAT, nullptr);
    EXPECT_EQ(text(Z.label_bottom_val), "45 s");
    EXPECT_TRUE(lv_obj_has_state(Z.btn_exposure_time_up, LV_STATE_DISABLED));
    lv_event_send(Z.btn_exposure_time_down, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(text(Z.label_bottom_val), "44 s");
    EXPECT_FALSE(lv_obj_has_state(Z.btn_exposure_time_up, LV_STATE_DISABLED));
    EXPECT_FLOAT_EQ(D.resin_printPara[1].bottomExposureTime, 44.0f);
    for (int i = 0; i < 50; ++i)
        lv_event_send(Z.btn_exposure_time_down, LV_EVENT_SHORT_CLICKED, nullptr);
    EXPECT_EQ(text(Z.label_bottom_val), "1 s");
    EXPECT_TRUE(lv_obj_has_state(Z.btn_exposure_time_down, LV_STATE_DISABLED));
    EXPECT_FLOAT_EQ(D.resin_printPara[0].bottomExposureTime, 15.0f);

    click(Z.resin_btn[3]);
    EXPECT_FALSE(shown(Z.resin_bottom_row));
    EXPECT_TRUE(shown(Z.resin_customer_settings_btn));
}

TEST_F(ZonalScreen, CustomTimesRefuseAZoneNotAboveThePreviousAndRaiseTheLaterOnes) {
    to_times(1, 2);  // 4 zones, 0.8 1.0 1.2 1.4
    click(Z.btn_type_custom);
    EXPECT_FALSE(shown(Z.btn_zone_increment));
    EXPECT_EQ(lv_group_get_focused(Z.group_data), Z.data_tile[0]);
    EXPECT_EQ(setting_flag, 0);

    click(Z.data_tile[2]);
    EXPECT_EQ(setting_flag, 2);
    EXPECT_EQ(text(Z.label_base_exposure_val), "1.20 s");
    click(Z.btn_base_exposure);
    ASSERT_TRUE(shown(Z.keyboard_page));
    EXPECT_FALSE(enter_disabled());
    type("0.9");
    EXPECT_TRUE(enter_disabled());
    EXPECT_TRUE(shown(Z.kb_hint));
    EXPECT_EQ(text(Z.kb_hint), "> 1.00");
    enter();
    EXPECT_TRUE(shown(Z.keyboard_page));  // Enter is disabled
    EXPECT_NEAR(D.time_data[2], 1.2f, 1e-6f);
    type("1.5");
    EXPECT_FALSE(enter_disabled());
    EXPECT_FALSE(shown(Z.kb_hint));

    // Zone 2 instead, through the back button and its tile.
    click(Z.main_page_imgbtn_back);
    EXPECT_FALSE(shown(Z.keyboard_page));
    EXPECT_NEAR(D.time_data[2], 1.2f, 1e-6f);
    click(Z.data_tile[1]);
    click(Z.btn_base_exposure);
    type("1.3");
    enter();
    EXPECT_FALSE(shown(Z.keyboard_page));
    EXPECT_NEAR(D.time_data[1], 1.3f, 1e-6f);
    EXPECT_NEAR(D.time_data[2], 1.4f, 1e-5f);  // 1.2 is below 1.3: 0.1 above it
    EXPECT_NEAR(D.time_data[3], 1.5f, 1e-5f);  // 1.4 is not 0.01 above 1.4
    EXPECT_EQ(text(Z.data_tile_time[2]), "1.40 s");
    EXPECT_EQ(text(Z.data_tile_time[3]), "1.50 s");
    EXPECT_EQ(text(Z.label_base_exposure_val), "1.30 s");

    // Back to the increment mode: zone 1 is the base again.
    click(Z.btn_type_increment);
    EXPECT_TRUE(shown(Z.btn_zone_increment));
    EXPECT_NEAR(D.time_data[1], 1.0f, 1e-6f);
    EXPECT_EQ(text(Z.label_base_exposure_val), "0.80 s");
}

TEST_F(ZonalScreen, IncrementModeKeepsTheTilesFrozenAndTheKeypadSetsBaseAndIncrement) {
    to_times(0, 0);
    click(Z.data_tile[1]);
    EXPECT_NE(lv_group_get_focused(Z.group_data), Z.data_tile[1]);
    click(Z.btn_zone_increment);
    EXPECT_EQ(setting_flag, ZONAL_FLAG_INCREMENT);
    EXPECT_EQ(text(Z.kb_heading), lv_i18n_get_text("Zone_Increment"));
    EXPECT_TRUE(shown(Z.kb_mini));
    type("11");
    EXPECT_TRUE(enter_disabled());
    type("0");
    EXPECT_FALSE(enter_disabled());
    enter();
    EXPECT_EQ(text(Z.data_tile_time[1]), "0.80 s");
    click(Z.btn_base_exposure);
    EXPECT_EQ(setting_flag, ZONAL_FLAG_BASE);
    type("0.05");
    EXPECT_TRUE(enter_disabled());
    EXPECT_EQ(text(Z.kb_hint), "0.10-120");
    type("2");
    enter();
    EXPECT_EQ(text(Z.label_base_exposure_val), "2.00 s");
    EXPECT_FLOAT_EQ(D.time_data[1], 2.0f);
}

TEST_F(ZonalScreen, CustomParametersAreEditedInTheirRowsAndTheBackButtonReturns) {
    click(Z.number_next);
    click(Z.resin_btn[3]);
    click(Z.resin_customer_settings_btn);
    ASSERT_TRUE(shown(Z.page_custom_setting));
    EXPECT_EQ(text(Z.main_page_title), lv_i18n_get_text("Parameters_Settings"));
    EXPECT_EQ(text(Z.custom_val[0]), "15.00 s");  // its caption names no unit
    EXPECT_EQ(text(Z.custom_val[1]), "10");
    EXPECT_EQ(text(Z.custom_val[3]), "12.00");  // a distance as the print's panel writes it
    click(Z.custom_row[1]);
    EXPECT_EQ(setting_flag, ZONAL_FLAG_CUSTOM_TRANSITION);
    EXPECT_EQ(text(Z.kb_heading), lv_i18n_get_text("sentence_57"));
    EXPECT_FALSE(shown(Z.kb_mini));
    type("0");
    EXPECT_TRUE(enter_disabled());
    EXPECT_EQ(text(Z.kb_hint), "> 0");
    type("12.7");
    enter();
    EXPECT_EQ(D.resin_printPara[3].transitionLayerCount, 12u);
    EXPECT_EQ(text(Z.custom_val[1]), "12");  // a count has no decimals

    click(Z.main_page_imgbtn_back);
    EXPECT_TRUE(shown(Z.page_resin_select));
    EXPECT_EQ(text(Z.main_page_title), lv_i18n_get_text("Zonal_Exposure"));
    click(Z.main_page_imgbtn_back);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(Z.screen, nullptr);  // deleted and zeroed; the data stays
    EXPECT_EQ(D.resin_printPara[3].transitionLayerCount, 12u);
}

// Whichever value the keypad edits, its field is drawn at its full 100 px beside the 94 px
// layout miniature, with the typed line in its middle: a one-line field left at its text's
// height read as a thin strip under the heading.
TEST_F(ZonalScreen, TheKeypadFieldKeepsItsHeightWithTheTextInItsMiddle) {
    struct Row {
        const char *name;
        void (*open)();
    };
    const Row rows[] = {
        {"custom parameter",
         [] {
             click(Z.number_next);
             click(Z.resin_btn[3]);
             click(Z.resin_customer_settings_btn);
             click(Z.custom_row[0]);
         }},
        {"base time",
         [] {
             click(Z.main_page_imgbtn_back);  // the custom page back to the resin page
             click(Z.resin_next);
             click(Z.btn_base_exposure);
         }},
        {"increment", [] { click(Z.btn_zone_increment); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_obj_add_flag(Z.keyboard_page, LV_OBJ_FLAG_HIDDEN);
        r.open();
        ASSERT_TRUE(shown(Z.keyboard_page));
        lv_obj_update_layout(Z.keyboard_page);
        EXPECT_EQ(lv_obj_get_height(Z.kb_ta), 100);
        lv_obj_t *line = lv_textarea_get_label(Z.kb_ta);
        lv_coord_t field_mid = lv_coord_t((Z.kb_ta->coords.y1 + Z.kb_ta->coords.y2) / 2);
        lv_coord_t line_mid = lv_coord_t((line->coords.y1 + line->coords.y2) / 2);
        EXPECT_NEAR(line_mid, field_mid, 2);
    }
}

// The keypad opens on the value as its row writes it: a count without decimals, each other
// kind with the precision of its row (the keypad types with a point in every language).
TEST_F(ZonalScreen, TheKeypadOpensOnTheValueWithItsRowsDecimals) {
    click(Z.number_next);
    click(Z.resin_btn[3]);
    click(Z.resin_customer_settings_btn);
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        lv_obj_add_flag(Z.keyboard_page, LV_OBJ_FLAG_HIDDEN);
        click(Z.custom_row[row]);
        ASSERT_TRUE(shown(Z.keyboard_page));
        std::string typed = lv_textarea_get_text(Z.kb_ta);
        std::string shown_row = lv_label_get_text(Z.custom_val[row]);
        size_t point = typed.find('.');
        size_t decimals = point == std::string::npos ? 0 : typed.size() - point - 1;
        // The row's value starts with the same digits and has as many decimals.
        size_t mark = shown_row.find_first_of(".,");
        size_t row_decimals = 0;
        if (mark != std::string::npos)
            while (mark + 1 + row_decimals < shown_row.size() &&
                   isdigit(static_cast<unsigned char>(shown_row[mark + 1 + row_decimals])))
                row_decimals++;
        EXPECT_EQ(decimals, row_decimals) << typed << " vs " << shown_row;
        EXPECT_EQ(typed.substr(0, typed.find('.')),
                  shown_row.substr(0, std::min(shown_row.find_first_of(".,"),
                                               shown_row.find_first_not_of("0123456789"))));
    }
}

class ZonalPrint : public ZonalScreen {
  protected:
    void model_file(const char *logical, float volume) {
        VxmDescription d;
        d.layers = 3;
        d.lines = 40;
        d.params.total_volume = volume;
        d.params.print_times = 5400;
        root_.mkdir("/mnt/firstprint");
        ASSERT_EQ(vxm_write(root_.at(logical), d), "");
    }
    void to_detail(int card) {
        to_times(0, 0);
        click(Z.data_next);
        ASSERT_TRUE(shown(Z.page_file_select));
        click(Z.file_card[card]);
        click(Z.file_next);
        ASSERT_TRUE(shown(Z.page_file_select_detail_shade));
    }
};

TEST_F(ZonalPrint, TheModelPageShowsEachFilesVolumeAndTimeAndDashesForAMissingOne) {
    model_file("/mnt/firstprint/tremmix_0.05_zone2.vxm", 23900.0f);  // µl in the file
    to_times(0, 0);
    click(Z.data_next);
    EXPECT_EQ(text(Z.file_badge_label), std::string("2 ") + lv_i18n_get_text("zone"));
    EXPECT_EQ(text(Z.file_card_volume[0]), "24 ml");
    EXPECT_NE(text(Z.file_card_time[0]).find(" min"), std::string::npos)  // this small file's
        << text(Z.file_card_time[0]);                                     // estimate
    // The second model's file is missing: nothing of the first may show on its card.
    EXPECT_EQ(text(Z.file_card_volume[1]), "--");
    EXPECT_EQ(text(Z.file_card_time[1]), "--");
}

TEST_F(ZonalPrint, AMissingModelShowsTheErrorBoxAndStartsNothing) {
    to_detail(1);
    snprintf(printFilePath, sizeof printFilePath, "%s", "/mnt/path/last.vxm");
    click(Z.detail_print_btn);
    EXPECT_TRUE(box_with_info("sentence_6"));
    EXPECT_EQ(g_zonal_exposure_test.load(), 0);
    EXPECT_TRUE(shown(Z.page_file_select_detail_shade));
    // The print's file is written only by a start that took the printer.
    EXPECT_STREQ(printFilePath, "/mnt/path/last.vxm");
    EXPECT_EQ(hw_owner_holder(), HW_NONE);
}

TEST_F(ZonalPrint, PrintIsRefusedWhileAnotherActionHoldsThePrinter) {
    model_file("/mnt/firstprint/tremmix_0.05_zone2.vxm", 10.0f);
    to_detail(0);
    snprintf(printFilePath, sizeof printFilePath, "%s", "/mnt/path/last.vxm");
    ASSERT_TRUE(hw_owner_take(HW_VAT_CLEANING, 0));
    click(Z.detail_print_btn);
    EXPECT_EQ(g_zonal_exposure_test.load(), 0);
    EXPECT_STREQ(printFilePath, "/mnt/path/last.vxm");
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_ZONAL_EXPOSURE);
    EXPECT_TRUE(hw_owner_holds(HW_VAT_CLEANING));
    EXPECT_TRUE(box_with_info(hw_busy_text(HW_VAT_CLEANING).c_str()));
}

TEST_F(ZonalPrint, PrintIsRefusedWhileAPrintIsRunning) {
    model_file("/mnt/firstprint/tremmix_0.05_zone2.vxm", 10.0f);
    to_detail(0);
    snprintf(printFilePath, sizeof printFilePath, "%s", "/mnt/path/running.vxm");
    for (int s : {int(PREPARE_PRINT), int(PRINTING), int(PAUSED), int(STOPING)}) {
        G_EnumZVQDLPPrintPrintStatus = s;
        click(Z.detail_print_btn);
        EXPECT_EQ(g_zonal_exposure_test.load(), 0) << s;
        EXPECT_STREQ(printFilePath, "/mnt/path/running.vxm") << s;
        EXPECT_EQ(ui_get_current_screen_id(), SCREEN_ZONAL_EXPOSURE) << s;
    }
    EXPECT_TRUE(box_with_info("zonal_print_busy"));
}

TEST_F(ZonalPrint, PrintHandsTheTestToThePrintingScreenWithItsFlags) {
    model_file("/mnt/firstprint/tremmix_0.05_zone2.vxm", 10.0f);
    his_file_edit([](FileRecord &r) { snprintf(r.fileName, sizeof r.fileName, "old.vxm"); });
    timelapse_open = 1;
    to_detail(0);
    click(Z.detail_print_btn);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    EXPECT_EQ(g_zonal_exposure_test.load(), 1);
    EXPECT_EQ(timelapse_open, 0);
    EXPECT_STREQ(his_file_get().fileName, "");
    EXPECT_STREQ(printFilePath, "/mnt/firstprint/tremmix_0.05_zone2.vxm");
    EXPECT_EQ(Z.screen, nullptr);
}

TEST_F(ZonalPrint, TheDetailPanelClosesByTheBackButtonFirst) {
    to_detail(2);
    EXPECT_EQ(text(Z.detail_word), "Gorrin");
    EXPECT_FALSE(shown(Z.page_file_select));  // the panel stands in for it
    click(Z.main_page_imgbtn_back);
    EXPECT_FALSE(shown(Z.page_file_select_detail_shade));
    EXPECT_TRUE(shown(Z.page_file_select));
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_ZONAL_EXPOSURE);
}
}  // namespace
