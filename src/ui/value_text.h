// Values with their units as a user reads them, in the language shown: durations in hours and
// minutes, whole hours, seconds. Every unit word comes from the phrase table, so all screens
// write a unit the same way. UI thread (the lookup follows the current language).
#pragma once
#include <string>

// "1 Hrs 27 Mins" (English): whole hours and minutes of `seconds`; a negative value counts as 0.
std::string ui_hours_minutes_text(int seconds);
// The same with "--" for both numbers, while the value is not known yet.
std::string ui_hours_minutes_unknown_text();
// "12 Hrs" (English).
std::string ui_hours_text(long long hours);
// "1.50 s" (English): `seconds` with `decimals` decimals (0 to 3) and the seconds unit.
std::string ui_seconds_text(double seconds, int decimals);
