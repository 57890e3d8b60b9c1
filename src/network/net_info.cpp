// Address facts of an interface: address and mask through the platform's interface query,
// the default gateway from the kernel's route table, the name servers from resolv.conf, and
// the rewrite of resolv.conf. Private buffers only; any thread.
#include <fcntl.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/dev_path.h"
#include "base/log.h"
#include "network/wifi_manager.h"
#include "platform/net_iface.h"

namespace {
constexpr size_t kServersMax = 1023;
constexpr size_t kLineMax = 255;

// Whole lines of a text, each at most `kLineMax` bytes (longer lines are cut, as a reader
// with a fixed line buffer would see their head).
template <class Fn>
void for_each_line(std::string_view text, Fn &&fn) {
    // `pos` marks the start of the next unread line. A final newline gives no extra empty line,
    // while a blank line in the middle is still passed on. The callback returns false to end the
    // walk early.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, std::min(eol - pos, kLineMax));
        // Moves on from the real end of the line, not from the cut, so the last 45 bytes of a
        // 300-byte line are dropped instead of being handed over as a line of their own.
        pos = eol + 1;
        if (!fn(line)) return;
    }
}

// Blank-separated fields of a line.
std::string_view next_field(std::string_view &line) {
    // Each call eats the field it returns from `line`, so callers read columns by calling in
    // order. Once the line is used up, further calls keep returning an empty view. The views point
    // into the caller's text.
    size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(b);
    size_t e = line.find_first_of(" \t\r\n");
    std::string_view f = line.substr(0, e);
    line.remove_prefix(e == std::string_view::npos ? line.size() : e);
    return f;
}

// Takes the whole field or nothing: 1 to 8 hex digits, so the value fits 32 bits. "0x10" is
// refused because parsing stops at the x, and `*v` may already be overwritten by then.
bool hex32(std::string_view f, uint32_t *v) {
    if (f.empty() || f.size() > 8) return false;
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), *v, 16);
    return ec == std::errc() && end == f.data() + f.size();
}

// `shown`: the file's name as the device knows it, for the log line.
bool read_text(const char *shown, std::string *out) {
    std::ifstream in(dev_path(shown), std::ios::binary);
    if (!in) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ net ] open %s failed: %s\n", shown, strerror(errno));
        return false;
    }
    std::ostringstream s;
    // Copies until end of file instead of asking for a size, since files under /proc report a size
    // of 0. An empty file still counts as read and gives an empty text.
    s << in.rdbuf();
    *out = s.str();
    return true;
}
}  // namespace

std::string get_ip_address(const char *ifname) {
    char buf[16];
    if (get_ip(ifname, buf, sizeof buf) != 0) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ net ] %s has no IPv4 yet\n", ifname ? ifname : "-");
        return {};
    }
    return buf;
}

std::string get_subnet_mask(const char *ifname) {
    char buf[16];
    if (get_netmask(ifname, buf, sizeof buf) != 0) {
        log_printf_lvl(LOG_LEVEL_DEBUG, "[ net ] %s has no netmask yet\n", ifname ? ifname : "-");
        return {};
    }
    return buf;
}

// Returns the gateway of the first default route listed for `ifname`, whatever its metric, or an
// empty string when there is none.
std::string route_default_gateway(std::string_view route_text, std::string_view ifname) {
    std::string gw;
    bool header = true;
    for_each_line(route_text, [&](std::string_view line) {
        if (header) {  // "Iface Destination Gateway ..."
            header = false;
            return true;
        }
        std::string_view iface = next_field(line), dest = next_field(line), gate = next_field(line);
        for (int skip = 0; skip < 4; ++skip) next_field(line);  // flags, refcnt, use, metric
        std::string_view mask = next_field(line);
        uint32_t d = 1, g = 0, m = 1;
        if (iface != ifname || !hex32(dest, &d) || !hex32(gate, &g) || !hex32(mask, &m))
            return true;
        if (d != 0 || m != 0) return true;
        // The kernel prints the address as it keeps it in memory.
        in_addr a{};
        a.s_addr = g;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &a, text, sizeof text)) gw = text;
        return false;
    });
    return gw;
}

std::string get_default_gateway(const char *ifname) {
    std::string text;
    if (!read_text("/proc/net/route", &text)) return {};  // logical path
    // A null name becomes an empty one, which matches no route: a row without a first field has no
    // destination either, and hex32 refuses that.
    return route_default_gateway(text, ifname ? ifname : "");
}

std::string resolv_nameservers(std::string_view text) {
    std::string out;
    for_each_line(text, [&](std::string_view line) {
        // The keyword must start the line, so commented-out or indented entries are passed over.
        if (!line.starts_with("nameserver")) return true;
        std::string_view rest = line;
        next_field(rest);
        std::string_view addr = next_field(rest);
        if (addr.empty()) return true;
        size_t need = addr.size() + (out.empty() ? 0 : 1);
        if (out.size() + need > kServersMax) return false;
        if (!out.empty()) out.push_back(' ');
        out.append(addr);
        return true;
    });
    return out;
}

std::string get_dns_servers() {
    std::string text;
    if (!read_text("/etc/resolv.conf", &text)) return {};  // logical path
    return resolv_nameservers(text);
}

int resolv_conf_write(const char *primary, const char *secondary) {
    const std::string path = dev_path("/etc/resolv.conf");
    // The temporary file sits in the same directory because rename replaces a file atomically only
    // within one file system. Readers see either the old or the new content.
    const std::string tmp = path + ".tmp";
    char text[600];
    int n = snprintf(text, sizeof text, "nameserver %s\nnameserver %s\n", primary, secondary);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] open /etc/resolv.conf for write failed: %s\n",
                       strerror(errno));
        return -1;
    }
    // An `n` of 600 or more means snprintf cut the text, so nothing is written. The fsync comes
    // before the rename, so that the new name does not reach the disk ahead of its data.
    bool ok = n > 0 && n < int(sizeof text) && write(fd, text, size_t(n)) == n && fsync(fd) == 0;
    // Saved at once, as close may change errno.
    int err = errno;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok) err = errno;
        log_printf_lvl(LOG_LEVEL_ERROR, "[ net ] write of /etc/resolv.conf failed: %s\n",
                       strerror(err));
        unlink(tmp.c_str());
        return -1;
    }
    // Syncing the directory makes the rename itself last through a power loss. A failure here is
    // ignored, since the new file is already in place.
    std::string dir = path.substr(0, path.rfind('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}
