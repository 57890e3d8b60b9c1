// Pause, resume and stop of a running print, as the printing screen, the LAN link and the
// cloud call them: the status changes, the board's pause command and the pause-acknowledge
// thread (one detached thread per accepted pause). The screen's own parts (pausing box, pause
// button, stopping shade) are stand-ins until the printing screen lands.
#pragma once

// Resends of the pause command after the board acknowledged it, before giving up.
constexpr int PAUSE_ACK_TRIES = 20;
// Ticks of 100 ms between resends: before the acknowledgement, after it.
constexpr int PAUSE_REQUEST_RESEND_TICKS = 10;
constexpr int PAUSE_ING_RESEND_TICKS = 100;

// Any thread: PRINTING -> PAUSEING, the pause command, the acknowledge thread. Nothing happens
// when the print is not PRINTING.
void ui_printing_pause_start();
// The part of the pause start that runs with `mutex` held.
void ui_printing_pause_start_impl();
// Any thread: the resume command and PAUSED -> RESUMING.
void printing_pause_resume();
// Any thread: the LAN link's stop (history state, cancel, STOP_HAND, cloud cancelled mark).
void printing_stop_event();
// The stop box's Confirm: cancelled by the user, STOP_HAND, stopping shade and its watchdog.
void printing_confirm_stop();

// What the acknowledge thread does after `ticks` 100 ms ticks with `pause_flag` `flag` and
// `tries_left` resends left.
enum class PauseAckStep { Wait, ResendRequest, ResendIng, GiveUp, End };
PauseAckStep pause_ack_step(int flag, int ticks, int tries_left);
// Whether a pause-acknowledge thread runs (tests).
bool pause_ack_thread_running();
