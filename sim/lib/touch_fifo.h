// Sends touches into the simulated touch device (the FIFO dev/input/event0) as a touch
// controller would: multi-touch tracking id and position in the 1280x720 frame, the touch
// key, then a sync report. Used by the viewer and the tests.
#pragma once
#include <linux/input.h>

#include <string>
#include <vector>

class TouchFifo {
  public:
    explicit TouchFifo(std::string path) : path_(std::move(path)) {}
    ~TouchFifo();
    TouchFifo(const TouchFifo &) = delete;
    TouchFifo &operator=(const TouchFifo &) = delete;

    // Finger down at (x, y); false when nobody reads the FIFO (the touch is dropped). A writer
    // whose reader went away gets SIGPIPE: programs using this ignore that signal.
    bool press(int x, int y);
    bool move(int x, int y);
    bool release();
    // Any records, written in one piece (one report stays whole in the FIFO).
    bool send(const std::vector<input_event> &events);

  private:
    bool ensure_open();
    std::string path_;
    int fd_ = -1;
};

input_event touch_event(unsigned short type, unsigned short code, int value);
// The records of one report as `press`, `move` and `release` write them, to join several
// reports into one write (a touch the program finds all at once).
std::vector<input_event> touch_press_records(int x, int y);
std::vector<input_event> touch_move_records(int x, int y);
std::vector<input_event> touch_release_records();
