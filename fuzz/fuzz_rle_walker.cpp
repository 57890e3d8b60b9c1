// Fuzz target of the run-length walker: the input is a run total and records held in
// memory; decoding, the preview and the block packer must stay in bounds and stop at the
// end of the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/fpga/fpga_image.h"

namespace {
int drop_block(const uint8_t *, void *) {
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    uint32_t total =
        uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    if (total < 2 || total > FPGA_MAX_TOTAL_POINT) return 0;
    std::vector<uint8_t> records(data + 4, data + size);
    size_t pos = 0, rem = records.size();
    RleByteSource src(records.data(), records.size(), pos, rem, nullptr);
    fpga_preview_begin();
    fpga_block_clear();
    fpga_stream_records(src, total, drop_block, nullptr);
    return 0;
}
