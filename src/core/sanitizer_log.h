// The sanitizer builds' reports in the program's log folders. AddressSanitizer (with its leak and
// undefined-behaviour checks) and ThreadSanitizer write every report, as they go, to
// "/tmp/logs/sanitizer.<pid>" beside the program log; a report that ends the process is copied
// whole to "/customer/logs" and to standard error, and marked in the program log, before the
// process ends. A build without a sanitizer has none of this. Owns the report paths (static
// buffers, so the end-of-process copy neither allocates nor locks).
#pragma once

// Points the reports at the log folder; start-up, once the device root and the log are set up.
// Leaves them where they are when the environment names a log_path for the sanitizer.
void sanitizer_log_init();
// Whether this build carries a sanitizer.
bool sanitizer_build();
// AddressSanitizer has begun a report that has not ended the process yet (signal-safe).
bool sanitizer_report_running();
