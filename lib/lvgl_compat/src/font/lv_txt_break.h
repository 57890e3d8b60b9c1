// The line breaker behind _lv_txt_get_next_line, for widgets whose text mixes fonts (span
// groups): the caller says how wide each letter is, the breaker says where a line ends.
#pragma once
#include <cstdint>

#include "lv_txt.h"

namespace lvc {

struct TextMeasure {
    // Advance of `letter` at byte `at` of the text being broken, followed by `next`; the letter
    // space that follows it in *space.
    int32_t (*advance)(const TextMeasure *m, uint32_t at, uint32_t letter, uint32_t next,
                       int32_t *space);
    const void *ctx;
};

// Bytes of the first line of txt (its line break included) that fits max_width; the lines
// after it are next_max_width wide. Its width in *used_width when not null.
uint32_t txt_line_end(const char *txt, const TextMeasure &m, int32_t max_width,
                      int32_t next_max_width, lv_text_flag_t flag, int32_t *used_width);

}  // namespace lvc
