// On-screen keyboards: typing sequences under the program's key rules, the layouts' key
// indices, the Enter colouring, a WPA2 pass phrase in a password field, the number keyboards and
// their decimal mark.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/ui_fixture.h"
#include "ui/keyboard.h"
#include "ui/lv_i18n.h"

namespace {

// Each test puts a text area on the active screen, builds a keyboard from desc() and plays taps on
// it by sending LVGL events straight to the button matrix, with no touch device. What the keys did
// is then read back from the text area, from the keyboard's mode, or from pressed_keys_, which
// record_key fills when it is passed as the callback. The looks are tested by handing a draw
// descriptor to the keyboard's drawing hook and seeing what it changed. SetUp() must have run
// before desc(), which copies the text area's pointer.
class Keyboard : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        ta_ = lv_textarea_create(lv_scr_act());
    }
    // The initialisers go by position, so their order must match the fields of create_keyboard.
    // The last one is the user data that record_key casts back, so it must stay the address of a
    // vector of strings. NumberKeyboardHasItsOwnEnterButtonForTheCallback computes its expected
    // sizes from the 1000, 300 and 6 given here.
    create_keyboard desc(lv_event_cb_t cb = nullptr) {
        return create_keyboard{
            lv_scr_act(), ta_,           0, 0, 1000, 300, 6, lv_font_default(), LV_ALIGN_BOTTOM_MID,
            cb,           &pressed_keys_};
    }
    // Looks the key up by its exact label in the layout shown now, so "Shift" and "SHIFT" are
    // different keys. Where a label occurs twice, the lower index wins.
    static uint16_t find_key(lv_obj_t *kb, const char *text) {
        for (uint16_t id = 0; id < 64; id++) {
            const char *t = lv_btnmatrix_get_btn_text(kb, id);
            if (t == nullptr) break;
            if (strcmp(t, text) == 0) return id;
        }
        // ADD_FAILURE marks the test as failed but lets it run on. The fatal ASSERT macros can't
        // be used here, because they need a function that returns void.
        ADD_FAILURE() << "no key " << text;
        return LV_BTNMATRIX_BTN_NONE;
    }
    // A tap on a key: the matrix reports the value change on press, or on release for the
    // click-triggered mode keys.
    static void press(lv_obj_t *kb, const char *key) {
        // The selection has to come first: the events sent below carry no touch point, so the
        // matrix takes the selected button as the one pressed. record_key reads the same
        // selection.
        lv_btnmatrix_set_selected_btn(kb, find_key(kb, key));
        lv_event_send(kb, LV_EVENT_PRESSED, nullptr);
        lv_event_send(kb, LV_EVENT_RELEASED, nullptr);
    }
    // Each label is looked up only when its turn comes, after the keys before it have taken
    // effect. A sequence must therefore name keys of the layout it has reached: "A" can be found
    // only after "Shift".
    static void type(lv_obj_t *kb, const std::vector<const char *> &keys) {
        for (const char *k : keys) press(kb, k);
    }
    std::string text() const { return lv_textarea_get_text(ta_); }

    // Works only on a button matrix, since it asks the event's target for its selected button, and
    // needs the user data set up by desc(). The label is copied into a string, so a later change
    // of layout can't alter what was recorded.
    static void record_key(lv_event_t *e) {
        lv_obj_t *kb = lv_event_get_target(e);
        auto *keys = static_cast<std::vector<std::string> *>(lv_event_get_user_data(e));
        keys->push_back(lv_btnmatrix_get_btn_text(kb, lv_btnmatrix_get_selected_btn(kb)));
    }

    lv_obj_t *ta_ = nullptr;
    std::vector<std::string> pressed_keys_;
};

struct TypingCase {
    const char *name;
    std::vector<const char *> keys;
    const char *text;
    int mode_after;
};

class KeyboardTyping : public Keyboard, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(KeyboardTyping, TypesWhatTheKeysSayAndSwitchesLayoutsWithoutTyping) {
    lv_obj_t *kb = lv_Create_Keyboard(desc());
    // The cases' keys are named from the lower-case layout onwards, so another starting layout
    // would make the lookups fail for the wrong reason.
    ASSERT_EQ(lv_keyboard_get_mode(kb), KB_MODE_LOWER);
    type(kb, GetParam().keys);
    EXPECT_EQ(text(), GetParam().text);
    EXPECT_EQ(lv_keyboard_get_mode(kb), GetParam().mode_after);
}

// Each case starts with an empty field and a new keyboard. In DigitsAndSymbolsRoundTrip, "123"
// opens the digits and "1" is typed; "#+=" opens the symbols for "--", "..." and "{"; "123" goes
// back for "0"; "abc" returns to the letters for "z". The four layout keys leave nothing in the
// text, which gives "1--...{0z".
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyboardTyping,
    ::testing::Values(
        TypingCase{
            "ShiftIsNotOneShot", {"a", "Shift", "A", "B", "SHIFT", "a"}, "aABa", KB_MODE_LOWER},
        // The space key keeps its wide label but types one space, in every layout.
        TypingCase{"SpaceTypesOneSpace", {"a", "  ", "b"}, "a b", KB_MODE_LOWER},
        TypingCase{"SpaceInUpperCase", {"Shift", "A", "  ", "B"}, "A B", KB_MODE_UPPER},
        TypingCase{"SpaceInDigits", {"123", "1", "  ", "2"}, "1 2", KB_MODE_DIGITS},
        TypingCase{"SpaceInSymbols", {"123", "#+=", "#", "  ", "%"}, "# %", KB_MODE_SYMBOLS},
        TypingCase{"TwoSpaceKeysTypeTwoSpaces", {"a", "  ", "  ", "b"}, "a  b", KB_MODE_LOWER},
        TypingCase{"EnterTypesNothing", {"a", "Enter"}, "a", KB_MODE_LOWER},
        TypingCase{"BackspaceDeletesBeforeTheCursor",
                   {"a", "b", LV_SYMBOL_BACKSPACE, "c"},
                   "ac",
                   KB_MODE_LOWER},
        TypingCase{"DigitsAndSymbolsRoundTrip",
                   {"123", "1", "#+=", "--", "...", "{", "123", "0", "abc", "z"},
                   "1--...{0z",
                   KB_MODE_LOWER},
        TypingCase{"SymbolsHoldEscapesAndQuotes",
                   {"123", "#+=", "\\", "\"", "_", "~"},
                   "\\\"_~",
                   KB_MODE_SYMBOLS},
        TypingCase{"DigitsLayoutHasTwoFullStops", {"123", ".", "@", "$"}, ".@$", KB_MODE_DIGITS}),
    CaseName());

// A key named by a word reads as "Enter" does, capital first ("Shift", not "shift"); "SHIFT"
// stands for the upper-case layout it is in.
TEST_F(Keyboard, WordKeysBeginWithACapital) {
    lv_obj_t *kb = lv_Create_Keyboard(desc());
    auto expect_capitals = [kb](const char *layout) {
        // The loop ends at the first index without a label, so it covers each layout whatever its
        // number of keys.
        for (uint16_t id = 0; const char *t = lv_btnmatrix_get_btn_text(kb, id); id++) {
            // Single letters are left out by the length, labels such as "123" or the wide space by
            // isalpha. The casts matter because symbol labels start with a UTF-8 byte above 0x7F,
            // which is negative where char is signed and not a valid argument for isalpha.
            if (strlen(t) > 1 && isalpha(static_cast<unsigned char>(t[0]))) {
                EXPECT_TRUE(isupper(static_cast<unsigned char>(t[0]))) << layout << ": " << t;
            }
        }
    };
    expect_capitals("lower case");
    press(kb, "Shift");
    expect_capitals("upper case");
}

TEST_F(Keyboard, EnterReachesTheCallerButNotTheTextArea) {
    lv_obj_t *kb = lv_Create_Keyboard(desc(record_key));
    type(kb, {"x", "Enter"});
    EXPECT_EQ(text(), "x");
    EXPECT_EQ(pressed_keys_, (std::vector<std::string>{"x", "Enter"}));
}

TEST_F(Keyboard, WithoutTextAreaKeysOnlySwitchLayouts) {
    create_keyboard d = desc();
    // Only the keyboard loses its text area. ta_ still exists on the screen, so text() can show
    // that nothing reached it.
    d.ka = nullptr;
    lv_obj_t *kb = lv_Create_Keyboard(d);
    type(kb, {"a", "Shift", "A"});
    EXPECT_EQ(text(), "");
    EXPECT_EQ(lv_keyboard_get_mode(kb), KB_MODE_UPPER);
    EXPECT_EQ(lv_keyboard_get_textarea(kb), nullptr);
}

TEST_F(Keyboard, EnterKeySitsAtItsIndexInEveryLayout) {
    lv_obj_t *kb = lv_Create_Keyboard(desc());
    // The steps build on each other: "123" is pressed in the upper-case layout that "Shift" left,
    // and "#+=" in the digits. Reordering them could ask for a key the current layout doesn't
    // have.
    const std::pair<const char *, uint16_t> steps[] = {{nullptr, KB_ENTER_BTN_LETTERS},
                                                       {"Shift", KB_ENTER_BTN_LETTERS},
                                                       {"123", KB_ENTER_BTN_SIGNS},
                                                       {"#+=", KB_ENTER_BTN_SIGNS}};
    for (auto [key, enter] : steps) {
        if (key) press(kb, key);
        EXPECT_STREQ(lv_btnmatrix_get_btn_text(kb, enter), "Enter")
            << "after " << (key ? key : "start");
    }
}

TEST_F(Keyboard, PasswordFieldTakesAFullWpa2PassPhraseAndShowsBullets) {
    lv_textarea_set_one_line(ta_, true);
    lv_textarea_set_password_mode(ta_, true);
    // By default LVGL shows the newest character in clear for a moment. With no show time the
    // label holds bullets as soon as the last key is typed.
    lv_textarea_set_password_show_time(ta_, 0);
    lv_textarea_set_max_length(ta_, 63);
    lv_obj_t *kb = lv_Create_Keyboard(desc());
    const char *keys[] = {"q", "w", "e", "r", "t", "y", "u", "i", "o"};
    std::string expected;
    // Nine keys repeat, so the 63 characters that fit are seven full rounds, ending with "o" at i
    // = 62. The 64th press is "q" again (63 % 9 = 0), and the full field must drop it.
    for (int i = 0; i < 64; i++) {  // one more than fits
        press(kb, keys[i % 9]);
        if (i < 63) expected += keys[i % 9];
    }
    EXPECT_EQ(text(), expected);
    EXPECT_EQ(text().size(), 63u);
    std::string shown = lv_label_get_text(lv_textarea_get_label(ta_));
    // find_first_not_of takes the bullet's three UTF-8 bytes as a set, so this proves only that no
    // other byte is present. The size check below pins the number: 63 bullets are 189 bytes.
    EXPECT_EQ(shown.find_first_not_of("\xE2\x80\xA2"), std::string::npos) << shown;
    EXPECT_EQ(shown.size(), 63u * 3) << "one bullet per character";
}

// The colour the Enter key is drawn with, found by running the drawing hook as the renderer would.
struct EnterLook {
    uint32_t bg;
    lv_coord_t shadow_width, shadow_spread;
};
// Nothing is drawn: the hook edits the rectangle in place and the result is returned. The grey set
// here stands for a key's normal colour, so getting it back means the hook left the key alone. The
// id may be any key's. label_dsc stays null, so a hook has to cope without it.
EnterLook draw_enter(lv_obj_t *kb, uint16_t id) {
    lv_draw_rect_dsc_t rect;
    lv_draw_rect_dsc_init(&rect);
    rect.bg_color = lv_color_hex(0x525962);
    lv_obj_draw_part_dsc_t part;
    lv_obj_draw_dsc_init(&part, nullptr);
    part.class_p = &lv_btnmatrix_class;
    part.type = LV_BTNMATRIX_DRAW_PART_BTN;
    part.id = id;
    part.rect_dsc = &rect;
    lv_event_send(kb, LV_EVENT_DRAW_PART_BEGIN, &part);
    // lv_color_to32 also fills in the alpha byte, which the mask removes so that the colour
    // compares with a plain RGB number.
    return {lv_color_to32(rect.bg_color) & 0xFFFFFF, rect.shadow_width, rect.shadow_spread};
}

TEST_F(Keyboard, EnterIsOrangeAndDarkerWithShadowOnlyWhilePressed) {
    lv_obj_t *kb = lv_Create_Keyboard(desc());
    EnterLook idle = draw_enter(kb, KB_ENTER_BTN_LETTERS);
    EXPECT_EQ(idle.bg, 0xFF7C3Fu);
    EXPECT_EQ(idle.shadow_width, 0);

    lv_btnmatrix_set_selected_btn(kb, KB_ENTER_BTN_LETTERS);
    // The darker look needs both conditions: the keyboard is pressed and Enter is the selected
    // button. Further down the state stays pressed while the selection moves to key 0, and Enter
    // must be plain orange again.
    lv_obj_add_state(kb, LV_STATE_PRESSED);
    EnterLook pressed = draw_enter(kb, KB_ENTER_BTN_LETTERS);
    EXPECT_EQ(pressed.bg, 0xF05E20u);
    EXPECT_EQ(pressed.shadow_width, 4);
    EXPECT_EQ(pressed.shadow_spread, 2);

    lv_btnmatrix_set_selected_btn(kb, 0);  // another key held
    EXPECT_EQ(draw_enter(kb, KB_ENTER_BTN_LETTERS).bg, 0xFF7C3Fu);
    EXPECT_EQ(draw_enter(kb, 0).bg, 0x525962u) << "other keys keep their colour";

    lv_obj_clear_state(kb, LV_STATE_PRESSED);
    press(kb, "123");
    EXPECT_EQ(draw_enter(kb, KB_ENTER_BTN_SIGNS).bg, 0xFF7C3Fu);
    // The letters' Enter index must lose the orange once the digits are shown, so the hook has to
    // go by the current layout and not by a fixed index.
    EXPECT_EQ(draw_enter(kb, KB_ENTER_BTN_LETTERS).bg, 0x525962u);
    lv_refr_now(disp_);  // the hook also holds up under a real redraw
}

// The font a key's label is drawn with, after the drawing hooks had their say.
const lv_font_t *key_font(lv_obj_t *kb, uint16_t id, const lv_font_t *font) {
    lv_draw_label_dsc_t label;
    lv_draw_label_dsc_init(&label);
    label.font = font;
    lv_obj_draw_part_dsc_t part;
    lv_obj_draw_dsc_init(&part, nullptr);
    part.class_p = &lv_btnmatrix_class;
    part.type = LV_BTNMATRIX_DRAW_PART_BTN;
    part.id = id;
    part.label_dsc = &label;
    lv_event_send(kb, LV_EVENT_DRAW_PART_BEGIN, &part);
    return label.font;
}

// A key font without the symbols, as the UI's fonts below 48 px are.
bool no_glyph(const lv_font_t *, lv_font_glyph_dsc_t *, uint32_t, uint32_t) {
    return false;
}

TEST_F(Keyboard, BackspaceBorrowsTheSymbolFontOnlyWhenTheKeyFontLacksIt) {
    lv_font_t plain = *lv_font_default();
    plain.get_glyph_dsc = no_glyph;
    // The copy leaves the shared default font untouched. Without clearing the fallback, LVGL could
    // still find the symbol through the next font in the chain, and the key font would not count
    // as lacking it.
    plain.fallback = nullptr;
    lv_obj_t *kb = lv_Create_Keyboard(desc());
    uint16_t bs = find_key(kb, LV_SYMBOL_BACKSPACE);
    EXPECT_EQ(key_font(kb, bs, &plain), &lv_font_montserrat_48);
    // The plain font has no glyph for "q" either, so this shows that borrowing is tied to the
    // symbol key and not to just any missing glyph.
    EXPECT_EQ(key_font(kb, find_key(kb, "q"), &plain), &plain) << "letters keep the key font";
    EXPECT_EQ(key_font(kb, bs, &lv_font_montserrat_14), &lv_font_montserrat_14)
        << "a font with the symbol keeps it";

    lv_obj_t *num = lv_Create_number_Keyboard(desc(), KB_NUMBER_INT);
    EXPECT_EQ(key_font(num, find_key(num, LV_SYMBOL_BACKSPACE), &plain), &lv_font_montserrat_48);
}

struct NumberCase {
    const char *name;
    int type;
    std::vector<const char *> keys;
    const char *text;
};

class NumberKeyboard : public Keyboard, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberKeyboard, TypesDigitsAndItsFirstKeyWithoutSwitchingModes) {
    lv_obj_t *kb = lv_Create_number_Keyboard(desc(), GetParam().type);
    type(kb, GetParam().keys);
    EXPECT_EQ(text(), GetParam().text);
    EXPECT_EQ(lv_keyboard_get_mode(kb), LV_KEYBOARD_MODE_TEXT_LOWER);
}

INSTANTIATE_TEST_SUITE_P(
    Types, NumberKeyboard,
    ::testing::Values(
        NumberCase{"Integer", KB_NUMBER_INT, {"1", "00", "5"}, "1005"},
        NumberCase{"Float", KB_NUMBER_FLOAT, {"2", ".", "5", "9", LV_SYMBOL_BACKSPACE}, "2.5"}),
    CaseName());

struct MarkKeyCase {
    const char *name;
    int language;
    const char *mark;
};

class DecimalMarkKey : public Keyboard, public ::testing::WithParamInterface<MarkKeyCase> {
  protected:
    void SetUp() override {
        Keyboard::SetUp();
        Config.language = GetParam().language;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    }
    void TearDown() override {
        // The locale is global and outlives the fixture. Left at a language with a comma, it would
        // take away the "." key that the Float case looks up.
        lv_i18n_set_locale("en-GB");
        Keyboard::TearDown();
    }
};

// The decimal keyboard's mark key reads and types the mark of the language shown, and a field
// given the keyboard's characters takes it.
TEST_P(DecimalMarkKey, ReadsAndTypesTheLanguagesMark) {
    const MarkKeyCase &c = GetParam();
    lv_obj_t *kb = lv_Create_number_Keyboard(desc(), KB_NUMBER_FLOAT);
    EXPECT_STREQ(lv_btnmatrix_get_btn_text(kb, 0), c.mark);
    EXPECT_EQ(std::string(kb_decimal_chars()), std::string("0123456789") + c.mark);
    // The field now drops characters outside this list, so a list without the language's mark
    // would leave "25". LVGL keeps the pointer and not a copy, so the string must stay valid while
    // the field is in use.
    lv_textarea_set_accepted_chars(ta_, kb_decimal_chars());
    type(kb, {"2", c.mark, "5"});
    EXPECT_EQ(text(), std::string("2") + c.mark + "5");
}

INSTANTIATE_TEST_SUITE_P(Languages, DecimalMarkKey,
                         ::testing::Values(MarkKeyCase{"English", I18N_EN_GB, "."},
                                           MarkKeyCase{"German", I18N_EN_DE, ","},
                                           MarkKeyCase{"French", I18N_EN_BE, ","},
                                           MarkKeyCase{"Italian", I18N_EN_LD, ","},
                                           MarkKeyCase{"Japanese", I18N_EN_JA, "."},
                                           MarkKeyCase{"Korean", I18N_EN_IS, "."}),
                         CaseName());

TEST_F(Keyboard, NumberKeyboardHasItsOwnEnterButtonForTheCallback) {
    lv_obj_t *kb = lv_Create_number_Keyboard(desc(record_key), KB_NUMBER_INT);
    EXPECT_STREQ(lv_btnmatrix_get_btn_text(kb, 0), "00");
    press(kb, "7");
    EXPECT_TRUE(pressed_keys_.empty()) << "keys do not reach the callback";
    lv_obj_t *enter = kb_number_enter_btn(kb);
    ASSERT_NE(enter, nullptr);
    // LVGL works out sizes lazily, so they are read only after a forced layout. The width expected
    // below is 1000 / 7 = 142 in whole numbers, less 6, which is 136.
    lv_obj_update_layout(kb);
    EXPECT_EQ(lv_obj_get_width(enter), 1000 / 7 - 6);
    EXPECT_EQ(lv_obj_get_height(enter), 300);
    EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(enter, 0)), "Enter");

    std::vector<std::string> *seen = &pressed_keys_;
    // record_key asks its target for a selected matrix key, but this target is the Enter button
    // with a label in it. It is swapped for a callback that only notes the press. That lambda
    // captures nothing, as LVGL takes a plain function pointer, and so gets the vector as user
    // data.
    lv_obj_remove_event_cb(enter, record_key);
    lv_obj_add_event_cb(
        enter,
        [](lv_event_t *e) {
            static_cast<std::vector<std::string> *>(lv_event_get_user_data(e))
                ->push_back("Enter button");
        },
        LV_EVENT_PRESSED, seen);
    lv_event_send(enter, LV_EVENT_PRESSED, nullptr);
    EXPECT_EQ(pressed_keys_, std::vector<std::string>{"Enter button"});
    EXPECT_EQ(text(), "7");
    EXPECT_EQ(kb_number_enter_btn(ta_), nullptr);
}

TEST_F(Keyboard, HiddenNumberKeysLeaveRoomAndPopOversAreOff) {
    lv_obj_t *kb = lv_Create_number_Keyboard(desc(), KB_NUMBER_FLOAT);
    // LVGL keeps the cell of a hidden button, so its neighbours don't spread into the space.
    EXPECT_TRUE(lv_btnmatrix_has_btn_ctrl(kb, 6, LV_BTNMATRIX_CTRL_HIDDEN));
    EXPECT_TRUE(lv_btnmatrix_has_btn_ctrl(kb, 13, LV_BTNMATRIX_CTRL_HIDDEN));
    EXPECT_FALSE(lv_btnmatrix_has_btn_ctrl(kb, 1, LV_BTNMATRIX_CTRL_POPOVER));
}

}  // namespace
