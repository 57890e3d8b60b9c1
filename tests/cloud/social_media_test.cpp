// The social media page headless: the tile set and the codes' links per language, the
// fall-back of a link without a translation, the home tile and the back button.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cloud/social_media.h"
#include "printing/ui_mainpage.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"

namespace {
// Opens the social media page in a chosen language and compares what it built with tables of
// captions and links. Tests go through open(), which sets the language, loads the screen and lets
// it run, and then read the widgets through the shared g_ui_social_media. tiles() reduces these
// widgets to the tiles that exist, and encodes() checks a code against a second one made from the
// expected text. Before the page is opened in another language the tests load the main page, so
// that it is built anew.
class SocialMedia : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ui_screen_register(SCREEN_SOCIAL_MEDIA, setup_scr_screen_Social_Media,
                           &g_ui_social_media.screen);
    }
    void TearDown() override {
        // The home tile test stores its own button in this global; emptying it keeps that pointer
        // from reaching a later test.
        g_ui_mainpage = ui_mainpage_t{};
        UiFixture::TearDown();
    }
    // The language is set before the load because the page picks its tiles and links while it is
    // built. A failed ASSERT returns from this helper alone, and the calling test runs on.
    static void open(int language) {
        Config.language = language;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        ui_LoadScreen(SCREEN_SOCIAL_MEDIA, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
        ASSERT_NE(g_ui_social_media.screen, nullptr);
    }
    struct shown_t {
        lv_obj_t *code, *caption;
    };
    // The tiles built, in screen order (first row left to right, then the second).
    static std::vector<shown_t> tiles() {
        ui_social_media_t &ui = g_ui_social_media;
        // This order is the order of the expected tables: entry i of the result is matched with
        // captions[i] and links[i].
        std::vector<shown_t> all = {
            {ui.screen_Social_Media_qrcode_Vexmora, ui.screen_Social_Media_label_25},
            {ui.screen_Social_Media_qrcode_Facebook, ui.screen_Social_Media_label_26},
            {ui.screen_Social_Media_qrcode_Instagram, ui.screen_Social_Media_label_27},
            {ui.screen_Social_Media_qrcode_X, ui.screen_Social_Media_label_28},
            {ui.screen_Social_Media_qrcode_Youtube, ui.screen_Social_Media_label_29},
            {ui.screen_Social_Media_qrcode_Tiktok, ui.screen_Social_Media_label_Tiktok},
        };
        std::vector<shown_t> out;
        // A null code pointer marks a tile that the language does not have. The count is therefore
        // right only if leaving the page has cleared the pointers of the earlier set.
        for (const shown_t &t : all)
            if (t.code) out.push_back(t);
        return out;
    }
    // Whether `code` holds exactly the QR code of `text`.
    static bool encodes(lv_obj_t *code, const char *text) {
        // The cast relies on the base object standing at the start of lv_qrcode_t.
        auto *qr = reinterpret_cast<lv_qrcode_t *>(code);
        // The reference code sits on the top layer, outside the page under test. Modules are
        // compared, not pixels, so its size and colours do not enter the result.
        auto *ref = reinterpret_cast<lv_qrcode_t *>(
            lv_qrcode_create(lv_layer_top(), 145, lv_color_black(), lv_color_white()));
        // The order of the conditions matters: equal widths are established before memcmp, so its
        // length suits both buffers, for example 25 * 25 = 625 modules. The check for a width
        // above zero keeps two empty codes from counting as a match.
        bool ok = lv_qrcode_update(&ref->obj, text, uint32_t(strlen(text))) == LV_RES_OK &&
                  qr->qr_width == ref->qr_width && qr->qr_width > 0 &&
                  memcmp(qr->modules, ref->modules, size_t(qr->qr_width) * qr->qr_width) == 0;
        lv_obj_del(&ref->obj);
        return ok;
    }
};

// One row of the table. The two lists run in parallel, one entry per tile, and must be equally
// long because the test indexes both with the same i.
struct LanguageCase {
    const char *name;
    int language;
    std::vector<std::string> captions;
    std::vector<std::string> links;
};

class SocialMediaTiles : public SocialMedia, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SocialMediaTiles, ShowTheSetOfTheLanguageWithItsOwnLinks) {
    const LanguageCase &c = GetParam();
    open(c.language);
    std::vector<shown_t> shown = tiles();
    // This must be an ASSERT: the loop below indexes the expected lists by the number of tiles
    // shown.
    ASSERT_EQ(shown.size(), c.captions.size());
    for (size_t i = 0; i < shown.size(); i++) {
        EXPECT_EQ(lv_label_get_text(shown[i].caption), c.captions[i]) << i;
        EXPECT_TRUE(encodes(shown[i].code, c.links[i].c_str())) << i << " " << c.links[i];
        // Four tiles to a row, the caption under its tile.
        EXPECT_EQ(lv_obj_get_y(shown[i].code), i < 4 ? 191 : 463) << i;
        // The caption stands 184 below the top of its code: at 191 + 173 + 11 = 375 in the first
        // row and 463 + 173 + 11 = 647 in the second.
        EXPECT_EQ(lv_obj_get_y(shown[i].caption), lv_obj_get_y(shown[i].code) + 173 + 11) << i;
    }
}

// In the German and Japanese rows the website link alone differs from the English row; the other
// five links show the fall-back.
INSTANTIATE_TEST_SUITE_P(
    Table, SocialMediaTiles,
    ::testing::Values(
        // "X" has no phrase: its caption is the id itself.
        LanguageCase{
            "English",
            0,
            {"Vexmora's Official Website", "Facebook", "Instagram", "X", "YouTube", "TikTok"},
            {"https://www.vexmora.com", "https://www.facebook.com/vexmora",
             "https://www.instagram.com/vexmora", "https://x.com/vexmora",
             "https://www.youtube.com/@vexmora", "https://www.tiktok.com/@vexmora"}},
        LanguageCase{"SimplifiedChinese",
                     1,
                     {"天猫", "哔哩哔哩", "小红书", "抖音"},
                     {"https://www.vexmora.com/go/tmall", "https://space.bilibili.com/vexmora",
                      "https://www.xiaohongshu.com/user/profile/vexmora",
                      "https://www.vexmora.com/go/douyin"}},
        LanguageCase{
            "GermanLinksOfItsOwn",
            5,
            {"Offizielle Vexmora-Website", "Facebook", "Instagram", "X", "YouTube", "TikTok"},
            {"https://www.vexmora.com/de", "https://www.facebook.com/vexmora",
             "https://www.instagram.com/vexmora", "https://x.com/vexmora",
             "https://www.youtube.com/@vexmora", "https://www.tiktok.com/@vexmora"}},
        // The caption keeps its line-break hint between the name and the words.
        LanguageCase{"JapaneseNotesEnglishPages",
                     3,
                     {"Vexmora\u200B公式サイト", "Facebook", "Instagram", "X", "YouTube（英語）",
                      "TikTok（英語）"},
                     {"https://www.vexmora.com/ja", "https://www.facebook.com/vexmora",
                      "https://www.instagram.com/vexmora", "https://x.com/vexmora",
                      "https://www.youtube.com/@vexmora", "https://www.tiktok.com/@vexmora"}}),
    CaseName());

TEST_F(SocialMedia, ChangingTheLanguageRebuildsThePageWithTheOtherSet) {
    open(1);
    EXPECT_EQ(tiles().size(), 4u);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    run_ms(20);
    open(0);
    EXPECT_EQ(tiles().size(), 6u);
}

// The page title is in the one title font of every page, in Spanish as in English (the
// smaller font Spanish once needed was for a larger title than the other pages had).
TEST_F(SocialMedia, TheTitleIsInThePageTitleFontInEveryLanguage) {
    // Fonts told apart (the font manager does not run here).
    lv_font_t *was48 = Roboto_Bold_48, *was54 = Roboto_Bold_54, *was64 = Roboto_Bold_64;
    // Size 48 gets a font of its own while 54 and 64 share another, so a title in either of those
    // would not compare equal.
    Roboto_Bold_48 = const_cast<lv_font_t *>(&lv_font_montserrat_48);
    Roboto_Bold_54 = Roboto_Bold_64 = const_cast<lv_font_t *>(&lv_font_montserrat_14);
    for (int language : {8, 0}) {
        open(language);
        EXPECT_EQ(
            lv_obj_get_style_text_font(g_ui_social_media.screen_Social_Media_label_4, LV_PART_MAIN),
            Roboto_Bold_48)
            << language;
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    // The font pointers are shared by the whole program and must be put back. The loop uses
    // EXPECT, so a wrong font still lets the test reach these lines.
    Roboto_Bold_48 = was48;
    Roboto_Bold_54 = was54;
    Roboto_Bold_64 = was64;
}

TEST_F(SocialMedia, TheHomeTileOpensThePageWhichBackLeavesAndForgets) {
    // This button stands for the home tile and has to exist before the entry is registered, since
    // the click handler is attached to it.
    g_ui_mainpage.screen_btn_8 = lv_btn_create(lv_scr_act());
    ui_social_media_entry_register();
    lv_event_send(g_ui_mainpage.screen_btn_8, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_SOCIAL_MEDIA);
    ASSERT_NE(g_ui_social_media.screen, nullptr);
    EXPECT_FALSE(
        lv_obj_has_flag(g_ui_social_media.screen_Social_Media_cont_1, LV_OBJ_FLAG_SCROLLABLE));
    lv_event_send(g_ui_social_media.screen_Social_Media_imgbtn_2, LV_EVENT_CLICKED, nullptr);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(g_ui_social_media.screen, nullptr) << "left with clean-up";
}
}  // namespace
