// Discovery of the printer by slicers: a UDP responder (port PRINTER_SDCP_UDP_PORT, 3000) that
// answers each probe "M99999" with one JSON datagram naming the printer, its model, address
// and device id. Owns its thread (joined by the stop) and its socket.
#pragma once
#include <cstddef>
#include <string>

// True for a probe: after trimming white space, "M" or "m" and five nines.
bool sdcp_is_probe(const char *data, size_t len);
// The reply datagram for `device_id` ("" when it cannot be built).
std::string sdcp_build_discovery_reply(const char *device_id);

// Binds the socket and starts the thread: 0 (also when the socket cannot be bound: the
// responder then stays off, logged), or -1 with errno when the thread cannot be created.
int sdcp_discovery_start(const char *bind_addr, int port);
// Wakes and joins the thread; nothing when it does not run.
void sdcp_discovery_stop();
// The bound UDP port while the responder runs, else 0.
int sdcp_discovery_port();
