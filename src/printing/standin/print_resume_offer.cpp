// Stand-in: the offer box is not shown; the offer is logged.
#include "base/log.h"
#include "printing/print_resume_offer.h"

void previous_print_resume_message_box_create() {
    log_printf_lvl(LOG_LEVEL_INFO, "[ resume ] power-loss resume offer\n");
}
