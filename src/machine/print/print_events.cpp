// Storage of the engine's hook table (see the header).
#include "machine/print/print_events.h"

print_events_t print_events;
