// Whole-buffer writes: through a pipe far smaller than the buffer while signals interrupt the
// writer, and the errors that must come back as failures.
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "base/fd_write.h"

namespace {

void on_signal(int) {}

TEST(FdWriteAll, AWholeBufferArrivesInOrderThroughASmallPipeWhileSignalsInterrupt) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = on_signal;  // no SA_RESTART: a blocked write returns early
    sigaction(SIGUSR1, &sa, &old);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    std::vector<unsigned char> out(1 << 20);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::atomic<bool> ok{false};
    size_t written = 0;
    std::thread writer([&] {
        ok = fd_write_all(p[1], out.data(), out.size(), &written);
        close(p[1]);
    });
    std::vector<unsigned char> in;
    unsigned char buf[1500];
    for (ssize_t r; (r = read(p[0], buf, sizeof buf)) != 0;) {
        if (r < 0 && errno == EINTR) continue;
        ASSERT_GT(r, 0);
        in.insert(in.end(), buf, buf + r);
        if (in.size() < out.size()) pthread_kill(writer.native_handle(), SIGUSR1);
    }
    writer.join();
    close(p[0]);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(ok.load());
    EXPECT_EQ(written, out.size());
    EXPECT_TRUE(in == out);
}

TEST(FdWriteAll, ErrorsAreFailuresWithTheirCause) {
    const char text[] = "layer 12";
    size_t written = 99;

    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        EXPECT_FALSE(fd_write_all(full, text, sizeof text, &written));
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(written, 0u);
        close(full);
    }

    // A reader gone: the pipe refuses (SIGPIPE ignored here so that the error is seen).
    auto old = signal(SIGPIPE, SIG_IGN);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    EXPECT_FALSE(fd_write_all(p[1], text, sizeof text));
    EXPECT_EQ(errno, EPIPE);
    close(p[1]);
    signal(SIGPIPE, old);

    EXPECT_FALSE(fd_write_all(-1, text, sizeof text));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(fd_write_all(-1, text, 0, &written)) << "nothing to write is done at once";
    EXPECT_EQ(written, 0u);
}

}  // namespace
