// The file check over a 500-layer file, against a plain sequential read of the same file from
// the page cache in the same iterations, as `cat` reads it (128 KiB reads): x_plain_read is the
// check's speed as a share of the read's by processor time (which holds on a loaded machine
// too), x_plain_read_wall by wall time. The check reads the file from the page cache (cache 1)
// or from the disk (cache 0: the file's pages are dropped before each check). Then the record walk
// alone in each form this processor runs, against the one-by-one walk of the same bytes in the same
// iterations (x_one_by_one): the 16-byte form is the one the printer's ARM core runs. The files are
// removed when the program ends.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Reads the whole file as `cat` does (read() of 128 KiB); the bytes read.
size_t plain_read(const std::string &path, std::vector<uint8_t> &buffer) {
    int fd = open(dev_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t total = 0;
    ssize_t got;
    while ((got = read(fd, buffer.data(), std::min<size_t>(buffer.size(), 128 * 1024))) > 0)
        total += size_t(got);
    close(fd);
    return total;
}

// Drops the file's pages from the page cache (written back first).
void drop_cached(const std::string &path) {
    int fd = open(dev_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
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
    const bool cached = state.range(1) != 0;
    static std::vector<uint8_t> buffer(FILE_CHECK_BUFFER_SIZE);
    std::vector<uint8_t> plain(FILE_CHECK_BUFFER_SIZE);
    Reader_init(&G_Reader);
    int64_t size = int64_t(std::filesystem::file_size(dev_path(path)));
    double check_s = 0, read_s = 0, check_wall = 0, read_wall = 0;
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            drop_cached(path);
            state.ResumeTiming();
        }
        double w0 = wall_seconds();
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
        check_wall += wall_seconds() - w0;
        state.PauseTiming();
        plain_read(path, plain);  // warm, as the yardstick is
        w0 = wall_seconds();
        t0 = cpu_seconds();
        if (plain_read(path, plain) != size_t(size)) state.SkipWithError("plain read failed");
        read_s += cpu_seconds() - t0;
        read_wall += wall_seconds() - w0;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["plain_read_MBps"] = double(size) * double(state.iterations()) / read_s / 1e6;
    state.counters["x_plain_read"] = read_s / check_s;
    state.counters["x_plain_read_wall"] = read_wall / check_wall;
    state.counters["check_wall_MBps"] =
        double(size) * double(state.iterations()) / check_wall / 1e6;
}
BENCHMARK(BM_FileCheck500Layers)
    ->ArgNames({"kind", "cache"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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
