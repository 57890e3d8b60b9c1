// The update manager: the board, heater, FPGA, program and file-bundle installers, and the
// clean-up after a program update.
#pragma once

// Removes "/mnt/glintpanel.old" left by the last program update.
void update_stale_binary_cleanup();
