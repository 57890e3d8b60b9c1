// The first-print wizard over the home page: the resin choice, two preparation pages and the
// start page of the calibration test print; and the shared preview fill.
#pragma once

// The chosen resin, 0..2.
extern int g_tremmix_resin_select;

// Builds the hidden wizard on the top layer into `g_ui_mainpage` (home page builder).
void first_print_wizard_create();
// Binds the wizard's buttons and tiles (home page wiring).
void first_print_wizard_register();
// Shows the wizard from its resin page.
void first_print_wizard_show();
// Re-translates the wizard's texts.
void first_print_wizard_language_text_update();

// Fills `g_preview_img_dsc` from the big preview the preview reader read last.
void preview_img_fill();
