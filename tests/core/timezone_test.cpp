// The time zone: table and reply parsing, and the detection worker against a local HTTP
// server on loopback, with a test clock so the retry pauses take no time.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/timezone.h"
#include "support/case_name.h"

namespace {

// Answers every connection on 127.0.0.1 with one canned reply, then closes it. While held,
// accepted connections wait for release() before they are answered.
class CannedHttpServer {
  public:
    // The zero port in the address lets the kernel pick a free one, and getsockname() reads back
    // which. The thread starts last, when port_ is set and the mutex and condition variable,
    // declared after thread_, already exist.
    explicit CannedHttpServer(std::string reply) : reply_(std::move(reply)) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(listen_fd_, 8) != 0 || pipe(stop_pipe_) != 0)
            throw std::runtime_error("test server set-up failed");
        socklen_t len = sizeof addr;
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Two waits have to be broken before the join: stopping_ frees an answer() that is being held,
    // and the byte in the pipe wakes the poll() in serve(). The descriptors are closed after the
    // join because the thread uses them until then.
    ~CannedHttpServer() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
            held_ = false;
        }
        cv_.notify_all();
        (void)!write(stop_pipe_[1], "x", 1);
        thread_.join();
        close(listen_fd_);
        close(stop_pipe_[0]);
        close(stop_pipe_[1]);
    }
    int port() const { return port_; }
    int connections() const {
        std::lock_guard<std::mutex> lock(m_);
        return connections_;
    }
    std::string last_request() const {
        std::lock_guard<std::mutex> lock(m_);
        return last_request_;
    }
    void hold() {
        std::lock_guard<std::mutex> lock(m_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    // The count runs from construction, not from this call, so it returns at once if n requests
    // have already come in.
    void wait_connections(int n) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return connections_ >= n; });
    }

  private:
    void serve() {
        for (;;) {
            // The pipe sits beside the listening socket so that a poll() without a timeout can
            // still be ended. It is checked first, so a stop wins over a connection that is
            // waiting at the same moment.
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            // Connections are answered one after another on this thread. While one is held, later
            // ones wait in the listen queue and are not yet counted.
            answer(fd);
            close(fd);
        }
    }
    void answer(int fd) {
        std::string request = read_request(fd);
        // The request is counted and stored before the hold, so wait_connections() can return
        // while the client still waits for its reply. The lock is dropped before sending, so a
        // slow client does not block the accessors.
        std::unique_lock<std::mutex> lock(m_);
        ++connections_;
        last_request_ = request;
        cv_.notify_all();
        // The same condition variable serves this wait and wait_connections(), which is why the
        // notifications go to all waiters.
        cv_.wait(lock, [&] { return !held_ || stopping_; });
        lock.unlock();
        size_t done = 0;
        while (done < reply_.size()) {
            // send() may take part of the data, so done tracks the position. MSG_NOSIGNAL turns a
            // closed connection into an error return; otherwise SIGPIPE would end the whole test
            // process.
            ssize_t n = send(fd, reply_.data() + done, reply_.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;  // the client may hang up on an oversized reply
            done += size_t(n);
        }
    }
    static std::string read_request(int fd) {
        std::string text;
        char buf[512];
        // The search covers all the text so far, so a blank line split between two recv() calls is
        // still found. If the client closes early or an error occurs, the partial text is
        // returned.
        while (text.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        return text;
    }

    std::string reply_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    int connections_ = 0;
    std::string last_request_;
    bool held_ = false;
    bool stopping_ = false;
};

// There is no Content-Length: the end of the body is marked by the server closing the connection.
std::string json_reply(const std::string &body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
}

// A port on loopback where nothing listens.
int closed_port() {
    // Binding to port zero yields a free port number. The socket never listens and is closed
    // again, so a connect to that number is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string pending() {
    // The detection worker shares this buffer, so it is copied into the returned string while the
    // lock is still held.
    std::lock_guard<std::mutex> lock(g_tz_mutex);
    return g_pending_iana;
}

std::string active() {
    std::lock_guard<std::mutex> lock(g_tz_mutex);
    return g_active_tz;
}

class TimezoneDetect : public ::testing::Test {
  protected:
    // A successful detection leaves g_detect_done at 1, which turns later requests into no-ops. It
    // is reset here, with both zone names, so that one test's success does not silence the next.
    void SetUp() override {
        timezone_init();
        g_detect_done.store(0);
        std::lock_guard<std::mutex> lock(g_tz_mutex);
        g_pending_iana[0] = '\0';
        g_active_tz[0] = '\0';
    }
    // The worker has to finish before the service is reset and before the fixture's test clock is
    // destroyed, since its retry pauses run on that clock.
    void TearDown() override {
        timezone_detect_wait();
        timezone_set_service(nullptr, 0);
    }
    // Runs one detection against `port` and returns the log it wrote.
    std::string detect_with(int port) {
        // The service is set before the worker starts, and the capture spans the wait, so the
        // returned text holds the worker's output up to its end.
        timezone_set_service("127.0.0.1", port);
        testing::internal::CaptureStdout();
        timezone_request_detect();
        timezone_detect_wait();
        return testing::internal::GetCapturedStdout();
    }

    // The order matters: scoped_ refers to clock_, so it must be built after it and destroyed
    // before it.
    TestClock clock_;
    ScopedClock scoped_{clock_};
};

TEST_F(TimezoneDetect, AppliesTheDetectedZoneOnTheNextUiPass) {
    CannedHttpServer server(json_reply(R"({"timezone":"Europe/Paris"})"));
    std::string log = detect_with(server.port());

    EXPECT_EQ(server.last_request(),
              "GET /json/?fields=timezone HTTP/1.0\r\nHost: 127.0.0.1\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_NE(log.find("[timezone] IP detect start\n"), std::string::npos);
    EXPECT_NE(log.find("[timezone] detected Europe/Paris, queued for UI thread\n"),
              std::string::npos);
    EXPECT_STREQ(getenv("TZ"), "UTC0");  // only the UI pass changes TZ
    EXPECT_EQ(pending(), "Europe/Paris");

    testing::internal::CaptureStdout();
    timezone_apply_pending();
    log = testing::internal::GetCapturedStdout();
    // POSIX offsets count westward, so CET-1 is one hour ahead of UTC. Summer time runs from the
    // last Sunday of March at 02:00 to the last Sunday of October at 03:00.
    EXPECT_STREQ(getenv("TZ"), "CET-1CEST,M3.5.0/2,M10.5.0/3");
    EXPECT_NE(
        log.find(
            "[timezone] applied: Europe/Paris -> TZ=CET-1CEST,M3.5.0/2,M10.5.0/3; log times stay "
            "UTC+8\n"),
        std::string::npos);
    EXPECT_EQ(active(), "Europe/Paris");
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(clock_.slept_ms(), 0u);

    // A success is final: later network-ups ask no more.
    EXPECT_EQ(g_detect_done.load(), 1);
    timezone_request_detect();
    timezone_detect_wait();
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(TimezoneDetect, KeepsUtcForAZoneOutsideTheTable) {
    CannedHttpServer server(json_reply(R"({"timezone":"Mars/Olympus_Mons"})"));
    detect_with(server.port());

    testing::internal::CaptureStdout();
    // The name is looked up in the table here, not in the worker: the unknown zone gets through
    // detection, and this pass drops it and clears the pending name.
    timezone_apply_pending();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[timezone] unknown IANA 'Mars/Olympus_Mons', keep current\n"),
              std::string::npos);
    EXPECT_STREQ(getenv("TZ"), "UTC0");
    EXPECT_EQ(active(), "");
    EXPECT_EQ(pending(), "");
}

TEST_F(TimezoneDetect, RetriesEightTimesWithGrowingPausesThenGivesUpUntilTheNextNetworkUp) {
    CannedHttpServer server(json_reply(R"({"status":"fail","message":"reserved range"})"));
    std::string log = detect_with(server.port());

    EXPECT_EQ(server.connections(), 8);
    // Eight tries have seven pauses between them and none after the last: 213 seconds in all,
    // counted by the test clock instead of being waited for.
    EXPECT_EQ(clock_.slept_ms(), (3u + 6 + 12 + 24 + 48 + 60 + 60) * 1000u);
    const int delays[] = {3, 6, 12, 24, 48, 60, 60};
    for (int i = 0; i < 7; ++i) {
        std::string line = "[timezone] detect failed (" + std::to_string(i + 1) + "/8), retry in " +
                           std::to_string(delays[i]) + "s\n";
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(count_of(log, "[timezone] no 'timezone' field in response\n"), 8);
    EXPECT_NE(log.find("[timezone] give up after 8 tries, keep UTC (下次網路重連會再試)\n"),
              std::string::npos);
    // Giving up leaves the flag at 0, so the next request runs a full new round and the server's
    // count goes from 8 to 16.
    EXPECT_EQ(g_detect_done.load(), 0);
    EXPECT_STREQ(getenv("TZ"), "UTC0");

    timezone_request_detect();
    timezone_detect_wait();
    EXPECT_EQ(server.connections(), 16);
}

TEST_F(TimezoneDetect, StartsOneWorkerForRequestsWhileOneRuns) {
    CannedHttpServer server(json_reply(R"({"timezone":"Asia/Tokyo"})"));
    // Holding the reply keeps the first worker in the middle of its request, and
    // wait_connections() proves it got there. The two further requests therefore surely arrive
    // while it runs; a second worker would show up as another connection.
    server.hold();
    timezone_set_service("127.0.0.1", server.port());
    timezone_request_detect();
    server.wait_connections(1);
    EXPECT_TRUE(timezone_detect_running());
    timezone_request_detect();
    timezone_request_detect();
    server.release();
    timezone_detect_wait();

    EXPECT_FALSE(timezone_detect_running());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(pending(), "Asia/Tokyo");
}

TEST_F(TimezoneDetect, FailsCleanlyWhenNothingListens) {
    std::string log = detect_with(closed_port());

    // A refused connect counts as a failed try like a bad reply does, so it is logged once for
    // each of the eight tries.
    EXPECT_EQ(count_of(log, "[timezone] connect fail: 127.0.0.1\n"), 8);
    EXPECT_NE(log.find("[timezone] give up after 8 tries"), std::string::npos);
    EXPECT_EQ(g_detect_done.load(), 0);
    EXPECT_EQ(pending(), "");
}

TEST_F(TimezoneDetect, RefusesAReplyLargerThanTheCap) {
    // 70 * 1024 is 71680 bytes, above the cap of 65536. The zone stands before the padding, so the
    // test also shows that an oversized reply is not used even when its useful part came first.
    // The refusal is retried like other failures.
    std::string pad(70 * 1024, 'x');
    CannedHttpServer server(json_reply(R"({"timezone":"Europe/Paris","pad":")" + pad + "\"}"));
    std::string log = detect_with(server.port());

    EXPECT_EQ(count_of(log, "[timezone] reply larger than 65536 bytes, refused\n"), 8);
    EXPECT_EQ(g_detect_done.load(), 0);
    EXPECT_EQ(pending(), "");
}

TEST_F(TimezoneDetect, AcceptsALargeReplyBelowTheCap) {
    // 61440 bytes of padding plus the header and JSON stay under 65536. The zone follows the
    // padding, so it can be found only if the reply was read to its end.
    std::string pad(60 * 1024, 'x');
    CannedHttpServer server(json_reply(R"({"pad":")" + pad + R"(","timezone":"Asia/Seoul"})"));
    detect_with(server.port());

    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(pending(), "Asia/Seoul");
}

TEST_F(TimezoneDetect, TakesTheServiceFromTheEnvironmentWhenNoneIsSet) {
    CannedHttpServer server(json_reply(R"({"timezone":"UTC"})"));
    setenv("PRINTER_TZ_HOST", "127.0.0.1", 1);
    setenv("PRINTER_TZ_PORT", std::to_string(server.port()).c_str(), 1);
    // A null host drops the address set by a test, and the environment then decides. The variables
    // are removed after the wait, so they stay in place for as long as the worker runs.
    timezone_set_service(nullptr, 0);
    timezone_request_detect();
    timezone_detect_wait();
    unsetenv("PRINTER_TZ_HOST");
    unsetenv("PRINTER_TZ_PORT");

    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(pending(), "UTC");
}

// The line says what its own stamp shows: the time of day in UTC+8.
TEST(TimezoneInit, SetsUtcAndLogsItWithTheStampItSays) {
    // Starting from another zone shows that timezone_init() replaces an existing TZ.
    setenv("TZ", "JST-9", 1);
    testing::internal::CaptureStdout();
    time_t before = time(nullptr);
    timezone_init();
    time_t after = time(nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(getenv("TZ"), "UTC0");
    size_t at = log.find("[timezone] init: TZ=UTC0 (default); log times are UTC+8\n");
    ASSERT_NE(at, std::string::npos) << log;
    // Steps back to the start of the line that holds the message, where its stamp is. Without an
    // earlier newline, the line starts at 0.
    size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    int h = -1, m = -1, sec = -1;
    // The date fields are matched but not stored, so three conversions mean that hour, minute and
    // second were all read.
    ASSERT_EQ(sscanf(log.c_str() + line, "[%*d-%*d-%*d %d:%d:%d", &h, &m, &sec), 3) << log;
    int stamped = (h * 60 + m) * 60 + sec;
    // Seconds since midnight in UTC+8. For t = 57600, which is 16:00 UTC, the sum is 86400 and the
    // remainder 0: midnight.
    auto utc8 = [](time_t t) { return int((t + 8 * 3600) % 86400); };
    bool agrees = false;
    // The second may change while timezone_init() runs, so a stamp matching any second from before
    // to after is accepted.
    for (time_t t = before; t <= after; ++t) agrees = agrees || stamped == utc8(t);
    EXPECT_TRUE(agrees) << log;
}

TEST(TimezoneTable, HoldsTwentyEightZonesThenAnEmptyRow) {
    int rows = 0;
    while (kTzTable[rows].iana) ++rows;
    EXPECT_EQ(rows, 28);
    EXPECT_EQ(kTzTable[28].rule, nullptr);
    for (int i = 0; i < rows; ++i)
        EXPECT_STREQ(timezone_rule_for(kTzTable[i].iana), kTzTable[i].rule);
    EXPECT_STREQ(timezone_rule_for("Asia/Kolkata"), "IST-5:30");
    EXPECT_STREQ(timezone_rule_for("Pacific/Auckland"), "NZST-12NZDT,M9.5.0,M4.1.0/3");
    // The match is exact: different case, a trailing space or an empty name finds no rule, and the
    // result is null.
    EXPECT_EQ(timezone_rule_for("europe/paris"), nullptr);
    EXPECT_EQ(timezone_rule_for("Europe/Paris "), nullptr);
    EXPECT_EQ(timezone_rule_for(""), nullptr);
}

TEST(TimezoneTable, RetryPausesDoubleUpToAMinute) {
    const int expected[] = {3, 6, 12, 24, 48, 60, 60};
    // Tries count from 1. The pause is 3 seconds doubled for each earlier failure, so the sixth
    // would be 96 and is held at 60.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(timezone_retry_delay_s(i + 1), expected[i]);
}

struct ParseCase {
    const char *name;
    std::string reply;
    // Empty when the reply must be rejected.
    std::optional<std::string> zone;
    // Text that must appear in the output; null skips the check.
    const char *log;
};

// GoogleTest finds this by argument type, so it must be in the namespace of ParseCase. Failures
// then show the case name instead of raw bytes.
void PrintTo(const ParseCase &c, std::ostream *os) {
    *os << c.name;
}

class TimezoneParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TimezoneParse, FindsTheZoneOrSaysWhyNot) {
    const ParseCase &c = GetParam();
    testing::internal::CaptureStdout();
    std::optional<std::string> zone = timezone_parse_reply(c.reply);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(zone, c.zone);
    if (c.log) {
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
}

// Shared by four cases: a missing member, a number, an empty string and a body that is an array.
// They are valid JSON, unlike the parse failures, but hold no usable name.
const char kNoField[] = "[timezone] no 'timezone' field in response\n";

// NoHeaderEnd has one line break where a blank line is needed, so its body is never reached.
// LongName shows that an overlong name is cut, from 100 characters to 63, and not rejected.
INSTANTIATE_TEST_SUITE_P(
    Replies, TimezoneParse,
    ::testing::Values(
        ParseCase{"Good", json_reply(R"({"timezone":"Asia/Tokyo"})"), "Asia/Tokyo", nullptr},
        ParseCase{"NoHeaderEnd", "HTTP/1.0 200 OK\r\n{\"timezone\":\"UTC\"}", std::nullopt,
                  "has no header end"},
        ParseCase{"NotJson", json_reply("<html>busy</html>"), std::nullopt,
                  "[timezone] JSON parse fail\n"},
        ParseCase{"Truncated", json_reply(R"({"timezone":"Asia/To)"), std::nullopt,
                  "[timezone] JSON parse fail\n"},
        ParseCase{"EmptyBody", json_reply(""), std::nullopt, "[timezone] JSON parse fail\n"},
        ParseCase{"NoMember", json_reply(R"({"status":"fail"})"), std::nullopt, kNoField},
        ParseCase{"NumberMember", json_reply(R"({"timezone":8})"), std::nullopt, kNoField},
        ParseCase{"EmptyMember", json_reply(R"({"timezone":""})"), std::nullopt, kNoField},
        ParseCase{"ArrayBody", json_reply(R"(["Europe/Paris"])"), std::nullopt, kNoField},
        ParseCase{"LongName", json_reply("{\"timezone\":\"" + std::string(100, 'z') + "\"}"),
                  std::string(63, 'z'), nullptr}),
    CaseName());

}  // namespace
