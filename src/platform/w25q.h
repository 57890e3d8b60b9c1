// Driver of the FPGA's configuration flash (a W25Q-family SPI NOR) behind the software-SPI
// device "/dev/soft_spi", reached through `upfd`. One flash user at a time: a user claims the
// flash before opening it (a second claim is refused, not queued); the commands themselves take
// no lock. Results follow the device-helper convention: 1 done, -1 failed.
#pragma once
#include <cstdint>

// The open software-SPI device while the flash is read or written, -1 otherwise.
extern int upfd;

constexpr uint32_t W25Q_PAGE_SIZE = 256;
constexpr uint32_t W25Q_SECTOR_SIZE = 4096;
constexpr uint32_t W25Q_BLOCK_SIZE = 65536;
constexpr uint32_t W25Q_FLASH_SIZE = 16u << 20;  // W25Q128
constexpr long W25Q_MAX_POLLS = 10'000'000;      // about 1000 s of 100 us sleeps

// Takes the flash for `who` (a short name for the logs). False, with a log line naming the
// holder, while another user has it.
bool w25q_claim(const char *who);
// Gives the flash up again (only its holder calls this).
void w25q_release();
// The current holder's name, "" when the flash is free.
const char *w25q_holder();

// Opens "/dev/soft_spi" into `upfd` (a device node, or the simulator's socket on a desktop).
// Returns the descriptor, or -1 with a log line.
int w25q_open();
// Closes `upfd` when open and marks it closed.
void w25q_close();

// Sets the write-enable latch. Always 1: only the status poll judges an operation.
int w25q_write_enable();
// Polls the status register until BUSY clears: 1 ready, -1 time-out or a dead device.
int w25q_wait_busy();
// The same with a chosen number of polls; readiness seen at the last poll still counts as -1.
int w25q_wait_busy_polls(long max_polls);
// Manufacturer id into id[0], device id into id[1] (command 90). 1, or -1 when the
// transfer failed.
int w25q_read_jedec_id(uint8_t *id);
// Reads `len` bytes from `addr` into `buf`. 1, or -1 when a transfer failed.
int w25q_read_data(uint32_t addr, uint8_t *buf, uint32_t len);
// Programs 1..256 bytes inside one page (a write crossing a page boundary is refused rather
// than wrapped by the chip), then waits for the chip. 1 / -1.
int w25q_page_program(uint32_t addr, const uint8_t *data, uint32_t len);
// Erases the 4 KiB sector holding `addr` and waits for the chip. 1 / -1.
int w25q_sector_erase(uint32_t addr);
// Erases the 64 KiB block holding `addr` and waits for the chip. 1 / -1.
int w25q_block_erase_64k(uint32_t addr);
