// Fuzz target of the update bundle's record reader on a memory file: any bytes end in a clean
// end or a refusal, a record never claims more data than is left, and a refused bundle is never
// counted as records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "files/update_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_log_level = -1;  // every refusal logs; the fuzzer wants speed
    if (size == 0) return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f) return 0;
    uint64_t left = size;
    BundleRecord rec;
    int records = 0;
    for (int index = 0;; ++index) {
        BundleRead r = bundle_read_record(f, index, &left, &rec);
        if (r != BUNDLE_RECORD) break;
        if (rec.size > left) abort();
        if (rec.is_delete() && rec.size != 0) abort();
        if (rec.name.size() >= BUNDLE_TEXT_LEN || rec.target.size() >= BUNDLE_TEXT_LEN) abort();
        if (fseeko(f, off_t(rec.size), SEEK_CUR) != 0) abort();
        left -= rec.size;
        ++records;
    }
    // The whole check (paths included) never accepts more records than the reader found.
    int scanned = bundle_scan(f);
    if (scanned > records) abort();
    fclose(f);
    return 0;
}
