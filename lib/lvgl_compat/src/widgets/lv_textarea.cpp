// Text area: a label inside a scrollable box, the cursor (position, area, blink animation),
// insertion with its INSERT/VALUE_CHANGED events, max length and accepted characters, the
// password mode (real text in pwd_tmp, bullets in the label) and the placeholder.
// Owns the placeholder, password and bullet copies.
#include "lv_textarea.h"

#include <cstring>
#include <string>

#include "lv_group.h"  // LV_KEY_* of keys from a group
#include "lv_indev.h"
#include "lv_mem.h"

namespace {
// Shared by all text areas. It is a borrowed pointer that matters only while insert_allowed is
// sending the event, and it is cleared before and after.
const char *g_insert_replace = nullptr;  // set by lv_textarea_set_insert_replace during INSERT

// Right only for objects whose class is lv_textarea_class or derives from it, such as the spin
// box.
lv_textarea_t *as_ta(lv_obj_t *obj) {
    return reinterpret_cast<lv_textarea_t *>(obj);
}
const lv_textarea_t *as_ta(const lv_obj_t *obj) {
    return reinterpret_cast<const lv_textarea_t *>(obj);
}

// The copy belongs to the caller and is released with lv_mem_free. A failed allocation gives null.
char *dup_text(const char *txt) {
    size_t n = std::strlen(txt) + 1;
    auto *p = static_cast<char *>(lv_mem_alloc(n));
    if (p) std::memcpy(p, txt, n);
    return p;
}

// A code point as UTF-8 bytes packed first byte lowest, the form add_char takes.
uint32_t unicode_to_packed(uint32_t c) {
    // ASCII letters are a single byte, equal to their code point.
    if (c < 0x80) return c;
    uint8_t b[4] = {0, 0, 0, 0};
    if (c < 0x800) {
        // U+00E9 gives 0xC3 and 0xA9 here, and is returned as 0xA9C3.
        b[0] = (uint8_t)(0xC0 | (c >> 6));
        b[1] = (uint8_t)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        b[0] = (uint8_t)(0xE0 | (c >> 12));
        b[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        b[2] = (uint8_t)(0x80 | (c & 0x3F));
    } else {
        b[0] = (uint8_t)(0xF0 | (c >> 18));
        b[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
        b[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        b[3] = (uint8_t)(0x80 | (c & 0x3F));
    }
    // Unused bytes stay zero, which ends the string when lv_textarea_add_char unpacks the value in
    // the same order.
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

bool char_is_accepted(lv_obj_t *obj, uint32_t c) {
    lv_textarea_t *ta = as_ta(obj);
    // The limit counts letters, not bytes, and 0 means no limit. lv_textarea_get_text returns the
    // real text in password mode, so bullets don't affect the count.
    if (ta->max_length > 0 &&
        _lv_txt_get_encoded_length(lv_textarea_get_text(obj)) >= ta->max_length)
        return false;
    if (!ta->accepted_chars) return true;
    // The list is decoded letter by letter, so it may hold letters of several bytes. Without a
    // list every letter passes.
    for (uint32_t i = 0; ta->accepted_chars[i] != '\0';)
        if (_lv_txt_encoded_next(ta->accepted_chars, &i) == c) return true;
    return false;
}

// Sends LV_EVENT_INSERT; false when the insertion is dropped or was replaced (and done).
bool insert_allowed(lv_obj_t *obj, const char *txt) {
    // The event is handled before lv_event_send returns, so a handler's call to
    // lv_textarea_set_insert_replace is seen right below. Clearing first keeps an earlier
    // replacement from being applied here.
    g_insert_replace = nullptr;
    lv_event_send(obj, LV_EVENT_INSERT, const_cast<char *>(txt));
    const char *rep = g_insert_replace;
    g_insert_replace = nullptr;
    if (!rep) return true;
    // No replacement lets the insertion go on, and an empty one drops it.
    if (rep[0] == '\0') return false;
    // Ends the nesting: the replacement goes through lv_textarea_add_text and raises its own
    // event. A handler that turns "a" into "A" is called again with "A", answers "A", and the text
    // is inserted.
    if (std::strcmp(rep, txt) == 0) return true;
    // Inserted from a copy, because the handler's buffer may be rewritten during the nested event.
    lv_textarea_add_text(obj, std::string(rep).c_str());
    return false;
}

// cursor.area is kept relative to the label, so a copy is moved to screen coordinates. The stored
// area must stay relative, as the label moves when the text scrolls.
void invalidate_cursor(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    lv_area_t a = ta->cursor.area;
    lv_area_move(&a, ta->label->coords.x1, ta->label->coords.y1);
    lv_obj_invalidate_area(obj, &a);
}

// These have no glyph to measure, so the cursor takes the width of a space on them, also at the
// end of the text.
bool is_valid_but_non_printable(uint32_t c) {
    return c == '\0' || c == '\n' || c == '\r';
}

// Works out the cursor rectangle from the letter at cursor.pos. It reads the label's text, so in
// password mode it measures bullets.
void refr_cursor_area(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    lv_coord_t line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    uint32_t cur_pos = ta->cursor.pos;
    const char *txt = lv_label_get_text(ta->label);
    uint32_t byte_pos = _lv_txt_encoded_get_byte_id(txt, cur_pos);
    uint32_t letter = _lv_txt_encoded_next(&txt[byte_pos], nullptr);
    lv_coord_t letter_h = lv_font_get_line_height(font);
    lv_coord_t letter_w =
        lv_font_get_glyph_width(font, is_valid_but_non_printable(letter) ? ' ' : letter, 0);
    lv_point_t pos;
    lv_label_get_letter_pos(ta->label, cur_pos, &pos);
    lv_text_align_t align = lv_obj_get_style_text_align(ta->label, LV_PART_MAIN);
    // A cursor past the right edge goes to the start of the next line.
    if (pos.x + ta->label->coords.x1 + letter_w > ta->label->coords.x2 && !ta->one_line &&
        align != LV_TEXT_ALIGN_RIGHT) {
        pos.x = 0;
        pos.y = (lv_coord_t)(pos.y + letter_h + line_space);
        // The cursor now covers the first letter of the next line, so byte position and width move
        // on by one letter. At the end of the text there is no further letter, and the position
        // must not pass the terminator.
        if (letter != '\0') {
            byte_pos += _lv_txt_encoded_size(&txt[byte_pos]);
            letter = _lv_txt_encoded_next(&txt[byte_pos], nullptr);
        }
        letter_w =
            lv_font_get_glyph_width(font, is_valid_but_non_printable(letter) ? ' ' : letter, 0);
    }
    // Kept for draw_cursor, which repeats this letter on a filled cursor. It is an offset into the
    // label's text, not into pwd_tmp.
    ta->cursor.txt_byte_pos = byte_pos;
    lv_coord_t bw = lv_obj_get_style_border_width(obj, LV_PART_CURSOR);
    lv_coord_t top = (lv_coord_t)(lv_obj_get_style_pad_top(obj, LV_PART_CURSOR) + bw);
    lv_coord_t bottom = (lv_coord_t)(lv_obj_get_style_pad_bottom(obj, LV_PART_CURSOR) + bw);
    lv_coord_t left = (lv_coord_t)(lv_obj_get_style_pad_left(obj, LV_PART_CURSOR) + bw);
    lv_coord_t right = (lv_coord_t)(lv_obj_get_style_pad_right(obj, LV_PART_CURSOR) + bw);
    // The old rectangle is redrawn before it is overwritten and the new one after; without the
    // first call the old cursor would stay on screen.
    invalidate_cursor(obj);
    // Padding and border grow the rectangle around the letter. A letter at x 20 that is 8 wide,
    // with 1 on the left and 0 on the right, gives 19 to 27, both inclusive.
    ta->cursor.area.x1 = (lv_coord_t)(pos.x - left);
    ta->cursor.area.y1 = (lv_coord_t)(pos.y - top);
    ta->cursor.area.x2 = (lv_coord_t)(pos.x + right + letter_w - 1);
    ta->cursor.area.y2 = (lv_coord_t)(pos.y + bottom + letter_h - 1);
    invalidate_cursor(obj);
}

void cursor_blink_anim_cb(void *var, int32_t show) {
    lv_textarea_t *ta = static_cast<lv_textarea_t *>(var);
    // The animation calls this on every tick, but only a change of visibility needs a redraw.
    if ((show != 0) == (ta->cursor.show != 0)) return;
    ta->cursor.show = show ? 1 : 0;
    invalidate_cursor(&ta->obj);
}

// Starts a fresh blink with the cursor visible. Cursor moves come through here too, so the cursor
// can be seen right after a move.
void start_cursor_blink(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    uint32_t blink_time = lv_obj_get_style_anim_time(obj, LV_PART_CURSOR);
    // A zero time means a steady cursor: the running blink is removed and the cursor left visible.
    if (blink_time == 0) {
        lv_anim_del(obj, cursor_blink_anim_cb);
        ta->cursor.show = 1;
        return;
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, ta);
    lv_anim_set_exec_cb(&a, cursor_blink_anim_cb);
    lv_anim_set_time(&a, blink_time);
    lv_anim_set_playback_time(&a, blink_time);
    lv_anim_set_values(&a, 1, 0);
    // The step path holds the start value until the time is over, so there is no fading. With a
    // time of 400 the cursor shows for 400 ms and is hidden for 400 ms.
    lv_anim_set_path_cb(&a, lv_anim_path_step);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
}

// Password mode: the label shows one bullet per letter.
void pwd_char_hider(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    if (!ta->pwd_mode) return;
    // Counting letters keeps label and pwd_tmp at the same length, so with a bullet of one letter
    // a cursor position is valid in both.
    uint32_t n = _lv_txt_get_encoded_length(lv_label_get_text(ta->label));
    if (n == 0) return;
    const char *bullet = lv_textarea_get_password_bullet(obj);
    std::string hidden;
    hidden.reserve(n * std::strlen(bullet));
    for (uint32_t i = 0; i < n; i++) hidden += bullet;
    lv_label_set_text(ta->label, hidden.c_str());
    refr_cursor_area(obj);
}

// Does nothing by design: the animation serves as a timer and only its end matters. The function
// still identifies it, so another start for the same object replaces the running one and the delay
// begins anew.
void pwd_hider_anim_cb(void *, int32_t) {}
void pwd_hider_anim_ready(lv_anim_t *a) {
    pwd_char_hider(static_cast<lv_obj_t *>(a->var));
}

// The last typed letter stays readable for pwd_show_time.
void auto_hide_characters(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    // A zero time hides the letter at once, without a timer.
    if (ta->pwd_show_time == 0) {
        pwd_char_hider(obj);
        return;
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, ta);
    lv_anim_set_exec_cb(&a, pwd_hider_anim_cb);
    lv_anim_set_time(&a, ta->pwd_show_time);
    lv_anim_set_values(&a, 0, 1);
    lv_anim_set_path_cb(&a, lv_anim_path_step);
    lv_anim_set_ready_cb(&a, pwd_hider_anim_ready);
    lv_anim_start(&a);
}

void pwd_insert(lv_obj_t *obj, const char *txt) {
    lv_textarea_t *ta = as_ta(obj);
    size_t old_len = ta->pwd_tmp ? std::strlen(ta->pwd_tmp) : 0;
    // Room is counted in bytes: a real text of 3 bytes and a new two-byte letter need 3 + 2 + 1 =
    // 6. If it fails, the old buffer stays valid and in use.
    auto *p = static_cast<char *>(lv_mem_realloc(ta->pwd_tmp, old_len + std::strlen(txt) + 1));
    if (!p) return;
    // A first allocation has undefined contents and must be an empty string before _lv_txt_ins
    // searches it.
    if (!ta->pwd_tmp) p[0] = '\0';
    ta->pwd_tmp = p;
    // The position is in letters and must still be the one from before the insertion, so callers
    // move the cursor afterwards.
    _lv_txt_ins(ta->pwd_tmp, ta->cursor.pos, txt);
}

// The placeholder covers more than the changed letter, so its appearing or vanishing needs the
// whole object redrawn. Insertions call this while the label is still empty, deletions once it has
// become empty.
void invalidate_if_empty(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    if (ta->placeholder_txt && lv_label_get_text(ta->label)[0] == '\0') lv_obj_invalidate(obj);
}

void click_to_cursor(lv_event_t *e) {
    lv_obj_t *obj = lv_event_get_current_target(e);
    lv_textarea_t *ta = as_ta(obj);
    lv_indev_t *indev = lv_indev_get_act();
    // A press that scrolls the content must not move the cursor.
    if (!ta->cursor.click_pos || !indev || lv_indev_get_scroll_obj(indev)) return;
    lv_point_t p;
    lv_indev_get_point(indev, &p);
    lv_point_t rel = {(lv_coord_t)(p.x - ta->label->coords.x1),
                      (lv_coord_t)(p.y - ta->label->coords.y1)};
    uint32_t pos;
    // Above and to the left of the label means the start, below it the end; anywhere else the
    // label finds the letter under the point.
    if (rel.x < 0 && rel.y < 0)
        pos = 0;
    else if (rel.y >= lv_obj_get_height(ta->label))
        pos = LV_TEXTAREA_CURSOR_LAST;
    else
        pos = lv_label_get_letter_on(ta->label, &rel);
    lv_textarea_set_cursor_pos(obj, (int32_t)pos);
}

void draw_placeholder(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx) {
    lv_textarea_t *ta = as_ta(obj);
    // Tests the label, which is empty in password mode exactly when there are no bullets either.
    if (lv_label_get_text(ta->label)[0] != '\0' || !ta->placeholder_txt ||
        ta->placeholder_txt[0] == '\0')
        return;
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    lv_obj_init_draw_label_dsc(obj, LV_PART_TEXTAREA_PLACEHOLDER, &dsc);
    // In one-line mode the placeholder must not wrap, just like the text.
    if (ta->one_line) dsc.flag |= LV_TEXT_FLAG_EXPAND;
    lv_coord_t bw = lv_obj_get_style_border_width(obj, LV_PART_MAIN);
    lv_area_t a = obj->coords;
    // Leaves out border and padding, so the placeholder begins where typed text would.
    a.x1 = (lv_coord_t)(a.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + bw);
    a.y1 = (lv_coord_t)(a.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN) + bw);
    a.x2 = (lv_coord_t)(a.x2 - lv_obj_get_style_pad_right(obj, LV_PART_MAIN) - bw);
    a.y2 = (lv_coord_t)(a.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN) - bw);
    lv_draw_label(draw_ctx, &dsc, &a, ta->placeholder_txt, nullptr);
}

// The cursor is drawn after the children; a filled block cursor repeats the letter on top.
void draw_cursor(lv_obj_t *obj, lv_draw_ctx_t *draw_ctx) {
    lv_textarea_t *ta = as_ta(obj);
    if (!ta->cursor.show) return;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_CURSOR, &dsc);
    lv_area_t a = ta->cursor.area;
    lv_area_move(&a, ta->label->coords.x1, ta->label->coords.y1);
    lv_draw_rect(draw_ctx, &dsc, &a);
    // A cursor that isn't fully opaque lets the letter underneath show through, so only a solid
    // one needs it drawn again.
    if (dsc.bg_opa != LV_OPA_COVER) return;
    const char *txt = lv_label_get_text(ta->label);
    // One UTF-8 letter has at most four bytes, so the zeroed buffer always ends with a terminator.
    char letter[8] = {0};
    std::memcpy(letter, &txt[ta->cursor.txt_byte_pos],
                _lv_txt_encoded_size(&txt[ta->cursor.txt_byte_pos]));
    lv_draw_label_dsc_t ldsc;
    lv_draw_label_dsc_init(&ldsc);
    lv_obj_init_draw_label_dsc(obj, LV_PART_CURSOR, &ldsc);
    lv_coord_t bw = lv_obj_get_style_border_width(obj, LV_PART_CURSOR);
    // Undoes the enlargement made in refr_cursor_area, so the repeated letter lands exactly on the
    // one below.
    a.x1 = (lv_coord_t)(a.x1 + lv_obj_get_style_pad_left(obj, LV_PART_CURSOR) + bw);
    a.y1 = (lv_coord_t)(a.y1 + lv_obj_get_style_pad_top(obj, LV_PART_CURSOR) + bw);
    lv_draw_label(draw_ctx, &ldsc, &a, letter, nullptr);
}

void label_event_cb(lv_event_t *e) {
    lv_event_code_t code = lv_event_get_code(e);
    if (code != LV_EVENT_STYLE_CHANGED && code != LV_EVENT_SIZE_CHANGED) return;
    lv_obj_t *label = lv_event_get_target(e);
    lv_obj_t *ta = lv_obj_get_parent(label);
    // Null makes the label lay out its present text again. That must come first, because the
    // cursor area is measured from the letter positions.
    lv_label_set_text(label, nullptr);
    refr_cursor_area(ta);
    start_cursor_blink(ta);
}

// The label has to exist before the cursor is set, since setting it measures and scrolls the
// label's text.
void textarea_constructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    ta->pwd_show_time = LV_TEXTAREA_DEF_PWD_SHOW_TIME;
    ta->cursor.show = 1;
    ta->cursor.pos = 1;  // differs from 0 so that setting 0 below takes effect
    ta->cursor.click_pos = 1;
    ta->label = lv_label_create(obj);
    // A label as wide as the box makes long text wrap; one-line mode changes this later.
    lv_obj_set_width(ta->label, LV_PCT(100));
    // A new label carries a default text, which must not appear as content.
    lv_label_set_text(ta->label, "");
    lv_obj_add_event_cb(ta->label, label_event_cb, LV_EVENT_ALL, nullptr);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    lv_textarea_set_cursor_pos(obj, 0);
    start_cursor_blink(obj);
}

// accepted_chars isn't freed, because only the caller's pointer is stored. The label is a child
// object and goes with the object tree.
void textarea_destructor(const lv_obj_class_t *, lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    lv_mem_free(ta->pwd_tmp);
    lv_mem_free(ta->pwd_bullet);
    lv_mem_free(ta->placeholder_txt);
    ta->pwd_tmp = ta->pwd_bullet = ta->placeholder_txt = nullptr;
}

void on_key(lv_obj_t *obj, uint32_t c) {
    switch (c) {
        case LV_KEY_RIGHT:
            lv_textarea_cursor_right(obj);
            break;
        case LV_KEY_LEFT:
            lv_textarea_cursor_left(obj);
            break;
        case LV_KEY_UP:
            lv_textarea_cursor_up(obj);
            break;
        case LV_KEY_DOWN:
            lv_textarea_cursor_down(obj);
            break;
        case LV_KEY_BACKSPACE:
            lv_textarea_del_char(obj);
            break;
        case LV_KEY_DEL:
            lv_textarea_del_char_forward(obj);
            break;
        case LV_KEY_HOME:
            lv_textarea_set_cursor_pos(obj, 0);
            break;
        case LV_KEY_END:
            lv_textarea_set_cursor_pos(obj, LV_TEXTAREA_CURSOR_LAST);
            break;
        default:
            // In one line Enter reports that the input is done. Otherwise its code is a line feed
            // and is inserted like a letter.
            if (c == LV_KEY_ENTER && lv_textarea_get_one_line(obj))
                lv_event_send(obj, LV_EVENT_READY, nullptr);
            else
                lv_textarea_add_char(obj, c);
            break;
    }
}

void textarea_event(const lv_obj_class_t *, lv_event_t *e) {
    // The base class goes first, so the background is painted before the placeholder.
    if (lv_obj_event_base(&lv_textarea_class, e) != LV_RES_OK) return;
    lv_obj_t *obj = lv_event_get_current_target(e);
    switch (lv_event_get_code(e)) {
        case LV_EVENT_FOCUSED:
            start_cursor_blink(obj);
            break;
        case LV_EVENT_KEY:
            on_key(obj, lv_event_get_key(e));
            break;
        case LV_EVENT_PRESSED:
        // Handling the continued press too lets the cursor follow a finger that slides over the
        // text.
        case LV_EVENT_PRESSING:
            click_to_cursor(e);
            break;
        case LV_EVENT_DRAW_MAIN:
            draw_placeholder(obj, lv_event_get_draw_ctx(e));
            break;
        case LV_EVENT_DRAW_POST:
            draw_cursor(obj, lv_event_get_draw_ctx(e));
            break;
        default:
            break;
    }
}
}  // namespace

// lv_spinbox_class builds on this entry. The initialisers are positional, in the member order of
// lv_obj_class_t.
extern "C" const lv_obj_class_t lv_textarea_class = {
    &lv_obj_class,
    textarea_constructor,
    textarea_destructor,
    nullptr,
    textarea_event,
    LV_DPI_DEF * 2,
    LV_DPI_DEF,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    sizeof(lv_textarea_t),
};

extern "C" lv_obj_t *lv_textarea_create(lv_obj_t *parent) {
    lv_obj_t *obj = lv_obj_class_create_obj(&lv_textarea_class, parent);
    if (obj) lv_obj_class_init_obj(obj);
    return obj;
}

// c holds the UTF-8 bytes of one letter, first byte lowest, and not a code point. Plain ASCII is
// the same in both forms.
extern "C" void lv_textarea_add_char(lv_obj_t *obj, uint32_t c) {
    lv_textarea_t *ta = as_ta(obj);
    char letter[5] = {(char)(c & 0xFF), (char)((c >> 8) & 0xFF), (char)((c >> 16) & 0xFF),
                      (char)(c >> 24), 0};
    // A line break in one line is ignored before the handler hears of it; the handler sees every
    // other letter, also those the checks below then refuse.
    if (ta->one_line && (c == '\n' || c == '\r')) return;
    // False also covers a replacement that has already been inserted by the nested call, so
    // nothing more is to be done.
    if (!insert_allowed(obj, letter)) return;
    uint32_t c_uni = _lv_txt_encoded_next(letter, nullptr);
    if (!char_is_accepted(obj, c_uni)) return;
    // Hides the letter typed before, which may still be readable, so at most the new one shows.
    if (ta->pwd_mode) pwd_char_hider(obj);
    invalidate_if_empty(obj);
    // Label and real text both take the letter at the old cursor position; the cursor moves only
    // after both are done. The new position would be cut back if the label weren't longer by then.
    lv_label_ins_text(ta->label, ta->cursor.pos, letter);
    lv_textarea_clear_selection(obj);
    if (ta->pwd_mode) {
        pwd_insert(obj, letter);
        auto_hide_characters(obj);
    }
    lv_textarea_set_cursor_pos(obj, (int32_t)ta->cursor.pos + 1);
    lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
}

extern "C" void lv_textarea_add_text(lv_obj_t *obj, const char *txt) {
    lv_textarea_t *ta = as_ta(obj);
    if (!txt) return;
    if (ta->pwd_mode) pwd_char_hider(obj);
    // With a limit or a filter every letter is checked on its own.
    if (ta->accepted_chars || ta->max_length) {
        // The copy guards against txt being the area's own text, which changes with each letter.
        // On this path every letter sends its own INSERT event, and VALUE_CHANGED if accepted.
        std::string copy(txt);
        for (uint32_t i = 0; copy[i] != '\0';)
            lv_textarea_add_char(obj, unicode_to_packed(_lv_txt_encoded_next(copy.c_str(), &i)));
        return;
    }
    // Without limit or filter the handler gets the whole text in a single INSERT event.
    if (!insert_allowed(obj, txt)) return;
    invalidate_if_empty(obj);
    lv_label_ins_text(ta->label, ta->cursor.pos, txt);
    lv_textarea_clear_selection(obj);
    if (ta->pwd_mode) {
        pwd_insert(obj, txt);
        auto_hide_characters(obj);
    }
    // The cursor counts letters, so "é" moves it by one although it takes two bytes.
    lv_textarea_set_cursor_pos(obj, (int32_t)(ta->cursor.pos + _lv_txt_get_encoded_length(txt)));
    lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
}

// Removes the letter before the cursor; at the start of the text nothing happens and no event is
// sent.
extern "C" void lv_textarea_del_char(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    uint32_t pos = ta->cursor.pos;
    if (pos == 0) return;
    // A deletion is announced through the INSERT event as a string holding only LV_KEY_DEL. A
    // handler can stop it by setting an empty replacement.
    const char del_buf[2] = {LV_KEY_DEL, '\0'};
    if (!insert_allowed(obj, del_buf)) return;
    char *label_txt = lv_label_get_text(ta->label);
    // Cuts the label's own buffer in place; setting the same pointer again makes the label take
    // over the shorter text.
    _lv_txt_cut(label_txt, pos - 1, 1);
    lv_label_set_text(ta->label, label_txt);
    lv_textarea_clear_selection(obj);
    invalidate_if_empty(obj);
    // The same letter index is cut from the real text, which keeps it matched to the bullets.
    if (ta->pwd_mode && ta->pwd_tmp) _lv_txt_cut(ta->pwd_tmp, pos - 1, 1);
    lv_textarea_set_cursor_pos(obj, (int32_t)pos - 1);
    lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
}

// Steps over the next letter and deletes backwards. In "abc" at 1 the cursor goes to 2, 'b' is
// removed and the cursor is back at 1. At the end it can't move, so nothing is deleted.
extern "C" void lv_textarea_del_char_forward(lv_obj_t *obj) {
    uint32_t pos = lv_textarea_get_cursor_pos(obj);
    lv_textarea_set_cursor_pos(obj, (int32_t)pos + 1);
    if (pos != lv_textarea_get_cursor_pos(obj)) lv_textarea_del_char(obj);
}

extern "C" void lv_textarea_set_text(lv_obj_t *obj, const char *txt) {
    lv_textarea_t *ta = as_ta(obj);
    if (!txt) return;
    std::string copy(txt);  // txt may be our own text
    lv_textarea_clear_selection(obj);
    if (ta->accepted_chars || ta->max_length) {
        // Letter by letter so that the limit and the filter hold, in password mode too.
        lv_label_set_text(ta->label, "");
        // The real text must be emptied with the label; otherwise the new letters would be added
        // to the old ones and count towards the limit.
        if (ta->pwd_tmp) ta->pwd_tmp[0] = '\0';
        lv_textarea_set_cursor_pos(obj, LV_TEXTAREA_CURSOR_LAST);
        for (uint32_t i = 0; copy[i] != '\0';)
            lv_textarea_add_char(obj, unicode_to_packed(_lv_txt_encoded_next(copy.c_str(), &i)));
    } else {
        // Without limit or filter the text is set as a whole and no INSERT event is sent.
        lv_label_set_text(ta->label, copy.c_str());
        lv_textarea_set_cursor_pos(obj, LV_TEXTAREA_CURSOR_LAST);
        if (ta->pwd_mode) {
            lv_mem_free(ta->pwd_tmp);
            // The real text is saved before auto_hide_characters replaces the label's text with
            // bullets.
            ta->pwd_tmp = dup_text(copy.c_str());
            auto_hide_characters(obj);
        }
    }
    invalidate_if_empty(obj);
    lv_event_send(obj, LV_EVENT_VALUE_CHANGED, nullptr);
}

extern "C" void lv_textarea_set_placeholder_text(lv_obj_t *obj, const char *txt) {
    lv_textarea_t *ta = as_ta(obj);
    lv_mem_free(ta->placeholder_txt);
    // An empty text is stored as null, so having a placeholder always means having something to
    // draw.
    ta->placeholder_txt = (txt && txt[0]) ? dup_text(txt) : nullptr;
    lv_obj_invalidate(obj);
}

extern "C" void lv_textarea_set_cursor_pos(lv_obj_t *obj, int32_t pos) {
    lv_textarea_t *ta = as_ta(obj);
    // An unchanged position costs no layout, scrolling or blink restart.
    if ((uint32_t)ta->cursor.pos == (uint32_t)pos) return;
    auto len = (int32_t)_lv_txt_get_encoded_length(lv_label_get_text(ta->label));
    // Negative positions count from the end: -1 in "abc" gives 2. Whatever still lies outside is
    // limited to the range from 0 to the length.
    if (pos < 0) pos = len + pos;
    if (pos < 0) pos = 0;
    if (pos > len || pos == LV_TEXTAREA_CURSOR_LAST) pos = len;
    ta->cursor.pos = (uint32_t)pos;
    // Scroll so that the cursor is visible.
    lv_obj_update_layout(obj);
    // Letter positions are only right after the layout update above, as the text may just have
    // changed.
    lv_point_t cur;
    lv_label_get_letter_pos(ta->label, (uint32_t)pos, &cur);
    lv_coord_t font_h = lv_font_get_line_height(lv_obj_get_style_text_font(obj, LV_PART_MAIN));
    if (cur.y < lv_obj_get_scroll_top(obj)) lv_obj_scroll_to_y(obj, cur.y, LV_ANIM_ON);
    lv_coord_t h = lv_obj_get_content_height(obj);
    // Scrolls just far enough to show the whole line. With the cursor at y 100, a line height of
    // 20 and a content height of 80, the target is 100 - 80 + 20 = 40.
    if (cur.y + font_h - lv_obj_get_scroll_top(obj) > h)
        lv_obj_scroll_to_y(obj, (lv_coord_t)(cur.y - h + font_h), LV_ANIM_ON);
    if (cur.x < lv_obj_get_scroll_left(obj)) lv_obj_scroll_to_x(obj, cur.x, LV_ANIM_ON);
    lv_coord_t w = lv_obj_get_content_width(obj);
    // The line height stands in for the width of the cursor's letter here.
    if (cur.x + font_h - lv_obj_get_scroll_left(obj) > w)
        lv_obj_scroll_to_x(obj, (lv_coord_t)(cur.x - w + font_h), LV_ANIM_ON);
    // Remembers the column for moves up and down; cursor_vertical restores the earlier one after
    // its own call.
    ta->cursor.valid_x = cur.x;
    start_cursor_blink(obj);
    refr_cursor_area(obj);
}

extern "C" void lv_textarea_set_cursor_click_pos(lv_obj_t *obj, bool en) {
    as_ta(obj)->cursor.click_pos = en ? 1 : 0;
}

extern "C" void lv_textarea_set_password_mode(lv_obj_t *obj, bool en) {
    lv_textarea_t *ta = as_ta(obj);
    // Needed for more than speed: enabling the mode twice would copy the bullets into pwd_tmp and
    // lose the real text.
    if (ta->pwd_mode == (en ? 1 : 0)) return;
    ta->pwd_mode = en ? 1 : 0;
    if (en) {
        lv_mem_free(ta->pwd_tmp);
        // The real text must be saved before pwd_char_hider overwrites the label.
        ta->pwd_tmp = dup_text(lv_label_get_text(ta->label));
        pwd_char_hider(obj);
        lv_textarea_clear_selection(obj);
    } else {
        lv_textarea_clear_selection(obj);
        lv_label_set_text(ta->label, ta->pwd_tmp ? ta->pwd_tmp : "");
        lv_mem_free(ta->pwd_tmp);
        ta->pwd_tmp = nullptr;
    }
    // Bullets and letters differ in width and byte size, so the cursor area is measured again
    // although its position is the same.
    refr_cursor_area(obj);
}

extern "C" void lv_textarea_set_password_bullet(lv_obj_t *obj, const char *bullet) {
    lv_textarea_t *ta = as_ta(obj);
    lv_mem_free(ta->pwd_bullet);
    // Null goes back to the default bullet chosen in lv_textarea_get_password_bullet.
    ta->pwd_bullet = bullet ? dup_text(bullet) : nullptr;
    // Replaces the bullets on show with the new one; outside password mode it does nothing.
    pwd_char_hider(obj);
    lv_obj_invalidate(obj);
}

extern "C" void lv_textarea_set_one_line(lv_obj_t *obj, bool en) {
    lv_textarea_t *ta = as_ta(obj);
    if (ta->one_line == (en ? 1 : 0)) return;
    ta->one_line = en ? 1 : 0;
    // In one line the label grows with its text, so the box can scroll sideways. The minimum of
    // 100 % keeps a short text's label as wide as the box.
    lv_obj_set_width(ta->label, en ? LV_SIZE_CONTENT : LV_PCT(100));
    lv_obj_set_style_min_width(ta->label, en ? LV_PCT(100) : 0, 0);
    if (en)
        lv_obj_set_height(obj, LV_SIZE_CONTENT);
    else
        lv_obj_remove_local_style_prop(obj, LV_STYLE_HEIGHT, LV_PART_MAIN);
    lv_obj_scroll_to(obj, 0, 0, LV_ANIM_OFF);
}

// Only the pointer is kept, so the list must outlive its use here. Text already present isn't
// checked again.
extern "C" void lv_textarea_set_accepted_chars(lv_obj_t *obj, const char *list) {
    as_ta(obj)->accepted_chars = list;
}
// Applies to later insertions; a longer text already present is not cut. 0 lifts the limit.
extern "C" void lv_textarea_set_max_length(lv_obj_t *obj, uint32_t num) {
    as_ta(obj)->max_length = num;
}
// Has an effect only when called from an LV_EVENT_INSERT handler, since insert_allowed clears the
// pointer before it sends the event. The string must stay valid until the handler has returned.
extern "C" void lv_textarea_set_insert_replace(lv_obj_t *, const char *txt) {
    g_insert_replace = txt;
}
extern "C" void lv_textarea_set_password_show_time(lv_obj_t *obj, uint16_t time) {
    as_ta(obj)->pwd_show_time = time;
}

extern "C" void lv_textarea_set_align(lv_obj_t *obj, lv_text_align_t align) {
    lv_textarea_t *ta = as_ta(obj);
    // The style on the object also reaches the placeholder, which is drawn with the object's own
    // text settings.
    lv_obj_set_style_text_align(obj, align, 0);
    switch (align) {
        case LV_TEXT_ALIGN_RIGHT:
            lv_obj_align(ta->label, LV_ALIGN_TOP_RIGHT, 0, 0);
            break;
        case LV_TEXT_ALIGN_CENTER:
            lv_obj_align(ta->label, LV_ALIGN_TOP_MID, 0, 0);
            break;
        default:
            lv_obj_align(ta->label, LV_ALIGN_TOP_LEFT, 0, 0);
            break;
    }
}

// Gives the real text in password mode, not the bullets. The pointer leads into internal storage,
// so it is good only until the text changes.
extern "C" const char *lv_textarea_get_text(const lv_obj_t *obj) {
    const lv_textarea_t *ta = as_ta(obj);
    if (ta->pwd_mode) return ta->pwd_tmp ? ta->pwd_tmp : "";
    return lv_label_get_text(ta->label);
}
extern "C" const char *lv_textarea_get_placeholder_text(lv_obj_t *obj) {
    const char *p = as_ta(obj)->placeholder_txt;
    return p ? p : "";
}
extern "C" lv_obj_t *lv_textarea_get_label(const lv_obj_t *obj) {
    return as_ta(obj)->label;
}
extern "C" uint32_t lv_textarea_get_cursor_pos(const lv_obj_t *obj) {
    return as_ta(obj)->cursor.pos;
}
extern "C" bool lv_textarea_get_cursor_click_pos(lv_obj_t *obj) {
    return as_ta(obj)->cursor.click_pos;
}
extern "C" bool lv_textarea_get_password_mode(const lv_obj_t *obj) {
    return as_ta(obj)->pwd_mode;
}

extern "C" const char *lv_textarea_get_password_bullet(lv_obj_t *obj) {
    lv_textarea_t *ta = as_ta(obj);
    if (ta->pwd_bullet) return ta->pwd_bullet;
    lv_font_glyph_dsc_t g;
    const lv_font_t *font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    // The bullet U+2022 is used only if the font has a glyph for it, here as its UTF-8 bytes;
    // otherwise an asterisk stands in.
    if (font && lv_font_get_glyph_dsc(font, &g, 0x2022, 0)) return "\xE2\x80\xA2";
    return "*";
}

extern "C" bool lv_textarea_get_one_line(const lv_obj_t *obj) {
    return as_ta(obj)->one_line;
}
extern "C" const char *lv_textarea_get_accepted_chars(lv_obj_t *obj) {
    return as_ta(obj)->accepted_chars;
}
extern "C" uint32_t lv_textarea_get_max_length(lv_obj_t *obj) {
    return as_ta(obj)->max_length;
}
extern "C" uint16_t lv_textarea_get_password_show_time(lv_obj_t *obj) {
    return as_ta(obj)->pwd_show_time;
}

extern "C" void lv_textarea_clear_selection(lv_obj_t *obj) {
    lv_obj_t *label = as_ta(obj)->label;
    // With no selection set, the label isn't touched and needs no redraw.
    if (lv_label_get_text_selection_start(label) == LV_LABEL_TEXT_SELECTION_OFF &&
        lv_label_get_text_selection_end(label) == LV_LABEL_TEXT_SELECTION_OFF)
        return;
    lv_label_set_text_sel_start(label, LV_LABEL_TEXT_SELECTION_OFF);
    lv_label_set_text_sel_end(label, LV_LABEL_TEXT_SELECTION_OFF);
}

extern "C" void lv_textarea_cursor_right(lv_obj_t *obj) {
    // At the end of the text lv_textarea_set_cursor_pos limits the position, so no check is needed
    // here.
    lv_textarea_set_cursor_pos(obj, (int32_t)lv_textarea_get_cursor_pos(obj) + 1);
}

extern "C" void lv_textarea_cursor_left(lv_obj_t *obj) {
    uint32_t pos = lv_textarea_get_cursor_pos(obj);
    // The check matters because a position of -1 would count from the end and send the cursor
    // there.
    if (pos > 0) lv_textarea_set_cursor_pos(obj, (int32_t)pos - 1);
}

namespace {
// Moves the cursor one line up (dir -1) or down (+1), keeping its x where the line allows.
void cursor_vertical(lv_obj_t *obj, int dir) {
    lv_textarea_t *ta = as_ta(obj);
    lv_point_t pos;
    lv_label_get_letter_pos(ta->label, lv_textarea_get_cursor_pos(obj), &pos);
    lv_coord_t line_h =
        (lv_coord_t)(lv_font_get_line_height(lv_obj_get_style_text_font(obj, LV_PART_MAIN)) +
                     lv_obj_get_style_text_line_space(obj, LV_PART_MAIN));
    if (dir > 0) {
        // Aims one pixel into the next line: from y 0 with a line height of 20 the target is 21.
        // On the last line the target falls below the label and the cursor stays.
        pos.y = (lv_coord_t)(pos.y + line_h + 1);
        if (pos.y >= lv_obj_get_height(ta->label)) return;
    } else {
        pos.y = (lv_coord_t)(pos.y - line_h - 1);
        if (pos.y < 0) return;
    }
    // Uses the remembered column instead of the present x, which may come from a shorter line.
    pos.x = ta->cursor.valid_x;
    uint32_t new_pos = lv_label_get_letter_on(ta->label, &pos);
    // Setting the position overwrites valid_x with the x actually reached. Putting the old one
    // back lets the cursor return to its column after passing a short line.
    lv_coord_t valid_x = ta->cursor.valid_x;
    lv_textarea_set_cursor_pos(obj, (int32_t)new_pos);
    ta->cursor.valid_x = valid_x;
}
}  // namespace

extern "C" void lv_textarea_cursor_down(lv_obj_t *obj) {
    cursor_vertical(obj, +1);
}
extern "C" void lv_textarea_cursor_up(lv_obj_t *obj) {
    cursor_vertical(obj, -1);
}
