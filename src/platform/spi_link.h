// Transport under the SPI device and the configuration flash: a device node on the printer,
// a Unix stream socket served by a simulator on a desktop. A socket carries one transfer as
// a 4-byte little-endian length N and N transmit bytes, answered by exactly N receive bytes.
// Owns no state; the descriptors belong to the callers.
#pragma once
#include <cstdint>
#include <string>

// Opens `path` (already below the device root) read-write: a Unix socket is connected, any
// other file is opened. Returns the descriptor, or -1 with errno set.
int spi_link_open(const std::string &path);

// True when `fd` is a socket (the simulated device), decided from the descriptor itself.
bool spi_link_is_socket(int fd);

// One framed full-duplex exchange of `n` bytes on a socket. `tx` null sends zeros; `rx`
// null reads and drops the answer. Short reads and writes are resumed. Returns 0, or -1
// with errno set (ECONNRESET when the peer hung up mid-transfer, ETIMEDOUT when the exchange
// passed the link's limit: the peer stopped answering and the socket is out of step, so the
// caller opens it anew).
int spi_link_frame(int fd, const uint8_t *tx, uint8_t *rx, uint32_t n);

// The longest one exchange may take, ms: a block of a layer takes well under a millisecond, so
// a device that has not answered by then has stopped.
constexpr int SPI_LINK_LIMIT_MS = 5000;
// Sets the limit (tests); 0 restores SPI_LINK_LIMIT_MS.
void spi_link_set_limit_ms(int ms);
