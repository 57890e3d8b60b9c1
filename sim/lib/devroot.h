// Lays out a simulated device root: the folders the program expects, the GPIO and PWM files,
// the beeper script and the folder of stand-in system tools.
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
// Folder of the stand-in tools below `root` (to be put first in PATH).
std::string devroot_tools_dir(const std::string &root);
