// Fuzz target of the firmware package's member check: any bytes read as a package list without
// fault, and a package accepted whole holds no member the check refuses; the first byte also
// picks a member kind for the check of the raw bytes as one name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/firmware_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fw_listing_t listing;
    int rc = firmware_package_list_memory(data, size, &listing);
    if (rc == 0 && !listing.refused.empty()) abort();
    if (size == 0) return 0;
    auto kind = static_cast<fw_member_kind>(data[0] % 5);
    std::string_view name(reinterpret_cast<const char *>(data) + 1, size - 1);
    fw_member_verdict v = firmware_member_check(name, kind);
    if (v == FW_MEMBER_OK) {
        // An accepted name never climbs out and never starts at the root.
        if (!name.empty() && name.front() == '/') abort();
        for (size_t at = 0; at <= name.size();) {
            size_t end = name.find('/', at);
            if (end == std::string_view::npos) end = name.size();
            if (name.substr(at, end - at) == "..") abort();
            at = end + 1;
        }
        if (kind != FW_MEMBER_FILE && kind != FW_MEMBER_DIR) abort();
    }
    return 0;
}
