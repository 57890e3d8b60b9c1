// The vat cleaning screen without a cleaning: its first state, the time slider with its minus
// and plus buttons at the ends, the entry from the home page and the way back, the record
// cleared with the screen, and a worker that cannot be started giving Start and the printer
// back.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/log.h"
#include "calibration/vat_cleaning.h"
#include "core/ui_thread.h"
#include "printing/sent_frames.h"
#include "printing/ui_mainpage.h"
#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/lv_i18n.h"
#include "ui/screen_registry.h"

namespace {

// Runs the screen without board or FPGA simulators. Starting the worker goes through the global
// vat_cleaning_thread_create, which a test may replace to make the start fail.
class VatCleaning : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        log_reset();
        Config.language = I18N_EN_GB;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        ui_screen_register(SCREEN_VAT_CLEANING, setup_scr_screen_Vat_Cleaning,
                           &g_ui_vat_cleaning.screen);
        // Set here and again in TearDown, because the hook is global: a replacement left by one
        // test would otherwise decide how Start behaves in the next.
        vat_cleaning_thread_create = vat_cleaning_worker_create;
    }
    void TearDown() override {
        vat_cleaning_thread_create = vat_cleaning_worker_create;
        UiFixture::TearDown();
        // The record is global too. Clearing it keeps widget pointers of this test's screen from
        // reaching the next test.
        g_ui_vat_cleaning = ui_vat_cleaning_t{};
    }
    static void open() {
        ui_LoadScreen(SCREEN_VAT_CLEANING, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    // The ASSERT leaves only this helper: on a null or deleted object the test is marked failed
    // and no event is sent, but the calling test runs on.
    static void click(lv_obj_t *o) {
        ASSERT_TRUE(o && lv_obj_is_valid(o));
        lv_event_send(o, LV_EVENT_CLICKED, nullptr);
    }
    static lv_obj_t *slider() { return g_ui_vat_cleaning.screen_Vat_Cleaning_slider_1; }
    static std::string value_label() {
        return lv_label_get_text(g_ui_vat_cleaning.screen_Vat_Cleaning_label_value);
    }
    static bool disabled(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_DISABLED); }
    // Gives an empty string while there is no log file, so a search in it simply finds nothing.
    std::string log() const {
        return root_.exists("/tmp/logs/app.log") ? root_.read("/tmp/logs/app.log") : "";
    }
};

TEST_F(VatCleaning, OpensAtTwentySecondsWithStartReadyAndTheOverlayHidden) {
    open();
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    ASSERT_EQ(ui_get_current_screen_id(), SCREEN_VAT_CLEANING);
    EXPECT_EQ(lv_slider_get_min_value(slider()), 10);
    EXPECT_EQ(lv_slider_get_max_value(slider()), 60);
    EXPECT_EQ(lv_slider_get_value(slider()), 20);
    EXPECT_EQ(value_label(), "20 s");
    EXPECT_STREQ(lv_label_get_text(u.screen_Vat_Cleaning_label_min), "10 s");
    EXPECT_STREQ(lv_label_get_text(u.screen_Vat_Cleaning_label_max), "60 s");
    EXPECT_TRUE(lv_obj_has_flag(u.vat_cleaning_btn_start, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_TRUE(lv_obj_has_flag(u.vat_cleaning_ing_main, LV_OBJ_FLAG_HIDDEN));
    EXPECT_STREQ(lv_label_get_text(u.vat_cleaning_ing_label_time), "5");
    // 20 lies inside the range 10 to 60, so neither end has been reached and both buttons are
    // usable.
    EXPECT_FALSE(disabled(u.screen_Vat_Cleaning_btn_1));
    EXPECT_FALSE(disabled(u.screen_Vat_Cleaning_btn_2));
}

struct SliderCase {
    const char *name;
    int start;                 // set through the slider itself
    std::vector<char> clicks;  // '-' minus, '+' plus
    int value;
    bool minus_disabled, plus_disabled;
};

class VatCleaningSlider : public VatCleaning, public ::testing::WithParamInterface<SliderCase> {};

// The rows sit on both ends, one step inside them and in the middle. For example 11 with one minus
// gives 10 and disables minus, while 60 with one minus gives 59 and leaves both enabled. The rows
// that click past an end need the value to stay there.
const SliderCase kSlider[] = {
    {"TenDisablesMinus", 10, {}, 10, true, false},
    {"SixtyDisablesPlus", 60, {}, 60, false, true},
    {"ElevenAndOneMinusDisablesMinus", 11, {'-'}, 10, true, false},
    {"MinusAtTenOnlyKeepsMinusDisabled", 10, {'-', '-'}, 10, true, false},
    {"FiftyNineAndOnePlusDisablesPlus", 59, {'+'}, 60, false, true},
    {"PlusAtTheTopStaysAtSixty", 60, {'+'}, 60, false, true},
    {"MinusFromTheTopEnablesPlus", 60, {'-'}, 59, false, false},
    {"PlusFromTheBottomEnablesMinus", 10, {'+'}, 11, false, false},
    {"TwentyPlusTwice", 20, {'+', '+'}, 22, false, false},
};

}  // namespace

TEST_P(VatCleaningSlider, ButtonsAndLabelFollowTheValue) {
    const SliderCase &c = GetParam();
    open();
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_slider_set_value(slider(), c.start, LV_ANIM_OFF);
    // LVGL does not send this event when code sets the value, so it is sent by hand to make the
    // label and buttons follow.
    lv_event_send(slider(), LV_EVENT_VALUE_CHANGED, nullptr);
    // lv_event_send reaches a disabled button as well, so at 10 or 60 the disabled state alone
    // does not stop the click from being handled.
    for (char k : c.clicks)
        click(k == '-' ? u.screen_Vat_Cleaning_btn_1 : u.screen_Vat_Cleaning_btn_2);
    run_ms(600);
    EXPECT_EQ(lv_slider_get_value(slider()), c.value);
    EXPECT_EQ(value_label(), std::to_string(c.value) + " s");
    EXPECT_EQ(disabled(u.screen_Vat_Cleaning_btn_1), c.minus_disabled);
    // LVGL keeps states per object, so the image is checked apart from its button.
    EXPECT_EQ(disabled(u.screen_Vat_Cleaning_img_1), c.minus_disabled);
    EXPECT_EQ(disabled(u.screen_Vat_Cleaning_btn_2), c.plus_disabled);
    EXPECT_EQ(disabled(u.screen_Vat_Cleaning_img_2), c.plus_disabled);
}

INSTANTIATE_TEST_SUITE_P(Cases, VatCleaningSlider, ::testing::ValuesIn(kSlider), CaseName());

// The value rides above the knob wherever the knob is drawn.
TEST_F(VatCleaning, TheValueLabelFollowsTheKnob) {
    open();
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    lv_coord_t xs[2];
    int i = 0;
    for (int v : {10, 60}) {
        lv_slider_set_value(slider(), v, LV_ANIM_OFF);
        lv_event_send(slider(), LV_EVENT_VALUE_CHANGED, nullptr);
        lv_obj_invalidate(u.screen);
        // The label is placed when the knob is drawn, so a redraw is forced before its position is
        // read. The layout update then brings the coordinates up to date.
        lv_refr_now(nullptr);
        lv_obj_update_layout(u.screen);
        xs[i++] = lv_obj_get_x(u.screen_Vat_Cleaning_label_value);
    }
    lv_area_t track;
    lv_obj_get_coords(slider(), &track);
    // Going from 10 to 60 must move the label by more than nine tenths of the track: with a track
    // 400 pixels across, by more than 360.
    EXPECT_GT(xs[1] - xs[0], (track.x2 - track.x1) * 9 / 10);
}

TEST_F(VatCleaning, TheHomeTileOpensItOverTheHomePageAndBackLeavesIt) {
    lv_obj_t *home = lv_scr_act();
    // The tile is put into the record before the entry is registered, as the registration takes no
    // argument.
    g_ui_mainpage.screen_tool_btn_vat_clean = lv_btn_create(home);
    ui_vat_cleaning_entry_register();
    click(g_ui_mainpage.screen_tool_btn_vat_clean);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_VAT_CLEANING);
    // Opening from the home page must keep that page alive, since Back returns to it.
    EXPECT_TRUE(lv_obj_is_valid(home));
    click(g_ui_vat_cleaning.screen_Vat_Cleaning_imgbtn_4);
    run_ms(20);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    // The screen left was deleted and its record with it.
    EXPECT_EQ(g_ui_vat_cleaning.screen, nullptr);
    EXPECT_EQ(g_ui_vat_cleaning.vat_cleaning_btn_start, nullptr);
    // The tile belongs to this test's screen, so its pointer must not stay in the global record.
    g_ui_mainpage = ui_mainpage_t{};
}

TEST_F(VatCleaning, AWorkerThatCannotStartGivesStartBackAndIsLogged) {
    open();
    SentFrames frames;
    // Returns an error number as pthread_create does and never runs the worker function, so the
    // results can be checked right after the click.
    vat_cleaning_thread_create = [](void *(*)(void *), void *) { return EAGAIN; };
    ui_vat_cleaning_t &u = g_ui_vat_cleaning;
    click(u.vat_cleaning_btn_start);
    EXPECT_TRUE(lv_obj_has_flag(u.vat_cleaning_btn_start, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_TRUE(lv_obj_has_flag(u.vat_cleaning_ing_main, LV_OBJ_FLAG_HIDDEN));
    // Neither on nor off may be sent: a run that never began has nothing to put back.
    EXPECT_TRUE(SentFrames::of(CH_MCU, 0x71, 0x02).empty());  // no UV command at all
    EXPECT_EQ(hw_owner_holder(), HW_NONE) << "the printer left held";
    EXPECT_NE(log().find("[ tankclean ] thread create failed"), std::string::npos) << log();
}
