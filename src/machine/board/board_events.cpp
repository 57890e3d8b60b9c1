// Storage of the board replies' hook table (see the header).
#include "machine/board/board_events.h"

board_events_t board_events;
