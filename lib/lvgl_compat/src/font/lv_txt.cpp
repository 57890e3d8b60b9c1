// Text handling: UTF-8 stepping, recolour markup, line breaking and measuring. Pure functions
// over caller-owned strings; fonts are only asked for advance widths.
#include "lv_txt.h"

#include <cstring>

namespace {

constexpr uint32_t kNoBreak = UINT32_MAX;

bool is_continuation(char c) {
    return ((uint8_t)c & 0xC0) == 0x80;
}

// Length of a sequence from its lead byte; 0 for a continuation or an invalid lead byte.
uint8_t lead_size(char c) {
    auto b = (uint8_t)c;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 0;
}

// Letters a Japanese or Chinese line must not start with: small kana, the prolonged sound mark,
// closing punctuation and brackets (full- and half-width forms). A wrap before one of them takes
// it onto the line before instead.
bool is_no_line_start(uint32_t c) {
    static constexpr uint32_t kLetters[] = {
        0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301F,
        0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095,
        0x3096, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE,
        0x30F5, 0x30F6, 0x30FB, 0x30FC, 0xFF01, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F,
        0xFF3D, 0xFF5D, 0xFF60, 0xFF61, 0xFF63, 0xFF64, 0xFF65, 0xFF70,
    };
    if (c >= 0x31F0 && c <= 0x31FF) return true;  // small katakana for Ainu
    if (c >= 0xFF67 && c <= 0xFF6F) return true;  // half-width small katakana
    for (uint32_t l : kLetters)
        if (c == l) return true;
    return false;
}

lv_coord_t clamp_coord(int32_t v) {
    return (lv_coord_t)(v > INT16_MAX ? INT16_MAX : v);
}

// The next word of txt (a run up to a break character, or one break character), its width in
// *word_w when it fits. A word that does not fit gives 0, unless `force` (first word of a line):
// then it is cut before the first letter that does not fit.
uint32_t get_next_word(const char *txt, const lv_font_t *font, int32_t letter_space,
                       int32_t max_width, lv_text_flag_t flag, int32_t *word_w,
                       lv_text_cmd_state_t *cmd_state, bool force) {
    if (txt[0] == '\0') return 0;
    if (flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;

    uint32_t i = 0, i_next = 0, i_next_next = 0;
    uint32_t letter = _lv_txt_encoded_next(txt, &i_next);
    uint32_t letter_next = 0;
    i_next_next = i_next;
    int32_t cur_w = 0;
    uint32_t word_len = 0;
    uint32_t break_index = kNoBreak;

    while (txt[i] != '\0') {
        letter_next = _lv_txt_encoded_next(txt, &i_next_next);
        word_len++;

        if ((flag & LV_TEXT_FLAG_RECOLOR) && _lv_txt_is_cmd(cmd_state, letter)) {
            i = i_next;
            i_next = i_next_next;
            letter = letter_next;
            continue;
        }

        int32_t letter_w = lv_font_get_glyph_width(font, letter, letter_next);
        cur_w += letter_w;
        if (letter_w > 0) cur_w += letter_space;

        if (break_index == kNoBreak && cur_w - letter_space > max_width) break_index = i;

        if (letter == '\n' || letter == '\r' || _lv_txt_is_break_char(letter)) {
            // A break character standing first is a word of its own.
            if (i == 0 && break_index == kNoBreak) *word_w = cur_w;
            word_len--;
            break;
        }
        if (break_index == kNoBreak) *word_w = cur_w;

        i = i_next;
        i_next = i_next_next;
        letter = letter_next;
    }

    if (break_index == kNoBreak) {
        if (word_len == 0 || (letter == '\r' && letter_next == '\n')) i = i_next;
        return i;
    }
    if (force) return break_index;
    *word_w = 0;
    return 0;
}

}  // namespace

uint8_t _lv_txt_encoded_size(const char *txt) {
    uint8_t size = lead_size(txt[0]);
    return size ? size : 1;  // a stray byte counts as one letter, so callers always move on
}

uint32_t _lv_txt_encoded_next(const char *txt, uint32_t *i) {
    uint32_t i_tmp = 0;
    if (!i) i = &i_tmp;
    auto lead = (uint8_t)txt[*i];
    uint8_t size = lead_size(txt[*i]);
    (*i)++;
    if (size == 1) return lead;
    if (size == 0) return 0;  // not a lead byte: skip it
    static constexpr uint8_t kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t result = lead & kLeadMask[size];
    // Stop at the first byte that does not continue the sequence (the terminator included).
    for (uint8_t k = 1; k < size; k++) {
        if (!is_continuation(txt[*i])) return 0;
        result = (result << 6) | ((uint8_t)txt[*i] & 0x3F);
        (*i)++;
    }
    return result;
}

uint32_t _lv_txt_encoded_prev(const char *txt, uint32_t *i_start) {
    if (*i_start == 0) return 0;
    uint32_t i = *i_start - 1;
    // Step back over at most three continuation bytes to the lead byte.
    for (int k = 0; k < 3 && i > 0 && is_continuation(txt[i]); k++) i--;
    if (i + lead_size(txt[i]) != *i_start) i = *i_start - 1;  // stray byte: a letter of its own
    *i_start = i;
    return _lv_txt_encoded_next(txt, &i);
}

uint32_t _lv_txt_get_encoded_length(const char *txt) {
    uint32_t len = 0;
    for (uint32_t i = 0; txt[i] != '\0'; len++) _lv_txt_encoded_next(txt, &i);
    return len;
}

uint32_t _lv_txt_encoded_get_byte_id(const char *txt, uint32_t utf8_id) {
    uint32_t byte = 0;
    for (uint32_t n = 0; n < utf8_id && txt[byte] != '\0'; n++) _lv_txt_encoded_next(txt, &byte);
    return byte;
}

uint32_t _lv_txt_encoded_get_char_id(const char *txt, uint32_t byte_id) {
    uint32_t i = 0;
    uint32_t chars = 0;
    while (i < byte_id && txt[i] != '\0') {
        _lv_txt_encoded_next(txt, &i);
        chars++;
    }
    return chars;
}

bool _lv_txt_is_cmd(lv_text_cmd_state_t *state, uint32_t c) {
    bool ret = false;
    if (c == (uint32_t)LV_TXT_COLOR_CMD[0]) {
        if (*state == LV_TEXT_CMD_STATE_WAIT) {
            *state = LV_TEXT_CMD_STATE_PAR;
            ret = true;
        } else if (*state == LV_TEXT_CMD_STATE_PAR) {
            *state = LV_TEXT_CMD_STATE_WAIT;  // "##": a literal '#'
        } else {
            *state = LV_TEXT_CMD_STATE_WAIT;
            ret = true;
        }
    }
    if (*state == LV_TEXT_CMD_STATE_PAR) {
        if (c == ' ') *state = LV_TEXT_CMD_STATE_IN;
        ret = true;
    }
    return ret;
}

void _lv_txt_ins(char *txt_buf, uint32_t pos, const char *ins_txt) {
    if (!txt_buf || !ins_txt) return;
    size_t old_len = std::strlen(txt_buf);
    size_t ins_len = std::strlen(ins_txt);
    if (ins_len == 0) return;
    uint32_t at = _lv_txt_encoded_get_byte_id(txt_buf, pos);
    std::memmove(txt_buf + at + ins_len, txt_buf + at, old_len - at + 1);
    std::memcpy(txt_buf + at, ins_txt, ins_len);
}

void _lv_txt_cut(char *txt, uint32_t pos, uint32_t len) {
    if (!txt) return;
    size_t old_len = std::strlen(txt);
    uint32_t at = _lv_txt_encoded_get_byte_id(txt, pos);
    uint32_t bytes = _lv_txt_encoded_get_byte_id(txt + at, len);
    std::memmove(txt + at, txt + at + bytes, old_len - at - bytes + 1);
}

uint32_t _lv_txt_get_next_line(const char *txt, const lv_font_t *font, lv_coord_t letter_space,
                               lv_coord_t max_width, lv_coord_t *used_width, lv_text_flag_t flag) {
    if (used_width) *used_width = 0;
    if (!txt || txt[0] == '\0' || !font) return 0;

    // Without wrapping only the line breaks count.
    if (flag & (LV_TEXT_FLAG_EXPAND | LV_TEXT_FLAG_FIT)) {
        uint32_t i = 0;
        while (txt[i] != '\n' && txt[i] != '\r' && txt[i] != '\0') i++;
        if (txt[i] == '\r' && txt[i + 1] == '\n') i++;
        if (txt[i] != '\0') i++;
        if (used_width) *used_width = -1;
        return i;
    }

    int32_t room = max_width;
    int32_t line_w = 0;
    lv_text_cmd_state_t cmd_state = LV_TEXT_CMD_STATE_WAIT;
    uint32_t i = 0;
    while (txt[i] != '\0' && room > 0) {
        int32_t word_w = 0;
        uint32_t advance =
            get_next_word(&txt[i], font, letter_space, room, flag, &word_w, &cmd_state, i == 0);
        room -= word_w;
        line_w += word_w;
        if (advance == 0) break;
        i += advance;

        if (txt[0] == '\n' || txt[0] == '\r') {
            if (txt[0] == '\r' && txt[i] == '\n') i++;  // an empty CRLF line is one line
            break;
        }
        if (txt[i] == '\n' || txt[i] == '\r') {
            i++;  // the break belongs to the line it ends
            break;
        }
    }

    // Always take at least one letter, so callers cannot loop forever on a too narrow box.
    if (i == 0) {
        uint32_t letter = _lv_txt_encoded_next(txt, &i);
        line_w = lv_font_get_glyph_width(font, letter, '\0');
    }
    // The next line must not start with the letters that follow; they join this line. When
    // that would overflow it, the line's last letter moves down with them instead (a label
    // clips what overflows), unless it is the line's only letter or must itself stay.
    if (txt[i - 1] != '\n' && txt[i - 1] != '\r') {
        uint32_t end = i;
        int32_t hang_w = 0;
        for (uint32_t next = i; txt[next] != '\0';) {
            uint32_t letter = _lv_txt_encoded_next(txt, &next);
            if (!is_no_line_start(letter)) break;
            hang_w += lv_font_get_glyph_width(font, letter, '\0') + letter_space;
            end = next;
        }
        if (end != i) {
            uint32_t last = i;
            uint32_t last_letter = _lv_txt_encoded_prev(txt, &last);
            bool overflows = line_w + hang_w > max_width;
            if (overflows && last > 0 && !is_no_line_start(last_letter) && last_letter != ' ') {
                line_w -= lv_font_get_glyph_width(font, last_letter, '\0') + letter_space;
                i = last;
            } else {
                line_w += hang_w;
                i = end;
            }
        }
    }
    if (used_width) *used_width = clamp_coord(line_w);
    return i;
}

lv_coord_t lv_txt_get_width(const char *txt, uint32_t length, const lv_font_t *font,
                            lv_coord_t letter_space, lv_text_flag_t flag) {
    if (!txt || !font || txt[0] == '\0') return 0;
    int32_t width = 0;
    lv_text_cmd_state_t cmd_state = LV_TEXT_CMD_STATE_WAIT;
    uint32_t i = 0;
    while (i < length && txt[i] != '\0') {
        uint32_t letter;
        uint32_t letter_next;
        _lv_txt_encoded_letter_next_2(txt, &letter, &letter_next, &i);
        if ((flag & LV_TEXT_FLAG_RECOLOR) && _lv_txt_is_cmd(&cmd_state, letter)) continue;
        int32_t w = lv_font_get_glyph_width(font, letter, letter_next);
        if (w > 0) width += w + letter_space;
    }
    if (width > 0) width -= letter_space;  // no space after the last letter
    return clamp_coord(width);
}

void lv_txt_get_size(lv_point_t *size_res, const char *text, const lv_font_t *font,
                     lv_coord_t letter_space, lv_coord_t line_space, lv_coord_t max_width,
                     lv_text_flag_t flag) {
    size_res->x = 0;
    size_res->y = 0;
    if (!text || !font) return;
    if (flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;

    int32_t line_height = lv_font_get_line_height(font);
    int32_t height = 0;
    int32_t width = 0;
    uint32_t line_start = 0;
    while (text[line_start] != '\0') {
        uint32_t len =
            _lv_txt_get_next_line(&text[line_start], font, letter_space, max_width, nullptr, flag);
        if (height + line_height + line_space > INT16_MAX) break;  // lv_coord_t cannot hold more
        height += line_height + line_space;
        int32_t w = lv_txt_get_width(&text[line_start], len, font, letter_space, flag);
        if (w > width) width = w;
        line_start += len;
    }
    // A text ending in a line break has an empty last line.
    if (line_start != 0 && (text[line_start - 1] == '\n' || text[line_start - 1] == '\r'))
        height += line_height + line_space;
    height = height == 0 ? line_height : height - line_space;
    size_res->x = clamp_coord(width);
    size_res->y = clamp_coord(height);
}
