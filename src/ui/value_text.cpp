// Unit texts (see the header). A phrase's "%s" marks are filled by plain replacement: a
// translation is never read as a format.
#include "ui/value_text.h"

#include <cstring>
#include <initializer_list>

#include "base/decimal_text.h"
#include "base/text_fill.h"
#include "ui/lv_i18n.h"

namespace {
std::string fill(const char *phrase_id, std::initializer_list<std::string> values) {
    return text_fill(lv_i18n_get_text(phrase_id), values);
}

std::string number(double value, int decimals) {
    return decimal_text(value, decimals, lv_i18n_get_text("decimal_mark"));
}
}  // namespace

std::string ui_hours_minutes_text(int seconds) {
    if (seconds < 0) seconds = 0;
    return fill("time_h_min",
                {std::to_string(seconds / 3600), std::to_string(seconds % 3600 / 60)});
}

std::string ui_hours_minutes_unknown_text() {
    return fill("time_h_min", {"--", "--"});
}

std::string ui_duration_text(int seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds >= 3600) return ui_hours_minutes_text(seconds);
    if (seconds >= 60) return fill("time_min", {std::to_string(seconds / 60)});
    return fill("value_s", {std::to_string(seconds)});
}

std::string ui_hours_text(long long hours) {
    return fill("time_h", {std::to_string(hours)});
}

std::string ui_seconds_text(double seconds, int decimals) {
    return fill("value_s", {number(seconds, decimals > 3 ? 3 : decimals)});
}

std::string ui_mm_text(double mm, int decimals) {
    return fill("value_mm", {number(mm, decimals)});
}

std::string ui_ml_text(double ml, int decimals) {
    return fill("value_ml", {number(ml, decimals)});
}

std::string ui_decimal_text(double value, int decimals) {
    return number(value, decimals);
}

std::string ui_label_value_text(const char *label, const std::string &value) {
    std::string head = label ? label : "";
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const char *tail : {" ", ":", "\xEF\xBC\x9A"}) {  // the last: a full-width colon
            size_t n = strlen(tail);
            if (head.size() >= n && head.compare(head.size() - n, n, tail) == 0) {
                head.erase(head.size() - n);
                trimmed = true;
            }
        }
    }
    return fill("label_value", {head, value});
}
