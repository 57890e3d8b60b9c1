// Unit texts (see the header). A phrase's "%s" marks are filled by plain replacement: a
// translation is never read as a format.
#include "ui/value_text.h"

#include <cstring>
#include <initializer_list>

#include "base/decimal_text.h"
#include "base/text_fill.h"
#include "ui/lv_i18n.h"

namespace {
// The English patterns, for a lookup that finds no phrase (before the tables are set up): a
// value never shows as a bare phrase id.
struct Fallback {
    const char *id, *text;
};
// The patterns are filled by replacement and never read by printf, so the lone "%" that ends
// value_percent is plain text.
constexpr Fallback kFallbacks[] = {
    {"time_h_min", "%s h %s min"}, {"time_h", "%s h"},        {"time_min", "%s min"},
    {"value_s", "%s s"},           {"value_mm", "%s mm"},     {"value_ml", "%s ml"},
    {"decimal_mark", "."},         {"label_value", "%s: %s"}, {"value_percent", "%s%"},
};

const char *phrase(const char *id) {
    const char *text = lv_i18n_get_text(id);
    // The addresses are compared, not the texts: getting the same pointer back is what counts as
    // "no phrase found".
    if (text != id) return text;
    for (const Fallback &f : kFallbacks)
        if (strcmp(f.id, id) == 0) return f.text;
    // An id missing from the fallbacks too is shown as it is.
    return text;
}

std::string fill(const char *phrase_id, std::initializer_list<std::string> values) {
    return text_fill(phrase(phrase_id), values);
}

std::string number(double value, int decimals) {
    return decimal_text(value, decimals, ui_decimal_mark());
}
}  // namespace

const char *ui_decimal_mark() {
    return phrase("decimal_mark");
}

std::string ui_hours_minutes_text(int seconds) {
    if (seconds < 0) seconds = 0;
    // Leftover seconds are dropped, not rounded: 5220 and 5279 both give 1 and 1620 / 60 = 27, so
    // "1 h 27 min".
    return fill("time_h_min",
                {std::to_string(seconds / 3600), std::to_string(seconds % 3600 / 60)});
}

std::string ui_hours_minutes_unknown_text() {
    return fill("time_h_min", {"--", "--"});
}

std::string ui_duration_text(int seconds) {
    if (seconds < 0) seconds = 0;
    // The hour test has to come first, since such values also pass the minute test. 3600 reads "1
    // h 0 min", 3599 "59 min" and 59 "59 s".
    if (seconds >= 3600) return ui_hours_minutes_text(seconds);
    if (seconds >= 60) return fill("time_min", {std::to_string(seconds / 60)});
    return fill("value_s", {std::to_string(seconds)});
}

std::string ui_minutes_text(int minutes) {
    return fill("time_min", {std::to_string(minutes)});
}

std::string ui_minutes_unit_text() {
    // An empty number leaves the unit with the pattern's spacing: " min" has its first letter at 1
    // and its last at 3, which cuts out "min". A text of nothing but spaces gives an empty unit.
    std::string unit = fill("time_min", {""});
    size_t first = unit.find_first_not_of(' '), last = unit.find_last_not_of(' ');
    return first == std::string::npos ? "" : unit.substr(first, last - first + 1);
}

std::string ui_percent_text(int percent) {
    return fill("value_percent", {std::to_string(percent)});
}

std::string ui_temperature_text(int degrees, const char *unit) {
    // A null unit counts as empty, but the space after the number stays.
    return std::to_string(degrees) + " " + (unit ? unit : "");
}

std::string ui_temperature_unknown_text(const char *unit) {
    return std::string("-- ") + (unit ? unit : "");
}

std::string ui_hours_text(long long hours) {
    return fill("time_h", {std::to_string(hours)});
}

std::string ui_seconds_text(double seconds, int decimals) {
    // More than 3 decimals are cut to 3; smaller counts pass unchanged.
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

namespace {
std::string without_colon(const char *label) {
    std::string head = label ? label : "";
    // Spaces and colons can alternate, so passes repeat until one removes nothing. "Status : "
    // loses a space and the colon in the first pass, the other space in the second, and the third
    // ends the loop. A null label gives an empty text.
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
    return head;
}
}  // namespace

std::string ui_label_value_text(const char *label, const std::string &value) {
    return fill("label_value", {without_colon(label), value});
}

std::string ui_label_over_value_text(const char *label, const std::string &value) {
    // The newline stands in for the value to find its place in the language's pattern. The search
    // runs from the back, so a newline inside the label is not taken for it.
    std::string text = fill("label_value", {without_colon(label), "\n"});
    size_t at = text.rfind('\n');
    // Keeps the mark's own place while `at` moves back over spaces, so text after the value
    // survives. "Status: \n" has the mark at 8 and `at` ends at 7, giving "Status:" above the
    // value.
    size_t end = at;
    while (at > 0 && text[at - 1] == ' ') --at;  // no space left at the end of the first line
    return text.substr(0, at) + "\n" + value + text.substr(end + 1);
}
