// Settings that must not be lost: a change of `Config` written to the file at once, with the
// whole record from before the change put back when the write fails; and the printer name,
// which both the System screen and the naming step of the first start store that way.
// UI thread; the record is copied and changed under `Configuration_mutex`, which is released
// before the write takes the file lock.
#pragma once
#include <pthread.h>

#include <cstddef>

#include "core/config.h"

// Length in bytes of the longest prefix of `text` that fits `max_bytes` and ends on a UTF-8
// character boundary (a character cut in two is left out whole).
size_t utf8_fit(const char *text, size_t max_bytes);

// Applies `change` (called with `Config`) and writes the file. On a failed write the record from
// before the change is restored: returns -1 then, else 0.
template <class Change>
int config_write_or_rollback(Change &&change) {
    pthread_mutex_lock(&Configuration_mutex);
    AllocationStructure saved = Config;
    change(Config);
    pthread_mutex_unlock(&Configuration_mutex);
    if (Configuration_write() == 0) return 0;
    pthread_mutex_lock(&Configuration_mutex);
    Config = saved;
    pthread_mutex_unlock(&Configuration_mutex);
    return -1;
}

// Stores `name` (null is empty) as `Config.PrinterName`, cut to 63 bytes on a character
// boundary, and writes the file; a failed write logs "[`tag`] write ... failed, rollback" at
// error level and restores the previous record. 0, or -1 after a rollback.
int printer_name_store(const char *name, const char *tag);
