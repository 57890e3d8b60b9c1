// The SPI device to the FPGA: the `SpiHelper` object with its operations, the one global
// instance `spi`, and the reply store of short writes. No locking here: the FPGA link's
// callers serialise their use of `spi` and drive the chip select (GPIO 88) themselves.
#pragma once
#include <cstdint>

struct SpiHelper {
    int fd;  // -1 when not open
    uint32_t speed_spi;
    uint16_t delay_spi;
    uint8_t bits_spi;
    uint8_t mode_spi;
    // One full-duplex transfer of `len` bytes. A write of at most 16 bytes leaves the bytes
    // clocked in during it in `readdata`. False (and a log line) on bad arguments or failure.
    bool (*Write)(const uint8_t *tx, uint32_t len, struct SpiHelper *self);
    // One transfer of `len` zeros; what comes in is stored at `rx`.
    bool (*read)(uint8_t *rx, uint32_t len, struct SpiHelper *self);
    // Opens `device` (below the device root) and applies mode, bits and speed. Ends the
    // process with status 1 when the device cannot be opened.
    bool (*SpiHelper)(struct SpiHelper *self, const char *device, int mode, int bits, int speed);
};

// Installs the three operations and marks the object closed.
void SpiHelper_init(SpiHelper *self);

extern SpiHelper spi;

// Reply store: cleared by every `Write`, filled by a successful one of at most 16 bytes.
extern uint8_t readdata[4096];
extern int readdata_len;

// Opens the SPI device at `device` (absolute, put below the device root here): a device
// node read-write, or a connection to the simulator's socket. Returns the descriptor or -1.
int spi_device_open(const char *device);

// Transfers that passed the link's limit since start-up: the device stopped answering. Each
// such transfer fails, and the link is opened anew so that the next one starts in step.
uint64_t spi_timeouts();
// Hangs since start-up: a hang begins with a transfer that passed the limit and lasts until a
// transfer goes through again.
uint64_t spi_hangs();
// Called on the transferring thread right after a transfer passed its limit and the link was
// opened anew, with the caller's locks still held: it must not wait. Null: none.
void spi_set_timeout_hook(void (*hook)());
