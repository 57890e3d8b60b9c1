// Numbers as a reader of the language shown writes them: a fixed count of decimals and the
// language's decimal mark (a comma in several European languages). Only for what is shown:
// files, wire values and typed input keep the point.
#pragma once
#include <string>

// `value` rounded to `decimals` decimals (0 to 4) with `mark` in place of the point; a value
// that rounds to zero has no minus sign, and one that is not finite reads "--". A null or
// empty mark is the point.
std::string decimal_text(double value, int decimals, const char *mark);

// The same text read back with a point, for an editor that takes the shown value: the first
// comma becomes a point; everything else stays.
std::string decimal_text_to_input(const char *shown);
