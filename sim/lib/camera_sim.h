// Simulated USB camera behind ROOT/dev/video0: a Unix stream socket that speaks the desktop
// capture wire of the program (length-prefixed requests and replies: set and get format, frame
// rate, controls, buffers, stream on and off, dequeue). It serves MJPEG frames encoded with
// TurboJPEG and YUYV frames (640x480 and 1280x720) of a picture source, by default the last
// layer the FPGA simulator lit, with a frame counter drawn in. Its 640x480 YUYV preview mode
// sees as the printer's camera, which lies on its side, does: a portrait scene turned a quarter
// to the left, which the program turns back upright; its other modes are upright. Faults:
// unplug (socket removed, client dropped), stall (no frames), slow (frames far apart), wrong
// format (the other pixel format is answered), freeze (a hung camera: no request is read or
// answered, no frame sent, until thawed). Owns one thread (accept and serve one client at a
// time; it sleeps until a request comes, a frame is due or a fault changes) and the socket file;
// one mutex guards the picture cache and the statistics.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An 8-bit gray picture.
struct SimGray {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

class CameraSim {
  public:
    static constexpr uint32_t kFourccMjpeg = 0x47504A4D;  // 'MJPG'
    static constexpr uint32_t kFourccYuyv = 0x56595559;   // 'YUYV'
    static constexpr uint32_t kFourccH264 = 0x34363248;   // 'H264'
    // The YUYV size that is the preview mode, lying on its side.
    static constexpr uint32_t kPreviewW = 640, kPreviewH = 480;

    // Where the frames' picture comes from: `generation` changes when the picture does, and
    // `fetch` fills the picture (false: none yet, a test pattern is shown).
    struct Source {
        std::function<uint64_t()> generation;
        std::function<bool(SimGray *)> fetch;
    };

    explicit CameraSim(std::string socket_path);
    ~CameraSim();
    CameraSim(const CameraSim &) = delete;
    CameraSim &operator=(const CameraSim &) = delete;

    void set_source(Source source);
    // Binds (replacing a stale socket file) and starts serving. 0, or -1 on failure.
    int start();
    // Drops the client, joins the thread and removes the socket file. Idempotent.
    void stop();

    // Faults, any thread. Unplugging removes the socket file and drops the client at once;
    // plugging in binds it again.
    void set_unplugged(bool unplugged);
    void set_stalled(bool stalled);
    void set_frozen(bool frozen);
    // Milliseconds between frames whatever rate was asked (0: the asked rate).
    void set_slow_ms(int ms);
    void set_wrong_format(bool wrong) { wrong_format_ = wrong; }
    // Applies a control line "camera-unplug", "camera-stall", "camera-freeze", "camera-slow[=MS]"
    // or "camera-wrong-format", each with "=0" to clear; false for another name.
    bool apply_fault(const std::string &name, int n);

    // Statistics, any thread.
    uint64_t frames() const { return frames_.load(); }
    unsigned connections() const { return connections_.load(); }
    unsigned stream_ons() const { return stream_ons_.load(); }
    uint32_t pixelformat() const { return pixfmt_.load(); }
    // Last value set for a control id, or `fallback` when it was never set.
    int control(uint32_t id, int fallback) const;

    // Encodes `gray` as a baseline JPEG (quality 80, one gray component). Empty on failure.
    static std::vector<uint8_t> encode_jpeg(const SimGray &gray);
    // The picture of frame `n` at the given size: the source fitted in, the counter drawn.
    SimGray render(uint32_t width, uint32_t height, uint64_t n);

  private:
    struct Client;
    int bind_socket();
    void run();
    bool serve_request(Client &c, const std::vector<uint8_t> &body);
    bool send_frame(Client &c);
    void answer_format(Client &c, uint8_t op);
    void wake();
    static SimGray fit(const SimGray &picture, uint32_t width, uint32_t height);
    // `picture` turned a quarter to the left (counter-clockwise).
    static SimGray turned_left(const SimGray &picture);
    std::vector<uint8_t> frame_bytes(uint32_t fmt, uint32_t w, uint32_t h, uint64_t n);

    std::string path_;
    Source source_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> unplugged_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<int> slow_ms_{0};
    std::atomic<bool> wrong_format_{false};
    std::atomic<uint64_t> frames_{0};
    std::atomic<unsigned> connections_{0};
    std::atomic<unsigned> stream_ons_{0};
    std::atomic<uint32_t> pixfmt_{0};

    mutable std::mutex mu_;
    std::map<uint32_t, int> controls_;
    uint64_t cached_gen_ = ~0ull;
    SimGray picture_;  // the source picture of `cached_gen_`
    SimGray fitted_;   // that picture fitted into the last frame size asked for
};
