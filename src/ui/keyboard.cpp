// On-screen keyboards (see the header). The text layouts live in the widget's user modes; the
// widget's own handler is swapped for the program's rules, under which mode keys only switch
// layouts and "Enter" is left to the caller.
#include "ui/keyboard.h"

#include <cstring>

#include "ui/lv_i18n.h"
#include "ui/shared_styles.h"  // ui_button_font
#include "ui/value_text.h"     // ui_decimal_mark

namespace {

constexpr lv_btnmatrix_ctrl_t P = LV_BTNMATRIX_CTRL_POPOVER;
// Mode keys fire on release and don't repeat: acting on the press would swap the layout under a
// finger still down, and a long press would go on sending the key.
constexpr lv_btnmatrix_ctrl_t MODE_KEY =
    LV_BTNMATRIX_CTRL_CLICK_TRIG | LV_BTNMATRIX_CTRL_NO_REPEAT | P;
// Takes room in its row but is neither drawn nor pressable, so its " " label never reaches the
// text area. The low three bits of a control value are the key's relative width, 1 to 7, here 1.
constexpr lv_btnmatrix_ctrl_t SPACER = LV_BTNMATRIX_CTRL_HIDDEN | P | 1;
// The space key keeps its two-blank label but types one space, so a pass phrase or a name
// with a blank comes out as typed.
constexpr const char *SPACE_KEY = "  ";
constexpr const char *SPACE_TEXT = " ";

// "\n" ends a row and "" ends the map; neither counts as a button. The labels double as commands:
// kb_key_event_cb compares them as strings, so renaming "Shift", "123" or "Enter" here changes
// what the key does. The widget keeps a pointer to the map, not a copy, so the array has to
// outlive the keyboards.
const char *kb_map_lower[] = {"q",  "w",   "e",       "r",     "t", "y", "u",  "i",
                              "o",  "p",   "\n",      " ",     "a", "s", "d",  "f",
                              "g",  "h",   "j",       "k",     "l", " ", "\n", "Shift",
                              "z",  "x",   "c",       "v",     "b", "n", "m",  LV_SYMBOL_BACKSPACE,
                              "\n", "123", SPACE_KEY, "Enter", ""};
// Same key positions as the lower-case map, since both use kb_ctrl_letters and one Enter index.
// The capitals in "SHIFT" tell the way back to lower case from the way up.
const char *kb_map_upper[] = {"Q",  "W",   "E",       "R",     "T", "Y", "U",  "I",
                              "O",  "P",   "\n",      " ",     "A", "S", "D",  "F",
                              "G",  "H",   "J",       "K",     "L", " ", "\n", "SHIFT",
                              "Z",  "X",   "C",       "V",     "B", "N", "M",  LV_SYMBOL_BACKSPACE,
                              "\n", "123", SPACE_KEY, "Enter", ""};
// Keys with several characters, such as "--" and "...", type their whole label.
const char *kb_map_symbols[] = {
    "[",  "]",   "{",       "}",     "#", "%",   "^", "*",  "+", "=",
    "\n", "_",   "-",       "\\",    "|", "(",   ")", "\"", "@", "&",
    "~",  "\n",  "123",     "--",    ",", "...", "?", "!",  "'", LV_SYMBOL_BACKSPACE,
    "\n", "abc", SPACE_KEY, "Enter", ""};
const char *kb_map_digits[] = {
    "1",  "2",   "3",       "4",     "5", "6", "7", "8", "9", "0",
    "\n", "-",   "/",       ":",     ";", "(", ")", "$", "@", "<",
    ">",  "\n",  "#+=",     ".",     ",", "'", "?", "!", ".", LV_SYMBOL_BACKSPACE,
    "\n", "abc", SPACE_KEY, "Enter", ""};

// One entry per button, 33 in all, in map order without the "\n" marks: rows of 10, 11, 9 and 3.
// Widths count within their row: the second row adds up to 1 + 9 * 3 + 1 = 29, so a letter there
// gets 3/29 of the width, close to the 1/10 it gets in the first row.
const lv_btnmatrix_ctrl_t kb_ctrl_letters[] = {
    P | 1, P | 1, P | 1, P | 1, P | 1, P | 1, P | 1, P | 1, P | 1,        P | 1,  SPACER,
    P | 3, P | 3, P | 3, P | 3, P | 3, P | 3, P | 3, P | 3, P | 3,        SPACER, MODE_KEY | 6,
    P | 4, P | 4, P | 4, P | 4, P | 4, P | 4, P | 4, P | 6, MODE_KEY | 1, P | 5,  P | 1};
// Shared by the symbol and digit maps, which both have 31 buttons in rows of 10, 10, 8 and 3. A
// key added to one map needs its entry here and the same place in the other map.
const lv_btnmatrix_ctrl_t kb_ctrl_signs[] = {
    P | 1, P | 1, P | 1, P | 1, P | 1, P | 1, P | 1,        P | 1, P | 1, P | 1,        P | 1,
    P | 1, P | 1, P | 1, P | 1, P | 1, P | 1, P | 1,        P | 1, P | 1, MODE_KEY | 3, P | 2,
    P | 2, P | 2, P | 2, P | 2, P | 2, P | 5, MODE_KEY | 1, P | 5, P | 1};

// Two rows of seven. The last key of each is a hidden blank that keeps the seventh column free for
// the Enter button number_enter_btn lays over it.
const char *kb_map_int[] = {"00", "0", "1", "2", "3", "4", " ",
                            "\n", "5", "6", "7", "8", "9", LV_SYMBOL_BACKSPACE,
                            " ",  ""};
// The decimal keyboard's first key types the language's mark.
const char *kb_map_float_point[] = {
    ".", "0", "1", "2", "3", "4", " ", "\n", "5", "6", "7", "8", "9", LV_SYMBOL_BACKSPACE, " ", ""};
const char *kb_map_float_comma[] = {
    ",", "0", "1", "2", "3", "4", " ", "\n", "5", "6", "7", "8", "9", LV_SYMBOL_BACKSPACE, " ", ""};

// Enter acts as the finger comes down and its handler closes the keyboard: the rest of that
// touch must not land on whatever the screen shows there once the keyboard is gone.
void enter_takes_the_touch(lv_event_t *) {
    // There is no active input device when the event was not raised by one; then there is no touch
    // to swallow.
    if (lv_indev_t *indev = lv_indev_get_act()) lv_indev_wait_release(indev);
}
// For the text keyboards, where Enter is a key of the map: the press event comes for the whole
// widget, so the selected key's label decides. The widget has already set the selection when this
// runs.
void enter_key_takes_the_touch(lv_event_t *e) {
    lv_obj_t *kb = lv_event_get_target(e);
    uint16_t id = lv_btnmatrix_get_selected_btn(kb);
    const char *t = id == LV_BTNMATRIX_BTN_NONE ? nullptr : lv_btnmatrix_get_btn_text(kb, id);
    if (t && strcmp(t, "Enter") == 0) enter_takes_the_touch(e);
}

bool comma_mark() {
    return strcmp(ui_decimal_mark(), ",") == 0;
}
constexpr lv_btnmatrix_ctrl_t NUM_HIDDEN = LV_BTNMATRIX_CTRL_HIDDEN | 1;
const lv_btnmatrix_ctrl_t kb_ctrl_int[] = {P | 1, P | 1, P | 1, P | 1, P | 1, P | 1, NUM_HIDDEN,
                                           P | 1, P | 1, P | 1, P | 1, P | 1, P | 1, NUM_HIDDEN};
// The decimal maps differ from the integer map in the first label alone, so the same 14 entries
// fit.
const lv_btnmatrix_ctrl_t *const kb_ctrl_float = kb_ctrl_int;
constexpr size_t NUM_KEYS = sizeof kb_ctrl_int / sizeof kb_ctrl_int[0];

// The widget keeps pop-overs off, so the applied control map is a copy without the flag (the
// text modes get theirs stripped by the widget itself).
const lv_btnmatrix_ctrl_t *without_popovers(const lv_btnmatrix_ctrl_t *ctrl) {
    // One buffer can serve all number keyboards because lv_btnmatrix_set_ctrl_map copies the
    // entries into the widget.
    static lv_btnmatrix_ctrl_t stripped[NUM_KEYS];
    for (size_t i = 0; i < NUM_KEYS; i++) stripped[i] = ctrl[i] & ~LV_BTNMATRIX_CTRL_POPOVER;
    return stripped;
}

const lv_color_t KEY_BG = lv_color_hex(0x525962);
const lv_color_t KEY_PRESSED_BG = lv_color_hex(0x424851);
const lv_color_t ENTER_BG = lv_color_hex(0xFF7C3F);
const lv_color_t ENTER_PRESSED_BG = lv_color_hex(0xF05E20);

void install_user_maps(lv_obj_t *kb) {
    // LVGL holds one map table per mode for all keyboards together, so this sets the layouts for
    // each of them, not just for `kb`.
    lv_keyboard_set_map(kb, KB_MODE_LOWER, kb_map_lower, kb_ctrl_letters);
    lv_keyboard_set_map(kb, KB_MODE_UPPER, kb_map_upper, kb_ctrl_letters);
    lv_keyboard_set_map(kb, KB_MODE_SYMBOLS, kb_map_symbols, kb_ctrl_signs);
    lv_keyboard_set_map(kb, KB_MODE_DIGITS, kb_map_digits, kb_ctrl_signs);
}

// An unknown mode falls back to the lower-case letters, whereas switch_mode would pair it with the
// control map of the signs; only the four modes above belong here.
const char *const *user_map(lv_keyboard_mode_t mode) {
    switch (mode) {
        case KB_MODE_UPPER:
            return kb_map_upper;
        case KB_MODE_SYMBOLS:
            return kb_map_symbols;
        case KB_MODE_DIGITS:
            return kb_map_digits;
        default:
            return kb_map_lower;
    }
}

// Switches to `mode` when not in it and re-applies that mode's maps.
void switch_mode(lv_obj_t *kb, lv_keyboard_mode_t mode) {
    // The mode has to change first: lv_keyboard_set_map redraws the keyboard from the table of the
    // mode it is in.
    if (lv_keyboard_get_mode(kb) != mode) lv_keyboard_set_mode(kb, mode);
    bool letters = mode == KB_MODE_LOWER || mode == KB_MODE_UPPER;
    lv_keyboard_set_map(kb, mode, const_cast<const char **>(user_map(mode)),
                        letters ? kb_ctrl_letters : kb_ctrl_signs);
}

// The keyboard from its create-time values: size, place, key look, gaps, text area.
lv_obj_t *keyboard_base(const create_keyboard &d) {
    lv_obj_t *kb = lv_keyboard_create(d.obj);
    // With the widget's own handler still attached, a key press would be handled twice, once by
    // LVGL's rules and once by kb_key_event_cb.
    lv_obj_remove_event_cb(kb, lv_keyboard_def_event_cb);
    lv_obj_add_event_cb(kb, kb_key_event_cb, LV_EVENT_VALUE_CHANGED, nullptr);
    return kb;
}

void keyboard_look(lv_obj_t *kb, const create_keyboard &d) {
    lv_obj_set_size(kb, d.w, d.h);
    lv_obj_align(kb, (lv_align_t)d.align, d.x, d.y);
    lv_obj_set_style_bg_color(kb, KEY_BG, LV_PART_ITEMS | LV_STATE_DEFAULT);
    lv_obj_set_style_bg_opa(kb, LV_OPA_COVER, LV_PART_ITEMS | LV_STATE_DEFAULT);
    // Without a font the keys keep the one they inherit or get from the theme.
    if (d.fon) lv_obj_set_style_text_font(kb, d.fon, LV_PART_ITEMS | LV_STATE_DEFAULT);
    lv_obj_set_style_text_color(kb, lv_color_white(), LV_PART_ITEMS | LV_STATE_DEFAULT);
    lv_obj_set_style_text_opa(kb, LV_OPA_COVER, LV_PART_ITEMS | LV_STATE_DEFAULT);
    lv_obj_set_style_bg_color(kb, KEY_PRESSED_BG, LV_PART_ITEMS | LV_STATE_PRESSED);
    // The gaps between the keys let the screen behind show through.
    lv_obj_set_style_bg_opa(kb, LV_OPA_TRANSP, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_pad_row(kb, d.space, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_pad_column(kb, d.space, LV_PART_MAIN | LV_STATE_DEFAULT);
    if (d.ka) lv_keyboard_set_textarea(kb, d.ka);
}

// Covers the hidden seventh column over both rows. With a width of 700 and a gap of 10 the button
// is 700 / 7 - 10 = 90 px wide, next to matrix columns of about (700 - 6 * 10) / 7 = 91 px.
lv_obj_t *number_enter_btn(lv_obj_t *kb, const create_keyboard &d) {
    lv_obj_t *btn = lv_btn_create(kb);
    lv_obj_set_size(btn, d.w / 7 - d.space, lv_pct(100));
    lv_obj_align(btn, LV_ALIGN_BOTTOM_RIGHT, 0, 0);
    lv_obj_clear_flag(btn, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_bg_color(btn, ENTER_BG, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_bg_opa(btn, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_bg_color(btn, ENTER_PRESSED_BG, LV_PART_MAIN | LV_STATE_PRESSED);
    lv_obj_set_style_border_color(btn, lv_color_black(), LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_border_opa(btn, LV_OPA_TRANSP, LV_PART_MAIN | LV_STATE_DEFAULT);
    // The confirm button speaks the screen's language, as the keypad's other buttons do (the
    // text keyboards' "Enter" is a key of their map, which their callers look for by name).
    const char *enter = lv_i18n_get_text("Enter");
    lv_obj_t *label = lv_label_create(btn);
    lv_label_set_text(label, enter);
    lv_obj_center(label);
    // The font is chosen for the button's width less 32 px, 16 on either side of the centred
    // label: 58 px for the 90 px button.
    if (d.fon)
        lv_obj_set_style_text_font(label,
                                   ui_button_font(enter, lv_coord_t(d.w / 7 - d.space - 32), d.fon),
                                   LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_text_color(label, lv_color_white(), LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_text_opa(label, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_DEFAULT);
    // Callbacks run in the order they were added, so the touch is swallowed before the caller's
    // handler can delete the keyboard.
    lv_obj_add_event_cb(btn, enter_takes_the_touch, LV_EVENT_PRESSED, nullptr);
    if (d.event) lv_obj_add_event_cb(btn, d.event, LV_EVENT_PRESSED, d.userdate);
    return btn;
}

}  // namespace

// Gives the field the look of focus and puts the cursor at the end of its text. Just the state
// flag is set: no focus event goes out, and a field marked earlier keeps its mark.
void kb_textarea_focus(lv_obj_t *ta) {
    if (!ta) return;
    lv_obj_set_style_bg_color(ta, lv_color_white(), LV_PART_CURSOR);
    lv_obj_set_style_bg_opa(ta, 127, LV_PART_CURSOR);
    lv_obj_add_state(ta, LV_STATE_FOCUSED);
    lv_textarea_set_cursor_pos(ta, LV_TEXTAREA_CURSOR_LAST);
}

void kb_key_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_VALUE_CHANGED) return;
    lv_obj_t *kb = lv_event_get_target(e);
    uint16_t id = lv_btnmatrix_get_selected_btn(kb);
    if (id == LV_BTNMATRIX_BTN_NONE) return;
    const char *t = lv_btnmatrix_get_btn_text(kb, id);
    if (t == nullptr) return;

    // Mode keys come before the text area check, so the layouts also switch on a keyboard with no
    // field attached. Upper case stays on until "SHIFT" is pressed; typing a letter does not end
    // it.
    if (strcmp(t, "abc") == 0 || strcmp(t, "SHIFT") == 0) return switch_mode(kb, KB_MODE_LOWER);
    if (strcmp(t, "Shift") == 0) return switch_mode(kb, KB_MODE_UPPER);
    if (strcmp(t, "123") == 0) return switch_mode(kb, KB_MODE_DIGITS);
    if (strcmp(t, "#+=") == 0) return switch_mode(kb, KB_MODE_SYMBOLS);

    lv_obj_t *ta = lv_keyboard_get_textarea(kb);
    // Enter types nothing here; the caller's own press handler acts on it.
    if (ta == nullptr || strcmp(t, "Enter") == 0) return;
    if (strcmp(t, LV_SYMBOL_BACKSPACE) == 0) {
        lv_textarea_del_char(ta);
        return;
    }
    // The whole label goes in, so "00" adds two zeros; the space key alone is translated, from two
    // blanks to one.
    lv_textarea_add_text(ta, strcmp(t, SPACE_KEY) == 0 ? SPACE_TEXT : t);
}

// Only the 48 px fonts end in the built-in symbol font; a smaller key font would draw the
// backspace key empty, so that one key borrows the symbol font.
void kb_backspace_draw_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DRAW_PART_BEGIN) return;
    lv_obj_draw_part_dsc_t *dsc = lv_event_get_draw_part_dsc(e);
    if (dsc == nullptr || dsc->class_p != &lv_btnmatrix_class ||
        dsc->type != LV_BTNMATRIX_DRAW_PART_BTN || !dsc->label_dsc || !dsc->label_dsc->font)
        return;
    lv_obj_t *kb = lv_event_get_target(e);
    const char *t = lv_btnmatrix_get_btn_text(kb, uint16_t(dsc->id));
    if (!t || strcmp(t, LV_SYMBOL_BACKSPACE) != 0) return;
    // The draw event gives just the label's font, so the symbol is decoded to its code point and
    // looked up there. A failed lookup, a placeholder box and a glyph without a font all count as
    // missing.
    uint32_t letter = _lv_txt_encoded_next(t, nullptr);
    lv_font_glyph_dsc_t g;
    if (!lv_font_get_glyph_dsc(dsc->label_dsc->font, &g, letter, 0) || g.is_placeholder ||
        !g.resolved_font)
        dsc->label_dsc->font = &lv_font_montserrat_48;
}

void kb_enter_draw_event_cb(lv_event_t *e) {
    if (lv_event_get_code(e) != LV_EVENT_DRAW_PART_BEGIN) return;
    lv_obj_draw_part_dsc_t *dsc = lv_event_get_draw_part_dsc(e);
    if (dsc == nullptr || dsc->class_p != &lv_btnmatrix_class ||
        dsc->type != LV_BTNMATRIX_DRAW_PART_BTN || dsc->rect_dsc == nullptr)
        return;
    lv_obj_t *kb = lv_event_get_target(e);
    lv_keyboard_mode_t mode = lv_keyboard_get_mode(kb);
    // Button ids start at 0 and skip the row ends, so Enter is 10 + 11 + 9 + 2 = 32 on the letter
    // maps and 10 + 10 + 8 + 2 = 30 on the sign maps. Adding or moving keys means the constants
    // must follow, or another key gets the orange.
    uint16_t enter = (mode == KB_MODE_LOWER || mode == KB_MODE_UPPER) ? KB_ENTER_BTN_LETTERS
                                                                      : KB_ENTER_BTN_SIGNS;
    if (dsc->id != enter) return;
    // The pressed state belongs to the whole keyboard, so the selected key has to be Enter as
    // well.
    bool pressed =
        lv_obj_has_state(kb, LV_STATE_PRESSED) && lv_btnmatrix_get_selected_btn(kb) == enter;
    dsc->rect_dsc->bg_color = pressed ? ENTER_PRESSED_BG : ENTER_BG;
    dsc->rect_dsc->shadow_width = pressed ? 4 : 0;
    dsc->rect_dsc->shadow_spread = pressed ? 2 : 0;
}

lv_obj_t *lv_Create_Keyboard(const create_keyboard &d) {
    lv_obj_t *kb = keyboard_base(d);
    install_user_maps(kb);
    // Comes after the maps are installed, as setting the mode loads that mode's map from the
    // table.
    lv_keyboard_set_mode(kb, KB_MODE_LOWER);
    keyboard_look(kb, d);
    lv_obj_add_event_cb(kb, enter_key_takes_the_touch, LV_EVENT_PRESSED, nullptr);
    // The caller's handler runs for a press on any key, so it has to look at the selected key
    // itself to find Enter. Added after enter_key_takes_the_touch for the same reason as on the
    // number keyboard.
    if (d.event) lv_obj_add_event_cb(kb, d.event, LV_EVENT_PRESSED, d.userdate);
    lv_obj_add_event_cb(kb, kb_enter_draw_event_cb, LV_EVENT_ALL, nullptr);
    lv_obj_add_event_cb(kb, kb_backspace_draw_event_cb, LV_EVENT_ALL, nullptr);
    return kb;
}

// Any type other than KB_NUMBER_INT gives the decimal layout. The mark is read once, here: a
// keyboard that outlives a change of language keeps its old key.
lv_obj_t *lv_Create_number_Keyboard(const create_keyboard &d, int type) {
    lv_obj_t *kb = keyboard_base(d);
    bool integer = type == KB_NUMBER_INT;
    const char **decimal = comma_mark() ? kb_map_float_comma : kb_map_float_point;
    // The map goes straight to the button matrix, leaving the shared mode tables alone. It must
    // precede the control map, whose length is taken from the map's button count.
    lv_btnmatrix_set_map(kb, integer ? kb_map_int : decimal);
    lv_btnmatrix_set_ctrl_map(kb, without_popovers(integer ? kb_ctrl_int : kb_ctrl_float));
    keyboard_look(kb, d);
    // Clears the outer padding only, not the row and column gaps set by keyboard_look, so the
    // Enter button reaches the edges and lines up with the keys.
    lv_obj_set_style_pad_all(kb, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
    number_enter_btn(kb, d);
    lv_obj_add_event_cb(kb, kb_backspace_draw_event_cb, LV_EVENT_ALL, nullptr);
    return kb;
}

// Relies on the Enter button being the first child of a number keyboard. A text keyboard is
// created without children and gives null, as does an object of another class.
lv_obj_t *kb_number_enter_btn(lv_obj_t *kb) {
    if (kb == nullptr || !lv_obj_check_type(kb, &lv_keyboard_class)) return nullptr;
    return lv_obj_get_child_cnt(kb) > 0 ? lv_obj_get_child(kb, 0) : nullptr;
}

// Goes with the decimal keyboard's first key: both ask comma_mark, so the mark allowed in a field
// is the one the key types. There is no minus sign in either set.
const char *kb_decimal_chars() {
    return comma_mark() ? "0123456789," : "0123456789.";
}
