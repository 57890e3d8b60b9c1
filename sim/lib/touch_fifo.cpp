// Touch reports into the FIFO, opened without blocking so a program that is not running
// (no reader) only costs the touch.
#include "lib/touch_fifo.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

input_event touch_event(unsigned short type, unsigned short code, int value) {
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ev;
}

TouchFifo::~TouchFifo() {
    if (fd_ >= 0) close(fd_);
}

bool TouchFifo::ensure_open() {
    if (fd_ >= 0) return true;
    fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
}

bool TouchFifo::send(const std::vector<input_event> &given) {
    if (!ensure_open()) return false;
    // As the kernel stamps a controller's records: those without a time get the time of their
    // sending (the program reads how long a finger rested from them).
    std::vector<input_event> events = given;
    timeval now{};
    gettimeofday(&now, nullptr);
    for (input_event &ev : events)
        if (ev.input_event_sec == 0 && ev.input_event_usec == 0) {
            ev.input_event_sec = now.tv_sec;
            ev.input_event_usec = now.tv_usec;
        }
    size_t len = events.size() * sizeof(input_event);
    ssize_t n = write(fd_, events.data(), len);
    if (n == ssize_t(len)) return true;
    if (n < 0 && errno == EPIPE) {  // the reader went away: open anew next time
        close(fd_);
        fd_ = -1;
    }
    return false;
}

std::vector<input_event> touch_press_records(int x, int y) {
    return {touch_event(EV_ABS, ABS_MT_TRACKING_ID, 0), touch_event(EV_ABS, ABS_MT_POSITION_X, x),
            touch_event(EV_ABS, ABS_MT_POSITION_Y, y), touch_event(EV_KEY, BTN_TOUCH, 1),
            touch_event(EV_SYN, SYN_REPORT, 0)};
}

std::vector<input_event> touch_move_records(int x, int y) {
    return {touch_event(EV_ABS, ABS_MT_POSITION_X, x), touch_event(EV_ABS, ABS_MT_POSITION_Y, y),
            touch_event(EV_SYN, SYN_REPORT, 0)};
}

std::vector<input_event> touch_release_records() {
    return {touch_event(EV_ABS, ABS_MT_TRACKING_ID, -1), touch_event(EV_KEY, BTN_TOUCH, 0),
            touch_event(EV_SYN, SYN_REPORT, 0)};
}

bool TouchFifo::press(int x, int y) {
    return send(touch_press_records(x, y));
}

bool TouchFifo::move(int x, int y) {
    return send(touch_move_records(x, y));
}

bool TouchFifo::release() {
    return send(touch_release_records());
}
