// The user copy of one 1 GiB file (4096-byte chunks, progress, temporary name, sync and rename)
// against a plain read/write loop with the same chunk size and a final sync, on the same disk,
// one run each. The files lie in a folder below the working directory (run it from the build
// folder) and are removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "files/file_copy.h"
#include "lvgl.h"

namespace {

constexpr long long kSize = 1LL << 30;
constexpr size_t kChunk = 4096;

std::string g_dir;

void prepare() {
    if (!g_dir.empty()) return;
    g_dir = (std::filesystem::current_path() / "bench_file_copy.d").string();
    std::filesystem::remove_all(g_dir);
    std::filesystem::create_directories(g_dir);
    dev_root_set(g_dir);
    lv_init();
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 2654435761u) >> 13);
    int fd = open(dev_path("/src.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (long long done = 0; fd >= 0 && done < kSize; done += (long long)block.size())
        if (write(fd, block.data(), block.size()) != (ssize_t)block.size()) std::abort();
    fsync(fd);
    close(fd);
    // Both runs read the source from the same cache state.
    fd = open(dev_path("/src.bin").c_str(), O_RDONLY);
    while (read(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
}

void BM_PlainReadWriteLoop(benchmark::State &state) {
    prepare();
    for (auto _ : state) {
        int in = open(dev_path("/src.bin").c_str(), O_RDONLY);
        int out = open(dev_path("/plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        static char buf[kChunk];
        ssize_t n;
        while ((n = read(in, buf, sizeof buf)) > 0)
            if (write(out, buf, size_t(n)) != n) std::abort();
        fsync(out);
        close(in);
        close(out);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    unlink(dev_path("/plain.bin").c_str());
}
BENCHMARK(BM_PlainReadWriteLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UserCopy(benchmark::State &state) {
    prepare();
    for (auto _ : state) {
        long long copied = 0;
        if (copy_file_with_progress_("/src.bin", "/copy.bin", kSize, &copied, 1) != 0)
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    unlink(dev_path("/copy.bin").c_str());
    std::filesystem::remove_all(g_dir);
}
BENCHMARK(BM_UserCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
