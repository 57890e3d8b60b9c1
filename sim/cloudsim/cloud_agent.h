// The cloud's own side of the broker for the simulated printer: a client with the cloud's
// rights (it reads what the printer publishes and writes to the printer) that answers where the
// maker's cloud answers by itself: an unbind the user makes on the printer is confirmed with the
// unbind event. With a records folder it also keeps the printer's last report about a print
// there (cloud_records.h), for the phone app. The answers go out on the MQTT client's thread.
#pragma once
#include <atomic>
#include <string>

#include "cloudsim/phone_app.h"

// The cloud's answer to one message the printer published; empty when it sends none.
std::string cloud_answer_to_printer(const std::string &message);

class cloud_agent {
  public:
    // Connects to 127.0.0.1:port as `user` (trusting `ca`) for the printer `sn`, keeping the
    // records in `records_dir` ("" none); throws std::runtime_error when it cannot.
    cloud_agent(int port, const std::string &ca, const std::string &user,
                const std::string &password, const std::string &sn,
                const std::string &records_dir = "");
    // Answers made so far (each handed to the broker as it was made).
    int answered() const { return answered_.load(); }

  private:
    std::atomic<int> answered_{0};
    const std::string records_dir_;
    phone_app client_;  // the phone app's client: the same topics, the same direction
};
