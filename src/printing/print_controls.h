// Pause, resume and stop of a running print, as the printing screen, the LAN link and the
// cloud call them: the status changes, the board's pause command, the pause-acknowledge thread
// (one worker thread per accepted pause), the pausing box, the stop confirmation and the
// stopping shade, and the stop button of the alarm boxes.
#pragma once
#include "lvgl.h"
#include "machine/print/print_pause.h"  // print_resume_t

// Resends of the pause command after the board acknowledged it: the give-up comes with the
// one after these.
constexpr int PAUSE_ACK_TRIES = 20;
// Resends before the acknowledgement: a board that hears none of them is not answering, and
// the print stops with the board-error box, as for a silent board (the pausing box would
// otherwise hold the screen for good).
constexpr int PAUSE_REQUEST_TRIES = 20;
// Ticks of 100 ms between resends: before the acknowledgement, after it.
constexpr int PAUSE_REQUEST_RESEND_TICKS = 10;
constexpr int PAUSE_ING_RESEND_TICKS = 100;

// Any thread: PRINTING -> PAUSEING, the pause command, the acknowledge thread. While a pause is
// on its way already it stands, and a resume asked for after it is dropped; from any other
// status nothing happens.
void ui_printing_pause_start();
// The part of the pause start that runs with `mutex` held.
void ui_printing_pause_start_impl();
// Any thread: PAUSED -> RESUMING and then the resume command; while a pause is on its way
// (PAUSEING) the resume is kept until the pause has landed; nothing from any other status.
print_resume_t printing_pause_resume();
// Any thread, never waiting for the UI lock: the LAN link's stop (history state, cancel,
// STOP_HAND, cloud cancelled mark) at once; the stopping shade, or on the completion page its
// close, under the UI access rule when the lock is free, else on the UI thread's next pass.
void printing_stop_event();
// The stop box's Confirm: cancelled by the user, STOP_HAND, stopping shade and its watchdog;
// nothing while no print is active.
void printing_confirm_stop();
// Hides the pausing box, top bar back to full opacity. `mutex` held.
void async_pause_handler_finish_impl();
// The end of a print: closes the pause question and the stop box, which would act on a print
// that is over. UI thread or `mutex` held.
void print_control_questions_close();

// Event handlers of the printing screen and the alarm boxes (LV_EVENT_CLICKED).
void screen_Printing_imgbtn_3_event_handler(lv_event_t *e);  // pause / resume button
void Printing_pause_confirm_event_handler(lv_event_t *e);    // pause box, Confirm
void screen_Printing_imgbtn_4_event_handler(lv_event_t *e);  // stop button
void screen_Printing_btn_13_event_handler(lv_event_t *e);    // stop box, Cancel
void printing_confirm_stop_event_handler(lv_event_t *e);     // stop box, Confirm
void screen_Printing_btn_39_event_handler(lv_event_t *e);    // alarm boxes, Stop_Printing

// What the acknowledge thread does next, given `pause_flag`, the print status, the cancel
// flag, the 100 ms ticks since the last send and the resends left in the phase the flag is in.
// GiveUp is the last resend; BoardSilent (no acknowledgement after every request's resend) stops
// the print; End and Abandon send nothing.
enum class PauseAckStep { Wait, ResendRequest, ResendIng, GiveUp, BoardSilent, End, Abandon };
PauseAckStep pause_ack_step(int flag, int print_status, bool cancelled, int ticks, int tries_left);
// Whether a pause-acknowledge thread runs (tests).
bool pause_ack_thread_running();
// Starts a worker thread (joined at shutdown) running `fn`: 0, or the error. The thread seam of the
// pause (replaced by tests that need a refused thread).
extern int (*pause_ack_thread_spawn)(void *(*fn)(void *));
