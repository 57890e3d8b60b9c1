// The zonal exposure test's data rules, apart from its widgets: the resin and model tables, the
// zone times of both time modes, the check of a typed value and the store of a confirmed one,
// the bottom exposure steps and the test file's path. Plain functions over
// `zonal_exposure_data` (or a copy); owns `setting_flag`. UI thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/print/print_zonal.h"

// What the keypad edits: 0..7 a zone's time, 16..21 a "Custom" parameter, base or increment.
extern uint8_t setting_flag;
constexpr uint8_t ZONAL_FLAG_CUSTOM_BOTTOM_EXPOSURE = 16;
constexpr uint8_t ZONAL_FLAG_CUSTOM_TRANSITION = 17;
constexpr uint8_t ZONAL_FLAG_CUSTOM_REST_AFTER_RETRACT = 18;
constexpr uint8_t ZONAL_FLAG_CUSTOM_LIFT_DISTANCE = 19;
constexpr uint8_t ZONAL_FLAG_CUSTOM_LIFT_SPEED = 20;
constexpr uint8_t ZONAL_FLAG_CUSTOM_RETRACT_SPEED = 21;
constexpr uint8_t ZONAL_FLAG_BASE = 128;
constexpr uint8_t ZONAL_FLAG_INCREMENT = 129;

constexpr int ZONAL_ZONES_MAX = 8;
constexpr int ZONAL_RESIN_CUSTOM = 3;
constexpr int ZONAL_MODEL_COUNT = 3;
// Bounds of what the keypad accepts (s; the transition count in layers).
constexpr float ZONAL_TIME_MIN_S = 0.1f, ZONAL_TIME_MAX_S = 120.0f;
constexpr float ZONAL_INCREMENT_MAX_S = 10.0f;
constexpr int ZONAL_BOTTOM_STEP_MIN_S = 1, ZONAL_BOTTOM_STEP_MAX_S = 45;

// Name on the resin button (index 3 is the phrase "Custom", returned as its id).
const char *zonal_resin_name(int resin);
// The resin's layer word in the file name ("0.05", "0.03").
const char *zonal_resin_layer_word(int resin);
// Name of a model in the list, and its word in the file name and the detail panel.
const char *zonal_model_name(int model);
const char *zonal_model_word(int model);
// "/mnt/firstprint/<model>_<layer>_zone<n>.vxm"; false (out empty) for an index out of range.
bool zonal_test_path(char *out, size_t cap, int model, int resin, int zones);

// 2, 4, 6 or 8 from `number_select_index` (out-of-range indexes count as 0).
int zonal_zone_count(const ui_zonal_exposure_data_t &d);
// The screen's starting values: resin 0, base 1.0 s, increment 0.2 s, times 1.0 ... 2.4 s.
void zonal_data_reset(ui_zonal_exposure_data_t &d);
// time_data[i] = base + i x increment for all eight zones.
void zonal_fill_increment(ui_zonal_exposure_data_t &d);
// The resin page's Next: the resin's base time (the current base for "Custom") less 0.2 s per
// zone-count step, never below the shortest time, then the increment times.
void zonal_apply_resin(ui_zonal_exposure_data_t &d, int resin, int number_index);
// Back to the increment mode: the base becomes zone 1's time, the others follow it.
void zonal_enter_increment_mode(ui_zonal_exposure_data_t &d);

// The verdict on text typed with the decimal mark `mark` ("." or the language's) for what `flag`
// edits; `hint` ("> 1.20", "> 0", "0.10-120", its numbers with `mark`) is what the refused
// value's hint shows, empty when accepted.
struct zonal_check_t {
    bool ok;
    char hint[24];
};
zonal_check_t zonal_check_value(const ui_zonal_exposure_data_t &d, uint8_t flag, const char *text,
                                const char *mark);
// Stores an accepted value as the keypad's Enter does (zones: then the forward pass that keeps
// every zone at least 0.01 s above the one before it). False, nothing changed, when refused.
bool zonal_store_value(ui_zonal_exposure_data_t &d, uint8_t flag, const char *text,
                       const char *mark);
// The value `flag` edits as it stands (the transition count as a number).
float zonal_current_value(const ui_zonal_exposure_data_t &d, uint8_t flag);

// One bottom-exposure step (+1 or -1 s) of a preset: the whole seconds within 1 ... 45 s,
// stored back whole; returns the new value.
int zonal_bottom_step(PrintParaSt &p, int delta);
// The preset's bottom exposure as the row shows it: whole seconds.
int zonal_bottom_seconds(const PrintParaSt &p);
