// Configuration-flash commands over the software-SPI device. A device `write` of n bytes is one
// chip-select frame; a device `read` of n bytes is one full-duplex frame that replaces the
// buffer with what came in. On a desktop the same frames go over the simulator's socket.
#include "platform/w25q.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "base/clock.h"
#include "base/dev_path.h"
#include "platform/spi_link.h"

int upfd = -1;

namespace {

std::mutex g_claim_mu;
const char *g_holder = nullptr;  // a string literal of the holder, or null

constexpr uint8_t CMD_WRITE_ENABLE = 0x06;
constexpr uint8_t CMD_READ_STATUS = 0x05;
constexpr uint8_t CMD_MANUFACTURER_ID = 0x90;
constexpr uint8_t CMD_READ_DATA = 0x03;
constexpr uint8_t CMD_PAGE_PROGRAM = 0x02;
constexpr uint8_t CMD_SECTOR_ERASE = 0x20;
constexpr uint8_t CMD_BLOCK_ERASE_64K = 0xD8;
constexpr uint32_t kReadChunk = 4096;  // data bytes per read command, bounds the frame buffer

// Send-only frame. The device's result is not judged here: the status poll decides.
void frame_write(const uint8_t *buf, uint32_t n) {
    if (spi_link_is_socket(upfd)) {
        spi_link_frame(upfd, buf, nullptr, n);
        return;
    }
    if (::write(upfd, buf, n) < 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[ FLASH ] write of %u bytes failed: %s\n", n,
                       strerror(errno));
}

// Full-duplex frame: `buf` is sent and replaced with the bytes received. 0 or -1.
int frame_exchange(uint8_t *buf, uint32_t n) {
    int rc;
    if (spi_link_is_socket(upfd)) {
        rc = spi_link_frame(upfd, buf, buf, n);
    } else {
        ssize_t r = ::read(upfd, buf, n);
        rc = r == ssize_t(n) ? 0 : -1;
        if (r >= 0 && rc != 0) errno = EIO;
    }
    if (rc != 0)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FLASH ] read frame of %u bytes failed: %s\n", n,
                       strerror(errno));
    return rc;
}

void put_address(uint8_t *p, uint32_t addr) {
    p[0] = uint8_t(addr >> 16);
    p[1] = uint8_t(addr >> 8);
    p[2] = uint8_t(addr);
}

int addressed_erase(uint8_t cmd, uint32_t addr) {
    w25q_write_enable();
    uint8_t frame[4] = {cmd};
    put_address(frame + 1, addr);
    frame_write(frame, sizeof frame);
    return w25q_wait_busy();
}

}  // namespace

bool w25q_claim(const char *who) {
    std::lock_guard lock(g_claim_mu);
    if (g_holder) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ FLASH ] %s refused: the flash is in use by %s\n", who,
                       g_holder);
        return false;
    }
    g_holder = who;
    return true;
}

void w25q_release() {
    std::lock_guard lock(g_claim_mu);
    g_holder = nullptr;
}

const char *w25q_holder() {
    std::lock_guard lock(g_claim_mu);
    return g_holder ? g_holder : "";
}

int w25q_open() {
    int fd = spi_link_open(dev_path("/dev/soft_spi"));
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FLASH ] open /dev/soft_spi failed: %s\n",
                       strerror(errno));
        return -1;
    }
    upfd = fd;
    return fd;
}

void w25q_close() {
    if (upfd >= 0) close(upfd);
    upfd = -1;
}

int w25q_write_enable() {
    const uint8_t cmd = CMD_WRITE_ENABLE;
    frame_write(&cmd, 1);
    return 1;
}

int w25q_wait_busy_polls(long max_polls) {
    long polls = 0;
    uint8_t status[2];
    do {
        status[0] = CMD_READ_STATUS;
        status[1] = 0xFF;
        // A device that cannot answer would read as busy for the whole poll: stop at once.
        if (frame_exchange(status, sizeof status) != 0) return -1;
        sleep_us(100);
        ++polls;
    } while ((status[1] & 0x01) && polls < max_polls);
    if (polls >= max_polls) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ FLASH ] still busy after %ld status polls (status %02x)\n", polls,
                       status[1]);
        return -1;
    }
    return 1;
}

int w25q_wait_busy() {
    return w25q_wait_busy_polls(W25Q_MAX_POLLS);
}

int w25q_read_jedec_id(uint8_t *id) {
    uint8_t frame[6] = {CMD_MANUFACTURER_ID, 0, 0, 0, 0, 0};
    if (frame_exchange(frame, sizeof frame) != 0) return -1;
    id[0] = frame[4];
    id[1] = frame[5];
    return 1;
}

int w25q_read_data(uint32_t addr, uint8_t *buf, uint32_t len) {
    std::vector<uint8_t> frame(4 + std::min(len, kReadChunk));
    for (uint32_t done = 0; done < len;) {
        uint32_t n = std::min(len - done, kReadChunk);
        frame[0] = CMD_READ_DATA;
        put_address(&frame[1], addr + done);
        std::fill(frame.begin() + 4, frame.begin() + 4 + n, 0);
        if (frame_exchange(frame.data(), 4 + n) != 0) return -1;
        memcpy(buf + done, &frame[4], n);
        done += n;
    }
    return 1;
}

int w25q_page_program(uint32_t addr, const uint8_t *data, uint32_t len) {
    // The chip would wrap inside the page and overwrite its start: refuse instead.
    if (!data || len == 0 || len > W25Q_PAGE_SIZE ||
        (addr % W25Q_PAGE_SIZE) + len > W25Q_PAGE_SIZE) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FLASH ] page program refused: addr=0x%06x len=%u\n",
                       addr, len);
        return -1;
    }
    w25q_write_enable();
    uint8_t frame[4 + W25Q_PAGE_SIZE] = {CMD_PAGE_PROGRAM};
    put_address(frame + 1, addr);
    memcpy(frame + 4, data, len);
    frame_write(frame, 4 + len);
    return w25q_wait_busy();
}

int w25q_sector_erase(uint32_t addr) {
    return addressed_erase(CMD_SECTOR_ERASE, addr);
}

int w25q_block_erase_64k(uint32_t addr) {
    return addressed_erase(CMD_BLOCK_ERASE_64K, addr);
}
