// The Wi-Fi status query: STATUS over the daemon's control socket (the simulator's) against
// one spawn of the `wpa_cli` tool stand-in of the simulated printer, in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "base/dev_path.h"
#include "lib/devroot.h"
#include "lib/wifi_sim.h"
#include "network/wifi.h"
#include "network/wifi_manager.h"
#include "platform/command.h"
#include "platform/net_iface.h"

namespace {

// A laid-out device root with the Wi-Fi simulator serving it, joined to its first network.
struct Bench {
    std::string root;
    std::unique_ptr<WifiSim> sim;
    Bench() {
        root = std::filesystem::temp_directory_path() /
               ("glint-bench-wifi-" + std::to_string(getpid()));
        std::string error;
        if (!devroot_layout(root, &error)) fprintf(stderr, "layout: %s\n", error.c_str());
        dev_root_set(root);
        sim = std::make_unique<WifiSim>(root, net_wlan_if());
        if (sim->start() != 0) fprintf(stderr, "wifi sim did not start\n");
        sim->answer("ADD_NETWORK");
        sim->answer("SET_NETWORK 0 ssid \"glint-lab\"");
        sim->answer("SET_NETWORK 0 psk \"printer-lab-2024\"");
        sim->answer("ENABLE_NETWORK 0");
    }
    ~Bench() {
        sim->stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Bench &bench() {
    static Bench b;
    return b;
}

void BM_StatusOverControlSocket(benchmark::State &state) {
    bench();
    char name[1024];
    int st = 0;
    for (auto _ : state) {
        int rc = get_wifi_CurrentName(name, &st);
        benchmark::DoNotOptimize(rc);
        if (rc != 0) state.SkipWithError("no COMPLETED state");
    }
}
BENCHMARK(BM_StatusOverControlSocket)->Unit(benchmark::kMicrosecond);

void BM_WpaCliStandInSpawn(benchmark::State &state) {
    const std::string tool = devroot_tools_dir(bench().root) + "/wpa_cli";
    for (auto _ : state) {
        CommandResult r = command_run({tool, "-i", net_wlan_if(), "status"});
        benchmark::DoNotOptimize(r.status);
        if (!r.ok()) state.SkipWithError("wpa_cli stand-in failed");
    }
}
BENCHMARK(BM_WpaCliStandInSpawn)->Unit(benchmark::kMicrosecond);

}  // namespace
