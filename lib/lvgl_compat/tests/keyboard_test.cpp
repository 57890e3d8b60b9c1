// Keyboard: typing sequences across the lower, upper and special layouts into a text area,
// OK and close events, user modes with their own maps, the order of the keyboard's own handler
// and the caller's callbacks, and the pop-over flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_disp.h"

namespace {
// Drives an on-screen keyboard with simulated pointer presses and checks the text, the mode and
// the events that result. SetUp builds the library, display, pointer, text area and linked
// keyboard in that order, and lv_deinit ends them after the test. type() hands its key texts to
// tap() one by one, and tap() looks each up in the layout shown at that moment, so one sequence
// can cross layouts when a key such as "ABC" switches the map. Callbacks record into static
// vectors, because a lambda passed as a plain C function pointer cannot capture locals.
class Keyboard : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    lvtest::TestPointer ptr;
    lv_obj_t *ta = nullptr;
    lv_obj_t *kb = nullptr;

    void SetUp() override {
        lv_init();
        disp.init(800, 480);
        ptr.init();
        ta = lv_textarea_create(lv_scr_act());
        lv_obj_set_pos(ta, 0, 0);
        kb = lv_keyboard_create(lv_scr_act());
        lv_keyboard_set_textarea(kb, ta);
        lv_obj_update_layout(lv_scr_act());
    }
    void TearDown() override { lv_deinit(); }

    // Presses and releases the key with this text on the current layout.
    void tap(const char *key) {
        // The cast relies on the keyboard being a button matrix with its own fields after it,
        // which gives access to btn_cnt and button_areas.
        auto *b = reinterpret_cast<lv_btnmatrix_t *>(kb);
        uint16_t id = 0;
        while (id < b->btn_cnt && std::strcmp(lv_btnmatrix_get_btn_text(kb, id), key) != 0) id++;
        // A failed search leaves id equal to btn_cnt. The assertion then returns from tap() only,
        // so type() still goes on to the next key.
        ASSERT_LT(id, b->btn_cnt) << "no key " << key;
        // The button areas must belong to the current map and size before one is read.
        lv_obj_update_layout(kb);
        lv_area_t a = b->button_areas[id];
        // Button areas are relative to the keyboard, so its corner is added to the middle of the
        // key to get a screen point.
        ptr.point = {(lv_coord_t)(kb->coords.x1 + (a.x1 + a.x2) / 2),
                     (lv_coord_t)(kb->coords.y1 + (a.y1 + a.y2) / 2)};
        ptr.pressed = true;
        // Time has to pass in both states, so that the input device reads the press and then the
        // release.
        lvtest::run_ms(30);
        ptr.pressed = false;
        lvtest::run_ms(30);
    }
    void type(std::initializer_list<const char *> keys) {
        for (const char *k : keys) tap(k);
    }
    std::string text() const { return lv_textarea_get_text(ta); }
};

TEST_F(Keyboard, TypesAcrossTheLowerUpperAndSpecialLayouts) {
    EXPECT_EQ(LV_KEYBOARD_MODE_TEXT_LOWER, lv_keyboard_get_mode(kb));
    type({"h", "i", "ABC"});
    EXPECT_EQ(LV_KEYBOARD_MODE_TEXT_UPPER, lv_keyboard_get_mode(kb));
    type({"Q", " ", "1#"});
    EXPECT_EQ(LV_KEYBOARD_MODE_SPECIAL, lv_keyboard_get_mode(kb));
    type({"4", "2", "@", "abc", "z"});
    EXPECT_EQ(LV_KEYBOARD_MODE_TEXT_LOWER, lv_keyboard_get_mode(kb));
    // The layout keys insert nothing: "hi" comes from lower, "Q " from upper, "42@" from special
    // and "z" from lower again.
    EXPECT_EQ("hiQ 42@z", text());
    // Backspace removes the z, two lefts put the cursor between 4 and 2, and x goes in there.
    // Right then steps over the 2, so the line break lands before the @.
    type({LV_SYMBOL_BACKSPACE, LV_SYMBOL_LEFT, LV_SYMBOL_LEFT, "x", LV_SYMBOL_RIGHT,
          LV_SYMBOL_NEW_LINE});
    EXPECT_EQ("hiQ 4x2\n@", text());
}

TEST_F(Keyboard, OkAndCloseSendReadyAndCancelToKeyboardThenTextArea) {
    static std::vector<std::string> log;
    log.clear();
    auto rec = [](lv_event_t *e) {
        // The user data tells the two registrations of this one callback apart.
        const char *who = static_cast<const char *>(lv_event_get_user_data(e));
        if (lv_event_get_code(e) == LV_EVENT_READY) log.push_back(std::string(who) + ":ready");
        if (lv_event_get_code(e) == LV_EVENT_CANCEL) log.push_back(std::string(who) + ":cancel");
    };
    lv_obj_add_event_cb(kb, rec, LV_EVENT_ALL, const_cast<char *>("kb"));
    lv_obj_add_event_cb(ta, rec, LV_EVENT_ALL, const_cast<char *>("ta"));
    type({"a", LV_SYMBOL_OK, LV_SYMBOL_KEYBOARD});
    EXPECT_EQ((std::vector<std::string>{"kb:ready", "ta:ready", "kb:cancel", "ta:cancel"}), log);
    EXPECT_EQ("a", text());
}

TEST_F(Keyboard, NumberLayoutFlipsTheSign) {
    lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_NUMBER);
    type({"1", "2", "+/-"});
    // With no sign in front, the key puts a minus there. The next press turns it into a plus
    // instead of removing it, and the 3 is still appended at the end.
    EXPECT_EQ("-12", text());
    type({"+/-", "3"});
    EXPECT_EQ("+123", text());
}

// "\n" starts a new row and "" ends the map. Neither counts as a button, so the ids run from 0 for
// shift to 4 for "00".
const char *kUserMap[] = {"shift", "a", "Enter", "\n", "  ", "00", ""};
// One entry per button, with none for the row break. The low bits hold the relative width, so
// shift is twice as wide as "a".
const lv_btnmatrix_ctrl_t kUserCtrl[] = {
    LV_BTNMATRIX_CTRL_CLICK_TRIG | LV_BTNMATRIX_CTRL_POPOVER | 2, 1, 1,
    LV_BTNMATRIX_CTRL_POPOVER | 3, 1};

TEST_F(Keyboard, UserModeMapTypesWholeKeyTextsBeforeTheCallersCallbackRuns) {
    static std::vector<std::string> seen;
    seen.clear();
    lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_USER_1, kUserMap, kUserCtrl);
    lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_USER_1);
    lv_obj_add_event_cb(
        kb,
        [](lv_event_t *e) {
            lv_obj_t *k = lv_event_get_target(e);
            const char *key = lv_btnmatrix_get_btn_text(k, lv_btnmatrix_get_selected_btn(k));
            // Pairs the key with the text at that moment: "a|a" instead of "a|" shows that the
            // insertion came first.
            seen.push_back(std::string(key) + "|" +
                           lv_textarea_get_text(lv_keyboard_get_textarea(k)));
        },
        LV_EVENT_VALUE_CHANGED, nullptr);
    type({"a", "  ", "00"});
    EXPECT_EQ("a  00", text());
    EXPECT_EQ((std::vector<std::string>{"a|a", "  |a  ", "00|a  00"}), seen);
    // Pop-overs are off: the flags are stripped, so the shift key only reports on release.
    EXPECT_FALSE(lv_btnmatrix_has_btn_ctrl(kb, 3, LV_BTNMATRIX_CTRL_POPOVER));
    EXPECT_TRUE(lv_btnmatrix_has_btn_ctrl(kb, 0, LV_BTNMATRIX_CTRL_CLICK_TRIG));
    lv_keyboard_set_popovers(kb, true);
    EXPECT_TRUE(lv_btnmatrix_has_btn_ctrl(kb, 3, LV_BTNMATRIX_CTRL_POPOVER));
    EXPECT_TRUE(lv_btnmatrix_get_popovers(kb));
}

TEST_F(Keyboard, KeysDoNothingWithoutATextArea) {
    lv_keyboard_set_textarea(kb, nullptr);
    type({"a", "ABC"});
    // Switching layouts needs no text area, so "ABC" still works while "a" has nowhere to go.
    EXPECT_EQ(LV_KEYBOARD_MODE_TEXT_UPPER, lv_keyboard_get_mode(kb));
    EXPECT_EQ("", text());
}

TEST_F(Keyboard, ThemeApplyRunsForEveryNewObjectWithItsClass) {
    // The program's own theme attaches a handler by class identity, over the default theme.
    static std::vector<const lv_obj_class_t *> classes;
    classes.clear();
    // Static because the display uses the theme until TearDown, after this function has returned.
    static lv_theme_t th;
    th = lv_theme_t{};
    lv_theme_set_parent(
        &th, lv_theme_default_init(disp.disp, lv_color_hex(0x2196F3), lv_color_hex(0xF44336), false,
                                   lv_font_default()));
    lv_theme_set_apply_cb(&th, [](lv_theme_t *, lv_obj_t *obj) {
        classes.push_back(lv_obj_get_class(obj));
        // Matches the exact class only. The local style set here wins over a shadow from the
        // default theme.
        if (lv_obj_check_type(obj, &lv_btn_class)) lv_obj_set_style_shadow_width(obj, 0, 0);
    });
    lv_disp_set_theme(nullptr, &th);
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    lv_obj_t *k2 = lv_keyboard_create(lv_scr_act());
    lv_obj_t *t2 = lv_textarea_create(lv_scr_act());
    ASSERT_GE(classes.size(), 4u);
    EXPECT_EQ(&lv_btn_class, classes[0]);
    EXPECT_EQ(&lv_keyboard_class, classes[1]);
    EXPECT_EQ(&lv_textarea_class, classes[2]);
    EXPECT_EQ(&lv_label_class, classes[3]);  // the text area's own label
    EXPECT_EQ(0, lv_obj_get_style_shadow_width(btn, LV_PART_MAIN));
    EXPECT_TRUE(lv_obj_has_class(k2, &lv_btnmatrix_class));
    (void)t2;
}
}  // namespace
