// The home page headless: a fresh page opens on the Print tab with the lamp beside it, a tab
// chosen before leaving survives the return, only the first load marks the start-up done, the
// tiles open their screens without deleting the page, a language change re-fits the captions
// on one base line, and deleting the page clears its record.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/config.h"
#include "printing/ui_mainpage.h"
#include "printing/home_fixture.h"
#include "support/case_name.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"

namespace {

class HomePageTabs : public HomePage {
  protected:
    static lv_coord_t lamp_y() {
        return lv_obj_get_y(g_ui_mainpage.screen_ButtonHomeBarStatusPrint);
    }
};

TEST_F(HomePageTabs, AFreshPageOpensOnPrintWithTheLampBesideItAndMarksTheStartUpOnce) {
    load_home();
    ui_mainpage_t &u = g_ui_mainpage;
    ASSERT_NE(u.screen, nullptr);
    EXPECT_EQ(home_selected_tab(), HOME_TAB_PRINT);
    EXPECT_TRUE(shown(u.screen_WindowHomePrint));
    EXPECT_FALSE(shown(u.screen_WindowTool));
    EXPECT_FALSE(shown(u.screen_WindowSetting));
    EXPECT_FALSE(shown(u.screen_WindowInfo));
    EXPECT_EQ(lamp_y(), 24);
    EXPECT_EQ(start_up_done.load(), 1);
    EXPECT_FALSE(shown(u.screen_img_need_update));
    EXPECT_FALSE(shown(u.HomePrint_release_film_warn));
}

struct TabCase {
    const char *name;
    home_tab_t tab;
};

class HomeTabs : public HomePageTabs, public ::testing::WithParamInterface<TabCase> {};

// A tab chosen before a sub-screen opens is the one the page shows on the way back.
TEST_P(HomeTabs, TheChosenTabSurvivesAVisitToAnotherScreen) {
    load_home();
    ui_mainpage_t &u = g_ui_mainpage;
    lv_obj_t *buttons[4] = {u.screen_imgbtn_Printer_Default, u.screen_imgbtn_Tools_Default,
                            u.screen_imgbtn_Settings_Default, u.screen_imgbtn_PrinterInfo_Default};
    lv_obj_t *windows[4] = {u.screen_WindowHomePrint, u.screen_WindowTool, u.screen_WindowSetting,
                            u.screen_WindowInfo};
    const home_tab_t tab = GetParam().tab;
    click(buttons[tab]);
    EXPECT_EQ(lamp_y(), HOME_TAB_Y[tab]);
    lv_obj_t *home = u.screen;
    ui_LoadScreen(SCREEN_SYSTEM, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    run_ms(50);
    load_home();
    EXPECT_EQ(g_ui_mainpage.screen, home) << "the page is kept, not rebuilt";
    EXPECT_EQ(home_selected_tab(), tab);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(shown(windows[t]), t == tab) << t;
    EXPECT_EQ(lamp_y(), HOME_TAB_Y[tab]);
}

INSTANTIATE_TEST_SUITE_P(Table, HomeTabs,
                         ::testing::Values(TabCase{"Print", HOME_TAB_PRINT},
                                           TabCase{"Tools", HOME_TAB_TOOLS},
                                           TabCase{"Settings", HOME_TAB_SETTINGS},
                                           TabCase{"Info", HOME_TAB_INFO}),
                         CaseName());

struct TileCase {
    const char *name;
    lv_obj_t *ui_mainpage_t::*tile;
    screen_id_t screen;
};

class HomeTiles : public HomePageTabs, public ::testing::WithParamInterface<TileCase> {};

TEST_P(HomeTiles, ATileOpensItsScreenAndKeepsThePage) {
    load_home();
    lv_obj_t *home = g_ui_mainpage.screen;
    click(g_ui_mainpage.*GetParam().tile);
    run_ms(50);
    EXPECT_EQ(lv_scr_act(), *screen_table[GetParam().screen].scr_obj);
    EXPECT_TRUE(lv_obj_is_valid(home));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HomeTiles,
    ::testing::Values(
        TileCase{"LocalStorage", &ui_mainpage_t::screen_btn_Local_File, SCREEN_FILE},
        TileCase{"History", &ui_mainpage_t::screen_btn_History, SCREEN_FILE},
        TileCase{"ZAxis", &ui_mainpage_t::screen_tool_btn_z_axis_control, SCREEN_CONTROL},
        TileCase{"Heater", &ui_mainpage_t::screen_tool_btn_heater, SCREEN_HEATER},
        TileCase{"VatCleaning", &ui_mainpage_t::screen_tool_btn_vat_clean, SCREEN_VAT_CLEANING},
        TileCase{"ManualLeveling", &ui_mainpage_t::screen_tool_btn_manual_leveling,
                 SCREEN_MANUAL_LEVELING},
        TileCase{"Zonal", &ui_mainpage_t::tool_page_btn_zonal_exposure, SCREEN_ZONAL_EXPOSURE},
        TileCase{"PrinterInfo", &ui_mainpage_t::screen_btn_6, SCREEN_PRINTER_INFO},
        TileCase{"SocialMedia", &ui_mainpage_t::screen_btn_8, SCREEN_SOCIAL_MEDIA},
        TileCase{"SystemUpdate", &ui_mainpage_t::screen_btn_13, SCREEN_SYSTEM_UPDATE},
        TileCase{"Language", &ui_mainpage_t::screen_btn_Language, SCREEN_LANGUAGE},
        TileCase{"Network", &ui_mainpage_t::screen_btn_Network, SCREEN_WIFI},
        TileCase{"RemoteControl", &ui_mainpage_t::screen_btn_Remote_Control, SCREEN_REMOTE_CONTROL},
        TileCase{"System", &ui_mainpage_t::screen_btn_System, SCREEN_SYSTEM},
        TileCase{"HardwareTesting", &ui_mainpage_t::screen_btn_Hardware_Testing,
                 SCREEN_HARDWARE_TESTING}),
    CaseName());

TEST_F(HomePageTabs, OnlyTheFirstLoadMarksTheStartUpDone) {
    load_home();
    ASSERT_EQ(start_up_done.load(), 1);
    start_up_done = 0;
    ui_LoadScreen(SCREEN_SYSTEM, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    run_ms(50);
    load_home();
    EXPECT_EQ(start_up_done.load(), 0);
}

// A tab's captions take the tile font when every one of them fits on one line, else all take
// the page's smaller font for long translations, so none is drawn smaller than its siblings; the
// first base lines of all captions of the Tools and Info windows line up. The two fonts here are
// the built-in 48 and 14 px ones, so the choice shows.
TEST_F(HomePageTabs, ALanguageChangeRefitsTheCaptionsOnOneBaseLine) {
    lv_font_t *const tile_font = Roboto_Bold_28, *const small_font = Roboto_Bold_26;
    Roboto_Bold_28 = font_builtin_for(48);
    Roboto_Bold_26 = font_builtin_for(14);
    load_home();
    ui_mainpage_t &u = g_ui_mainpage;
    lv_obj_t *captions[] = {u.screen_tool_btn_z_axis_control_label,
                            u.screen_tool_btn_heater_label,
                            u.screen_tool_btn_vat_clean_label,
                            u.screen_tool_btn_manual_leveling_label,
                            u.tool_page_light_label,
                            u.tool_page_label_zonal_exposure,
                            u.screen_info_btn_Printer_Info_label,
                            u.screen_info_btn_Error_Log_label,
                            u.screen_info_btn_Social_Media_label,
                            u.screen_info_btn_System_Update_label};
    const size_t kToolCaptions = 6;  // then the Info window's
    auto check = [&](const char *language) {
        bool tab_fits[2] = {true, true};
        for (size_t i = 0; i < std::size(captions); ++i) {
            lv_obj_t *c = captions[i];
            lv_obj_update_layout(c);
            lv_point_t one_line;
            lv_txt_get_size(&one_line, lv_label_get_text(c), Roboto_Bold_28, 0, 0, LV_COORD_MAX,
                            LV_TEXT_FLAG_NONE);
            if (one_line.x > lv_obj_get_width(c)) tab_fits[i < kToolCaptions ? 0 : 1] = false;
        }
        lv_coord_t first_base_line = -1;
        int small = 0;
        for (size_t i = 0; i < std::size(captions); ++i) {
            lv_obj_t *c = captions[i];
            const lv_font_t *font = lv_obj_get_style_text_font(c, LV_PART_MAIN);
            EXPECT_EQ(font, tab_fits[i < kToolCaptions ? 0 : 1] ? Roboto_Bold_28 : Roboto_Bold_26)
                << language << ": " << lv_label_get_text(c);
            small += font == Roboto_Bold_26;
            lv_coord_t base_line =
                lv_coord_t(lv_obj_get_y(c) + font->line_height - font->base_line);
            if (first_base_line < 0) first_base_line = base_line;
            EXPECT_EQ(base_line, first_base_line) << language << ": " << lv_label_get_text(c);
            EXPECT_EQ(lv_obj_get_style_text_letter_space(c, LV_PART_MAIN), 0);
        }
        return small;
    };
    int english_small = check("en");
    Config.language = I18N_EN_AR;  // Spanish
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    scr_screen_language_text_update();
    EXPECT_EQ(std::string(lv_label_get_text(u.screen_info_btn_Printer_Info_label)),
              lv_i18n_get_text("Printer_Info"));
    int spanish_small = check("es");
    EXPECT_GT(spanish_small + english_small, 0);  // the 48 px font is too wide for some
    Config.language = I18N_EN_GB;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    scr_screen_language_text_update();
    check("en again");
    Roboto_Bold_28 = tile_font;
    Roboto_Bold_26 = small_font;
}

TEST_F(HomePageTabs, DeletingThePageClearsItsRecord) {
    load_home();
    ui_LoadScreen(SCREEN_SYSTEM, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    run_ms(50);
    lv_obj_del(g_ui_mainpage.screen);
    EXPECT_EQ(g_ui_mainpage.screen, nullptr);
    EXPECT_EQ(g_ui_mainpage.screen_btn_USB, nullptr);
    scr_screen_language_text_update();  // nothing to do, nothing touched
}
}  // namespace
