// Fills the "%s" marks of a text (a translated phrase) with values, in order, by plain
// replacement: a phrase is never read as a format, and a value never as a mark.
#pragma once
#include <initializer_list>
#include <string>

// `pattern` with its first "%s" replaced by the first value, the next by the next, and so on;
// marks beyond the values stay, values beyond the marks are dropped. A null pattern is "".
std::string text_fill(const char *pattern, std::initializer_list<std::string> values);
