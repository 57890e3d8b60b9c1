// The simulated camera (see the header).
#include "lib/camera_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
// The capture wire's operations (the program's desktop capture backend).
enum : uint8_t {
    OP_SET_FORMAT = 1,
    OP_GET_FORMAT = 2,
    OP_SET_RATE = 3,
    OP_GET_RATE = 4,
    OP_SET_CONTROL = 5,
    OP_REQUEST_BUFFERS = 6,
    OP_STREAM_ON = 7,
    OP_STREAM_OFF = 8,
    OP_DEQUEUE = 9,
};
// Limit in bytes for a request body, not counting the four-byte length word before it.
constexpr uint32_t kMaxRequest = 4096;

uint64_t now_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Low byte first, whatever the host's own order: 300 (0x12C) goes out as 2C 01 00 00. get_u32 is
// the inverse.
void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Loops because send may take part of the data. MSG_NOSIGNAL turns a closed peer into an error
// return instead of a SIGPIPE that would end the process. After false, part of a message may
// already be out, so the connection cannot be used further.
bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Blocks until n bytes are in. A peer that closes (recv gives 0) counts as failure, even halfway
// through.
bool read_all(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Digits 0-9 in a 3x5 grid, one row per 3 bits (high bit left).
const uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Writes the frame number, modulo a million, in white on a black box at the top left, scaled to
// the picture: at height 480 a cell is 8 pixels, the margin 16 and the box 200 by 56. The min()
// bounds clip it on small pictures.
void draw_counter(SimGray &g, uint64_t n) {
    char text[24];
    snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(n % 1000000));
    const uint32_t cell = std::max<uint32_t>(2, g.height / 60);
    const uint32_t margin = cell * 2;
    const size_t len = strlen(text);
    const uint32_t box_w = uint32_t(len) * 4 * cell + cell, box_h = 7 * cell;
    for (uint32_t y = margin; y < std::min(g.height, margin + box_h); ++y)
        for (uint32_t x = margin; x < std::min(g.width, margin + box_w); ++x)
            g.pixels[size_t(y) * g.width + x] = 0;
    for (size_t i = 0; i < len; ++i) {
        // The index stays within 0-9 because the format above yields digits alone.
        const uint8_t *rows = kDigits[text[i] - '0'];
        uint32_t ox = margin + cell + uint32_t(i) * 4 * cell, oy = margin + cell;
        for (uint32_t r = 0; r < 5; ++r)
            for (uint32_t c = 0; c < 3; ++c) {
                // 4 >> c tests the high bit for the left column: the top row of "1" is 2 (binary
                // 010), so just the middle cell is lit.
                if (!(rows[r] & (4 >> c))) continue;
                for (uint32_t y = oy + r * cell; y < std::min(g.height, oy + (r + 1) * cell); ++y)
                    for (uint32_t x = ox + c * cell; x < std::min(g.width, ox + (c + 1) * cell);
                         ++x)
                        g.pixels[size_t(y) * g.width + x] = 255;
            }
    }
}

// Sizes the simulated camera supports, biggest first.
struct Size {
    uint32_t w, h;
};
// Chooses by pixel count, not by shape: 800x600 (480000) is below 1280x720 (921600) and gives
// 640x480. The largest size is for MJPEG alone, so YUYV at 1920x1080 gets 1280x720.
Size nearest_size(uint32_t fmt, uint32_t w, uint32_t h) {
    const uint64_t want = uint64_t(w) * h;
    if (fmt == CameraSim::kFourccMjpeg && want >= uint64_t(1280) * 1000) return {1920, 1080};
    if (want >= uint64_t(1280) * 720) return {1280, 720};
    return {640, 480};
}
}  // namespace

// State of the one connection, local to run() and reset to these defaults when the connection is
// dropped.
struct CameraSim::Client {
    int fd = -1;
    uint32_t width = 640, height = 480, pixfmt = kFourccMjpeg;
    uint32_t fps = 30;
    bool streaming = false;
    // A dequeue request waits for its frame. It is a flag, not a count: a second request before
    // the answer adds nothing.
    bool pending = false;
    // 0 means no frame sent yet on this connection, so the first one goes out without waiting a
    // period.
    uint64_t last_sent_ms = 0;
    // Drawn into the picture and sent in the reply; it goes on counting across a stream stop and
    // start.
    uint64_t sequence = 0;
};

CameraSim::CameraSim(std::string socket_path) : path_(std::move(socket_path)) {}

CameraSim::~CameraSim() {
    stop();
}

void CameraSim::set_source(Source source) {
    std::lock_guard<std::mutex> lock(mu_);
    source_ = std::move(source);
    // Marks the cached picture stale, so the next render() asks the new source even if its
    // generation equals the old one's.
    cached_gen_ = ~0ull;
}

int CameraSim::bind_socket() {
    sockaddr_un a{};
    // Equality is refused too, since the copy below needs one more byte for the terminating NUL.
    if (path_.size() >= sizeof a.sun_path) return -1;
    ::unlink(path_.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int CameraSim::start() {
    if (running_) return 0;
    // Non-blocking at both ends: the drain loops in run() end when the pipe is empty, and a writer
    // never hangs on a full one.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    // Started unplugged, there is no socket yet; run() binds it once the camera is plugged in.
    if (!unplugged_) {
        listen_fd_ = bind_socket();
        if (listen_fd_ < 0) {
            fprintf(stderr, "camera sim: cannot bind %s: %s\n", path_.c_str(), strerror(errno));
            ::close(wake_[0]);
            ::close(wake_[1]);
            wake_[0] = wake_[1] = -1;
            return -1;
        }
    }
    // Must be set before the thread exists, or run() could see false and end at once.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return 0;
}

void CameraSim::stop() {
    // The exchange lets one caller through, so a second stop(), or the destructor after it, does
    // nothing.
    if (!running_.exchange(false)) return;
    char b = 1;
    if (::write(wake_[1], &b, 1) < 0) { /* a full pipe wakes the thread as well */
    }
    // Joined before the descriptors are closed, because the thread polls them and may itself close
    // or rebind the listening socket.
    thread_.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
        listen_fd_ = -1;
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

void CameraSim::wake() {
    if (wake_[1] >= 0) {
        char b = 1;
        if (::write(wake_[1], &b, 1) < 0) { /* a full pipe wakes the thread as well */
        }
    }
}

// Sets the flag and leaves the socket work to the thread. The flag comes before the wake, here and
// in the setters below; otherwise the thread could wake, see the old value and sleep again.
void CameraSim::set_unplugged(bool unplugged) {
    unplugged_ = unplugged;
    wake();
}

// While stalled, requests are still read and answered; just the frames are withheld, with the
// dequeue left pending.
void CameraSim::set_stalled(bool stalled) {
    stalled_ = stalled;
    wake();  // a frame held back goes out now
}

void CameraSim::set_frozen(bool frozen) {
    frozen_ = frozen;
    wake();
}

void CameraSim::set_slow_ms(int ms) {
    slow_ms_ = ms;
    wake();
}

// 0 clears a fault. For camera-slow the number is the frame period in ms, except that 1 stands for
// 1500: 400 gives a frame each 400 ms. False means the name is not a camera fault.
bool CameraSim::apply_fault(const std::string &name, int n) {
    if (name == "camera-unplug")
        set_unplugged(n != 0);
    else if (name == "camera-stall")
        set_stalled(n != 0);
    else if (name == "camera-freeze")
        set_frozen(n != 0);
    else if (name == "camera-slow")
        set_slow_ms(n == 0 ? 0 : (n == 1 ? 1500 : n));
    else if (name == "camera-wrong-format")
        set_wrong_format(n != 0);
    else
        return false;
    return true;
}

// Gives the value the client last set, or the fallback if it set none. Locked because
// serve_request() writes the map from the camera thread.
int CameraSim::control(uint32_t id, int fallback) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = controls_.find(id);
    return it == controls_.end() ? fallback : it->second;
}

namespace {
// One compressor per thread, freed when the thread ends.
struct Compressor {
    tjhandle tj = tjInitCompress();
    ~Compressor() {
        if (tj) tjDestroy(tj);
    }
};
}  // namespace

std::vector<uint8_t> CameraSim::encode_jpeg(const SimGray &gray) {
    thread_local Compressor c;
    tjhandle tj = c.tj;
    // The size check keeps the compressor from reading past a short pixel buffer. An empty result
    // means failure.
    if (!tj || gray.pixels.size() < size_t(gray.width) * gray.height) return {};
    // With a null pointer the library allocates the output itself, so it must be released with
    // tjFree on both paths.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, gray.pixels.data(), int(gray.width), int(gray.width), int(gray.height),
                    TJPF_GRAY, &out, &size, TJSAMP_GRAY, 80, TJFLAG_FASTDCT) != 0) {
        tjFree(out);
        return {};
    }
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    return jpeg;
}

SimGray CameraSim::render(uint32_t width, uint32_t height, uint64_t n) {
    SimGray g;
    {
        // Held while the source's callbacks run, so they must not call set_source() or control()
        // on this camera: the mutex is not recursive.
        std::lock_guard<std::mutex> lock(mu_);
        // Read before the fetch: if the source moves on meanwhile, the older number is stored and
        // the next frame fetches again. A source without a generation function counts as 0 and is
        // fetched once.
        uint64_t gen = source_.generation ? source_.generation() : 0;
        if (gen != cached_gen_) {
            SimGray fresh;
            if (!source_.fetch || !source_.fetch(&fresh) || fresh.width == 0 || fresh.height == 0 ||
                fresh.pixels.size() < size_t(fresh.width) * fresh.height) {
                // A test pattern until the source has a picture: a diagonal ramp.
                fresh.width = 256;
                fresh.height = 144;
                fresh.pixels.resize(size_t(fresh.width) * fresh.height);
                for (uint32_t y = 0; y < fresh.height; ++y)
                    for (uint32_t x = 0; x < fresh.width; ++x)
                        fresh.pixels[size_t(y) * fresh.width + x] = uint8_t((x + y) & 0xFF);
            }
            // The test pattern is cached like a real picture, so after a failed fetch the source
            // is not asked again until its generation changes.
            picture_ = std::move(fresh);
            cached_gen_ = gen;
            // Size 0x0 forces a new fit below.
            fitted_ = SimGray{};
        }
        // Fitted once per picture and size: every frame of a stream starts from the same one.
        if (fitted_.width != width || fitted_.height != height)
            fitted_ = fit(picture_, width, height);
        // A copy, so that the counter is not drawn into the cached picture, where the numbers
        // would pile up.
        g = fitted_;
    }
    draw_counter(g, n);
    return g;
}

SimGray CameraSim::fit(const SimGray &p, uint32_t width, uint32_t height) {
    SimGray g;
    g.width = width;
    g.height = height;
    // Dark grey fills the bars left around the picture.
    g.pixels.assign(size_t(width) * height, 32);
    // Fitted in whole, centred, nearest pixel.
    double s = std::min(double(width) / p.width, double(height) / p.height);
    // At least one pixel, since a very thin picture could round to 0 and dw and dh are divisors
    // below. Example: 256x144 into 640x480 scales by 2.5 to 640x360, leaving 60 rows above and
    // below.
    uint32_t dw = std::max<uint32_t>(1, uint32_t(p.width * s)),
             dh = std::max<uint32_t>(1, uint32_t(p.height * s));
    uint32_t ox = (width - std::min(dw, width)) / 2, oy = (height - std::min(dh, height)) / 2;
    // The source column for each target column is worked out once and reused for every row.
    std::vector<uint32_t> src_x(std::min(dw, width));
    for (uint32_t x = 0; x < src_x.size(); ++x)
        src_x[x] = std::min(p.width - 1, uint32_t(uint64_t(x) * p.width / dw));
    for (uint32_t y = 0; y < std::min(dh, height); ++y) {
        const uint8_t *srow =
            &p.pixels[size_t(std::min(p.height - 1, uint32_t(uint64_t(y) * p.height / dh))) *
                      p.width];
        uint8_t *drow = &g.pixels[size_t(oy + y) * width + ox];
        for (uint32_t x = 0; x < src_x.size(); ++x) drow[x] = srow[src_x[x]];
    }
    return g;
}

// Quarter turn counter-clockwise: a 3x2 picture becomes 2x3, and its top right pixel lands at the
// top left.
SimGray CameraSim::turned_left(const SimGray &p) {
    SimGray g;
    g.width = p.height;
    g.height = p.width;
    g.pixels.resize(p.pixels.size());
    // Pixel (x, y) of the frame shows what the scene has at column w - 1 - y, row x: turned back
    // clockwise (row x, column h - 1 - y), the frame is the scene again.
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            g.pixels[size_t(y) * g.width + x] = p.pixels[size_t(x) * p.width + (p.width - 1 - y)];
    return g;
}

std::vector<uint8_t> CameraSim::frame_bytes(uint32_t fmt, uint32_t w, uint32_t h, uint64_t n) {
    const bool preview = fmt == kFourccYuyv && w == kPreviewW && h == kPreviewH;
    // The preview is rendered with its sides swapped, so the turn brings it to w by h; the counter
    // is turned along with the scene.
    SimGray g = preview ? turned_left(render(h, w, n)) : render(w, h, n);
    if (fmt == kFourccMjpeg) return encode_jpeg(g);
    std::vector<uint8_t> yuyv(size_t(w) * h * 2);
    // Each pixel takes its grey value and one chroma byte; 128 is neutral, so the picture has no
    // colour.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        yuyv[2 * i] = g.pixels[i];
        yuyv[2 * i + 1] = 128;
    }
    return yuyv;
}

void CameraSim::answer_format(Client &c, uint8_t op) {
    std::vector<uint8_t> msg;
    // Room for the length, filled in at the end: op byte and six words make 25.
    put_u32(msg, 0);
    msg.push_back(op);
    put_u32(msg, 0);
    put_u32(msg, c.width);
    put_u32(msg, c.height);
    put_u32(msg, c.pixfmt);
    // Bytes per line have a meaning for YUYV alone (1280 at width 640); for MJPEG it is 0.
    put_u32(msg, c.pixfmt == kFourccYuyv ? c.width * 2 : 0);
    put_u32(msg, c.width * c.height * 2);
    uint32_t n = uint32_t(msg.size() - 4);
    for (int i = 0; i < 4; ++i) msg[size_t(i)] = uint8_t(n >> (8 * i));
    write_all(c.fd, msg.data(), msg.size());
}

// Handles one request; false tells run() to drop the client. The body must hold at least the op
// byte, which run() checks.
bool CameraSim::serve_request(Client &c, const std::vector<uint8_t> &body) {
    auto reply = [&](uint8_t op, int32_t result, std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> msg;
        // The length leaves itself out: op byte and result make 5, plus 4 for each extra word.
        // Errors travel as negative errno values in the result.
        put_u32(msg, uint32_t(5 + 4 * words.size()));
        msg.push_back(op);
        put_u32(msg, uint32_t(result));
        for (uint32_t w : words) put_u32(msg, w);
        return write_all(c.fd, msg.data(), msg.size());
    };
    // A word the request is too short to hold reads as 0: the second needs a body of 9 bytes.
    auto word = [&](size_t i) {
        return body.size() >= 1 + 4 * (i + 1) ? get_u32(&body[1 + 4 * i]) : 0;
    };
    const uint8_t op = body[0];
    switch (op) {
        case OP_SET_FORMAT: {
            uint32_t fmt = word(2);
            if (fmt != kFourccMjpeg && fmt != kFourccYuyv) fmt = kFourccMjpeg;
            // Swapped after the fallback, so the answer and the frames agree on the format the
            // client did not ask for.
            if (wrong_format_) fmt = fmt == kFourccMjpeg ? kFourccYuyv : kFourccMjpeg;
            Size s = nearest_size(fmt, word(0), word(1));
            c.width = s.w;
            c.height = s.h;
            c.pixfmt = fmt;
            pixfmt_ = fmt;
            answer_format(c, op);
            return true;
        }
        case OP_GET_FORMAT:
            answer_format(c, op);
            return true;
        case OP_SET_RATE:
            // Kept within 1 to 60, so the period run() derives is 16 to 1000 ms.
            c.fps = std::clamp<uint32_t>(word(0), 1, 60);
            return reply(op, 0, {});
        case OP_GET_RATE:
            return reply(op, 0, {1, c.fps});
        case OP_SET_CONTROL: {
            std::lock_guard<std::mutex> lock(mu_);
            controls_[word(0)] = int(word(1));
            return reply(op, 0, {});
        }
        case OP_REQUEST_BUFFERS:
            // The result is the number of buffers granted, at most 8.
            return reply(op, int32_t(std::min<uint32_t>(word(0), 8)), {});
        case OP_STREAM_ON:
            c.streaming = true;
            stream_ons_++;
            return reply(op, 0, {});
        case OP_STREAM_OFF:
            c.streaming = false;
            // A dequeue still waiting is ended with -EPIPE under its own op. Without one, stopping
            // the stream sends no reply.
            if (c.pending) {
                c.pending = false;
                return reply(OP_DEQUEUE, -EPIPE, {});
            }
            return true;
        case OP_DEQUEUE:
            if (!c.streaming) return reply(op, -EINVAL, {});
            // Not answered here: run() sends the frame as the reply once it is due.
            c.pending = true;
            return true;
        default:
            return reply(op, -ENOTTY, {});
    }
}

bool CameraSim::send_frame(Client &c) {
    std::vector<uint8_t> frame = frame_bytes(c.pixfmt, c.width, c.height, c.sequence);
    std::vector<uint8_t> msg;
    // 9 is the op byte, the result and the sequence number; the image fills the rest.
    put_u32(msg, uint32_t(9 + frame.size()));
    msg.push_back(OP_DEQUEUE);
    put_u32(msg, 0);
    put_u32(msg, uint32_t(c.sequence));
    msg.insert(msg.end(), frame.begin(), frame.end());
    c.pending = false;
    c.sequence++;
    // Taken after rendering, so the next period starts here and encoding time adds to the
    // interval.
    c.last_sent_ms = now_ms();
    if (!write_all(c.fd, msg.data(), msg.size())) return false;
    frames_++;
    return true;
}

// Body of the camera thread. Each pass looks at the faults first, then sends a frame if one is
// due, and otherwise sleeps in poll. The flags are read afresh each time round, so a wake byte
// carries no meaning of its own.
void CameraSim::run() {
    Client c;
    auto drop = [&c] {
        if (c.fd >= 0) ::close(c.fd);
        c = Client{};
    };
    while (running_) {
        if (frozen_) {
            // Hung: the client's requests wait unread until thawed or stopped.
            pollfd w{wake_[0], POLLIN, 0};
            if (::poll(&w, 1, -1) > 0) {
                char buf[16];
                while (::read(wake_[0], buf, sizeof buf) > 0) {
                }
            }
            continue;
        }
        // Unplugging closes the client and removes the socket, so new connects fail until the path
        // is bound again.
        if (unplugged_ && listen_fd_ >= 0) {
            drop();
            ::close(listen_fd_);
            ::unlink(path_.c_str());
            listen_fd_ = -1;
        } else if (!unplugged_ && listen_fd_ < 0) {
            listen_fd_ = bind_socket();
        }
        // A slow period replaces the client's rate; without it 30 frames a second gives 33 ms.
        int period = slow_ms_ > 0 ? slow_ms_.load() : int(1000 / std::max<uint32_t>(1, c.fps));
        // Asleep until a request, a fault or the next frame; a socket that could not be bound
        // again is retried now and then.
        int timeout = !unplugged_ && listen_fd_ < 0 ? 100 : -1;
        bool want_frame = c.fd >= 0 && c.streaming && c.pending && !stalled_;
        if (want_frame) {
            uint64_t due = c.last_sent_ms + uint64_t(period), now = now_ms();
            if (c.last_sent_ms == 0 || due <= now) {
                if (!send_frame(c)) drop();
                continue;
            }
            // Sleeps just for the rest of the period: slowed to 1500 ms with the last frame 400 ms
            // ago, that is 1100.
            timeout = int(due - now);
        }
        // poll skips entries with a negative descriptor, so a missing listener or client needs no
        // special case.
        pollfd p[3] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}, {c.fd, POLLIN, 0}};
        int r = ::poll(p, 3, timeout);
        if (r <= 0) continue;
        if (p[0].revents & POLLIN) {
            char buf[16];
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        if (listen_fd_ >= 0 && (p[1].revents & POLLIN)) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                drop();  // the program reopens only after it closed; a new client wins
                c.fd = fd;
                connections_++;
            }
        }
        // A hang-up is handled by reading too: read_all() then fails and the client is dropped.
        if (c.fd >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t head[4];
            if (!read_all(c.fd, head, 4)) {
                drop();
                continue;
            }
            uint32_t n = get_u32(head);
            std::vector<uint8_t> body(n);
            if (n == 0 || n > kMaxRequest || !read_all(c.fd, body.data(), n) ||
                !serve_request(c, body))
                drop();
        }
    }
    // The thread closes its own client on the way out; stop() closes the listener and the pipe
    // after the join.
    drop();
}
