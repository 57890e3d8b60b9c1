// Simulated FPGA behind the SPI socket and the GPIO files of a device root: version query,
// image frames of run-length records in blocks until the chip select rises, patterns, zone
// times, flash release, BUSY pulses after blocks, reset, and the ERROR and TE_OK lines with
// fault injection. Decodes every image it receives (byte count, lit pixels, pixel sum), keeps
// the last one that lit any pixel (a print ends on a blank) to write as a downscaled PNG, and
// on request writes every such image to a folder as it completes. Owns one line thread (chip
// select and reset watch, BUSY release, TE_OK toggling, the layer PNGs), which sleeps until the
// program writes one of those lines or a timed change is due, and the socket's thread; one
// mutex guards the state. Every completed frame is also logged with its time and
// kind (black, white, image).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

class FrameSocket;
class SimWait;

struct FpgaImageStats {
    uint64_t bytes = 0;       // image bytes received in the frame (blocks, padding included)
    uint32_t blocks = 0;      // image transfers in the frame
    uint64_t records = 0;     // decoded records, padding bytes included
    uint64_t pixels = 0;      // pixels covered by the runs
    uint64_t lit_pixels = 0;  // pixels of runs whose gray is not 0
    uint64_t pixel_sum = 0;   // sum of gray over all pixels
};

// One image frame the masking LCD was given, for timelines: all dark, all full white, or
// anything else.
struct FpgaPattern {
    enum Kind { BLACK, WHITE, IMAGE };
    uint64_t us;  // steady clock, microseconds: when the frame's last transfer arrived
    Kind kind;
};

struct FpgaFaults {
    bool busy_stuck = false;         // BUSY rises after a block and never falls
    int error_low_after_blocks = 0;  // > 0: ERROR drops after that many blocks of a frame
    bool teok_toggling = false;      // TE_OK flickers instead of standing at 1
    bool teok_low = false;           // TE_OK stays 0
};

class FpgaSim {
  public:
    static constexpr uint32_t kLinePixels = 15104;
    static constexpr uint32_t kLines = 6230;

    explicit FpgaSim(std::string root);
    ~FpgaSim();
    FpgaSim(const FpgaSim &) = delete;
    FpgaSim &operator=(const FpgaSim &) = delete;

    // Serves dev/spidev0.0 below the root and starts the line thread. 0 or -1.
    int start();
    void stop();

    // One SPI frame as the socket delivers it (also usable without the socket).
    std::vector<uint8_t> transfer(std::span<const uint8_t> tx);
    // Reads the chip select and reset files once and acts on them (the line thread does
    // this when the program writes either, when a BUSY pulse or the TE_OK settling ends, and
    // every 200 us while TE_OK flickers; tests call it to settle a frame at once).
    void poll_lines();

    void set_version(uint8_t hi, uint8_t lo);
    void set_faults(const FpgaFaults &f);
    // A hung FPGA: every SPI transfer waits unanswered until thawed (or the simulator stops).
    void set_frozen(bool frozen);
    // How long BUSY stays 1 after a block (wall clock, default 20 us).
    void set_busy_pulse_us(unsigned us);

    // Image frames completed (chip select rose after F2).
    unsigned images() const;
    FpgaImageStats last_image() const;
    // Records of the last image as reassembled, padding bytes (lone zeros) left out.
    std::vector<uint8_t> last_records() const;
    // Image frames completed that lit at least one pixel.
    unsigned lit_images() const;
    // The last image that lit any pixel, scaled down by `scale` (a multiple of 16) in both
    // directions, 8-bit gray. False when there is none or on error.
    bool write_png(const std::string &path, unsigned scale = 16) const;
    // The same picture as 8-bit gray rows (the camera simulator films it).
    bool last_lit_gray(std::vector<uint8_t> *pixels, uint32_t *width, uint32_t *height,
                       unsigned scale = 16) const;
    // From now on each image that lights any pixel is written to `dir` as layer_0001.png,
    // layer_0002.png ... in the order they complete (scale 16); the folder is made, and
    // layer_*.png files already there are removed first. Empty `dir` stops it. The files are
    // written by poll_lines() outside the lock, at the latest on stop(). False when the
    // folder cannot be made.
    bool set_layers_dir(const std::string &dir);
    // Writes the layer PNGs still pending (poll_lines() and stop() call it).
    void write_pending_layers();
    // The frames completed since start or the last clear, oldest first.
    std::vector<FpgaPattern> patterns() const;
    void clear_patterns();
    static const char *pattern_name(FpgaPattern::Kind kind);
    // Zone times received (zone-count code, index -> ms), -1 when not set.
    int zone_time_ms(int code, int index) const;
    // True between the flash release (F3 00 01 00 01) and the flash return (F3 00 01 00 00)
    // or the next reset, which reloads the FPGA from its flash.
    bool flash_released() const;
    unsigned resets() const;
    unsigned version_queries() const;
    const std::string &root() const { return root_; }

  private:
    std::mutex freeze_mu_;
    std::condition_variable freeze_cv_;
    bool frozen_ = false;  // under freeze_mu_; stop() thaws
    struct Decoder;
    struct PendingLayer {
        std::string path;
        std::shared_ptr<const Decoder> image;
    };
    static bool decoder_gray(const Decoder &d, unsigned scale, std::vector<uint8_t> *img,
                             uint32_t *width, uint32_t *height);
    static bool write_decoder_png(const Decoder &d, const std::string &path, unsigned scale);
    void handle_command(std::span<const uint8_t> tx, std::vector<uint8_t> &rx);
    void image_block(std::span<const uint8_t> tx);
    void close_image_locked();
    void poll_lines_locked();
    void set_line(int line, int value);
    int read_output(int line);
    int line_fd(int line);
    void line_loop();
    void end_short_pulse();

    std::string root_;
    // Value files of the five lines kept open (-1 until opened): the stream touches BUSY and the
    // chip select at every block.
    int line_fds_[5] = {-1, -1, -1, -1, -1};
    std::unique_ptr<FrameSocket> socket_;
    std::thread line_thread_;
    std::atomic<bool> running_{false};

    // Wakes the line thread (a BUSY pulse started, a frame closed, faults changed, stop);
    // made before the threads start, kept until the end.
    std::unique_ptr<SimWait> wait_;
    mutable std::mutex mu_;
    uint8_t version_[2] = {0x01, 0x07};
    FpgaFaults faults_;
    unsigned busy_pulse_us_ = 20;
    bool in_image_ = false;
    bool in_reset_ = false;
    bool flash_released_ = false;
    int error_ = 1;
    int teok_ = 1;
    int busy_ = 0;
    uint64_t busy_until_us_ = 0;
    uint64_t teok_high_at_us_ = 0;
    unsigned images_ = 0;
    unsigned lit_images_ = 0;
    unsigned layer_files_ = 0;  // layer PNGs named since the folder was set
    unsigned resets_ = 0;
    unsigned version_queries_ = 0;
    int zone_ms_[4][8];
    std::unique_ptr<Decoder> cur_;
    std::shared_ptr<const Decoder> last_;
    std::shared_ptr<const Decoder> last_lit_;
    std::vector<FpgaPattern> patterns_;
    std::string layers_dir_;
    std::vector<PendingLayer> pending_;
    std::mutex write_mu_;  // one writer of the layer PNGs at a time, in order
};
