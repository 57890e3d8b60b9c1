// The layer step on the printing thread (exposure wait, next layer's image to the FPGA, move
// wait, next layer to the board) with its error handling. Owns `read_index`, `read_errotime`,
// `file_read_error_time` and `Cancel_flag`.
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

// One layer step.
void Printting();
// Reopens the print file at `read_index`: 1 reopened, 0 not.
int file_error_reopen_file();
// Sends the zone times of the zonal exposure test: 1 every zone sent, 0 one was not (logged;
// the zones after it are not sent).
int fpga_zonal_set_exposure();
// Stops the print as failed: cause, error box, history state, STOP_HAND.
void print_error_stop_print_(const char *title, const char *info, print_error_cause_t cause);
// The same with the file error.
void print_stop_file_error();
// The same with the board error: the main board stopped answering.
void print_stop_board_silent();
// Offset of `G_Reader` (under `reader_mutex`).
int64_t print_reader_tell();
