// Run-length decoding, preview and block packing of a dense full-panel layer held in memory:
// the CPU side of the layer stream, which must stay far ahead of the 40 MHz SPI wire. A plain
// memcpy of the same bytes is timed in the same iterations, so the counters give the speed as
// a ratio that holds on a loaded machine too (x_memcpy), besides the multiple of the wire.
// Then the whole layer stream of that layer from a print file to the FPGA simulator (SPI
// socket, BUSY after every block), against the wire's 5 MB/s.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "dense_layer.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/vxm_writer.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_file.h"
#include "machine/print/print_reader.h"
#include "platform/spi.h"

namespace {

int count_block(const uint8_t *, void *ctx) {
    ++*static_cast<uint64_t *>(ctx);
    return 0;
}

// Thread CPU time: the ratio then holds when other programs share the cores.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_DecodeAndPackDenseLayer(benchmark::State &state) {
    std::vector<uint8_t> records = dense_layer_records();
    std::vector<uint8_t> copy(records.size());
    uint64_t blocks = 0;
    double decode_s = 0, memcpy_s = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        size_t pos = 0, rem = records.size();
        RleByteSource src(records.data(), records.size(), pos, rem, nullptr);
        fpga_preview_begin();
        fpga_block_clear();
        int rc = fpga_stream_records(src, uint32_t(records.size() + 2), count_block, &blocks);
        benchmark::DoNotOptimize(rc);
        decode_s += cpu_seconds() - t0;
        state.PauseTiming();
        t0 = cpu_seconds();
        memcpy(copy.data(), records.data(), records.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        memcpy_s += cpu_seconds() - t0;
        state.ResumeTiming();
    }
    const double bytes = double(records.size()) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.SetItemsProcessed(int64_t(state.iterations()));  // layers
    state.counters["record_MB"] = double(records.size()) / 1e6;
    state.counters["blocks_per_layer"] = double(blocks) / double(state.iterations());
    state.counters["wire_ms_at_5MBps"] = double(records.size()) / 5e6 * 1e3;
    state.counters["memcpy_MBps"] = bytes / memcpy_s / 1e6;
    state.counters["x_memcpy"] = memcpy_s / decode_s;
    state.counters["x_wire"] = bytes / decode_s / 5e6;
}
BENCHMARK(BM_DecodeAndPackDenseLayer)->Unit(benchmark::kMillisecond);

// A device root with the FPGA simulator and a one-layer print file of the dense layer; removed
// at the end.
struct StreamRig {
    std::string root;
    FpgaSim *sim = nullptr;
    explicit StreamRig(std::string dir) : root(std::move(dir)) {
        std::string err;
        std::filesystem::create_directories(root);
        if (!devroot_layout(root, &err)) return;
        dev_root_set(root);
        VxmDescription d;
        d.lines = 6230;
        d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, 6230, 0});
        if (!vxm_write(root + "/mnt/path/dense.vxm", d).empty()) return;
        sim = new FpgaSim(root);
        if (sim->start() != 0) return;
        SpiHelper_init(&spi);
        spi.SpiHelper(&spi, "/dev/spidev0.0", 3, 8, 40000000);
        Reader_init(&G_Reader);
    }
    ~StreamRig() {
        G_Reader.Close(&G_Reader);
        fpga_close_kept_files();
        if (spi.fd >= 0) close(spi.fd);
        spi.fd = -1;
        if (sim) sim->stop();
        delete sim;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_StreamDenseLayerToSimulator(benchmark::State &state) {
    StreamRig rig(std::filesystem::temp_directory_path() /
                  ("glint-bench-stream-" + std::to_string(getpid())));
    if (!rig.sim || !G_Reader.Open("/mnt/path/dense.vxm", &G_Reader) ||
        vxm_read_header(&G_Reader) != 0) {
        state.SkipWithError("no simulator or no print file");
        return;
    }
    const int64_t first_layer = G_Reader.FTell(&G_Reader);
    uint64_t image_bytes = 0;
    for (auto _ : state) {
        G_Reader.FSeek(first_layer, &G_Reader);
        box.print_error = 0;
        if (Analysis_And_Transmit_Img_Data() < 0) state.SkipWithError("layer not sent");
        rig.sim->poll_lines();  // the chip select rose: the frame is complete
        image_bytes = rig.sim->last_image().bytes;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image_bytes));
    state.counters["blocks"] = double(image_bytes / FPGA_BLOCK_SIZE);
    state.counters["x_wire"] = benchmark::Counter(double(image_bytes) / 5e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StreamDenseLayerToSimulator)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
