// SIGINT/SIGTERM start the ordered shutdown and arm a 15 s alarm that forces the exit.
#pragma once

// Resolves the paths the forced exit writes (no allocation is allowed in a handler later).
void main_signals_prepare();
// Installs Main_SignalHandle for SIGINT and SIGTERM.
void main_signals_install();
void Main_SignalHandle(int sig);
// The alarm's end of a shutdown that did not finish in time: the crash path's re-raise, or the
// forced exit with MAIN_FORCED_EXIT_STATUS (never 0: the shutdown did not run to its end).
void Main_QuitAlarmHandle(int sig);
constexpr int MAIN_FORCED_EXIT_STATUS = 1;
