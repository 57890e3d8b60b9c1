// Unit texts (see the header). A phrase's "%s" marks are filled by plain replacement: a
// translation is never read as a format.
#include "ui/value_text.h"

#include <cstdio>
#include <initializer_list>

#include "base/text_fill.h"
#include "ui/lv_i18n.h"

namespace {
std::string fill(const char *phrase_id, std::initializer_list<std::string> values) {
    return text_fill(lv_i18n_get_text(phrase_id), values);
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

std::string ui_hours_text(long long hours) {
    return fill("time_h", {std::to_string(hours)});
}

std::string ui_seconds_text(double seconds, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 3) decimals = 3;
    char number[48];
    snprintf(number, sizeof number, "%.*f", decimals, seconds);
    return std::string(number) + " " + lv_i18n_get_text("unit_s");
}
