// termios set-up of a raw serial line, shared by the board link's first open and its reopen.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Sets up raw serial lines: opening a path runs through the same configuration step that can be
// applied alone to an open descriptor, and a table maps termios speed constants to names.
struct BaudName {
    speed_t speed;
    const char *name;
};
const BaudName kBauds[] = {
    {B1200, "B1200"},     {B2400, "B2400"},     {B4800, "B4800"},     {B9600, "B9600"},
    {B19200, "B19200"},   {B38400, "B38400"},   {B57600, "B57600"},   {B115200, "B115200"},
    {B230400, "B230400"}, {B460800, "B460800"}, {B921600, "B921600"},
};
}  // namespace

const char *serial_baud_name(uint32_t baud) {
    for (const auto &b : kBauds)
        if (b.speed == baud) return b.name;
    return "UNKNOWN";
}

// A failure leaves the descriptor open, so closing it is up to the caller.
int serial_configure(int fd, uint32_t baud) {
    termios tio{};
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // Without PARENB and CSTOPB this means no parity and one stop bit; CLOCAL ignores the modem
    // control lines.
    tio.c_cflag = tcflag_t(baud) | CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed_t(baud));
    cfsetospeed(&tio, speed_t(baud));
    tcflush(fd, TCIOFLUSH);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    // With O_NONBLOCK, a read finding no data returns at once despite VMIN 1.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    return 0;
}

int serial_open_raw(const char *path, uint32_t baud) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (serial_configure(fd, baud) != 0) {
        // close() may overwrite errno, so the configuration error is kept for the caller.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}
