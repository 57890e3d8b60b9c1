// mosquitto for tests (see mosquitto_broker.h).
#include "cloudsim/mosquitto_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

// Runs a mosquitto process from files it writes into a directory. The constructor makes the
// password file, the ACL and the configuration in that order, then launches on a free port, trying
// another if the broker does not come up. launch() polls both the child process and the port, and
// pid_ is positive only while there is a child to be reaped. kill() and start() rely on that, and
// start() reuses the written configuration, which keeps the port.
extern char **environ;

namespace {
// Binds to port 0 and reads back the number the system chose. The port is released on return, so
// another process could take it before the broker does; the constructor's retries cover that.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(a.sin_port);
}

// Tests the TCP connection only, with no TLS handshake or login.
bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &log) {
    std::vector<char *> args;
    // The pointers refer to the strings in argv, which must stay unchanged until the process is
    // spawned.
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Appending keeps the output of earlier commands and broker starts in the same log.
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error instead of setting errno. On success the caller owns the
    // child and has to wait for it.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int run(const std::vector<std::string> &argv, const std::string &log) {
    pid_t pid = spawn(argv, log);
    int st = 0;
    waitpid(pid, &st, 0);
    // A command ended by a signal has no exit status and gives -1, so callers see a failure.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
}  // namespace

mosquitto_broker::mosquitto_broker(const std::string &dir, const std::string &ca,
                                   const std::string &cert, const std::string &key,
                                   const std::vector<broker_user_t> &users)
    : dir_(dir), conf_(dir + "/mosquitto.conf") {
    const std::string passwd_file = dir + "/passwd", acl = dir + "/acl", log = dir + "/broker.log";
    bool first = true;
    for (const auto &u : users) {
        std::vector<std::string> argv = {"mosquitto_passwd", "-b"};
        // The -c option creates the file anew. Given for later users as well, it would leave only
        // the last one.
        if (first) argv.push_back("-c");
        argv.insert(argv.end(), {passwd_file, u.name, u.password});
        if (run(argv, log) != 0) throw std::runtime_error("mosquitto_passwd failed");
        first = false;
    }
    std::ofstream a(acl);
    for (const auto &u : users) {
        // Topic lines apply to the user line above them, so a user's topics must follow directly.
        a << "user " << u.name << "\n";
        for (const auto &t : u.read) a << "topic read " << t << "\n";
        for (const auto &t : u.write) a << "topic write " << t << "\n";
    }
    // Closed here so that the rules are on disk before the broker reads them.
    a.close();
    // Kept as the user running the tests: mosquitto started as root would switch to its own
    // user and could not read the test's files.
    const struct passwd *pw = getpwuid(getuid());
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The configuration is rewritten on each attempt because it contains the port.
        port_ = free_port();
        std::ofstream c(conf_);
        c << "per_listener_settings false\n"
          << "listener " << port_ << " 127.0.0.1\n"
          << "cafile " << ca << "\ncertfile " << cert << "\nkeyfile " << key << "\n"
          << "tls_version tlsv1.2\n"
          << "allow_anonymous false\npassword_file " << passwd_file << "\nacl_file " << acl << "\n"
          << "persistence false\nset_tcp_nodelay true\n"
          << "user " << (pw ? pw->pw_name : "root") << "\n"
          << "log_dest stdout\nlog_type error\nlog_type warning\nlog_type notice\n";
        c.close();
        if (launch()) return;
    }
    throw std::runtime_error("mosquitto did not start; see " + log);
}

mosquitto_broker::~mosquitto_broker() {
    kill();
}

bool mosquitto_broker::launch() {
    pid_ = spawn({"mosquitto", "-c", conf_}, dir_ + "/broker.log");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        // A result equal to pid_ means that the broker has exited and is now reaped. Clearing pid_
        // keeps kill() from signalling a number that may since belong to another process.
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running but not accepting after 20 seconds: ended here so that no process is left
    // behind.
    kill();
    return false;
}

void mosquitto_broker::kill() {
    // Also protects the system call below, where a pid of -1 would signal every process the user
    // may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
}

bool mosquitto_broker::start() {
    if (pid_ > 0) return true;
    // With a broker that exits at once, 50 attempts 100 ms apart take about 5 seconds before
    // giving up.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (launch()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
