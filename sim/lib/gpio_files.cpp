// Simulated sysfs GPIO files.
#include "lib/gpio_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
fs::path gpio_dir(const std::string &root) {
    return fs::path(root) / "sys/class/gpio";
}

fs::path value_file(const std::string &root, int line) {
    return gpio_dir(root) / ("gpio" + std::to_string(line)) / "value";
}

// Truncates, so laying out an existing tree again puts every file back to its starting content.
bool write_new(const fs::path &p, const char *content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return bool(out);
}
}  // namespace

int gpio_files_layout(const std::string &root, std::span<const int> lines) {
    std::error_code ec;
    fs::create_directories(gpio_dir(root), ec);
    // The error code is looked at first: create_directories reports through ec instead of
    // throwing, and without the folder no file can be made.
    if (ec || !write_new(gpio_dir(root) / "export", "") ||
        !write_new(gpio_dir(root) / "unexport", ""))
        return -1;
    for (int line : lines) {
        fs::path dir = gpio_dir(root) / ("gpio" + std::to_string(line));
        fs::create_directories(dir, ec);
        // The starting value is two bytes long, as is each text gpio_fd_set_input writes, so a
        // later rewrite in place covers all of it and the file never changes length.
        if (ec || !write_new(dir / "direction", "in\n") || !write_new(dir / "value", "0\n"))
            return -1;
    }
    return 0;
}

int gpio_fd_set_input(int fd, int value) {
    // No O_TRUNC and no replacement: the reader's open descriptor must see the new byte.
    ssize_t w;
    do {
        // pwrite names offset 0 itself and leaves the descriptor's own position alone, so a kept
        // descriptor can be used again and again without seeking. A call broken off by a signal is
        // repeated.
        w = pwrite(fd, value ? "1\n" : "0\n", 2, 0);
    } while (w < 0 && errno == EINTR);
    return w == 2 ? 0 : -1;
}

int gpio_fd_read_output(int fd) {
    char c = 0;
    ssize_t r;
    do {
        r = pread(fd, &c, 1, 0);
    } while (r < 0 && errno == EINTR);
    // An empty file gives r == 0 and counts as a failure, like a read error.
    if (r != 1) return -1;
    return c == '0' ? 0 : 1;
}

int gpio_file_open(const std::string &root, int line) {
    return open(value_file(root, line).c_str(), O_RDWR | O_CLOEXEC);
}

int gpio_file_set_input(const std::string &root, int line, int value) {
    // Opened without O_CREAT: a line that gpio_files_layout did not lay out gives -1 instead of a
    // new file.
    int fd = open(value_file(root, line).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = gpio_fd_set_input(fd, value);
    close(fd);
    return rc;
}

int gpio_file_read_output(const std::string &root, int line) {
    int fd = open(value_file(root, line).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int v = gpio_fd_read_output(fd);
    close(fd);
    return v;
}
