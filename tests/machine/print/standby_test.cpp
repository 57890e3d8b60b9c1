// The printing standby overlay's model: its remaining time reads as the printing screen's
// times do, in the language shown.
#include "machine/print/standby.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine/print/print_events.h"

namespace {
// A language whose hours and minutes read "Std." and "Min.".
const char *german_units(const char *id) {
    return strcmp(id, "time_h_min") == 0 ? "%s Std. %s Min." : id;
}
}  // namespace

TEST(StandbyOverlay, RemainingTimeReadsInTheLanguageShown) {
    auto saved = print_events.lv_i18n_get_text;
    print_events.lv_i18n_get_text = german_units;
    standby_showing_create();
    EXPECT_STREQ(standby_overlay.time_text, "-- Std. -- Min.");
    update_standby_showing(50, 87);
    EXPECT_STREQ(standby_overlay.time_text, "1 Std. 27 Min.");
    update_standby_showing(50, -3);
    EXPECT_STREQ(standby_overlay.time_text, "0 Std. 0 Min.");
    standby_showing_delete();
    print_events.lv_i18n_get_text = saved;
}
