// A box that asks the user to act on the hardware (a board's fault: the motor, the pressure, the
// pressure sensor, a board that must be restarted) holds every new print start until it is
// answered: a print would run under it, with the fault it tells of unseen. The UI layer says which
// box holds; every start asks here. Owns the record and its lock; any thread.
#pragma once
#include <string>

// `title`: the title of the box that now holds the starts (for the log and the refusals); empty:
// none holds.
void print_start_hold_set(const std::string &title);
// The title of the box that holds the starts, empty while none does.
std::string print_start_hold();
// True, logged naming `by` and the box, while such a box holds the starts.
bool print_start_held(const char *by);
