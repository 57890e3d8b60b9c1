// Stand-in: there is no wizard; a pending first print is only logged.
#include "printing/first_print_wizard.h"

#include "base/log.h"

int g_tremmix_resin_select = 0;

void first_print_wizard_create() {}

void first_print_wizard_register() {}

void first_print_wizard_show() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ Tremmix ] first-print wizard not built yet\n");
}

void first_print_wizard_language_text_update() {}
