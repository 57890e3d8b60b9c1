// The LAN link's costs: a 512 MiB upload in 1 MiB chunks (parsed, digested, written and flushed
// per chunk) against a plain loop writing and flushing the same chunks to the same disk, and
// the round trip of a status request with 16 WebSocket clients connected.
#define BOOST_BEAST_USE_STD_STRING_VIEW 1
#include <utility>  // before Asio

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/dev_path.h"
#include "network/sdcp/sdcp_link.h"
#include "network/sdcp/sdcp_server.h"
#include "network/sdcp/sdcp_settings.h"
#include "network/sdcp/sdcp_upload.h"

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A chunk of 1 << 20 is 1,048,576 bytes, so 512 of them make a file of 536,870,912 bytes. The
// MiB/s counters divide kChunks by seconds and are right only while a chunk is exactly 1 MiB.
constexpr size_t kChunk = 1 << 20;
constexpr size_t kChunks = 512;

// A scratch device root beside the build, on the disk the build lives on.
struct Scratch {
    Scratch() {
        // mkdtemp writes the chosen name over the X's in place, which is why the template sits in
        // a mutable string and path is taken from it afterwards.
        std::string tmpl = std::filesystem::current_path().string() + "/bench-sdcp-XXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        path = tmpl;
        std::filesystem::create_directories(path + "/mnt/path");
        dev_root_set(path);
    }
    ~Scratch() {
        dev_root_set("");
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_UploadAgainstPlainWrites(benchmark::State &state) {
    Scratch scratch;
    std::string data(kChunk, 'x');
    // Neighbouring bytes differ by 131 modulo 256 (0, 131, 6, ...), so the data can never contain
    // the two equal dashes that start a boundary marker.
    for (size_t i = 0; i < kChunk; ++i) data[i] = char(i * 131);
    const std::string boundary = "bench-boundary";
    // Built once and sent for every chunk; only the Offset header tells one chunk from the next.
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"big.ctb\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" +
                       data + "\r\n--" + boundary + "--\r\n";
    std::string type = "multipart/form-data; boundary=" + boundary;
    std::string total = std::to_string(kChunk * kChunks);
    // Argument 1: the slicer asks for the digest check, so the printer digests every chunk.
    const bool check = state.range(0) == 1;
    std::string md5 = "00000000000000000000000000000000";
    if (check) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        // The digest covers the whole file, not one chunk: the same data goes in 512 times because
        // the file is 512 copies of it.
        for (size_t i = 0; i < kChunks; ++i) EVP_DigestUpdate(ctx, data.data(), data.size());
        unsigned char d[16];
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx, d, &len);
        EVP_MD_CTX_free(ctx);
        static const char hex[] = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            // High half first: a byte of 0x3f becomes '3' at 2 * i and 'f' at 2 * i + 1.
            md5[size_t(2 * i)] = hex[d[i] >> 4];
            md5[size_t(2 * i + 1)] = hex[d[i] & 15];
        }
    }
    for (auto _ : state) {
        // Chunk by chunk in turns, so that other load on the disk meets both loops alike.
        std::string plain = scratch.path + "/mnt/path/plain.bin";
        double upload_s = 0, plain_s = 0;
        for (size_t i = 0; i < kChunks; ++i) {
            std::string offset = std::to_string(i * kChunk);
            sdcp_http_request req;
            req.method = "POST";
            req.target = "/uploadFile/upload";
            req.headers = {{"Content-Type", type}, {"Check", check ? "1" : "0"},
                           {"S-File-MD5", md5},    {"Offset", offset},
                           {"TotalSize", total},   {"Uuid", "bench-1"}};
            req.body = body;
            sdcp_http_reply reply;
            // The clock starts after the request is filled, so copying the 1 MiB body is not
            // counted as upload time.
            auto t0 = Clock::now();
            if (sdcp_upload_handle(req, &reply) != 0) {
                state.SkipWithError("upload refused");
                return;
            }
            upload_s += seconds_since(t0);
            t0 = Clock::now();
            // There is no O_TRUNC, so reopening the file keeps the earlier chunks, and pwrite puts
            // chunk 3 at offset 3,145,728.
            int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || pwrite(fd, data.data(), kChunk, off_t(i * kChunk)) != ssize_t(kChunk))
                abort();
            // The flush is inside the timed part, so the plain figure includes the wait for the
            // disk and not just the copy into the page cache.
            fsync(fd);
            close(fd);
            plain_s += seconds_since(t0);
        }
        state.counters["upload_MiB_s"] = double(kChunks) / upload_s;
        state.counters["plain_MiB_s"] = double(kChunks) / plain_s;
        // With 4 s of plain writes and 5 s of uploads this gives 80: the upload reaches 80 % of
        // the plain loop's speed.
        state.counters["upload_vs_plain_pct"] = 100.0 * plain_s / upload_s;
        std::filesystem::remove(scratch.path + "/mnt/path/big.ctb");
        std::filesystem::remove(plain);
    }
}
// One iteration already writes 1 GiB over both loops. Real time is used because waiting for the
// disk costs no CPU time.
BENCHMARK(BM_UploadAgainstPlainWrites)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A blocking client: the calls are synchronous, so nobody has to run the io_context. ioc must stay
// declared before ws, which is built on it and has to be destroyed first.
struct Ws {
    asio::io_context ioc;
    beast::websocket::stream<tcp::socket> ws{ioc};
    explicit Ws(int port) {
        tcp::resolver res(ioc);
        asio::connect(ws.next_layer(), res.resolve("127.0.0.1", std::to_string(port)));
        ws.handshake("127.0.0.1", "/");
        ws.text(true);
    }
    // Returns one whole message, from a fresh buffer each time. It throws when the connection
    // ends, which is how the reader threads finish.
    std::string read() {
        beast::flat_buffer b;
        ws.read(b);
        return beast::buffers_to_string(b.data());
    }
};

void BM_StatusRoundTrip16Clients(benchmark::State &state) {
    Scratch scratch;
    sdcp_options_t o{};
    snprintf(o.bind_addr, sizeof o.bind_addr, "127.0.0.1");
    // Must stay at 16 or more, as the fifteen readers and the measuring client are connected
    // together.
    o.max_ws_clients = 32;
    o.cycle_ms = 5000;
    o.listen_retry_ms = 100;
    o.http_idle_ms = 10000;
    sdcp_link_set_options(o);
    if (sdcp_link_init() != 0) {
        state.SkipWithError("link did not start");
        return;
    }
    while (!sdcp_server_listening()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int port = sdcp_server_http_port();
    // Fifteen clients read everything pushed to them; the sixteenth measures.
    std::vector<std::unique_ptr<Ws>> others;
    std::vector<std::thread> readers;
    // The threads keep raw pointers into these clients, so the clients must outlive the join at
    // the end.
    for (int i = 0; i < 15; ++i) others.push_back(std::make_unique<Ws>(port));
    for (auto &c : others)
        readers.emplace_back([ws = c.get()] {
            // An exception leaving a thread function would terminate the program, so the end of
            // the connection is caught here and simply ends the thread.
            try {
                for (;;) ws->read();
            } catch (...) {
            }
        });
    Ws me(port);
    // Takes two messages off the connection before timing starts; each call blocks until one has
    // arrived.
    me.read();
    me.read();
    const std::string req =
        R"({"Id":"b","Data":{"Cmd":0,"RequestID":"r","MainboardID":"","TimeStamp":0,"From":0,"Data":{}}})";
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 2000; ++i) {
            auto t0 = Clock::now();
            me.ws.write(asio::buffer(req));
            // Messages that are not the response are skipped, and the time spent on them counts in
            // the sample.
            for (;;) {
                std::string f = me.read();
                if (f.find("sdcp/response/") != std::string::npos) break;
            }
            ms.push_back(seconds_since(t0) * 1000.0);
            // Read outside the timed part; left unread, these two would be stepped through in the
            // next sample.
            me.read();  // the pushed attributes
            me.read();  // and status
        }
    }
    std::sort(ms.begin(), ms.end());
    // With 2000 sorted samples the median is index 1000, p99 is index 1980 and the maximum is
    // index 1999.
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
    // Must come before the joins: the readers sit in a blocking read until their connections end.
    sdcp_link_deinit();
    for (auto &t : readers) t.join();
}
// The reported time is for all 2000 round trips together; the cost of a single one is in the
// counters.
BENCHMARK(BM_StatusRoundTrip16Clients)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace
