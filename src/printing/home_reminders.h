// The home page's storage gauge and maintenance reminders: the local storage's use refreshed
// every second, and the release film, LCD and Z axis wear counters with their warning icons
// and reminder dialogs.
#pragma once

// Release-film count at which its reminder was last opened (0: the next check may open it).
extern int release_film_cnt;

// Creates the 1 s storage refresh timer once per run.
void storage_update_timer_start();
// The maintenance check (home page load and Print tab).
void Out_Of_Use_popup();
// Binds the three warning icons to their dialogs.
void maintenance_reminder_register();
