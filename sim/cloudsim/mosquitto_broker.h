// mosquitto (the Debian broker) for tests: TLS on a loopback port with the test CA, a password
// file made by mosquitto_passwd, and an ACL that gives each user its topics only. Started and
// stopped by process id; a restart keeps the port.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct broker_user_t {
    std::string name, password;
    std::vector<std::string> read, write;  // topics
};

class mosquitto_broker {
  public:
    // Writes the configuration into `dir` (which must exist) and starts the broker.
    mosquitto_broker(const std::string &dir, const std::string &ca, const std::string &cert,
                     const std::string &key, const std::vector<broker_user_t> &users);
    ~mosquitto_broker();
    mosquitto_broker(const mosquitto_broker &) = delete;
    mosquitto_broker &operator=(const mosquitto_broker &) = delete;

    int port() const { return port_; }
    // Kills the broker (SIGKILL: the connections drop as on a crash) and waits for it.
    void kill();
    // Starts it again on the same port; false when it did not come up.
    bool start();

  private:
    bool launch();
    std::string dir_, conf_;
    int port_ = 0;
    pid_t pid_ = -1;
};
