// The local HTTPS cloud for tests and benchmarks: one server on 127.0.0.1 (ephemeral port)
// with scripted replies per path, the registration signature check, package downloads with
// throttle, stall, redirect and truncation modes, PUT and multipart POST targets that record
// what they got (optionally read slowly), and a request log. Boost.Beast stays inside
// cloud_server.cpp.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct cloud_part_t {
    std::string name, filename, content_type, data;
};

struct cloud_request_t {
    std::string method, target, path, host;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::vector<cloud_part_t> parts;  // multipart form parts in their order
    bool sig_checked = false;         // a registration whose signature was checked
    bool sig_ok = false;
    bool has(const std::string &header) const { return headers.count(header) != 0; }
};

enum class package_mode { normal, throttle, stall, redirect, truncate };

struct cloud_package_t {
    std::string data;
    package_mode mode = package_mode::normal;
    size_t rate = 0;         // throttle: bytes per second
    size_t cut = 0;          // stall and truncate: bytes sent before the stall or the close
    std::string location{};  // redirect target
};

class cloud_server {
  public:
    // Serves with this certificate; `reg_pub` is the registration public key ("" skips the
    // signature check).
    cloud_server(const std::string &cert, const std::string &key, const std::string &reg_pub);
    ~cloud_server();
    cloud_server(const cloud_server &) = delete;
    cloud_server &operator=(const cloud_server &) = delete;

    int port() const;
    // "127.0.0.1:PORT" and "localhost:PORT".
    std::string host() const;
    std::string other_host() const;

    // The reply to every request of `path` (the target without its query), sent after
    // `delay_ms` (the request is logged at once).
    void set_reply(const std::string &path, int status, const std::string &body,
                   const std::string &content_type = "application/json", int delay_ms = 0);
    void set_package(const std::string &path, const cloud_package_t &pkg);
    // Request bodies sent to `path` are read at `bytes_per_s` (a throttled upload); a request
    // is logged only once its body arrived whole.
    void set_body_rate(const std::string &path, size_t bytes_per_s);
    std::vector<cloud_request_t> requests() const;
    std::vector<cloud_request_t> requests(const std::string &path) const;
    void clear_log();
    // Stops accepting and closes every connection (also stalled ones).
    void stop();

  private:
    struct impl;
    std::unique_ptr<impl> d_;
};
