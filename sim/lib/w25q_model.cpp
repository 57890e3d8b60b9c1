// W25Q flash model: command decoding per frame, page latch with AND programming, erases.
#include "lib/w25q_model.h"

#include <algorithm>

namespace {
// Callers must first check that the frame holds at least four bytes, since tx[1] to tx[3] are read
// without a check here. The address arrives high byte first: 01 23 45 gives 0x012345.
uint32_t address_of(std::span<const uint8_t> tx) {
    return (uint32_t(tx[1]) << 16 | uint32_t(tx[2]) << 8 | tx[3]) % W25qModel::kSize;
}
}  // namespace

W25qModel::W25qModel() : mem_(kSize, 0xFF) {}

std::vector<uint8_t> W25qModel::transfer(std::span<const uint8_t> tx) {
    std::lock_guard lock(mu_);
    std::vector<uint8_t> rx(tx.size(), 0xFF);
    // The gate runs with mu_ held, so it must not call back into this model: the mutex is not
    // recursive and the thread would block on itself. A gated frame leaves last_ and the chip's
    // state untouched and only raises the counter.
    if (gate_ && !gate_()) {
        ++unreachable_;
        return rx;
    }
    last_.assign(tx.begin(), tx.end());
    if (tx.empty()) return rx;
    const uint8_t cmd = tx[0];
    // Handled before the busy test because status reads are what count the busy time down; if they
    // were ignored too, a busy chip would stay busy.
    if (cmd == 0x05) {
        status_answer(rx);
        return rx;
    }
    if (busy()) return rx;  // a busy chip ignores everything but the status read
    switch (cmd) {
        case 0x06:
            wel_ = true;
            break;
        case 0x04:
            wel_ = false;
            break;
        case 0x90:
            manufacturer_answer(tx, rx);
            break;
        case 0x9F:
            if (rx.size() > 1) rx[1] = kManufacturer;
            if (rx.size() > 2) rx[2] = 0x40;
            if (rx.size() > 3) rx[3] = 0x18;
            break;
        case 0x03:
            read_answer(tx, rx);
            break;
        case 0x02:
            program(tx);
            break;
        case 0x20:
            erase(tx, 4096);
            break;
        case 0xD8:
            erase(tx, 65536);
            break;
        default:
            break;
    }
    return rx;
}

void W25qModel::status_answer(std::vector<uint8_t> &rx) {
    // The answer is fixed before the countdown, so with busy_left_ at 2 the next two status frames
    // show BUSY and the third shows it clear. A frame of one byte clocks no answer out and does
    // not count.
    const uint8_t s = uint8_t((busy() ? 0x01 : 0) | (wel_ ? 0x02 : 0));
    std::fill(rx.begin() + 1, rx.end(), s);
    if (busy_left_ > 0 && rx.size() > 1) --busy_left_;
}

// Manufacturer then device id, alternating for as long as the clock runs; address 1 starts
// with the device id.
void W25qModel::manufacturer_answer(std::span<const uint8_t> tx, std::vector<uint8_t> &rx) const {
    if (tx.size() < 4) return;
    const bool device_first = tx[3] & 1;
    for (size_t i = 4; i < rx.size(); ++i)
        rx[i] = ((i - 4) % 2 == 0) != device_first ? kManufacturer : kDevice;
}

void W25qModel::read_answer(std::span<const uint8_t> tx, std::vector<uint8_t> &rx) const {
    if (tx.size() < 4) return;
    const uint32_t addr = address_of(tx);
    for (size_t i = 4; i < rx.size(); ++i) rx[i] = mem_[(addr + (i - 4)) % kSize];
}

// Like the chip: data past the page end wraps to the page start, later bytes replace earlier
// ones in the latch, and programming can only clear bits.
void W25qModel::program(std::span<const uint8_t> tx) {
    if (!wel_ || tx.size() < 5) return;
    const uint32_t addr = address_of(tx);
    const uint32_t page = addr & ~0xFFu;
    uint8_t latch[256];
    bool touched[256] = {};
    std::fill(std::begin(latch), std::end(latch), 0xFF);
    for (size_t i = 4; i < tx.size(); ++i) {
        const uint32_t col = (addr + uint32_t(i - 4)) & 0xFF;
        latch[col] = tx[i];
        touched[col] = true;
    }
    // Only columns the frame reached are merged, and merging is an AND: 0x0F written over 0xF0
    // leaves 0x00, so a page needs an erase before new data reads back as sent.
    for (uint32_t col = 0; col < 256; ++col)
        if (touched[col] && int64_t(page + col) != dead_cell_) mem_[page + col] &= latch[col];
    ++programs_;
    begin_busy();
}

void W25qModel::erase(std::span<const uint8_t> tx, uint32_t unit) {
    if (!wel_ || tx.size() != 4) return;
    // The mask needs a power-of-two unit and rounds down to its start: 0x012345 gives 0x012000 for
    // 4096 and 0x010000 for 65536. kSize is a multiple of both, so the fill stays inside mem_.
    const uint32_t base = address_of(tx) & ~(unit - 1);
    std::fill(mem_.begin() + base, mem_.begin() + base + unit, 0xFF);
    ++erases_;
    begin_busy();
}

void W25qModel::begin_busy() {
    // Each program or erase uses up the write enable, so the next one needs its own 0x06 frame,
    // sent once BUSY has cleared.
    wel_ = false;
    busy_left_ = busy_polls_;
}

void W25qModel::set_busy_polls(unsigned polls) {
    std::lock_guard lock(mu_);
    // Takes effect at the next program or erase; a countdown already running keeps its value.
    busy_polls_ = polls;
}

void W25qModel::set_stuck_busy(bool stuck) {
    std::lock_guard lock(mu_);
    stuck_ = stuck;
}

void W25qModel::set_dead_cell(int64_t addr) {
    std::lock_guard lock(mu_);
    dead_cell_ = addr;
}

std::vector<uint8_t> W25qModel::contents(uint32_t addr, uint32_t len) const {
    std::lock_guard lock(mu_);
    std::vector<uint8_t> out(len);
    for (uint32_t i = 0; i < len; ++i) out[i] = mem_[(addr + i) % kSize];
    return out;
}

void W25qModel::preload(uint32_t addr, std::span<const uint8_t> data) {
    std::lock_guard lock(mu_);
    // Writes straight into the array, with no write enable, AND or busy time, and past the end it
    // wraps to address 0.
    for (size_t i = 0; i < data.size(); ++i) mem_[(addr + i) % kSize] = data[i];
}

uint8_t W25qModel::status() const {
    std::lock_guard lock(mu_);
    return uint8_t((busy() ? 0x01 : 0) | (wel_ ? 0x02 : 0));
}

unsigned W25qModel::programs() const {
    std::lock_guard lock(mu_);
    return programs_;
}

unsigned W25qModel::erases() const {
    std::lock_guard lock(mu_);
    return erases_;
}

std::vector<uint8_t> W25qModel::last_frame() const {
    std::lock_guard lock(mu_);
    return last_;
}

void W25qModel::set_gate(std::function<bool()> reachable) {
    std::lock_guard lock(mu_);
    gate_ = std::move(reachable);
}

unsigned W25qModel::unreachable_frames() const {
    std::lock_guard lock(mu_);
    return unreachable_;
}
