// The FPGA's configuration flash written from a file: the bitstream at address 0 (an update
// run's installer) and the gray mask at 0x100000 (an update run, the file screen or the factory
// panel). The flash has one user at a time; a second is refused, not queued.
#pragma once
#include "machine/print/hardware_owner.h"

// Bitstream installer of an update run; the argument is the run type as intptr_t. Sets
// UPDATE_DONE_FPGA or the error mark, then starts the mask writer when the mask is requested.
void *FPGA_Update_pthread(void *arg);
// Starts the gray-mask writer for the mask file at `path` (logical). Within an update run it
// sets UPDATE_DONE_FPGA_MASK or the error mark; otherwise `fpga_mask_update_done` is called when
// it has ended, whatever the outcome. `let_go`, when given, is the holder the writer took the
// printer for: the writer puts the hardware back and lets go of it as its last act, or at once
// when it does not start.
void send_fpga_1m(const char *path, hw_holder_t let_go = HW_NONE);
// The mask writer's work on the calling thread (its thread runs this): writes the mask,
// reads every page back, then reports as described above (`in_run`: within an update run).
// True when the whole mask was written and compared equal.
bool fpga_mask_write(const char *path, bool in_run);
// The end of a stand-alone mask update (any thread): hides the file screen's busy overlay.
void fpga_mask_update_done();
// The failed end of a stand-alone mask update (any thread): the same, and when the file screen
// started the update a box tells that the mask was not written.
void fpga_mask_update_failed();
// The start-up's look for a gray-mask write that never finished (its mark is still there): logged;
// true when the user is to be told, which is once for each such write: not after the user has
// read the box of it. The mask stays counted incomplete until a whole one is written.
bool fpga_mask_incomplete_at_start();
// Tells the user that the gray mask in the flash is not whole and is to be written again, in a
// box whose OK marks this write's news as read (UI thread or `mutex` held). Nothing while the
// mask is whole.
void fpga_mask_incomplete_box();
// A print starts: while the mask is incomplete and the user has not read of it, the same box,
// logged; true when it was opened (UI thread or `mutex` held).
bool fpga_mask_tell_if_incomplete();
