// The on-screen keyboards: the text keyboard (this program's four layouts in the keyboard
// widget's user modes, with its own key handler) and the compact number keyboard with its
// separate Enter button. UI thread only; the layout tables are shared and constant.
#pragma once
#include "lvgl.h"

// Keyboard modes that carry this program's layouts (LVGL's own modes 0 to 3 are never shown).
enum {
    KB_MODE_LOWER = LV_KEYBOARD_MODE_USER_1,    // 4
    KB_MODE_UPPER = LV_KEYBOARD_MODE_USER_2,    // 5
    KB_MODE_SYMBOLS = LV_KEYBOARD_MODE_USER_3,  // 6
    KB_MODE_DIGITS = LV_KEYBOARD_MODE_USER_4,   // 7
};

// Number keyboard types: integer ("00" key), anything else decimal (a key of the language's
// decimal mark).
enum { KB_NUMBER_INT = 1, KB_NUMBER_FLOAT = 2 };

// What a builder needs. `align` is the LVGL alignment of the keyboard (the builder field the
// screens call "and"; that word is reserved in C++).
struct create_keyboard {
    lv_obj_t *obj;  // parent
    lv_obj_t *ka;   // text area to write into, may be null
    uint16_t x, y, w, h;
    uint16_t space;  // gap between keys (rows and columns)
    const lv_font_t *fon;
    uint8_t align;
    lv_event_cb_t event;  // caller's callback for LV_EVENT_PRESSED, may be null
    void *userdate;
};

// Enter key's button index in the text layouts (modes 4 and 5, modes 6 and 7).
constexpr uint16_t KB_ENTER_BTN_LETTERS = 32;
constexpr uint16_t KB_ENTER_BTN_SIGNS = 30;

// The text keyboard, in lower case. Its `event` sees every key press and handles "Enter".
lv_obj_t *lv_Create_Keyboard(const create_keyboard &kb);
// The number keyboard (KB_NUMBER_INT or decimal); `event` goes to its Enter button.
lv_obj_t *lv_Create_number_Keyboard(const create_keyboard &kb, int type);
// The Enter button of a number keyboard, null for any other object.
lv_obj_t *kb_number_enter_btn(lv_obj_t *kb);
// What the field of a decimal number keyboard takes in the language shown: the digits and the
// mark its mark key types. A static text: a text area keeps the pointer.
const char *kb_decimal_chars();

// Makes `ta` the field being typed into: focused, with the cursor drawn (a light block over the
// letter after it; the theme gives the cursor no look of its own).
void kb_textarea_focus(lv_obj_t *ta);

// The program's key handler (LV_EVENT_VALUE_CHANGED), which replaces the widget's own.
void kb_key_event_cb(lv_event_t *e);
// Colours the Enter key of a text keyboard (LV_EVENT_DRAW_PART_BEGIN).
void kb_enter_draw_event_cb(lv_event_t *e);
