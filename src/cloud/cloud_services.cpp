// Stand-ins of the cloud subsystem's services (see the header); the once-only log flags are
// atomics so any thread may call. No threads, no locks.
#include "cloud/cloud_services.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/log.h"

vxm_ota_ctx *vxm_ota = nullptr;
char device_sn[32];

namespace {
std::atomic<bool> s_cloud_logged{false};
std::atomic<bool> s_camera_logged{false};
std::atomic<bool> s_stream_logged{false};

void log_once(std::atomic<bool> &flag, const char *line) {
    if (!flag.exchange(true)) log_printf_lvl(LOG_LEVEL_INFO, "%s", line);
}
}  // namespace

int drel_ota_init_module() {
    log_once(s_cloud_logged, "[ MQTT_OTA ] cloud module not built yet\n");
    return 0;
}

void drel_ota_deinit_module() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA ] cloud module not running\n");
}

void drel_ota_send_bindinfo() {
    if (!vxm_ota)
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ MQTT_OTA ] no cloud context, binding query skipped\n");
}

int camera_thread_init(int fps, int width, int height, CAM_DATATYPE type, CAM_THREAD_CB_T, void *) {
    if (!s_camera_logged.exchange(true))
        log_printf_lvl(LOG_LEVEL_INFO, "[ camera ] camera not built yet (%d fps, %dx%d, type %d)\n",
                       fps, width, height, int(type));
    return 0;
}

void camera_cb(const uint8_t *, size_t, void *) {}

void camera_thread_deinit() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ camera ] camera thread not running\n");
}

// Called from the crash path: must not log or lock.
void camera_emergency_close() {}

int camera_is_valid() {
    return 0;
}

int tutk_run() {
    log_once(s_stream_logged, "[ tutk ] live stream not built yet\n");
    return 0;
}

void tutk_stop_running() {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ tutk ] live stream not running\n");
}

int get_ip(const char *ifname, char *out, size_t len) {
    if (!ifname || !out || len == 0 || strnlen(ifname, IFNAMSIZ) >= IFNAMSIZ) return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] socket() failed: %s\n", strerror(errno));
        return -1;
    }
    ifreq ifr{};
    memcpy(ifr.ifr_name, ifname, strlen(ifname));
    ifr.ifr_addr.sa_family = AF_INET;
    int rc = ioctl(fd, SIOCGIFADDR, &ifr);
    close(fd);
    // No address is the normal state of an unplugged interface: polled every few seconds, so
    // it is not logged.
    if (rc < 0) return -1;
    sockaddr_in sin{};
    memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text)) return -1;
    size_t n = strnlen(text, sizeof text);
    if (n >= len) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] %s address %s does not fit %zu bytes\n", ifname,
                       text, len);
        return -1;
    }
    memcpy(out, text, n + 1);
    return 0;
}
