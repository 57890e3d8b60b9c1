// What a local start tells the user when the printer's hardware is held by something else (which
// holder it is and how to end it), the main board does not answer, or a box about a fault of the
// printer waits for its answer, in a box with one OK; and the screens a board error ends.
#pragma once
#include <string>

#include "machine/print/hardware_owner.h"

// The box's text for `holder` in the current language.
std::string hw_busy_text(hw_holder_t holder);
// The box's text while the main board does not answer, for a start of `wanted`: a print
// (HW_NONE or HW_PRINT) as a print, any other run by its name.
std::string hw_busy_silent_text(hw_holder_t wanted);
// The box's text while the box titled `title` asks the user to act on the printer.
std::string hw_busy_fault_text(const std::string &title);
// Opens the box for a refused start of `wanted` (UI thread or `mutex` held); HW_NONE is told as
// a print, or, while the main board is known silent, as the board that does not answer, in words
// for what was refused, or, while a box about the hardware holds the starts, as that box. A box
// naming the print is the print's.
void hw_busy_box(hw_holder_t holder, hw_holder_t wanted = HW_PRINT);
// Takes the hardware for `who`, or, when another holds it or the main board does not answer
// (for a holder that needs it), opens the box that says so; true when taken. UI thread or
// `mutex` held.
bool ui_hw_take(hw_holder_t who, unsigned drives);
// A board error told `who` to stop (hardware_owner's event): a holder whose run is its screen
// (the levelling wizard and check, the Z-axis page, the strain-gauge overlay and the factory
// panel on the hardware-testing screen) leaves it for the home page, whose load deletes it, and
// its screen's own end lets go; the others end on their worker. `mutex` held, any thread: the
// load waits for the UI thread's next pass, where the let-go may start its worker.
void ui_hw_stopped_by_board(hw_holder_t who);
