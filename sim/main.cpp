// glint-sim: the simulated printer's hardware. Lays out the device root, then serves the
// FPGA's SPI link and its configuration flash, and the two boards on the serial line
// (dev/ttyS1), the USB camera (dev/video0) and the Wi-Fi daemon's control socket, until SIGINT or
// SIGTERM.
// On request it writes each exposed layer as a PNG (--layers-dir).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/board_sim.h"
#include "lib/camera_sim.h"
#include "lib/control_file.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/frame_socket.h"
#include "lib/sim_wait.h"
#include "lib/w25q_model.h"
#include "lib/wifi_sim.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
    g_stop = 1;
}

int usage(FILE *out, int status) {
    fprintf(out,
            "usage: glint-sim --root DIR [--layout-only] [--report-ms N] [--fault NAME[=N]]...\n"
            "                 [--layers-dir DIR]\n"
            "Lays out the device root DIR and serves the simulated boards and FPGA below it\n"
            "until SIGINT or SIGTERM.\n"
            "  --layout-only      lay out the root and exit\n"
            "  --report-ms N      the boards' report interval in ms\n"
            "  --fault NAME[=N]   inject a fault from the start (N 0 clears it); faults:\n"
            "                     teok-low, error-low-after-blocks=N, drop-layer-reports=N,\n"
            "                     drop-ready=N, drop-pause=N (ignore N pause commands),\n"
            "                     drop-pause-done=N (answer N pauses, never report them done),\n"
            "                     silent (both boards send nothing; silent=0 ends it),\n"
            "                     mcu-silent (the main board alone sends nothing),\n"
            "                     board-freeze (both boards hang: they read and send nothing\n"
            "                     until board-freeze=0, then read what waited),\n"
            "                     fpga-freeze (the FPGA hangs: no SPI transfer answered),\n"
            "                     camera-unplug, camera-stall, camera-freeze (the camera hangs:\n"
            "                     no request answered),\n"
            "                     camera-slow[=MS], camera-wrong-format, wifi-reject,\n"
            "                     wifi-no-dhcp, wifi-drop, record-releases=N,\n"
            "                     record-exposure-s=N (the main board's wear record)\n"
            "  --layers-dir DIR   write every image the FPGA receives that lights any pixel\n"
            "                     (each exposed layer) as DIR/layer_0001.png, layer_0002.png ...\n"
            "                     in order, 1/16 of the panel's size; layer_*.png files already\n"
            "                     in DIR are removed first\n"
            "While it runs, a file ROOT/sim-control with lines \"NAME[=N]\" applies faults at\n"
            "once and is removed (a line counts once its newline, or its writer's close,\n"
            "has come); a line \"layers-dir=DIR\" starts the layer PNGs (an empty DIR stops\n"
            "them); levelling lines script the board's answers: home-ms=N (N < 0:\n"
            "never), home=done (a waiting homing ends now), position=MM|model, zoffset=MM,\n"
            "set-zero=N|none, stop-ms=N (a stop's report N ms after it), pressure=A,B,C,D[;...]\n"
            "(one row per strain-reading request, the last repeats),\n"
            "auto-leveling=good|bad|detecting|none, detect=Z0,Z1,Z2,Z3|noplate|detecting|none,\n"
            "leveling-ms=N (delay of the board's verdict), detect-ms=N (the check's carrier\n"
            "lowers N ms more before it reports detecting); self-test lines script the reports:\n"
            "selftest=MODE:B0,B1,...|MODE:none (even MODE 0 to 12), limit=Z0,Z1,X0 (the\n"
            "limit switches of the state report), limit-z=0|1 (Z- alone). The main board's\n"
            "error and detection reports: board-error=pressure-sensor|over-pressure|motor|FLAGS\n"
            "(the error report at once; FLAGS its 32-bit word: 1 pressure sensor, 2\n"
            "over-pressure, 4 motor), foreign-object=N (the foreign-object report at once, N 1:\n"
            "found), failure-risk=N (the failure-detection report during the next layer's\n"
            "exposure, N 1: high risk; the program acts on it only for a layer of more than\n"
            "47999 lit pixels). At exit the last image that lit any pixel is written to\n"
            "ROOT/tmp/fpga_last_layer.png.\n"
            "The Wi-Fi daemon answers at ROOT/var/run/wpa_supplicant/IF (IF from\n"
            "PRINTER_WLAN_IF, default wlan0); its networks are in ROOT/tmp/wifi_scan.txt.\n");
    return status;
}

// Applies one fault "NAME" or "NAME=N"; false for an unknown name.
bool apply_fault(const std::string &request, BoardSim &boards, FpgaSim &fpga, FpgaFaults &faults,
                 CameraSim &camera, WifiSim &wifi) {
    if (boards.control(request)) return true;
    size_t eq = request.find('=');
    std::string name = request.substr(0, eq);
    if (name == "layers-dir") {
        std::string dir = eq == std::string::npos ? "" : request.substr(eq + 1);
        if (!fpga.set_layers_dir(dir)) {
            fprintf(stderr, "glint-sim: cannot make the folder %s\n", dir.c_str());
            return true;
        }
        fprintf(stderr, "glint-sim: layer pictures %s%s\n", dir.empty() ? "off" : "to ",
                dir.c_str());
        return true;
    }
    int n = eq == std::string::npos ? 1 : atoi(request.c_str() + eq + 1);
    if (camera.apply_fault(name, n)) {
        fprintf(stderr, "glint-sim: fault %s\n", request.c_str());
        return true;
    }
    if (name == "teok-low")
        faults.teok_low = n != 0;
    else if (name == "error-low-after-blocks")
        faults.error_low_after_blocks = n;
    else if (name == "drop-layer-reports")
        boards.drop_layer_reports = n;
    else if (name == "drop-ready")
        boards.drop_ready = n;
    else if (name == "drop-pause")
        boards.drop_pause = n;
    else if (name == "drop-pause-done")
        boards.drop_pause_done = n;
    else if (name == "silent")
        boards.silent = n != 0;
    else if (name == "mcu-silent")
        boards.mcu_silent = n != 0;
    else if (name == "board-freeze")
        boards.set_frozen(n != 0);
    else if (name == "fpga-freeze")
        fpga.set_frozen(n != 0);
    else if (name == "wifi-reject")
        wifi.set_reject(n != 0);
    else if (name == "wifi-no-dhcp")
        wifi.set_no_dhcp(n != 0);
    else if (name == "wifi-drop")
        wifi.drop();
    else if (name == "record-releases")
        boards.record_releases = uint32_t(n);
    else if (name == "record-exposure-s")
        boards.record_exposure_s = uint32_t(n);
    else
        return false;
    fpga.set_faults(faults);
    fprintf(stderr, "glint-sim: fault %s\n", request.c_str());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string root;
    bool layout_only = false;
    int report_ms = -1;
    std::string layers_dir;
    std::vector<std::string> faults_at_start;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))
            return usage(stdout, 0);
        else if (!strcmp(argv[i], "--root") && i + 1 < argc)
            root = argv[++i];
        else if (!strcmp(argv[i], "--layout-only"))
            layout_only = true;
        else if (!strcmp(argv[i], "--report-ms") && i + 1 < argc)
            report_ms = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--fault") && i + 1 < argc)
            faults_at_start.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--layers-dir") && i + 1 < argc)
            layers_dir = argv[++i];
        else
            return usage(stderr, 2);
    }
    if (root.empty()) return usage(stderr, 2);

    std::string error;
    // A start is a boot: nothing of a run killed before (kill -9, a power cut) stays in var/run.
    if (!layout_only && !devroot_clear_run(root, &error)) {
        fprintf(stderr, "glint-sim: %s\n", error.c_str());
        return 1;
    }
    if (!devroot_layout(root, &error)) {
        fprintf(stderr, "glint-sim: %s\n", error.c_str());
        return 1;
    }
    if (layout_only) return 0;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Held back but while the main thread waits (every thread started below inherits the
    // block), so a stop signal always ends that wait and is never lost just before it.
    sigset_t stop_signals, wait_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, &wait_mask);

    // The boards come first, so dev/ttyS1 exists once the SPI sockets are up.
    BoardSimOptions board_opts;
    board_opts.link_path = root + "/dev/ttyS1";
    board_opts.root = root;
    if (report_ms >= 0) board_opts.report_ms = report_ms;
    BoardSim boards(board_opts);
    if (boards.start() != 0) {
        fprintf(stderr, "glint-sim: cannot start the board simulator below %s\n", root.c_str());
        return 1;
    }

    FpgaSim fpga(root);
    W25qModel flash;
    // The program reaches the configuration flash only while the FPGA has let go of it.
    flash.set_gate([&fpga] { return fpga.flash_released(); });
    FrameSocket soft_spi(root + "/dev/soft_spi",
                         [&flash](std::span<const uint8_t> tx) { return flash.transfer(tx); });
    if (fpga.start() != 0 || soft_spi.start() != 0) {
        fprintf(stderr, "glint-sim: cannot serve the SPI sockets below %s\n", root.c_str());
        return 1;
    }
    if (!layers_dir.empty() && !fpga.set_layers_dir(layers_dir)) {
        fprintf(stderr, "glint-sim: cannot make the folder %s\n", layers_dir.c_str());
        return 1;
    }
    const char *wlan = getenv("PRINTER_WLAN_IF");
    WifiSim wifi(root, (wlan && *wlan) ? wlan : "wlan0");
    // Without the Wi-Fi daemon the printer still runs (a socket path longer than a Unix
    // address holds, say): its Wi-Fi just finds no daemon.
    if (wifi.start() != 0)
        fprintf(stderr, "glint-sim: no Wi-Fi control socket at %s; Wi-Fi stays off\n",
                wifi.socket_path().c_str());
    // The camera films the last layer the FPGA lit.
    CameraSim camera(root + "/dev/video0");
    camera.set_source(
        {[&fpga] { return uint64_t(fpga.lit_images()); },
         [&fpga](SimGray *g) { return fpga.last_lit_gray(&g->pixels, &g->width, &g->height); }});
    FpgaFaults faults;
    for (const std::string &f : faults_at_start)
        if (!apply_fault(f, boards, fpga, faults, camera, wifi)) return usage(stderr, 2);
    if (camera.start() != 0) {
        fprintf(stderr, "glint-sim: cannot serve the camera below %s\n", root.c_str());
        return 1;
    }
    fprintf(stderr, "glint-sim: serving %s\n", root.c_str());
    SimControlFile control(root + "/sim-control");
    // The control file is read when an entry of the root changes; while a taken file may
    // still be written to (or the root cannot be watched), every 20 ms.
    SimWait wait;
    const bool watched = wait.watch(root);
    while (!g_stop) {
        control.poll([&](const std::string &line) {
            if (!apply_fault(line, boards, fpga, faults, camera, wifi))
                fprintf(stderr, "glint-sim: unknown fault %s\n", line.c_str());
        });
        bool look_again = !watched || control.held() > 0;
        wait.wait(
            -1,
            look_again ? SimWait::Clock::now() + std::chrono::milliseconds(20) : SimWait::kNever,
            &wait_mask);
    }
    std::vector<uint64_t> gaps = boards.layer_gaps_us();
    if (!gaps.empty()) {
        uint64_t sum = 0, max = 0;
        for (uint64_t g : gaps) {
            sum += g;
            if (g > max) max = g;
        }
        fprintf(
            stderr,
            "glint-sim: layer-done to next layer-start: %zu layers, mean %.1f ms, max %.1f ms\n",
            gaps.size(), double(sum) / double(gaps.size()) / 1000.0, double(max) / 1000.0);
    }
    wifi.stop();
    camera.stop();
    soft_spi.stop();
    fpga.stop();  // writes the layer pictures still pending
    boards.stop();
    // What the printer exposed last, for a person to look at; not the blank that ends a print.
    if (fpga.lit_images() > 0 && fpga.write_png(root + "/tmp/fpga_last_layer.png"))
        fprintf(stderr, "glint-sim: last exposed layer in %s/tmp/fpga_last_layer.png\n",
                root.c_str());
    return 0;
}
