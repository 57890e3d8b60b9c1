// The printing screen's setters other subsystems call, as stand-ins until the printing
// screen lands: they store into `g_print_state` under the print-state lock.
#pragma once

// Stores the address label (at most 31 characters); null is ignored.
void ui_printing_set_ip_label(const char *text);
