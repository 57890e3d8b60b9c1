// The LAN link over real loopback sockets on free ports: WebSocket clients (Beast), uploads
// (libcurl multipart), the route table, the web-origin refusals, the client cap and discovery.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#include <utility>  // before Asio

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>

#include "base/clock.h"
#include "base/log.h"
#include "core/config.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"
#include "network/sdcp/sdcp_discovery.h"
#include "network/sdcp/sdcp_link.h"
#include "network/sdcp/sdcp_server.h"
#include "platform/net_iface.h"
#include "network/sdcp/sdcp_settings.h"
#include "support/case_name.h"
#include "support/file_hold_states.h"
#include "support/lan_upload.h"
#include "support/temp_root.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
struct JsonFree {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonFree>;

// Waits for a condition the server thread brings about; the limit only ends a broken test.
template <class F>
bool eventually(F f, int limit_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Link {
  public:
    // A long cycle by default, so that no report push comes between a request and its answer.
    // `max_connections` and `ws_idle_ms` 0 keep the defaults.
    explicit Link(int cycle_ms = 60000, int max_connections = 0, int ws_idle_ms = 0) {
        sdcp_options_t o{};
        snprintf(o.bind_addr, sizeof o.bind_addr, "127.0.0.1");
        o.udp_port = 0;
        o.tcp_port = 0;
        o.max_ws_clients = SDCP_MAX_CLIENTS_MIN;
        o.cycle_ms = cycle_ms;
        o.listen_retry_ms = 100;
        o.http_idle_ms = 60000;  // the connections of a test stay until it closes them
        o.max_connections = max_connections;
        o.ws_idle_ms = ws_idle_ms;
        sdcp_link_set_options(o);
        EXPECT_EQ(sdcp_link_init(), 0);
        EXPECT_TRUE(eventually([] { return sdcp_server_listening() == 1; }));
        port_ = sdcp_server_http_port();
    }
    ~Link() { sdcp_link_deinit(); }
    int port() const { return port_; }

  private:
    int port_;
};

// A socket to the server from the loopback address `from`: every 127.x.y.z address is this
// machine, so the tests play several hosts.
void connect_from(tcp::socket &s, int port, const char *from) {
    s.open(tcp::v4());
    s.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port)));
}

class WsClient {
  public:
    WsClient(int port, const char *path = "/", const char *from = "127.0.0.1") : ws_(ioc_) {
        connect_from(ws_.next_layer(), port, from);
        ws_.handshake("127.0.0.1:" + std::to_string(port), path);
        ws_.text(true);
    }
    void send(const std::string &text) { ws_.write(asio::buffer(text)); }
    std::string read() {
        beast::flat_buffer buf;
        ws_.read(buf);
        return beast::buffers_to_string(buf.data());
    }
    // Reads in the background, answering the server's pings as a listening slicer does, until
    // `until` holds or a frame or an error ends the read (then `listened()` tells which); the
    // limit only ends a broken test.
    template <class F>
    bool listen(F until, int limit_ms = 20000) {
        if (!reading_) {
            reading_ = true;
            listened_.reset();
            listen_buf_.clear();
            ws_.async_read(listen_buf_, [this](beast::error_code ec, size_t) {
                reading_ = false;
                listened_ =
                    ec ? "error: " + ec.message() : beast::buffers_to_string(listen_buf_.data());
            });
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!until() && reading_ && std::chrono::steady_clock::now() < end) {
            if (ioc_.stopped()) ioc_.restart();
            ioc_.run_one_for(std::chrono::milliseconds(50));
        }
        return until();
    }
    // The frame (or "error: ...") that ended the last background read, nullopt while it runs.
    const std::optional<std::string> &listened() const { return listened_; }
    // Sends beside a background read.
    void send_async(const std::string &text) {
        auto copy = std::make_shared<std::string>(text);
        ws_.async_write(asio::buffer(*copy), [copy](beast::error_code, size_t) {});
    }
    // The next frame whose topic begins with `topic`, skipping the report pushes before it.
    std::string read_topic(const std::string &topic, int max_frames = 20) {
        for (int i = 0; i < max_frames; ++i) {
            std::string f = read();
            if (f.find("\"Topic\":\"" + topic) != std::string::npos) return f;
        }
        return {};
    }
    int ack_of(const std::string &request, int max_frames = 20) {
        send(request);
        Json r(cJSON_Parse(read_topic("sdcp/response/", max_frames).c_str()));
        const cJSON *ack = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "Data"), "Ack");
        return cJSON_IsNumber(ack) ? ack->valueint : -1;
    }
    void read_first_frames() {
        EXPECT_NE(read().find("sdcp/attributes/"), std::string::npos);
        EXPECT_NE(read().find("sdcp/status/"), std::string::npos);
    }
    websocket::stream<tcp::socket> &stream() { return ws_; }

  private:
    asio::io_context ioc_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer listen_buf_;
    bool reading_ = false;
    std::optional<std::string> listened_;
};

std::string request(int cmd, const std::string &args = "{}") {
    return R"({"Id":"x","Data":{"Cmd":)" + std::to_string(cmd) +
           R"(,"RequestID":"rq","MainboardID":"","TimeStamp":1,"From":0,"Data":)" + args + "}}";
}

struct HttpAnswer {
    int status = 0;
    std::string body;
};

HttpAnswer http_get(int port, const std::string &target,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    asio::io_context ioc;
    beast::tcp_stream s(ioc);
    tcp::resolver res(ioc);
    s.connect(res.resolve("127.0.0.1", std::to_string(port)));
    http::request<http::string_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (auto &[n, v] : headers) req.set(n, v);
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> r;
    beast::error_code ec;
    http::read(s, buf, r, ec);
    return {int(r.result_int()), r.body()};
}

using Chunk = LanChunk;

std::string md5_hex(const std::string &data) {
    unsigned char d[16];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed) & 0xff);
    return s;
}

class SdcpServer : public ::testing::Test {
  protected:
    void SetUp() override { root_.mkdir("/mnt/path"); }
    bool temp_files_left() const {
        for (auto &e : std::filesystem::directory_iterator(root_.at("/mnt/path")))
            if (e.path().filename().string().rfind(".upload-", 0) == 0) return true;
        return false;
    }
    TempRoot root_;
};

// A slicer's ordinary requests, which it repeats while it polls, are logged at debug level: at
// the default level they write nothing, and the log's history keeps its warnings.
struct QuietRow {
    const char *name;
    void (*ask)(int port);
    const char *line;  // the start of the request's log line
};

class SdcpQuietRequests : public SdcpServer, public ::testing::WithParamInterface<QuietRow> {
  protected:
    void SetUp() override {
        SdcpServer::SetUp();
        root_.write("/mnt/path/a.ctb", "x");
        root_.write("/mnt/thumbnails/t.png", "PNG");
        log_reset();
    }
    void TearDown() override { g_log_level = LOG_LEVEL_INFO; }
    // The log's lines that hold `text`, whole.
    std::string lines_with(const std::string &text) const {
        std::string log = root_.read("/tmp/logs/app.log"), out;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            size_t begin = log.rfind('\n', at), end = log.find('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            out += log.substr(begin, end - begin + 1);
        }
        return out;
    }
};

TEST_P(SdcpQuietRequests, AreLoggedAtDebugLevel) {
    const QuietRow &r = GetParam();
    Link link;
    r.ask(link.port());
    EXPECT_EQ(lines_with(r.line), "") << "logged at the default level";
    g_log_level = LOG_LEVEL_DEBUG;
    r.ask(link.port());
    const std::string lines = lines_with(r.line);
    EXPECT_NE(lines, "");
    EXPECT_EQ(lines.find("[D] "), lines.find(']') + 1) << lines;
}

INSTANTIATE_TEST_SUITE_P(
    EveryPolledRequest, SdcpQuietRequests,
    ::testing::Values(QuietRow{"FileList",
                               [](int port) {
                                   WsClient c(port);
                                   c.read_first_frames();
                                   c.send(request(258, R"({"Url":"/local/"})"));
                                   EXPECT_NE(c.read_topic("sdcp/response/"), "");
                               },
                               "[sdcp/filelist] handle url=/local/"},
                      QuietRow{"Thumbnail",
                               [](int port) {
                                   EXPECT_EQ(http_get(port, "/thumbnails/t.png").body, "PNG");
                               },
                               "[sdcp_srv] GET /thumbnails/t.png"},
                      QuietRow{"UploadChunkWithoutItsDigest",
                               [](int port) {
                                   Chunk c;
                                   c.total = 1;
                                   c.check = "0";
                                   EXPECT_EQ(lan_upload(port, c, "x"), "000000");
                               },
                               "[sdcp/upload] S-File-MD5 header missing"}),
    CaseName());

TEST_F(SdcpServer, FirstFramesPingAndBroadcast) {
    Link link;
    WsClient a(link.port()), b(link.port(), "/any/path");
    a.read_first_frames();
    b.read_first_frames();
    a.send("ping");
    EXPECT_EQ(a.read(), "pong");
    // "PING" is no request: nothing comes back, so the next frame is the Cmd 0 response.
    a.send("PING");
    a.send(request(0));
    std::string next = a.read();
    EXPECT_NE(next.find("sdcp/response/"), std::string::npos) << next;
    EXPECT_NE(a.read().find("sdcp/attributes/"), std::string::npos);
    EXPECT_NE(b.read().find("sdcp/attributes/"), std::string::npos);
    EXPECT_NE(b.read().find("sdcp/status/"), std::string::npos);
}

struct CmdRow {
    const char *name;
    int cmd;
    const char *args;
    int ack;
};

class SdcpCommands : public SdcpServer, public ::testing::WithParamInterface<CmdRow> {};

TEST_P(SdcpCommands, AnswersWhileIdle) {
    Link link;
    WsClient c(link.port());
    c.read_first_frames();
    EXPECT_EQ(c.ack_of(request(GetParam().cmd, GetParam().args)), GetParam().ack);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpCommands,
    ::testing::Values(CmdRow{"Status", 0, "{}", 0}, CmdRow{"Attributes", 1, "{}", 0},
                      CmdRow{"PauseWhileIdle", 129, "{}", 1}, CmdRow{"StopWhileIdle", 130, "{}", 1},
                      CmdRow{"ResumeWhileIdle", 131, "{}", 1}, CmdRow{"StopFeed", 132, "{}", 0},
                      CmdRow{"SkipPreheat", 133, "{}", 0}, CmdRow{"Video", 386, "{}", 0},
                      CmdRow{"Unknown", 999, "{}", 0}, CmdRow{"StartNoName", 128, "{}", 2},
                      CmdRow{"StartMissing", 128, R"({"Filename":"/local/none.ctb"})", 2},
                      CmdRow{"StartUsbWithoutStick", 128, R"({"Filename":"/usb/a.ctb"})", 2},
                      CmdRow{"StartSlashNoPrefix", 128, R"({"Filename":"a/b.ctb"})", 2},
                      CmdRow{"EmptyName", 192, R"({"Name":""})", 1},
                      CmdRow{"TimelapseTwo", 387, R"({"Enable":2})", 1},
                      CmdRow{"TimelapseString", 387, R"({"Enable":"1"})", 1},
                      CmdRow{"TimelapseMissing", 387, "{}", 1},
                      CmdRow{"CancelUnknown", 255, R"({"Uuid":"nope"})", 0},
                      CmdRow{"CancelEmpty", 255, "{}", 1}),
    CaseName{});

TEST_F(SdcpServer, RouteTable) {
    Link link;
    int p = link.port();
    root_.write("/mnt/thumbnails/t.png", "PNG");
    EXPECT_EQ(http_get(p, "/health").body, "sdcp-ok\n");
    EXPECT_EQ(http_get(p, "/").status, 200);
    EXPECT_EQ(http_get(p, "/thumbnails/t.png").body, "PNG");
    EXPECT_EQ(http_get(p, "/thumbnails/").status, 400);
    EXPECT_EQ(http_get(p, "/thumbnails/" + std::string(300, 'a')).status, 414);
    EXPECT_EQ(http_get(p, "/thumbnails/..t.png").status, 403);
    EXPECT_EQ(http_get(p, "/thumbnails/none.png").status, 404);
    EXPECT_EQ(http_get(p, "/uploadFile/upload").status, 404);
    std::filesystem::create_symlink(root_.at("/mnt/path"), root_.at("/mnt/thumbnails/ln.png"));
    EXPECT_EQ(http_get(p, "/thumbnails/ln.png").status, 404);
}

TEST_F(SdcpServer, WebPagesAreRefused) {
    Link link;
    int p = link.port();
    auto upgrade = [&](const char *host, const char *origin) {
        std::vector<std::pair<std::string, std::string>> h = {
            {"Upgrade", "websocket"},
            {"Connection", "Upgrade"},
            {"Sec-WebSocket-Version", "13"},
            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
            {"Host", host}};
        if (origin) h.push_back({"Origin", origin});
        asio::io_context ioc;
        beast::tcp_stream s(ioc);
        tcp::resolver res(ioc);
        s.connect(res.resolve("127.0.0.1", std::to_string(p)));
        http::request<http::empty_body> req{http::verb::get, "/", 11};
        for (auto &[n, v] : h) req.set(n, v);
        http::write(s, req);
        beast::flat_buffer buf;
        http::response_parser<http::empty_body> r;
        r.skip(true);
        beast::error_code ec;
        http::read_header(s, buf, r, ec);
        return int(r.get().result_int());
    };
    EXPECT_EQ(upgrade("127.0.0.1", nullptr), 101);
    EXPECT_EQ(upgrade("127.0.0.1", "http://evil.example"), 403);
    EXPECT_EQ(upgrade("evil.example", nullptr), 403);
    // The printer's own mDNS name is its own; another device's is not.
    const std::string own = net_host_name();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(upgrade((own + ".local:" + std::to_string(p)).c_str(), nullptr), 101);
    EXPECT_EQ(upgrade(("not-" + own + ".local").c_str(), nullptr), 403);
    Chunk c;
    c.total = 4;
    c.origin = "http://evil.example";
    EXPECT_EQ(lan_upload(p, c, "abcd"), "HTTP 403");
}

// Oversized request headers get an answer and an orderly close, never a reset: the client, still
// sending, reads "431" and then the end of the stream.
struct HeaderSizeRow {
    const char *name;
    std::string headers;  // header lines after the request line and Host
    int status;
};

void PrintTo(const HeaderSizeRow &r, std::ostream *os) {
    *os << r.name;
}

std::string many_headers(int n) {
    std::string h;
    for (int i = 0; i < n; ++i) h += "X-Field-" + std::to_string(i) + ": v\r\n";
    return h;
}

// What a raw exchange came to: the answer and how sending and reading ended.
struct RawAnswer {
    std::string text;
    int send_errno = 0, recv_errno = 0;
};

// Sends `req` whole as a client does, even while the server already answers (then, with
// `close_write`, closes its sending side), then reads until the server closes.
RawAnswer raw_exchange(int port, const std::string &req, bool close_write = false) {
    RawAnswer out;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    if (fd < 0) return out;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    timeval tv{30, 0};  // only bounds a server that never answers
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    for (size_t done = 0; done < req.size();) {
        ssize_t n = send(fd, req.data() + done, req.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            out.send_errno = errno;
            break;
        }
        done += size_t(n);
    }
    if (close_write) shutdown(fd, SHUT_WR);
    for (;;) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out.text.append(buf, size_t(n));
            continue;
        }
        if (n < 0) out.recv_errno = errno;
        break;
    }
    close(fd);
    return out;
}

class SdcpHeaderSize : public SdcpServer, public ::testing::WithParamInterface<HeaderSizeRow> {};

TEST_P(SdcpHeaderSize, AnswersAndClosesInOrder) {
    const HeaderSizeRow &row = GetParam();
    Link link;
    RawAnswer answer = raw_exchange(link.port(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                                     row.headers + "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.send_errno, 0) << strerror(answer.send_errno);
    EXPECT_EQ(answer.recv_errno, 0) << "the stream ended with " << strerror(answer.recv_errno);
    EXPECT_EQ(answer.text.rfind("HTTP/1.1 " + std::to_string(row.status) + " ", 0), 0u)
        << answer.text;
}

INSTANTIATE_TEST_SUITE_P(
    Sdcp, SdcpHeaderSize,
    ::testing::Values(HeaderSizeRow{"OrdinaryHeaders", "User-Agent: slicer\r\n", 200},
                      HeaderSizeRow{"OneHeaderOf100Kilobytes",
                                    "X-Big: " + std::string(100 * 1024, 'a') + "\r\n", 431},
                      HeaderSizeRow{"FiveThousandHeaders", many_headers(5000), 431},
                      HeaderSizeRow{"OneHeaderJustOverTheLimit",
                                    "X-Big: " + std::string(9 * 1024, 'a') + "\r\n", 431}),
    CaseName());

// A body its headers cannot frame (a length that is no length, a chunk size that is no number),
// or one that ends before its length, is the sender's error: answered 400, then the connection
// closes in order, as the other refusals are.
struct BadBodyRow {
    const char *name;
    std::string request;       // the whole request as sent
    bool close_write = false;  // the client then closes its sending side
};

void PrintTo(const BadBodyRow &r, std::ostream *os) {
    *os << r.name;
}

class SdcpBadBody : public SdcpServer, public ::testing::WithParamInterface<BadBodyRow> {};

TEST_P(SdcpBadBody, IsAnswered400AndClosed) {
    Link link;
    RawAnswer answer = raw_exchange(link.port(), GetParam().request, GetParam().close_write);
    EXPECT_EQ(answer.send_errno, 0) << strerror(answer.send_errno);
    EXPECT_EQ(answer.recv_errno, 0) << "the stream ended with " << strerror(answer.recv_errno);
    EXPECT_EQ(answer.text.rfind("HTTP/1.1 400 ", 0), 0u) << "[" << answer.text << "]";
    EXPECT_NE(answer.text.find("Connection: close"), std::string::npos) << answer.text;
    // The link serves the next client.
    EXPECT_EQ(raw_exchange(link.port(),
                           "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                  .text.rfind("HTTP/1.1 200 ", 0),
              0u);
}

std::string post_with(const std::string &headers, const std::string &body) {
    return "POST /uploadFile/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

INSTANTIATE_TEST_SUITE_P(
    Sdcp, SdcpBadBody,
    ::testing::Values(
        BadBodyRow{"NegativeLength", post_with("Content-Length: -5\r\n", "abcde")},
        BadBodyRow{"LengthAbove2To64", post_with("Content-Length: 18446744073709551617\r\n", "a")},
        BadBodyRow{"LengthOfLetters", post_with("Content-Length: ten\r\n", "abc")},
        BadBodyRow{"TwoLengths", post_with("Content-Length: 3\r\nContent-Length: 4\r\n", "abcd")},
        BadBodyRow{"ChunkSizeNotHex",
                   post_with("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n")},
        BadBodyRow{"ChunkWithoutItsLineEnd",
                   post_with("Transfer-Encoding: chunked\r\n", "3\r\nabcXY0\r\n\r\n")},
        BadBodyRow{"ChunkedNotLast", post_with("Transfer-Encoding: chunked, gzip\r\n", "abc")},
        BadBodyRow{"BrokenRequestLine", "GET /health HTTX/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        // Ten bytes of the hundred its length says, and nothing more coming.
        BadBodyRow{"BodyCutShort", post_with("Content-Length: 100\r\n", "0123456789"), true}),
    CaseName());

// Loopback addresses standing for `n` different hosts, in turn.
const char *host_of(int i, int n = 2) {
    static const char *const kHosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    return kHosts[i % n];
}

TEST_F(SdcpServer, ClientsPastTheCapGet503) {
    Link link;
    std::vector<std::unique_ptr<WsClient>> clients;
    for (int i = 0; i < SDCP_MAX_CLIENTS_MIN; ++i) {
        clients.push_back(std::make_unique<WsClient>(link.port(), "/", host_of(i)));
        clients.back()->read_first_frames();
    }
    try {
        WsClient extra(link.port(), "/", "127.0.0.3");
        ADD_FAILURE() << "17th client accepted";
    } catch (const beast::system_error &e) {
        EXPECT_EQ(e.code(), websocket::error::upgrade_declined) << e.what();
    }
    clients.pop_back();
    EXPECT_TRUE(eventually([] { return sdcp_server_ws_clients() < SDCP_MAX_CLIENTS_MIN; }));
    WsClient again(link.port(), "/", host_of(SDCP_MAX_CLIENTS_MIN - 1));
    again.read_first_frames();
}

// A plain TCP connection to the server, opened and then left alone or used by hand.
class RawConn {
  public:
    explicit RawConn(int port, const char *from = "127.0.0.1") : s_(ioc_) {
        connect_from(s_, port, from);
    }
    void send(const std::string &bytes) { asio::write(s_, asio::buffer(bytes)); }
    // The server closed its end (an end of stream or a reset), without waiting.
    bool closed_by_server() {
        char c;
        ssize_t n = recv(s_.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Reads exactly `n` bytes (blocking).
    std::string read(size_t n) {
        std::string b(n, '\0');
        asio::read(s_, asio::buffer(b));
        return b;
    }
    // Reads up to the end of an HTTP head.
    std::string read_head() {
        std::string head;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
            head += read(1);
        return head;
    }

  private:
    asio::io_context ioc_;
    tcp::socket s_;
};

// A WebSocket handshake request as a slicer sends it.
constexpr const char *kUpgradeRequest =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// The cap of 24 connections: 16 WebSocket clients and 8 more.
constexpr int kCap = SDCP_MAX_CLIENTS_MIN + SDCP_HTTP_CONNECTIONS_MIN;

TEST_F(SdcpServer, AtTheCapTheConnectionIdleLongestMakesRoomForANewOne) {
    Link link(60000, kCap);
    EXPECT_EQ(sdcp_connection_cap(sdcp_link_options()), kCap);
    std::vector<std::unique_ptr<RawConn>> conns;
    for (int i = 0; i < kCap; ++i) {
        conns.push_back(std::make_unique<RawConn>(link.port()));
        ASSERT_TRUE(eventually([&] { return sdcp_server_connections() == i + 1; }));
    }
    for (int i = 0; i < 10; ++i) {
        conns.push_back(std::make_unique<RawConn>(link.port()));
        ASSERT_TRUE(eventually([&] { return conns[size_t(i)]->closed_by_server(); })) << i;
        EXPECT_EQ(sdcp_server_connections(), kCap);
    }
    for (size_t i = 10; i < conns.size(); ++i) EXPECT_FALSE(conns[i]->closed_by_server()) << i;
    // A request still gets in, and so does a slicer, each in the room of an idle connection.
    EXPECT_EQ(http_get(link.port(), "/health").status, 200);
    WsClient slicer(link.port());
    slicer.read_first_frames();
    EXPECT_LE(sdcp_server_connections(), kCap);
}

TEST_F(SdcpServer, AtTheCapWithEveryConnectionBusyANewOneIsRefusedAndTheOthersKept) {
    Link link(60000, kCap);
    std::vector<std::unique_ptr<WsClient>> slicers;
    for (int i = 0; i < SDCP_MAX_CLIENTS_MIN; ++i) {
        slicers.push_back(std::make_unique<WsClient>(link.port(), "/", host_of(i)));
        slicers.back()->read_first_frames();
    }
    // Requests whose bodies are still on their way.
    std::vector<std::unique_ptr<RawConn>> busy;
    for (int i = 0; i < SDCP_HTTP_CONNECTIONS_MIN; ++i) {
        busy.push_back(std::make_unique<RawConn>(link.port()));
        busy.back()->send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc");
    }
    ASSERT_TRUE(eventually([] { return sdcp_server_connections() == kCap; }));
    RawConn extra(link.port());
    EXPECT_TRUE(eventually([&] { return extra.closed_by_server(); }));
    EXPECT_EQ(sdcp_server_connections(), kCap);
    for (auto &b : busy) EXPECT_FALSE(b->closed_by_server());
    for (auto &c : slicers) {
        c->send("ping");
        EXPECT_EQ(c->read(), "pong");
    }
    busy.pop_back();  // a request gives up: its room is free again
    ASSERT_TRUE(eventually([] { return sdcp_server_connections() < kCap; }));
    EXPECT_EQ(http_get(link.port(), "/health").status, 200);
}

// The status of the answer to a handshake request (after the request was sent).
int handshake_status(RawConn &c) {
    std::string head = c.read_head();
    return head.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(head.c_str() + 9) : -1;
}

// One host asks for every client slot there is, one after the other or all at once: it gets
// half of them, another host still gets in, and the first gets a slot again when one of its
// own is given back.
struct HostShareRow {
    const char *name;
    bool at_once;  // every request sent before any answer is read
};

void PrintTo(const HostShareRow &r, std::ostream *os) {
    *os << r.name;
}

class SdcpHostShare : public SdcpServer, public ::testing::WithParamInterface<HostShareRow> {};

TEST_P(SdcpHostShare, OneHostHoldsAtMostHalfTheClients) {
    Link link;
    const int share = sdcp_ws_clients_per_host(sdcp_link_options());
    ASSERT_EQ(share, SDCP_MAX_CLIENTS_MIN / 2);
    std::vector<std::unique_ptr<RawConn>> conns;
    std::vector<int> statuses;
    for (int i = 0; i < SDCP_MAX_CLIENTS_MIN; ++i) {
        conns.push_back(std::make_unique<RawConn>(link.port()));
        conns.back()->send(kUpgradeRequest);
        if (!GetParam().at_once) statuses.push_back(handshake_status(*conns.back()));
    }
    if (GetParam().at_once)
        for (auto &c : conns) statuses.push_back(handshake_status(*c));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 101), share);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), SDCP_MAX_CLIENTS_MIN - share);
    WsClient other(link.port(), "/", "127.0.0.2");
    other.read_first_frames();
    size_t first = size_t(std::find(statuses.begin(), statuses.end(), 101) - statuses.begin());
    ASSERT_LT(first, conns.size());
    conns[first].reset();
    ASSERT_TRUE(eventually([&] { return sdcp_server_ws_clients() == share; }));
    RawConn again(link.port());
    again.send(kUpgradeRequest);
    EXPECT_EQ(handshake_status(again), 101);
}

INSTANTIATE_TEST_SUITE_P(Rows, SdcpHostShare,
                         ::testing::Values(HostShareRow{"OneAfterTheOther", false},
                                           HostShareRow{"AllAtOnce", true}),
                         CaseName{});

// One WebSocket frame as it is on the wire.
struct WireFrame {
    bool fin;
    int opcode;
    std::string payload;
};
WireFrame read_frame(RawConn &c) {
    std::string h = c.read(2);
    WireFrame f{(h[0] & 0x80) != 0, h[0] & 0x0F, {}};
    uint64_t len = uint8_t(h[1]) & 0x7F;
    if (len >= 126) {
        std::string ext = c.read(len == 126 ? 2 : 8);
        len = 0;
        for (char b : ext) len = len << 8 | uint8_t(b);
    }
    f.payload = c.read(size_t(len));
    return f;
}
// A frame from a client (masked with a zero key, which leaves the bytes as they are).
std::string client_frame(int opcode, const std::string &text) {
    std::string f(1, char(0x80 | opcode));
    if (text.size() < 126) {
        f += char(0x80 | text.size());
    } else {
        f += char(0x80 | 126);
        f += char(text.size() >> 8);
        f += char(text.size() & 0xFF);
    }
    f += std::string(4, '\0');
    return f + text;
}
std::string client_text_frame(const std::string &text) {
    return client_frame(1, text);
}

TEST_F(SdcpServer, AnAnswerOverFourKilobytesIsOneTextFrame) {
    for (int i = 0; i < 120; ++i)
        root_.write("/mnt/path/part_" + std::to_string(i) + "_of_the_big_file_list.ctb", "x");
    Link link;
    RawConn c(link.port());
    c.send(kUpgradeRequest);
    ASSERT_EQ(c.read_head().rfind("HTTP/1.1 101", 0), 0u);
    c.send(client_text_frame(request(258, R"({"Url":"/local/"})")));
    for (int i = 0; i < 10; ++i) {
        WireFrame f = read_frame(c);
        EXPECT_TRUE(f.fin);
        EXPECT_EQ(f.opcode, 1);  // text, never a continuation
        if (f.payload.find("sdcp/response/") == std::string::npos) continue;
        EXPECT_GT(f.payload.size(), 4096u);
        Json answer(cJSON_Parse(f.payload.c_str()));
        EXPECT_NE(answer, nullptr);
        EXPECT_NE(f.payload.find("part_119_of_the_big_file_list.ctb"), std::string::npos);
        return;
    }
    ADD_FAILURE() << "no answer to the file list";
}

// A slicer that never reads, whose every answer echoes a RequestID of 60 KB: it is cut long
// before its answers reach the count bound (or what the sockets on the way hold).
TEST_F(SdcpServer, AClientThatNeverReadsIsCutByTheBytesItsAnswersHold) {
    Link link;
    RawConn c(link.port());
    c.send(kUpgradeRequest);
    ASSERT_EQ(c.read_head().rfind("HTTP/1.1 101", 0), 0u);
    ASSERT_TRUE(eventually([] { return sdcp_server_ws_clients() == 1; }));
    const std::string req =
        R"({"Id":"x","Data":{"Cmd":258,"RequestID":")" + std::string(60000, 'r') +
        R"(","MainboardID":"","TimeStamp":1,"From":0,"Data":{"Url":"/local/"}}})";
    for (int i = 0; i < 240 && sdcp_server_ws_clients() == 1; ++i) {
        try {
            c.send(client_text_frame(req));
        } catch (const boost::system::system_error &) {
            break;  // cut while sending
        }
    }
    EXPECT_TRUE(eventually([] { return sdcp_server_ws_clients() == 0; }));
}

// A short idle time stands for the real one: pings after half of it.
constexpr int kShortIdleMs = 300;

// A slicer that only listens stays, however long it says nothing: its client library answers
// the server's pings.
TEST_F(SdcpServer, AListeningClientIsPingedAndKept) {
    Link link(60000, 0, kShortIdleMs);
    WsClient c(link.port());
    c.read_first_frames();
    int pings = 0;
    c.stream().control_callback([&](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++pings;
    });
    // A ping follows each half idle time without a request: at the third the client has sent
    // none for longer than the whole.
    EXPECT_TRUE(c.listen([&] { return pings >= 3; })) << c.listened().value_or("");
    EXPECT_EQ(sdcp_server_ws_clients(), 1);
    c.send_async("ping");
    c.listen([] { return false; });
    EXPECT_EQ(c.listened().value_or(""), "pong");
}

// What a client does when it is pinged, and whether it stays.
enum class PingReply { Pong, Request, Nothing };
struct KeepAliveRow {
    const char *name;
    PingReply reply;
    bool kept;
};

void PrintTo(const KeepAliveRow &r, std::ostream *os) {
    *os << r.name;
}

class SdcpKeepAlive : public SdcpServer, public ::testing::WithParamInterface<KeepAliveRow> {};

TEST_P(SdcpKeepAlive, OnlyAClientThatDoesNotAnswerIsDropped) {
    const KeepAliveRow &row = GetParam();
    Link link(60000, 0, kShortIdleMs);
    RawConn c(link.port());
    c.send(kUpgradeRequest);
    ASSERT_EQ(c.read_head().rfind("HTTP/1.1 101", 0), 0u);
    ASSERT_TRUE(eventually([] { return sdcp_server_ws_clients() == 1; }));
    int pings = 0;
    bool ended = false;
    try {
        while (pings < 3) {
            WireFrame f = read_frame(c);
            if (f.opcode != 9) continue;
            ++pings;
            if (row.reply == PingReply::Pong) c.send(client_frame(10, f.payload));
            if (row.reply == PingReply::Request) c.send(client_text_frame("ping"));
        }
    } catch (const boost::system::system_error &) {
        ended = true;  // the server closed the connection
    }
    if (row.kept) {
        EXPECT_FALSE(ended);
        EXPECT_EQ(pings, 3);
        EXPECT_EQ(sdcp_server_ws_clients(), 1);
    } else {
        EXPECT_TRUE(ended);
        EXPECT_EQ(pings, 1) << "dropped only after a ping it left unanswered";
        EXPECT_TRUE(eventually([] { return sdcp_server_ws_clients() == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SdcpKeepAlive,
                         ::testing::Values(KeepAliveRow{"AnswersWithPong", PingReply::Pong, true},
                                           KeepAliveRow{"SendsARequest", PingReply::Request, true},
                                           KeepAliveRow{"AnswersNothing", PingReply::Nothing,
                                                        false}),
                         CaseName{});

TEST_F(SdcpServer, UploadInThreeChunksWhileStatusShowsTransfer) {
    Link link;
    WsClient ws(link.port());
    ws.read_first_frames();
    const size_t mib = 1 << 20;
    std::string file = pattern(2 * mib + mib / 2, 7);
    Chunk c;
    c.total = file.size();
    c.md5 = md5_hex(file);
    EXPECT_EQ(lan_upload(link.port(), c, file.substr(0, mib)), "000000");
    ws.send(request(0));
    std::string status = ws.read_topic("sdcp/status/");
    EXPECT_NE(status.find("\"CurrentStatus\":[0,2]"), std::string::npos) << status;
    // A repeated first chunk is refused and the upload stays open.
    EXPECT_EQ(lan_upload(link.port(), c, file.substr(0, mib)), "-2");
    c.offset = mib;
    EXPECT_EQ(lan_upload(link.port(), c, file.substr(mib, mib)), "000000");
    c.offset = 2 * mib;
    EXPECT_EQ(lan_upload(link.port(), c, file.substr(2 * mib)), "000000");
    EXPECT_EQ(root_.read("/mnt/path/part.ctb"), file);
    EXPECT_FALSE(temp_files_left());
}

struct FailRow {
    const char *name;
    Chunk chunk;
    std::string data;
    const char *code;
    const char *reason = nullptr;  // the answer's reason, when the row names one
};

class SdcpUploadFailures : public SdcpServer, public ::testing::WithParamInterface<FailRow> {};

Chunk chunk(uint64_t total, uint64_t offset = 0, const char *name = "f.ctb",
            const char *check = "0") {
    Chunk c;
    c.total = total;
    c.offset = offset;
    c.filename = name;
    c.check = check;
    return c;
}

TEST_P(SdcpUploadFailures, AnswersItsCodeAndLeavesNoTemp) {
    Link link;
    std::string reason;
    EXPECT_EQ(lan_upload(link.port(), GetParam().chunk, GetParam().data, &reason), GetParam().code);
    if (GetParam().reason) {
        EXPECT_EQ(reason, GetParam().reason);
    }
    EXPECT_FALSE(temp_files_left());
}

// A name one byte over what the storage's table takes.
const std::string kLongName = std::string(124, 'n') + ".ctb";

INSTANTIATE_TEST_SUITE_P(
    Rows, SdcpUploadFailures,
    ::testing::Values(FailRow{"SizeZero", chunk(0), "a", "-1"},
                      FailRow{"SizeOverTwoGiB", chunk(2147483649ull), "a", "-1"},
                      // Larger than the test's disk: still a bad size, not a full disk.
                      FailRow{"SizeOfAPebibyte", chunk(1ull << 50), "a", "-1"},
                      FailRow{"Overflow", chunk(2), "abc", "-1"},
                      FailRow{"BadCheck", chunk(1, 0, "f.ctb", "2"), "a", "-1"},
                      FailRow{"FirstChunkNotAtZero", chunk(10, 4), "a", "-2"},
                      FailRow{"DotDotName", chunk(1, 0, ".."), "a", "-4"},
                      FailRow{"HiddenName", chunk(1, 0, ".upload-01.part"), "a", "-4"},
                      FailRow{"ControlByte", chunk(1, 0, "a\x01.ctb"), "a", "-4"},
                      FailRow{"EmptyBody", chunk(1), "", "-4"},
                      FailRow{"ZerosDigest", chunk(1, 0, "f.ctb", "1"), "a", "-4", "md5 mismatch"},
                      FailRow{"NameTooLong", chunk(1, 0, kLongName.c_str()), "a", "-4",
                              "file name too long"}),
    CaseName{});

// The temporary file changes under an open upload (local storage formatted on the screen):
// the next chunk fails instead of writing behind a hole the digest of the sent bytes hides.
struct LostTempRow {
    const char *name;
    bool removed;  // else cut to half its length
};

void PrintTo(const LostTempRow &r, std::ostream *os) {
    *os << r.name;
}

class SdcpUploadLostTemp : public SdcpServer, public ::testing::WithParamInterface<LostTempRow> {};

TEST_P(SdcpUploadLostTemp, NextChunkFailsAndNothingIsStored) {
    Link link;
    const std::string file = pattern(8192, 3);
    Chunk c = chunk(file.size(), 0, "lost.ctb", "1");
    c.md5 = md5_hex(file);
    ASSERT_EQ(lan_upload(link.port(), c, file.substr(0, 4096)), "000000");
    const std::string temp = root_.at("/mnt/path/.upload-00.part");
    ASSERT_TRUE(std::filesystem::exists(temp));
    if (GetParam().removed)
        std::filesystem::remove(temp);
    else
        std::filesystem::resize_file(temp, 2048);
    c.offset = 4096;
    EXPECT_EQ(lan_upload(link.port(), c, file.substr(4096)), "-3");
    EXPECT_FALSE(root_.exists("/mnt/path/lost.ctb"));
    EXPECT_FALSE(temp_files_left());
    EXPECT_EQ(lan_upload(link.port(), c, file.substr(4096)), "-2") << "the upload is gone";
}

INSTANTIATE_TEST_SUITE_P(Rows, SdcpUploadLostTemp,
                         ::testing::Values(LostTempRow{"Removed", true}, LostTempRow{"Cut", false}),
                         CaseName{});

TEST_F(SdcpServer, WindowsPathIsStoredUnderItsLastName) {
    Link link;
    EXPECT_EQ(lan_upload(link.port(), chunk(1, 0, "C:\\Users\\me\\w.ctb"), "a"), "000000");
    EXPECT_TRUE(root_.exists("/mnt/path/w.ctb"));
}

TEST_F(SdcpServer, FifthUploadWaitsAndCancelRemovesTemp) {
    Link link;
    for (int i = 0; i < 4; ++i) {
        Chunk c = chunk(10);
        c.uuid = "u" + std::to_string(i);
        EXPECT_EQ(lan_upload(link.port(), c, "abc"), "000000");
    }
    Chunk fifth = chunk(10);
    fifth.uuid = "u4";
    EXPECT_EQ(lan_upload(link.port(), fifth, "abc"), "-2");
    WsClient ws(link.port());
    ws.read_first_frames();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ws.ack_of(request(255, R"({"Uuid":"u)" + std::to_string(i) + R"("})")), 0);
    EXPECT_FALSE(temp_files_left());
}

TEST_F(SdcpServer, IdleUploadIsReapedAfterFiveMinutes) {
    TestClock clock;
    ScopedClock use(clock);
    Link link(20);
    Chunk c = chunk(10);
    EXPECT_EQ(lan_upload(link.port(), c, "abc"), "000000");
    unsigned cycles = sdcp_server_cycles();
    ASSERT_TRUE(eventually([&] { return sdcp_server_cycles() > cycles + 1; }));
    EXPECT_TRUE(temp_files_left());  // not yet idle long enough
    clock.advance_ms(300000);
    cycles = sdcp_server_cycles();
    ASSERT_TRUE(eventually([&] { return sdcp_server_cycles() > cycles + 1; }));
    EXPECT_FALSE(temp_files_left());
    c.offset = 3;
    EXPECT_EQ(lan_upload(link.port(), c, "def"), "-2");
}

TEST_F(SdcpServer, DigestMismatchRemovesTheTemp) {
    Link link;
    Chunk c = chunk(4, 0, "m.ctb", "1");
    c.md5 = std::string(32, 'f');
    EXPECT_EQ(lan_upload(link.port(), c, "abcd"), "-4");
    EXPECT_FALSE(temp_files_left());
    EXPECT_FALSE(root_.exists("/mnt/path/m.ctb"));
}

TEST_F(SdcpServer, DiscoveryAnswersOnlyTheProbe) {
    Link link;
    int port = sdcp_discovery_port();
    ASSERT_GT(port, 0);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval tv{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto ask = [&](const std::string &probe) {
        sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    };
    EXPECT_EQ(ask("hello"), "");
    EXPECT_EQ(ask("M9999"), "");
    std::string reply = ask(" m99999\n");
    Json r(cJSON_Parse(reply.c_str()));
    ASSERT_TRUE(r) << reply;
    EXPECT_STREQ(cJSON_GetObjectItem(r.get(), "Id")->valuestring, "SDCP");
    EXPECT_TRUE(
        cJSON_IsString(cJSON_GetObjectItem(cJSON_GetObjectItem(r.get(), "Data"), "MainboardID")));
    close(fd);
}

TEST_F(SdcpServer, StopClosesClientsAndCanStartAgain) {
    {
        Link link;
        WsClient ws(link.port());
        ws.read_first_frames();
        sdcp_link_deinit();
        beast::flat_buffer buf;
        beast::error_code ec;
        ws.stream().read(buf, ec);
        EXPECT_TRUE(ec);
    }
    Link again;
    EXPECT_EQ(http_get(again.port(), "/health").status, 200);
}
}  // namespace

namespace {
// An upload over a held file (the one printed, or the one a power-loss offer would resume) is
// refused when its last chunk comes, and the file stays; once it is free the upload lands.
class SdcpUploadHeld : public SdcpServer, public ::testing::WithParamInterface<HoldRow> {
  protected:
    void TearDown() override { hold_undo(); }
};

TEST_P(SdcpUploadHeld, AnUploadOverAHeldFileIsRefusedAndKeepsIt) {
    const HoldRow &c = GetParam();
    Link link;
    root_.write("/mnt/path/busy.ctb", "old");
    hold_apply(c.state, "/mnt/path/busy.ctb");
    // The code slicers know, with the reason the printer refused it.
    std::string reason;
    EXPECT_EQ(lan_upload(link.port(), chunk(3, 0, "busy.ctb"), "new", &reason),
              c.held ? "-3" : "000000");
    EXPECT_EQ(reason, c.held ? "file in use by a print" : "ok");
    EXPECT_EQ(root_.read("/mnt/path/busy.ctb"), c.held ? "old" : "new");
    EXPECT_FALSE(temp_files_left());
    // Another name is never held.
    EXPECT_EQ(lan_upload(link.port(), chunk(3, 0, "other.ctb"), "new"), "000000");
    hold_undo();
    EXPECT_EQ(lan_upload(link.port(), chunk(3, 0, "busy.ctb"), "new"), "000000");
    EXPECT_EQ(root_.read("/mnt/path/busy.ctb"), "new");
}

INSTANTIATE_TEST_SUITE_P(Rows, SdcpUploadHeld, ::testing::ValuesIn(kHoldRows), CaseName());

TEST_F(SdcpServer, PrinterNameIsSavedCutAndRolledBackOnAFailedSave) {
    Link link;
    WsClient ws(link.port());
    ws.read_first_frames();
    char before[sizeof Config.PrinterName];
    memcpy(before, Config.PrinterName, sizeof before);
    root_.mkdir("/customer");
    std::string longname(100, 'n');
    EXPECT_EQ(ws.ack_of(request(192, R"({"Name":")" + longname + R"("})")), 0);
    EXPECT_EQ(std::string(Config.PrinterName), longname.substr(0, 63));
    EXPECT_NE(root_.read("/customer/config.txt").find(longname.substr(0, 63)), std::string::npos);
    // Without its folder the file cannot be saved.
    std::filesystem::remove(root_.at("/customer/config.txt"));
    std::filesystem::remove_all(root_.at("/customer"));
    EXPECT_EQ(ws.ack_of(request(192, R"({"Name":"Other"})")), 1);
    EXPECT_EQ(std::string(Config.PrinterName), longname.substr(0, 63));
    memcpy(Config.PrinterName, before, sizeof before);
}
}  // namespace

namespace {
size_t open_descriptors() {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != decltype(it)(); ++it)
        ++n;
    return n;
}

// Sixteen slicers asking for reports and four uploading at once for a minute: every answer
// right, no client dropped, the report cycle on time, nothing left open afterwards. Real time:
// the load is the point (CTest labels it "network-long" and gives it a longer limit).
TEST_F(SdcpServer, SixteenClientsAndFourUploadsForAMinute) {
    // The log file opens with the first line and stays open.
    log_printf_lvl(LOG_LEVEL_INFO, "[test] load test starts\n");
    size_t fds_before = open_descriptors();
    std::atomic<int> errors{0}, requests{0}, uploads{0};
    unsigned cycles = 0;
    {
        Link link(1000);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i)
            threads.emplace_back([&, i, port = link.port()] {
                try {
                    WsClient c(port, "/", host_of(i, 4));
                    c.read_first_frames();
                    while (std::chrono::steady_clock::now() < end) {
                        // Every client's status request brings reports to all sixteen, which
                        // this client reads only while it waits for its own answer.
                        if (c.ack_of(request(0), 1 << 20) != 0) errors++;
                        requests++;
                        std::this_thread::sleep_for(
                            std::chrono::milliseconds(20));  // a slicer's pace
                    }
                } catch (const std::exception &) {
                    errors++;
                }
            });
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i, port = link.port()] {
                for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
                    std::string file = pattern((3 << 20) - 1000, unsigned(i * 31 + round));
                    Chunk c =
                        chunk(file.size(), 0, ("load" + std::to_string(i) + ".ctb").c_str(), "1");
                    c.uuid = "load-" + std::to_string(i) + "-" + std::to_string(round);
                    c.md5 = md5_hex(file);
                    for (size_t off = 0; off < file.size(); off += 1 << 20) {
                        c.offset = off;
                        if (lan_upload(port, c, file.substr(off, 1 << 20)) != "000000") errors++;
                    }
                    uploads++;
                }
            });
        auto t0 = std::chrono::steady_clock::now();
        unsigned c0 = sdcp_server_cycles();
        for (auto &t : threads) t.join();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cycles = sdcp_server_cycles() - c0;
        EXPECT_TRUE(eventually([] { return sdcp_server_ws_clients() == 0; }));
        EXPECT_GE(double(cycles), secs * 0.75) << "report cycle fell behind";
    }
    // Progress only: how fast is the benchmark's business, and a loaded disk may take the
    // whole minute for one file of each uploader.
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GE(requests.load(), 16 * 20);
    EXPECT_GE(uploads.load(), 4);
    RecordProperty("requests", requests.load());
    RecordProperty("uploads", uploads.load());
    EXPECT_FALSE(temp_files_left());
    EXPECT_EQ(open_descriptors(), fds_before);
}
}  // namespace

namespace {
TEST_F(SdcpServer, ABusyPortIsTriedAgainUntilItIsFree) {
    asio::io_context ioc;
    auto busy =
        std::make_unique<tcp::acceptor>(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    int port = busy->local_endpoint().port();
    sdcp_options_t o{};
    snprintf(o.bind_addr, sizeof o.bind_addr, "127.0.0.1");
    o.tcp_port = port;
    o.max_ws_clients = SDCP_MAX_CLIENTS_MIN;
    o.cycle_ms = 100;
    o.listen_retry_ms = 50;
    o.http_idle_ms = 10000;
    sdcp_link_set_options(o);
    ASSERT_EQ(sdcp_link_init(), 0);
    unsigned c0 = sdcp_server_cycles();
    ASSERT_TRUE(eventually([&] { return sdcp_server_cycles() > c0 + 2; }));
    EXPECT_EQ(sdcp_server_listening(), 0);
    busy.reset();
    EXPECT_TRUE(eventually([] { return sdcp_server_listening() == 1; }));
    EXPECT_EQ(http_get(port, "/health").status, 200);
    sdcp_link_deinit();
}
}  // namespace
