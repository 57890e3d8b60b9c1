// Builds the UI once at start: theme and shared styles, the boot screen, the language wiring,
// the top bar, the standby overlay and timer, the print-options panel and the resin notice.
#pragma once

void global_ui_create();
