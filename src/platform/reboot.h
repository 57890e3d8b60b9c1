// The graceful reboot of the printer.
#pragma once

// Reboots the printer through the init system ("reboot"), after copying the logs to flash
// and syncing. When init has not taken over after 15 s, restarts through reboot(2), except
// under a device root, where it logs and returns. Blocks its caller for up to 15 s; returns at
// once when the program is asked to exit meanwhile (init's SIGTERM).
void reboot_graceful(const char *why);
