// The update manager: the board, heater, FPGA, program and file-bundle installers, and the
// clean-up after a program update.
#pragma once

// Removes "/mnt/glintpanel.old" left by the last program update.
void update_stale_binary_cleanup();
// Writes a gray-mask file (logical path) to the FPGA's mask area; `fpga_mask_update_done` is
// called when it has ended, whatever the outcome.
void send_fpga_1m(const char *path);
// The end of a mask update (any thread): hides the file screen's busy overlay.
void fpga_mask_update_done();
