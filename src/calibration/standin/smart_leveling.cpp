// Stand-in: an empty titled screen; no check runs.
#include "calibration/smart_leveling.h"

#include "ui/titled_screen.h"

ui_smart_leveling_t smart_leveling;

void smart_leveling_screen_create() {
    ui_titled_screen(smart_leveling, "leveling_check");
}

void smart_leveling_ui_detecting_start() {}
