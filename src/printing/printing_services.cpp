// Stand-in printing-screen setters (see the header).
#include "printing/printing_services.h"

#include <cstring>

#include "core/print_state.h"

// Copies the caller's text into the shared print state under its lock, cut to leave room for the
// terminator.
void ui_printing_set_ip_label(const char *text) {
    if (!text) return;
    size_t n = strnlen(text, sizeof g_print_state.ip_text - 1);
    print_state_lock();
    memcpy(g_print_state.ip_text, text, n);
    g_print_state.ip_text[n] = '\0';
    print_state_unlock();
}
