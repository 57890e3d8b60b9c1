// Layer images: record decoding, the block packer's edges, the preview rows, and a layer
// streamed to the FPGA simulator, whose reassembled records must equal the file's.

#include <gtest/gtest.h>

#include <linux/magic.h>  // SYSFS_MAGIC: BusyLine's value file on sysfs
#include <poll.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/print_file.h"
#include "lib/gpio_files.h"
#include "platform/gpio.h"
#include "support/case_name.h"
#include "support/fpga_fixture.h"
#include "support/gpio_faults.h"
#include "support/temp_root.h"

namespace {

struct DecodeCase {
    std::vector<uint8_t> bytes;
    uint8_t gray_in;
    uint32_t size, length;
    uint8_t gray;
};

std::vector<std::vector<uint8_t>> g_blocks;
int collect(const uint8_t *block, void *) {
    g_blocks.emplace_back(block, block + FPGA_BLOCK_SIZE);
    return 0;
}

}  // namespace

TEST(RleDecode, DecodesEveryRecordClass) {
    const DecodeCase cases[] = {
        {{0x85}, 10, 1, 1, 15},                           // 10: +5, length 1
        {{0x93, 200}, 10, 2, 200, 13},                    // 10: +3, one length byte
        {{0xA5}, 3, 1, 1, 254},                           // 10: -5 wraps below 0
        {{0x07}, 99, 1, 7, 0},                            // 00: black, nibble only
        {{0xF0, 0x59, 0xBD, 0x20}, 0, 4, 94097920, 255},  // 11: the whole panel white
        {{0x5A, 77, 0x12}, 0, 3, 0x12A, 77},              // 01: gray byte, one length byte
        {{0x00}, 5, 1, 0, 0},                             // padding: black, length 0
    };
    for (const DecodeCase &c : cases) {
        uint8_t gray = c.gray_in;
        rle_record_t rec{};
        EXPECT_EQ(rle_decode(c.bytes.data(), c.bytes.size(), &gray, &rec), c.size);
        EXPECT_EQ(rec.length, c.length);
        EXPECT_EQ(gray, c.gray);
        EXPECT_EQ(rle_decode(c.bytes.data(), c.bytes.size() - 1, &gray, &rec), 0u) << "short input";
    }
}

// count before, record length -> blocks sent, count after.
struct PackCase {
    const char *name;
    int count_before;
    uint32_t len;
    size_t blocks;
    int count_after;
};

class Packer : public ::testing::TestWithParam<PackCase> {};

TEST_P(Packer, SendsWholeRecordsOnly) {
    const PackCase &c = GetParam();
    g_blocks.clear();
    fpga_block_clear();
    memset(line_8, 0x11, size_t(c.count_before + 1));
    count = c.count_before;
    const uint8_t rec[5] = {0xC1, 2, 3, 4, 5};
    ASSERT_EQ(fpga_pack_record(rec, c.len, collect, nullptr), 0);
    ASSERT_EQ(g_blocks.size(), c.blocks);
    EXPECT_EQ(count, c.count_after);
    if (c.blocks == 1 && c.count_after >= 0) {  // NOLINT
        // The record went to the next block; the sent one ends in zero padding.
        EXPECT_EQ(g_blocks[0][size_t(c.count_before)], 0x11);
        EXPECT_EQ(g_blocks[0][size_t(c.count_before + 1)], 0);
        EXPECT_EQ(line_8[0], 0xC1);
    }
    if (c.blocks == 1 && c.count_after == -1) {
        EXPECT_EQ(g_blocks[0][2046], rec[c.len - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, Packer,
                         ::testing::Values(PackCase{"FitsNotFull", 2040, 5, 0, 2045},
                                           PackCase{"EndsExactlyAt2046", 2041, 5, 1, -1},
                                           PackCase{"OverflowGoesToNextBlock", 2042, 5, 1, 4},
                                           PackCase{"LastByte", 2045, 1, 1, -1},
                                           PackCase{"EmptyBlock", -1, 5, 0, 4}),
                         CaseName());

// What streaming a layer must produce, worked out record by record from the format: the
// blocks (records packed one at a time), the lit pixels, and the preview rows (the first line
// of each row, averaged over 38 or 37 pixels a column).
struct StreamOutcome {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> last_block;  // what is left in the block for the closing write
    uint64_t lit = 0;
    std::vector<std::vector<uint8_t>> rows;  // preview rows written, in row order
    int last_row = -1;
    uint16_t current_line = 0;
};

StreamOutcome expected_outcome(const std::vector<uint8_t> &records) {
    StreamOutcome out;
    g_blocks.clear();
    fpga_block_clear();
    std::vector<uint8_t> line(FPGA_LINE_PIXELS, 0);
    uint64_t pos = 0;
    uint8_t gray = 0;
    for (size_t i = 0; i < records.size();) {
        rle_record_t rec{};
        uint32_t size = rle_decode(&records[i], records.size() - i, &gray, &rec);
        EXPECT_GT(size, 0u);
        if (size == 0) break;
        EXPECT_EQ(fpga_pack_record(&records[i], size, collect, nullptr), 0);
        if (rec.gray != 0) out.lit += rec.length;
        for (uint32_t k = 0; k < rec.length; ++k, ++pos) {
            line[pos % FPGA_LINE_PIXELS] = rec.gray;
            if ((pos + 1) % FPGA_LINE_PIXELS != 0) continue;
            uint64_t l = pos / FPGA_LINE_PIXELS;
            if (l >= FPGA_PANEL_LINES) continue;
            int row = int(l * FPGA_PREVIEW_ROWS / FPGA_PANEL_LINES);
            if (row == out.last_row) continue;
            std::vector<uint8_t> reduced;
            for (uint32_t c = 0, x = 0; c < FPGA_PREVIEW_COLS; ++c) {
                uint32_t w = c < 304 ? 38 : 37, sum = 0;
                for (uint32_t j = 0; j < w; ++j) sum += line[x++];
                reduced.push_back(uint8_t((sum + w / 2) / w));
            }
            out.rows.push_back(reduced);
            out.last_row = row;
        }
        i += size;
    }
    out.current_line = uint16_t(std::min<uint64_t>(pos / FPGA_LINE_PIXELS, UINT16_MAX));
    out.blocks = g_blocks;
    out.last_block.assign(line_8, line_8 + FPGA_BLOCK_SIZE);
    return out;
}

struct StreamCase {
    const char *name;
    uint32_t lines;
    bool noise;
    size_t window;  // read buffer of the file source; 0: the records held in memory
};

class StreamRecords : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamRecords, BlocksLitPixelsAndPreviewFollowTheRecords) {
    const StreamCase &c = GetParam();
    VxmDescription d;
    d.lines = c.lines;
    if (c.noise) d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, int(c.lines), 0});
    d.shapes.push_back({VxmShape::Circle, 7000, int(c.lines / 2), int(c.lines / 3), 180});
    d.shapes.push_back({VxmShape::Rect, 100, 2, 5000, int(c.lines - 2), 255});
    std::vector<uint8_t> records;
    ASSERT_EQ(vxm_layer_records(d, 1, &records), "");
    const StreamOutcome want = expected_outcome(records);

    TempRoot root;
    root.write("/records.bin", std::string(records.begin(), records.end()));
    Reader reader;
    Reader_init(&reader);
    ASSERT_TRUE(reader.Open("/records.bin", &reader));
    std::vector<uint8_t> buf = c.window ? std::vector<uint8_t>(c.window) : records;
    size_t pos = 0, rem = c.window ? 0 : records.size();
    RleByteSource src(buf.data(), buf.size(), pos, rem, c.window ? &reader : nullptr);
    g_blocks.clear();
    fpga_preview_begin();
    fpga_block_clear();
    memset(compressed_img, 0xEE, sizeof compressed_img);
    ASSERT_EQ(fpga_stream_records(src, uint32_t(records.size() + 2), collect, nullptr), 0);
    reader.Close(&reader);

    EXPECT_EQ(g_blocks, want.blocks);
    EXPECT_EQ(std::vector<uint8_t>(line_8, line_8 + FPGA_BLOCK_SIZE), want.last_block);
    EXPECT_EQ(uint64_t(lengthh), want.lit);
    EXPECT_EQ(last_output_line, want.last_row);
    EXPECT_EQ(VXM_Main_Obj.current_line, want.current_line);
    for (size_t r = 0; r < want.rows.size(); ++r)
        EXPECT_EQ(std::vector<uint8_t>(compressed_img[r], compressed_img[r] + FPGA_PREVIEW_COLS),
                  want.rows[r])
            << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Layers, StreamRecords,
                         ::testing::Values(StreamCase{"SolidShapesInMemory", 120, false, 0},
                                           StreamCase{"NoiseInMemory", 120, true, 0},
                                           StreamCase{"NoiseThroughSmallReads", 120, true, 4099},
                                           StreamCase{"NoiseThroughLargeReads", 60, true, 65536}),
                         CaseName());

// The printing screen copies the preview while the printing thread streams the next layer: the
// rows are copied under the preview's lock, and a copy after the stream shows the whole layer.
TEST(StreamPreview, ThePreviewIsCopiedWhileALayerIsStreamed) {
    VxmDescription d;
    d.layers = 1;
    d.lines = 120;
    d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, 120, 0});
    std::vector<uint8_t> records;
    ASSERT_EQ(vxm_layer_records(d, 1, &records), "");
    std::vector<uint8_t> buf = records;
    size_t pos = 0, rem = records.size();
    RleByteSource src(buf.data(), buf.size(), pos, rem, nullptr);
    g_blocks.clear();
    fpga_preview_begin();
    fpga_block_clear();
    std::atomic<bool> done{false};
    std::thread stream([&] {
        EXPECT_EQ(fpga_stream_records(src, uint32_t(records.size() + 2), collect, nullptr), 0);
        done = true;
    });
    static uint8_t copy[FPGA_PREVIEW_ROWS][FPGA_PREVIEW_COLS];
    do fpga_preview_copy(copy, FPGA_PREVIEW_ROWS);
    while (!done.load());
    stream.join();
    fpga_preview_copy(copy, FPGA_PREVIEW_ROWS);
    for (int r = 0; r <= last_output_line; ++r)
        EXPECT_EQ(std::vector<uint8_t>(copy[r], copy[r] + FPGA_PREVIEW_COLS),
                  std::vector<uint8_t>(compressed_img[r], compressed_img[r] + FPGA_PREVIEW_COLS))
            << "row " << r;
    fpga_block_clear();  // a layer's end empties the block; the next test starts with none
}

class StreamTest : public FpgaFixture {};

TEST_F(StreamTest, SimulatorReassemblesTheFileRecordsAndCountsLitPixels) {
    VxmDescription d;
    d.layers = 2;
    d.lines = 40;
    d.shapes.push_back({VxmShape::Noise, 0, 0, 15104, 20, 0});
    d.shapes.push_back({VxmShape::Circle, 7000, 30, 9, 180});
    std::string path = make_file(d);
    ASSERT_TRUE(G_Reader.Open(path.c_str(), &G_Reader));
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    VXM_Main_Obj.bmp_layer_buf_read = -1;
    box.print_error = 0;
    for (uint32_t layer = 1; layer <= 2; ++layer) {
        std::vector<uint8_t> records;
        ASSERT_EQ(vxm_layer_records(d, layer, &records), "");
        ASSERT_EQ(Analysis_And_Transmit_Img_Data(), 2) << layer;
        sim_.poll_lines();
        ASSERT_EQ(sim_.images(), layer);
        EXPECT_EQ(sim_.last_records(), records);
        FpgaImageStats st = sim_.last_image();
        EXPECT_EQ(st.bytes % FPGA_BLOCK_SIZE, 0u);
        EXPECT_GT(st.bytes, records.size());  // the closing block is always sent
        EXPECT_EQ(uint64_t(lengthh), st.lit_pixels);
        EXPECT_EQ(VXM_Main_Obj.bmp_layer_buf_read, int(layer) - 1);
    }
    // 40 lines: rows 0 and 1 of the preview were written, row 0 from line 0.
    EXPECT_EQ(last_output_line, 1);
    EXPECT_EQ(box.print_error.load(), 0);
}

TEST_F(StreamTest, ErrorLowAtTheLayerEndFailsTheLayerAsAnFpgaError) {
    VxmDescription d;
    d.lines = 2;
    d.shapes.push_back({VxmShape::Rect, 0, 0, 100, 1, 255});
    ASSERT_TRUE(G_Reader.Open(make_file(d).c_str(), &G_Reader));
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    FpgaFaults f;
    f.error_low_after_blocks = 1;
    sim_.set_faults(f);
    box.print_error = 0;
    EXPECT_EQ(Analysis_And_Transmit_Img_Data(), -2);
    EXPECT_EQ(box.print_error.load(), 2);
}

// A line of the layer stream failing at the device: the layer reaches the FPGA whole, or the
// stream says it did not.
struct LineFaultCase {
    const char *name;
    void (*inject)(GpioFaults &f);
    int result;       // of the stream
    unsigned images;  // frames the FPGA closed
    int print_error;  // left in `box`
};
void PrintTo(const LineFaultCase &c, std::ostream *os) {
    *os << c.name;
}

class StreamLineFault : public FpgaFixture, public ::testing::WithParamInterface<LineFaultCase> {};

TEST_P(StreamLineFault, TheLayerArrivesWholeOrFailsAsAnFpgaError) {
    const LineFaultCase &c = GetParam();
    VxmDescription d;
    d.lines = 2;
    d.shapes.push_back({VxmShape::Rect, 0, 0, 100, 1, 255});
    ASSERT_TRUE(G_Reader.Open(make_file(d).c_str(), &G_Reader));
    ASSERT_EQ(vxm_read_header(&G_Reader), 0);
    GpioFaults faults;
    fpga_lines_open();  // as at start-up, before anything could take the descriptors
    c.inject(faults);
    box.print_error = 0;
    EXPECT_EQ(Analysis_And_Transmit_Img_Data(), c.result);
    sim_.poll_lines();
    EXPECT_EQ(sim_.images(), c.images);
    EXPECT_EQ(box.print_error.load(), c.print_error);
    box.print_error = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StreamLineFault,
    ::testing::Values(
        LineFaultCase{"ChipSelectCannotFall", [](GpioFaults &f) { f.fail_writes(88, 0); }, -2, 0,
                      2},
        LineFaultCase{"ChipSelectCannotRise", [](GpioFaults &f) { f.fail_writes(88, 1); }, -2, 0,
                      2},
        LineFaultCase{"ErrorLineUnreadable", [](GpioFaults &f) { f.fail_reads(14); }, -2, 1, 2},
        LineFaultCase{"NoDescriptorLeft", [](GpioFaults &f) { f.refuse_opens(true); }, 2, 1, 0}),
    CaseName());

TEST_F(StreamTest, WhitePatternCoversThePanelAndThePngShowsIt) {
    ASSERT_EQ(exposure_lcd_control(1), 1);
    sim_.poll_lines();
    FpgaImageStats st = sim_.last_image();
    EXPECT_EQ(st.lit_pixels, uint64_t(FPGA_MAX_TOTAL_POINT));
    EXPECT_EQ(st.pixel_sum, uint64_t(FPGA_MAX_TOTAL_POINT) * 255);
    EXPECT_TRUE(sim_.write_png(root_.at("/tmp/white.png"), 32));
    EXPECT_TRUE(root_.exists("/tmp/white.png"));
    ASSERT_EQ(exposure_lcd_control(0), 1);
    sim_.poll_lines();
    EXPECT_EQ(sim_.last_image().lit_pixels, 0u);
}

// A clock that drops BUSY (writes its value file, as the FPGA would) once the program's time
// passes a given point.
class BusyFallClock : public TestClock {
  public:
    BusyFallClock(std::string root, uint64_t fall_ns)
        : fall_at_(monotonic_ns() + fall_ns), root_(std::move(root)) {}
    void sleep_ns(uint64_t ns) override {
        TestClock::sleep_ns(ns);
        if (!fallen_ && monotonic_ns() >= fall_at_) {
            gpio_file_set_input(root_, GPIO_FPGA_BUSY, 0);
            fallen_ = true;
        }
    }
    const uint64_t fall_at_;

  private:
    std::string root_;
    bool fallen_ = false;
};

struct BusyFallCase {
    const char *name;
    uint64_t fall_us;  // when BUSY falls, from the start of the wait
    uint64_t seen_us;  // by when the wait must have seen it
};

class BusyWait : public FpgaFixture, public ::testing::WithParamInterface<BusyFallCase> {};

TEST_P(BusyWait, SeesBusyFallWithinOnePause) {
    const BusyFallCase &c = GetParam();
    FpgaFaults f;
    f.busy_stuck = true;  // the simulator leaves BUSY high; the clock drops it
    sim_.set_faults(f);
    BusyFallClock falling(root_.path(), c.fall_us * 1000);
    clock_install(&falling);
    box.print_error = 0;
    EXPECT_EQ(wait_fpgabusy_sig(), 1);
    const uint64_t waited_us =
        (falling.monotonic_ns() - (falling.fall_at_ - c.fall_us * 1000)) / 1000;
    clock_install(&clock_);
    EXPECT_GE(waited_us, c.fall_us);
    EXPECT_LE(waited_us, c.seen_us);
    EXPECT_EQ(box.print_error.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Falls, BusyWait,
    ::testing::Values(BusyFallCase{"RightAfterTheBlock", 30, 30 + kBusyPauseShortUs},
                      BusyFallCase{"AfterAFewMilliseconds", 5000, 5000 + kBusyPauseMediumUs},
                      BusyFallCase{"AfterAFullSecond", 1000000, 1000000 + kBusyPauseLongUs}),
    CaseName());

TEST_F(StreamTest, BusyThatNeverFallsTimesOutAfterItsLimitInClockTime) {
    FpgaFaults f;
    f.busy_stuck = true;
    sim_.set_faults(f);
    box.print_error = 0;
    const uint64_t t0 = mono_ns();
    EXPECT_EQ(wait_fpgabusy_sig(), 0);
    EXPECT_EQ((mono_ns() - t0) / 1'000'000, kBusyLimitMs);
    EXPECT_EQ(box.print_error.load(), 2);
}

TEST(BusyPause, GrowsWithTheWait) {
    EXPECT_EQ(fpga_busy_pause_us(0), kBusyPauseShortUs);
    EXPECT_EQ(fpga_busy_pause_us(1999), kBusyPauseShortUs);
    EXPECT_EQ(fpga_busy_pause_us(2000), kBusyPauseMediumUs);
    EXPECT_EQ(fpga_busy_pause_us(19999), kBusyPauseMediumUs);
    EXPECT_EQ(fpga_busy_pause_us(20000), kBusyPauseLongUs);
    EXPECT_EQ(fpga_busy_pause_us(179000000), kBusyPauseLongUs);
}

namespace {

// BUSY and ERROR as the program's system calls see them, with BUSY's value file either on sysfs
// as on the printer (poll() reports an edge when the line changed since the file was last read,
// as sysfs counts its notifications) or a plain file as the simulator lays it out. The FPGA drops
// BUSY right after a given read of it or during a given poll. One at a time; the table it
// installs is read by the waiting thread only.
class BusyLine {
  public:
    BusyLine(std::string root, bool sysfs) : root_(std::move(root)), sysfs_(sysfs) {
        s_ = this;
        gpio_sys_install(&kTable);
    }
    ~BusyLine() {
        gpio_sys_install(nullptr);
        s_ = nullptr;
    }
    BusyLine(const BusyLine &) = delete;
    BusyLine &operator=(const BusyLine &) = delete;

    int fall_after_read = 0;  // BUSY falls right after this read of it (0: not so)
    int fall_in_poll = 0;     // BUSY falls while the program sleeps in this poll (0: not so)
    int busy_reads = 0, error_reads = 0, polls = 0;

  private:
    static int line_of(int fd) {
        auto it = s_->lines_.find(fd);
        return it == s_->lines_.end() ? -1 : it->second;
    }
    void fall() {
        gpio_file_set_input(root_, GPIO_FPGA_BUSY, 0);
        ++changes_;
    }
    static int sys_open(const char *path, int flags) {
        int fd = open(path, flags);
        const std::string p(path);
        if (fd >= 0 && p.ends_with("/gpio87/value")) s_->lines_[fd] = GPIO_FPGA_BUSY;
        if (fd >= 0 && p.ends_with("/gpio14/value")) s_->lines_[fd] = GPIO_FPGA_ERROR;
        return fd;
    }
    static ssize_t sys_pread(int fd, void *buf, size_t len, off_t offset) {
        const ssize_t r = pread(fd, buf, len, offset);
        if (line_of(fd) == GPIO_FPGA_ERROR) ++s_->error_reads;
        if (line_of(fd) != GPIO_FPGA_BUSY) return r;
        s_->seen_[fd] = s_->changes_;
        if (++s_->busy_reads == s_->fall_after_read) s_->fall();
        return r;
    }
    static int sys_close(int fd) {
        s_->lines_.erase(fd);
        return close(fd);
    }
    static int sys_fstatfs(int fd, struct statfs *st) {
        const int r = fstatfs(fd, st);
        if (r == 0 && s_->sysfs_ && line_of(fd) == GPIO_FPGA_BUSY) st->f_type = SYSFS_MAGIC;
        return r;
    }
    static int sys_poll(pollfd *fds, nfds_t n, int) {
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(fds[0].events & POLLPRI, POLLPRI);
        if (++s_->polls == s_->fall_in_poll) s_->fall();
        const bool edge = s_->sysfs_ && line_of(fds[0].fd) == GPIO_FPGA_BUSY &&
                          s_->seen_[fds[0].fd] != s_->changes_;
        fds[0].revents = edge ? POLLPRI | POLLERR : 0;
        return edge ? 1 : 0;
    }
    static constexpr gpio_sys kTable = {sys_open, sys_pread,   pwrite,  sys_close,
                                        ::fstat,  sys_fstatfs, sys_poll};
    static inline BusyLine *s_ = nullptr;

    std::string root_;
    bool sysfs_;
    std::map<int, int> lines_;  // open value file -> its line
    std::map<int, int> seen_;   // BUSY's value file -> changes when it was last read
    int changes_ = 0;
};

struct BusyWaitCase {
    const char *name;
    bool sysfs;           // BUSY's value file reports edges
    bool busy_high;       // BUSY stands at 1 when the wait begins
    int fall_after_read;  // see BusyLine
    int fall_in_poll;
    bool error_low;  // ERROR stands at 0
    // What the wait does: BUSY and ERROR reads, polls, milliseconds slept on the clock.
    int busy_reads, error_reads, polls;
    uint64_t slept_ms;
};

void PrintTo(const BusyWaitCase &c, std::ostream *os) {
    *os << c.name;
}

class BusyWaitLooks : public FpgaFixture, public ::testing::WithParamInterface<BusyWaitCase> {};

}  // namespace

// Where the kernel reports BUSY's edges the wait sleeps in poll() until BUSY falls (an edge
// before the poll is not missed, ERROR is looked at every millisecond while BUSY stands); on
// the simulator's plain files it reads BUSY alone while it falls within the quick looks.
TEST_P(BusyWaitLooks, LooksAtTheLinesOnlyAsOftenAsNeeded) {
    const BusyWaitCase &c = GetParam();
    root_.write("/sys/class/gpio/gpio87/edge", "none");
    FpgaFaults f;
    f.busy_stuck = c.busy_high;  // the simulator leaves BUSY as it is; the line drops it
    sim_.set_faults(f);
    if (c.error_low) gpio_file_set_input(root_.path(), GPIO_FPGA_ERROR, 0);
    BusyLine line(root_.path(), c.sysfs);
    fpga_lines_open();  // as at start-up: the wait finds its BUSY file open
    line.fall_after_read = c.fall_after_read;
    line.fall_in_poll = c.fall_in_poll;
    box.print_error = 0;
    EXPECT_EQ(wait_fpgabusy_sig(), 1);
    EXPECT_EQ(box.print_error.load(), 0);
    EXPECT_EQ(line.busy_reads, c.busy_reads);
    EXPECT_EQ(line.error_reads, c.error_reads);
    EXPECT_EQ(line.polls, c.polls);
    EXPECT_EQ(clock_.slept_ms(), c.slept_ms);
    EXPECT_EQ(root_.read("/sys/class/gpio/gpio87/edge"), c.sysfs ? "falling" : "none");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BusyWaitLooks,
    ::testing::Values(
        BusyWaitCase{"EdgesBusyAlreadyLow", true, false, 0, 0, false, 1, 0, 0, 0},
        BusyWaitCase{"EdgesFallDuringThePoll", true, true, 0, 1, false, 2, 0, 1, 0},
        BusyWaitCase{"EdgesFallBetweenTheReadAndThePoll", true, true, 1, 0, false, 2, 0, 1, 0},
        BusyWaitCase{"EdgesFallAfterThreeMilliseconds", true, true, 0, 4, false, 5, 3, 4, 3},
        BusyWaitCase{"EdgesErrorLowWhileBusyStands", true, true, 0, 0, true, 2, 1, 1, 1},
        BusyWaitCase{"FilesFallWithinTheQuickLooks", false, true, 5, 0, false, 6, 0, 0, 0},
        BusyWaitCase{"FilesErrorLowWhileBusyStands", false, true, 0, 0, true,
                     int(kBusyQuickLooks) + 1, 1, 0, 0}),
    CaseName());

TEST_F(StreamTest, BusyThatNeverFallsOnALineWithEdgesTimesOutAfterItsLimitInClockTime) {
    root_.write("/sys/class/gpio/gpio87/edge", "none");
    FpgaFaults f;
    f.busy_stuck = true;
    sim_.set_faults(f);
    BusyLine line(root_.path(), true);
    fpga_lines_open();
    box.print_error = 0;
    const uint64_t t0 = mono_ns();
    EXPECT_EQ(wait_fpgabusy_sig(), 0);
    EXPECT_EQ((mono_ns() - t0) / 1'000'000, kBusyLimitMs);
    EXPECT_EQ(box.print_error.load(), 2);
    EXPECT_EQ(line.polls, int(kBusyLimitMs));
}
