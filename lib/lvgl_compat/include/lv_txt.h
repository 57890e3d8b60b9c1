/* Text: UTF-8, line breaking and measuring. */
#ifndef LV_TXT_H
#define LV_TXT_H

#include "lv_font.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_TXT_ENC_UTF8 1
#define LV_TXT_COLOR_CMD "#"
#define LV_TXT_BREAK_CHARS " ,.;:-_"

enum {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_RECOLOR = 0x01, /* "#RRGGBB text#" changes the colour */
    LV_TEXT_FLAG_EXPAND = 0x02,  /* no line breaks at the box width */
    LV_TEXT_FLAG_FIT = 0x04,     /* the box width is the widest line */
};
typedef uint8_t lv_text_flag_t;

enum {
    LV_TEXT_ALIGN_AUTO,
    LV_TEXT_ALIGN_LEFT,
    LV_TEXT_ALIGN_CENTER,
    LV_TEXT_ALIGN_RIGHT,
};
typedef uint8_t lv_text_align_t;

enum {
    LV_TEXT_DECOR_NONE = 0x00,
    LV_TEXT_DECOR_UNDERLINE = 0x01,
    LV_TEXT_DECOR_STRIKETHROUGH = 0x02,
};
typedef uint8_t lv_text_decor_t;

enum {
    LV_BASE_DIR_LTR = 0x00,
    LV_BASE_DIR_RTL = 0x01,
    LV_BASE_DIR_AUTO = 0x02,
    LV_BASE_DIR_NEUTRAL = 0x20,
    LV_BASE_DIR_WEAK = 0x21,
};
typedef uint8_t lv_base_dir_t;

enum {
    LV_TEXT_CMD_STATE_WAIT, /* outside a recolour command */
    LV_TEXT_CMD_STATE_PAR,  /* reading the colour after "#" */
    LV_TEXT_CMD_STATE_IN,   /* inside the recoloured text */
};
typedef uint8_t lv_text_cmd_state_t;

/* Feeds one letter to the recolour parser; true when the letter is part of the markup (not drawn).
 */
bool _lv_txt_is_cmd(lv_text_cmd_state_t *state, uint32_t c);

/* Inserts ins_txt at letter index pos of txt_buf (which must have room for it). */
void _lv_txt_ins(char *txt_buf, uint32_t pos, const char *ins_txt);
/* Removes len letters from letter index pos. */
void _lv_txt_cut(char *txt, uint32_t pos, uint32_t len);

/* Size of a text laid out with the given spacing, width limit and flags. */
void lv_txt_get_size(lv_point_t *size_res, const char *text, const lv_font_t *font,
                     lv_coord_t letter_space, lv_coord_t line_space, lv_coord_t max_width,
                     lv_text_flag_t flag);
/* Byte length of the next line of txt (including its break) that fits max_width. */
uint32_t _lv_txt_get_next_line(const char *txt, const lv_font_t *font, lv_coord_t letter_space,
                               lv_coord_t max_width, lv_coord_t *used_width, lv_text_flag_t flag);
/* Width of the first `length` bytes of txt on one line. */
lv_coord_t lv_txt_get_width(const char *txt, uint32_t length, const lv_font_t *font,
                            lv_coord_t letter_space, lv_text_flag_t flag);

/* UTF-8: size of a character from its first byte, next letter (advancing *i), letter count,
   byte index of the n-th letter and letter index of a byte. */
uint8_t _lv_txt_encoded_size(const char *txt);
uint32_t _lv_txt_encoded_next(const char *txt, uint32_t *i);
uint32_t _lv_txt_encoded_prev(const char *txt, uint32_t *i_start);
uint32_t _lv_txt_get_encoded_length(const char *txt);
uint32_t _lv_txt_encoded_get_byte_id(const char *txt, uint32_t utf8_id);
uint32_t _lv_txt_encoded_get_char_id(const char *txt, uint32_t byte_id);

/* The letter at *ofs and the one after it (0 at the end); advances *ofs past the first. */
static inline void _lv_txt_encoded_letter_next_2(const char *txt, uint32_t *letter,
                                                 uint32_t *letter_next, uint32_t *ofs) {
    *letter = _lv_txt_encoded_next(txt, ofs);
    *letter_next = txt[*ofs] != '\0' ? _lv_txt_encoded_next(&txt[*ofs], NULL) : 0;
}

/* The break characters, CJK ideographs, kana and CJK punctuation. The toolkit's line breaker
 * goes by script instead: it keeps Japanese words whole and never starts a line with closing
 * punctuation (font/lv_txt.cpp). */
static inline bool _lv_txt_is_break_char(uint32_t letter) {
    if (letter >= 0x4E00 && letter <= 0x9FA5) return true;
    if (letter >= 0x3000 && letter <= 0x30FF) return true;
    for (const char *b = LV_TXT_BREAK_CHARS; *b; b++)
        if (letter == (uint32_t)(uint8_t)*b) return true;
    return false;
}

#ifdef __cplusplus
}
#endif
#endif
