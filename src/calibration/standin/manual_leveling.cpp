// Stand-in: an empty titled screen; no wizard steps.
#include "calibration/manual_leveling.h"

#include "ui/titled_screen.h"

ui_manual_leveling_t manual_leveling;

void manual_leveling_ui_create() {
    ui_titled_screen(manual_leveling, "manual_leveling");
}

void ui_manual_leveling_detect_done_shade() {}
