// The running print's history row: its context when a print is started, the row inserted when
// the print really begins, and its final state when the print ends.
#pragma once

// 0, or non-zero when the context could not be prepared.
int print_history_prepare_context(const char *path);
// Row id (> 0), or <= 0 when no row was begun.
int print_history_begin(int start_layer);
void print_history_finalize(int state, int layers, int reason);
