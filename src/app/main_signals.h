// SIGINT/SIGTERM start the ordered shutdown and arm a 15 s alarm that forces the exit.
#pragma once

// Resolves the paths the forced exit writes (no allocation is allowed in a handler later).
void main_signals_prepare();
// Installs Main_SignalHandle for SIGINT and SIGTERM.
void main_signals_install();
void Main_SignalHandle(int sig);
void Main_QuitAlarmHandle(int sig);
