// In-memory model of the FPGA's configuration flash (W25Q128-like, 16 MiB, erased = FF),
// answering full-duplex frames: answer[i] is what the chip drives while byte i goes in.
// Thread-safe (one mutex): the frame server's thread feeds it while a test inspects it.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

class W25qModel {
  public:
    static constexpr uint32_t kSize = 16u << 20;
    static constexpr uint8_t kManufacturer = 0xEF;
    static constexpr uint8_t kDevice = 0x17;

    W25qModel();

    // One chip-select frame.
    std::vector<uint8_t> transfer(std::span<const uint8_t> tx);

    // The chip is reachable only while `reachable` says so (the FPGA let go of it); other
    // frames are not seen and read as all ones, as the pulled-up data line does. Unset: always.
    void set_gate(std::function<bool()> reachable);
    // Frames sent while the chip was not reachable.
    unsigned unreachable_frames() const;

    // Status reads that still report BUSY after each program or erase (default 2).
    void set_busy_polls(unsigned polls);
    // BUSY stays set for ever (a hung chip).
    void set_stuck_busy(bool stuck);
    // A worn cell at `addr` that page programs no longer change (-1: none), so what was
    // written there does not read back.
    void set_dead_cell(int64_t addr);

    std::vector<uint8_t> contents(uint32_t addr, uint32_t len) const;
    void preload(uint32_t addr, std::span<const uint8_t> data);
    uint8_t status() const;
    unsigned programs() const;  // page programs carried out
    unsigned erases() const;    // erases carried out
    std::vector<uint8_t> last_frame() const;

  private:
    bool busy() const { return stuck_ || busy_left_ > 0; }
    void status_answer(std::vector<uint8_t> &rx);
    void manufacturer_answer(std::span<const uint8_t> tx, std::vector<uint8_t> &rx) const;
    void read_answer(std::span<const uint8_t> tx, std::vector<uint8_t> &rx) const;
    void program(std::span<const uint8_t> tx);
    void erase(std::span<const uint8_t> tx, uint32_t unit);
    void begin_busy();

    mutable std::mutex mu_;
    std::vector<uint8_t> mem_;
    bool wel_ = false;
    bool stuck_ = false;
    unsigned busy_polls_ = 2;
    unsigned busy_left_ = 0;
    unsigned programs_ = 0;
    unsigned erases_ = 0;
    std::vector<uint8_t> last_;
    std::function<bool()> gate_;
    unsigned unreachable_ = 0;
    int64_t dead_cell_ = -1;
};
