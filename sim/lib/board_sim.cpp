// Board simulator: pty pair, frame cutting on the board side, answers and timed reports.
// The sim keeps a slave descriptor of its own open, so its reads never see a hang-up while the
// program is not attached; what it wrote meanwhile is flushed by the program's open.
#include "lib/board_sim.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "lib/gpio_files.h"

namespace {
// Monotonic, so a change of the wall clock moves no due time. The queue, the announcements and the
// deadline built in run() share this scale.
uint64_t steady_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Used for the gaps between layers, where milliseconds would be too coarse.
uint64_t steady_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Numbers in frames are big-endian: 00 00 01 02 gives 258.
uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Zero for no bytes. A frame followed by its own sum XORs to zero as a whole.
uint8_t xor_sum(const uint8_t *p, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s ^= p[i];
    return s;
}

// High byte first, the inverse of be32(): 258 is appended as 00 00 01 02.
void put_u32(std::vector<uint8_t> &v, uint32_t b) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(b >> s));
}

// Sends the bit pattern of the float rather than its value, through memcpy to respect aliasing
// rules: 1.0f goes as 3F 80 00 00.
void put_f32(std::vector<uint8_t> &v, float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    put_u32(v, b);
}

float get_f32(const uint8_t *p) {
    uint32_t b = be32(p);
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// The travel of the Z axis above its home (the LCD), mm.
constexpr float kZTravel = 314.0f;

// The whole string must be a number: "1.5x" and "" are refused, and `out` is then left as it was.
bool parse_float(const std::string &s, float *out) {
    char *end = nullptr;
    float v = strtof(s.c_str(), &end);
    if (s.empty() || *end != '\0') return false;
    *out = v;
    return true;
}

// The range check is made on the long, so the cast to int cannot overflow; a number too big for
// long saturates in strtol and is refused too.
bool parse_int(const std::string &s, int *out) {
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < -1000000 || v > 1000000) return false;
    *out = int(v);
    return true;
}

// "A,B,C,D" into four numbers.
template <class T, class Parse>
bool parse_four(const std::string &s, std::array<T, 4> *out, Parse parse) {
    // A fifth item is refused inside the loop and a short list by the final count. On failure
    // `out` may already hold the first items, so callers must discard it.
    std::stringstream in(s);
    std::string item;
    int n = 0;
    while (std::getline(in, item, ',')) {
        if (n == 4 || !parse(item, &(*out)[size_t(n)])) return false;
        ++n;
    }
    return n == 4;
}
}  // namespace

// A missing heater counts as already announced. The job is loaded here, before the thread exists,
// so load_job() needs no lock.
BoardSim::BoardSim(BoardSimOptions opts) : opts_(std::move(opts)) {
    announced_[0] = false;
    announced_[1] = !opts_.heater_present;
    offset_ = opts_.z_offset;
    load_job();
}

// The kept job lives in the root as the board's own flash would hold it: "LAYER\n" while a job
// is kept, no file otherwise.
std::string BoardSim::job_file() const {
    return opts_.root.empty() ? std::string() : opts_.root + "/" + kJobFile;
}

void BoardSim::load_job() {
    std::string path = job_file();
    if (path.empty()) return;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return;
    int layer = 0;
    // Layer 0 is a valid kept job, one that was started but has finished no layer; an unreadable
    // or negative number leaves no job.
    if (fscanf(f, "%d", &layer) == 1 && layer >= 0) {
        job_ = true;
        // With the told and the finished layer equal, nothing is under way; clearing job_reported_
        // lets the next version request announce the job.
        job_told_ = job_done_ = layer;
        job_reported_ = false;
        fprintf(stderr, "board-sim: the board kept a print job, last layer %d\n", layer);
    }
    fclose(f);
}

// The caller must hold mu_, which guards the job fields. The number goes to a temporary file that
// then replaces the old one by rename, so a failed write leaves the previous job file intact.
void BoardSim::save_job_locked() {
    std::string path = job_file();
    if (path.empty()) return;
    if (!job_) {
        std::remove(path.c_str());
        return;
    }
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f) {
        fprintf(stderr, "board-sim: cannot keep the print job in %s\n", tmp.c_str());
        return;
    }
    bool ok = fprintf(f, "%d\n", job_done_) > 0;
    // fclose stands first in the condition so that it runs even after a failed fprintf; it also
    // reveals errors from flushing the buffer.
    ok = fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "board-sim: cannot keep the print job in %s\n", path.c_str());
        std::remove(tmp.c_str());
    }
}

// The thread uses the members, and destroying a std::thread that is still joinable ends the
// program, so it is joined first.
BoardSim::~BoardSim() {
    stop();
}

// Returns 0, or -1 after printing the reason. When the link fails, the descriptors stay open until
// stop(), which the destructor calls as well.
int BoardSim::start() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        perror("board-sim: posix_openpt");
        return -1;
    }
    slave_ = ptsname(master_);
    // Raw mode before anyone attaches: otherwise the terminal layer would echo frames back,
    // translate line endings and act on control bytes in binary data.
    termios tio{};
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
    // Neither the read in run() nor the write in send_raw() may block; the latter relies on a
    // failed write returning at once to keep its time limit.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slave_keep_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!opts_.link_path.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(opts_.link_path).parent_path(),
                                            ec);
        // A link left from an earlier run would make create_symlink fail. Each call resets `ec`,
        // so the check below sees the outcome of creating the link alone.
        std::filesystem::remove(opts_.link_path, ec);
        std::filesystem::create_symlink(slave_, opts_.link_path, ec);
        if (ec) {
            fprintf(stderr, "board-sim: link %s: %s\n", opts_.link_path.c_str(),
                    ec.message().c_str());
            return -1;
        }
    }
    // Cleared before the thread starts, or run() would leave at once when the simulator is started
    // again after stop().
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return 0;
}

// The flag is set before the wake, so the thread finds it on waking, and the join comes before the
// closes because the thread reads from master_. A second call finds nothing to join or close.
void BoardSim::stop() {
    stop_ = true;
    wait_.wake();
    if (thread_.joinable()) thread_.join();
    if (!opts_.link_path.empty()) {
        std::error_code ec;
        // Removes the path only while it is a symlink; a regular file that has taken its place is
        // left alone.
        if (std::filesystem::is_symlink(opts_.link_path, ec))
            std::filesystem::remove(opts_.link_path, ec);
    }
    if (slave_keep_ >= 0) close(slave_keep_);
    if (master_ >= 0) close(master_);
    slave_keep_ = master_ = -1;
}

// Holds mu_ for the whole frame so that frames sent from different threads do not mix. Callers
// must not hold mu_, which is not recursive. When nobody drains the pty it gives up after about a
// second and the rest of the frame is lost.
void BoardSim::send_raw(const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t done = 0;
    uint64_t start = steady_ms();
    while (done < bytes.size() && master_ >= 0 && steady_ms() - start < 1000) {
        ssize_t w = write(master_, bytes.data() + done, bytes.size() - done);
        if (w > 0)
            done += size_t(w);
        else
            usleep(1000);
    }
}

// Twelve header bytes, the payload, then the XOR of everything before: a 3-byte payload has length
// bytes 00 03 and makes a 16-byte frame. Unlike emit(), this ignores the silence and fault
// switches.
void BoardSim::send_frame(int ch, uint8_t group, uint8_t sub, uint8_t kind,
                          const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> f = {0xEB,
                              0x90,
                              uint8_t(payload.size() >> 8),
                              uint8_t(payload.size()),
                              uint8_t(ch == 1 ? 2 : 1),
                              uint8_t(ch),
                              0,
                              0,
                              group,
                              sub,
                              kind,
                              0};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(xor_sum(f.data(), f.size()));
    send_raw(f);
}

// The route for the board's own answers and reports, where the simulated faults apply. A
// suppressed frame is dropped, not postponed, and uses up none of the fault counters. Callers must
// not hold mu_, since send_raw() takes it.
void BoardSim::emit(int ch, uint8_t group, uint8_t sub, uint8_t kind,
                    std::vector<uint8_t> payload) {
    if (frozen_.load() || silent.load() || (ch == 0 && mcu_silent.load())) return;
    // Cleared before the header is built, so the frame says length 0 and has a matching checksum:
    // well formed, but without the expected data.
    if (short_frames.load() > 0) {
        short_frames--;
        payload.clear();
    }
    std::vector<uint8_t> f = {0xEB,
                              0x90,
                              uint8_t(payload.size() >> 8),
                              uint8_t(payload.size()),
                              uint8_t(ch == 1 ? 2 : 1),
                              uint8_t(ch),
                              0,
                              0,
                              group,
                              sub,
                              kind,
                              0};
    f.insert(f.end(), payload.begin(), payload.end());
    // XOR with a non-zero constant always changes the sum, so the spoiled frame is certain to fail
    // the check.
    uint8_t sum = xor_sum(f.data(), f.size());
    if (bad_checksum_frames.load() > 0) {
        bad_checksum_frames--;
        sum ^= 0x5A;
    }
    f.push_back(sum);
    send_raw(f);
}

// Queues a report that timed_work() sends with kind 0x00 once it is due. The lock ends before the
// wake, which makes run() recompute its deadline; without it a sleeping thread could miss an
// earlier due time.
void BoardSim::later(uint64_t delay_ms, int ch, uint8_t group, uint8_t sub,
                     std::vector<uint8_t> payload) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        pending_.push_back({steady_ms() + delay_ms, ch, group, sub, std::move(payload)});
    }
    wait_.wake();
}

// The wake matters for thawing: a frozen run() sleeps without a deadline.
void BoardSim::set_frozen(bool frozen) {
    frozen_ = frozen;
    wait_.wake();
}

// Zeroing the last time makes the announcement due at once rather than after another interval. It
// then repeats until the program answers group 0x40.
void BoardSim::announce(int ch) {
    announced_[ch & 1] = false;
    last_announce_[ch & 1] = 0;
    wait_.wake();
}

std::vector<SimFrame> BoardSim::received() {
    std::lock_guard<std::mutex> lock(mu_);
    return rx_;
}

// A negative `kind` matches both requests and answers.
int BoardSim::count(int ch, int group, int sub, int kind) {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto &f : rx_)
        if (f.channel() == ch && f.group() == group && f.sub() == sub &&
            (kind < 0 || f.kind() == kind))
            ++n;
    return n;
}

// The payloads of the loader's data packets joined in order of arrival since the last loader start
// on that channel.
std::vector<uint8_t> BoardSim::firmware(int ch) {
    std::lock_guard<std::mutex> lock(mu_);
    return fw_[ch & 1];
}

int BoardSim::loader_packets(int ch) {
    std::lock_guard<std::mutex> lock(mu_);
    return fw_packets_[ch & 1];
}

// Each entry runs from a layer's last report to the next layer command, so it measures the
// program's reaction, not the board's work.
std::vector<uint64_t> BoardSim::layer_gaps_us() {
    std::lock_guard<std::mutex> lock(mu_);
    return layer_gaps_;
}

// 0 means either no job or a job without a finished layer.
int BoardSim::kept_layer() {
    std::lock_guard<std::mutex> lock(mu_);
    return job_ ? job_done_ : 0;
}

// Zero or a negative layer drops the job, and saving then deletes the file. The job counts as
// unreported, so the next version request reports it.
void BoardSim::keep_job(int layer) {
    std::lock_guard<std::mutex> lock(mu_);
    job_ = layer > 0;
    job_told_ = job_done_ = layer;
    job_reported_ = false;
    save_job_locked();
}

void BoardSim::clear_received() {
    std::lock_guard<std::mutex> lock(mu_);
    rx_.clear();
}

// Reports the fall of the line, not its level: readings 1, 0, 0, 1, 0 give a reset at the second
// and the last. A negative reading means no value and leaves the remembered level alone.
bool BoardSim::reset_line_low() {
    if (opts_.root.empty()) return false;
    int v = gpio_file_read_output(opts_.root, 43);
    bool fell = v == 0 && reset_seen_ != 0;
    if (v >= 0) reset_seen_ = v;
    return fell;
}

// Runs on the simulator's thread without mu_, because emit() and later() take it. An answer
// repeats the request's group and sub with kind 0xFF; what the board does afterwards follows as
// timed reports of kind 0x00.
void BoardSim::on_frame(const SimFrame &f) {
    int ch = f.channel();
    uint8_t g = f.group(), s = f.sub();
    // The program's answers are not answered in turn. One to group 0x40 ends the announcing on its
    // channel and lets the heartbeat begin.
    if (f.kind() == 0xFF) {
        if (g == 0x40) announced_[ch & 1] = true;
        return;
    }
    const uint8_t FF = 0xFF;
    auto answer = [&](std::vector<uint8_t> payload = {}) {
        emit(ch, g, s, FF, std::move(payload));
    };
    uint64_t d = uint64_t(opts_.report_ms);
    switch (g) {
        case 0x41:
            // The answer both acknowledges the request and asks to be initialised.
            answer();
            return;
        case 0x42: {
            // Exactly 16 bytes are copied, so both version options must point to at least that
            // many.
            const char *v = ch == 1 ? opts_.heater_versions : opts_.mcu_versions;
            answer(std::vector<uint8_t>(v, v + 16));
            if (ch == 0) report_kept_job();
            return;
        }
        case 0x43:
            // Returns before storing anything, so a silent loader also counts no packets.
            if (loader_silent.load()) return;
            if (s == 0x01) {
                std::lock_guard<std::mutex> lock(mu_);
                fw_[ch & 1].insert(fw_[ch & 1].end(), f.payload(), f.payload() + f.len());
                fw_packets_[ch & 1]++;
            }
            // A start packet discards the image so far, so a repeated upload does not append to
            // the first one.
            if (s == 0x00) {
                std::lock_guard<std::mutex> lock(mu_);
                fw_[ch & 1].clear();
                fw_packets_[ch & 1] = 0;
            }
            answer({1});
            return;
        default:
            break;
    }
    // Comes before the split by channel because one self-test mode belongs to the heater board.
    if (g == 0x63 && on_self_test_frame(f)) return;
    if (ch == 1) {
        if (g == 0x64 && s == 0x01) {
            std::vector<uint8_t> p;
            put_f32(p, opts_.vat_temp);
            put_f32(p, 0.0f);
            put_f32(p, opts_.air_temp);
            answer(p);
        } else {
            answer();
        }
        return;
    }
    if (g == 0x50 && s == 0x00) {
        // The answer goes first; the status follows as report 0x51/0x00 with 16 state bytes and
        // seven floats from 20 to 26, 16 + 7 * 4 = 44 bytes in all.
        answer({1, 0, 0, 0});
        std::vector<uint8_t> st(16, 0);
        st[10] = limit_z0.load();
        st[11] = limit_z1.load();
        st[12] = limit_x0.load();
        st[13] = homed_ ? 1 : 0;
        for (int i = 0; i < 7; ++i) put_f32(st, 20.0f + float(i));
        later(d, 0, 0x51, 0x00, st);
    } else if (g == 0x50 && s == 0x01) {
        std::vector<uint8_t> p;
        put_u32(p, record_releases.load());
        put_u32(p, record_exposure_s.load());
        answer(p);
    } else if (g == 0x50 && s == 0x02) {
        answer();
        // A request without payload becomes 0xFF, which selects neither counter.
        uint8_t which = f.len() > 0 ? f.payload()[0] : 0xFF;
        if (which == 0) record_releases = 0;
        if (which == 1) record_exposure_s = 0;
    } else if (g == 0x71 && (s == 0x00 || s == 0x01)) {
        // The exposure settings are answered with the values taken (delay and time; power).
        answer(std::vector<uint8_t>(f.payload(), f.payload() + f.len()));
    } else if (g == 0x60 && s == 0x04) {
        answer({f.payload()[0], f.payload()[1], f.payload()[2]});
    } else if (on_leveling_frame(f)) {
        return;
    } else if (g == 0x51 && s == 0x03) {
        // Answered before the lock is taken, since sending needs mu_ itself. A non-zero first byte
        // keeps the job.
        answer();
        std::lock_guard<std::mutex> lock(mu_);
        if (f.len() < 1 || f.payload()[0] == 0) job_ = false;  // the program drops the job
        save_job_locked();
    } else if (g == 0x72 && s == 0x00) {
        // Must precede the new job: otherwise steps held from a paused print would go out as
        // reports of the new one.
        end_hold();
        {
            std::lock_guard<std::mutex> lock(mu_);
            job_ = true;
            job_told_ = job_done_ = 0;
            save_job_locked();
        }
        // The job is already stored here, so losing the ready answer still leaves a started job on
        // the board.
        if (drop_ready.load() > 0) {
            drop_ready--;
            return;
        }
        answer({1});
        later(d, 0, 0x72, 0x01, {});
    } else if (g == 0x72 && s == 0x03) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Taken once per finished layer: the time is zeroed afterwards, so a repeated layer
            // command adds no second gap.
            if (layer_done_us_ != 0) layer_gaps_.push_back(steady_us() - layer_done_us_);
            layer_done_us_ = 0;
            // Only the layer asked for; timed_work() makes it the finished layer when report 0x07
            // is processed. A power cut in between thus reports the layer before.
            if (f.len() >= 4) job_told_ = int(be32(f.payload()));
        }
        answer();
        // The command is acknowledged but no step is queued, so the layer also never counts as
        // finished.
        if (drop_layer_reports.load() > 0) {
            drop_layer_reports--;
            return;
        }
        bool drop_exposure = drop_exposure_done.load() > 0;
        if (drop_exposure) drop_exposure_done--;
        // Steps 0x04 to 0x07 fall due at one to four times the report delay: with 10 ms, at 10,
        // 20, 30 and 40 ms. Items due together go out in queue order, so 0xC0 follows 0x06.
        for (uint8_t step = 0x04; step <= 0x07; ++step) {
            if (step != 0x05 || !drop_exposure) later(d * (step - 3u), 0, 0x72, step, {});
            // The camera judges the exposure while it runs: after its start, before its end.
            int failure = step == 0x04 ? failure_at_exposure_.exchange(-1) : -1;
            // Fires once, since the exchange disarmed it. It shares the due time of step 0x04 but
            // is queued behind it, and so arrives after the exposure's start.
            if (failure >= 0) later(d, 0, 0x61, 0x05, {uint8_t(failure)});
            // The lifted platform passes the camera's position: a time-lapse frame.
            if (step == 0x06) later(d * 3u, 0, 0x72, 0xC0, {});
        }
    } else if (g == 0x72 && s == 0x08) {
        // Mode 2 pauses and any other mode resumes; an empty payload counts as mode 0.
        uint8_t mode = f.len() > 0 ? f.payload()[0] : 0;
        // A lost pause command has no effect at all: no answer, and the layer runs on.
        if (mode == 2 && drop_pause.load() > 0) {
            drop_pause--;
            return;
        }
        answer({mode});
        // Done before the next drop check: there the board really pauses and just its "paused"
        // report is missing.
        hold_layer(mode == 2);
        if (mode == 2 && drop_pause_done.load() > 0) {
            drop_pause_done--;
            return;
        }
        if (mode == 2) later(d, 0, 0x72, 0x09, {});
    } else if (g == 0x72 && s == 0x0A) {
        // The job is forgotten before the drop check, so a lost end report does not bring it back
        // after a reset.
        answer();
        end_hold();
        {
            std::lock_guard<std::mutex> lock(mu_);
            job_ = false;
            save_job_locked();
        }
        if (drop_end_report.load() > 0) {
            drop_end_report--;
            return;
        }
        later(d, 0, 0x72, 0x0B, {});
    } else {
        answer();
    }
}

// The one definition of what a pause holds, used by the sending, the deadline, the resume and the
// clearing, which must agree. The camera's failure report is not included and goes out even while
// paused.
bool BoardSim::is_layer_step(const Pending &p) {
    return p.ch == 0 && p.group == 0x72 && ((p.sub >= 0x04 && p.sub <= 0x07) || p.sub == 0xC0);
}

// A paused board holds the rest of its layer (exposure, lift, retract) and goes on where it
// stood on the resume.
void BoardSim::hold_layer(bool pause) {
    uint64_t now = steady_ms();
    if (pause) {
        // The exchange lets just the first of several pauses set the time, so a repeated pause
        // does not shorten the hold.
        if (!paused_.exchange(true)) paused_at_ = now;
        return;
    }
    // A resume without a pause must not shift anything.
    if (!paused_.exchange(false)) return;
    std::lock_guard<std::mutex> lock(mu_);
    // Moves each held step by the length of the pause: due at 1000, paused at 990 and resumed at
    // 1500, it becomes due at 1510.
    for (auto &p : pending_)
        if (is_layer_step(p)) p.due += now - paused_at_;
}

// A print that ends while paused (terminated, or replaced by a new job) ends its hold: its held
// layer never finishes, so none of that layer's reports come.
void BoardSim::end_hold() {
    // Takes mu_, so callers must not hold it. When the board is not paused, steps still queued are
    // left to go out.
    std::lock_guard<std::mutex> lock(mu_);
    if (!paused_.exchange(false)) return;
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), is_layer_step), pending_.end());
}

void BoardSim::report_kept_job() {
    int layer;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!job_ || job_reported_) return;
        // Marked under the same lock as the check, so the job is reported once per boot however
        // often the versions are asked for. The lock must end before later(), which takes it
        // again.
        job_reported_ = true;
        layer = job_done_;
    }
    later(uint64_t(opts_.report_ms), 0, 0x51, 0x02,
          {uint8_t(layer >> 24), uint8_t(layer >> 16), uint8_t(layer >> 8), uint8_t(layer)});
}

// Called after the frames of the same pass, with the time taken before them. The reset is handled
// first, so reports of the interrupted layer are gone before anything due is sent.
void BoardSim::timed_work(uint64_t now, bool reset_written) {
    if (reset_written && reset_line_low()) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            // The kept job survives a reset; only its report becomes due again. Reports that are
            // not layer steps also stay queued.
            job_reported_ = false;
            // A board that boots forgets the layer it was doing.
            for (size_t i = 0; i < pending_.size();)
                if (is_layer_step(pending_[i]))
                    pending_.erase(pending_.begin() + long(i));
                else
                    ++i;
            paused_ = false;
        }
        announce(0);
        if (opts_.heater_present) announce(1);
    }
    // Repeats the announcement on each channel every announce_ms until it is answered.
    for (int ch = 0; ch < 2; ++ch) {
        if (announced_[ch].load() || (ch == 1 && !opts_.heater_present)) continue;
        if (now - last_announce_[ch] >= uint64_t(opts_.announce_ms)) {
            last_announce_[ch] = now;
            emit(ch, 0x40, 0x00, 0x00, {});
        }
    }
    // Both channels share one timer, but a channel beats only after its announcement has been
    // answered.
    if (opts_.heartbeat_ms > 0 && now - last_heartbeat_ >= uint64_t(opts_.heartbeat_ms)) {
        last_heartbeat_ = now;
        if (announced_[0].load()) emit(0, 0x44, 0x00, 0x00, {});
        if (opts_.heater_present && announced_[1].load()) emit(1, 0x44, 0x00, 0x00, {});
    }
    // Due reports are moved out under the lock and sent after it, because emit() ends in
    // send_raw(), which locks mu_. Their queue order is kept.
    std::vector<Pending> due;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (size_t i = 0; i < pending_.size();) {
            if (pending_[i].due <= now && !(paused_.load() && is_layer_step(pending_[i]))) {
                due.push_back(std::move(pending_[i]));
                pending_.erase(pending_.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    for (auto &p : due) {
        bool layer_done = p.ch == 0 && p.group == 0x72 && p.sub == 0x07;
        // Height above home is z_ + offset_, so home is -offset_: with an offset of 0.5 the
        // position becomes -0.5. It is set before the frame goes out, so whoever has seen the
        // report reads the new position.
        if (p.ch == 0 && p.group == 0x70 && p.sub == 0x01) {
            // Homed once the report goes out: the plate rests at the bottom of its travel.
            std::lock_guard<std::mutex> lock(mu_);
            homed_ = true;
            z_ = -offset_;
        }
        emit(p.ch, p.group, p.sub, 0x00, std::move(p.payload));
        // The finished layer advances after sending, and does so even when emit() suppressed the
        // frame. The file is written only while a job is kept, as it may have ended meanwhile.
        if (layer_done) {
            std::lock_guard<std::mutex> lock(mu_);
            layer_done_us_ = steady_us();
            job_done_ = job_told_;
            if (job_) save_job_locked();
        }
    }
}

// Must mirror the conditions of timed_work(). If a held step counted here, its past due time would
// make run() spin without sleeping for the whole pause. UINT64_MAX means nothing is scheduled.
uint64_t BoardSim::next_due_ms() {
    uint64_t due = UINT64_MAX;
    for (int ch = 0; ch < 2; ++ch)
        if (!announced_[ch].load() && (ch == 0 || opts_.heater_present))
            due = std::min(due, last_announce_[ch] + uint64_t(opts_.announce_ms));
    if (opts_.heartbeat_ms > 0) due = std::min(due, last_heartbeat_ + uint64_t(opts_.heartbeat_ms));
    std::lock_guard<std::mutex> lock(mu_);
    for (const Pending &p : pending_)
        if (!(paused_.load() && is_layer_step(p))) due = std::min(due, p.due);
    return due;
}

// The board's thread: sleeps until input, a change of the reset line, a wake or the next due time,
// then cuts and handles whole frames and sends what is due.
void BoardSim::run() {
    std::vector<uint8_t> buf;
    uint8_t chunk[4096];
    // The reset line is read when it is written; where that cannot be watched (no inotify, no
    // line file yet), every 5 ms.
    const std::string reset_dir = opts_.root.empty() ? "" : opts_.root + "/sys/class/gpio/gpio43";
    // Without a root there is no line to watch, and true here avoids the 5 ms polling.
    bool reset_watched = reset_dir.empty() || wait_.watch(reset_dir);
    // Makes the first pass read the line once, so its level at the start is known.
    bool reset_written = true;
    while (!stop_.load()) {
        if (frozen_.load()) {
            // Nothing read, nothing due: asleep until thawed or stopped.
            wait_.wait(-1, SimWait::kNever);
            continue;
        }
        uint64_t due = next_due_ms();
        if (!reset_watched) due = std::min(due, steady_ms() + 5);
        int got =
            wait_.wait(master_, due == UINT64_MAX
                                    ? SimWait::kNever
                                    : SimWait::Clock::time_point(std::chrono::milliseconds(due)));
        if (got & SimWait::kInput) {
            ssize_t n = read(master_, chunk, sizeof chunk);
            // A read that finds nothing returns -1 on the non-blocking descriptor and adds
            // nothing.
            if (n > 0) buf.insert(buf.end(), chunk, chunk + n);
        }
        if (got & SimWait::kChanged) reset_written = true;
        // Tried again on each pass until the line's directory can be watched. The flag is set even
        // when the watch has just succeeded, so a write shortly before it is still noticed.
        if (!reset_watched) {
            reset_watched = wait_.watch(reset_dir);
            reset_written = true;
        }
        uint64_t now = steady_ms();
        size_t i = 0;
        // Needs at least 13 bytes, the size of a frame without payload. Bytes before a start mark
        // are skipped one at a time.
        while (i + 12 < buf.size()) {
            if (buf[i] != 0xEB || buf[i + 1] != 0x90) {
                ++i;
                continue;
            }
            size_t n = size_t(buf[i + 2] << 8 | buf[i + 3]);
            // Such a length is taken for a false start mark; moving on by one byte finds the next
            // real frame instead of waiting for up to 65535 bytes.
            if (n > 1024) {
                ++i;
                continue;
            }
            // The frame has not fully arrived; its bytes stay in `buf` until the next read
            // completes it.
            if (i + n + 13 > buf.size()) break;
            SimFrame f{now,
                       std::vector<uint8_t>(buf.begin() + long(i), buf.begin() + long(i + n + 13))};
            // Steps over the whole frame before the checksum is judged, so a damaged one is
            // dropped as a unit, neither recorded nor answered.
            i += n + 13;
            if (xor_sum(f.bytes.data(), n + 12) != f.bytes[n + 12]) continue;
            {
                // Recorded before it is handled, so a test that has seen the answer also finds the
                // request in received(). The lock ends before on_frame(), which takes it again.
                std::lock_guard<std::mutex> lock(mu_);
                rx_.push_back(f);
            }
            on_frame(f);
        }
        buf.erase(buf.begin(), buf.begin() + long(i));
        timed_work(now, reset_written);
        reset_written = false;
    }
}

// Returns false for a frame it does not know, which on_frame() then handles. Each branch changes
// the state under the lock and releases it before answering, since emit() and later() lock mu_
// themselves.
bool BoardSim::on_leveling_frame(const SimFrame &f) {
    uint8_t g = f.group(), s = f.sub();
    auto answer = [&](std::vector<uint8_t> payload = {}) {
        emit(0, g, s, 0xFF, std::move(payload));
    };
    uint64_t d = uint64_t(opts_.report_ms);
    std::unique_lock<std::mutex> lock(mu_);
    // A copy, because the branches read it after unlocking, when another thread may already have
    // set a new script.
    BoardLevelingScript sc = script_;
    uint64_t verdict = uint64_t(sc.verdict_ms > 0 ? sc.verdict_ms : 0);
    // A float the payload is too short for reads as 0.
    auto arg = [&](int i) { return f.len() >= 4 * (i + 1) ? get_f32(f.payload() + 4 * i) : 0.0f; };
    auto clamp_z = [&](float z) {
        // Keeps the height above home within 0 to 314 mm: with an offset of 0.5 the position may
        // run from -0.5 to 313.5.
        float lo = -offset_, hi = kZTravel - offset_;
        return z < lo ? lo : z > hi ? hi : z;
    };
    // A move or homing starts once the plate has come to rest from a stop on its way.
    auto after_rest = [&](uint64_t delay) {
        // Adds what is left of a pending stop to the delay: with the stop due in 300 ms and a
        // delay of 50, the result is 350. The caller must hold mu_.
        uint64_t now = steady_ms(), rest = now;
        for (const Pending &p : pending_)
            if (p.ch == 0 && p.group == 0x70 && p.sub == 0x07 && p.due > rest) rest = p.due;
        return rest - now + delay;
    };
    if (g == 0x70 && s == 0x00) {
        // The board counts as not homed until the homing report goes out, so a homing that is
        // stopped or never ends leaves it that way.
        if (f.len() >= 1 && f.payload()[0] == 1) homed_ = false;
        const uint64_t done = after_rest(sc.home_ms < 0 ? d : uint64_t(sc.home_ms));
        lock.unlock();
        answer({1, 0, 0});
        if (sc.home_ms == -1) return true;  // never done
        later(done, 0, 0x70, 0x01, {2, 0, 0});
        return true;
    }
    if (g == 0x70 && s == 0x07) {
        // A stop ends every move under way where the plate stands: no end report comes for them.
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [](const Pending &p) {
                                          return p.ch == 0 && p.group == 0x70 &&
                                                 (p.sub == 0x01 || p.sub == 0x03);
                                      }),
                       pending_.end());
        lock.unlock();
        // The plate comes to rest before the board reports the stop.
        if (sc.stop_ms > 0)
            later(uint64_t(sc.stop_ms), 0, 0x70, 0x07, {});
        else
            emit(0, 0x70, 0x07, 0x00, {});
        return true;
    }
    if (g == 0x70 && (s == 0x02 || s == 0x12 || s == 0x13)) {
        float z = arg(0);
        // Sub 0x13 gives the target, the other two a distance: from 10, -2.5 leads to 7.5. The
        // model takes the new position at once, while the end report comes later. Infinite or NaN
        // values leave it unchanged.
        if (std::isfinite(z)) z_ = clamp_z(s == 0x13 ? z : z_ + z);
        const uint64_t done = after_rest(d);
        lock.unlock();
        answer({1, 0, 0});
        later(done, 0, 0x70, 0x03, {2, 0, 0});
        return true;
    }
    if (g == 0x70 && s == 0x04) {
        int which = f.len() >= 1 ? f.payload()[0] : 0;
        // Only result 1 changes the model; other results are merely answered, and a negative one
        // sends nothing.
        if (sc.set_zero_result == 1) {
            // The new zero is where the plate stands: its height above home becomes the offset
            // (the levelling wizard's set zero puts it back at home).
            float height = z_ + offset_;
            // Either way the plate keeps its height. At position 2 with offset 0.5 the height is
            // 2.5: normally the offset becomes 2.5 and the position 0, while selector 2 gives
            // offset 0 and position 2.5.
            offset_ = which == 2 ? 0.0f : height;
            z_ = height - offset_;
        }
        lock.unlock();
        if (sc.set_zero_result >= 0) answer({uint8_t(sc.set_zero_result)});
        return true;
    }
    if (g == 0x70 && (s == 0x80 || s == 0x81)) {
        std::vector<uint8_t> p;
        // Sub 0x81 reads the offset; 0x80 reads the position, where a scripted value overrides the
        // model.
        put_f32(p, s == 0x81 ? offset_ : sc.position_fixed ? sc.position : z_);
        lock.unlock();
        answer(p);
        return true;
    }
    if (g == 0x62 && s == 0x01) {
        std::vector<uint8_t> p;
        if (!script_.pressure.empty()) {
            // Each read takes the next row and the last one repeats: three rows are read as 1, 2,
            // 3, 3, 3.
            size_t row = pressure_row_ < script_.pressure.size() ? pressure_row_
                                                                 : script_.pressure.size() - 1;
            for (float v : script_.pressure[row]) put_f32(p, v);
            if (pressure_row_ + 1 < script_.pressure.size()) ++pressure_row_;
        }
        // Counts the request even when no rows are scripted and it stays unanswered.
        ++pressure_reads_;
        lock.unlock();
        if (!p.empty()) answer(p);
        return true;
    }
    if (g == 0x61 && s == 0x06) {
        bool on = f.len() >= 1 && f.payload()[0] == 1;
        lock.unlock();
        answer();
        if (!on || sc.auto_leveling == BoardLevelingScript::AUTO_NONE) return true;
        // Reports 2 first and the verdict later: with a report delay of 10 and a verdict time of
        // 200, at 10 and 210 ms. The detecting script stops after the first report.
        later(d, 0, 0x61, 0x07, {2});
        if (sc.auto_leveling == BoardLevelingScript::AUTO_GOOD)
            later(d + verdict, 0, 0x61, 0x07, {1});
        else if (sc.auto_leveling == BoardLevelingScript::AUTO_BAD)
            later(d + verdict, 0, 0x61, 0x07, {0});
        return true;
    }
    if (g == 0x61 && s == 0x08) {
        lock.unlock();
        answer();
        if (sc.detect == BoardLevelingScript::DETECT_NONE) return true;
        // The verdict's wait starts at the first report: with delays of 10, 100 and 50, the
        // reports come at 110 and 160 ms.
        const uint64_t lowered = d + uint64_t(sc.detecting_ms);
        later(lowered, 0, 0x61, 0x09, {2, 0, 0, 0, 0, 0});
        if (sc.detect == BoardLevelingScript::DETECT_ZONES)
            later(lowered + verdict, 0, 0x61, 0x09,
                  {1, 0, sc.zones[0], sc.zones[1], sc.zones[2], sc.zones[3]});
        else if (sc.detect == BoardLevelingScript::DETECT_NO_PLATE)
            later(lowered + verdict, 0, 0x61, 0x09, {3, 0, 0, 0, 0, 0});
        return true;
    }
    return false;
}

BoardLevelingScript BoardSim::leveling_script() {
    std::lock_guard<std::mutex> lock(mu_);
    return script_;
}

void BoardSim::set_leveling_script(const BoardLevelingScript &s) {
    std::lock_guard<std::mutex> lock(mu_);
    script_ = s;
    // The rows start over with each script stored, and so after every control() line that changes
    // one, whatever it set.
    pressure_row_ = 0;
}

// True while the report of a homing, a move or a stop is still queued, so a homing scripted never
// to end does not count.
bool BoardSim::moving() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::any_of(pending_.begin(), pending_.end(), [](const Pending &p) {
        return p.ch == 0 && p.group == 0x70 && (p.sub == 0x01 || p.sub == 0x03 || p.sub == 0x07);
    });
}

float BoardSim::z_position() {
    std::lock_guard<std::mutex> lock(mu_);
    return z_;
}

float BoardSim::z_offset() {
    std::lock_guard<std::mutex> lock(mu_);
    return offset_;
}

int BoardSim::pressure_reads() {
    std::lock_guard<std::mutex> lock(mu_);
    return pressure_reads_;
}

void BoardSim::set_self_test_answer(int mode, std::vector<uint8_t> bytes) {
    // Even modes 0 to 12 map to slots 0 to 6; others are ignored, which keeps the index in range.
    if (mode < 0 || mode > 12 || mode % 2 != 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    self_test_[size_t(mode / 2)] = std::move(bytes);
}

// A self-test command (63, even mode, payload on/off) is acknowledged; "on" is followed by the
// mode's report (63, mode + 1) after the report delay, from the board that got the command.
bool BoardSim::on_self_test_frame(const SimFrame &f) {
    int ch = f.channel();
    uint8_t mode = f.sub();
    // Mode 6 belongs to the heater channel and the other even modes to the main one. A mismatch
    // returns false, and on_frame() gives a plain answer without a report.
    if (mode % 2 != 0 || mode > 12 || (ch == 1) != (mode == 6)) return false;
    emit(ch, 0x63, mode, 0xFF, {});
    if (f.len() < 1 || f.payload()[0] != 1) return true;
    std::vector<uint8_t> report;
    {
        std::lock_guard<std::mutex> lock(mu_);
        report = self_test_[mode / 2];
    }
    // An empty entry means the board acknowledges the test but never reports its result.
    if (!report.empty()) later(uint64_t(opts_.report_ms), ch, 0x63, uint8_t(mode + 1), report);
    return true;
}

bool BoardSim::self_test_control(const std::string &name, const std::string &value) {
    if (name == "limit") {
        std::array<int, 4> v{};
        std::stringstream in(value);
        std::string part;
        int n = 0;
        // Reads up to four items so that a surplus one shows: "1,0,1" ends with n at 3, "1,0,1,0"
        // with 4 and is refused. The switches are set only after all values have parsed.
        while (n < 4 && std::getline(in, part, ','))
            if (!parse_int(part, &v[size_t(n++)])) return false;
        if (n != 3) return false;
        limit_z0 = uint8_t(v[0]);
        limit_z1 = uint8_t(v[1]);
        limit_x0 = uint8_t(v[2]);
        return true;
    }
    size_t colon = value.find(':');
    int mode;
    // The form is MODE:BYTES, so "6:1,0" sets the bytes 01 00 for mode 6, and "6:none" removes
    // that mode's report.
    if (colon == std::string::npos || !parse_int(value.substr(0, colon), &mode) || mode < 0 ||
        mode > 12 || mode % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    std::string rest = value.substr(colon + 1);
    if (rest != "none") {
        std::stringstream in(rest);
        std::string part;
        while (std::getline(in, part, ',')) {
            int b;
            if (!parse_int(part, &b) || b < 0 || b > 255) return false;
            bytes.push_back(uint8_t(b));
        }
        if (bytes.empty()) return false;
    }
    set_self_test_answer(mode, std::move(bytes));
    return true;
}

// Queued with no delay instead of sent directly, so the frame leaves from the simulator's thread.
// The flags go high byte first: 0x2 becomes 00 00 00 02.
void BoardSim::report_error(uint32_t flags) {
    later(0, 0, 0x51, 0x01,
          {uint8_t(flags >> 24), uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)});
}

void BoardSim::report_foreign_object(uint8_t value) {
    later(0, 0, 0x61, 0x03, {value});
}

// Armed for one exposure: the next layer command whose reports are not dropped takes the value and
// puts back -1, which means none.
void BoardSim::report_failure_at_next_exposure(uint8_t value) {
    failure_at_exposure_ = value;
}

bool BoardSim::report_control(const std::string &name, const std::string &value) {
    if (name == "board-error") {
        static const struct {
            const char *word;
            uint32_t flags;
        } kWords[] = {{"pressure-sensor", 0x1}, {"over-pressure", 0x2}, {"motor", 0x4}};
        for (const auto &w : kWords)
            if (value == w.word) {
                report_error(w.flags);
                return true;
            }
        char *end = nullptr;
        unsigned long flags = strtoul(value.c_str(), &end, 0);
        // strtoul accepts a minus sign and wraps the value, hence the explicit test. Base 0 lets
        // "16" and "0x10" mean the same.
        if (value.empty() || *end != '\0' || value[0] == '-' || flags > 0xFFFFFFFFul) return false;
        report_error(uint32_t(flags));
        return true;
    }
    int v;
    if (!parse_int(value, &v) || v < 0 || v > 255) return false;
    // Any name other than foreign-object is taken as the failure report; control() passes no
    // others here.
    if (name == "foreign-object")
        report_foreign_object(uint8_t(v));
    else
        report_failure_at_next_exposure(uint8_t(v));
    return true;
}

// Takes one NAME=VALUE line, split at the first '='. A bad value is printed and refused; an
// unknown name is refused without a message.
bool BoardSim::control(const std::string &line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "board-error" || name == "foreign-object" || name == "failure-risk") {
        if (report_control(name, value)) return true;
        fprintf(stderr, "board-sim: bad value in %s\n", line.c_str());
        return false;
    }
    if (name == "selftest" || name == "limit") {
        if (self_test_control(name, value)) return true;
        fprintf(stderr, "board-sim: bad value in %s\n", line.c_str());
        return false;
    }
    // The branches below edit this copy, which is stored only when the value was good, so a
    // half-parsed line leaves the script as it was.
    BoardLevelingScript s = leveling_script();
    bool ok = true;
    if (name == "home-ms") {
        int ms;
        ok = parse_int(value, &ms);
        // Any negative number becomes -1, the value on_leveling_frame() tests for a homing that
        // never ends.
        if (ok) s.home_ms = ms < 0 ? -1 : ms;
    } else if (name == "home") {
        // A homing left waiting (home-ms=-1) ends now, as after its delay.
        ok = value == "done";
        // Goes through the queue so that timed_work() also sets the homed state and position.
        if (ok) later(0, 0, 0x70, 0x01, {2, 0, 0});
    } else if (name == "position") {
        s.position_fixed = value != "model";
        ok = !s.position_fixed || parse_float(value, &s.position);
    } else if (name == "limit-z") {
        int pressed;
        ok = parse_int(value, &pressed) && (pressed == 0 || pressed == 1);
        if (ok) limit_z0 = pressed == 1;
    } else if (name == "zoffset") {
        float mm;
        ok = parse_float(value, &mm);
        if (ok) {
            // Changes the board's state directly, not the script, and so needs the lock. The
            // position is left as it is, which shifts the height above home.
            std::lock_guard<std::mutex> lock(mu_);
            offset_ = mm;
        }
    } else if (name == "stop-ms") {
        ok = parse_int(value, &s.stop_ms) && s.stop_ms >= 0;
    } else if (name == "set-zero") {
        // The comma expression stores -1, meaning no answer, and yields true for `ok`.
        ok = value == "none" ? (s.set_zero_result = -1, true)
                             : parse_int(value, &s.set_zero_result) && s.set_zero_result >= 0 &&
                                   s.set_zero_result <= 255;
    } else if (name == "pressure") {
        s.pressure.clear();
        std::stringstream in(value);
        std::string row;
        // Rows are separated by semicolons, so "1,2,3,4;5,6,7,8" gives two readings. The first bad
        // row ends the loop.
        while (ok && std::getline(in, row, ';')) {
            std::array<float, 4> r{};
            ok = parse_four(row, &r, parse_float);
            s.pressure.push_back(r);
        }
        ok = ok && !s.pressure.empty();
    } else if (name == "auto-leveling") {
        using A = BoardLevelingScript;
        if (value == "good")
            s.auto_leveling = A::AUTO_GOOD;
        else if (value == "bad")
            s.auto_leveling = A::AUTO_BAD;
        else if (value == "detecting")
            s.auto_leveling = A::AUTO_DETECTING;
        else if (value == "none")
            s.auto_leveling = A::AUTO_NONE;
        else
            ok = false;
    } else if (name == "detect") {
        using A = BoardLevelingScript;
        if (value == "noplate") {
            s.detect = A::DETECT_NO_PLATE;
        } else if (value == "detecting") {
            s.detect = A::DETECT_DETECTING;
        } else if (value == "none") {
            s.detect = A::DETECT_NONE;
        } else {
            // Anything but the three words must be four zone bytes, such as "1,0,1,1", each from 0
            // to 255.
            s.detect = A::DETECT_ZONES;
            ok = parse_four(value, &s.zones, [](const std::string &t, uint8_t *z) {
                int v;
                if (!parse_int(t, &v) || v < 0 || v > 255) return false;
                *z = uint8_t(v);
                return true;
            });
        }
    } else if (name == "leveling-ms") {
        int ms;
        ok = parse_int(value, &ms) && ms >= 0;
        if (ok) s.verdict_ms = ms;
    } else if (name == "detect-ms") {
        int ms;
        ok = parse_int(value, &ms) && ms >= 0;
        if (ok) s.detecting_ms = ms;
    } else {
        return false;
    }
    if (!ok) {
        fprintf(stderr, "board-sim: bad value in %s\n", line.c_str());
        return false;
    }
    set_leveling_script(s);
    return true;
}
