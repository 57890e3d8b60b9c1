// The simulator's control file (see the header). Whether a writer still holds a taken file is
// asked of the kernel: a read lease is granted only while nobody has the file open for writing.
#include "lib/control_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// Files taken whose writers have not closed them yet; beyond this the oldest is let go.
constexpr size_t kMaxHeld = 16;
// A line longer than this without a newline is no control line: dropped.
constexpr size_t kMaxLine = 4096;

// Whether anybody still has the file open for writing. Where leases are not to be had (another
// owner, a file system without them) the open line is the only sign left.
bool writers_remain(int fd, bool open_line) {
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN || errno == EBUSY ? true : open_line;
}
}  // namespace

SimControlFile::SimControlFile(std::string path) : path_(std::move(path)) {}

SimControlFile::~SimControlFile() {
    for (const Taken &t : taken_) close(t.fd);
}

void SimControlFile::take() {
    // Moved aside first: an append from now on makes a new file, one made before goes on into
    // this one, which is read through the descriptor until its writers are done.
    const std::string aside = path_ + ".taken";
    if (std::rename(path_.c_str(), aside.c_str()) != 0) return;
    int fd = open(aside.c_str(), O_RDONLY | O_CLOEXEC);
    std::remove(aside.c_str());
    if (fd < 0) return;
    if (taken_.size() == kMaxHeld) {
        fprintf(stderr, "glint-sim: %zu control files still written to: the oldest let go\n",
                taken_.size());
        close(taken_.front().fd);
        taken_.erase(taken_.begin());
    }
    taken_.push_back({fd, ""});
}

void SimControlFile::read_lines(Taken &t, const std::function<void(const std::string &)> &apply) {
    char buf[4096];
    ssize_t n;
    while ((n = read(t.fd, buf, sizeof buf)) > 0) {
        t.partial.append(buf, size_t(n));
        size_t start = 0;
        for (size_t nl; (nl = t.partial.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = t.partial.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) apply(line);
        }
        t.partial.erase(0, start);
        if (t.partial.size() > kMaxLine) {
            fprintf(stderr, "glint-sim: a control line of more than %zu bytes dropped\n", kMaxLine);
            t.partial.clear();
        }
    }
}

void SimControlFile::poll(const std::function<void(const std::string &)> &apply) {
    take();
    for (auto it = taken_.begin(); it != taken_.end();) {
        read_lines(*it, apply);
        if (writers_remain(it->fd, !it->partial.empty())) {
            ++it;
            continue;
        }
        // What the last writer wrote before it closed, and its last line without a newline.
        read_lines(*it, apply);
        std::string last = it->partial;
        if (!last.empty() && last.back() == '\r') last.pop_back();
        if (!last.empty()) apply(last);
        close(it->fd);
        it = taken_.erase(it);
    }
}
