// The program's entry: start-up in its fixed order, the UI loop, the ordered shutdown.
#pragma once

// Returns 0 after an orderly shutdown, 1 when a shutdown step failed, -1 when the display
// could not be brought up.
int glintpanel_main(int argc, char **argv);

// Makes the toolkit's assertion handler the program's: the failure is logged, the logs are copied
// to flash and the process aborts (leaving a crash record).
void app_install_assert_handler();
