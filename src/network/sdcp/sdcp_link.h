// The SDCP LAN slicer link: discovery, the HTTP and WebSocket server and its commands. Started
// once by the bootstrap thread and stopped by the ordered shutdown; both threads are joined by
// the stop. The settings come from sdcp_settings.h.
#pragma once
#include <atomic>

// Uploads from slicers that are open (chunks still to come).
extern std::atomic<unsigned> g_active_uploads;

// Stop flag of the link's threads: 0 run, 1 stop.
extern std::atomic<int> g_sdcp_should_exit;

// Starts the LAN slicer link; 0 (also when it already runs), or -1 when a thread cannot start.
int sdcp_link_init();
// Stops the LAN slicer link: closes every connection, aborts open uploads, joins both threads.
void sdcp_link_deinit();
