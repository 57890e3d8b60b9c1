// The pre-print stages and the print heating: the file check (alone, status still IDLE), the
// preheat and the stir (side by side, each counted in `s_prepare_stages`), the temperature
// compensation ramp of a preheat, and the heat profile that lowers the heater's target as the
// print grows. Owns the file-check, preheat and stir threads (detached) and their atomics.
#pragma once
#include <cstdint>

void start_file_check();
void file_check_skip();
bool file_check_has_error();
void file_check_clear_error();

void start_preheat();
void preheat_skip();

bool print_stir_pending();
void start_stir();
void stir_skip();
void print_stir_reset();
// True while the stir thread runs.
bool print_stir_running();

// Printing thread, every pass.
void print_heat_profile_tick();
void print_heat_profile_reset();

void temp_comp_begin();
void temp_comp_end();
void temp_comp_tick(float raw_c);
// The resin temperature as measured: the vat when a heated vat reads within -20..80 °C (both
// excluded), else the chamber.
float measured_resin_temperature();
// The resin temperature as reported: while a preheat runs and its ramp has started, the larger
// of the measured one and the ramp, which climbs from the resin temperature at its start to the
// work temperature in 300 to 420 s (so the preheat ends then even while the sensor lags).
float resin_temperature();

// The ramp's plain decisions. Whether a reading starts the ramp: valid, at least 25 °C and below
// the work temperature.
bool temp_comp_may_start(float raw_c, int work_temp_c);
// The ramp's length from the microseconds field of the wall clock: 300 to 420 s.
int temp_comp_ramp_seconds(uint32_t wall_usec);
// The temperature reported `elapsed_ms` after the ramp started (base and target in hundredths
// of °C): the larger of the measured value and the ramp; an invalid measurement as it is.
float temp_comp_value(float measured_c, int base_c100, int target_c100, int dur_ms,
                      int64_t elapsed_ms);
