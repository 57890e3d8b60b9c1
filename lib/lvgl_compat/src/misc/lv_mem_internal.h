// Inside the toolkit: freeing object memory through the quarantine (see lv_mem.cpp).
#pragma once

// Frees a block but keeps it from being handed out again until many later frees.
void lv_mem_free_quarantined(void *data);
// Releases every quarantined block (at lv_deinit).
void lv_mem_quarantine_flush();
