// Stand-in: an empty titled screen; no cleaning runs.
#include "calibration/vat_cleaning.h"

#include "ui/titled_screen.h"

ui_vat_cleaning_t g_ui_vat_cleaning;

void setup_scr_screen_Vat_Cleaning() {
    ui_titled_screen(g_ui_vat_cleaning, "Vat_Cleaning");
}
