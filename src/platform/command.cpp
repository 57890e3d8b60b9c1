// posix_spawn command runner: argument vector, no shell, merged output captured through a
// pipe up to a cap, a kill on time-out, and a detached reaper for background children.
#include "platform/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "base/clock.h"
#include "base/thread_name.h"

// Starts external programs with posix_spawnp and turns their end into a CommandResult. command_run
// hands the call to the runner in `g_runner`, which is the SpawnRunner unless another was
// installed. A waited command has its output drained first and is reaped afterwards; a background
// one sends its output to /dev/null and is reaped by its own thread. The default result status of
// -1 stands for each failure before the child runs.
extern char **environ;

namespace {

// Follows the shell's convention: a child ended by SIGKILL (9) gives 128 + 9 = 137, which keeps it
// apart from an ordinary small exit code.
int decode_status(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

// Every started child must pass through here once, or it stays a zombie. An interrupted wait is
// repeated.
int wait_child(pid_t pid) {
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return decode_status(wstatus);
}

class SpawnRunner : public CommandRunner {
  public:
    CommandResult run(const std::vector<std::string> &argv, const CommandOptions &opts) override {
        CommandResult res;
        if (argv.empty() || argv[0].empty()) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ cmd ] empty command refused\n");
            return res;
        }
        std::vector<char *> cargv;
        // posix_spawnp wants non-const pointers but does not write to the strings. The pointers
        // borrow from `argv`, which outlives the spawn call.
        for (const auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
        cargv.push_back(nullptr);

        int pipefd[2] = {-1, -1};
        // Close-on-exec on both ends matters because another thread may spawn at the same moment:
        // a stray copy of the write end in its child would hold back end of file here.
        if (opts.wait && pipe2(pipefd, O_CLOEXEC) != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ cmd ] pipe for %s failed: %s\n", argv[0].c_str(),
                           strerror(errno));
            return res;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (opts.wait) {
            // The copies made by dup2 do not carry close-on-exec, so descriptors 1 and 2 survive
            // into the program while the original pipe ends close.
            posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
            posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
        } else {
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        // A child inherits the calling thread's signal mask, so it is emptied; otherwise a blocked
        // SIGTERM would stay blocked in the program.
        posix_spawnattr_setsigmask(&attr, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // Signals ignored by the parent stay ignored across exec, so these are put back to their
        // default action.
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGALRM);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = -1;
        // The error comes back as the return value rather than in errno, hence strerror(rc) below.
        int rc = posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        // The parent must drop its write end, or read_output would never see end of file.
        if (opts.wait) close(pipefd[1]);
        if (rc != 0) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ cmd ] cannot start %s: %s\n", argv[0].c_str(),
                           strerror(rc));
            if (opts.wait) close(pipefd[0]);
            return res;
        }
        if (!opts.wait) {
            // Not joined at shutdown: a background child (a daemon) may outlive the program,
            // and the waiter touches nothing but the child's pid, so nothing it uses is closed.
            std::thread([pid] {
                thread_name_set("cmd-reaper");
                wait_child(pid);
            }).detach();
            res.status = 0;
            return res;
        }
        // Reading comes before waiting: a child that fills the pipe blocks until someone reads,
        // and would never exit if the parent were already in waitpid.
        read_output(pipefd[0], pid, opts, res);
        close(pipefd[0]);
        res.status = wait_child(pid);
        if (res.timed_out) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ cmd ] %s killed after %u ms\n", argv[0].c_str(),
                           opts.timeout_ms);
        }
        return res;
    }

  private:
    static void read_output(int fd, pid_t pid, const CommandOptions &opts, CommandResult &res) {
        uint64_t deadline = opts.timeout_ms ? mono_ms() + opts.timeout_ms : 0;
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Wakes at least every 100 ms, so the deadline is checked even when the child prints
            // nothing.
            int pr = poll(&p, 1, 100);
            if (pr < 0 && errno != EINTR) break;
            if (pr > 0) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // the child closed its output
                // Past the cap, output is still read but dropped, so the child does not stall on a
                // full pipe. With a cap of 65536 and 65000 bytes held, a 4096-byte read adds 536.
                size_t room =
                    opts.max_output > res.output.size() ? opts.max_output - res.output.size() : 0;
                res.output.append(buf, std::min<size_t>(room, size_t(n)));
            }
            // The flag makes the kill happen once; the loop then goes on to collect what is left
            // in the pipe until it ends.
            if (deadline && mono_ms() >= deadline && !res.timed_out) {
                res.timed_out = true;
                kill(pid, SIGKILL);
            }
        }
    }
};

SpawnRunner g_spawn;
std::atomic<CommandRunner *> g_runner{&g_spawn};
}  // namespace

CommandResult command_run(const std::vector<std::string> &argv, const CommandOptions &opts) {
    return g_runner.load()->run(argv, opts);
}

void command_runner_install(CommandRunner *runner) {
    g_runner.store(runner ? runner : &g_spawn);
}
