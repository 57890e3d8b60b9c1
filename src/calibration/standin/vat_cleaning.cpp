// Stand-in: an empty titled screen; no cleaning runs.
#include "calibration/vat_cleaning.h"
#include "ui/screen_registry.h"
#include "printing/ui_mainpage.h"

#include "ui/titled_screen.h"

ui_vat_cleaning_t g_ui_vat_cleaning;

void setup_scr_screen_Vat_Cleaning() {
    ui_titled_screen(g_ui_vat_cleaning, "Vat_Cleaning");
}

void ui_vat_cleaning_entry_register() {
    home_bind_screen(g_ui_mainpage.screen_tool_btn_vat_clean, SCREEN_VAT_CLEANING);
}
