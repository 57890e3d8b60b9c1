// Builds the UI once at start: theme and shared styles, the boot screen, the language wiring,
// the top bar, the standby overlay and timer, the print-options panel and the resin notice.
// Takes it down again at the program's end.
#pragma once

void global_ui_create();
// At the end of the program, with the UI marked down: destroys the jobs handed to the UI thread
// that it never ran, deletes the screens, timers and animations, then the program's shared
// styles and its fonts, so that the toolkit's heap holds nothing when the display port gives its
// pool back. No screen may be built afterwards.
void global_ui_destroy();
