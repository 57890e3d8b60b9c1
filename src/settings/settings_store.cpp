// Rollback writes of the settings record (see the header).
#include "settings/settings_store.h"

#include <cstring>

#include "base/log.h"

size_t utf8_fit(const char *text, size_t max_bytes) {
    size_t n = strnlen(text, max_bytes + 1);
    if (n <= max_bytes) return n;
    n = max_bytes;
    // Back over continuation bytes to the lead byte of the character that does not fit.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

int printer_name_store(const char *name, const char *tag) {
    const char *text = name ? name : "";
    int rc = config_write_or_rollback([text](AllocationStructure &cfg) {
        size_t n = utf8_fit(text, sizeof cfg.PrinterName - 1);
        memcpy(cfg.PrinterName, text, n);
        cfg.PrinterName[n] = '\0';
    });
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[%s] write %s failed, rollback\n", tag,
                       "/customer/config.txt");  // logical path, for the log
    return rc;
}
