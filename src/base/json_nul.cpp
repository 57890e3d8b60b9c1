// The U+0000 mark of outside JSON (see the header): one pass over the text that follows string
// boundaries and escapes, so only characters inside strings are touched.
#include "base/json_nul.h"

namespace {
constexpr std::string_view kMark = "\\u001a";

bool zero_escape(std::string_view s, size_t at) {
    // `at` is the 'u' of a "\u" escape.
    if (at + 4 >= s.size()) return false;
    for (size_t i = at + 1; i <= at + 4; ++i)
        if (s[i] != '0') return false;
    return true;
}
}  // namespace

std::string json_text_mark_nul(std::string_view raw, int *replaced) {
    std::string out;
    out.reserve(raw.size());
    int count = 0;
    bool in_string = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out += c;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
        } else if (c == '\0') {
            out += kMark;
            ++count;
        } else if (c == '\\' && i + 1 < raw.size()) {
            if (raw[i + 1] == 'u' && zero_escape(raw, i + 1)) {
                out += kMark;
                ++count;
                i += 5;
            } else {
                out += c;
                out += raw[++i];  // the escaped character, a quote or backslash included
            }
        } else {
            out += c;
        }
    }
    if (replaced) *replaced = count;
    return out;
}

bool json_name_has_control(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}
