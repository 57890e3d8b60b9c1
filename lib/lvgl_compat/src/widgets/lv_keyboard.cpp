// Keyboard: LVGL's stock layouts and the shared per-mode map tables, applying a mode (with the
// pop-over flags stripped while pop-overs are off) and the default key handler that types into
// the bound text area.
#include "lv_keyboard.h"

#include <cstring>
#include <vector>

#include "lv_symbol_def.h"
#include "lv_textarea.h"

namespace {
// A key made with kb(n) is n width units wide and may show a pop-over. update_ctrl_map removes
// that flag again while pop-overs are off, so kb(4) then acts as a plain width of 4.
constexpr lv_btnmatrix_ctrl_t kb(lv_btnmatrix_ctrl_t w) {
    return (lv_btnmatrix_ctrl_t)(LV_BTNMATRIX_CTRL_POPOVER | w);
}
// Flags for the keys that change mode or close the keyboard. They include no-repeat, so holding
// such a key does not fire it over and over.
constexpr lv_btnmatrix_ctrl_t kFn = LV_KEYBOARD_CTRL_BTN_FLAGS;
// Used alone on backspace, new line and the arrows. It sets the checked state without no-repeat,
// so holding one of these keys keeps repeating it.
constexpr lv_btnmatrix_ctrl_t kChk = LV_BTNMATRIX_CTRL_CHECKED;

// "\n" ends a row and "" ends the map; neither is a button. This map therefore has 12 + 11 + 12 +
// 5 = 40 buttons, and kCtrlLower must hold 40 entries in the same order.
const char *const kMapLower[] = {"1#",
                                 "q",
                                 "w",
                                 "e",
                                 "r",
                                 "t",
                                 "y",
                                 "u",
                                 "i",
                                 "o",
                                 "p",
                                 LV_SYMBOL_BACKSPACE,
                                 "\n",
                                 "ABC",
                                 "a",
                                 "s",
                                 "d",
                                 "f",
                                 "g",
                                 "h",
                                 "j",
                                 "k",
                                 "l",
                                 LV_SYMBOL_NEW_LINE,
                                 "\n",
                                 "_",
                                 "-",
                                 "z",
                                 "x",
                                 "c",
                                 "v",
                                 "b",
                                 "n",
                                 "m",
                                 ".",
                                 ",",
                                 ":",
                                 "\n",
                                 LV_SYMBOL_KEYBOARD,
                                 LV_SYMBOL_LEFT,
                                 " ",
                                 LV_SYMBOL_RIGHT,
                                 LV_SYMBOL_OK,
                                 ""};
// Widths are shares of their own row, not pixels. The first row adds up to 5 + 10 * 4 + 7 = 52, so
// "q" takes 4/52 of it, while the last row adds up to 14 and its space bar takes 6/14.
const lv_btnmatrix_ctrl_t kCtrlLower[] = {
    kFn | 5, kb(4),    kb(4),    kb(4),    kb(4),    kb(4),   kb(4),    kb(4), kb(4),    kb(4),
    kb(4),   kChk | 7, kFn | 6,  kb(3),    kb(3),    kb(3),   kb(3),    kb(3), kb(3),    kb(3),
    kb(3),   kb(3),    kChk | 7, kChk | 1, kChk | 1, kb(1),   kb(1),    kb(1), kb(1),    kb(1),
    kb(1),   kb(1),    kChk | 1, kChk | 1, kChk | 1, kFn | 2, kChk | 2, 6,     kChk | 2, kFn | 2};

// Has the same key positions as kMapLower, so switching between the two does not move a key. The
// label "abc" is what lv_keyboard_def_event_cb matches to go back to lower case.
const char *const kMapUpper[] = {"1#",
                                 "Q",
                                 "W",
                                 "E",
                                 "R",
                                 "T",
                                 "Y",
                                 "U",
                                 "I",
                                 "O",
                                 "P",
                                 LV_SYMBOL_BACKSPACE,
                                 "\n",
                                 "abc",
                                 "A",
                                 "S",
                                 "D",
                                 "F",
                                 "G",
                                 "H",
                                 "J",
                                 "K",
                                 "L",
                                 LV_SYMBOL_NEW_LINE,
                                 "\n",
                                 "_",
                                 "-",
                                 "Z",
                                 "X",
                                 "C",
                                 "V",
                                 "B",
                                 "N",
                                 "M",
                                 ".",
                                 ",",
                                 ":",
                                 "\n",
                                 LV_SYMBOL_KEYBOARD,
                                 LV_SYMBOL_LEFT,
                                 " ",
                                 LV_SYMBOL_RIGHT,
                                 LV_SYMBOL_OK,
                                 ""};
// One entry per button of kMapUpper, again 40. A key added to the map without an entry here would
// shift the widths and flags of the keys after it.
const lv_btnmatrix_ctrl_t kCtrlUpper[] = {
    kFn | 5, kb(4),    kb(4),    kb(4),    kb(4),    kb(4),   kb(4),    kb(4), kb(4),    kb(4),
    kb(4),   kChk | 7, kFn | 6,  kb(3),    kb(3),    kb(3),   kb(3),    kb(3), kb(3),    kb(3),
    kb(3),   kb(3),    kChk | 7, kChk | 1, kChk | 1, kb(1),   kb(1),    kb(1), kb(1),    kb(1),
    kb(1),   kb(1),    kChk | 1, kChk | 1, kChk | 1, kFn | 2, kChk | 2, 6,     kChk | 2, kFn | 2};

// The rows hold 11, 12, 12 and 5 buttons. The first row has digits and backspace but no mode key;
// "abc" opens the second row and is the only way back to the letters.
const char *const kMapSpecial[] = {"1",
                                   "2",
                                   "3",
                                   "4",
                                   "5",
                                   "6",
                                   "7",
                                   "8",
                                   "9",
                                   "0",
                                   LV_SYMBOL_BACKSPACE,
                                   "\n",
                                   "abc",
                                   "+",
                                   "&",
                                   "/",
                                   "*",
                                   "=",
                                   "%",
                                   "!",
                                   "?",
                                   "#",
                                   "<",
                                   ">",
                                   "\n",
                                   "\\",
                                   "@",
                                   "$",
                                   "(",
                                   ")",
                                   "{",
                                   "}",
                                   "[",
                                   "]",
                                   ";",
                                   "\"",
                                   "'",
                                   "\n",
                                   LV_SYMBOL_KEYBOARD,
                                   LV_SYMBOL_LEFT,
                                   " ",
                                   LV_SYMBOL_RIGHT,
                                   LV_SYMBOL_OK,
                                   ""};
// The rows do not line up with the source lines: the first row ends at kChk | 2 (backspace), and
// the kFn | 2 after it belongs to "abc".
const lv_btnmatrix_ctrl_t kCtrlSpecial[] = {
    kb(1),    kb(1),   kb(1), kb(1), kb(1), kb(1),   kb(1),    kb(1), kb(1),    kb(1),
    kChk | 2, kFn | 2, kb(1), kb(1), kb(1), kb(1),   kb(1),    kb(1), kb(1),    kb(1),
    kb(1),    kb(1),   kb(1), kb(1), kb(1), kb(1),   kb(1),    kb(1), kb(1),    kb(1),
    kb(1),    kb(1),   kb(1), kb(1), kb(1), kFn | 2, kChk | 2, 6,     kChk | 2, kFn | 2};

// Rows of 4, 4, 4 and 5 buttons, 17 in all. There is no mode key, so the user leaves this layout
// only through code or by closing the keyboard.
const char *const kMapNumber[] = {
    "1", "2", "3", LV_SYMBOL_KEYBOARD,  "\n", "4",   "5", "6", LV_SYMBOL_OK,   "\n",
    "7", "8", "9", LV_SYMBOL_BACKSPACE, "\n", "+/-", "0", ".", LV_SYMBOL_LEFT, LV_SYMBOL_RIGHT,
    ""};
// The plain values 2 and 1 belong to backspace, "+/-" and the two arrows, which get neither a
// pop-over nor the checked state.
const lv_btnmatrix_ctrl_t kCtrlNumber[] = {kb(1), kb(1),   kb(1), kFn | 2, kb(1), kb(1),
                                           kb(1), kFn | 2, kb(1), kb(1),   kb(1), 2,
                                           1,     kb(1),   kb(1), 1,       1};

// Shared by every keyboard, as lv_keyboard_set_map replaces a mode's layout globally.
const char **g_kb_map[8] = {
    const_cast<const char **>(kMapLower),   const_cast<const char **>(kMapUpper),
    const_cast<const char **>(kMapSpecial), const_cast<const char **>(kMapNumber),
    const_cast<const char **>(kMapLower),   const_cast<const char **>(kMapLower),
    const_cast<const char **>(kMapLower),   const_cast<const char **>(kMapLower),
};
// Indexed by mode in step with g_kb_map; the two entries of a mode must always be replaced
// together. The four user modes start out as the lower-case layout until lv_keyboard_set_map fills
// them.
const lv_btnmatrix_ctrl_t *g_kb_ctrl[8] = {kCtrlLower, kCtrlUpper, kCtrlSpecial, kCtrlNumber,
                                           kCtrlLower, kCtrlLower, kCtrlLower,   kCtrlLower};

// The cast relies on lv_keyboard_t beginning with its base object, and on obj having been created
// from lv_keyboard_class, which reserves the larger instance size.
lv_keyboard_t *as_kb(lv_obj_t *obj) {
    return reinterpret_cast<lv_keyboard_t *>(obj);
}
const lv_keyboard_t *as_kb(const lv_obj_t *obj) {
    return reinterpret_cast<const lv_keyboard_t *>(obj);
}

// Mode is used as an index without a check, so it must be in range before this runs. The shared
// tables are never edited; stripping the pop-over flag works on a copy, because other keyboards
// may have pop-overs on.
void update_ctrl_map(lv_obj_t *obj) {
    lv_keyboard_t *k = as_kb(obj);
    const lv_btnmatrix_ctrl_t *ctrl = g_kb_ctrl[k->mode];
    if (k->popovers) {
        lv_btnmatrix_set_ctrl_map(obj, ctrl);
        return;
    }
    // Copies btn_cnt entries, 40 for the lower-case layout. The count comes from the map now set
    // on the button matrix, so that map must already belong to the same mode.
    std::vector<lv_btnmatrix_ctrl_t> copy(ctrl, ctrl + k->btnm.btn_cnt);
    for (auto &c : copy) c &= (lv_btnmatrix_ctrl_t)~LV_BTNMATRIX_CTRL_POPOVER;
    // The vector is destroyed on return, so this pointer is valid only during the call.
    lv_btnmatrix_set_ctrl_map(obj, copy.data());
}

// The map goes first because it decides the button count that update_ctrl_map uses to size its
// copy. In the other order the old layout's count would be applied to the new flags.
void update_map(lv_obj_t *obj) {
    lv_btnmatrix_set_map(obj, g_kb_map[as_kb(obj)->mode]);
    update_ctrl_map(obj);
}

// Does not check the range. lv_keyboard_set_mode does so before calling, and the key handler
// passes only fixed modes.
void switch_mode(lv_obj_t *obj, lv_keyboard_mode_t mode) {
    as_kb(obj)->mode = mode;
    update_map(obj);
}

// READY or CANCEL to the keyboard, then to its text area.
void send_to_both(lv_obj_t *obj, lv_event_code_t code) {
    // A result other than LV_RES_OK means a handler may have deleted the keyboard, so obj must not
    // be read again to find the text area.
    if (lv_event_send(obj, code, nullptr) != LV_RES_OK) return;
    // The binding is read after the first event, so a handler that binds another text area or none
    // decides who gets the second one.
    if (lv_obj_t *ta = as_kb(obj)->ta) lv_event_send(ta, code, nullptr);
}

// Edits through the cursor, then puts it back on the same letter. "12" with the cursor at 2
// becomes "-12" with the cursor at 3; "-12" becomes "+12", and the next press gives "-12" again.
void toggle_sign(lv_obj_t *ta) {
    uint32_t cur = lv_textarea_get_cursor_pos(ta);
    // For an empty text this reads the terminator, which is no sign, so a '-' is inserted.
    char first = lv_textarea_get_text(ta)[0];
    if (first == '-' || first == '+') {
        // Deleting removes the letter before the cursor, so position 1 targets the sign. One
        // letter goes and one comes, so the old cursor position still fits.
        lv_textarea_set_cursor_pos(ta, 1);
        lv_textarea_del_char(ta);
        lv_textarea_add_char(ta, first == '-' ? '+' : '-');
        lv_textarea_set_cursor_pos(ta, (int32_t)cur);
    } else {
        lv_textarea_set_cursor_pos(ta, 0);
        lv_textarea_add_char(ta, '-');
        lv_textarea_set_cursor_pos(ta, (int32_t)cur + 1);
    }
}

void keyboard_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    // Keeps a tap on a key from moving the focus to the keyboard and away from the text area being
    // typed into.
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_CLICK_FOCUSABLE);
    lv_keyboard_t *k = as_kb(obj);
    // These three fields must be set before update_map, which reads the mode and the pop-over
    // setting.
    k->ta = nullptr;
    k->mode = LV_KEYBOARD_MODE_TEXT_LOWER;
    k->popovers = 0;
    lv_obj_align(obj, LV_ALIGN_BOTTOM_MID, 0, 0);
    lv_obj_add_event_cb(obj, lv_keyboard_def_event_cb, LV_EVENT_VALUE_CHANGED, nullptr);
    // Keeps the key order from being mirrored when the parent uses a right-to-left direction.
    lv_obj_set_style_base_dir(obj, LV_BASE_DIR_LTR, 0);
    update_map(obj);
}
}  // namespace

// Full width and half the height of the parent by default. There is no destructor: the text area
// is only referenced and the layouts are shared tables.
extern "C" const lv_obj_class_t lv_keyboard_class = {
    &lv_btnmatrix_class,
    keyboard_constructor,
    nullptr,
    nullptr,
    nullptr,
    LV_PCT(100),
    LV_PCT(50),
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    sizeof(lv_keyboard_t),
};

// Creation has two steps: the first allocates the object, the second runs the constructors. A
// failed allocation is returned as null.
extern "C" lv_obj_t *lv_keyboard_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_keyboard_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// Null unbinds. An object that is not a text area is ignored and the earlier binding stays. The
// keyboard keeps a plain pointer and does not own the text area.
extern "C" void lv_keyboard_set_textarea(lv_obj_t *kb, lv_obj_t *ta) {
    if (ta && !lv_obj_has_class(ta, &lv_textarea_class)) return;
    as_kb(kb)->ta = ta;
}

// A mode past the last user mode is ignored, which keeps the table index within its 8 entries.
// Setting the current mode again does nothing, so it does not reload a layout.
extern "C" void lv_keyboard_set_mode(lv_obj_t *kb, lv_keyboard_mode_t mode) {
    if (mode > LV_KEYBOARD_MODE_USER_4 || as_kb(kb)->mode == mode) return;
    switch_mode(kb, mode);
}

// Only the flags are applied again; the labels are the same with or without pop-overs.
extern "C" void lv_keyboard_set_popovers(lv_obj_t *kb, bool en) {
    lv_keyboard_t *k = as_kb(kb);
    if (k->popovers == (en ? 1 : 0)) return;
    k->popovers = en ? 1 : 0;
    update_ctrl_map(kb);
}

// Stores both pointers without copying, so the arrays must stay valid as long as a keyboard may
// use that mode. ctrl_map needs one entry per button, not counting "\n" and the final "".
extern "C" void lv_keyboard_set_map(lv_obj_t *kb, lv_keyboard_mode_t mode, const char *map[],
                                    const lv_btnmatrix_ctrl_t ctrl_map[]) {
    if (mode > LV_KEYBOARD_MODE_USER_4) return;
    g_kb_map[mode] = map;
    g_kb_ctrl[mode] = ctrl_map;
    // Refreshes this keyboard in its own current mode, which may differ from the one replaced.
    // Other keyboards pick up the new layout when they next apply that mode.
    update_map(kb);
}

extern "C" lv_obj_t *lv_keyboard_get_textarea(const lv_obj_t *kb) {
    return as_kb(kb)->ta;
}
extern "C" lv_keyboard_mode_t lv_keyboard_get_mode(const lv_obj_t *kb) {
    return as_kb(kb)->mode;
}
// Reads a field of lv_keyboard_t, so it must be given a keyboard, not a plain button matrix.
extern "C" bool lv_btnmatrix_get_popovers(const lv_obj_t *kb) {
    return as_kb(kb)->popovers;
}

// Decides by the label, not by the button index, so it also serves custom maps that use the same
// labels.
extern "C" void lv_keyboard_def_event_cb(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_target(e);
    lv_keyboard_t *k = as_kb(obj);
    uint16_t id = lv_btnmatrix_get_selected_btn(obj);
    if (id == LV_BTNMATRIX_BTN_NONE) return;
    const char *txt = lv_btnmatrix_get_btn_text(obj, id);
    if (!txt) return;

    // Mode and closing keys come before the text area check, so they work on an unbound keyboard.
    // A custom key labelled exactly "abc" switches the mode and cannot type that text.
    if (std::strcmp(txt, "abc") == 0) return switch_mode(obj, LV_KEYBOARD_MODE_TEXT_LOWER);
    if (std::strcmp(txt, "ABC") == 0) return switch_mode(obj, LV_KEYBOARD_MODE_TEXT_UPPER);
    if (std::strcmp(txt, "1#") == 0) return switch_mode(obj, LV_KEYBOARD_MODE_SPECIAL);
    if (std::strcmp(txt, LV_SYMBOL_CLOSE) == 0 || std::strcmp(txt, LV_SYMBOL_KEYBOARD) == 0)
        return send_to_both(obj, LV_EVENT_CANCEL);
    if (std::strcmp(txt, LV_SYMBOL_OK) == 0) return send_to_both(obj, LV_EVENT_READY);

    lv_obj_t *ta = k->ta;
    if (!ta) return;
    if (std::strcmp(txt, "Enter") == 0 || std::strcmp(txt, LV_SYMBOL_NEW_LINE) == 0) {
        lv_textarea_add_char(ta, '\n');
        // In a one-line text area the key also confirms the input. Only the text area gets this
        // event, unlike the OK key, which tells the keyboard first.
        if (lv_textarea_get_one_line(ta)) lv_event_send(ta, LV_EVENT_READY, nullptr);
    } else if (std::strcmp(txt, LV_SYMBOL_LEFT) == 0) {
        lv_textarea_cursor_left(ta);
    } else if (std::strcmp(txt, LV_SYMBOL_RIGHT) == 0) {
        lv_textarea_cursor_right(ta);
    } else if (std::strcmp(txt, LV_SYMBOL_BACKSPACE) == 0) {
        lv_textarea_del_char(ta);
    } else if (std::strcmp(txt, "+/-") == 0) {
        toggle_sign(ta);
    } else {
        // Adds the whole label as text, since a key may carry several letters or one letter of
        // several bytes.
        lv_textarea_add_text(ta, txt);
    }
}
