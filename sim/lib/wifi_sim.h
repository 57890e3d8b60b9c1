// The simulated Wi-Fi daemon: the control socket of wpa_supplicant at
// ROOT/var/run/wpa_supplicant/<if> (Unix datagram, one reply per request, sent back to the
// asker's own socket), a scripted table of access points, association after ENABLE_NETWORK
// with the right pass phrase, and the text the `iwlist` tool stand-in prints
// (ROOT/tmp/wifi_scan.txt). Owns one thread; the table and the state are under its lock, so
// any thread may script it.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct WifiSimNetwork {
    std::string name;  // the bytes of the name
    std::string pass;  // empty: an open network
    bool five_ghz = false;
    int level = -50;  // dBm
    bool hidden = false;
};

class WifiSim {
  public:
    WifiSim(std::string root, std::string ifname);
    ~WifiSim();
    WifiSim(const WifiSim &) = delete;
    WifiSim &operator=(const WifiSim &) = delete;

    // A few networks, one of them open (what `./dev run` shows).
    static std::vector<WifiSimNetwork> default_networks();

    // Binds the socket (replacing a stale one), writes the scan text and starts serving.
    // 0, or -1 on failure.
    int start();
    // Joins the thread and removes the socket file. Idempotent.
    void stop();

    void set_networks(std::vector<WifiSimNetwork> networks);
    // wifi-reject: ENABLE_NETWORK answers OK but never associates.
    void set_reject(bool on);
    // wifi-no-dhcp: associated, but the DHCP server never answers.
    void set_no_dhcp(bool on);
    // wifi-drop: the access point goes away until the next ENABLE_NETWORK.
    void drop();

    bool associated() const;
    // Associated and the DHCP server answers.
    bool has_address() const;
    // Every request received, in order (a test's view; pass phrases included).
    std::vector<std::string> requests() const;
    void clear_requests();
    // The last file SAVE_CONFIG wrote (ROOT/etc/wpa_supplicant.conf).
    std::string config_path() const;
    const std::string &socket_path() const { return path_; }

    // The daemon's reply to one request (also what the socket thread sends back).
    std::string answer(const std::string &request);
    // While associated with DHCP answering, the lease is in ROOT/var/run/sim-net/<if>
    // ("address=...", "netmask=..." lines), where the program's interface query finds it on
    // a desktop.
    std::string lease_path() const;
    static constexpr const char *kLeaseAddress = "192.168.8.20";
    static constexpr const char *kLeaseNetmask = "255.255.255.0";
    // `iwlist IF scan` output for the table.
    std::string iwlist_text() const;

  private:
    struct Net {
        std::map<std::string, std::string> vars;  // as set, in the daemon's notation
        bool enabled = false;
    };
    void run();
    std::string answer_request(const std::string &request);
    void publish_lease();  // m_ not held
    void write_scan_locked() const;
    std::string iwlist_text_locked() const;
    void try_associate_locked();
    std::string status_locked() const;

    std::string root_, ifname_, path_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex m_;
    bool lease_published_ = false;
    std::vector<WifiSimNetwork> table_;
    std::map<int, Net> nets_;
    bool reject_ = false, no_dhcp_ = false;
    int joined_ = -1;  // index in table_, -1 when not associated
    int joined_id_ = -1;
    std::vector<std::string> requests_;
};

// The daemon's and iwlist's notation of a name: printable ASCII stays, the rest is \xHH (the
// daemon also writes \\, \", \n, \r, \t and \e; `daemon` chooses which).
std::string wifi_sim_escape(const std::string &bytes, bool daemon);
