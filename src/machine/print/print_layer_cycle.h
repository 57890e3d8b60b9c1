// The per-layer print cycle on the printing thread: the preparation that hands a job to the
// motion board, the resume after a power loss, and the layer step (exposure wait, next
// layer's image to the FPGA, move wait, next layer to the board) with its error handling.
// Owns `read_index`, `read_errotime`, `file_read_error_time` and `Cancel_flag`.
#pragma once
#include <cstdint>

#include "core/print_state.h"

enum { PRINT_STAGE_NONE = 0, PRINT_STAGE_WAIT_EXPOSE = 1, PRINT_STAGE_WAIT_MOVE = 2 };
enum { PAUSE_FLAG_NONE = 0, PAUSE_FLAG_REQUEST = 1, PAUSE_FLAG_ING = 2, PAUSE_FLAG_PASUED = 3 };

// Start of the next layer record of `G_Reader`.
extern int64_t read_index;
extern int read_errotime;
extern int file_read_error_time;
// 1: the engine ended the print itself (error stop).
extern int Cancel_flag;
constexpr const char *FPGA_ERROR_COUNT_PATH = "/tmp/fpgaerorrtime.txt";  // logical path

void ParameterInit();
// `printPara` from the loaded header (and the zonal test presets).
void updatePrintPara();
// Job parameters and retract compensation to the board, with resends.
void send_print_para();
void preparationBeforePrinting();
void start_resume_print();
// One layer step.
void Printting();
// Reopens the print file at `read_index`: 1 reopened, 0 not.
int file_error_reopen_file();
void fpga_zonal_set_exposure();
// Stops the print as failed: cause, error box, history state, STOP_HAND.
void print_error_stop_print_(const char *title, const char *info, print_error_cause_t cause);
