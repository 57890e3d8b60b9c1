// The live video stream through the peer-to-peer video kit.
#pragma once

// Starts the live-stream thread; the thread-creation result.
int tutk_run();
// Stops the live stream and joins its thread.
void tutk_stop_running();
