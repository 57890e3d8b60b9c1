// The simulator's control file below a device root (ROOT/sim-control): lines "NAME[=N]" that a
// person or a test appends (echo ... >> sim-control). Each poll takes the file away, so the
// next append starts a new one, and hands on every whole line. A line still being written waits
// for its newline, which its writer appends to the file it holds open: a taken file is read on
// until no writer holds it (a last line without a newline then counts as whole). Single thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

class SimControlFile {
  public:
    explicit SimControlFile(std::string path);
    ~SimControlFile();
    SimControlFile(const SimControlFile &) = delete;
    SimControlFile &operator=(const SimControlFile &) = delete;

    // Takes the file when there is one, reads what arrived in every file taken and calls
    // `apply` with each whole line, in order (empty lines and a trailing CR left out).
    void poll(const std::function<void(const std::string &)> &apply);
    // Files taken whose writers may still append.
    size_t held() const { return taken_.size(); }

  private:
    struct Taken {
        int fd;
        std::string partial;  // the start of a line whose newline has not come yet
    };
    void take();
    void read_lines(Taken &t, const std::function<void(const std::string &)> &apply);

    std::string path_;
    std::vector<Taken> taken_;
};
