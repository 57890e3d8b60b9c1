// SPI device object: spidev ioctls on the printer, the framed socket of the FPGA simulator on
// a desktop (chosen per descriptor). State: the global `spi` and the reply store.
#include "platform/spi.h"

#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/dev_path.h"
#include "platform/spi_link.h"

SpiHelper spi = {-1, 0, 0, 0, 0, nullptr, nullptr, nullptr};
uint8_t readdata[4096];
int readdata_len;

namespace {

constexpr uint32_t kReplyMax = 16;

// The device last opened by the SpiHelper operation and what it is, as fd * 2 + 1 for the
// simulator's socket or fd * 2 for a device node (-1: none): a transfer, one per 2047-byte
// block of a layer, need not ask its descriptor again. Any other descriptor is asked.
std::atomic<int> s_opened{-1};
// The device the SpiHelper operation opened, to open it anew after a transfer that hung.
std::string s_device;
std::atomic<uint64_t> s_timeouts{0};
std::atomic<uint64_t> s_hangs{0};
std::atomic<bool> s_hung{false};
std::atomic<bool> s_reopen{false};  // the link was closed after a hang and is not open yet
std::atomic<void (*)()> s_timeout_hook{nullptr};

// A transfer passed its limit: the socket may still carry the hung one's answer, so the link is
// opened anew; the device counts as not answering until a transfer goes through again. One that
// cannot be opened anew (a hung device takes no connection) is tried again at the next transfer.
void note_timeout() {
    s_timeouts.fetch_add(1);
    if (!s_hung.exchange(true)) s_hangs.fetch_add(1);
    if (void (*hook)() = s_timeout_hook.load()) hook();
}

bool reopen(SpiHelper *self) {
    const int fd = spi_device_open(s_device.c_str());
    if (fd < 0) return false;
    self->fd = fd;
    s_opened.store(fd * 2 + (spi_link_is_socket(fd) ? 1 : 0));
    return true;
}

void reopen_after_timeout(SpiHelper *self) {
    close(self->fd);
    self->fd = -1;
    s_reopen = true;
    const bool opened = reopen(self);
    if (opened) s_reopen = false;
    log_printf_lvl(LOG_LEVEL_ERROR, "[ SPI ] no answer within the link's limit; link %s\n",
                   opened ? "opened anew" : "not opened anew yet");
    note_timeout();
}

// The link left closed by a hang: opened before the next transfer. False, counted as a transfer
// that hung, while the device still takes no connection.
bool reopened_if_needed(SpiHelper *self) {
    if (!s_reopen || self->fd >= 0) return true;
    if (reopen(self)) {
        s_reopen = false;
        log_printf_lvl(LOG_LEVEL_INFO, "[ SPI ] link opened anew\n");
        return true;
    }
    note_timeout();
    return false;
}

bool is_socket(int fd) {
    const int opened = s_opened.load(std::memory_order_relaxed);
    if (opened >= 0 && opened / 2 == fd) return opened % 2 == 1;
    return spi_link_is_socket(fd);
}

// Result of one transfer: bytes moved, or -1 with errno set.
int spi_transfer(const SpiHelper *self, const uint8_t *tx, uint8_t *rx, uint32_t len) {
    if (is_socket(self->fd)) return spi_link_frame(self->fd, tx, rx, len) == 0 ? int(len) : -1;
    spi_ioc_transfer tr{};
    tr.tx_buf = reinterpret_cast<uintptr_t>(tx);
    tr.rx_buf = reinterpret_cast<uintptr_t>(rx);
    tr.len = len;
    tr.speed_hz = self->speed_spi;
    tr.delay_usecs = self->delay_spi;
    tr.bits_per_word = self->bits_spi;
    tr.cs_change = 0;
    tr.tx_nbits = 1;
    tr.rx_nbits = 1;
    return ioctl(self->fd, SPI_IOC_MESSAGE(1), &tr);
}

// One spidev setting request; the simulator's socket has no settings and accepts them all.
int spi_request(int fd, unsigned long request, void *arg, const char *fail_line) {
    int ret = is_socket(fd) ? 0 : ioctl(fd, request, arg);
    if (ret == -1) log_printf_lvl(LOG_LEVEL_ERROR, "%s", fail_line);
    log_printf_lvl(LOG_LEVEL_INFO, "ret = %d\n", ret);
    return ret;
}

bool spi_write(const uint8_t *tx, uint32_t len, SpiHelper *self) {
    // Cleared on every write, so a failed or long write never leaves an older reply behind.
    memset(readdata, 0, sizeof readdata);
    readdata_len = 0;
    if (self && !reopened_if_needed(self)) return false;
    if (!self || self->fd < 0 || !tx || len == 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ SPI ] invalid write: fd=%d len=%u\n",
                       self ? self->fd : -1, len);
        return false;
    }
    uint8_t scratch[kReplyMax] = {};
    int ret = spi_transfer(self, tx, len <= kReplyMax ? scratch : nullptr, len);
    if (ret < 0) {
        int err = errno;
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "[ SPI ] write failed: fd=%d len=%u speed=%u errno=%d (%s)\n", self->fd, len,
                       self->speed_spi, err, strerror(err));
        if (err == ETIMEDOUT) reopen_after_timeout(self);
        return false;
    }
    if (uint32_t(ret) != len) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ SPI ] incomplete write: fd=%d expected=%u actual=%d\n",
                       self->fd, len, ret);
        return false;
    }
    if (len <= kReplyMax) {
        memcpy(readdata, scratch, len);
        readdata_len = int(len);
    }
    s_hung.store(false);
    return true;
}

bool spi_read(uint8_t *rx, uint32_t len, SpiHelper *self) {
    if (self && !reopened_if_needed(self)) return false;
    int ret = -1;
    if (!self || self->fd < 0 || !rx) {
        errno = EBADF;
    } else {
        std::vector<uint8_t> zeros(len);
        ret = spi_transfer(self, zeros.data(), rx, len);
        if (ret >= 0 && uint32_t(ret) != len) errno = EIO;
    }
    if (ret < 0 || uint32_t(ret) != len) {
        const int err = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "错误是%s\n", strerror(err));
        log_printf_lvl(LOG_LEVEL_ERROR, "can't write spi message\n");
        if (self && self->fd >= 0 && err == ETIMEDOUT) reopen_after_timeout(self);
        return false;
    }
    s_hung.store(false);
    return true;
}

bool spi_open_and_configure(SpiHelper *self, const char *device, int mode, int bits, int speed) {
    log_printf_lvl(LOG_LEVEL_INFO, "spi device = %s\n", device);
    s_device = device ? device : "";
    self->fd = spi_device_open(device);
    if (self->fd < 0) {
        perror("open the spi device failed\n");
        exit(1);
    }
    s_opened.store(self->fd * 2 + (spi_link_is_socket(self->fd) ? 1 : 0));
    self->speed_spi = uint32_t(speed);
    self->bits_spi = uint8_t(bits);
    self->mode_spi = uint8_t(mode);
    self->delay_spi = 0;
    spi_request(self->fd, SPI_IOC_WR_MODE, &self->mode_spi, "can't set spi mode\n");
    spi_request(self->fd, SPI_IOC_RD_MODE, &self->mode_spi, "can't get spi mode\n");
    spi_request(self->fd, SPI_IOC_WR_BITS_PER_WORD, &self->bits_spi, "can't set bits per word\n");
    spi_request(self->fd, SPI_IOC_RD_BITS_PER_WORD, &self->bits_spi, "can't get bits per word\n");
    spi_request(self->fd, SPI_IOC_WR_MAX_SPEED_HZ, &self->speed_spi, "can't set max speed hz\n");
    spi_request(self->fd, SPI_IOC_RD_MAX_SPEED_HZ, &self->speed_spi, "can't get max speed hz\n");
    log_printf_lvl(LOG_LEVEL_INFO, "spi write ss\n");
    return true;
}

}  // namespace

void SpiHelper_init(SpiHelper *self) {
    self->fd = -1;
    self->Write = spi_write;
    self->read = spi_read;
    self->SpiHelper = spi_open_and_configure;
}

uint64_t spi_timeouts() {
    return s_timeouts.load();
}

uint64_t spi_hangs() {
    return s_hangs.load();
}

void spi_set_timeout_hook(void (*hook)()) {
    s_timeout_hook.store(hook);
}

int spi_device_open(const char *device) {
    if (!device) {
        errno = EINVAL;
        return -1;
    }
    return spi_link_open(dev_path(device));
}
