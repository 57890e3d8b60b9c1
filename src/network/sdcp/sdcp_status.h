// The two reports a slicer follows: attributes (what the printer is) and status (what it does),
// built fresh from the live state each time, and the table that turns the print engine's
// status into SDCP's machine and print states. Reads `g_print_state` under its lock and the
// printer name under Configuration_mutex; nothing here touches the toolkit.
#pragma once
#include <cstddef>
#include <string>

struct sdcp_states_t {
    int machine;
    int print;
};

// The state table for an engine status, with the error override for an active error.
sdcp_states_t sdcp_states_for(int engine_status, bool error_active);

// The attributes and the status report for `device_id` ("" when it cannot be built).
std::string sdcp_build_attributes(const char *device_id);
std::string sdcp_build_status(const char *device_id);

// The printer's name as reported: `Config.PrinterName` (read under Configuration_mutex), or
// the default name when it is empty.
void sdcp_printer_name(char *out, size_t size);
// The IPv4 address of the wired interface, else of Wi-Fi, else "0.0.0.0".
void get_local_ip(char *out, size_t size);
// A report number from a float source: truncated toward zero; 0 when not finite, clamped to
// the int range (callers that round add 0.5 first).
int sdcp_report_int(double v);
