// Fuzz target of the update stick's version manifest: any bytes read as a manifest give four
// terminated texts of at most 31 characters, and any two of them compare either way without
// fault, as do the normalisation of a raw line and the compare of raw texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *f = fmemopen(text.data(), text.size() ? text.size() : 1, "r");
    if (!f) return 0;
    usb_manifest_t m = usb_version_manifest_read(f);
    fclose(f);
    const char *texts[] = {m.lvgl, m.mcu, m.fpga, m.heater};
    for (const char *t : texts)
        if (strnlen(t, MANIFEST_TEXT_SIZE) >= MANIFEST_TEXT_SIZE) abort();
    for (const char *a : texts)
        for (const char *b : texts) {
            int fwd = seg_has_newer("fpga", a, b), back = seg_has_newer("fpga", b, a);
            if (fwd && back) abort();  // both newer than the other
            if (seg_has_newer("mcu", a, b) && seg_has_newer("mcu", b, a)) abort();
        }

    // The raw input as a line and as two version texts split at its first NUL.
    std::string line = text.substr(0, text.find('\0'));
    std::string buf = line;
    prune_white_block(buf.data(), line.size());
    if (strlen(buf.c_str()) > line.size()) abort();
    size_t nul = text.find('\0');
    std::string second = nul == std::string::npos ? "" : text.substr(nul + 1);
    second = second.substr(0, second.find('\0'));
    seg_has_newer("lvgl", line.c_str(), second.c_str());
    seg_has_newer("fpga", line.c_str(), second.c_str());
    return 0;
}
