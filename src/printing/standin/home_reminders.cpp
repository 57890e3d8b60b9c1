// Stand-in: the gauge keeps its first text and no reminder is ever shown.
#include "printing/home_reminders.h"

int release_film_cnt = 0;

void storage_update_timer_start() {}

void Out_Of_Use_popup() {}

void maintenance_reminder_register() {}
