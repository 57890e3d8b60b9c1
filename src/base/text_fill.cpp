// "%s" filling (see the header).
#include "base/text_fill.h"

std::string text_fill(const char *pattern, std::initializer_list<std::string> values) {
    std::string text = pattern ? pattern : "";
    size_t from = 0;
    for (const std::string &v : values) {
        size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, v);
        // Continues behind the inserted value, so a "%s" within it stays: "%s-%s" with "%s" and
        // "b" gives "%s-b".
        from = at + v.size();
    }
    return text;
}
