// The SDCP LAN slicer link: discovery, the HTTP and WebSocket server and its commands.
#pragma once
#include <atomic>

// Uploads from slicers that are open (chunks still to come).
extern std::atomic<unsigned> g_active_uploads;

// Starts the LAN slicer link; 0, or -1 when it cannot start.
int sdcp_link_init();
// Stops the LAN slicer link.
void sdcp_link_deinit();
