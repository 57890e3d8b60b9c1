// Layer images for the FPGA: the run-length record decoder, the 2047-byte block packer, the
// gray preview built on the way, the layer stream, and the walks that check or skip a layer
// without sending it. The stream and its block buffer belong to the printing thread and run
// under `reader_mutex`; the file check's read-ahead buffer belongs to the file-check thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "machine/print/print_reader.h"

enum : uint32_t {
    FPGA_BLOCK_SIZE = 2047,
    FPGA_LINE_PIXELS = 15104,
    FPGA_PANEL_LINES = 6230,
    FPGA_MAX_TOTAL_POINT = 15104u * 6230u,
    FPGA_PREVIEW_ROWS = 210,
    FPGA_PREVIEW_COLS = 395,
    FILE_CHECK_BUFFER_SIZE = 409600,
};

// One decoded run-length record. Records are at most 5 bytes long.
struct rle_record_t {
    uint32_t size;    // bytes of the record
    uint32_t length;  // pixels of the run
    uint8_t gray;     // gray of the run (the level carried on from the previous record)
};

// Size of the record that starts with lead byte `lead` (1 to 5).
inline uint32_t rle_record_size(uint8_t lead) {
    uint32_t n = (lead >> 4) & 3;
    switch (lead >> 6) {
        case 2:
            return (lead & 0x10) ? 2 : 1;
        case 1:
            return 2 + n;
        default:
            return 1 + n;
    }
}

// Walks whole records from the lead byte at `p[0]` while fewer than `want` bytes are walked
// and the next record lies wholly within the `avail` bytes at hand; the bytes walked. Only the
// record sizes are read (the walks that check or skip a layer).
size_t rle_walk_records(const uint8_t *p, size_t avail, size_t want);

// Decodes the record at `p` with `avail` bytes at hand; `*gray` carries the level from the
// previous record and receives the new one. The record size, or 0 when `avail` is too short.
uint32_t rle_decode(const uint8_t *p, size_t avail, uint8_t *gray, rle_record_t *rec);

// Bytes of a layer image, read through a buffer refilled from a reader (or held in memory
// when the reader is null). `pos` and `rem` are the buffer's read position and fill, kept
// by the owner so that a buffer can outlive one walk (the file check's read-ahead buffer).
class RleByteSource {
  public:
    RleByteSource(uint8_t *buf, size_t cap, size_t &pos, size_t &rem, Reader *reader)
        : buf_(buf), cap_(cap), pos_(pos), rem_(rem), reader_(reader) {}
    // At least `k` bytes at hand (k <= 8), or null at end of file or on a read error.
    const uint8_t *need(size_t k) {
        if (rem_ >= k) return buf_ + pos_;
        return refill(k);
    }
    void consume(size_t k) {
        pos_ += k;
        rem_ -= k;
    }
    // Every byte at hand, refilling first when fewer than `min` are; `*avail` gets the count
    // (0 at end of file).
    const uint8_t *window(size_t min, size_t *avail) {
        const uint8_t *p = rem_ >= min ? buf_ + pos_ : refill(min);
        if (!p && rem_ > 0) p = buf_ + pos_;
        *avail = p ? rem_ : 0;
        return p;
    }
    // Copies `n` bytes out; false when the file ends first.
    bool take(uint8_t *dst, size_t n);
    // True when the last refill failed with a read error rather than at end of file.
    bool read_error() const { return read_error_; }
    // Puts the reader back behind the bytes consumed (for a private buffer).
    void give_back();

  private:
    const uint8_t *refill(size_t k);
    uint8_t *buf_;
    size_t cap_;
    size_t &pos_;
    size_t &rem_;
    Reader *reader_;
    bool read_error_ = false;
};

// Receives each full 2047-byte block; 0, or -1 when it could not be sent (`box.print_error`
// then says why).
typedef int (*fpga_block_sink_t)(const uint8_t *block, void *ctx);

// The block being filled and the index of its last filled byte (-1 when empty).
extern uint8_t line_8[FPGA_BLOCK_SIZE];
extern int count;
// One panel line rebuilt from the runs, and the gray preview of the layer being streamed.
// The printing thread writes preview rows under `fpga_preview_lock`; other threads read them
// through fpga_preview_copy.
extern uint8_t Line_Pixel[FPGA_LINE_PIXELS];
extern uint8_t compressed_img[300][FPGA_PREVIEW_COLS];
extern std::mutex fpga_preview_lock;
// Copies the first `rows` preview rows (at most 300) under `fpga_preview_lock`; any thread.
void fpga_preview_copy(uint8_t (*out)[FPGA_PREVIEW_COLS], size_t rows);
extern int last_output_line;
// Lit-pixel count of the layer being streamed (read by the board replies on another thread,
// so it is stored with an atomic store).
extern int lengthh;
// Read-ahead state of the file check.
extern size_t buffer_pos;
extern size_t buffer_remaining;
// Kept value files of BUSY and ERROR for the layer stream (-1 = closed).
extern int fpga_busy_fd;
extern int fpga_error_fd;

// Puts one record into the block, sending the block through `sink` when the record does not
// fit (it then starts the next block) or fills it exactly. 0, or -1 when a send failed.
int fpga_pack_record(const uint8_t *data, uint32_t len, fpga_block_sink_t sink, void *ctx);
// The same with the SPI sink (BUSY wait, then the block).
void FPGA_SPI_WRITE(const uint8_t *data, uint32_t len);
// Clears the block (`count` = -1, bytes zeroed).
void fpga_block_clear();
// Starts a new layer's preview: `Line_Pixel` cleared, line 0, no row written.
void fpga_preview_begin();

// Decodes, previews and packs the records of one layer image until `total_point` - 2 record
// bytes are consumed. 0; -1 when the file ends or fails inside the records; -2 when a block
// could not be sent.
int fpga_stream_records(RleByteSource &src, uint32_t total_point, fpga_block_sink_t sink,
                        void *ctx);

// Waits for BUSY 0 (or ERROR 0) before a block. Where the kernel reports BUSY's edges (its kept
// value file on sysfs, whose edge is set to "falling" at the first wait on it) the wait sleeps in
// poll() until BUSY falls, looking again at least every millisecond. Elsewhere (the simulator's
// plain files) it reads BUSY alone for the quick looks (`kBusyQuickLooks`, within
// `kBusyQuickUs` of clock time), giving the processor up between them, then after pauses that
// grow with the wait (fpga_busy_pause_us). ERROR is looked at with BUSY once the quick looks are
// over. Once BUSY has stood for `kBusyLimitMs` of clock time sets `box.print_error` = 2 and
// returns 0; 1 otherwise.
int wait_fpgabusy_sig();
// BUSY falls within microseconds of a block: a pause would cost more than the quick looks it
// saves (a timed sleep is tens of microseconds of processor time on a virtual machine). A long
// wait (a reset, a stuck line) is looked at every millisecond. The pause in microseconds after
// `waited_us` of waiting.
uint64_t fpga_busy_pause_us(uint64_t waited_us);
inline constexpr uint64_t kBusyLimitMs = 180001;
inline constexpr uint32_t kBusyQuickLooks = 64;
inline constexpr uint64_t kBusyQuickUs = 100;
inline constexpr uint64_t kBusyPauseShortUs = 20, kBusyPauseMediumUs = 100, kBusyPauseLongUs = 1000;
// Makes the next BUSY wait decide again whether the kernel reports BUSY's edges (the kept files
// were closed: their descriptors may come back as other files).
void fpga_busy_wait_forget();

// Reads the next layer record from `G_Reader` and streams its image. >= 0 sent; -1 file data
// error; -2 FPGA error (a block, the ERROR line or a chip-select change failed); -3 BUSY
// time-out at the layer end.
int Analysis_And_Transmit_Img_Data();

// Copies from the file check's read-ahead buffer, refilling it with 409600-byte reads.
size_t BufferedRead(void *dest, size_t size, Reader *reader, uint8_t *read_buffer);
// Walks one layer image through the read-ahead buffer. 0 valid; -1 file gone, run total out
// of range or cut short; -2 marker missing.
int File_Check(uint8_t *read_buffer);
// Walks one layer image straight from `G_Reader` and counts the layer as done. 0, -1, -2.
int layer_skip_operate();
