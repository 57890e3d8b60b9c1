// What a local start tells the user when the printer's hardware is held by something else (which
// holder it is and how to end it) or the main board does not answer, in a box with one OK.
#pragma once
#include <string>

#include "machine/print/hardware_owner.h"

// The box's text for `holder` in the current language.
std::string hw_busy_text(hw_holder_t holder);
// Opens the box (UI thread or `mutex` held); HW_NONE is told as a print, or, while the main
// board is known silent, as the board that does not answer.
void hw_busy_box(hw_holder_t holder);
// Takes the hardware for `who`, or, when another holds it, opens its box; true when taken. UI
// thread or `mutex` held.
bool ui_hw_take(hw_holder_t who, unsigned drives);
