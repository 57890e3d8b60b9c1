
/*
 * Provokes real crashes in forked children and checks from the parent what they leave behind: the
 * wait status, crash.log and a trace file showing the order of callbacks. The fixture resolves
 * both paths under a temporary root before the fork. The child arms the handler and dies, and the
 * parent reads the files once the child has been reaped. Parameter tables supply the kinds of
 * crash and the sizes of an old log. The last tests cover the core size limit and the clean-up and
 * listing of core files by modification time.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "cloud/camera/camera.h"
#include "core/crash.h"
#include "support/case_name.h"
#include "support/temp_root.h"

namespace {

// The leading newline belongs to the marker, so a record's offset is that of this newline, not of
// the first equals sign.
constexpr char kMarker[] = "\n==== CRASH ====\n";
constexpr char kEnd[] = "==== END ====\n";
// Stands between the kept old records and the new one. kRewriteNote takes its place, at the very
// start of the file, when nothing is kept.
constexpr char kKeptNote[] = "(crash.log 超过上限, 已丢弃较旧的现场)\n";
constexpr char kRewriteNote[] = "(crash.log 超过上限, 已重写)\n";
// Expected on the si_code line for 0 (from kill) and -6 (from abort), but not for 1, which the
// kernel gives for a bad address.
constexpr char kKillNote[] = "  (kill/tkill 送来的, 非硬件 fault)";

struct ChildResult {
    pid_t pid;
    int status;
};

// Runs `body` in a forked child that leaves no core file and is killed by SIGALRM should it hang.
ChildResult run_in_child(const std::function<void()> &body) {
    // Empties the stdio buffers first, so the child inherits no pending output that could be
    // printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        rlimit core{};
        // Reads the limit first so that only the soft value drops to 0. The hard value stays as it
        // was, and the core limit test depends on it.
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &core);
        alarm(30);
        body();
        // Reached only if the body returns. _exit skips the exit handlers inherited from the
        // parent and keeps the child from running on into the test runner. Status 0 then means
        // "did not crash" or "all checks passed".
        _exit(0);
    }
    int status = 0;
    // Blocks until the child is gone, so whatever it wrote is in place before the parent reads it.
    waitpid(pid, &status, 0);
    return {pid, status};
}

size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Emergency callbacks append to a trace file resolved before the fork.
char g_trace_path[PATH_MAX];
// Runs inside the crash handler, so it keeps to plain system calls and strlen, with no stdio and
// no allocation. O_APPEND puts each line after the earlier ones, which makes the file a record of
// call order.
void trace(const char *s) {
    int fd = open(g_trace_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    (void)!write(fd, s, strlen(s));
    close(fd);
}
// Registered before camera_close. The trace must show the two in that same order.
void panel_off() {
    trace("panel\n");
}
void camera_close() {
    trace("camera\n");
}
// The put-back notes whether the record was already on its way when the boards were told.
char g_crash_log_path[PATH_MAX];
// A non-empty crash.log counts as "the record has begun", which holds only when the test starts
// without a log. The compaction tests start with one and do not look at the trace.
void put_back() {
    struct stat st {};
    trace(stat(g_crash_log_path, &st) == 0 && st.st_size > 0 ? "put-back after the record\n"
                                                             : "put-back\n");
}

// Address 16 lies in the lowest page, which Linux normally leaves unmapped, so the write raises
// SIGSEGV with si_code 1 and a fault address ending in 10 hex.
void fault_on_bad_pointer() {
    // The address is loaded at run time, so the compiler can neither warn about nor drop the write.
    volatile int *volatile bad = reinterpret_cast<volatile int *>(uintptr_t{16});
    *bad = 1;
}
// abort sends SIGABRT to the calling thread itself, which shows up as si_code -6.
void call_abort() {
    abort();
}
// Same signal as a bad pointer but sent by a process, so si_code is 0. The child has a single
// thread, so the signal reaches it before kill returns.
void kill_self_with_segv() {
    kill(getpid(), SIGSEGV);
}

class CrashTest : public ::testing::Test {
  protected:
    // Copies the paths into static buffers because the callbacks run in a signal handler, where
    // building a std::string is not allowed. The strict "less than" leaves room for the
    // terminating zero that size() + 1 copies.
    void SetUp() override {
        const std::string p = root.at("/trace.txt");
        ASSERT_LT(p.size(), sizeof g_trace_path);
        memcpy(g_trace_path, p.c_str(), p.size() + 1);
        const std::string l = root.at("/customer/logs/crash.log");
        ASSERT_LT(l.size(), sizeof g_crash_log_path);
        memcpy(g_crash_log_path, l.c_str(), l.size() + 1);
    }
    // Crashes a child with `crash` after arming the handler, the put-back and the two start-up
    // callbacks.
    ChildResult crash_child(void (*crash)()) {
        // Should `crash` return, the child exits with 0 and the WIFSIGNALED checks in the tests
        // fail.
        return run_in_child([crash] {
            crash_set_build("1a2b3c4", "main");
            crash_handler_set_put_back(put_back);
            crash_handler_init();
            crash_handler_register_deinit(panel_off);
            crash_handler_register_deinit(camera_close);
            crash();
        });
    }
    std::string crash_log() const { return root.read("/customer/logs/crash.log"); }

    TempRoot root;
};

// signal_line carries its own newlines, whereas si_code_line does not and has them added by the
// test. The latter is a std::string because some cases join a number and kKillNote at run time.
struct CrashCase {
    const char *name;
    void (*crash)();
    int signal;
    const char *signal_line;
    std::string si_code_line;
    // Makes gtest print the case name in failures instead of the raw bytes of the struct.
    friend void PrintTo(const CrashCase &c, std::ostream *os) { *os << c.name; }
};

class CrashRecord : public CrashTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashRecord, HoldsEveryPartOfTheRecordAndTheProcessDiesByTheSameSignal) {
    const CrashCase &c = GetParam();
    ChildResult r = crash_child(c.crash);
    // The handler must let the signal finish the process. Writing the record and then exiting
    // normally would fail here.
    ASSERT_TRUE(WIFSIGNALED(r.status)) << "status " << r.status;
    EXPECT_EQ(WTERMSIG(r.status), c.signal);

    const std::string log = crash_log();
    // rfind with position 0 can match only at the start, so this checks that the log begins with
    // the marker.
    ASSERT_EQ(log.rfind(kMarker, 0), 0u) << log;
    EXPECT_EQ(count(log, kMarker), 1u);
    EXPECT_TRUE(std::regex_search(log, std::regex("\nepoch      [0-9]+\n"))) << log;
    // The day may be padded with a space, as in "Jan  5 2024", hence [ 0-9]{2}.
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\nbuild      [^\n]+ @ [^\n]+  [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} "
                        "[0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
        << log;
    EXPECT_NE(log.find(c.signal_line), std::string::npos) << log;
    EXPECT_NE(log.find("\n" + c.si_code_line + "\n"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\nsi_addr    0x[0-9a-f]+\n"))) << log;
    EXPECT_NE(log.find("\npid        " + std::to_string(r.pid) + "\n"), std::string::npos);
    // The crash happens on the child's main thread, whose thread id equals the process id.
    EXPECT_NE(log.find("\ntid        " + std::to_string(r.pid) + "\n"), std::string::npos);
#if defined(__x86_64__)
    const std::string word = "0x[0-9a-f]{16}";
    EXPECT_TRUE(std::regex_search(log, std::regex("\ntrap_no    " + word + "\nerror_code " + word +
                                                  "\nfault_addr " + word + "\nregs:\n")))
        << log;
    // Three registers to a line, names padded to three characters, then the counters and flags.
    std::string regs = "regs:\n";
    const char *names[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8 ",
                           "r9 ", "r10", "r11", "r12", "r13", "r14", "r15"};
    // Every third name ends its line: i = 2 (rcx) gives a newline, i = 3 (rdx) two spaces. The
    // last one, i = 13 (r15), also gets two spaces, so the next string starts with the newline
    // that closes this short row.
    for (int i = 0; i < 14; ++i)
        regs += std::string("  ") + names[i] + "= " + word + (i % 3 == 2 ? "\n" : "  ");
    regs +=
        "\n  rsp = " + word + "  rbp = " + word + "  rip = " + word + "\n  eflags= " + word + "\n";
    EXPECT_TRUE(std::regex_search(log, std::regex(regs))) << log;
#else
    EXPECT_NE(log.find("\nregs:\n"), std::string::npos);
#endif
    std::smatch frames;
    ASSERT_TRUE(
        std::regex_search(log, frames, std::regex("\nbacktrace  \\(([0-9]+) frames\\)\n  #0  0x")))
        << log;
    const int n = std::stoi(frames[1]);
    EXPECT_GT(n, 1);
    EXPECT_LE(n, 48);
    // Frames count from 0, so with 12 frames the last line is #11. The two spaces after the number
    // keep #1 from matching #11.
    EXPECT_NE(log.find("  #" + std::to_string(n - 1) + "  0x"), std::string::npos);
    // The search for [stack] starts here so that it cannot match earlier text. That entry comes
    // near the end of the kernel's list, so finding it shows the maps were not cut off early.
    const size_t maps = log.find("\nmaps:\n");
    ASSERT_NE(maps, std::string::npos);
    EXPECT_NE(log.find("[stack]", maps), std::string::npos);
    EXPECT_TRUE(log.ends_with(kEnd)) << log;

    // The boards are told first: the record takes a while (its back-trace, the maps).
    EXPECT_EQ(root.read("/trace.txt"), "put-back\npanel\ncamera\n");
}

// BadPointer and KillWithSegv both die by signal 11, and only the si_code line tells them apart.
INSTANTIATE_TEST_SUITE_P(Crash, CrashRecord,
                         ::testing::Values(CrashCase{"BadPointer", fault_on_bad_pointer, SIGSEGV,
                                                     "\nsignal     11 SIGSEGV\n", "si_code    1"},
                                           CrashCase{"Abort", call_abort, SIGABRT,
                                                     "\nsignal     6 SIGABRT\n",
                                                     std::string("si_code    -6") + kKillNote},
                                           CrashCase{"KillWithSegv", kill_self_with_segv, SIGSEGV,
                                                     "\nsignal     11 SIGSEGV\n",
                                                     std::string("si_code    0") + kKillNote}),
                         CaseName());

TEST_F(CrashTest, BadPointerRecordNamesTheFaultAddress) {
    crash_child(fault_on_bad_pointer);
    // Pads the address to the full pointer width: with 8-byte pointers 2 * 8 - 2 = 14 zeros and
    // "10" make 16 digits, the value 16.
    const std::string addr = "0x" + std::string(2 * sizeof(void *) - 2, '0') + "10";
    EXPECT_NE(crash_log().find("\nsi_addr    " + addr + "\n"), std::string::npos) << crash_log();
}

// The second faulting thread: parks once released, as the crash owner is still at work.
std::atomic<bool> g_release_second{false};
// Zero means the second thread has not started yet, as no thread has id 0.
std::atomic<pid_t> g_second_tid{0};

// Publishes its id, then spins until the owner's callback releases it, so its fault always comes
// while the first crash is being handled.
void *fault_when_released(void *) {
    g_second_tid = gettid();
    while (!g_release_second) sched_yield();
    fault_on_bad_pointer();
    return nullptr;
}

// Gives the one-letter scheduler state of a thread in this process, or '?' if it cannot be read.
// The caller's loop takes '?' as "not asleep yet" and tries again.
char thread_state(pid_t tid) {
    char path[64], buf[512];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    int fd = open(path, O_RDONLY);
    if (fd < 0) return '?';
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return '?';
    buf[n] = '\0';
    // The thread name stands in parentheses and may itself hold spaces or a ')', so the state is
    // looked up after the last one: "12 (a) b) S 1" gives S.
    const char *close_paren = strrchr(buf, ')');
    return close_paren && close_paren[1] == ' ' ? close_paren[2] : '?';
}

// Runs inside the owner's handler: lets the second thread fault and waits until it sleeps there.
void release_second_and_wait_until_parked() {
    // Until this store the second thread keeps spinning on sched_yield and stays runnable, so a
    // sleeping state seen afterwards is taken to mean that it has faulted and is parked.
    g_release_second = true;
    while (thread_state(g_second_tid) != 'S') sched_yield();
    trace("parked\n");
}
// Registered after the releasing callback, so its line shows that the owner carried on once the
// other thread was parked.
void note_finished() {
    trace("finished\n");
}

TEST_F(CrashTest, TwoThreadsFaultingTogetherLeaveOneCompleteRecord) {
    ChildResult r = run_in_child([] {
        crash_set_build("1a2b3c4", "main");
        crash_handler_init();
        crash_handler_register_deinit(release_second_and_wait_until_parked);
        crash_handler_register_deinit(note_finished);
        pthread_t second;
        pthread_create(&second, nullptr, fault_when_released, nullptr);
        while (g_second_tid == 0) sched_yield();
        // The main thread faults first and so owns the record, which is why the tid line is
        // compared with the child's pid. No put-back is set here, so the trace holds just the two
        // callback lines.
        fault_on_bad_pointer();
    });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << "status " << r.status;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    const std::string log = crash_log();
    EXPECT_EQ(count(log, kMarker), 1u) << log;
    // A second marker would mean that both threads wrote a record, a missing end line that the one
    // record was cut short.
    EXPECT_EQ(count(log, kEnd), 1u);
    EXPECT_NE(log.find("\ntid        " + std::to_string(r.pid) + "\n"), std::string::npos);
    EXPECT_EQ(root.read("/trace.txt"), "parked\nfinished\n");
}

// The table expects a log of 70000 bytes to keep its three newest records, or to start over if it
// holds fewer than three. At exactly 65536 bytes the log stays whole and gets no note.
struct CompactionCase {
    const char *name;
    size_t size;
    std::vector<size_t> markers;  // offsets of the old records
    long keep_from;               // offset the kept part starts at, -1 when the file starts over
    const char *note;
    friend void PrintTo(const CompactionCase &c, std::ostream *os) { *os << c.name; }
};

class CrashCompaction : public CrashTest, public ::testing::WithParamInterface<CompactionCase> {};

// Old records padded to `size` bytes, each named "old record <offset>".
std::string old_log(const CompactionCase &c) {
    std::string s(c.size, 'x');
    for (size_t i = 63; i < s.size(); i += 64) s[i] = '\n';
    for (size_t at : c.markers) {
        const std::string head = std::string(kMarker) + "old record " + std::to_string(at) + "\n";
        // Overwrites as many bytes as it inserts, so the total size and the offsets of the other
        // records do not shift.
        s.replace(at, head.size(), head);
    }
    return s;
}

TEST_P(CrashCompaction, KeepsTheThreeNewestRecordsOrStartsOver) {
    const CompactionCase &c = GetParam();
    const std::string old = old_log(c);
    root.write("/customer/logs/crash.log", old);
    crash_child(call_abort);

    const std::string log = crash_log();
    // The test for -1 comes first, as substr would throw on a negative offset turned into a huge
    // size_t. For FiveRecords the kept part is 70000 - 16325 = 53675 bytes, holding the records at
    // 16325, 40000 and 55000.
    const std::string kept = c.keep_from < 0 ? "" : old.substr(static_cast<size_t>(c.keep_from));
    const std::string head = kept + c.note;
    // Must be an ASSERT: on a log shorter than `head`, the substr below would throw.
    ASSERT_EQ(log.substr(0, head.size()), head);
    const std::string fresh = log.substr(head.size());
    EXPECT_EQ(fresh.rfind(kMarker, 0), 0u) << fresh.substr(0, 200);
    // Counted in the fresh part only, since the kept part has markers of its own.
    EXPECT_EQ(count(fresh, kMarker), 1u);
    EXPECT_TRUE(fresh.ends_with(kEnd));
}

// Windows step by 4080 bytes: markers at 4090 and 16325 straddle the first and fourth window edges.
INSTANTIATE_TEST_SUITE_P(
    Crash, CrashCompaction,
    ::testing::Values(
        CompactionCase{"FiveRecords", 70000, {0, 4090, 16325, 40000, 55000}, 16325, kKeptNote},
        CompactionCase{"ThreeRecordsFromTheStart", 70000, {0, 30000, 50000}, 0, kKeptNote},
        CompactionCase{"OneHugeRecord", 70000, {0}, -1, kRewriteNote},
        CompactionCase{"TwoRecords", 70000, {0, 35000}, -1, kRewriteNote},
        CompactionCase{"NoMarkerAtAll", 70000, {}, -1, kRewriteNote},
        CompactionCase{"AtTheLimit", 65536, {0, 20000}, 0, ""}),
    CaseName());

void noop() {}

TEST_F(CrashTest, ANinthEmergencyCallbackOrANullOneIsRefused) {
    // Registers in a child so that the parent's callback table stays untouched. The exit code
    // names the failed step: 10 + i for a refused early callback (14 is the fifth), 2 for an
    // accepted ninth, 3 for an accepted null.
    ChildResult r = run_in_child([] {
        for (int i = 0; i < 8; ++i)
            if (crash_handler_register_deinit(noop) != 0) _exit(10 + i);
        if (crash_handler_register_deinit(noop) != -1) _exit(2);
        if (crash_handler_register_deinit(nullptr) != -1) _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

// Reads a real host path, not one under the temporary root. It streams to the end instead of
// asking for the size, because files in /proc report a size of 0.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Coredump, SettingsLimitCoresButLeaveTheHostPatternAloneUnderADeviceRoot) {
    TempRoot root;
    const std::string pattern_before = read_file("/proc/sys/kernel/core_pattern");
    // Limits are changed in a child so the test process keeps its own. The soft limit is already 0
    // there, so a change to 5242880 is plain to see.
    ChildResult r = run_in_child([] {
        rlimit before{}, after{};
        getrlimit(RLIMIT_CORE, &before);
        Main_ConfigCoredumpFile();
        getrlimit(RLIMIT_CORE, &after);
        // A hard limit below 5 MiB cannot be raised without privilege: then nothing changes.
        const bool raisable = before.rlim_max >= 5242880;
        const bool set = after.rlim_cur == 5242880 && after.rlim_max == 5242880;
        // Exit code 0 means success: either both limits were set, or they could not be and the
        // soft limit is unchanged. An unlimited hard limit compares as the largest value and so
        // counts as raisable.
        _exit(raisable ? !set : after.rlim_cur != before.rlim_cur);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(read_file("/proc/sys/kernel/core_pattern"), pattern_before);
    // The pattern must not be written to a copy under the temporary root either.
    EXPECT_FALSE(root.exists("/proc/sys/kernel/core_pattern"));
}

// Creates nothing under /mnt by itself, which the missing-folder test relies on.
class CoredumpFiles : public ::testing::Test {
  protected:
    void core(const std::string &name, time_t mtime) const {
        root.write("/mnt/" + name, "gz");
        // Has to follow the write, which would otherwise leave the current time on the file.
        set_mtime(name, mtime, 0);
    }
    // Sets access and modification time alike. AT_SYMLINK_NOFOLLOW in `flags` stamps a link itself
    // and not its target.
    void set_mtime(const std::string &name, time_t mtime, int flags) const {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, root.at("/mnt/" + name).c_str(), times, flags), 0) << name;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(root.at("/mnt")))
            out.push_back(e.path().filename());
        // Directory order is unspecified, so sorting is needed before lists can be compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    TempRoot root;
};

TEST_F(CoredumpFiles, CleanupKeepsTheFiveNewestAndIgnoresOtherNames) {
    // Seven cores, newest last in time but not in name order.
    const char *cores[] = {"coredump.process_700.gz", "coredump.process_12.gz",
                           "coredump.process_5.gz",   "coredump.process_1.gz",
                           "coredump.process_9.gz",   "coredump.process_30.gz",
                           "coredump.process_2.gz"};
    // Times run from 1000 to 1600, so process_700 and process_12 are the two oldest and the ones
    // to go, though their numbers suggest no such order.
    for (int i = 0; i < 7; ++i) core(cores[i], 1000 + 100 * i);
    // Older than every core, yet not cores: wrong names, a folder and a link.
    for (const char *bad :
         {"coredump.process_12.gz.part", "coredump.process_.gz", "coredump.process_7a.gz",
          "core.process_3.gz", "coredump.process_8.gz2"})
        core(bad, 10);
    // The name fits the core pattern, but a folder is no core file. With time 10 it would be the
    // first to go if it were counted.
    root.mkdir("/mnt/coredump.process_55.gz");
    set_mtime("coredump.process_55.gz", 10, 0);
    std::filesystem::create_symlink(root.at("/mnt/coredump.process_2.gz"),
                                    root.at("/mnt/coredump.process_66.gz"));
    // Without the flag the time would land on process_2, making the newest core the oldest.
    set_mtime("coredump.process_66.gz", 10, AT_SYMLINK_NOFOLLOW);

    // Returns 0 for success, not the number of files deleted, which is two here.
    EXPECT_EQ(coredump_cleanup_old_files(), 0);

    std::vector<std::string> expected = {
        "core.process_3.gz",           "coredump.process_.gz",   "coredump.process_1.gz",
        "coredump.process_12.gz.part", "coredump.process_2.gz",  "coredump.process_30.gz",
        "coredump.process_5.gz",       "coredump.process_55.gz", "coredump.process_66.gz",
        "coredump.process_7a.gz",      "coredump.process_8.gz2", "coredump.process_9.gz"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);

    // Five left: a second run deletes nothing.
    EXPECT_EQ(coredump_cleanup_old_files(), 0);
    EXPECT_EQ(names(), expected);
}

TEST_F(CoredumpFiles, ListingGivesTheNewestOldestFirstWithTiesByPath) {
    core("coredump.process_10.gz", 100);
    core("coredump.process_4.gz", 200);
    core("coredump.process_3.gz", 300);
    core("coredump.process_20.gz", 300);

    char paths[4][128];
    memset(paths, 0x7f, sizeof paths);
    ASSERT_EQ(coredump_list_files(paths, 2), 2);
    // Both newest files have time 300, so the path decides: "20" sorts before "3" because '2' is
    // less than '3'.
    EXPECT_STREQ(paths[0], "/mnt/coredump.process_20.gz");
    EXPECT_STREQ(paths[1], "/mnt/coredump.process_3.gz");
    EXPECT_EQ(static_cast<unsigned char>(paths[2][0]),
              0x7f);  // nothing written past the room given

    ASSERT_EQ(coredump_list_files(paths, 4), 4);
    EXPECT_STREQ(paths[0], "/mnt/coredump.process_10.gz");
    EXPECT_STREQ(paths[1], "/mnt/coredump.process_4.gz");
    // Listed paths are device paths without the temporary root, so dev_path is needed to reach the
    // file on the host.
    EXPECT_TRUE(std::filesystem::is_regular_file(dev_path(paths[0])));

    // No room is a valid request that lists nothing, while a negative count or a null array is an
    // error.
    EXPECT_EQ(coredump_list_files(paths, 0), 0);
    EXPECT_EQ(coredump_list_files(paths, -1), -1);
    EXPECT_EQ(coredump_list_files(nullptr, 2), -1);
}

TEST_F(CoredumpFiles, AMissingFolderFailsCleanupAndListing) {
    char paths[2][128];
    EXPECT_EQ(coredump_cleanup_old_files(), -1);
    EXPECT_EQ(coredump_list_files(paths, 2), -1);
}

}  // namespace
