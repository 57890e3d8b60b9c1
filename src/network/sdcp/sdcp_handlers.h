// The SDCP command dispatcher: every WebSocket request but "ping" is parsed here, acted on and
// answered. Runs on the LAN server thread, which never waits for the UI lock: it answers from
// what it knows and hands the screens' part to the UI thread. A print start goes to the UI thread
// as a job (one the UI's teardown drops gives the printer back); pause, resume and stop use the
// printing screen's controls, and a stop while no print is under way ends whatever else holds
// the printer (or is refused naming it); the printer name and the time-lapse switch are changed
// under `Configuration_mutex` and saved after it is released (a failed save puts the setting
// back under it), the screens touched only afterwards under the UI access rule.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// A print start handed to the UI thread, made by the dispatcher.
struct sdcp_start_ctx_t {
    char path[256];  // logical path of the file
    int print_type;  // `g_print_type`: 1 a file on the stick, 0 a file in local storage
    int start_layer;
};

// The response for a request text; nullopt for text that is not JSON. `refresh` (may be null)
// is set to 1 for commands 0 and 1 (both reports are then pushed to every client), else 0.
std::optional<std::string> sdcp_handle_request(std::string_view text, int *refresh);
// UI thread: hands the start to the print engine.
void sdcp_start_print_async_cb(const sdcp_start_ctx_t &ctx);
// UI thread or `mutex` held: shows the time-lapse setting (0/1) on the screens that exist.
void sdcp_set_timelapse_async_cb(int enable);
// True while a LAN print start waits for the UI thread.
bool sdcp_start_pending();
// Copies `name` into `out` (at most size - 1 bytes, terminated) without splitting a UTF-8
// sequence.
void sdcp_copy_utf8(char *out, size_t size, const char *name);
