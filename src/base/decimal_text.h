// Numbers as a reader of the language shown writes them: a fixed count of decimals and the
// language's decimal mark (a comma in several European languages), and a typed number read back
// with that mark. Only for what is shown and typed: files, wire values and the configuration
// keep the point.
#pragma once
#include <string>

// `value` rounded to `decimals` decimals (0 to 4) with `mark` in place of the point; a value
// that rounds to zero has no minus sign, and one that is not finite reads "--". A null or
// empty mark is the point.
std::string decimal_text(double value, int decimals, const char *mark);

// A number typed in a language whose decimal mark is `mark` (null or empty: the point): digits
// with at most one mark and nothing else ("12", "1,5", ",5", "5," with the comma). False, `out`
// untouched, for anything else: another mark, a second mark, a sign, an exponent, a space, no
// digit at all.
bool decimal_text_parse(const char *typed, const char *mark, double *out);
