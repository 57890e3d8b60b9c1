// Fuzz target of the run-length walker: the input is a run total and records held in
// memory; decoding, the preview and the block packer must stay in bounds and stop at the
// end of the input.
//
// Input: the run total (4 bytes, big-endian), then the records. The records are cut where
// their runs pass 32 panel lines: a run over the whole panel costs the preview 210 line
// reductions (tens of milliseconds under the fuzzer's instrumentation), while the decoder and
// the packer take the same branches on a small layer, and 32 lines still hold two preview
// rows. The preview at the panel's end is left to the unit tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/fpga/fpga_image.h"

namespace {
constexpr uint64_t kSmallLayerPixels = 32ull * FPGA_LINE_PIXELS;

int drop_block(const uint8_t *, void *) {
    return 0;
}

// Bytes of `p` whose runs stay within the small layer; a record cut short at the end stays.
size_t small_layer_bytes(const uint8_t *p, size_t n) {
    uint8_t gray = 0;
    uint64_t pixels = 0;
    size_t at = 0;
    while (at < n) {
        rle_record_t rec;
        uint32_t size = rle_decode(p + at, n - at, &gray, &rec);
        if (size == 0) return n;
        pixels += rec.length;
        if (pixels > kSmallLayerPixels) break;
        at += size;
    }
    return at;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    uint32_t total =
        uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    if (total < 2 || total > FPGA_MAX_TOTAL_POINT) return -1;
    size_t n = small_layer_bytes(data + 4, size - 4);
    // A copy of exactly the bytes handed over, so that a read past them is caught.
    std::vector<uint8_t> records(data + 4, data + 4 + n);
    size_t pos = 0, rem = records.size();
    RleByteSource src(records.data(), records.size(), pos, rem, nullptr);
    fpga_preview_begin();
    fpga_block_clear();
    fpga_stream_records(src, total, drop_block, nullptr);
    return 0;
}
