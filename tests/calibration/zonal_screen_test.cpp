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
#include "machine/print/print_timelapse.h"  // print_timelapse_wanted
#include "machine/print/print_zonal.h"
#include "support/case_name.h"
#include "support/touch_device.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/qr_help.h"

namespace {
ui_zonal_exposure_t &Z = zonal_exposure;
ui_zonal_exposure_data_t &D = zonal_exposure_data;

void click(lv_obj_t *o) {
    ASSERT_TRUE(o && lv_obj_is_valid(o));
    lv_event_send(o, LV_EVENT_PRESSED, nullptr);
    lv_event_send(o, LV_EVENT_SHORT_CLICKED, nullptr);
    lv_event_send(o, LV_EVENT_CLICKED, nullptr);
}

class ZonalScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        Config.language = language_;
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
    int language_ = I18N_EN_GB;  // the units read as written here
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
    click(Z.main_page_imgbtn_back);
    EXPECT_TRUE(shown(Z.page_resin_select));
    click(Z.resin_next);
    EXPECT_NEAR(D.base_exposure, 0.6f, 1e-6f);
    EXPECT_EQ(text(Z.data_tile_time[3]), "1.20 s");
}

// The screen has one way back, its side bar's button: the panel on top closes, else the page
// before comes back, and the first page leaves for the home page. No page has a Back of its own.
TEST_F(ZonalScreen, TheSideBarsBackIsTheOneWayBackPageByPage) {
    for (lv_obj_t *page : {Z.page_zone_number_selete, Z.page_resin_select, Z.page_custom_setting,
                           Z.page_data_adjust, Z.page_file_select})
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(page); ++i) {
            lv_obj_t *c = lv_obj_get_child(page, int32_t(i));
            lv_obj_t *l = lv_obj_check_type(c, &lv_btn_class) ? lv_obj_get_child(c, 0) : nullptr;
            if (l && lv_obj_check_type(l, &lv_label_class)) {
                EXPECT_NE(text(l), lv_i18n_get_text("previous"));
            }
        }
    to_times(0, 0);
    click(Z.data_next);
    click(Z.file_next);
    ASSERT_TRUE(shown(Z.page_file_select_detail_shade));
    for (lv_obj_t *before :
         {Z.page_file_select, Z.page_data_adjust, Z.page_resin_select, Z.page_zone_number_selete}) {
        click(Z.main_page_imgbtn_back);
        EXPECT_FALSE(shown(Z.page_file_select_detail_shade));
        EXPECT_TRUE(shown(before));
    }
    click(Z.main_page_imgbtn_back);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

// The zone-time page keeps a band between the title and its Increment/Custom switch, and its
// help stands where every screen has it, at the end of the title row, with that page only.
TEST_F(ZonalScreen, TheZoneTimeSwitchStandsClearOfTheTitleAndTheHelpInTheTitleRow) {
    EXPECT_FALSE(shown(Z.help_btn));
    to_times(0, 0);
    lv_obj_update_layout(Z.screen);
    lv_area_t title, bar, help;
    lv_obj_get_coords(Z.main_page_title, &title);
    lv_obj_get_coords(Z.type_bar, &bar);
    lv_obj_get_coords(Z.help_btn, &help);
    EXPECT_GE(bar.y1 - title.y2, 24);
    EXPECT_TRUE(shown(Z.help_btn));
    EXPECT_EQ(help.x1, UI_TITLE_HELP_X);
    EXPECT_EQ(help.y1, UI_TITLE_HELP_Y);
    click(Z.data_next);
    EXPECT_FALSE(shown(Z.help_btn));
}

// Each page's row of tiles spans the page from its left margin to the right edge of its Next
// (and of the zone chip above the model cards), its gaps alike: the zone counts, the resins and
// the three models.
TEST_F(ZonalScreen, EveryRowOfTilesEndsWhereItsNextEnds) {
    struct Row {
        const char *name;
        lv_obj_t *const *tiles;
        int count;
        lv_obj_t *next;
    };
    to_times(0, 0);
    click(Z.data_next);
    for (lv_obj_t *page : {Z.page_zone_number_selete, Z.page_resin_select})
        lv_obj_clear_flag(page, LV_OBJ_FLAG_HIDDEN);
    lv_obj_update_layout(Z.screen);
    const Row rows[] = {{"zone counts", Z.number_btn, 4, Z.number_next},
                        {"resins", Z.resin_btn, 4, Z.resin_next},
                        {"models", Z.file_card, 3, Z.file_next}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        lv_area_t first, last, next;
        lv_obj_get_coords(r.tiles[0], &first);
        lv_obj_get_coords(r.tiles[r.count - 1], &last);
        lv_obj_get_coords(r.next, &next);
        lv_area_t page;
        lv_obj_get_coords(lv_obj_get_parent(r.next), &page);
        EXPECT_EQ(first.x1 - page.x1, 60);
        EXPECT_EQ(last.x2, next.x2);
        for (int i = 1; i < r.count; i++) {
            lv_area_t a, b;
            lv_obj_get_coords(r.tiles[i - 1], &a);
            lv_obj_get_coords(r.tiles[i], &b);
            EXPECT_NEAR(b.x1 - a.x2, 31, 1) << i;
            EXPECT_EQ(lv_obj_get_width(r.tiles[i]), lv_obj_get_width(r.tiles[0])) << i;
        }
    }
    lv_area_t chip, cards;
    lv_obj_get_coords(Z.file_badge, &chip);
    lv_obj_get_coords(Z.file_card[2], &cards);
    EXPECT_EQ(chip.x2, cards.x2);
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
    EXPECT_TRUE(shown(Z.page_zone_number_selete));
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
// kind with the precision of its row.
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
        size_t point = typed.find_first_of(".,");
        size_t decimals = point == std::string::npos ? 0 : typed.size() - point - 1;
        // The row's value starts with the same digits and has as many decimals.
        size_t mark = shown_row.find_first_of(".,");
        size_t row_decimals = 0;
        if (mark != std::string::npos)
            while (mark + 1 + row_decimals < shown_row.size() &&
                   isdigit(static_cast<unsigned char>(shown_row[mark + 1 + row_decimals])))
                row_decimals++;
        EXPECT_EQ(decimals, row_decimals) << typed << " vs " << shown_row;
        EXPECT_EQ(typed.substr(0, typed.find_first_of(".,")),
                  shown_row.substr(0, std::min(shown_row.find_first_of(".,"),
                                               shown_row.find_first_not_of("0123456789"))));
    }
}

// ---- the keypad's decimal mark ----

struct ZonalMarkCase {
    const char *name;
    int language;
    void (*open)();      // from the zone-count page to the keypad
    const char *opened;  // the heading's value and the field as the keypad opens
    const char *keys;    // typed into the emptied field ('.' the mark key)
    const char *typed;   // the field then
    const char *hint;    // why it is refused, empty when taken
    float (*value)();    // what the keypad edits, after Enter
    float want;
};

// The keypad's keys and Enter through the touch device, in the case's language.
class ZonalKeypadMark : public ZonalScreen, public ::testing::WithParamInterface<ZonalMarkCase> {
  protected:
    ZonalKeypadMark() { language_ = GetParam().language; }
    void SetUp() override {
        ZonalScreen::SetUp();
        touch_.open(root_);
    }
    void touch_at(lv_coord_t x, lv_coord_t y) {
        ASSERT_TRUE(touch_.fifo->press(x, y));
        run_ms(50);
        ASSERT_TRUE(touch_.fifo->release());
        run_ms(50);
    }
    void touch_key(uint16_t id) {
        lv_obj_update_layout(lv_scr_act());
        const lv_area_t &a = reinterpret_cast<lv_btnmatrix_t *>(Z.kb)->button_areas[id];
        touch_at(lv_coord_t(Z.kb->coords.x1 + (a.x1 + a.x2) / 2),
                 lv_coord_t(Z.kb->coords.y1 + (a.y1 + a.y2) / 2));
    }
    static uint16_t key_of(const std::string &label) {
        for (uint16_t id = 0; id < 16; ++id) {
            const char *t = lv_btnmatrix_get_btn_text(Z.kb, id);
            if (t && label == t) return id;
        }
        ADD_FAILURE() << "no key " << label;
        return 0;
    }
    TouchDevice touch_;
};

// In a language with the decimal comma, the heading, the field, its mark key and the hint of a
// refused value use the comma; the data keeps the number.
TEST_P(ZonalKeypadMark, TheHeadingFieldKeyAndHintUseTheLanguagesMark) {
    const ZonalMarkCase &c = GetParam();
    c.open();
    ASSERT_TRUE(shown(Z.keyboard_page));
    EXPECT_EQ(text(Z.kb_value), c.opened);
    EXPECT_STREQ(lv_textarea_get_text(Z.kb_ta), c.opened);
    EXPECT_STREQ(lv_btnmatrix_get_btn_text(Z.kb, 0), lv_i18n_get_text("decimal_mark"));
    for (int i = 0; i < 5; ++i) touch_key(key_of(LV_SYMBOL_BACKSPACE));
    for (const char *k = c.keys; *k; ++k) touch_key(*k == '.' ? 0 : key_of(std::string(1, *k)));
    EXPECT_STREQ(lv_textarea_get_text(Z.kb_ta), c.typed);
    EXPECT_EQ(enter_disabled(), *c.hint != '\0');
    EXPECT_EQ(shown(Z.kb_hint) ? text(Z.kb_hint) : "", c.hint);
    lv_obj_update_layout(lv_scr_act());
    touch_at(lv_coord_t((Z.kb_enter->coords.x1 + Z.kb_enter->coords.x2) / 2),
             lv_coord_t((Z.kb_enter->coords.y1 + Z.kb_enter->coords.y2) / 2));
    EXPECT_EQ(shown(Z.keyboard_page), *c.hint != '\0') << "Enter takes an accepted value only";
    EXPECT_NEAR(c.value(), c.want, 1e-5f);
}

void open_base() {
    click(Z.number_next);  // two zones of resin 1: base 0.80 s
    click(Z.resin_next);
    click(Z.btn_base_exposure);
}
void open_increment() {
    click(Z.number_next);
    click(Z.resin_next);
    click(Z.btn_zone_increment);
}
void open_zone_three() {
    click(Z.number_btn[1]);  // four zones of resin 3: 0.80 1.00 1.20 1.40 s
    click(Z.number_next);
    click(Z.resin_btn[2]);
    click(Z.resin_next);
    click(Z.btn_type_custom);
    click(Z.data_tile[2]);
    click(Z.btn_base_exposure);
}
void open_lift_distance() {
    click(Z.number_next);
    click(Z.resin_btn[ZONAL_RESIN_CUSTOM]);
    click(Z.resin_customer_settings_btn);
    click(Z.custom_row[3]);
}
float base() {
    return D.base_exposure;
}
float increment() {
    return D.increment;
}
float zone_three() {
    return D.time_data[2];
}
float lift_distance() {
    return D.resin_printPara[ZONAL_RESIN_CUSTOM].bottomLiftDistance[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZonalKeypadMark,
    ::testing::Values(
        ZonalMarkCase{"EnglishBase", I18N_EN_GB, open_base, "0.80", "1.5", "1.5", "", base, 1.5f},
        ZonalMarkCase{"EnglishBaseRefused", I18N_EN_GB, open_base, "0.80", "150", "150", "0.10-120",
                      base, 0.8f},
        ZonalMarkCase{"GermanBase", I18N_EN_DE, open_base, "0,80", "1.5", "1,5", "", base, 1.5f},
        ZonalMarkCase{"GermanBaseRefused", I18N_EN_DE, open_base, "0,80", "150", "150", "0,10-120",
                      base, 0.8f},
        ZonalMarkCase{"GermanThreeGroupsRefused", I18N_EN_DE, open_base, "0,80", "1.2.3", "1,2,3",
                      "0,10-120", base, 0.8f},
        ZonalMarkCase{"GermanIncrementRefused", I18N_EN_DE, open_increment, "0,20", "11", "11",
                      "0,00-10", increment, 0.2f},
        ZonalMarkCase{"GermanZoneNotAboveThePrevious", I18N_EN_DE, open_zone_three, "1,20", "0.9",
                      "0,9", "> 1,00", zone_three, 1.2f},
        ZonalMarkCase{"FrenchZone", I18N_EN_BE, open_zone_three, "1,20", "1.25", "1,25", "",
                      zone_three, 1.25f},
        ZonalMarkCase{"FrenchLiftDistance", I18N_EN_BE, open_lift_distance, "12,00", "7.5", "7,5",
                      "", lift_distance, 7.5f},
        ZonalMarkCase{"SpanishTwoMarksRefused", I18N_EN_AR, open_lift_distance, "12,00", "7..5",
                      "7,,5", "> 0", lift_distance, 12.0f},
        ZonalMarkCase{"JapaneseBase", I18N_EN_JA, open_base, "0.80", "1.5", "1.5", "", base, 1.5f}),
    CaseName());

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
    to_detail(0);
    click(Z.detail_print_btn);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_PRINTING);
    EXPECT_EQ(g_zonal_exposure_test.load(), 1);
    // The flag is what makes the start record no time-lapse.
    EXPECT_FALSE(print_timelapse_wanted());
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
