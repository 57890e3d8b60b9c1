// Line faults at the device seam: the GPIO system calls with chosen lines failing as a device
// would (a refused write, an unreadable line, no descriptor left), for the FPGA and print tests.
// A fault starts at the first call it meets (or after letting some pass) and lasts a span of
// the program's clock, or for good. One instance at a time; made before any thread uses a line and
// destroyed after the last one ended (the table it installs is read by every thread). Header only.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "platform/gpio.h"

class GpioFaults {
  public:
    static constexpr int64_t kForGood = -1;

    GpioFaults() {
        state().reset();
        gpio_sys_install(&kTable);
    }
    ~GpioFaults() {
        gpio_sys_install(nullptr);
        state().reset();
    }
    GpioFaults(const GpioFaults &) = delete;
    GpioFaults &operator=(const GpioFaults &) = delete;

    // Writes of `level` (0 or 1; -1 both) to the value file of `gpio` fail after the first
    // `pass` of them, for `span_ms` of program time or for good.
    void fail_writes(int gpio, int level, int64_t span_ms = kForGood, int pass = 0) {
        arm(state().write, gpio, level, span_ms, pass);
    }
    // Reads of the value file of `gpio` fail.
    void fail_reads(int gpio, int64_t span_ms = kForGood) {
        arm(state().read, gpio, -1, span_ms, 0);
    }
    // Every open fails as in a process out of descriptors.
    void refuse_opens(bool on) { state().no_open = on; }
    // Calls failed so far.
    int failures() const { return state().failures.load(); }

  private:
    struct Fault {
        std::atomic<int> gpio{-1};
        std::atomic<int> level{-1};
        std::atomic<int64_t> span_ms{0};
        std::atomic<int> pass{0};           // matching calls still let through
        std::atomic<uint64_t> first_ms{0};  // program time of the first failure, 0 before it
        void reset() {
            gpio = -1;
            level = -1;
            span_ms = 0;
            pass = 0;
            first_ms = 0;
        }
        // Whether this call on `line` with `lvl` fails now.
        bool hits(int line, int lvl) {
            if (gpio.load() < 0 || line != gpio.load()) return false;
            if (level.load() >= 0 && lvl != level.load()) return false;
            if (pass.fetch_sub(1) > 0) return false;
            uint64_t now = mono_ms();
            uint64_t first = 0;
            first_ms.compare_exchange_strong(first, now);
            if (first == 0) first = now;
            return span_ms.load() < 0 || now - first < uint64_t(span_ms.load());
        }
    };
    struct State {
        Fault write, read;
        std::atomic<bool> no_open{false};
        std::atomic<int> failures{0};
        std::mutex m;
        std::map<int, int> lines;  // open value file -> its line
        void reset() {
            write.reset();
            read.reset();
            no_open = false;
            failures = 0;
            std::lock_guard<std::mutex> lk(m);
            lines.clear();
        }
        int line_of(int fd) {
            std::lock_guard<std::mutex> lk(m);
            auto it = lines.find(fd);
            return it == lines.end() ? -1 : it->second;
        }
    };
    static State &state() {
        static State s;
        return s;
    }
    static void arm(Fault &f, int gpio, int level, int64_t span_ms, int pass) {
        f.first_ms = 0;
        f.level = level;
        f.span_ms = span_ms;
        f.pass = pass;
        f.gpio = gpio;
    }
    // The line of a value file's path ("/sys/class/gpio/gpioN/value"), -1 for other files.
    static int line_of_path(const char *path) {
        const char *at = strstr(path, "/gpio/gpio");
        if (!at) return -1;
        char *end = nullptr;
        long n = strtol(at + 10, &end, 10);
        return end && strcmp(end, "/value") == 0 ? int(n) : -1;
    }
    static int fail(int err) {
        state().failures++;
        errno = err;
        return -1;
    }

    static int sys_open(const char *path, int flags) {
        if (state().no_open) return fail(EMFILE);
        int fd = open(path, flags);
        if (fd >= 0) {
            std::lock_guard<std::mutex> lk(state().m);
            state().lines[fd] = line_of_path(path);
        }
        return fd;
    }
    static ssize_t sys_pread(int fd, void *buf, size_t len, off_t offset) {
        if (state().read.hits(state().line_of(fd), -1)) return fail(EIO);
        return pread(fd, buf, len, offset);
    }
    static ssize_t sys_pwrite(int fd, const void *buf, size_t len, off_t offset) {
        int level = len > 0 && static_cast<const char *>(buf)[0] == '0' ? 0 : 1;
        if (state().write.hits(state().line_of(fd), level)) return fail(EIO);
        return pwrite(fd, buf, len, offset);
    }
    static int sys_close(int fd) {
        {
            std::lock_guard<std::mutex> lk(state().m);
            state().lines.erase(fd);
        }
        return close(fd);
    }
    static int sys_fstat(int fd, struct stat *st) { return fstat(fd, st); }
    static int sys_fstatfs(int fd, struct statfs *st) { return fstatfs(fd, st); }
    static constexpr gpio_sys kTable = {sys_open,  sys_pread,   sys_pwrite, sys_close,
                                        sys_fstat, sys_fstatfs, ::poll};
};
