// The file check over a 500-layer file from the page cache, against a plain sequential read
// of the same file in the same iterations (x_plain_read: the check's speed as a share of the
// read's, which holds on a loaded machine too). Then the record walk alone in each form this
// processor runs, against the one-by-one walk of the same bytes in the same iterations
// (x_one_by_one): the 16-byte form is the one the printer's ARM core runs. The files are
// removed when the program ends.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "lib/vxm_writer.h"
#include "machine/fpga/fpga_image.h"
#include "machine/fpga/fpga_walk.h"
#include "machine/print/print_file.h"
#include "base/dev_path.h"
#include "dense_layer.h"

namespace {

constexpr uint32_t kLayers = 500;

// The folder of the generated files, removed at exit (2 GB a run).
struct BenchDir {
    std::string path =
        std::filesystem::temp_directory_path() / ("glint-bench-" + std::to_string(getpid()));
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
const std::string &bench_dir() {
    static BenchDir dir;
    return dir.path;
}

// Thread CPU time, system time included (the page-cache copies of the reads).
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Reads the whole file in chunks of the check's buffer size; the bytes read.
size_t plain_read(const std::string &path, std::vector<uint8_t> &buffer) {
    FILE *f = fopen(dev_path(path).c_str(), "rb");
    if (!f) return 0;
    size_t total = 0, got;
    while ((got = fread(buffer.data(), 1, buffer.size(), f)) > 0) total += got;
    fclose(f);
    return total;
}

// A 500-layer file: one generated layer repeated. Kind 0: solid parts with a band of
// anti-aliased edge noise; kind 1: a dense layer (a large noise field).
const std::string &bench_file(int kind) {
    static std::string paths[2];
    std::string &path = paths[kind];
    if (!path.empty()) return path;
    path = [kind] {
        const std::string &dir = bench_dir();
        std::filesystem::create_directories(dir);
        dev_root_set(dir);
        std::string name = kind == 0 ? "/parts.vxm" : "/dense.vxm";
        std::string file = dir + name;
        VxmDescription d;
        d.layers = 1;
        d.lines = 6230;
        if (kind == 0) {
            for (int i = 0; i < 6; ++i)
                d.shapes.push_back({VxmShape::Circle, 1500 + 2300 * i, 3000, 900, 255});
            d.shapes.push_back({VxmShape::Rect, 500, 4500, 14500, 5200, 255});
            d.shapes.push_back({VxmShape::Noise, 500, 4400, 14500, 4500, 0});
        } else {
            d.shapes.push_back({VxmShape::Noise, 2000, 1000, 4000, 5000, 0});
        }
        vxm_write(file, d);
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<char> layer(bytes.begin() + VXM_OFF_FIRST_LAYER, bytes.end());
        for (uint32_t i = 1; i < kLayers; ++i)
            bytes.insert(bytes.end(), layer.begin(), layer.end());
        bytes[VXM_OFF_PARAMS + 2] = char(kLayers >> 8);
        bytes[VXM_OFF_PARAMS + 3] = char(kLayers & 0xFF);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        return name;
    }();
    return path;
}

void BM_FileCheck500Layers(benchmark::State &state) {
    const std::string &path = bench_file(int(state.range(0)));
    static std::vector<uint8_t> buffer(FILE_CHECK_BUFFER_SIZE);
    std::vector<uint8_t> plain(FILE_CHECK_BUFFER_SIZE);
    Reader_init(&G_Reader);
    int64_t size = int64_t(std::filesystem::file_size(dev_path(path)));
    double check_s = 0, read_s = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        G_Reader.Open(path.c_str(), &G_Reader);
        vxm_read_header(&G_Reader);
        buffer_pos = buffer_remaining = 0;
        int bad = 0;
        for (uint32_t l = 0; l < kLayers; ++l) {
            if (Get_Layer_Definition_file_check(buffer.data()) < 0 ||
                File_Check(buffer.data()) != 0)
                ++bad;
        }
        benchmark::DoNotOptimize(bad);
        if (bad) state.SkipWithError("file check failed");
        G_Reader.Close(&G_Reader);
        check_s += cpu_seconds() - t0;
        state.PauseTiming();
        t0 = cpu_seconds();
        if (plain_read(path, plain) != size_t(size)) state.SkipWithError("plain read failed");
        read_s += cpu_seconds() - t0;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["plain_read_MBps"] = double(size) * double(state.iterations()) / read_s / 1e6;
    state.counters["x_plain_read"] = read_s / check_s;
}
BENCHMARK(BM_FileCheck500Layers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RecordWalkForm(benchmark::State &state) {
    const RecordWalkForm form = RecordWalkForm(state.range(0));
    if (!rle_walk_form_available(form)) {
        state.SkipWithError("form not run by this processor");
        return;
    }
    const std::vector<uint8_t> &records = dense_layer_records();
    double form_s = 0, one_s = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        benchmark::DoNotOptimize(
            rle_walk_records_in(form, records.data(), records.size(), records.size()));
        form_s += cpu_seconds() - t0;
        state.PauseTiming();
        t0 = cpu_seconds();
        benchmark::DoNotOptimize(rle_walk_records_in(RecordWalkForm::OneByOne, records.data(),
                                                     records.size(), records.size()));
        one_s += cpu_seconds() - t0;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records.size()));
    state.counters["x_one_by_one"] = one_s / form_s;
}
BENCHMARK(BM_RecordWalkForm)
    ->ArgName("form")
    ->Arg(int(RecordWalkForm::OneByOne))
    ->Arg(int(RecordWalkForm::Lanes16))
    ->Arg(int(RecordWalkForm::Chunks64))
    ->Unit(benchmark::kMillisecond);

void BM_SequentialRead(benchmark::State &state) {
    const std::string &path = bench_file(int(state.range(0)));
    std::vector<uint8_t> buffer(FILE_CHECK_BUFFER_SIZE);
    for (auto _ : state) benchmark::DoNotOptimize(plain_read(path, buffer));
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(dev_path(path))));
}
BENCHMARK(BM_SequentialRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
