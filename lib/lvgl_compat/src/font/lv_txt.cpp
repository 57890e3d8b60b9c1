// Text handling: UTF-8 stepping, recolour markup, line breaking and measuring. Pure functions
// over caller-owned strings; fonts are only asked for advance widths.
#include "lv_txt.h"
#include "font/lv_txt_break.h"

#include <cstring>

namespace {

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

lv_coord_t clamp_coord(int32_t v) {
    return (lv_coord_t)(v > INT16_MAX ? INT16_MAX : v);
}

bool in(uint32_t c, uint32_t lo, uint32_t hi) {
    return c >= lo && c <= hi;
}

// What a letter is to the line breaker.
enum class Script : uint8_t {
    Space,  // a line may end after it; one that does not fit hangs past the end
    Word,   // Latin, Hangul, digits and other letters: lines break between words only
    Break,  // the break characters but the space: a line may end after one
    Han,
    Hira,
    Kata,
    Punct,  // CJK punctuation and symbols
};

Script script_of(uint32_t c) {
    if (c == ' ' || c == 0x3000 || c == 0x200B) return Script::Space;
    if (c < 0x80) {
        for (const char *b = LV_TXT_BREAK_CHARS; *b; b++)
            if (c == (uint32_t)(uint8_t)*b) return Script::Break;
        return Script::Word;
    }
    if (c == 0x2013 || c == 0x2014) return Script::Break;  // en and em dash
    if (c == 0x3005 || c == 0x3007 || c == 0x303B || in(c, 0x3400, 0x4DBF) ||
        in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF) || in(c, 0x20000, 0x3FFFF))
        return Script::Han;
    if (in(c, 0x3041, 0x309F)) return Script::Hira;
    if ((in(c, 0x30A0, 0x30FF) && c != 0x30FB) || in(c, 0x31F0, 0x31FF) || in(c, 0xFF66, 0xFF9F))
        return Script::Kata;
    if (in(c, 0xFF10, 0xFF19) || in(c, 0xFF21, 0xFF3A) || in(c, 0xFF41, 0xFF5A))
        return Script::Word;  // full-width digits and Latin letters
    if (in(c, 0x3000, 0x303F) || c == 0x30FB || in(c, 0xFE30, 0xFE4F) || in(c, 0xFF00, 0xFF65))
        return Script::Punct;
    return Script::Word;
}

bool is_kana(Script s) {
    return s == Script::Hira || s == Script::Kata;
}

// Letters no line starts with: small kana, the prolonged sound and iteration marks, closing
// punctuation and brackets (CJK, full- and half-width forms, and the Latin ones that French
// sets after a space).
bool no_line_start(uint32_t c) {
    static constexpr uint32_t kLetters[] = {
        '!',    '%',    ')',    ',',    '.',    ':',    ';',    '?',    ']',    '}',    0x00B0,
        0x00BB, 0x201D, 0x2026, 0x2030, 0x2103, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D,
        0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301C, 0x301F, 0x303B, 0x3041, 0x3043, 0x3045,
        0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x309D, 0x309E,
        0x30A0, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE,
        0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
        0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF60, 0xFF61, 0xFF63, 0xFF64, 0xFF65, 0xFF70,
    };
    if (in(c, 0x31F0, 0x31FF)) return true;  // small katakana for Ainu
    if (in(c, 0xFF67, 0xFF6F)) return true;  // half-width small katakana
    for (uint32_t l : kLetters)
        if (c == l) return true;
    return false;
}

// Letters no line ends with: opening brackets and quotes.
bool no_line_end(uint32_t c) {
    static constexpr uint32_t kLetters[] = {
        '(',    '[',    '{',    0x00A1, 0x00AB, 0x00BF, 0x2018, 0x201C, 0x3008, 0x300A, 0x300C,
        0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301D, 0xFF08, 0xFF3B, 0xFF5B, 0xFF5F, 0xFF62,
    };
    for (uint32_t l : kLetters)
        if (c == l) return true;
    return false;
}

// お and ご before a Han word belong to it.
bool is_honorific(uint32_t c) {
    return c == 0x304A || c == 0x3054;
}

bool is_cjk(Script s) {
    return s == Script::Han || is_kana(s);
}

// Whether a line may end between a and b (c follows b). `a_word` is the last letter before any
// spaces that end in b. `han_glued`: a and b are in a Han run written with kana around it
// (Japanese), which stays whole; a Chinese run has no kana and breaks between any two letters.
// `hinted`: the text marks its CJK word boundaries with zero-width spaces, so its CJK letters
// break there (and at punctuation) only.
bool break_allowed(uint32_t a, uint32_t a_word, uint32_t b, uint32_t c, bool han_glued,
                   bool hinted) {
    Script sa = script_of(a), sb = script_of(b);
    if (sb == Script::Space || no_line_start(b)) return false;
    if (sa == Script::Space) return a_word == 0 || !no_line_end(a_word);
    if (no_line_end(a) || sb == Script::Break) return false;
    if (sa == Script::Break) return !((a == '.' || a == ',') && in(b, '0', '9'));
    if (sa == Script::Punct || sb == Script::Punct) return true;
    if (hinted && (is_cjk(sa) || is_cjk(sb))) return false;
    if (sb == Script::Hira && is_honorific(b) && script_of(c) == Script::Han)
        return sa != Script::Word;
    if (sa == Script::Hira && is_honorific(a) && sb == Script::Han) return false;
    switch (sb) {
        case Script::Word:
            return sa != Script::Word;
        case Script::Hira:
            return false;  // okurigana and particles stay with their word
        case Script::Kata:
            return sa == Script::Han || sa == Script::Hira;
        case Script::Han:
            return sa == Script::Han ? !han_glued : sa != Script::Word;
        default:
            return true;
    }
}

// Whether the Han run starting at txt[i] (after `before`) is written with kana around it.
bool han_run_glued(const char *txt, uint32_t i, uint32_t before) {
    if (is_kana(script_of(before))) return true;
    uint32_t letter;
    do {
        letter = _lv_txt_encoded_next(txt, &i);
    } while (letter != 0 && script_of(letter) == Script::Han);
    return is_kana(script_of(letter));
}

// A zero-width space: where a CJK phrase allows its lines to break.
constexpr const char *kBreakHint = "\xE2\x80\x8B";

bool is_newline(char c) {
    return c == '\n' || c == '\r';
}

struct Fit {
    uint32_t end = 0;  // bytes of the line, its break included
    int32_t width = 0;
    bool forced = false;    // cut inside a word wider than the line
    bool para_end = false;  // the text or its paragraph ends with the line
    // The latest break opportunities before `end` and the width up to each, oldest first.
    static constexpr int kKept = 4;
    uint32_t opp[kKept] = {};
    int32_t opp_w[kKept] = {};
    int opps = 0;

    void note(uint32_t at, int32_t w) {
        if (opps == kKept) {
            for (int k = 1; k < kKept; k++) {
                opp[k - 1] = opp[k];
                opp_w[k - 1] = opp_w[k];
            }
            opps--;
        }
        opp[opps] = at;
        opp_w[opps] = w;
        opps++;
    }
};

// The first line of txt that fits max_width, broken greedily at the last opportunity.
Fit fit_line(const char *txt, const lvc::TextMeasure &m, int32_t max_width, lv_text_flag_t flag) {
    Fit f;
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    uint32_t i = 0;
    uint32_t after_prev = 0;  // end of the last letter drawn; markup after it goes down with a wrap
    uint32_t prev = 0, prev_word = 0;
    bool glued = false;
    const bool hinted = std::strstr(txt, kBreakHint) != nullptr;
    int32_t w = 0;
    for (;;) {
        if (txt[i] == '\0' || is_newline(txt[i])) {
            if (txt[i] != '\0') i += txt[i] == '\r' && txt[i + 1] == '\n' ? 2 : 1;
            f.end = i;
            f.width = w;
            f.para_end = true;
            return f;
        }
        uint32_t next_i = i;
        uint32_t letter = _lv_txt_encoded_next(txt, &next_i);
        uint32_t letter_next =
            txt[next_i] != '\0' ? _lv_txt_encoded_next(&txt[next_i], nullptr) : 0;
        if ((flag & LV_TEXT_FLAG_RECOLOR) && _lv_txt_is_cmd(&cmd, letter)) {
            i = next_i;
            continue;
        }
        Script s = script_of(letter);
        if (s == Script::Han && script_of(prev) != Script::Han) glued = han_run_glued(txt, i, prev);
        if (prev != 0 && break_allowed(prev, prev_word, letter, letter_next, glued, hinted))
            f.note(after_prev, w);
        int32_t space = 0;
        int32_t letter_w = m.advance(&m, i, letter, letter_next, &space);
        int32_t new_w = w + letter_w + (letter_w > 0 ? space : 0);
        if (new_w - space > max_width && prev != 0) {
            if (s == Script::Space) {
                new_w = w;  // hangs past the end, taking no room
            } else if (f.opps > 0) {
                f.opps--;
                f.end = f.opp[f.opps];
                f.width = f.opp_w[f.opps];
                return f;
            } else {
                f.end = after_prev;
                f.width = w;
                f.forced = true;
                return f;
            }
        }
        w = new_w;
        prev = letter;
        if (s != Script::Space) prev_word = letter;
        after_prev = next_i;
        i = next_i;
    }
}

// Width of the first len bytes of txt.
int32_t measure(const char *txt, uint32_t len, const lvc::TextMeasure &m, lv_text_flag_t flag) {
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    int32_t w = 0;
    for (uint32_t i = 0; i < len && txt[i] != '\0';) {
        uint32_t at = i;
        uint32_t letter = _lv_txt_encoded_next(txt, &i);
        if ((flag & LV_TEXT_FLAG_RECOLOR) && _lv_txt_is_cmd(&cmd, letter)) continue;
        uint32_t letter_next = txt[i] != '\0' ? _lv_txt_encoded_next(&txt[i], nullptr) : 0;
        int32_t space = 0;
        int32_t letter_w = m.advance(&m, at, letter, letter_next, &space);
        w += letter_w + (letter_w > 0 ? space : 0);
    }
    return w;
}

// A forced cut must not start the next line with a letter that may not start one: such letters
// join this line, or, when that would overflow it, the line's last letter moves down with them
// (a label clips what overflows), unless it is the line's only letter or must itself stay.
void keep_marks_with_their_letter(const char *txt, const lvc::TextMeasure &m, int32_t max_width,
                                  Fit &f) {
    uint32_t end = f.end;
    int32_t hang_w = 0;
    for (uint32_t next = f.end; txt[next] != '\0';) {
        uint32_t at = next;
        uint32_t letter = _lv_txt_encoded_next(txt, &next);
        if (!no_line_start(letter)) break;
        int32_t space = 0;
        hang_w += m.advance(&m, at, letter, 0, &space) + space;
        end = next;
    }
    if (end == f.end) return;
    uint32_t last = f.end;
    uint32_t last_letter = _lv_txt_encoded_prev(txt, &last);
    if (f.width + hang_w > max_width && last > 0 && !no_line_start(last_letter) &&
        last_letter != ' ') {
        int32_t space = 0;
        f.width -= m.advance(&m, last, last_letter, 0, &space) + space;
        f.end = last;
    } else {
        f.width += hang_w;
        f.end = end;
    }
}

// Whether the first len bytes of txt hold at most one letter that is not punctuation or space:
// a line no text should end with when the line before can give it more.
bool is_lonely(const char *txt, uint32_t len, lv_text_flag_t flag) {
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    int letters = 0;
    for (uint32_t i = 0; i < len && txt[i] != '\0';) {
        uint32_t letter = _lv_txt_encoded_next(txt, &i);
        if ((flag & LV_TEXT_FLAG_RECOLOR) && _lv_txt_is_cmd(&cmd, letter)) continue;
        if (letter < 0x20) continue;
        Script s = script_of(letter);
        if (s == Script::Space || s == Script::Break || s == Script::Punct) continue;
        if (no_line_start(letter) || no_line_end(letter)) continue;
        letters++;
    }
    return letters <= 1;
}

// Punctuation of the scripts that set spaces between words ("?" after a French space, quotes).
bool is_latin_punct(uint32_t c) {
    if (c < 0x80) return !((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
    return c == 0xA1 || c == 0xAB || c == 0xBB || c == 0xBF || in(c, 0x2010, 0x206F);
}

// Whether the first len bytes of txt are a single word of a script that sets spaces between its
// words (Latin, Hangul), spaces and punctuation aside, a word broken at its hyphen counting as
// one: a paragraph's last line a reader sees as a word left alone. Chinese and Japanese text,
// which has no such words, never is.
bool is_lone_word(const char *txt, uint32_t len, lv_text_flag_t flag) {
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    bool letters = false, gap = false;
    for (uint32_t i = 0; i < len && txt[i] != '\0';) {
        uint32_t letter = _lv_txt_encoded_next(txt, &i);
        if ((flag & LV_TEXT_FLAG_RECOLOR) && _lv_txt_is_cmd(&cmd, letter)) continue;
        if (letter < 0x20) continue;
        Script s = script_of(letter);
        if (is_cjk(s) || s == Script::Punct) return false;
        if (s == Script::Space) {
            gap = gap || letters;
        } else if (s == Script::Word && !is_latin_punct(letter)) {
            if (gap) return false;
            letters = true;
        }
    }
    return letters;
}

// A paragraph's last line that the line before should give more to, if it can.
bool is_left_alone(const char *txt, uint32_t len, lv_text_flag_t flag) {
    return is_lonely(txt, len, flag) || is_lone_word(txt, len, flag);
}

// Where the line would end one step earlier: at its previous break opportunity, or a letter
// earlier for a forced cut. Returns 0 when there is none.
uint32_t earlier_end(const char *txt, const Fit &f, int k) {
    if (!f.forced) return k < f.opps ? f.opp[f.opps - 1 - k] : 0;
    uint32_t at = f.end;
    for (int step = 0; step <= k && at > 0; step++) {
        do {
            _lv_txt_encoded_prev(txt, &at);
        } while (at > 0 && no_line_start(_lv_txt_encoded_next(&txt[at], nullptr)));
    }
    return at;
}

struct FontMeasure {
    const lv_font_t *font;
    int32_t letter_space;
};

int32_t font_advance(const lvc::TextMeasure *m, uint32_t, uint32_t letter, uint32_t next,
                     int32_t *space) {
    const auto *fm = static_cast<const FontMeasure *>(m->ctx);
    *space = fm->letter_space;
    return lv_font_get_glyph_width(fm->font, letter, next);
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

uint32_t lvc::txt_line_end(const char *txt, const TextMeasure &m, int32_t max_width,
                           int32_t next_max_width, lv_text_flag_t flag, int32_t *used_width) {
    Fit f = fit_line(txt, m, max_width, flag);
    if (f.forced) keep_marks_with_their_letter(txt, m, max_width, f);
    // Balance the paragraph's end: when the next line would be its last and hold a single
    // letter, punctuation only or, where words stand apart, a single word, this line gives it
    // its last word (or letter), if the two then still fit and this line does not become the
    // lonely one.
    if (!f.para_end && txt[f.end] != '\0' && !is_newline(txt[f.end - 1])) {
        Fit next = fit_line(&txt[f.end], m, next_max_width, flag);
        if (next.para_end && is_left_alone(&txt[f.end], next.end, flag)) {
            for (int k = 0; k < Fit::kKept; k++) {
                uint32_t end = earlier_end(txt, f, k);
                if (end == 0 || is_lonely(txt, end, flag)) break;
                Fit rest = fit_line(&txt[end], m, next_max_width, flag);
                if (!rest.para_end || rest.forced) break;
                if (is_left_alone(&txt[end], rest.end, flag)) continue;
                f.end = end;
                f.width = measure(txt, end, m, flag);
                break;
            }
        }
    }
    if (used_width) *used_width = f.width;
    return f.end;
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
    FontMeasure fm{font, letter_space};
    lvc::TextMeasure m{font_advance, &fm};
    int32_t w = 0;
    uint32_t end = lvc::txt_line_end(txt, m, max_width, max_width, flag, &w);
    if (used_width) *used_width = clamp_coord(w);
    return end;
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
