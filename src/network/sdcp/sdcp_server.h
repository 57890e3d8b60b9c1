// The HTTP and WebSocket server of the LAN link on one thread of its own: the route table, the
// WebSocket clients (ping/pong, requests to the dispatcher, report pushes), the report cycle
// with its last-sent copies and the reaping of idle uploads. Everything runs on the server
// thread; other threads only start and stop it and read its counters.
#pragma once
#include <pthread.h>

#include <cstddef>

#include "network/sdcp/sdcp_settings.h"

// Starts the server thread with `opts`: 0 (also when it already runs), or -1 with errno when
// the thread cannot be created. The listen itself happens on the thread and is retried every
// `listen_retry_ms` while it fails.
int sdcp_server_start(const sdcp_options_t &opts, pthread_t *tid);
// Closes every connection and joins the server thread; nothing when it does not run.
void sdcp_server_stop();
// Server thread: one text frame to every WebSocket client.
void sdcp_server_broadcast(const char *text, size_t len);
// Server thread: builds and broadcasts the attributes and then the status report for
// `device_id` (null: nothing); the last-sent copies stay.
void sdcp_handle_refresh_push(const char *device_id);
// The port the server listens on (the configured one until it listens).
int sdcp_server_http_port();
// 1 while the server listens.
int sdcp_server_listening();
// WebSocket clients connected now.
int sdcp_server_ws_clients();
// TCP connections open now, WebSocket clients included (at most sdcp_connection_cap).
int sdcp_server_connections();
// Report cycles run since the start.
unsigned sdcp_server_cycles();
