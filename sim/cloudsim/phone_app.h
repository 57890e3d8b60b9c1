// The phone app for tests: an MQTT client over TLS that sends requests to the printer's server
// topic and collects what the printer publishes on its client topic.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class phone_app {
  public:
    // Connects to 127.0.0.1:port as `user` (trusting `ca`) and subscribes to the printer's
    // client topic; throws std::runtime_error when it cannot.
    phone_app(int port, const std::string &ca, const std::string &user, const std::string &password,
              const std::string &sn);
    ~phone_app();
    phone_app(const phone_app &) = delete;
    phone_app &operator=(const phone_app &) = delete;

    // Publishes to the printer's server topic (QoS 1); 0 when accepted.
    int send(const std::string &payload);
    // The same, then waits for the broker's acknowledgement; 0 when it came within `timeout`.
    int send_acknowledged(const std::string &payload, std::chrono::milliseconds timeout);
    std::vector<std::string> received();
    // Waits until `pred` holds for what was received (checked on every arrival).
    bool wait_for(const std::function<bool(const std::vector<std::string> &)> &pred,
                  std::chrono::milliseconds timeout);
    // Calls `hook` on the client's thread for each message as it arrives.
    void on_message(std::function<void(const std::string &)> hook);

  private:
    void arrived(const std::string &text);

    void *client_ = nullptr;
    std::string server_topic_, client_topic_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> got_;
    bool subscribed_ = false;
    std::set<int> acknowledged_;  // message ids of the publications the broker acknowledged
    std::function<void(const std::string &)> hook_;
};
