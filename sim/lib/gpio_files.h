// The simulated sysfs GPIO tree below a device root: plain files laid out in advance for every
// line, input lines driven by rewriting their value file in place (the program keeps the
// descriptor open and reads offset 0), output lines read back from their value file. No edge
// files: poll() on a plain file never reports an edge (only the kernel's sysfs does), so the
// program reads the lines instead of waiting for their edges.
#pragma once
#include <span>
#include <string>

// Creates sys/class/gpio/export, unexport and, per line, gpioN/direction ("in") and
// gpioN/value ("0\n"). 0, or -1 when a file could not be made.
int gpio_files_layout(const std::string &root, std::span<const int> lines);
// Drives an input line: "0\n" or "1\n" written at offset 0 of the existing value file.
int gpio_file_set_input(const std::string &root, int line, int value);
// An output line's level as the program last wrote it: 0 for '0', 1 for any other first
// character, -1 when the file is missing or empty.
int gpio_file_read_output(const std::string &root, int line);
// A line's value file opened for both (-1 when missing), for a caller that touches the line
// often (the value files are rewritten in place, never replaced, so a kept descriptor stays
// good); then the two above through it.
int gpio_file_open(const std::string &root, int line);
int gpio_fd_set_input(int fd, int value);
int gpio_fd_read_output(int fd);
