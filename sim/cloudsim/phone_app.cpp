// The phone app's Paho client (see phone_app.h).
#include "cloudsim/phone_app.h"

#include <MQTTClient.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

namespace {
int on_arrived(void *self, char *topic, int topic_len, MQTTClient_message *msg) {
    return phone_app::arrived(self, topic, topic_len, msg);
}
void on_lost(void *, char *) {}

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
}  // namespace

phone_app::phone_app(int port, const std::string &ca, const std::string &user,
                     const std::string &password, const std::string &sn)
    : server_topic_("/vexora/dev/server/" + sn), client_topic_("/vexora/dev/client/" + sn) {
    std::string address = "ssl://127.0.0.1:" + std::to_string(port);
    MQTTClient c = nullptr;
    if (MQTTClient_create(&c, address.c_str(), ("app-" + sn).c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                          nullptr) != MQTTCLIENT_SUCCESS)
        throw std::runtime_error("app client create failed");
    client_ = c;
    MQTTClient_setCallbacks(c, this, on_lost, on_arrived, nullptr);
    MQTTClient_SSLOptions ssl = MQTTClient_SSLOptions_initializer;
    ssl.trustStore = ca.c_str();
    ssl.enableServerCertAuth = 1;
    ssl.verify = 1;
    ssl.disableDefaultTrustStore = 1;
    MQTTClient_connectOptions o = MQTTClient_connectOptions_initializer;
    o.keepAliveInterval = 60;
    o.cleansession = 1;
    o.username = user.c_str();
    o.password = password.c_str();
    o.ssl = &ssl;
    const std::set<int> before = broker_sockets(port);
    int rc = MQTTClient_connect(c, &o);
    if (rc != MQTTCLIENT_SUCCESS)
        throw std::runtime_error("app connect failed: " + std::to_string(rc));
    // Paho has no switch for Nagle's algorithm; a phone app sends its requests at once. Only
    // the app's own socket: a printer in the same process keeps its own setting.
    for (int fd : broker_sockets(port)) {
        int on = 1;
        if (!before.count(fd)) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    if (MQTTClient_subscribe(c, client_topic_.c_str(), 1) != MQTTCLIENT_SUCCESS)
        throw std::runtime_error("app subscribe failed");
}

phone_app::~phone_app() {
    MQTTClient c = client_;
    if (MQTTClient_isConnected(c)) MQTTClient_disconnect(c, 1000);
    MQTTClient_destroy(&c);
    // The client's thread may have just notified; taking the lock orders that before the end.
    std::lock_guard<std::mutex> lk(m_);
}

int phone_app::send(const std::string &payload) {
    MQTTClient_message msg = MQTTClient_message_initializer;
    msg.payload = const_cast<char *>(payload.data());
    msg.payloadlen = int(payload.size());
    msg.qos = 1;
    MQTTClient_deliveryToken token = 0;
    return MQTTClient_publishMessage(client_, server_topic_.c_str(), &msg, &token);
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

int phone_app::arrived(void *self, char *topic, int /*topic_len*/, void *message) {
    auto *app = static_cast<phone_app *>(self);
    auto *msg = static_cast<MQTTClient_message *>(message);
    std::string text(static_cast<const char *>(msg->payload), size_t(msg->payloadlen));
    std::function<void(const std::string &)> hook;
    {
        std::lock_guard<std::mutex> lk(app->m_);
        app->got_.push_back(text);
        hook = app->hook_;
    }
    if (hook) hook(text);
    {
        // Notified under the lock, so the destructor's lock orders it before the end.
        std::lock_guard<std::mutex> lk(app->m_);
        app->cv_.notify_all();
    }
    MQTTClient_freeMessage(&msg);
    MQTTClient_free(topic);
    return 1;
}
