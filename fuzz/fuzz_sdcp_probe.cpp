// Fuzz target of the discovery probe check: it reads no byte past the datagram and accepts only
// the probe text with white space around it, in the first 63 bytes (the rest is not read).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/sdcp/sdcp_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> copy(data, data + size);  // exact size: an overread is caught
    if (!sdcp_is_probe(copy.data(), copy.size())) return 0;
    size_t letters = 0;
    for (size_t i = 0; i < copy.size() && i < 63; ++i)
        if (!isspace(static_cast<unsigned char>(copy[i]))) ++letters;
    if (letters != 6) __builtin_trap();
    return 0;
}
