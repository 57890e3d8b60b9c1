// The local HTTPS cloud (see cloud_server.h): a thread per connection on blocking Beast
// streams; stop() shuts the sockets down so every thread ends, and joins them.
#include "cloudsim/cloud_server.h"

#include <cJSON.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {
// Answers HTTPS requests on a loopback port from tables of replies and packages keyed by path. The
// constructor binds the port and starts the accept thread, which hands a new connection to a
// thread of its own running session(). There a request passes from header to body, to the log, and
// then to a package or a scripted reply, and a kept-alive connection loops for the next one. The
// setters and requests() share the tables and the log with those threads under one mutex, m.
// stop() raises the flag that the waiting loops poll, shuts the sockets down and joins the
// threads.
struct reply_t {
    int status;
    std::string body, content_type;
    int delay_ms = 0;
};

// The cast matters because tolower is undefined for negative values, which a plain char can hold
// for bytes above 127.
std::string lower(std::string s) {
    for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Parameter `name` of a header value such as `multipart/form-data; boundary=xyz`.
std::string header_param(const std::string &value, const std::string &name) {
    // The name is matched without regard to case, but the value is cut from the original text,
    // since a multipart boundary is case-sensitive.
    size_t p = lower(value).find(name + "=");
    if (p == std::string::npos) return "";
    std::string v = value.substr(p + name.size() + 1);
    // For name="file", v starts at the opening quote, the closing quote is at index 5, and
    // substr(1, 4) gives file.
    if (!v.empty() && v[0] == '"') return v.substr(1, v.find('"', 1) - 1);
    return v.substr(0, v.find(';'));
}

// Walks from delimiter to delimiter. With boundary xyz a part runs from the line after --xyz to
// the CRLF before the next --xyz, and --xyz-- ends the form. A part without a blank line or a
// following delimiter is dropped, and the parts found before it are returned.
std::vector<cloud_part_t> parse_multipart(const std::string &body, const std::string &boundary) {
    std::vector<cloud_part_t> parts;
    const std::string delim = "--" + boundary;
    size_t pos = body.find(delim);
    while (pos != std::string::npos) {
        pos += delim.size();
        if (body.compare(pos, 2, "--") == 0) break;
        pos += 2;  // CRLF
        size_t head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string::npos) break;
        std::string head = body.substr(pos, head_end - pos);
        // The CRLF before a delimiter belongs to the delimiter, so it is searched for with it and
        // stays out of the part's data.
        size_t next = body.find("\r\n" + delim, head_end + 4);
        if (next == std::string::npos) break;
        cloud_part_t part;
        part.data = body.substr(head_end + 4, next - head_end - 4);
        size_t line_start = 0;
        while (line_start < head.size()) {
            size_t e = head.find("\r\n", line_start);
            // On the last header line e is npos; the huge count then makes substr take the rest of
            // the head.
            std::string line = head.substr(line_start, e - line_start);
            std::string l = lower(line);
            if (l.rfind("content-disposition:", 0) == 0) {
                part.name = header_param(line, "name");
                part.filename = header_param(line, "filename");
            } else if (l.rfind("content-type:", 0) == 0) {
                part.content_type = line.substr(line.find(':') + 2);
            }
            if (e == std::string::npos) break;
            line_start = e + 2;
        }
        parts.push_back(part);
        // Skips the CRLF so that pos stands on the delimiter's dashes, as it does on entry to the
        // loop.
        pos = next + 2;
    }
    return parts;
}

std::string b64_decode(const std::string &in) {
    // Decoding yields three bytes for four characters, so a buffer as long as the input is large
    // enough.
    std::string out(in.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(in.data()), int(in.size()));
    if (n < 0) return "";
    // EVP_DecodeBlock counts padding as zero bytes. For "TQ==" it returns 3, pad is 2, and the one
    // real byte, M, is left.
    size_t pad = 0;
    if (!in.empty() && in.back() == '=') pad = in.size() > 1 && in[in.size() - 2] == '=' ? 2 : 1;
    out.resize(size_t(n) - pad);
    return out;
}
}  // namespace

// The mutex m guards replies, body_rates, packages, log, conns and fds. The port, the key path and
// the TLS context are set before the accept thread starts and only read afterwards, so they need
// no lock.
struct cloud_server::impl {
    ssl::context tls{ssl::context::tls_server};
    // The sockets need a context to belong to, but it is never run: the calls here all block.
    net::io_context io;
    tcp::acceptor acceptor{io};
    int port = 0;
    std::string reg_pub;
    std::atomic<bool> stopping{false};
    std::thread accept_thread;
    mutable std::mutex m;
    std::map<std::string, reply_t> replies;
    std::map<std::string, size_t> body_rates;  // request bodies read at this many bytes/s
    // Shared, not copied per request: a package may be tens of MiB.
    std::map<std::string, std::shared_ptr<const cloud_package_t>> packages;
    std::vector<cloud_request_t> log;
    std::vector<std::thread> conns;
    // Descriptors that stop() may shut down to wake a blocked session. They are borrowed; the
    // session's stream owns and closes the socket.
    std::set<int> fds;

    // Verifies a SHA-256 signature over four fields joined without separators, in exactly this
    // order. A missing or non-string field counts as "", and a body that is not JSON leaves the
    // signature empty, which gives false.
    bool check_signature(const std::string &body) {
        cJSON *j = cJSON_Parse(body.c_str());
        auto text = [&](const char *k) {
            const char *v = cJSON_GetStringValue(cJSON_GetObjectItem(j, k));
            return std::string(v ? v : "");
        };
        std::string signed_text = text("sn") + text("model") + text("supplierCode") + text("ts");
        std::string sig = b64_decode(text("sig"));
        cJSON_Delete(j);
        FILE *f = fopen(reg_pub.c_str(), "rb");
        if (!f) return false;
        EVP_PKEY *key = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
        fclose(f);
        bool ok = false;
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        if (key && md && !sig.empty() &&
            EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1)
            ok = EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(sig.data()),
                                  sig.size(),
                                  reinterpret_cast<const unsigned char *>(signed_text.data()),
                                  signed_text.size()) == 1;
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
        return ok;
    }

    // Waits until the peer closes or the server stops.
    void stall(int fd) {
        while (!stopping.load()) {
            // The 50 ms timeout bounds how long a raised stopping flag can go unnoticed on a
            // silent connection.
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char c;
                if (recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
                return;  // the client said something or closed: either way it is done
            }
        }
    }

    template <class Stream>
    void serve_package(Stream &s, int fd, const cloud_package_t &pkg, unsigned version,
                       bool keep_alive) {
        // A redirect is a complete small reply, so it may keep the connection open, unlike the
        // download modes below.
        if (pkg.mode == package_mode::redirect) {
            http::response<http::string_body> res{http::status::found, version};
            res.set(http::field::location, pkg.location);
            res.keep_alive(keep_alive);
            res.prepare_payload();
            http::write(s, res);
            return;
        }
        // An empty body type lets the header go out alone; the data then follows by hand, where it
        // can be paced or cut.
        http::response<http::empty_body> res{http::status::ok, version};
        res.set(http::field::content_type, "application/octet-stream");
        // The full size is announced even when less will be sent. With 1000 bytes of data and a
        // cut of 300, the client is told 1000 and gets 300, which is how it can notice the
        // shortfall.
        res.content_length(pkg.data.size());
        res.keep_alive(false);
        http::response_serializer<http::empty_body> sr{res};
        http::write_header(s, sr);
        size_t limit = pkg.data.size();
        if (pkg.mode == package_mode::stall || pkg.mode == package_mode::truncate)
            limit = std::min(pkg.cut, limit);
        const bool paced = pkg.mode == package_mode::throttle && pkg.rate > 0;
        size_t chunk = 256 * 1024;
        // About 50 ms of data per write: a rate of 1,000,000 gives 50,000 bytes. The lower bound
        // of 1 keeps rates under 20 from giving a zero chunk, with which the loop would never
        // advance.
        if (paced) chunk = std::clamp<size_t>(pkg.rate / 20, 1, chunk);
        // Paced against the start, so the rate holds whatever each write took: a fast link's
        // sends are spread over its time, not sent in bursts.
        const auto start = std::chrono::steady_clock::now();
        for (size_t off = 0; off < limit && !stopping.load();) {
            size_t n = std::min(chunk, limit - off);
            net::write(s, net::buffer(pkg.data.data() + off, n));
            off += n;
            // At a rate of 1,000,000, the first 50,000 bytes are followed by a sleep until 50 ms
            // after start, the next until 100 ms. A deadline already past does not sleep.
            if (paced)
                std::this_thread::sleep_until(start + std::chrono::nanoseconds(uint64_t(
                                                          double(off) * 1e9 / double(pkg.rate))));
        }
        if (pkg.mode == package_mode::stall) stall(fd);
    }

    void session(tcp::socket sock) {
        // Taken before the socket is moved into the TLS stream, because finish() needs the number
        // later.
        int fd = sock.native_handle();
        beast::error_code ec;
        // A paced package ends each pause on a part segment, which Nagle would hold until the
        // peer's delayed ACK: 40 ms at random in a transfer of a fraction of a second.
        sock.set_option(tcp::no_delay(true), ec);
        ssl::stream<tcp::socket> s{std::move(sock), tls};
        s.handshake(ssl::stream_base::server, ec);
        if (ec) return finish(fd);
        // Outlives the loop because a read may already fetch bytes of the next request on the same
        // connection.
        beast::flat_buffer buf;
        while (!stopping.load()) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(256u * 1024 * 1024);
            // The header is read on its own so that the path is known, and a body rate can be
            // chosen, before the body is taken.
            http::read_header(s, buf, parser, ec);
            if (ec) break;
            size_t rate = 0;
            {
                std::string target(parser.get().target());
                std::lock_guard<std::mutex> lk(m);
                if (auto p = body_rates.find(target.substr(0, target.find('?')));
                    p != body_rates.end())
                    rate = p->second;
            }
            if (rate == 0) {
                http::read(s, buf, parser, ec);
            } else {
                // A slow peer: the sender's progress follows the rate.
                while (!ec && !parser.is_done() && !stopping.load()) {
                    size_t before = parser.get().body().size();
                    http::read_some(s, buf, parser, ec);
                    size_t got = parser.get().body().size() - before;
                    // Sleeps for the time these bytes should have taken: 65,536 bytes at 1,000,000
                    // per second give 65,536 microseconds.
                    std::this_thread::sleep_for(std::chrono::microseconds(got * 1000000 / rate));
                }
            }
            // Leaves before the log entry, so an upload broken off by the peer or by stop() is not
            // recorded.
            if (ec || !parser.is_done()) break;
            auto req = parser.release();
            cloud_request_t r;
            r.method = std::string(req.method_string());
            r.target = std::string(req.target());
            r.path = r.target.substr(0, r.target.find('?'));
            r.host = std::string(req[http::field::host]);
            for (const auto &f : req)
                r.headers[lower(std::string(f.name_string()))] = std::string(f.value());
            r.body = req.body();
            std::string ctype = std::string(req[http::field::content_type]);
            if (lower(ctype).rfind("multipart/form-data", 0) == 0)
                r.parts = parse_multipart(r.body, header_param(ctype, "boundary"));
            if (r.path == "/prod-api/printer/public/device_register" && !reg_pub.empty()) {
                r.sig_checked = true;
                r.sig_ok = check_signature(r.body);
            }
            // Holding a shared pointer keeps the package alive through a long transfer, without
            // the lock, even if set_package() replaces it meanwhile.
            std::shared_ptr<const cloud_package_t> pkg;
            reply_t reply{404, "{\"code\":404,\"msg\":\"no route\"}", "application/json"};
            {
                std::lock_guard<std::mutex> lk(m);
                // Logged before the reply's delay and before any answer, so a client that has its
                // answer finds its request in the log.
                log.push_back(r);
                if (auto p = packages.find(r.path); p != packages.end()) pkg = p->second;
                if (auto p = replies.find(r.path); p != replies.end()) reply = p->second;
            }
            bool keep = req.keep_alive();
            if (pkg) {
                serve_package(s, fd, *pkg, req.version(), keep);
                // The download modes announce a close and may have sent a short body, so no
                // further reply can follow on this connection.
                if (pkg->mode != package_mode::redirect) break;
                continue;
            }
            auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delay_ms);
            // Sleeps in 5 ms steps so that a long scripted delay does not hold up stop().
            while (!stopping.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            http::response<http::string_body> res{http::status(reply.status), req.version()};
            res.set(http::field::content_type, reply.content_type);
            res.body() = reply.body;
            res.keep_alive(keep);
            res.prepare_payload();
            http::write(s, res, ec);
            if (ec || !keep) break;
        }
        // This can wait for the peer's own TLS close. The descriptor is still in fds at this
        // point, so stop() can cut the wait short.
        s.shutdown(ec);
        finish(fd);
    }

    // Called while the session still owns the socket. Once closed, the number could be reused by
    // another file, and stop() must not shut that down.
    void finish(int fd) {
        std::lock_guard<std::mutex> lk(m);
        fds.erase(fd);
    }

    void accept_loop() {
        while (!stopping.load()) {
            beast::error_code ec;
            tcp::socket sock{io};
            acceptor.accept(sock, ec);
            if (ec) {
                if (stopping.load()) return;
                continue;
            }
            // Held while the descriptor is added and the thread created, so that session's
            // finish() cannot erase it before it is inserted.
            std::lock_guard<std::mutex> lk(m);
            fds.insert(sock.native_handle());
            conns.emplace_back([this, s = std::move(sock)]() mutable {
                try {
                    session(std::move(s));
                } catch (const std::exception &) {
                    // A peer that went away mid-reply ends its session.
                }
            });
        }
    }
};

cloud_server::cloud_server(const std::string &cert, const std::string &key,
                           const std::string &reg_pub)
    : d_(new impl) {
    d_->reg_pub = reg_pub;
    d_->tls.use_certificate_chain_file(cert);
    d_->tls.use_private_key_file(key, ssl::context::pem);
    // Port 0 lets the system choose a free one, which is read back after the bind.
    tcp::endpoint ep{net::ip::make_address("127.0.0.1"), 0};
    d_->acceptor.open(ep.protocol());
    d_->acceptor.set_option(net::socket_base::reuse_address(true));
    d_->acceptor.bind(ep);
    d_->acceptor.listen();
    d_->port = d_->acceptor.local_endpoint().port();
    // Started last, since the thread uses the members set above. The socket already listens, so a
    // client may connect as soon as the constructor returns.
    d_->accept_thread = std::thread([this] { d_->accept_loop(); });
}

cloud_server::~cloud_server() {
    stop();
}

void cloud_server::stop() {
    // The exchange lets one caller through, so the destructor may follow an explicit stop().
    if (d_->stopping.exchange(true)) return;
    ::shutdown(d_->acceptor.native_handle(), SHUT_RDWR);
    // Joined first, so that no new connection can be added to fds or conns after the sweep below.
    if (d_->accept_thread.joinable()) d_->accept_thread.join();
    std::vector<std::thread> conns;
    {
        std::lock_guard<std::mutex> lk(d_->m);
        for (int fd : d_->fds) ::shutdown(fd, SHUT_RDWR);
        // Moved out so the joins run without the lock: ending sessions take it in finish() and
        // would otherwise deadlock.
        conns.swap(d_->conns);
    }
    for (auto &t : conns) t.join();
    beast::error_code ec;
    d_->acceptor.close(ec);
}

int cloud_server::port() const {
    return d_->port;
}
std::string cloud_server::host() const {
    return "127.0.0.1:" + std::to_string(d_->port);
}
std::string cloud_server::other_host() const {
    return "localhost:" + std::to_string(d_->port);
}

// Replaces an earlier reply for the path. A request already being answered keeps the copy it took,
// and a package set for the same path takes precedence.
void cloud_server::set_reply(const std::string &path, int status, const std::string &body,
                             const std::string &content_type, int delay_ms) {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->replies[path] = reply_t{status, body, content_type, delay_ms};
}

// The rate is looked up once a request's header is read, so a body already on its way keeps its
// pace. A rate of 0 means unpaced.
void cloud_server::set_body_rate(const std::string &path, size_t bytes_per_s) {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->body_rates[path] = bytes_per_s;
}

void cloud_server::set_package(const std::string &path, const cloud_package_t &pkg) {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->packages[path] = std::make_shared<const cloud_package_t>(pkg);
}

std::vector<cloud_request_t> cloud_server::requests() const {
    std::lock_guard<std::mutex> lk(d_->m);
    return d_->log;
}

std::vector<cloud_request_t> cloud_server::requests(const std::string &path) const {
    std::vector<cloud_request_t> out;
    // Filters the copy made by the other overload, which takes the lock itself; holding m here
    // would deadlock.
    for (auto &r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

void cloud_server::clear_log() {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->log.clear();
}
