// The capture thread's per-frame work: the router with a one-frame time-lapse append of a
// 1080x1920 MJPEG frame (against the 33 ms frame interval), the YUYV previews (against their
// 50 ms and 200 ms frame intervals), and the recorder's append against a plain write of the
// same frames.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "lib/camera_sim.h"
#include "cloud/camera/camera.h"
#include "cloud/camera/timelapse.h"
#include "lvgl.h"
#include "machine/print/print_timelapse.h"

namespace {
// A device root of its own for the recorder's files, removed at exit.
struct Root {
    std::string path;
    Root() {
        char tmpl[] = "/tmp/glint-bench-XXXXXX";
        path = mkdtemp(tmpl);
        dev_root_set(path);
        std::error_code ec;
        std::filesystem::create_directories(path + "/mnt/path", ec);
        std::filesystem::create_directories(path + "/mnt/capture", ec);
        if (ec) abort();
        g_log_level = LOG_LEVEL_ERROR;
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec) fprintf(stderr, "cannot remove %s\n", path.c_str());
    }
};
Root &root() {
    static Root r;
    return r;
}

const std::vector<uint8_t> &big_jpeg() {
    static const std::vector<uint8_t> f = [] {
        CameraSim sim("/nonexistent");
        return CameraSim::encode_jpeg(sim.render(1080, 1920, 42));
    }();
    return f;
}

timelapse_ctx *open_recorder(const char *name) {
    timelapse_init_t p{};
    p.layer_total = 100000;
    p.fps = 30;
    p.type = 2;
    snprintf(p.video_path, sizeof p.video_path, "/mnt/path/%s", name);
    return timelapse_init(&p, nullptr, nullptr);
}

void BM_RouterOneFrameAppend1080x1920Mjpeg(benchmark::State &state) {
    root();
    std::vector<uint8_t> frame = big_jpeg();
    cam.type = TYPE_MJPEG;
    timelapse = open_recorder("router.mjpeg");
    for (auto _ : state) {
        capture_timeout = lv_tick_get() + 1000;
        capture_flags.fetch_or(CAPTURE_TL_ONE_FRAME);
        benchmark::DoNotOptimize(camera_cb(frame.data(), int(frame.size()), TYPE_MJPEG));
    }
    timelapse_deinit(timelapse.exchange(nullptr));
    unlink((root().path + "/mnt/path/router.mjpeg").c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
    state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_RouterOneFrameAppend1080x1920Mjpeg)->Unit(benchmark::kMillisecond);

void BM_YuyvToRgb(benchmark::State &state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> src(size_t(w) * size_t(h) * 2);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    std::vector<uint8_t> dst(size_t(w) * size_t(h) * 4);
    cam.type = w == 1280 ? TYPE_YUYV_BIG : TYPE_YUYV;
    for (auto _ : state) {
        yuyv_to_rgb(src.data(), dst.data(), w, h);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_YuyvToRgb)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

// The recorder's append (open, write, close per frame) and a plain write of the same frames.
void BM_RecorderAppend(benchmark::State &state) {
    root();
    std::vector<uint8_t> frame = big_jpeg();
    timelapse_ctx *r = open_recorder("append.mjpeg");
    for (auto _ : state)
        benchmark::DoNotOptimize(one_frame_capture(r, frame.data(), int(frame.size())));
    timelapse_deinit(r);
    unlink((root().path + "/mnt/path/append.mjpeg").c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_RecorderAppend)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State &state) {
    root();
    std::vector<uint8_t> frame = big_jpeg();
    const std::string path = root().path + "/mnt/path/plain.mjpeg";
    FILE *f = fopen(path.c_str(), "ab+");
    for (auto _ : state) benchmark::DoNotOptimize(fwrite(frame.data(), 1, frame.size(), f));
    fclose(f);
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

// A plain append that, like the recorder, opens and closes the file for every frame.
void BM_PlainAppendPerFrame(benchmark::State &state) {
    root();
    std::vector<uint8_t> frame = big_jpeg();
    const std::string path = root().path + "/mnt/path/plain2.mjpeg";
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "ab+");
        benchmark::DoNotOptimize(fwrite(frame.data(), 1, frame.size(), f));
        fclose(f);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_PlainAppendPerFrame)->Unit(benchmark::kMillisecond);
}  // namespace
