// The phone app's MQTT client (see phone_app.h).
#include "cloudsim/phone_app.h"

#include <mosquitto.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

namespace {
// Sockets of this process connected to the broker's loopback port.
std::set<int> broker_sockets(int port) {
    std::set<int> out;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        int fd = atoi(e->d_name);
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (fd > 2 && fd != dirfd(d) &&
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            out.insert(fd);
    }
    closedir(d);
    return out;
}

struct mosquitto_lib {
    mosquitto_lib() { mosquitto_lib_init(); }
};

mosquitto *as_client(void *c) {
    return static_cast<mosquitto *>(c);
}
}  // namespace

// The printer's client is Paho's; the app is another library so that the two share no client
// state, as a phone and a printer never do.
phone_app::phone_app(int port, const std::string &ca, const std::string &user,
                     const std::string &password, const std::string &sn)
    : server_topic_("/vexora/dev/server/" + sn), client_topic_("/vexora/dev/client/" + sn) {
    static mosquitto_lib lib;
    // One client id per user: the broker drops a client when another connects under its id.
    mosquitto *c = mosquitto_new((user + "-" + sn).c_str(), true, this);
    if (!c) throw std::runtime_error("app client create failed");
    client_ = c;
    mosquitto_message_callback_set(c, [](mosquitto *, void *self, const mosquitto_message *m) {
        static_cast<phone_app *>(self)->arrived(
            std::string(static_cast<const char *>(m->payload), size_t(m->payloadlen)));
    });
    mosquitto_publish_callback_set(c, [](mosquitto *, void *self, int mid) {
        auto *app = static_cast<phone_app *>(self);
        std::lock_guard<std::mutex> lk(app->m_);
        app->acknowledged_.insert(mid);
        app->cv_.notify_all();
    });
    mosquitto_subscribe_callback_set(c, [](mosquitto *, void *self, int, int, const int *) {
        auto *app = static_cast<phone_app *>(self);
        std::lock_guard<std::mutex> lk(app->m_);
        app->subscribed_ = true;
        app->cv_.notify_all();
    });
    auto fail = [&](const std::string &what, int rc) {
        mosquitto_destroy(c);
        client_ = nullptr;
        throw std::runtime_error(what + ": " + mosquitto_strerror(rc));
    };
    int rc = mosquitto_username_pw_set(c, user.c_str(), password.c_str());
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_set(c, ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(c, 1, "tlsv1.2", nullptr);
    if (rc != MOSQ_ERR_SUCCESS) fail("app options refused", rc);
    const std::set<int> before = broker_sockets(port);
    rc = mosquitto_connect(c, "127.0.0.1", port, 60);
    if (rc != MOSQ_ERR_SUCCESS) fail("app connect failed", rc);
    // A phone app sends its requests at once. Only the app's own socket: a printer in the same
    // process keeps its own setting.
    for (int fd : broker_sockets(port)) {
        int on = 1;
        if (!before.count(fd)) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    rc = mosquitto_loop_start(c);
    if (rc != MOSQ_ERR_SUCCESS) fail("app loop failed", rc);
    rc = mosquitto_subscribe(c, nullptr, client_topic_.c_str(), 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_loop_stop(c, true);
        fail("app subscribe failed", rc);
    }
    // Nothing the printer publishes afterwards may be missed.
    std::unique_lock<std::mutex> lk(m_);
    if (!cv_.wait_for(lk, std::chrono::seconds(60), [&] { return subscribed_; })) {
        lk.unlock();
        mosquitto_disconnect(c);
        mosquitto_loop_stop(c, true);
        mosquitto_destroy(c);
        client_ = nullptr;
        throw std::runtime_error("app subscription not acknowledged");
    }
}

phone_app::~phone_app() {
    mosquitto *c = as_client(client_);
    // Without a connection the loop would go on reconnecting: end it by force then.
    bool connected = mosquitto_disconnect(c) == MOSQ_ERR_SUCCESS;
    mosquitto_loop_stop(c, !connected);
    mosquitto_destroy(c);
    // The client's thread may have just notified; taking the lock orders that before the end.
    std::lock_guard<std::mutex> lk(m_);
}

int phone_app::send(const std::string &payload) {
    return mosquitto_publish(as_client(client_), nullptr, server_topic_.c_str(),
                             int(payload.size()), payload.data(), 1, false);
}

int phone_app::send_acknowledged(const std::string &payload, std::chrono::milliseconds timeout) {
    int mid = 0;
    int rc = mosquitto_publish(as_client(client_), &mid, server_topic_.c_str(), int(payload.size()),
                               payload.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS) return rc;
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, timeout, [&] { return acknowledged_.count(mid) != 0; }) ? 0 : -1;
}

std::vector<std::string> phone_app::received() {
    std::lock_guard<std::mutex> lk(m_);
    return got_;
}

bool phone_app::wait_for(const std::function<bool(const std::vector<std::string> &)> &pred,
                         std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, timeout, [&] { return pred(got_); });
}

void phone_app::on_message(std::function<void(const std::string &)> hook) {
    std::lock_guard<std::mutex> lk(m_);
    hook_ = std::move(hook);
}

void phone_app::arrived(const std::string &text) {
    std::function<void(const std::string &)> hook;
    {
        std::lock_guard<std::mutex> lk(m_);
        got_.push_back(text);
        hook = hook_;
    }
    if (hook) hook(text);
    {
        // Notified under the lock, so the destructor's lock orders it before the end.
        std::lock_guard<std::mutex> lk(m_);
        cv_.notify_all();
    }
}
