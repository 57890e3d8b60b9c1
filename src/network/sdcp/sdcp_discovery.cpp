// The UDP discovery responder. The thread waits on the socket and a wake-up descriptor (so a
// stop is seen at once, and in any case once a second) and reads the stop flag of the link.
#include "network/sdcp/sdcp_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "core/firmware_version.h"
#include "network/sdcp/sdcp_link.h"  // g_sdcp_should_exit
#include "network/sdcp/sdcp_protocol.h"
#include "network/sdcp/sdcp_status.h"  // sdcp_printer_name, get_local_ip

namespace {
// Answers discovery probes over UDP from a thread of its own. The start opens and binds the
// socket, makes the wake-up descriptor and launches the thread, which polls both, checks each
// datagram and sends the JSON reply to its sender. The stop writes to the wake-up descriptor,
// joins the thread and then closes both. The descriptors have no lock: they are set before the
// thread starts and closed after it has ended.
struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};

std::thread s_thread;
int s_sock = -1;
int s_wake = -1;
// Atomic because the port may be asked for from other threads; 0 means that the responder is off.
std::atomic<int> s_port{0};

void run() {
    thread_name_set("lan-discovery");
    char buf[64];
    char id[32];
    while (!g_sdcp_should_exit.load()) {
        pollfd fds[2] = {{s_sock, POLLIN, 0}, {s_wake, POLLIN, 0}};
        int n = poll(fds, 2, 1000);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            perror("[sdcp/disc] poll");
            break;
        }
        // Looked at before the socket, so a stop wins over waiting probes. The counter is not read
        // back, since one wake-up ends the thread.
        if (fds[1].revents) break;
        // A timeout also lands here and leads back to the test of the stop flag.
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        // The datagram may be gone again after poll reported it, for instance after a bad
        // checksum. A blocking read would then hang and miss the stop.
        ssize_t got = recvfrom(s_sock, buf, sizeof buf - 1, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&from), &from_len);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            perror("[sdcp/disc] recvfrom");
            break;
        }
        if (!sdcp_is_probe(buf, size_t(got))) continue;
        char addr[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
        log_printf_lvl(LOG_LEVEL_TRACE, "[sdcp/disc] probe from %s:%d, sending device info\n", addr,
                       ntohs(from.sin_port));
        // Without a device id the probe stays unanswered, but the thread goes on serving.
        if (sdcp_get_mainboard_id(id, sizeof id) != 0) continue;
        std::string reply = sdcp_build_discovery_reply(id);
        if (reply.empty()) continue;
        if (sendto(s_sock, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from),
                   from_len) < 0)
            perror("[sdcp/disc] sendto");
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/disc] thread exit\n");
}

// Works on a half-opened pair too, as the failure paths of the start need. With a thread started,
// it must be joined first.
void close_fds() {
    if (s_sock >= 0) close(s_sock);
    if (s_wake >= 0) close(s_wake);
    s_sock = s_wake = -1;
    s_port = 0;
}
}  // namespace

bool sdcp_is_probe(const char *data, size_t len) {
    if (!data) return false;
    // Bytes past the first 63 are ignored, which matches the most that the thread reads.
    if (len > 63) len = 63;
    size_t b = 0, e = len;
    while (b < e && isspace(static_cast<unsigned char>(data[b]))) ++b;
    while (e > b && isspace(static_cast<unsigned char>(data[e - 1]))) --e;
    // In " M99999\r\n" (9 bytes) trimming leaves b = 1 and e = 7, so 6 characters match; "M99999x"
    // has 7 and fails.
    return e - b == 6 && (data[b] == 'M' || data[b] == 'm') &&
           memcmp(data + b + 1, "99999", 5) == 0;
}

std::string sdcp_build_discovery_reply(const char *device_id) {
    if (!device_id) return {};
    // The root frees the whole tree on each return; the Data object below belongs to it and must
    // not be freed separately.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    if (!root) return {};
    cJSON_AddStringToObject(root.get(), "Id", "SDCP");
    cJSON *d = cJSON_AddObjectToObject(root.get(), "Data");
    if (!d) return {};
    char name[64];
    sdcp_printer_name(name, sizeof name);
    char ip[32];
    get_local_ip(ip, sizeof ip);
    cJSON_AddStringToObject(d, "Name", name);
    cJSON_AddStringToObject(d, "MachineName", SDCP_MACHINE_NAME);
    cJSON_AddStringToObject(d, "BrandName", SDCP_BRAND_NAME);
    cJSON_AddStringToObject(d, "MainboardIP", ip);
    cJSON_AddStringToObject(d, "MainboardID", device_id);
    cJSON_AddStringToObject(d, "ProtocolVersion", SDCP_PROTOCOL_VERSION);
    cJSON_AddStringToObject(d, "FirmwareVersion", lvgl_version);
    return sdcp_json_print(root.get());
}

int sdcp_discovery_start(const char *bind_addr, int port) {
    // A joinable thread marks the responder as started, so a second start changes nothing, even
    // with another address or port.
    if (s_thread.joinable()) return 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/disc] thread start, udp port %d\n", port);
    // A socket that cannot be bound leaves the printer without discovery, nothing more: the
    // link itself still starts.
    s_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s_sock < 0) {
        perror("[sdcp/disc] socket");
        return 0;
    }
    int one = 1;
    setsockopt(s_sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    // An address that is not dotted IPv4 falls back to all interfaces.
    if (inet_pton(AF_INET, bind_addr, &addr.sin_addr) != 1) addr.sin_addr.s_addr = INADDR_ANY;
    if (bind(s_sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        perror("[sdcp/disc] bind");
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/disc] bind udp port %d failed: %s\n", port,
                       strerror(errno));
        close_fds();
        return 0;
    }
    socklen_t len = sizeof addr;
    // Reads back the port really bound, which differs from the one asked for when that was 0.
    getsockname(s_sock, reinterpret_cast<sockaddr *>(&addr), &len);
    s_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_wake < 0) {
        perror("[sdcp/disc] eventfd");
        close_fds();
        return 0;
    }
    try {
        s_thread = std::thread(run);
    } catch (const std::system_error &e) {
        // The descriptors are closed before errno is set, since close may overwrite it.
        close_fds();
        errno = e.code().value();
        return -1;
    }
    s_port = ntohs(addr.sin_port);
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/disc] listening on udp port %d\n", s_port.load());
    return 0;
}

void sdcp_discovery_stop() {
    if (!s_thread.joinable()) return;
    uint64_t one = 1;
    if (write(s_wake, &one, sizeof one) < 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/disc] wake failed: %s\n", strerror(errno));
    // The join must come before the close, or the thread could poll a descriptor number already
    // reused. If the wake-up write failed, it ends only once g_sdcp_should_exit is set, within a
    // second of that.
    s_thread.join();
    close_fds();
}

int sdcp_discovery_port() {
    return s_port.load();
}
