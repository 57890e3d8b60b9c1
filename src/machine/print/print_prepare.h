// The pre-print stages and the print heating: the file check (alone, status still IDLE), the
// preheat and the stir (side by side, each counted in `s_prepare_stages`), the temperature
// compensation ramp of a preheat, and the heat profile that lowers the heater's target as the
// print grows. Owns the file-check, preheat and stir threads (detached) and their atomics.
#pragma once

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
// The resin temperature as reported: the measured one, raised along the ramp while a preheat
// runs.
float resin_temperature();
