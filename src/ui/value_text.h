// Values with their units as a user reads them, in the language shown: durations, whole hours,
// seconds, millimetres, millilitres, temperatures, plain decimals and counts, and a label with
// its value.
// Every unit and the decimal mark come from the phrase table, so all screens write a value the
// same way. UI thread (the lookup follows the current language).
#pragma once
#include <string>

// "1 h 27 min" (English): whole hours and minutes of `seconds`; a negative value counts as 0.
std::string ui_hours_minutes_text(int seconds);
// The same with "--" for both numbers, while the value is not known yet.
std::string ui_hours_minutes_unknown_text();
// A time span as short as it reads: "1 h 27 min", "27 min", "38 s" (under a minute); a
// negative value counts as 0.
std::string ui_duration_text(int seconds);
// "10 min" (English), "10 分钟" (Chinese): whole minutes, as many as there are.
std::string ui_minutes_text(int minutes);
// The unit of those minutes alone, for a number shown apart: "min", "分钟", "Min." (German).
std::string ui_minutes_unit_text();
// "60%" (English), "60 %" (German, French, Spanish).
std::string ui_percent_text(int percent);
// "25 °C": whole degrees and the unit in force (temperature_unit_text), apart, as every view of
// a temperature writes it.
std::string ui_temperature_text(int degrees, const char *unit);
// "-- °C": no reading yet.
std::string ui_temperature_unknown_text(const char *unit);
// "12 h" (English).
std::string ui_hours_text(long long hours);
// "1.50 s" (English), "1,50 s" (German): `seconds` with `decimals` decimals (0 to 3).
std::string ui_seconds_text(double seconds, int decimals);
// "2.50 mm" (English), with `decimals` decimals.
std::string ui_mm_text(double mm, int decimals);
// "12 ml" (English), with `decimals` decimals.
std::string ui_ml_text(double ml, int decimals);
// A value without a unit: the language's decimal mark and `decimals` decimals.
std::string ui_decimal_text(double value, int decimals);
// The language's decimal mark ("." or ","), as every value above writes it; what a typed number
// is read back with (decimal_text_parse).
const char *ui_decimal_mark();
// "Status: Complete" (English), "État : Terminée" (French), "状態：完了" (Japanese): the
// label's own trailing colon and spaces are dropped and the language's joint put in.
std::string ui_label_value_text(const char *label, const std::string &value);
// The same with the value on a line of its own below the label and its colon.
std::string ui_label_over_value_text(const char *label, const std::string &value);
