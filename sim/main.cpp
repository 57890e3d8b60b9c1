// glint-sim: the simulated printer's hardware. Lays out the device root, then serves the
// FPGA's SPI link and its configuration flash, and the two boards on the serial line
// (dev/ttyS1), until SIGINT or SIGTERM. Later simulators (Wi-Fi) join this process.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lib/board_sim.h"
#include "lib/devroot.h"
#include "lib/fpga_sim.h"
#include "lib/frame_socket.h"
#include "lib/w25q_model.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int usage() {
    fprintf(stderr, "usage: glint-sim --root DIR [--layout-only]\n");
    return 2;
}
}  // namespace

int main(int argc, char **argv) {
    std::string root;
    bool layout_only = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else if (!strcmp(argv[i], "--layout-only")) layout_only = true;
        else return usage();
    }
    if (root.empty()) return usage();

    std::string error;
    if (!devroot_layout(root, &error)) {
        fprintf(stderr, "glint-sim: %s\n", error.c_str());
        return 1;
    }
    if (layout_only) return 0;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // The boards come first, so dev/ttyS1 exists once the SPI sockets are up.
    BoardSimOptions board_opts;
    board_opts.link_path = root + "/dev/ttyS1";
    board_opts.root = root;
    BoardSim boards(board_opts);
    if (boards.start() != 0) {
        fprintf(stderr, "glint-sim: cannot start the board simulator below %s\n", root.c_str());
        return 1;
    }

    FpgaSim fpga(root);
    W25qModel flash;
    FrameSocket soft_spi(root + "/dev/soft_spi", [&flash](std::span<const uint8_t> tx) { return flash.transfer(tx); });
    if (fpga.start() != 0 || soft_spi.start() != 0) {
        fprintf(stderr, "glint-sim: cannot serve the SPI sockets below %s\n", root.c_str());
        return 1;
    }
    fprintf(stderr, "glint-sim: serving %s\n", root.c_str());
    while (!g_stop) pause();
    // What the printer exposed last, for a person to look at.
    if (fpga.images() > 0 && fpga.write_png(root + "/tmp/fpga_last_layer.png"))
        fprintf(stderr, "glint-sim: last exposed layer in %s/tmp/fpga_last_layer.png\n", root.c_str());
    soft_spi.stop();
    fpga.stop();
    boards.stop();
    return 0;
}
