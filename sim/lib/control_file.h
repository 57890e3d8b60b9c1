// The simulator's control file below a device root (ROOT/sim-control): lines "NAME[=N]" that a
// person or a test appends (echo ... >> sim-control). Each poll hands on every whole line that
// arrived; a line still being written waits for its newline. Once no writer holds the file and
// all of it was handed on, it is taken away, so the next append starts a new one: a file that
// is gone has been applied. A writer that opens it just as it is taken writes into the taken
// file, which is read on until no writer holds it (a last line without a newline then counts as
// whole). Single thread; SIGIO is ignored from the first instance on.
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

    // Reads what arrived and calls `apply` with each whole line, in order (empty lines and a
    // trailing CR left out); takes the file away once its writers are done.
    void poll(const std::function<void(const std::string &)> &apply);
    // Files open (the one under the name included) whose writers may still append.
    size_t held() const { return files_.size(); }

  private:
    struct File {
        int fd;
        bool named;           // still under the control file's name
        std::string partial;  // the start of a line whose newline has not come yet
    };
    void open_named();
    bool take(File &f);
    void read_lines(File &f, const std::function<void(const std::string &)> &apply);

    std::string path_;
    std::vector<File> files_;
};
