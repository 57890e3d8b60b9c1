// The LAN link's HTTP and WebSocket server: Boost.Beast on one io_context run by the server
// thread (the only unit that includes Beast, which is heavy to compile). Every connection,
// timer, the upload table (through the upload unit) and the last-sent report copies belong to
// that thread; the stop posts the shutdown to it and joins it.
#include "network/sdcp/sdcp_server.h"

// Beast speaks std::string_view, as the rest of the link does.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>  // before Asio, whose headers use std::exchange without it

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "network/sdcp/sdcp_frame_queue.h"
#include "network/sdcp/sdcp_handlers.h"
#include "network/sdcp/sdcp_history.h"
#include "network/sdcp/sdcp_http.h"
#include "network/sdcp/sdcp_link.h"
#include "network/sdcp/sdcp_path.h"
#include "network/sdcp/sdcp_protocol.h"
#include "network/sdcp/sdcp_status.h"
#include "platform/net_iface.h"  // net_host_name
#include "network/sdcp/sdcp_upload.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr uint32_t kWsMark = 0xC0DEC0DE;
constexpr size_t kWsMessageMax = 64 * 1024;
constexpr uint64_t kHttpBodyMax = 2 * 1024 * 1024;
// Answers queued for one WebSocket client; a client that falls this far behind is dropped.
// Reports do not count: a newer one replaces the waiting copy of its kind.
constexpr size_t kWsAnswersMax = 256;
// Unread answer bytes of one client: the count alone lets answers echoing a long RequestID hold
// 16 MB. Any one answer is still taken (a large folder's list can pass this by itself).
constexpr size_t kWsUnreadBytesMax = 1024 * 1024;
// What a closing answer waits for the client to stop sending, at most.
constexpr std::chrono::milliseconds kLingerTime{2000};
constexpr size_t kLingerBytes = 4 * 1024 * 1024;
constexpr const char *kThumbnailRoot = "/mnt/thumbnails";  // logical path

// A request the parser cannot read as HTTP (its line, a header, or a body its headers cannot
// frame): the sender's error, answered 400. The ends of a stream and the limits are not.
bool malformed_request(beast::error_code ec) {
    if (ec.category() != beast::http::make_error_code(beast::http::error::bad_method).category())
        return false;
    switch (beast::http::error(ec.value())) {
        case beast::http::error::bad_line_ending:
        case beast::http::error::bad_method:
        case beast::http::error::bad_target:
        case beast::http::error::bad_version:
        case beast::http::error::bad_field:
        case beast::http::error::bad_value:
        case beast::http::error::bad_content_length:
        case beast::http::error::bad_transfer_encoding:
        case beast::http::error::bad_chunk:
        case beast::http::error::bad_chunk_extension:
        case beast::http::error::bad_obs_fold:
            return true;
        default:
            return false;
    }
}

class Conn {
  public:
    virtual ~Conn() = default;
    // Closes the socket; the connection no longer counts as open.
    virtual void close() = 0;
    // Waiting for a request (or dropping what follows a closing answer): the first to go when
    // a new connection needs its room. `idle_seq` orders them, oldest first.
    bool idle = false;
    uint64_t idle_seq = 0;
};

class WsSession;

using Frame = sdcp_frame_t;

// The sets come before the event loop: handlers the loop still holds when it is destroyed
// end their sessions, which leave the sets.
struct Server {
    explicit Server(const sdcp_options_t &o) : opts(o) {}
    sdcp_options_t opts;
    std::set<Conn *> conns;    // every open connection: the cap, the stop
    std::set<WsSession *> ws;  // the marked WebSocket clients
    int ws_pending = 0;        // handshakes under way
    // WebSocket clients per peer address, handshakes under way included.
    std::map<std::string, int> ws_hosts;
    uint64_t idle_seq = 0;  // the last idle mark given
    unsigned evicted = 0;   // idle connections closed for new ones since the last cycle
    unsigned refused = 0;   // connections refused since the last cycle
    bool stopping = false;
    bool listen_fail_logged = false;
    bool accept_fail_logged = false;
    std::optional<std::string> last_attrs, last_status;
    char mainboard_id[32] = {};
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer cycle_timer{ioc};
    asio::steady_timer retry_timer{ioc};
};

Server *g_srv = nullptr;  // made by the start, used by the server thread, freed by the stop
pthread_t g_server_tid;
bool g_server_running = false;
std::atomic<int> g_port{0};
std::atomic<int> g_listening{0};
std::atomic<int> g_ws_count{0};
std::atomic<int> g_conn_count{0};
std::atomic<unsigned> g_cycles{0};

void conn_open(Conn *c) {
    g_srv->conns.insert(c);
    g_conn_count = int(g_srv->conns.size());
}
void conn_gone(Conn *c) {
    if (!g_srv) return;
    g_srv->conns.erase(c);
    g_conn_count = int(g_srv->conns.size());
}
void mark_idle(Conn *c) {
    c->idle = true;
    c->idle_seq = ++g_srv->idle_seq;
}

std::string peer_of(const tcp::socket &s) {
    beast::error_code ec;
    auto ep = s.remote_endpoint(ec);
    return ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
}

// The peer's address alone: one host whatever its port (an IPv4 peer of an IPv6 listener as
// plain IPv4).
std::string host_of(const tcp::socket &s) {
    beast::error_code ec;
    auto ep = s.remote_endpoint(ec);
    if (ec) return "?";
    asio::ip::address a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

// Room for one more WebSocket client from `host`: under the cap, and under one host's share so
// that a host holding many never locks another slicer out. A refusal is logged.
bool ws_room(const std::string &host, const std::string &peer) {
    Server &s = *g_srv;
    if (int(s.ws.size()) + s.ws_pending >= s.opts.max_ws_clients) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/srv] WS client %s refused: %d clients served\n",
                       peer.c_str(), s.opts.max_ws_clients);
        return false;
    }
    auto it = s.ws_hosts.find(host);
    int held = it == s.ws_hosts.end() ? 0 : it->second;
    if (held >= sdcp_ws_clients_per_host(s.opts)) {
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[sdcp/srv] WS client %s refused: its address holds %d of the %d clients\n",
                       peer.c_str(), held, s.opts.max_ws_clients);
        return false;
    }
    return true;
}

std::string local_of(const tcp::socket &s) {
    beast::error_code ec;
    auto ep = s.local_endpoint(ec);
    return ec ? std::string() : ep.address().to_string();
}

class WsSession : public Conn, public std::enable_shared_from_this<WsSession> {
  public:
    explicit WsSession(beast::tcp_stream &&stream) : ws_(std::move(stream)) { conn_open(this); }
    ~WsSession() override {
        unmark();
        conn_gone(this);
    }

    // Takes a client slot of `host` (checked by ws_room just before) until the session ends.
    void accept(http::request<http::string_body> req, std::string peer, std::string host) {
        peer_ = std::move(peer);
        host_ = std::move(host);
        g_srv->ws_pending++;
        g_srv->ws_hosts[host_]++;
        holds_slot_ = true;
        beast::get_lowest_layer(ws_).expires_never();
        // A slicer that only listens sends nothing: silence alone must not end it, only a ping
        // left unanswered (any byte from the client counts as an answer). Said here rather than
        // left to the library's suggestion.
        auto timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeout.idle_timeout = std::chrono::milliseconds(sdcp_ws_idle_ms(g_srv->opts));
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(kWsMessageMax);
        ws_.text(true);
        // One text frame per answer, whatever its size: slicers do not all join fragments.
        ws_.auto_fragment(false);
        ws_.async_accept(
            req, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
    }

    void send(std::shared_ptr<const std::string> text, Frame kind = Frame::Answer) {
        if (mark_ != kWsMark) return;
        if (!queue_.push(std::move(text), kind)) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/srv] WS client %s too slow, dropped\n",
                           peer_.c_str());
            close();
            return;
        }
        if (!writing_) write_next();
    }

    void close() override {
        unmark();
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
        conn_gone(this);
    }

  private:
    void release_slot() {
        if (!holds_slot_ || !g_srv) return;
        holds_slot_ = false;
        auto it = g_srv->ws_hosts.find(host_);
        if (it != g_srv->ws_hosts.end() && --it->second <= 0) g_srv->ws_hosts.erase(it);
    }

    void unmark() {
        release_slot();
        if (mark_ != kWsMark) return;
        log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/srv] WS client disconnected\n");
        mark_ = 0;
        if (g_srv) g_srv->ws.erase(this);
        g_ws_count = g_srv ? int(g_srv->ws.size()) : 0;
    }

    void on_accept(beast::error_code ec) {
        g_srv->ws_pending--;
        if (ec || g_srv->stopping) {
            release_slot();
            if (ec)
                log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/srv] WS handshake with %s failed: %s\n",
                               peer_.c_str(), ec.message().c_str());
            return;
        }
        mark_ = kWsMark;
        g_srv->ws.insert(this);
        g_ws_count = int(g_srv->ws.size());
        log_printf_lvl(LOG_LEVEL_DEBUG,
                       "[sdcp/srv] WS client connected from %s, pushing initial attributes + "
                       "status\n",
                       peer_.c_str());
        push_initial(sdcp_build_attributes(g_srv->mainboard_id), &g_srv->last_attrs,
                     Frame::Attributes);
        push_initial(sdcp_build_status(g_srv->mainboard_id), &g_srv->last_status, Frame::Status);
        read();
    }

    void push_initial(std::string report, std::optional<std::string> *last, Frame kind) {
        if (report.empty()) return;
        if (!*last || **last != report) *last = report;
        send(std::make_shared<const std::string>(std::move(report)), kind);
    }

    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->on_read(ec);
        });
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            if (ec != websocket::error::closed && ec != asio::error::operation_aborted)
                log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/srv] WS read from %s ended: %s\n",
                               peer_.c_str(), ec.message().c_str());
            unmark();
            return;
        }
        std::string payload = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (payload == "ping") {
            send(std::make_shared<const std::string>("pong"));
        } else {
            int refresh = 0;
            std::optional<std::string> reply = sdcp_handle_request(payload, &refresh);
            if (reply && !reply->empty())
                send(std::make_shared<const std::string>(std::move(*reply)));
            if (refresh) sdcp_handle_refresh_push(g_srv->mainboard_id);
        }
        if (!g_srv->stopping && mark_ == kWsMark) read();
    }

    void write_next() {
        writing_ = true;
        ws_.async_write(
            asio::buffer(queue_.front()),
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_write(ec); });
    }

    void on_write(beast::error_code ec) {
        writing_ = false;
        if (ec) {
            unmark();
            return;
        }
        queue_.pop();
        if (!queue_.empty() && mark_ == kWsMark) write_next();
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    sdcp_frame_queue queue_{kWsAnswersMax, kWsUnreadBytesMax};
    uint32_t mark_ = 0;
    bool writing_ = false;
    bool holds_slot_ = false;  // counted in ws_hosts
    std::string peer_;
    std::string host_;
};

class HttpSession : public Conn, public std::enable_shared_from_this<HttpSession> {
  public:
    explicit HttpSession(tcp::socket &&socket) : stream_(std::move(socket)) {
        conn_open(this);
        peer_ = peer_of(stream_.socket());
        host_ = host_of(stream_.socket());
        local_ = local_of(stream_.socket());
    }
    ~HttpSession() override { conn_gone(this); }

    void start() { read_header(); }

    void close() override {
        closed_ = true;
        idle = false;
        beast::error_code ec;
        stream_.socket().close(ec);
        conn_gone(this);
    }

  private:
    void read_header() {
        if (closed_ || g_srv->stopping) return;
        mark_idle(this);
        parser_.emplace();
        parser_->body_limit(kHttpBodyMax);
        stream_.expires_after(std::chrono::milliseconds(g_srv->opts.http_idle_ms));
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        idle = false;
        if (ec) return fail(ec);
        auto &req = parser_->get();
        // A coding other than chunked last leaves a request's body without an end.
        if (req.count(http::field::transfer_encoding) && !parser_->chunked())
            return bad_request("transfer coding without chunked last");
        sdcp_http_request view = view_of(req, {});
        sdcp_route_t route = sdcp_route(view);
        if (route == sdcp_route_t::Upgrade || route == sdcp_route_t::Upload) {
            char name[64];
            sdcp_printer_name(name, sizeof name);
            if (!sdcp_web_request_allowed(view.find("Host"), view.find("Origin"), local_, name,
                                          net_host_name())) {
                std::string origin(view.header("Origin")), host(view.header("Host"));
                log_printf_lvl(LOG_LEVEL_WARN,
                               "[sdcp/srv] refused %s from %s: Origin '%.100s' Host '%.100s'\n",
                               route == sdcp_route_t::Upgrade ? "WebSocket" : "upload",
                               peer_.c_str(), origin.c_str(), host.c_str());
                return reply(sdcp_text_reply(403, "Forbidden\n"), true);
            }
        }
        if (route == sdcp_route_t::Upgrade && !ws_room(host_, peer_))
            return reply(sdcp_text_reply(503, "Service Unavailable\n"), true);
        if (sdcp_iequals(std::string_view(req[http::field::expect]), "100-continue")) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                              [self = shared_from_this()](beast::error_code wec, size_t) {
                                  if (wec) return self->fail(wec);
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec) return self->fail(ec);
                             self->handle();
                         });
    }

    void fail(beast::error_code ec) {
        if (ec == http::error::body_limit)
            return reply(sdcp_text_reply(413, "Payload Too Large\n"), true);
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/srv] HTTP from %s: headers too large\n",
                           peer_.c_str());
            return reply(sdcp_text_reply(431, "Request Header Fields Too Large\n"), true);
        }
        if (malformed_request(ec)) return bad_request(ec.message().c_str());
        // The client stopped sending before the end its length gave: it may still read.
        if (ec == http::error::partial_message) return bad_request("body cut short");
        if (ec != http::error::end_of_stream && ec != asio::error::operation_aborted &&
            ec != beast::error::timeout && ec != asio::error::eof &&
            ec != asio::error::connection_reset)
            log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp/srv] HTTP from %s: %s\n", peer_.c_str(),
                           ec.message().c_str());
        close();
    }

    void bad_request(const char *why) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/srv] HTTP from %s refused: %s\n", peer_.c_str(), why);
        reply(sdcp_text_reply(400, "Bad Request\n"), true);
    }

    static sdcp_http_request view_of(const http::request<http::string_body> &req,
                                     std::string_view body) {
        sdcp_http_request v;
        v.method = req.method_string();
        v.target = req.target();
        for (const auto &f : req) v.headers.push_back({f.name_string(), f.value()});
        v.body = body;
        return v;
    }

    void handle() {
        auto &req = parser_->get();
        sdcp_http_request view = view_of(req, req.body());
        std::string_view method = view.method, target = view.target;
        log_printf_lvl(LOG_LEVEL_TRACE, "[sdcp/srv] HTTP %.*s %.*s from %s\n", int(method.size()),
                       method.data(), int(target.size()), target.data(), peer_.c_str());
        switch (sdcp_route(view)) {
            case sdcp_route_t::Upgrade: {
                // Asked again: requests sent at once all passed the first look at their headers
                // before any of them took its slot.
                if (!ws_room(host_, peer_))
                    return reply(sdcp_text_reply(503, "Service Unavailable\n"), true);
                // The connection becomes a WebSocket client; this session ends here.
                auto ws = std::make_shared<WsSession>(std::move(stream_));
                closed_ = true;
                conn_gone(this);
                ws->accept(parser_->release(), peer_, host_);
                return;
            }
            case sdcp_route_t::Health:
                return reply(sdcp_text_reply(200, "sdcp-ok\n"), false);
            case sdcp_route_t::Attributes: {
                std::string attrs = sdcp_build_attributes(g_srv->mainboard_id);
                if (attrs.empty())
                    return reply(sdcp_text_reply(500, "attributes build failed\n"), false);
                sdcp_http_reply r;
                r.content_type = SDCP_APPLICATION_JSON;
                r.body = std::move(attrs);
                return reply(std::move(r), false);
            }
            case sdcp_route_t::Upload: {
                // The body stays in the parser: the session reads nothing more until it has
                // answered. The guard keeps the loop running until the answer is in.
                auto post = [guard = asio::make_work_guard(g_srv->ioc)](std::function<void()> fn) {
                    asio::post(guard.get_executor(), std::move(fn));
                };
                sdcp_upload_handle_async(view, post,
                                         [self = shared_from_this()](int, sdcp_http_reply r) {
                                             if (!self->closed_) self->reply(std::move(r), false);
                                         });
                return;
            }
            case sdcp_route_t::Thumbnail:
                return thumbnail(view.path().substr(12));
            case sdcp_route_t::NotFound:
                return reply(sdcp_text_reply(404, SDCP_NOT_FOUND_TEXT), false);
        }
    }

    void thumbnail(std::string_view name) {
        if (int status = sdcp_thumbnail_name_status(name); status != 0) {
            static const char *const kText[] = {"Bad Request\n", "Forbidden\n", "URI Too Long\n"};
            const char *text = status == 400 ? kText[0] : status == 403 ? kText[1] : kText[2];
            return reply(sdcp_text_reply(status, text), false);
        }
        std::string n(name);
        std::string logical = std::string(kThumbnailRoot) + "/" + n;
        log_printf_lvl(LOG_LEVEL_DEBUG, "[sdcp_srv] GET /thumbnails/%s → %s\n", n.c_str(),
                       logical.c_str());
        sdcp_fd root(sdcp_open_root(kThumbnailRoot));
        sdcp_fd fd(root.ok() ? openat(root.get(), n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                             : -1);
        struct stat st;
        if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return reply(sdcp_text_reply(404, "Not Found\n"), false);
        beast::file_posix file;
        file.native_handle(fd.release());
        http::response<http::file_body> res{http::status::ok, parser_->get().version()};
        beast::error_code ec;
        res.body().reset(std::move(file), ec);
        if (ec) return reply(sdcp_text_reply(500, "Internal Server Error\n"), false);
        res.set(http::field::content_type, sdcp_content_type_for(name));
        res.keep_alive(parser_->get().keep_alive());
        res.prepare_payload();
        send(std::move(res), !parser_->get().keep_alive());
    }

    void reply(sdcp_http_reply r, bool close_after) {
        unsigned version = parser_ ? parser_->get().version() : 11;
        http::response<http::string_body> res{http::status(r.status), version};
        if (!r.content_type.empty()) res.set(http::field::content_type, r.content_type);
        res.body() = std::move(r.body);
        bool keep =
            !close_after && parser_ && parser_->is_header_done() && parser_->get().keep_alive();
        res.keep_alive(keep);
        res.prepare_payload();
        send(std::move(res), !keep);
    }

    template <class Body>
    void send(http::response<Body> &&msg, bool close_after) {
        auto sp = std::make_shared<http::response<Body>>(std::move(msg));
        stream_.expires_after(std::chrono::milliseconds(g_srv->opts.http_idle_ms));
        http::async_write(
            stream_, *sp,
            [self = shared_from_this(), sp, close_after](beast::error_code ec, size_t) {
                if (ec) return self->close();
                if (close_after) {
                    beast::error_code ignored;
                    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                    self->stream_.expires_after(kLingerTime);
                    mark_idle(self.get());
                    return self->linger();
                }
                self->read_header();
            });
    }

    // After an answer that ends the connection the client may still be sending (a refused or
    // oversized request): closing with its bytes unread would reset the connection and lose the
    // answer. The rest is read and dropped until the client closes, within a time and a size.
    void linger() {
        if (closed_) return;
        auto scratch = std::make_shared<std::array<char, 16384>>();
        stream_.async_read_some(asio::buffer(*scratch), [self = shared_from_this(), scratch](
                                                            beast::error_code ec, size_t n) {
            self->lingered_ += n;
            if (ec || self->lingered_ > kLingerBytes) return self->close();
            self->linger();
        });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string peer_;
    std::string host_;  // the peer's address: its WebSocket clients are counted by it
    std::string local_;
    bool closed_ = false;
    size_t lingered_ = 0;  // bytes dropped after a closing answer
};

void broadcast(std::shared_ptr<const std::string> text, Frame kind) {
    // A send may drop a client that fell behind, which changes the set.
    std::set<WsSession *> clients = g_srv->ws;
    for (WsSession *c : clients)
        if (g_srv->ws.count(c)) c->send(text, kind);
}

void do_accept();

// Room for one more connection under the cap: at once, or by closing the connection idle the
// longest. False when every open connection is busy.
bool make_room() {
    Server &s = *g_srv;
    if (int(s.conns.size()) < sdcp_connection_cap(s.opts)) return true;
    Conn *oldest = nullptr;
    for (Conn *c : s.conns)
        if (c->idle && (!oldest || c->idle_seq < oldest->idle_seq)) oldest = c;
    if (!oldest) return false;
    if (s.evicted++ == 0)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[sdcp/srv] %d connections open: idle ones closed for new ones\n",
                       int(s.conns.size()));
    oldest->close();
    return true;
}

void try_listen() {
    Server &s = *g_srv;
    if (s.stopping) return;
    beast::error_code ec;
    asio::ip::address addr = asio::ip::make_address(s.opts.bind_addr, ec);
    if (ec) addr = asio::ip::address_v4::any();
    tcp::endpoint ep(addr, uint16_t(s.opts.tcp_port));
    s.acceptor.open(ep.protocol(), ec);
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(ep, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        s.acceptor.close(ignored);
        if (!s.listen_fail_logged) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[sdcp/srv] FATAL: listen http://%s:%d failed: %s (retrying every %d "
                           "ms)\n",
                           s.opts.bind_addr, s.opts.tcp_port, ec.message().c_str(),
                           s.opts.listen_retry_ms);
            s.listen_fail_logged = true;
        }
        s.retry_timer.expires_after(std::chrono::milliseconds(s.opts.listen_retry_ms));
        s.retry_timer.async_wait([](beast::error_code wec) {
            if (!wec) try_listen();
        });
        return;
    }
    g_port = s.acceptor.local_endpoint(ec).port();
    g_listening = 1;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/srv] listening on %s:%d\n", s.opts.bind_addr,
                   g_port.load());
    do_accept();
}

void do_accept() {
    g_srv->acceptor.async_accept([](beast::error_code ec, tcp::socket socket) {
        Server &s = *g_srv;
        if (s.stopping) return;
        if (ec) {
            // Out of descriptors or the like: try again shortly rather than spin.
            if (!s.accept_fail_logged)
                log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/srv] accept failed: %s\n",
                               ec.message().c_str());
            s.accept_fail_logged = true;
            s.retry_timer.expires_after(std::chrono::milliseconds(100));
            s.retry_timer.async_wait([](beast::error_code wec) {
                if (!wec && !g_srv->stopping) do_accept();
            });
            return;
        }
        s.accept_fail_logged = false;
        if (make_room()) {
            std::make_shared<HttpSession>(std::move(socket))->start();
        } else {
            // Every connection is busy: this one is not served (its descriptor is given back
            // at once rather than held while it waits).
            if (s.refused++ == 0)
                log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/srv] connection from %s refused: %d open\n",
                               peer_of(socket).c_str(), int(s.conns.size()));
            beast::error_code ignored;
            socket.close(ignored);
        }
        do_accept();
    });
}

// Compares a report with its last-sent copy and pushes it when it changed.
void cycle_report(std::string report, std::optional<std::string> *last, bool is_status) {
    if (report.empty()) {
        if (is_status && *last)
            log_printf_lvl(LOG_LEVEL_TRACE, "[sdcp/status] changed: %s\n", "<null>");
        last->reset();
        return;
    }
    if (*last && **last == report) return;
    if (is_status) log_printf_lvl(LOG_LEVEL_TRACE, "[sdcp/status] changed: %s\n", report.c_str());
    *last = report;
    broadcast(std::make_shared<const std::string>(std::move(report)),
              is_status ? Frame::Status : Frame::Attributes);
}

void run_cycle() {
    Server &s = *g_srv;
    if (s.evicted > 1 || s.refused > 1)
        log_printf_lvl(LOG_LEVEL_WARN,
                       "[sdcp/srv] at the cap of %d connections: %u idle closed, %u refused\n",
                       sdcp_connection_cap(s.opts), s.evicted, s.refused);
    s.evicted = 0;
    s.refused = 0;
    sdcp_upload_reap_expired(mono_ms());
    cycle_report(sdcp_build_attributes(s.mainboard_id), &s.last_attrs, false);
    cycle_report(sdcp_build_status(s.mainboard_id), &s.last_status, true);
    g_cycles.fetch_add(1);
}

void arm_cycle() {
    g_srv->cycle_timer.expires_after(std::chrono::milliseconds(g_srv->opts.cycle_ms));
    g_srv->cycle_timer.async_wait([](beast::error_code ec) {
        if (ec || g_srv->stopping) return;
        run_cycle();
        arm_cycle();
    });
}

void shutdown_all() {
    Server &s = *g_srv;
    s.stopping = true;
    beast::error_code ec;
    s.acceptor.close(ec);
    s.cycle_timer.cancel();
    s.retry_timer.cancel();
    std::set<Conn *> conns = s.conns;
    for (Conn *c : conns) c->close();
}

void *sdcp_server_thread(void *) {
    thread_name_set("lan-server");
    Server &s = *g_srv;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/srv] thread start, http://%s:%d\n", s.opts.bind_addr,
                   s.opts.tcp_port);
    if (sdcp_get_mainboard_id(s.mainboard_id, sizeof s.mainboard_id) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/srv] FATAL: cannot get mainboard id\n");
        return nullptr;
    }
    try_listen();
    if (sdcp_history_init() != 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/history] init 失敗, Cmd 320/321 將回空 array\n");
    arm_cycle();
    try {
        s.ioc.run();
    } catch (const std::exception &e) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[sdcp/srv] event loop failed: %s\n", e.what());
    }
    s.last_attrs.reset();
    s.last_status.reset();
    sdcp_upload_shutdown();
    sdcp_history_shutdown();
    g_listening = 0;
    g_ws_count = 0;
    g_conn_count = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "[sdcp/srv] thread exit\n");
    return nullptr;
}
}  // namespace

int sdcp_server_start(const sdcp_options_t &opts, pthread_t *tid) {
    if (g_server_running) return 0;
    g_sdcp_should_exit = 0;
    g_srv = new Server(opts);
    g_port = opts.tcp_port;
    g_cycles = 0;
    int rc = pthread_create(&g_server_tid, nullptr, sdcp_server_thread, nullptr);
    if (rc != 0) {
        delete g_srv;
        g_srv = nullptr;
        errno = rc;
        return -1;
    }
    g_server_running = true;
    if (tid) *tid = g_server_tid;
    return 0;
}

void sdcp_server_stop() {
    if (!g_server_running) return;
    g_sdcp_should_exit = 1;
    asio::post(g_srv->ioc, shutdown_all);
    // Closed connections end their operations at once; should one still hold the loop, the
    // loop is stopped and whatever it holds goes with it.
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    if (pthread_timedjoin_np(g_server_tid, nullptr, &deadline) != 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[sdcp/srv] event loop still busy, stopping it\n");
        g_srv->ioc.stop();
        pthread_join(g_server_tid, nullptr);
    }
    delete g_srv;
    g_srv = nullptr;
    g_server_running = false;
}

void sdcp_server_broadcast(const char *text, size_t len) {
    if (!g_srv || !text) return;
    broadcast(std::make_shared<const std::string>(text, len), Frame::Answer);
}

void sdcp_handle_refresh_push(const char *device_id) {
    if (!device_id || !g_srv) return;
    std::string attrs = sdcp_build_attributes(device_id);
    std::string status = sdcp_build_status(device_id);
    if (!attrs.empty())
        broadcast(std::make_shared<const std::string>(std::move(attrs)), Frame::Attributes);
    if (!status.empty())
        broadcast(std::make_shared<const std::string>(std::move(status)), Frame::Status);
}

int sdcp_server_http_port() {
    return g_port.load();
}

int sdcp_server_listening() {
    return g_listening.load();
}

int sdcp_server_ws_clients() {
    return g_ws_count.load();
}

int sdcp_server_connections() {
    return g_conn_count.load();
}

unsigned sdcp_server_cycles() {
    return g_cycles.load();
}
