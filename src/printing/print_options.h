// The print-options panel: heater, file check, time-lapse, residue and risk detection,
// temperature alert and vat stir, asked before a print.
#pragma once

// Builds the panel once on the top layer, hidden (start-up).
void print_option_create();
