// The simulator's control file (see the header). Whether a writer still holds the file is asked
// of the kernel: a read lease is granted only while nobody has the file open for writing, and
// while it is held a writer's open waits for its release.
#include "lib/control_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// Files taken whose writers have not closed them yet; beyond this the oldest is let go.
constexpr size_t kMaxHeld = 16;
// A line longer than this without a newline is no control line: dropped.
constexpr size_t kMaxLine = 4096;

enum class Writers { None, Some, Unknown };

// Where leases are not to be had (another owner, a file system without them) nobody can tell.
Writers writers_lease(int fd) {
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Writers::None;
    return errno == EAGAIN || errno == EBUSY ? Writers::Some : Writers::Unknown;
}
void lease_release(int fd) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
}
}  // namespace

SimControlFile::SimControlFile(std::string path) : path_(std::move(path)) {
    // A writer opening the file while a lease is held would end the process with the lease's
    // break signal; the open only has to wait for the lease's release, which follows at once.
    signal(SIGIO, SIG_IGN);
}

SimControlFile::~SimControlFile() {
    for (const File &f : files_) close(f.fd);
}

void SimControlFile::open_named() {
    struct stat at;
    bool present = stat(path_.c_str(), &at) == 0;
    for (File &f : files_) {
        if (!f.named) continue;
        struct stat mine;
        // Replaced or removed by somebody else: what was read of it stands.
        if (!present || fstat(f.fd, &mine) != 0 || mine.st_ino != at.st_ino ||
            mine.st_dev != at.st_dev)
            f.named = false;
        else
            return;
    }
    if (!present) return;
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (files_.size() == kMaxHeld) {
        fprintf(stderr, "glint-sim: %zu control files still written to: the oldest let go\n",
                files_.size());
        close(files_.front().fd);
        files_.erase(files_.begin());
    }
    files_.push_back({fd, true, ""});
}

bool SimControlFile::take(File &f) {
    Writers w = writers_lease(f.fd);
    if (w == Writers::Some || (w == Writers::Unknown && !f.partial.empty())) return false;
    // Moved aside under the lease: an append from now on makes a new file, and one that opened
    // this file meanwhile writes into it once the lease is let go; it is read on.
    const std::string aside = path_ + ".taken";
    bool moved = std::rename(path_.c_str(), aside.c_str()) == 0;
    if (moved) std::remove(aside.c_str());
    if (w == Writers::None) lease_release(f.fd);
    if (moved) f.named = false;
    return moved;
}

void SimControlFile::read_lines(File &f, const std::function<void(const std::string &)> &apply) {
    char buf[4096];
    ssize_t n;
    while ((n = read(f.fd, buf, sizeof buf)) > 0) {
        f.partial.append(buf, size_t(n));
        size_t start = 0;
        for (size_t nl; (nl = f.partial.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = f.partial.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) apply(line);
        }
        f.partial.erase(0, start);
        if (f.partial.size() > kMaxLine) {
            fprintf(stderr, "glint-sim: a control line of more than %zu bytes dropped\n", kMaxLine);
            f.partial.clear();
        }
    }
}

void SimControlFile::poll(const std::function<void(const std::string &)> &apply) {
    open_named();
    for (auto it = files_.begin(); it != files_.end();) {
        read_lines(*it, apply);
        if (it->named && !take(*it)) {
            ++it;
            continue;
        }
        Writers w = writers_lease(it->fd);
        if (w == Writers::None) lease_release(it->fd);
        if (w == Writers::Some || (w == Writers::Unknown && !it->partial.empty())) {
            ++it;
            continue;
        }
        // What the last writer wrote before it closed, and its last line without a newline.
        read_lines(*it, apply);
        std::string last = it->partial;
        if (!last.empty() && last.back() == '\r') last.pop_back();
        if (!last.empty()) apply(last);
        close(it->fd);
        it = files_.erase(it);
    }
}
