// Simulated FPGA: commands and image frames from the SPI socket, lines through the GPIO
// files. Images are decoded as the blocks arrive and painted into a 16x16-cell gray map;
// a completed image is never changed again, so the PNG writers share it without a copy.
#include "lib/fpga_sim.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "lib/frame_socket.h"
#include "lib/gpio_files.h"
#include "lib/sim_wait.h"

namespace {

// Turns SPI transfers and GPIO levels into decoded images, and drives the BUSY, ERROR and TE_OK
// lines in return. transfer() takes each SPI frame: F2 00 opens an image, the following blocks
// feed its Decoder, and a high chip select or the next command closes it. The line thread sleeps
// in line_loop() and runs poll_lines(), which follows reset and chip select, ends BUSY pulses and
// then writes pending PNGs without the state lock. mu_ guards the shared state; write_mu_ is taken
// before it, and freeze_mu_ is released before it. A closed image moves from cur_ to last_, and is
// shared with last_lit_ if any run was lit.
constexpr int kTeOk = 12, kError = 14, kBusy = 87, kCs = 88, kReset = 89;
constexpr uint32_t kCell = 16;
// Rounded up so that a partial cell at the edge counts: 15104 pixels give exactly 944 cells, 6230
// lines give 390, the last row of cells covering just 6 lines.
constexpr uint32_t kCellsX = (FpgaSim::kLinePixels + kCell - 1) / kCell;
constexpr uint32_t kCellsY = (FpgaSim::kLines + kCell - 1) / kCell;
constexpr uint64_t kTeokSettleUs = 50000;
// After the chip select closes a frame, BUSY stays up while the FPGA takes it: long enough for
// a host that polls the line every millisecond to see the pulse.
constexpr uint64_t kFrameTakeUs = 5000;
// The line poll where the program's writes cannot be watched, and TE_OK's flicker.
constexpr uint64_t kLinePollUs = 200;
// BUSY pulses up to this long are ended by the socket's thread right after its answer.
constexpr uint64_t kShortPulseUs = 100;

// "layer_" digits ".png": the names set_layers_dir() writes, and so may remove.
bool is_layer_png_name(const std::string &name) {
    const std::string head = "layer_", tail = ".png";
    // The <= demands at least one digit: "layer_.png" has exactly head plus tail and is refused
    // here, since all_of over an empty range would accept it.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(name.begin() + long(head.size()), name.end() - long(tail.size()),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Steady time, so pulse ends and the TE_OK delay don't shift when the system clock is set.
uint64_t now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace

// Streaming decoder of one image frame; a record may straddle two transfers.
struct FpgaSim::Decoder {
    FpgaImageStats stats;
    std::vector<uint8_t> records;
    // Sum of gray per cell, not an average; decoder_gray() divides by the covered area later.
    std::vector<uint64_t> cells = std::vector<uint64_t>(size_t(kCellsX) * kCellsY, 0);
    uint8_t carry[8];
    size_t carry_len = 0;
    // Level of the previous record, kept across blocks because difference records build on it; it
    // starts at 0 in each frame.
    uint8_t gray = 0;
    // Pixel position counted through the whole image, line after line.
    uint64_t pos = 0;
    uint64_t last_us = 0;  // arrival of the last transfer of the frame

    // Length of a record from its lead byte alone, so a split record's size is known from its
    // first byte. The top two bits pick the form: 0x90 takes 2 bytes, 0x80 takes 1, 0x70 takes 2 +
    // 3 = 5, and 0xC0 takes 1.
    static size_t record_size(uint8_t lead) {
        uint32_t n = (lead >> 4) & 3;
        switch (lead >> 6) {
            case 2:
                return (lead & 0x10) ? 2 : 1;
            case 1:
                return 2 + n;
            default:
                return 1 + n;
        }
    }

    void paint(uint8_t g, uint64_t len) {
        while (len > 0 && g != 0) {
            uint64_t y = pos / kLinePixels;
            uint32_t x = uint32_t(pos % kLinePixels);
            uint64_t n = std::min<uint64_t>(len, kLinePixels - x);
            if (y >= kLines) break;
            uint64_t *row = &cells[size_t(y / kCell) * kCellsX];
            for (uint32_t px = x; px < x + n;) {
                uint32_t c = px / kCell;
                uint32_t end = std::min<uint32_t>(uint32_t(x + n), (c + 1) * kCell);
                row[c] += uint64_t(g) * (end - px);
                px = end;
            }
            pos += n;
            len -= n;
        }
        // Black runs and runs below the last line add nothing to the cells but must still move the
        // position, or later runs would land in the wrong place.
        pos += len;
    }

    void record(const uint8_t *p, size_t size) {
        uint8_t lead = p[0];
        uint32_t nib = lead & 0x0F;
        uint64_t len = 0;
        auto be = [&](const uint8_t *q, size_t n) {
            uint64_t v = 0;
            for (size_t i = 0; i < n; ++i) v = v << 8 | q[i];
            return v;
        };
        // Difference form: 0x95 0x0A raises the gray by 5, modulo 256, for 10 pixels. Absolute
        // form: 0x53 0x80 0x02 sets gray 0x80 for 3 + 2 * 16 = 35 pixels. Black or white form:
        // 0xD1 0x02 gives 1 + 2 * 16 = 33 white pixels.
        switch (lead >> 6) {
            case 2:
                gray = uint8_t((lead & 0x20) ? gray - nib : gray + nib);
                len = size == 2 ? p[1] : 1;
                break;
            case 1:
                gray = p[1];
                len = nib | be(p + 2, size - 2) << 4;
                break;
            default:
                gray = (lead >> 6) == 3 ? 255 : 0;
                len = nib | be(p + 1, size - 1) << 4;
        }
        stats.records++;
        stats.pixels += len;
        if (gray != 0) stats.lit_pixels += len;
        stats.pixel_sum += uint64_t(gray) * len;
        // A lone zero byte is a black run of length 0. It isn't kept, but it still sets the gray
        // to 0, so a difference record after it counts from black.
        if (!(size == 1 && lead == 0)) records.insert(records.end(), p, p + size);
        paint(gray, len);
    }

    // Completes the record left over from the previous block, then decodes whole records in place.
    // If a block ends after 2 bytes of a 5-byte record, those wait in carry and the next block
    // supplies the other 3.
    void feed(std::span<const uint8_t> data) {
        stats.bytes += data.size();
        stats.blocks++;
        size_t i = 0;
        // A record is at most 5 bytes, so the carry never fills; the bound says so to gcc -O3.
        while (carry_len > 0 && carry_len < sizeof carry && i < data.size()) {
            carry[carry_len++] = data[i++];
            if (carry_len == record_size(carry[0])) {
                record(carry, carry_len);
                carry_len = 0;
            }
        }
        while (i < data.size()) {
            size_t size = record_size(data[i]);
            if (i + size > data.size()) {
                carry_len = data.size() - i;
                memcpy(carry, &data[i], carry_len);
                break;
            }
            record(&data[i], size);
            i += size;
        }
    }
};

// The waiter is made here rather than in start() because transfer() and set_faults() may wake it
// without start() having run.
FpgaSim::FpgaSim(std::string root) : root_(std::move(root)), wait_(std::make_unique<SimWait>()) {
    for (auto &code : zone_ms_)
        for (int &ms : code) ms = -1;
}

FpgaSim::~FpgaSim() {
    // The threads use the line descriptors, so they are stopped before those are closed.
    stop();
    for (int &fd : line_fds_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// Sets the idle levels first, while no thread of this object runs yet, which is why the lines can
// be set without mu_ here. If the socket fails to start, the line thread isn't started either.
int FpgaSim::start() {
    set_line(kError, 1);
    set_line(kTeOk, 1);
    set_line(kBusy, 0);
    socket_ = std::make_unique<FrameSocket>(
        root_ + "/dev/spidev0.0", [this](std::span<const uint8_t> tx) { return transfer(tx); });
    socket_->set_after_answer([this] { end_short_pulse(); });
    if (socket_->start() != 0) return -1;
    running_ = true;
    line_thread_ = std::thread([this] { line_loop(); });
    return 0;
}

void FpgaSim::set_frozen(bool frozen) {
    {
        std::lock_guard lock(freeze_mu_);
        frozen_ = frozen;
    }
    freeze_cv_.notify_all();
}

// Thaws first, since a transfer held in the freeze wait would keep the socket's thread busy. The
// exchange lets a second call skip the join, and the PNGs come last to catch frames closed during
// the shutdown.
void FpgaSim::stop() {
    set_frozen(false);
    if (running_.exchange(false) && line_thread_.joinable()) {
        wait_->wake();
        line_thread_.join();
    }
    if (socket_) socket_->stop();
    write_pending_layers();
}

// Opens a line's file on first use and tries again at the next call if that failed. The table has
// no lock of its own, so once threads run the callers must hold mu_. A line outside the five gives
// -1.
int FpgaSim::line_fd(int line) {
    static constexpr int kKept[5] = {kTeOk, kError, kBusy, kCs, kReset};
    for (int i = 0; i < 5; ++i) {
        if (kKept[i] != line) continue;
        if (line_fds_[i] < 0) line_fds_[i] = gpio_file_open(root_, line);
        return line_fds_[i];
    }
    return -1;
}

void FpgaSim::set_line(int line, int value) {
    const int fd = line_fd(line);
    // Falls back to opening the file by path when the kept descriptor is missing or the write
    // fails.
    if (fd < 0 || gpio_fd_set_input(fd, value) != 0) gpio_file_set_input(root_, line, value);
}

int FpgaSim::read_output(int line) {
    const int fd = line_fd(line);
    const int v = fd >= 0 ? gpio_fd_read_output(fd) : -1;
    return v >= 0 ? v : gpio_file_read_output(root_, line);
}

std::vector<uint8_t> FpgaSim::transfer(std::span<const uint8_t> tx) {
    {
        // The freeze wait is over before mu_ is taken, so a frozen transfer blocks just its caller
        // while the getters and the line thread carry on.
        std::unique_lock lock(freeze_mu_);
        freeze_cv_.wait(lock, [this] { return !frozen_; });
    }
    std::vector<uint8_t> rx(tx.size(), 0);
    std::lock_guard lock(mu_);
    // Without a chip select reading exactly 0, or during reset, the transfer is ignored and
    // answered with zeros.
    if (in_reset_ || read_output(kCs) != 0) return rx;
    if (in_image_) {
        // Commands are short frames; anything else inside an open frame is image data.
        bool command = (tx.size() == 2 && tx[0] == 0xF2 && tx[1] == 0) ||
                       (tx.size() == 4 && tx[0] == 0xF1) ||
                       (tx.size() == 5 && tx[0] == 0xF3 && tx[1] == 0);
        if (!command) {
            image_block(tx);
            return rx;
        }
        // The next command can arrive before the line thread has seen the chip select rise;
        // closing here keeps the two frames apart.
        close_image_locked();
    }
    handle_command(tx, rx);
    return rx;
}

// Needs mu_ held and rx zeroed to the length of tx. The version goes out in the last two bytes of
// the same transfer, as SPI sends and receives at once.
void FpgaSim::handle_command(std::span<const uint8_t> tx, std::vector<uint8_t> &rx) {
    if (tx.size() == 4 && tx[0] == 0xF1) {
        version_queries_++;
        rx[2] = version_[0];
        rx[3] = version_[1];
    } else if (tx.size() == 2 && tx[0] == 0xF2 && tx[1] == 0) {
        in_image_ = true;
        cur_ = std::make_unique<Decoder>();
    } else if (tx.size() == 5 && tx[0] == 0xF3 && tx[1] == 0) {
        uint8_t z = tx[2];
        if (z == 1 && tx[3] == 0) {
            flash_released_ = tx[4] == 1;
        } else {
            // For example, z = 70 gives code 70 / 32 - 1 = 1 and index 70 % 32 - 3 = 3, and the
            // bytes 01 F4 store 500 ms there. Values outside the 4x8 table are dropped.
            int code = z / 32 - 1, index = z % 32 - 3;
            if (code >= 0 && code < 4 && index >= 0 && index < 8)
                zone_ms_[code][index] = tx[3] << 8 | tx[4];
        }
    }
}

void FpgaSim::image_block(std::span<const uint8_t> tx) {
    cur_->feed(tx);
    cur_->last_us = now_us();
    // BUSY goes up before transfer() returns, so a host that has its answer already finds the line
    // high.
    busy_ = 1;
    set_line(kBusy, 1);
    busy_until_us_ = now_us() + busy_pulse_us_;
    // A short pulse is ended by the socket's thread after its answer: waking the line thread
    // for it would cost a switch per block and contend for the lock.
    if (busy_pulse_us_ > kShortPulseUs) wait_->wake();
    // ERROR then stays low across frames until a reset is released or set_faults() turns this
    // fault off.
    if (faults_.error_low_after_blocks > 0 &&
        int(cur_->stats.blocks) >= faults_.error_low_after_blocks) {
        error_ = 0;
        set_line(kError, 0);
    }
}

// Needs mu_ held. Both transfer() and the line poll may try to close the same frame; in_image_
// makes the later attempt do nothing, so it is counted once.
void FpgaSim::close_image_locked() {
    if (!in_image_) return;
    in_image_ = false;
    images_++;
    busy_ = 1;
    set_line(kBusy, 1);
    busy_until_us_ = now_us() + kFrameTakeUs;
    wait_->wake();
    last_ = std::move(cur_);
    const FpgaImageStats &st = last_->stats;
    constexpr uint64_t kAll = uint64_t(kLinePixels) * kLines;
    // WHITE needs every pixel covered exactly once in count and a sum only full gray can reach. A
    // frame without any data counts as BLACK.
    FpgaPattern::Kind kind = st.lit_pixels == 0                                ? FpgaPattern::BLACK
                             : st.pixels == kAll && st.pixel_sum == 255 * kAll ? FpgaPattern::WHITE
                                                                               : FpgaPattern::IMAGE;
    // A frame closed without a single block has no arrival time, so its closing time is used.
    patterns_.push_back({last_->last_us ? last_->last_us : now_us(), kind});
    if (st.lit_pixels == 0) return;  // a blank: what it shows is nothing to see
    lit_images_++;
    last_lit_ = last_;
    if (layers_dir_.empty()) return;
    char name[32];
    snprintf(name, sizeof name, "/layer_%04u.png", ++layer_files_);
    // Only queued, because PNG encoding under mu_ would hold up transfers. The shared pointer
    // keeps the image alive after newer ones replace it.
    pending_.push_back({layers_dir_ + name, last_lit_});
}

void FpgaSim::poll_lines() {
    {
        // Released before the PNGs are written: write_pending_layers() locks mu_ itself, and a
        // std::mutex can't be locked twice by one thread.
        std::lock_guard lock(mu_);
        poll_lines_locked();
    }
    write_pending_layers();
}

void FpgaSim::poll_lines_locked() {
    uint64_t now = now_us();
    int reset = read_output(kReset);
    // Acts on changes only, with in_reset_ as the last known level; a read that gives neither 0
    // nor 1 changes nothing.
    if (reset == 0 && !in_reset_) {
        in_reset_ = true;
        resets_++;
        // A reset reloads the FPGA from its configuration flash: it takes the flash back.
        flash_released_ = false;
        // The open frame is dropped uncounted. This comes before the chip select check below,
        // which would otherwise close it as a completed image.
        in_image_ = false;
        cur_.reset();
        busy_ = 0;
        set_line(kBusy, 0);
        teok_ = 0;
        set_line(kTeOk, 0);
    } else if (reset == 1 && in_reset_) {
        in_reset_ = false;
        error_ = 1;
        set_line(kError, 1);
        // TE_OK stays low for another 50 ms after the reset is released.
        teok_high_at_us_ = now + kTeokSettleUs;
    }
    if (in_image_ && read_output(kCs) == 1) close_image_locked();
    if (busy_ && !faults_.busy_stuck && now >= busy_until_us_) {
        busy_ = 0;
        set_line(kBusy, 0);
    }
    // TE_OK is held low for as long as reset is.
    if (in_reset_) return;
    int want = faults_.teok_low ? 0 : (teok_high_at_us_ > now ? 0 : 1);
    if (faults_.teok_toggling) {
        // Brief highs inside long lows: never 250 ms steady, but seen as toggling.
        set_line(kTeOk, 1);
        set_line(kTeOk, 0);
        teok_ = 0;
    } else if (want != teok_) {
        teok_ = want;
        set_line(kTeOk, want);
    }
}

void FpgaSim::end_short_pulse() {
    uint64_t until;
    {
        std::lock_guard lock(mu_);
        // Pulses with more than 100 us left, such as the 5 ms after a closed frame, are left to
        // the line thread.
        if (!busy_ || faults_.busy_stuck || busy_until_us_ > now_us() + kShortPulseUs) return;
        until = busy_until_us_;
    }
    // A short pulse ends on this thread, which has nothing to do until the host's next frame:
    // waking the line thread for it would cost more than the pulse itself.
    while (now_us() < until) {
    }
    std::lock_guard lock(mu_);
    // Checked again because mu_ was free during the spin: a reset may have ended the pulse, or a
    // new block may have extended it.
    if (busy_ && !faults_.busy_stuck && now_us() >= busy_until_us_) {
        busy_ = 0;
        set_line(kBusy, 0);
    }
}

// Sleeps until the earliest change due, computed after each poll. If either line can't be watched,
// it polls every 200 us instead.
void FpgaSim::line_loop() {
    const bool watched = wait_->watch(root_ + "/sys/class/gpio/gpio" + std::to_string(kCs)) &&
                         wait_->watch(root_ + "/sys/class/gpio/gpio" + std::to_string(kReset));
    while (running_) {
        poll_lines();
        // At the end of a BUSY pulse to the microsecond: a host that looks at BUSY every few
        // microseconds must not wait on this thread.
        uint64_t wake = UINT64_MAX;
        {
            std::lock_guard lock(mu_);
            const uint64_t now = now_us();
            if (!watched || faults_.teok_toggling) wake = now + kLinePollUs;
            if (busy_ && !faults_.busy_stuck) wake = std::min(wake, busy_until_us_);
            // During reset this time is skipped, as the release sets a new one.
            if (!in_reset_ && teok_high_at_us_ > now) wake = std::min(wake, teok_high_at_us_);
        }
        wait_->wait(-1, wake == UINT64_MAX
                            ? SimWait::kNever
                            : SimWait::Clock::time_point(std::chrono::microseconds(wake)));
    }
}

void FpgaSim::set_version(uint8_t hi, uint8_t lo) {
    std::lock_guard lock(mu_);
    version_[0] = hi;
    version_[1] = lo;
}

void FpgaSim::set_faults(const FpgaFaults &f) {
    std::lock_guard lock(mu_);
    faults_ = f;
    // A stuck BUSY shows at once, without waiting for a block. When the fault is cleared, the next
    // poll drops the line if its pulse time has passed.
    if (f.busy_stuck) {
        busy_ = 1;
        set_line(kBusy, 1);
    }
    if (f.teok_low || f.teok_toggling) {
        teok_ = 0;
        set_line(kTeOk, 0);
    }
    // Turning the fault off raises ERROR again without a reset.
    if (f.error_low_after_blocks == 0 && error_ == 0) {
        error_ = 1;
        set_line(kError, 1);
    }
    wait_->wake();  // TE_OK and BUSY follow the new faults on the line thread
}

void FpgaSim::set_busy_pulse_us(unsigned us) {
    std::lock_guard lock(mu_);
    // Applies from the next block on. Above 100 us the pulse is ended by the line thread instead
    // of the socket's.
    busy_pulse_us_ = us;
}

unsigned FpgaSim::images() const {
    std::lock_guard lock(mu_);
    return images_;
}

unsigned FpgaSim::lit_images() const {
    std::lock_guard lock(mu_);
    return lit_images_;
}

bool FpgaSim::set_layers_dir(const std::string &dir) {
    // What is pending goes to the folder it was named for, before that folder is cleared.
    write_pending_layers();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        // The creation error isn't looked at; whether the folder exists now decides. On false the
        // previous folder and its numbering stay in use.
        if (!std::filesystem::is_directory(dir, ec)) return false;
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
            if (is_layer_png_name(entry.path().filename().string()))
                std::filesystem::remove(entry.path(), ec);
    }
    std::lock_guard lock(mu_);
    // Set together with the counter under one lock, so the first image for the new folder is named
    // layer_0001.png.
    layers_dir_ = dir;
    layer_files_ = 0;
    return true;
}

void FpgaSim::write_pending_layers() {
    // Held through the writing, so batches can't overtake each other and set_layers_dir() waits
    // for a batch another thread is still writing.
    std::lock_guard order(write_mu_);
    std::vector<PendingLayer> todo;
    {
        std::lock_guard lock(mu_);
        // Empties the queue in one step and frees mu_ for transfers during the slow encoding. A
        // failed write is reported and not tried again.
        todo.swap(pending_);
    }
    for (const PendingLayer &layer : todo)
        if (!write_decoder_png(*layer.image, layer.path, 16))
            fprintf(stderr, "glint-sim: cannot write %s\n", layer.path.c_str());
}

FpgaImageStats FpgaSim::last_image() const {
    std::lock_guard lock(mu_);
    return last_ ? last_->stats : FpgaImageStats{};
}

std::vector<uint8_t> FpgaSim::last_records() const {
    std::lock_guard lock(mu_);
    return last_ ? last_->records : std::vector<uint8_t>{};
}

std::vector<FpgaPattern> FpgaSim::patterns() const {
    std::lock_guard lock(mu_);
    return patterns_;
}

void FpgaSim::clear_patterns() {
    std::lock_guard lock(mu_);
    patterns_.clear();
}

const char *FpgaSim::pattern_name(FpgaPattern::Kind kind) {
    switch (kind) {
        case FpgaPattern::BLACK:
            return "black";
        case FpgaPattern::WHITE:
            return "white";
        default:
            return "image";
    }
}

int FpgaSim::zone_time_ms(int code, int index) const {
    std::lock_guard lock(mu_);
    // Out-of-range arguments give the same -1 as a time that was not received.
    if (code < 0 || code > 3 || index < 0 || index > 7) return -1;
    return zone_ms_[code][index];
}

bool FpgaSim::flash_released() const {
    std::lock_guard lock(mu_);
    return flash_released_;
}

unsigned FpgaSim::resets() const {
    std::lock_guard lock(mu_);
    return resets_;
}

unsigned FpgaSim::version_queries() const {
    std::lock_guard lock(mu_);
    return version_queries_;
}

bool FpgaSim::write_png(const std::string &path, unsigned scale) const {
    std::shared_ptr<const Decoder> image;
    {
        std::lock_guard lock(mu_);
        // Only the pointer is taken under the lock; the image no longer changes, so it is encoded
        // without holding up transfers.
        image = last_lit_;
    }
    return image && write_decoder_png(*image, path, scale);
}

// Averages squares of f x f cells, f = scale / 16: scale 32 makes a 472x195 picture. Scales below
// 16 are refused, which also keeps f from being 0.
bool FpgaSim::decoder_gray(const Decoder &d, unsigned scale, std::vector<uint8_t> *img,
                           uint32_t *width, uint32_t *height) {
    if (scale < kCell || scale % kCell != 0) return false;
    const uint32_t f = scale / kCell;
    const uint32_t w = (kCellsX + f - 1) / f, h = (kCellsY + f - 1) / f;
    img->assign(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint64_t sum = 0, area = 0;
            for (uint32_t cy = y * f; cy < std::min(kCellsY, (y + 1) * f); ++cy) {
                for (uint32_t cx = x * f; cx < std::min(kCellsX, (x + 1) * f); ++cx) {
                    sum += d.cells[size_t(cy) * kCellsX + cx];
                    // Counts only pixels inside the image. A white cell in the bottom row covers
                    // 16 * 6 = 96 pixels and averages to 255; divided by a full 256 it would come
                    // out as 95.
                    area += uint64_t(std::min(kCell, kLinePixels - cx * kCell)) *
                            std::min(kCell, kLines - cy * kCell);
                }
            }
            (*img)[size_t(y) * w + x] = uint8_t(area ? sum / area : 0);
        }
    }
    *width = w;
    *height = h;
    return true;
}

bool FpgaSim::last_lit_gray(std::vector<uint8_t> *pixels, uint32_t *width, uint32_t *height,
                            unsigned scale) const {
    std::shared_ptr<const Decoder> image;
    {
        std::lock_guard lock(mu_);
        image = last_lit_;
    }
    return image && decoder_gray(*image, scale, pixels, width, height);
}

bool FpgaSim::write_decoder_png(const Decoder &d, const std::string &path, unsigned scale) {
    std::vector<uint8_t> img;
    uint32_t w = 0, h = 0;
    if (!decoder_gray(d, scale, &img, &w, &h)) return false;
    // libpng's simplified interface needs the struct zeroed and its version set before use.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    png.format = PNG_FORMAT_GRAY;
    // The stride is the width, since 8-bit gray takes one byte per pixel and the rows have no
    // padding.
    return png_image_write_to_file(&png, path.c_str(), 0, img.data(), int(w), nullptr) != 0;
}
