// Run-length decoding, preview and block packing of a dense full-panel layer held in memory:
// the CPU side of the layer stream, which must stay far ahead of the 40 MHz SPI wire. A plain
// memcpy of the same bytes is timed in the same iterations, so the counters give the speed as
// a ratio that holds on a loaded machine too (x_memcpy), besides the multiple of the wire.
// Then the whole layer stream of that layer from a print file to the FPGA simulator (SPI
// socket, BUSY after every block), against the wire's 5 MB/s, with the processor time of the
// streaming thread set beside two yardsticks timed in the same iterations: the decode and pack
// of the layer alone, and the same blocks exchanged over the SPI socket with no BUSY wait (the
// floor the socket itself sets on a desktop). The simulator runs in this process, then in a
// process of its own as in the whole program.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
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

// Decode and pack of the dense layer from memory, blocks only counted (added to `blocks`):
// seconds of thread CPU.
double decode_and_pack_cpu(std::vector<uint8_t> &records, uint64_t *blocks) {
    const double t0 = cpu_seconds();
    size_t pos = 0, rem = records.size();
    RleByteSource src(records.data(), records.size(), pos, rem, nullptr);
    fpga_preview_begin();
    fpga_block_clear();
    int rc = fpga_stream_records(src, uint32_t(records.size() + 2), count_block, blocks);
    benchmark::DoNotOptimize(rc);
    const double cpu = cpu_seconds() - t0;
    fpga_block_clear();  // the layer's last records must not open a later layer
    return cpu;
}

void BM_DecodeAndPackDenseLayer(benchmark::State &state) {
    std::vector<uint8_t> records = dense_layer_records();
    std::vector<uint8_t> copy(records.size());
    uint64_t blocks = 0;
    double decode_s = 0, memcpy_s = 0;
    for (auto _ : state) {
        decode_s += decode_and_pack_cpu(records, &blocks);
        state.PauseTiming();
        const double t0 = cpu_seconds();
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

// The FPGA simulator in a child process of its own, as glint-sim runs beside the program: it
// serves the device root until SIGTERM.
[[noreturn]] void serve_in_child(const std::string &root) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);  // before the simulator's threads start
    FpgaSim sim(root);
    int sig = 0;
    if (sim.start() == 0) sigwait(&term, &sig);
    sim.stop();
    _exit(0);
}

// A device root with the FPGA simulator and a one-layer print file of the dense layer; removed
// at the end. The simulator runs on threads of this process, or with `own_process` in a child
// process, where every exchange crosses between two processes as in the whole program.
struct StreamRig {
    std::string root;
    FpgaSim *sim = nullptr;
    pid_t child = -1;
    bool ready = false;
    StreamRig(std::string dir, bool own_process) : root(std::move(dir)) {
        std::string err;
        std::filesystem::create_directories(root);
        if (!devroot_layout(root, &err)) return;
        dev_root_set(root);
        VxmDescription d;
        d.lines = 6230;
        d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, 6230, 0});
        if (!vxm_write(root + "/mnt/path/dense.vxm", d).empty()) return;
        const std::string socket = root + "/dev/spidev0.0";
        if (own_process) {
            child = fork();
            if (child == 0) serve_in_child(root);
            if (child < 0) return;
            for (int i = 0; i < 1000 && !std::filesystem::is_socket(socket); ++i) usleep(10000);
        } else {
            sim = new FpgaSim(root);
            if (sim->start() != 0) return;
        }
        SpiHelper_init(&spi);
        spi.SpiHelper(&spi, "/dev/spidev0.0", 3, 8, 40000000);
        Reader_init(&G_Reader);
        ready = std::filesystem::is_socket(socket);
    }
    ~StreamRig() {
        G_Reader.Close(&G_Reader);
        fpga_close_kept_files();
        if (spi.fd >= 0) close(spi.fd);
        spi.fd = -1;
        if (sim) sim->stop();
        delete sim;
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // The chip select rose: the frame is complete (a simulator in its own process sees it by
    // itself). The image bytes it received, or 0 when it is not in this process.
    uint64_t frame_bytes() {
        if (!sim) return 0;
        sim->poll_lines();
        return sim->last_image().bytes;
    }
};

int write_block(const uint8_t *block, void *ctx) {
    ++*static_cast<uint64_t *>(ctx);
    return spi.Write(block, FPGA_BLOCK_SIZE, &spi) ? 0 : -1;
}

// The layer's blocks decoded from memory and exchanged over the SPI socket as the stream frames
// them (chip select, F2, blocks, closing block), with no BUSY wait: seconds of thread CPU, or
// a negative value when an exchange failed. `*blocks` gets the blocks sent.
double exchange_floor_cpu(std::vector<uint8_t> &records, uint64_t *blocks) {
    static const uint8_t f2[2] = {0xF2, 0x00};
    *blocks = 1;  // the closing block
    const double t0 = cpu_seconds();
    size_t pos = 0, rem = records.size();
    RleByteSource src(records.data(), records.size(), pos, rem, nullptr);
    fpga_preview_begin();
    fpga_block_clear();
    bool ok = fpga_send_data_enable(1) && spi.Write(f2, sizeof f2, &spi) &&
              fpga_stream_records(src, uint32_t(records.size() + 2), write_block, blocks) == 0 &&
              spi.Write(line_8, FPGA_BLOCK_SIZE, &spi);
    fpga_block_clear();
    ok = fpga_send_data_enable(0) && ok;
    const double cpu = cpu_seconds() - t0;
    return ok ? cpu : -1;
}

// The layer stream as the printing thread runs it (x_wire: its speed against the wire). Each
// iteration also times, outside the measured time, the two yardsticks of its processor time:
// x_decode_pack is the stream's thread CPU over the decode and pack alone (goal: at most 2),
// floor_x_decode_pack the same for the bare exchange, and x_floor the stream over the floor.
void stream_dense_layer(benchmark::State &state, bool own_process) {
    StreamRig rig(
        std::filesystem::temp_directory_path() / ("glint-bench-stream-" + std::to_string(getpid())),
        own_process);
    if (!rig.ready || !G_Reader.Open("/mnt/path/dense.vxm", &G_Reader) ||
        vxm_read_header(&G_Reader) != 0) {
        state.SkipWithError("no simulator or no print file");
        return;
    }
    std::vector<uint8_t> records = dense_layer_records();
    const int64_t first_layer = G_Reader.FTell(&G_Reader);
    uint64_t blocks = 0;
    double stream_s = 0, floor_s = 0, decode_s = 0;
    const char *failed = nullptr;
    for (auto _ : state) {
        G_Reader.FSeek(first_layer, &G_Reader);
        box.print_error = 0;
        const double t0 = cpu_seconds();
        if (Analysis_And_Transmit_Img_Data() < 0) failed = "layer not sent";
        stream_s += cpu_seconds() - t0;
        state.PauseTiming();
        const uint64_t streamed = rig.frame_bytes();
        const double floor = exchange_floor_cpu(records, &blocks);
        if (floor < 0 || rig.frame_bytes() != streamed) failed = "bare exchange failed";
        floor_s += floor;
        uint64_t counted = 0;
        decode_s += decode_and_pack_cpu(records, &counted);
        state.ResumeTiming();
        if (failed) break;
    }
    if (failed) {
        state.SkipWithError(failed);
        return;
    }
    const double layers = double(state.iterations());
    const uint64_t image_bytes = blocks * FPGA_BLOCK_SIZE;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image_bytes));
    state.counters["blocks"] = double(blocks);
    state.counters["x_wire"] = benchmark::Counter(double(image_bytes) / 5e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
    state.counters["stream_cpu_ms"] = stream_s / layers * 1e3;
    state.counters["floor_cpu_ms"] = floor_s / layers * 1e3;
    state.counters["decode_pack_cpu_ms"] = decode_s / layers * 1e3;
    state.counters["x_decode_pack"] = stream_s / decode_s;
    state.counters["floor_x_decode_pack"] = floor_s / decode_s;
    state.counters["x_floor"] = stream_s / floor_s;
}

void BM_StreamDenseLayerToSimulator(benchmark::State &state) {
    stream_dense_layer(state, false);
}
BENCHMARK(BM_StreamDenseLayerToSimulator)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the simulator in a process of its own, as in the whole program.
void BM_StreamDenseLayerToSimulatorProcess(benchmark::State &state) {
    stream_dense_layer(state, true);
}
BENCHMARK(BM_StreamDenseLayerToSimulatorProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
