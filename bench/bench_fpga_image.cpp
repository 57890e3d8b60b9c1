// Run-length decoding, preview and block packing of a dense full-panel layer held in memory:
// the CPU side of the layer stream, which must stay far ahead of the 40 MHz SPI wire.
#include <benchmark/benchmark.h>

#include <vector>

#include "lib/vxm_writer.h"
#include "machine/fpga/fpga_image.h"

namespace {

const std::vector<uint8_t> &dense_layer() {
    static const std::vector<uint8_t> records = [] {
        VxmDescription d;
        d.lines = 6230;
        d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, 6230, 0});
        std::vector<uint8_t> r;
        vxm_layer_records(d, 1, &r);
        return r;
    }();
    return records;
}

int count_block(const uint8_t *, void *ctx) {
    ++*static_cast<uint64_t *>(ctx);
    return 0;
}

void BM_DecodeAndPackDenseLayer(benchmark::State &state) {
    std::vector<uint8_t> records = dense_layer();
    uint64_t blocks = 0;
    for (auto _ : state) {
        size_t pos = 0, rem = records.size();
        RleByteSource src(records.data(), records.size(), pos, rem, nullptr);
        fpga_preview_begin();
        fpga_block_clear();
        int rc = fpga_stream_records(src, uint32_t(records.size() + 2), count_block, &blocks);
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records.size()));
    state.SetItemsProcessed(int64_t(state.iterations()));  // layers
    state.counters["record_MB"] = double(records.size()) / 1e6;
    state.counters["blocks_per_layer"] = double(blocks) / double(state.iterations());
    state.counters["wire_ms_at_5MBps"] = double(records.size()) / 5e6 * 1e3;
}
BENCHMARK(BM_DecodeAndPackDenseLayer)->Unit(benchmark::kMillisecond);

}  // namespace
