// Shown numbers (see the header).
#include "base/decimal_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Writes numbers with a chosen decimal mark and reads them back. Both directions work on the point
// form that snprintf and strtod use, and swap the mark before or after.
std::string decimal_text(double value, int decimals, const char *mark) {
    if (!std::isfinite(value)) return "--";
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    char number[64];
    int n = snprintf(number, sizeof number, "%.*f", decimals, value);
    // A result cut short is refused: 1e60 with 4 decimals needs 66 characters and gives "--".
    if (n <= 0 || size_t(n) >= sizeof number) return "--";
    std::string text(number);
    // "-0.00": a small negative value reads as zero.
    if (text[0] == '-' && text.find_first_of("123456789") == std::string::npos) text.erase(0, 1);
    size_t point = text.find('.');
    // With a comma, -0.004 at 2 decimals goes from "-0.00" to "0.00" to "0,00".
    if (point != std::string::npos && mark && *mark) text.replace(point, 1, mark);
    return text;
}

bool decimal_text_parse(const char *typed, const char *mark, double *out) {
    if (!typed) return false;
    if (!mark || !*mark) mark = ".";
    const size_t mark_len = strlen(mark);
    // The point form for strtod (the program runs in the C locale).
    std::string number;
    bool digit = false, marked = false;
    for (const char *p = typed; *p;) {
        if (*p >= '0' && *p <= '9') {
            digit = true;
            number += *p++;
        } else if (!marked && strncmp(p, mark, mark_len) == 0) {
            marked = true;
            number += '.';
            p += mark_len;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    char *end = nullptr;
    double v = strtod(number.c_str(), &end);
    // A digit string too long for a double becomes infinity in strtod and is refused here, before
    // `out` is written.
    if (end != number.c_str() + number.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}
