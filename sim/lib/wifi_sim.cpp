/*
 * Answers Wi-Fi control requests on a Unix datagram socket and keeps two files in step with a
 * scripted table of access points: the scan text and the address lease. start() binds the socket
 * and launches a thread that passes each datagram through answer() and sends the reply back;
 * stop() wakes that thread through a pipe and joins it. Requests edit the configured networks, and
 * ENABLE_NETWORK matches them against the table to choose the one joined. The scripting calls
 * change the same state from other threads, so it is guarded by m_. Methods ending in _locked
 * expect m_ held, while publish_lease() takes it itself and must be called without it.
 */
#include "lib/wifi_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name as the daemon reads it: "quoted" (up to the last quote), or hexadecimal digits.
bool parse_ssid(const std::string &v, std::string *bytes) {
    // Searching for the last quote keeps quotes inside the name: "a"b" gives a"b. Text after the
    // last quote is dropped, and a lone opening quote is refused.
    if (!v.empty() && v[0] == '"') {
        size_t close = v.rfind('"');
        if (close == 0) return false;
        *bytes = v.substr(1, close - 1);
    } else {
        if (v.empty() || v.size() % 2) return false;
        bytes->clear();
        for (size_t i = 0; i < v.size(); i += 2) {
            int a = hexval(v[i]), b = hexval(v[i + 1]);
            if (a < 0 || b < 0) return false;
            bytes->push_back(char(a << 4 | b));
        }
    }
    // Both notations end in the same limit, 1 to 32 bytes after decoding, so up to 64 hexadecimal
    // digits are accepted.
    return !bytes->empty() && bytes->size() <= 32;
}

// Accepts a quoted pass phrase of 8 to 63 bytes, or a raw key of exactly 64 hexadecimal digits
// without quotes.
bool psk_ok(const std::string &v) {
    if (!v.empty() && v[0] == '"') {
        size_t close = v.rfind('"');
        if (close == 0) return false;
        size_t n = close - 1;
        return n >= 8 && n <= 63;
    }
    if (v.size() != 64) return false;
    for (char c : v)
        if (hexval(c) < 0) return false;
    return true;
}

bool key_mgmt_ok(const std::string &v) {
    size_t pos = 0;
    if (v.empty()) return false;
    // The <= lets a trailing blank produce an empty last word, which the list below refuses: "NONE
    // " fails, as do two blanks in a row.
    while (pos <= v.size()) {
        size_t sp = v.find(' ', pos);
        std::string tok = v.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
        if (tok != "WPA-PSK" && tok != "NONE" && tok != "WPA-EAP" && tok != "SAE") return false;
        if (sp == std::string::npos) break;
        pos = sp + 1;
    }
    return true;
}

// The daemon writes a printable name quoted, any other as hexadecimal digits.
std::string config_string(const std::string &bytes) {
    // A quote inside the name also forces the hexadecimal form: a"b is written as 612262.
    bool printable = true;
    for (unsigned char c : bytes)
        if (c < 0x20 || c > 0x7e || c == '"') printable = false;
    if (printable) return "\"" + bytes + "\"";
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}
}  // namespace

std::string wifi_sim_escape(const std::string &bytes, bool daemon) {
    std::string out;
    char b[5];
    // The unsigned type matters: a plain char above 0x7f could be negative and print as ffffffc3
    // instead of c3.
    for (unsigned char c : bytes) {
        const char *named = c == '\n'   ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                            : c == 033  ? "\\e"
                                        : nullptr;
        // This must come before the printable test, which would pass a quote through unescaped.
        // For the name a\b the daemon form is a\\b and the other form is a\x5cb.
        if (daemon && (c == '\\' || c == '"')) {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (daemon && named) {
            out += named;
        } else if (c >= 0x20 && c <= 0x7e && c != '\\') {
            out.push_back(char(c));
        } else {
            snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    return out;
}

// path_ is built from the members root_ and ifname_, not from the moved-from arguments, so those
// two must stay declared before it in the class.
WifiSim::WifiSim(std::string root, std::string ifname)
    : root_(std::move(root)),
      ifname_(std::move(ifname)),
      path_(root_ + "/var/run/wpa_supplicant/" + ifname_),
      table_(default_networks()) {}

WifiSim::~WifiSim() {
    stop();
}

std::vector<WifiSimNetwork> WifiSim::default_networks() {
    // The last entry has an empty name, and parse_ssid refuses empty names, so no configured
    // network can match it; it only shows up in the scan text.
    return {
        {"glint-lab", "printer-lab-2024", false, -48, false},
        {"glint-lab-5G", "printer-lab-2024", true, -62, false},
        {"Workshop Guest", "", false, -71, false},
        {"neighbour", "correct horse", false, -84, false},
        {"", "hidden-pass", false, -55, true},
    };
}

int WifiSim::start() {
    std::error_code ec;
    fs::create_directories(fs::path(path_).parent_path(), ec);
    fs::create_directories(root_ + "/tmp", ec);
    sockaddr_un addr{};
    // The length must leave room for the terminating zero that the memcpy below copies as well.
    if (path_.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return -1;
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path_.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        close(fd_);
        fd_ = -1;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lk(m_);
        write_scan_locked();
    }
    // Started last, because run() reads fd_ and wake_ without a lock and relies on them not
    // changing while it lives.
    thread_ = std::thread([this] { run(); });
    return 0;
}

void WifiSim::stop() {
    if (thread_.joinable()) {
        char c = 0;
        // run() sleeps in poll without a timeout, so only a byte in the pipe gets it to leave;
        // join would otherwise wait for ever.
        if (write(wake_[1], &c, 1) < 0) perror("wifi sim wake");
        thread_.join();
    }
    // Closed only after the join, so the thread cannot be left polling a descriptor that is gone
    // or reused. Setting each to -1 is what lets a second stop() pass through harmlessly.
    for (int *fd : {&fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    unlink(path_.c_str());
    std::lock_guard<std::mutex> lk(m_);
    if (lease_published_) std::remove(lease_path().c_str());
    lease_published_ = false;
}

void WifiSim::run() {
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        // The wake pipe is looked at before the socket, so a request still queued when stop() is
        // called gets no reply.
        if (p[1].revents) return;
        sockaddr_un from{};
        socklen_t flen = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &flen);
        if (n < 0) continue;
        std::string reply = answer(std::string(buf, size_t(n)));
        // The reply goes to the address the request came from, so an asker must have bound its own
        // socket to receive one. The result is not checked, and an asker that has gone does not
        // end the loop.
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), flen);
    }
}

void WifiSim::set_networks(std::vector<WifiSimNetwork> networks) {
    {
        std::lock_guard<std::mutex> lk(m_);
        table_ = std::move(networks);
        // joined_ is an index into the table just replaced; kept, it could name another access
        // point or lie past the end. Nothing is joined again until the next ENABLE_NETWORK.
        joined_ = -1;
        write_scan_locked();
    }
    // Called after the block has released m_, because publish_lease() locks it again and the mutex
    // is not recursive.
    publish_lease();
}

void WifiSim::set_reject(bool on) {
    std::lock_guard<std::mutex> lk(m_);
    // Read only when an association is tried, so a link that is already up stays up until the next
    // ENABLE_NETWORK.
    reject_ = on;
}

void WifiSim::set_no_dhcp(bool on) {
    {
        std::lock_guard<std::mutex> lk(m_);
        no_dhcp_ = on;
    }
    // The lease file appears or goes at once, while the association itself is left as it is.
    publish_lease();
}

void WifiSim::drop() {
    {
        std::lock_guard<std::mutex> lk(m_);
        // The table entry and the configured networks remain, so a later ENABLE_NETWORK can join
        // the same access point again.
        joined_ = -1;
    }
    publish_lease();
}

bool WifiSim::associated() const {
    std::lock_guard<std::mutex> lk(m_);
    return joined_ >= 0;
}

bool WifiSim::has_address() const {
    std::lock_guard<std::mutex> lk(m_);
    return joined_ >= 0 && !no_dhcp_;
}

std::vector<std::string> WifiSim::requests() const {
    std::lock_guard<std::mutex> lk(m_);
    return requests_;
}

void WifiSim::clear_requests() {
    std::lock_guard<std::mutex> lk(m_);
    requests_.clear();
}

std::string WifiSim::config_path() const {
    return root_ + "/etc/wpa_supplicant.conf";
}

std::string WifiSim::iwlist_text() const {
    std::lock_guard<std::mutex> lk(m_);
    return iwlist_text_locked();
}

std::string WifiSim::iwlist_text_locked() const {
    std::string out = ifname_ + "     Scan completed :\n";
    char line[160];
    for (size_t i = 0; i < table_.size(); ++i) {
        const WifiSimNetwork &n = table_[i];
        // The address is made from the table index, in the same way as the bssid in
        // status_locked(), so a scan cell can be matched to the joined network.
        snprintf(line, sizeof line, "          Cell %02zu - Address: 02:00:00:00:%02zx:%02zx\n",
                 i + 1, (i >> 8) & 0xff, i & 0xff);
        out += line;
        out += n.five_ghz ? "                    Channel:36\n"
                            "                    Frequency:5.18 GHz (Channel 36)\n"
                          : "                    Channel:6\n"
                            "                    Frequency:2.437 GHz (Channel 6)\n";
        // Maps dBm to 0..70 by adding 110 and clamping: -48 gives 62, -30 gives 70 and -120 gives
        // 0.
        int quality = n.level + 110 < 0 ? 0 : n.level + 110 > 70 ? 70 : n.level + 110;
        snprintf(line, sizeof line, "                    Quality=%d/70  Signal level=%d dBm  \n",
                 quality, n.level);
        out += line;
        out += n.pass.empty() ? "                    Encryption key:off\n"
                              : "                    Encryption key:on\n";
        out += "                    ESSID:\"" + (n.hidden ? "" : wifi_sim_escape(n.name, false)) +
               "\"\n";
        if (!n.pass.empty())
            out +=
                "                    IE: IEEE 802.11i/WPA2 Version 1\n"
                "                        Authentication Suites (1) : PSK\n";
    }
    return out;
}

void WifiSim::write_scan_locked() const {
    std::string text = iwlist_text_locked();
    // Written beside the target and then renamed over it, so a reader sees either the old text or
    // the new one, not half a file. The caller's lock keeps two writers off the same temporary
    // name.
    std::string tmp = root_ + "/tmp/wifi_scan.txt.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(tmp.c_str(), (root_ + "/tmp/wifi_scan.txt").c_str());
}

void WifiSim::try_associate_locked() {
    // The current link is given up before the reject test, so an ENABLE_NETWORK under reject also
    // ends an association that was up.
    joined_ = -1;
    joined_id_ = -1;
    if (reject_) return;
    // Networks are tried in ascending id order, and the first enabled one that fits an access
    // point wins; signal level plays no part.
    for (auto &[id, net] : nets_) {
        if (!net.enabled) continue;
        std::string ssid;
        // A network whose ssid was not set has an empty value here, which does not parse, so it is
        // passed over.
        if (!parse_ssid(net.vars["ssid"], &ssid)) continue;
        const std::string &km = net.vars.count("key_mgmt") ? net.vars["key_mgmt"] : "WPA-PSK";
        for (size_t i = 0; i < table_.size(); ++i) {
            const WifiSimNetwork &t = table_[i];
            if (t.name != ssid) continue;
            // An open access point needs key_mgmt to be exactly NONE, so the WPA-PSK default does
            // not join it. A protected one needs WPA-PSK among the words and the quoted pass
            // phrase to the letter; a key stored as 64 hexadecimal digits does not match.
            bool ok = t.pass.empty() ? km == "NONE"
                                     : km.find("WPA-PSK") != std::string::npos &&
                                           net.vars["psk"] == "\"" + t.pass + "\"";
            if (!ok) continue;
            joined_ = int(i);
            joined_id_ = id;
            return;
        }
    }
}

std::string WifiSim::status_locked() const {
    std::string s;
    if (joined_ >= 0) {
        const WifiSimNetwork &t = table_[size_t(joined_)];
        char line[64];
        snprintf(line, sizeof line, "bssid=02:00:00:00:%02x:%02x\nfreq=%d\n", (joined_ >> 8) & 0xff,
                 joined_ & 0xff, t.five_ghz ? 5180 : 2437);
        s += line;
        s += "ssid=" + wifi_sim_escape(t.name, true) + "\n";
        s += "id=" + std::to_string(joined_id_) + "\nmode=station\n";
        s += t.pass.empty() ? "key_mgmt=NONE\n" : "pairwise_cipher=CCMP\nkey_mgmt=WPA2-PSK\n";
        s += "wpa_state=COMPLETED\n";
    } else {
        // Without a link the state depends on the configuration alone: one enabled network is
        // enough for SCANNING, even if nothing in the table fits it.
        bool any = false;
        for (const auto &[id, net] : nets_) any = any || net.enabled;
        s += any ? "wpa_state=SCANNING\n" : "wpa_state=INACTIVE\n";
    }
    s += "address=02:00:00:00:00:01\nuuid=00000000-0000-0000-0000-000000000000\n";
    return s;
}

std::string WifiSim::answer(const std::string &raw) {
    // answer_request() has released m_ by the time it returns, which publish_lease() needs.
    // Publishing before returning means that an asker who has the reply finds the lease file
    // already brought up to date.
    std::string reply = answer_request(raw);
    publish_lease();
    return reply;
}

std::string WifiSim::lease_path() const {
    return root_ + "/var/run/sim-net/" + ifname_;
}

void WifiSim::publish_lease() {
    std::lock_guard<std::mutex> lk(m_);
    bool has = joined_ >= 0 && !no_dhcp_;
    // Only a change touches the file, so calling this after every request costs little. The state
    // is worked out afresh under the lock, not passed in by the caller.
    if (has == lease_published_) return;
    lease_published_ = has;
    std::string path = lease_path();
    if (!has) {
        std::remove(path.c_str());
        return;
    }
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp);
        out << "address=" << kLeaseAddress << "\nnetmask=" << kLeaseNetmask << "\n";
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        perror("wifi sim lease");
        // Marks the lease as unpublished, so the next call sees a difference again and retries.
        lease_published_ = false;
    }
}

std::string WifiSim::answer_request(const std::string &raw) {
    std::string req = raw;
    while (!req.empty() && (req.back() == '\n' || req.back() == '\0')) req.pop_back();
    std::lock_guard<std::mutex> lk(m_);
    // Recorded before any parsing, so refused and unknown requests appear in the list too, without
    // their trailing newlines and zero bytes.
    requests_.push_back(req);
    auto word = [&](size_t n) -> std::string {  // the n-th blank-separated word
        size_t pos = 0;
        // Each blank counts as a separator, so two in a row give an empty word, the same result as
        // a word that is not there.
        for (size_t i = 0; i < n; ++i) {
            pos = req.find(' ', pos);
            if (pos == std::string::npos) return "";
            ++pos;
        }
        size_t end = req.find(' ', pos);
        return req.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    };
    std::string cmd = word(0);
    auto ids = [&](const std::string &arg, std::vector<int> *out) {
        // "all" succeeds even when no network is configured, leaving the list empty.
        if (arg == "all") {
            for (const auto &[id, net] : nets_) out->push_back(id);
            return true;
        }
        char *end = nullptr;
        long id = strtol(arg.c_str(), &end, 10);
        // The whole word must be a number, so "3x" fails. The empty test is needed because strtol
        // turns an empty word into 0, which could be a real network.
        if (arg.empty() || *end || !nets_.count(int(id))) return false;
        out->push_back(int(id));
        return true;
    };
    if (cmd == "PING") return "PONG\n";
    if (cmd == "STATUS") return status_locked();
    // The scan text is not rewritten here; it changes only with the table.
    if (cmd == "SCAN") return "OK\n";
    if (cmd == "ADD_NETWORK") {
        // The lowest free id, as the daemon picks it.
        int id = 0;
        while (nets_.count(id)) ++id;
        nets_[id] = Net{};
        return std::to_string(id) + "\n";
    }
    if (cmd == "REMOVE_NETWORK" || cmd == "ENABLE_NETWORK" || cmd == "DISABLE_NETWORK") {
        std::vector<int> list;
        if (!ids(word(1), &list)) return "FAIL\n";
        // Works on a copy of the ids, so erasing entries from nets_ does not disturb the loop.
        for (int id : list) {
            if (cmd == "REMOVE_NETWORK")
                nets_.erase(id);
            else
                nets_[id].enabled = cmd == "ENABLE_NETWORK";
            // Removing or disabling the joined network ends the association at once, and no other
            // network is tried in its place.
            if (id == joined_id_ && cmd != "ENABLE_NETWORK") joined_ = joined_id_ = -1;
        }
        // Runs once after all flags are set, over every enabled network and not just the ones
        // named. The reply is OK whether or not anything was joined.
        if (cmd == "ENABLE_NETWORK") try_associate_locked();
        return "OK\n";
    }
    if (cmd == "SET_NETWORK") {
        std::vector<int> list;
        std::string var = word(2);
        // Finds the third blank; all after it is the value, so blanks in a pass phrase survive. In
        // SET_NETWORK 0 psk "a b c d e" the blanks are at 11, 13 and 17, and the value starts at
        // 18. With too few words npos + 1 wraps to 0 and the search starts over, so the test for
        // an empty var is needed as well.
        size_t at = req.find(' ', req.find(' ', req.find(' ') + 1) + 1);
        if (word(1) == "all" || !ids(word(1), &list) || var.empty() || at == std::string::npos)
            return "FAIL\n";
        std::string value = req.substr(at + 1);
        std::string bytes;
        if (var == "ssid" && !parse_ssid(value, &bytes)) return "FAIL\n";
        if (var == "psk" && !psk_ok(value)) return "FAIL\n";
        if (var == "key_mgmt" && !key_mgmt_ok(value)) return "FAIL\n";
        // Stored as received, and names other than the three tested above are not checked. A link
        // that is up is not re-examined until the next ENABLE_NETWORK.
        nets_[list[0]].vars[var] = value;
        return "OK\n";
    }
    if (cmd == "GET_NETWORK") {
        std::vector<int> list;
        if (word(1) == "all" || !ids(word(1), &list)) return "FAIL\n";
        const Net &n = nets_[list[0]];
        std::string var = word(2);
        auto it = n.vars.find(var);
        // The key is not given back, and the answer is the same as for a variable that was not
        // set.
        if (var == "psk" || it == n.vars.end()) return "FAIL\n";
        std::string bytes;
        // The name is brought to one notation whichever way it was set: 676c696e74 comes back as
        // "glint", with the quotes.
        if (var == "ssid" && parse_ssid(it->second, &bytes)) return config_string(bytes);
        return it->second;
    }
    if (cmd == "SAVE_CONFIG") {
        std::string text = "ctrl_interface=/var/run/wpa_supplicant\nupdate_config=1\n";
        for (const auto &[id, net] : nets_) {
            text += "\nnetwork={\n";
            // Variables come out in alphabetical order, as the map holds them, not in the order
            // they were set. Names are normalised as for GET_NETWORK, other values are copied
            // unchanged.
            for (const auto &[k, v] : net.vars) {
                std::string bytes;
                text += "\t" + k + "=" +
                        (k == "ssid" && parse_ssid(v, &bytes) ? config_string(bytes) : v) + "\n";
            }
            if (!net.enabled) text += "\tdisabled=1\n";
            text += "}\n";
        }
        std::error_code ec;
        fs::create_directories(root_ + "/etc", ec);
        std::ofstream out(config_path(), std::ios::binary | std::ios::trunc);
        out << text;
        return out ? "OK\n" : "FAIL\n";
    }
    return "UNKNOWN COMMAND\n";
}
