// The job a print hands to the motion board, on the printing thread: `printPara` from the
// loaded header, the print preparation with the board's handshake, and the job parameters and
// retract compensation with resends.
#pragma once

void ParameterInit();
// `printPara` from the loaded header (and the zonal test presets).
void updatePrintPara();
// Job parameters and retract compensation to the board, with resends.
void send_print_para();
void preparationBeforePrinting();
// The residue and failure detection switches as configured, the state sync and the fans on.
void print_detection_switches_and_fans();
