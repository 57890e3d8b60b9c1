// Crash capture: the fatal-signal handler and its record in /customer/logs/crash.log, the
// core-dump settings and the retention of the core files in /mnt. Owns crash_in_progress, the
// crash owner, the put-back, the emergency callback list and the handler's static buffers (used
// only by the crash owner, so the handler takes no lock and allocates nothing).
#include "core/crash.h"

#include <dirent.h>
#include <execinfo.h>  // backtrace(): the one library call the handler makes besides system calls
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd_write.h"
#include "base/log.h"
#include "base/dev_path.h"

namespace {

// Capacity of deinit_cbs; crash_handler_register_deinit refuses the ninth callback rather than
// growing the list, because the handler must walk it without allocating.
constexpr int kMaxDeinit = 8;
constexpr int kMaxFrames = 48;
constexpr off_t kCrashLogLimit = 65536;
constexpr size_t kWindow = 4096;
// The leading newline makes a marker start on a fresh line even when the previous record was cut
// off in the middle of one.
constexpr char kMarker[] = "\n==== CRASH ====\n";
// sizeof counts the terminating NUL, so one is taken off: 17 bytes are written and searched for.
// The window step is therefore 4096 - 16 = 4080. A marker at offset 4079 still fits whole in the
// first window, and one at 4080 is found only in the second.
constexpr size_t kMarkerLen = sizeof kMarker - 1;
// Windows overlap by one byte less than the marker, so a marker on an edge is seen exactly once.
constexpr size_t kWindowStep = kWindow - (kMarkerLen - 1);
constexpr size_t kMapsLimit = 16384;
constexpr size_t kMapsChunk = 1024;
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGTRAP};
constexpr rlim_t kCoreLimit = 5 * 1024 * 1024;
constexpr size_t kKeepCores = 5;

// Holds the signal number, with 0 for no crash. Exactly one thread can swap out the 0 and become
// the owner; a later fatal signal overwrites the number but never resets it to 0.
std::atomic<int> crash_in_progress{0};
// Kernel thread id of the thread that does the crash work. It tells a second fault of that thread
// from a fault elsewhere, and 0 matches no thread.
std::atomic<pid_t> crash_owner{0};
// Set only after log_flush_persistent_crash has returned. A second fault repeats the flush only
// then, so a fault inside the flush does not enter it again.
std::atomic<bool> crash_log_copied{false};

std::atomic<crash_deinit_cb_t> put_back_cb{nullptr};
// Slots below deinit_cb_count are complete and do not change any more, which is why the handler
// can read them without the mutex.
crash_deinit_cb_t deinit_cbs[kMaxDeinit];
std::atomic<int> deinit_cb_count{0};
std::mutex deinit_register_mutex;  // registration only; the handler reads the count atomically

// Resolved at init: dev_path allocates, the handler must not.
char g_crash_dir[PATH_MAX];
// An empty string means there is no usable path, and write_crash_file then leaves without touching
// the disk.
char g_crash_path[PATH_MAX];
// Only the pointers are kept, so the texts must stay valid for the life of the process; they are
// never null, as RawOut::str dereferences them.
const char *g_build_commit = "";
const char *g_build_branch = "";
// Handler scratch, touched only by the crash owner.
char g_window[kWindow];
char g_maps_chunk[kMapsChunk];
char g_mkdir_buf[PATH_MAX];

// ---- signal-safe output -------------------------------------------------------------------

void write_str(int fd, const char *s) {
    fd_write_all(fd, s, strlen(s));
}

// Buffered line builder on a descriptor: own decimal and hex formatting, no allocation.
class RawOut {
  public:
    explicit RawOut(int fd) : fd_(fd) {}
    ~RawOut() { flush(); }
    // A copy would hold the same pending bytes and write them a second time when destroyed.
    RawOut(const RawOut &) = delete;
    RawOut &operator=(const RawOut &) = delete;

    RawOut &str(const char *s) {
        while (*s) put(*s++);
        return *this;
    }
    // `s` padded with blanks to `width` characters.
    RawOut &padded(const char *s, size_t width) {
        size_t n = strlen(s);
        str(s);
        for (; n < width; ++n) put(' ');
        return *this;
    }
    // Digits are produced from the lowest up and then put out backwards: -37 fills tmp with "73"
    // and prints "-37". The magnitude is taken in unsigned arithmetic, since negating the smallest
    // long long would overflow. Its longest value has 20 digits and fits in tmp.
    RawOut &dec(long long v) {
        unsigned long long m =
            v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m != 0);
        if (v < 0) put('-');
        while (n > 0) put(tmp[--n]);
        return *this;
    }
    // "0x" and one machine word in lower-case hex (8 digits on 32-bit, 16 on 64-bit).
    RawOut &hex(uintptr_t v) {
        static const char digits[] = "0123456789abcdef";
        str("0x");
        // Starts at the top four bits, shift 28 or 60, and keeps leading zeros so that addresses
        // line up in the record.
        for (int shift = static_cast<int>(sizeof v * 8) - 4; shift >= 0; shift -= 4)
            put(digits[(v >> shift) & 0xf]);
        return *this;
    }
    void flush() {
        fd_write_all(fd_, buf_, n_);
        n_ = 0;
    }

  private:
    void put(char c) {
        // Emptying the full buffer before the store keeps n_ a valid index for the write below.
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = c;
    }
    int fd_;
    char buf_[256];
    size_t n_ = 0;
};

const char *signal_name(int sig) {
    switch (sig) {
        case SIGILL:
            return "SIGILL";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGSEGV:
            return "SIGSEGV";
        default:
            return "SIG?";
    }
}

// ---- machine context ----------------------------------------------------------------------

struct Reg {
    const char *name;
    uintptr_t value;
};

void write_fault_line(RawOut &o, const char *label, uintptr_t v) {
    o.str(label).hex(v).str("\n");
}

// General registers three to a line, then the stack/link/program counters, then the status word.
void write_regs(RawOut &o, const Reg *general, int n, const Reg *counters, int nc,
                const Reg &status) {
    o.str("regs:\n");
    for (int i = 0; i < n; ++i) {
        // Names are padded to three characters so that "r0" and "r10" line up.
        o.str("  ").padded(general[i].name, 3).str("= ").hex(general[i].value);
        o.str(i % 3 == 2 ? "\n" : "  ");
    }
    // The newline before the first counter closes the last register line, which is left open when
    // n is not a multiple of three: 13 registers give four full lines and one holding a single
    // register.
    for (int i = 0; i < nc; ++i)
        o.str(i == 0 ? "\n  " : "  ").padded(counters[i].name, 4).str("= ").hex(counters[i].value);
    o.str("\n  ").padded(status.name, 4).str("= ").hex(status.value).str("\n");
}

// The context fields differ in type and signedness between architectures; the cast lets them all
// go into Reg's braces without a narrowing error.
#define U(x) static_cast<uintptr_t>(x)

// Expects the third argument of an SA_SIGINFO handler, which points to the ucontext_t saved at the
// moment of the signal. These are therefore the registers of the interrupted code and not those of
// the handler.
void write_machine_context(RawOut &o, const void *uctx) {
    const ucontext_t *uc = static_cast<const ucontext_t *>(uctx);
#if defined(__arm__)
    const mcontext_t &m = uc->uc_mcontext;
    write_fault_line(o, "trap_no    ", U(m.trap_no));
    write_fault_line(o, "error_code ", U(m.error_code));
    write_fault_line(o, "fault_addr ", U(m.fault_address));
    const Reg general[] = {{"r0", U(m.arm_r0)}, {"r1", U(m.arm_r1)},   {"r2", U(m.arm_r2)},
                           {"r3", U(m.arm_r3)}, {"r4", U(m.arm_r4)},   {"r5", U(m.arm_r5)},
                           {"r6", U(m.arm_r6)}, {"r7", U(m.arm_r7)},   {"r8", U(m.arm_r8)},
                           {"r9", U(m.arm_r9)}, {"r10", U(m.arm_r10)}, {"fp", U(m.arm_fp)},
                           {"ip", U(m.arm_ip)}};
    const Reg counters[] = {{"sp", U(m.arm_sp)}, {"lr", U(m.arm_lr)}, {"pc", U(m.arm_pc)}};
    write_regs(o, general, 13, counters, 3, Reg{"cpsr", U(m.arm_cpsr)});
#elif defined(__x86_64__)
    const greg_t *r = uc->uc_mcontext.gregs;
    write_fault_line(o, "trap_no    ", U(r[REG_TRAPNO]));
    write_fault_line(o, "error_code ", U(r[REG_ERR]));
    write_fault_line(o, "fault_addr ", U(r[REG_CR2]));
    const Reg general[] = {{"rax", U(r[REG_RAX])}, {"rbx", U(r[REG_RBX])}, {"rcx", U(r[REG_RCX])},
                           {"rdx", U(r[REG_RDX])}, {"rsi", U(r[REG_RSI])}, {"rdi", U(r[REG_RDI])},
                           {"r8", U(r[REG_R8])},   {"r9", U(r[REG_R9])},   {"r10", U(r[REG_R10])},
                           {"r11", U(r[REG_R11])}, {"r12", U(r[REG_R12])}, {"r13", U(r[REG_R13])},
                           {"r14", U(r[REG_R14])}, {"r15", U(r[REG_R15])}};
    const Reg counters[] = {{"rsp", U(r[REG_RSP])}, {"rbp", U(r[REG_RBP])}, {"rip", U(r[REG_RIP])}};
    write_regs(o, general, 14, counters, 3, Reg{"eflags", U(r[REG_EFL])});
#elif defined(__aarch64__)
    // The arm64 context carries no trap number or error code.
    static const char *const names[31] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",
                                          "x8",  "x9",  "x10", "x11", "x12", "x13", "x14", "x15",
                                          "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                          "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
    const mcontext_t &m = uc->uc_mcontext;
    write_fault_line(o, "fault_addr ", U(m.fault_address));
    Reg general[31];
    // Entry 30 is the link register on arm64, so it needs no place of its own among the counters.
    for (int i = 0; i < 31; ++i) general[i] = Reg{names[i], U(m.regs[i])};
    const Reg counters[] = {{"sp", U(m.sp)}, {"pc", U(m.pc)}};
    write_regs(o, general, 31, counters, 2, Reg{"pstate", U(m.pstate)});
#else
    (void)o;
    (void)uc;  // no register layout known for this architecture
#endif
}

#undef U

// ---- record -------------------------------------------------------------------------------

void write_backtrace(RawOut &o, int fd) {
    void *frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    o.str("backtrace  (").dec(n).str(" frames)\n");
    for (int i = 0; i < n; ++i)
        o.str("  #").dec(i).str("  ").hex(reinterpret_cast<uintptr_t>(frames[i])).str("\n");
    // backtrace_symbols_fd writes straight to fd, past the buffer, and unlike backtrace_symbols it
    // does not call malloc.
    o.flush();
    backtrace_symbols_fd(frames, n, fd);
}

void write_maps(RawOut &o, int fd) {
    o.str("maps:\n");
    int mfd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (mfd < 0) {
        o.str("  <open failed>\n");
        return;
    }
    // The loop below copies directly to fd, so the heading has to leave the buffer before it.
    o.flush();
    size_t copied = 0;
    char last = '\n';
    while (copied < kMapsLimit) {
        // The smaller of chunk and remaining room is requested, so the copy never goes past 16384
        // bytes.
        ssize_t r = read(mfd, g_maps_chunk, std::min(kMapsChunk, kMapsLimit - copied));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        fd_write_all(fd, g_maps_chunk, static_cast<size_t>(r));
        copied += static_cast<size_t>(r);
        last = g_maps_chunk[r - 1];
    }
    close(mfd);
    // The last byte copied tells whether the cut fell inside a line; if so, a newline is added
    // first so that the note stands on its own line.
    if (copied >= kMapsLimit) o.str(last == '\n' ? "  <truncated>\n" : "\n  <truncated>\n");
}

// Order matters here: the cheap facts come first, and the back-trace and maps, which do the most
// work, come last. The end line is still buffered on return and goes out when o is destroyed, so
// the caller must close fd only afterwards.
void write_record(int fd, int sig, const siginfo_t *info, const void *uctx) {
    RawOut o(fd);
    o.str(kMarker);
    o.str("epoch      ");
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) == 0)
        o.dec(ts.tv_sec);
    else
        o.str("?");
    o.str("\n");
    o.str("build      ")
        .str(g_build_commit)
        .str(" @ ")
        .str(g_build_branch)
        .str("  ")
        .str(__DATE__ " " __TIME__)
        .str("\n");
    o.str("signal     ").dec(sig).str(" ").str(signal_name(sig)).str("\n");
    if (info) {
        // Codes of zero or below come from kill/tkill/sigqueue, never from the hardware.
        o.str("si_code    ").dec(info->si_code);
        if (info->si_code <= 0) o.str("  (kill/tkill 送来的, 非硬件 fault)");
        o.str("\n");
        o.str("si_addr    ").hex(reinterpret_cast<uintptr_t>(info->si_addr)).str("\n");
    }
    o.str("pid        ").dec(getpid()).str("\n");
    // Asks the kernel directly for the thread id, the same number that crash_owner holds.
    o.str("tid        ").dec(syscall(SYS_gettid)).str("\n");
    if (info && uctx) write_machine_context(o, uctx);
    write_backtrace(o, fd);
    write_maps(o, fd);
    o.str("==== END ====\n");
}

// Offsets of the last three markers in last[0..2] (oldest first); the number found, -1 on error.
int find_last_markers(int fd, off_t size, off_t last[3]) {
    int found = 0;
    for (off_t off = 0; off < size; off += static_cast<off_t>(kWindowStep)) {
        ssize_t r;
        do r = pread(fd, g_window, kWindow, off);
        while (r < 0 && errno == EINTR);
        if (r < 0) return -1;
        for (ssize_t i = 0; i + static_cast<ssize_t>(kMarkerLen) <= r; ++i) {
            if (memcmp(g_window + i, kMarker, kMarkerLen) != 0) continue;
            // Shifts the older offsets down, so with five markers the array ends up holding the
            // third, fourth and fifth. last[0] is a real offset only when at least three were
            // found.
            last[0] = last[1];
            last[1] = last[2];
            last[2] = off + i;
            ++found;
        }
        // A short read means the end of the file was reached.
        if (r < static_cast<ssize_t>(kWindow)) break;
    }
    return found;
}

// Moves bytes [from, size) to the start and cuts the file there.
int move_tail_to_front(int fd, off_t from, off_t size) {
    off_t rd = from, wr = 0;
    while (rd < size) {
        ssize_t r =
            pread(fd, g_window, static_cast<size_t>(std::min<off_t>(kWindow, size - rd)), rd);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        for (ssize_t done = 0; done < r;) {
            ssize_t w = pwrite(fd, g_window + done, static_cast<size_t>(r - done), wr + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return -1;
            done += w;
        }
        rd += r;
        wr += r;
    }
    return ftruncate(fd, wr);
}

// Keeps the three newest records once the file is over the limit, else starts it over.
void make_room(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= kCrashLogLimit) return;
    bool kept = false;
    // A second descriptor is needed because fd is write-only and in append mode, where Linux makes
    // pwrite ignore its offset and add to the end.
    int rw = open(g_crash_path, O_RDWR | O_CLOEXEC);
    if (rw >= 0) {
        off_t last[3] = {0, 0, 0};
        int found = find_last_markers(rw, st.st_size, last);
        // A move that fails half-way leaves a mangled file: start over then.
        kept = found >= 3 && (last[0] == 0 || move_tail_to_front(rw, last[0], st.st_size) == 0);
        close(rw);
    }
    if (kept) {
        write_str(fd, "(crash.log 超过上限, 已丢弃较旧的现场)\n");
    } else {
        // Since fd appends, the next write goes to the new end of the file. If the cut fails, the
        // record is simply added to the oversized file.
        if (ftruncate(fd, 0) != 0) return;
        write_str(fd, "(crash.log 超过上限, 已重写)\n");
    }
}

// mkdir -p on a fixed buffer.
void make_dirs(const char *dir) {
    size_t n = strlen(dir);
    if (n == 0 || n >= sizeof g_mkdir_buf) return;
    memcpy(g_mkdir_buf, dir, n + 1);
    // Begins at 1 to step over the leading slash, then cuts the string at each later slash for one
    // mkdir: "/customer/logs" creates "/customer" and then the full path. Results are ignored
    // because the directories normally exist; the open that follows shows whether it worked.
    for (size_t i = 1; i < n; ++i) {
        if (g_mkdir_buf[i] != '/') continue;
        g_mkdir_buf[i] = '\0';
        mkdir(g_mkdir_buf, 0755);
        g_mkdir_buf[i] = '/';
    }
    mkdir(g_mkdir_buf, 0755);
}

void write_crash_file(int sig, const siginfo_t *info, const void *uctx) {
    if (g_crash_path[0] == '\0') return;
    make_dirs(g_crash_dir);
    int fd = open(g_crash_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    make_room(fd);
    write_record(fd, sig, info, uctx);
    close(fd);
}

// ---- handler flow -------------------------------------------------------------------------

void install_handler(int flags) {
    struct sigaction sa {};
    sa.sa_sigaction = crash_signal_handler;
    sa.sa_flags = flags;
    // No other signal is blocked while the handler runs, and SA_NODEFER leaves its own signal open
    // too. A fault inside the handler thus enters it again instead of killing the process at once.
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

void set_default_action(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

[[noreturn]] void park_forever() {
    // pause() returns whenever a handler has run, hence the loop.
    for (;;) pause();
}

// Ends the process by the signal itself, so the parent sees that signal as the cause and a core
// can be made. The signal must be unblocked, or raise would only leave it pending; _exit is
// reached only if the signal did not kill.
[[noreturn]] void die_by(int sig) {
    set_default_action(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(1);
}

// True when returning from the handler would run into the same fault again. A bad memory access
// has a positive si_code and qualifies; a SIGSEGV sent with kill has code 0 and does not, as
// nothing would repeat it. SIGABRT and SIGTRAP are left out for the same reason.
bool is_hardware_fault(int sig, const siginfo_t *info) {
    bool refaults = sig == SIGILL || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV;
    return refaults && info && info->si_code > 0;
}

void run_deinit_callbacks() {
    // The acquire load pairs with the release store at registration, so each of the n slots is
    // seen filled. Callbacks run in the order they were registered.
    int n = deinit_cb_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) deinit_cbs[i]();
}

// ---- core files ---------------------------------------------------------------------------

bool is_core_name(std::string_view name) {
    constexpr std::string_view prefix = "coredump.process_";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    // At least one digit and then exactly ".gz" is required: "coredump.process_1234.gz" passes,
    // while "coredump.process_.gz" and "coredump.process_12.gz.tmp" do not.
    return digits > 0 && name.substr(digits) == ".gz";
}

// The core files in /mnt, oldest first (equal times by path); nullopt when the scan failed.
std::optional<std::vector<coredump_entry_t>> coredump_scan() {
    const std::string dir = dev_path("/mnt");
    // The deleter closes the directory on each way out, including the early return after a failed
    // allocation.
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    if (!d) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COREDUMP ] opendir(%s) failed: %s\n", dir.c_str(),
                       strerror(errno));
        return std::nullopt;
    }
    std::vector<coredump_entry_t> files;
    try {
        files.reserve(8);
        while (const dirent *e = readdir(d.get())) {
            if (!is_core_name(e->d_name)) continue;
            // Zeroed so that the bytes behind the path's terminator are defined;
            // coredump_list_files copies the full 128-byte array.
            coredump_entry_t entry{};
            int len =
                snprintf(entry.path, sizeof entry.path, "/mnt/%s", e->d_name);  // logical path
            if (len < 0 || static_cast<size_t>(len) >= sizeof entry.path) {
                log_printf_lvl(LOG_LEVEL_WARN, "[ COREDUMP ] path too long, skip: %s/%s\n",
                               "/mnt",  // logical path
                               e->d_name);
                continue;
            }
            const std::string real = dev_path(entry.path);
            struct stat st {};
            // lstat does not follow links, so a symbolic link with a matching name fails the
            // regular-file test below and is never listed or deleted.
            if (lstat(real.c_str(), &st) != 0) {
                log_printf_lvl(LOG_LEVEL_ERROR, "[ COREDUMP ] lstat(%s) failed: %s\n", real.c_str(),
                               strerror(errno));
                continue;
            }
            if (!S_ISREG(st.st_mode)) continue;
            entry.mtime = st.st_mtime;
            if (files.size() == files.capacity()) files.reserve(files.capacity() * 2);
            files.push_back(entry);
        }
    } catch (const std::bad_alloc &) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ COREDUMP ] realloc failed (cap=%d), abort scan\n",
                       static_cast<int>(files.capacity()));
        // Gives up the whole scan, since a partial list could lack the newest files without the
        // caller knowing.
        return std::nullopt;
    }
    std::sort(files.begin(), files.end(), [](const coredump_entry_t &a, const coredump_entry_t &b) {
        // The path decides between equal times, so the order does not depend on how readdir
        // returns the entries.
        if (a.mtime != b.mtime) return a.mtime < b.mtime;
        return strcmp(a.path, b.path) < 0;
    });
    return files;
}

}  // namespace

void crash_handler_init() {
    // The first backtrace() loads libgcc's unwinder, which must not happen inside the handler.
    void *probe[2];
    backtrace(probe, 2);

    const std::string dir = dev_path("/customer/logs");
    const std::string path = dev_path("/customer/logs/crash.log");
    if (path.size() >= sizeof g_crash_path) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[crash] crash log path too long (%zu bytes), no crash records\n",
                       path.size());
        g_crash_dir[0] = g_crash_path[0] = '\0';
    } else {
        memcpy(g_crash_dir, dir.c_str(), dir.size() + 1);
        memcpy(g_crash_path, path.c_str(), path.size() + 1);
    }
    // Comes last, so the unwinder and the path are ready before the handler can run. SA_RESETHAND
    // puts the default action back as the handler is entered.
    install_handler(SA_SIGINFO | SA_NODEFER | SA_RESETHAND);
}

void crash_set_build(const char *commit, const char *branch) {
    g_build_commit = commit ? commit : "";
    g_build_branch = branch ? branch : "";
}

// Runs as owner, parked thread or second fault of the owner. The owner goes through put-back,
// record, log copy and callbacks in that order, so a callback that faults or hangs cannot cost the
// record.
void crash_signal_handler(int sig, siginfo_t *info, void *uctx) {
    // The calls made here change errno; the interrupted code gets its own value back if the
    // handler returns.
    const int saved_errno = errno;
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // One atomic swap both tests and claims, so two threads crashing together cannot both become
    // owner.
    if (crash_in_progress.exchange(sig) != 0) {
        if (tid != crash_owner.load()) park_forever();  // the owner ends the process
        write_str(STDERR_FILENO,
                  "[crash] second fatal signal inside crash handler, re-raising for coredump\n");
        log_mark_raw("[crash] second fatal signal inside crash handler", sig);
        if (crash_log_copied.load()) log_flush_persistent_crash();
        die_by(sig);
    }
    crash_owner.store(tid);
    // SA_RESETHAND left this signal at its default, so another thread faulting the same way
    // would kill the process before the record and the callbacks are done: catch it again so
    // that thread parks (and a fault of our own goes straight to the core dump).
    install_handler(SA_SIGINFO | SA_NODEFER);

    if (crash_deinit_cb_t put_back = put_back_cb.load()) put_back();
    write_str(STDERR_FILENO, "[crash] writing /customer/logs/crash.log ...\n");
    write_crash_file(sig, info, uctx);

    log_mark_raw("[crash] fatal signal", sig);
    log_flush_persistent_crash();
    crash_log_copied.store(true);

    write_str(STDERR_FILENO, "[crash] executing deinit callbacks...\n");
    // A fault in a callback re-enters this handler, finds the same owner and goes to die_by; the
    // remaining callbacks are then skipped.
    run_deinit_callbacks();

    if (is_hardware_fault(sig, info)) {
        // The faulting instruction runs again under the default action: a core of that fault.
        set_default_action(sig);
        errno = saved_errno;
        return;
    }
    die_by(sig);
}

// Replaces any earlier callback; null removes it, as the handler tests the pointer before calling.
void crash_handler_set_put_back(crash_deinit_cb_t cb) {
    put_back_cb.store(cb);
}

// May be called from several threads. The same callback registered twice takes two slots and runs
// twice.
int crash_handler_register_deinit(crash_deinit_cb_t cb) {
    if (!cb) {
        log_printf_lvl(LOG_LEVEL_WARN, "[crash] NULL deinit callback refused\n");
        return -1;
    }
    std::lock_guard<std::mutex> lock(deinit_register_mutex);
    int n = deinit_cb_count.load(std::memory_order_relaxed);
    if (n >= kMaxDeinit) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[crash] deinit callback list full (%d), callback refused\n", n);
        return -1;
    }
    deinit_cbs[n] = cb;
    // Published only after the slot is filled. A crash between the two steps sees the old count
    // and leaves the new callback out, instead of calling an empty slot.
    deinit_cb_count.store(n + 1, std::memory_order_release);
    return 0;
}

int crash_handler_in_progress() {
    return crash_in_progress.load();
}

void Main_ConfigCoredumpFile() {
    // Sets the soft and the hard limit alike. A failure is only reported, and the core pattern is
    // still handled.
    const rlimit rl{kCoreLimit, kCoreLimit};
    if (setrlimit(RLIMIT_CORE, &rl) != 0) perror("setrlimit failed");

    // The core pattern is host-wide: a simulated printer must not change its host's.
    if (dev_root_is_set()) {
        log_printf_lvl(LOG_LEVEL_INFO, "[crash] device root %s set, core_pattern not written\n",
                       dev_root().c_str());
        return;
    }
    const std::string pattern_path = dev_path("/proc/sys/kernel/core_pattern");
    int fd = open(pattern_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("Failed to open core_pattern");
        return;
    }
    static constexpr char kPattern[] = "|/etc/core.sh %p";
    // One write carries the whole 16-byte pattern, without its terminating NUL; a shorter count is
    // treated as failure.
    if (write(fd, kPattern, sizeof kPattern - 1) != static_cast<ssize_t>(sizeof kPattern - 1))
        perror("Failed to write core_pattern");
    close(fd);
}

int coredump_cleanup_old_files() {
    auto files = coredump_scan();
    if (!files) return -1;
    int rc = 0;
    // Adding to i instead of subtracting from the size avoids unsigned wrap-around with fewer than
    // five files. With seven files, indexes 0 and 1, the two oldest, are deleted.
    for (size_t i = 0; i + kKeepCores < files->size(); ++i) {
        const coredump_entry_t &f = (*files)[i];
        const std::string real = dev_path(f.path);
        if (unlink(real.c_str()) == 0) {
            log_printf_lvl(LOG_LEVEL_INFO, "[ COREDUMP ] deleted old coredump: %s\n", f.path);
        } else {
            log_printf_lvl(LOG_LEVEL_ERROR, "[ COREDUMP ] unlink(%s) failed: %s\n", real.c_str(),
                           strerror(errno));
            // The failure is remembered, but the loop goes on so that the other old files still
            // go.
            rc = -1;
        }
    }
    return rc;
}

int coredump_list_files(char (*paths)[128], int max_count) {
    if (!paths || max_count < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ COREDUMP ] list: bad arguments (paths=%p, max_count=%d)\n",
                       static_cast<void *>(paths), max_count);
        return -1;
    }
    auto files = coredump_scan();
    if (!files) return -1;
    const size_t n = std::min(files->size(), static_cast<size_t>(max_count));
    // Skips the older files: with seven found and max_count 5, first is 2 and indexes 2 to 6 are
    // copied.
    const size_t first = files->size() - n;
    for (size_t i = 0; i < n; ++i) memcpy(paths[i], (*files)[first + i].path, sizeof paths[i]);
    return static_cast<int>(n);
}
