// Lays out a simulated device root: the folders the program expects, the GPIO and PWM files,
// the beeper script, the factory's LCD grid picture and the folder of stand-in system tools.
#pragma once
#include <string>

// GPIO lines the program uses, with the value an idle healthy printer shows on its inputs.
struct SimGpioLine {
    int number;
    bool output;
    int initial;
};
extern const SimGpioLine kSimGpioLines[];
extern const int kSimGpioLineCount;

// Creates (or completes) the tree below `root`; returns false with `error` set on failure.
// Existing files (configuration, logs, print files) are kept.
bool devroot_layout(const std::string &root, std::string *error);
// Empties `root`/var/run, as a printer's /var/run is empty at boot: what a simulator killed
// before its stop left there (the Wi-Fi lease, sockets) is gone. Returns false with `error` set
// when something stays.
bool devroot_clear_run(const std::string &root, std::string *error);
// The display and touch devices below `root`: dev/fb0 (two stacked 720x1280 ARGB8888 pages),
// dev/fb0.yoffset ("0") and the FIFO dev/input/event0. A file of the wrong size or a touch
// node that is not a FIFO is replaced. Called by devroot_layout.
bool devroot_display_layout(const std::string &root, std::string *error);
// Links the UI font files below `root`/mnt/firstprint/fonts to the system's fonts when they
// are installed; existing files are kept. Called by devroot_layout.
void devroot_link_fonts(const std::string &root);
// Folder of the stand-in tools below `root` (to be put first in PATH).
std::string devroot_tools_dir(const std::string &root);
