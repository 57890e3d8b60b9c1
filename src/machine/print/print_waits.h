// The decisions behind the print engine's waits, as plain functions of the current state and
// time: the threads only sleep (through the clock seam) and act on what these return, so the
// tests walk every limit on a test clock.
#pragma once
#include <cstdint>

#include "machine/board/board_commands.h"  // PrintParaSt
#include "machine/print/print_job.h"

// Report polls of the layer cycle. The board's reports are looked at every 10 ms (not 100):
// the next layer is told within a poll of the layer-done report.
constexpr uint32_t PRINT_REPORT_POLL_MS = 10;
// Acknowledgement polls of the job parameters and the retract compensation.
constexpr uint32_t PRINT_ACK_POLL_MS = 5;
constexpr uint32_t PRINT_ACK_WAIT_MS = 500;
constexpr int PRINT_PARA_SENDS = 10;
constexpr int RETRACT_COMP_SENDS = 4;
// FPGA image errors a print survives.
constexpr int FPGA_IMAGE_ERROR_LIMIT = 30;
// Wait for the board's preparation-complete report after the prepare handshake.
constexpr uint32_t READY_TO_PRINT_WAIT_MS = 60000;

// The board's own rest after retract for layer n, s.
float board_rest_after_retract_s(int n);
// Limit of the exposure and move waits of layer n, ms.
uint32_t print_layer_wait_limit_ms(int n, const PrintParaSt &p);

// What a report wait does next.
enum class WaitStep { Wait, Done, Cancelled, Paused, TimedOut };
// `flag` the report arrived; `cancel` G_PrintingCancel; `paused` pause_flag is 3.
WaitStep report_wait_step(bool flag, bool cancel, bool paused, uint64_t elapsed_ms,
                          uint32_t limit_ms);

// TE_OK low during an exposure: what to do after `low_ms` since the first 72 E2 and
// `since_resend_ms` since the last one.
enum class TeokStep { Wait, Resend, GiveUp };
TeokStep teok_low_step(uint64_t low_ms, uint64_t since_resend_ms);

// The terminate handshake: 10 ms polls after send n (1...4): 30, 30, 30, 0.
int terminate_polls_after_send(int send_no);
constexpr int PRINT_TERMINATE_SENDS = 4;
// Polls of 100 ms for the termination-done report.
constexpr int PRINT_END_POLLS = 200;

// File reopen attempts: 10 for a stick print, else 3; pause between them, ms.
int reopen_limit(int print_type);
uint32_t reopen_pause_ms(int print_type);

// The print heat profile's target for height h, °C (rounded to 0.5).
float heat_profile_target_c(float height_mm);
// The compensation ramp's value at `elapsed_ms` of `dur_ms` from base to target, °C.
float temp_comp_ramp_c(float base_c, float target_c, int64_t elapsed_ms, int64_t dur_ms);
