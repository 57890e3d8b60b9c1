// Layer stream to the FPGA: run-length decoding, the block packer, the preview built from
// the same records, and the per-layer sequence (F2, blocks as BUSY allows, closing block).
// Owns the block buffer, the preview state and the stream's BUSY/ERROR value files; all of
// it is used by the printing thread only, under `reader_mutex`, except the preview rows, which
// the screens copy under `fpga_preview_lock`.
#include "machine/fpga/fpga_image.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>  // yield between the quick looks

#include "base/clock.h"
#include "base/dev_path.h"
#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_link.h"
#include "machine/print/print_file.h"
#include "machine/print/print_reader.h"
#include "platform/gpio.h"
#include "platform/spi.h"

uint8_t line_8[FPGA_BLOCK_SIZE];
int count = -1;
uint8_t Line_Pixel[FPGA_LINE_PIXELS];
uint8_t compressed_img[300][FPGA_PREVIEW_COLS];
std::mutex fpga_preview_lock;
int last_output_line = -1;
int lengthh = 0;
int fpga_busy_fd = -1;
int fpga_error_fd = -1;

namespace {

constexpr uint8_t kMarker = 0x55;
constexpr size_t kStreamBuffer = 256 * 1024;

// Preview line state: position in the line and the line index (not limited to 16 bits, so
// a file with too many lines cannot wrap back onto sampled rows).
uint32_t s_line_pos;
uint32_t s_line;

uint32_t row_of(uint32_t line) {
    return line * FPGA_PREVIEW_ROWS / FPGA_PANEL_LINES;
}

bool line_sampled(uint32_t line) {
    return line < FPGA_PANEL_LINES && int(row_of(line)) != last_output_line;
}

// Columns 0-303 average 38 pixels, 304-394 average 37; the last 185 pixels are left out.
void reduce_line(uint8_t *out) {
    const uint8_t *p = Line_Pixel;
    for (uint32_t c = 0; c < FPGA_PREVIEW_COLS; ++c) {
        uint32_t w = c < 304 ? 38 : 37;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < w; ++i) sum += p[i];
        out[c] = uint8_t((sum + w / 2) / w);
        p += w;
    }
}

void complete_line() {
    if (line_sampled(s_line)) {
        uint32_t row = row_of(s_line);
        uint8_t reduced[FPGA_PREVIEW_COLS];
        reduce_line(reduced);
        {
            std::lock_guard preview(fpga_preview_lock);
            memcpy(compressed_img[row], reduced, sizeof reduced);
        }
        last_output_line = int(row);
    }
    ++s_line;
    VXM_Main_Obj.current_line = uint16_t(std::min<uint32_t>(s_line, UINT16_MAX));
}

// Paints one run into the current line, completing lines as it goes. Only lines that will
// be sampled are painted: the others never reach the preview.
void preview_run(uint8_t gray, uint32_t len) {
    if (s_line >= FPGA_PANEL_LINES) return;
    if (s_line_pos == 0 && line_sampled(s_line)) memset(Line_Pixel, gray, FPGA_LINE_PIXELS);
    uint64_t remaining = len;
    while (s_line_pos + remaining >= FPGA_LINE_PIXELS) {
        uint32_t n = FPGA_LINE_PIXELS - s_line_pos;
        if (line_sampled(s_line)) memset(Line_Pixel + s_line_pos, gray, n);
        complete_line();
        remaining -= n;
        s_line_pos = 0;
        if (s_line >= FPGA_PANEL_LINES) return;
        if (remaining > 0 && line_sampled(s_line)) memset(Line_Pixel, gray, FPGA_LINE_PIXELS);
    }
    if (remaining > 0) {
        if (line_sampled(s_line)) memset(Line_Pixel + s_line_pos, gray, remaining);
        s_line_pos += uint32_t(remaining);
    }
}

uint32_t be_n(const uint8_t *p, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

void log_write_failed(uint32_t bytes) {
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] image SPI write failed: layer=%d bytes=%u\n",
                   int(VXM_Main_Obj.CurrentLayerNumber), bytes);
}

int spi_block_sink(const uint8_t *block, void *) {
    if (!wait_fpgabusy_sig()) return -1;
    if (!spi.Write(block, FPGA_BLOCK_SIZE, &spi)) {
        log_write_failed(FPGA_BLOCK_SIZE);
        box.print_error = 2;
        return -1;
    }
    return 0;
}

// ERROR line as the stream reads it: 1 no error, 0 error or unreadable.
int stream_error_line() {
    int v = 0;
    return fpga_line_read(GPIO_FPGA_ERROR, &fpga_error_fd, &v) == 0 ? v : 0;
}

bool print_file_exists() {
    return G_Reader.filename[0] != '\0' && access(dev_path(G_Reader.filename).c_str(), F_OK) == 0;
}

// Steps 5 and 6 of a layer: trailer, closing block, ERROR and BUSY at the layer end.
int finish_layer(RleByteSource &src) {
    uint8_t trailer[3];
    if (!src.take(trailer, 1) || !src.take(trailer + 1, 2)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ error %d ] file error\n", 897);
        return -1;
    }
    const int success = 2;
    VXM_Main_Obj.bmp_layer_buf_read++;
    if (stream_error_line() == 1) {
        if (!wait_fpgabusy_sig()) return -3;
        bool wrote = spi.Write(line_8, FPGA_BLOCK_SIZE, &spi);
        if (!wrote) log_write_failed(FPGA_BLOCK_SIZE);
        fpga_block_clear();
        if (wrote && stream_error_line() == 1) {
            if (!wait_fpgabusy_sig()) {
                log_printf_lvl(LOG_LEVEL_ERROR, "[ error %d ] fpga timeout error\n", 931);
                return -3;
            }
            return success;
        }
    }
    log_printf_lvl(LOG_LEVEL_ERROR,
                   "[ FPGA ] layer end refused: ERROR line low or closing block not sent\n");
    box.print_error = 2;
    return -2;
}

int Send_Original_Data_to_FPGA() {
    static uint8_t buf[kStreamBuffer];
    size_t pos = 0, rem = 0;
    log_printf_lvl(LOG_LEVEL_INFO, "sdposs:%lld\n", (long long)G_Reader.FTell(&G_Reader));
    if (!print_file_exists()) {
        log_printf_lvl(LOG_LEVEL_ERROR, "no file\n");
        return -1;
    }
    RleByteSource src(buf, sizeof buf, pos, rem, &G_Reader);
    uint8_t head[5];
    bool head_ok = src.take(head, 4);
    uint32_t total = head_ok ? vxm_be32(head) : 0;
    head_ok = head_ok && src.take(head + 4, 1);
    VXM_Main_Obj.totalPoint = total;
    uint8_t marker = head_ok ? head[4] : 0;
    log_printf_lvl(LOG_LEVEL_INFO, "sd_char[0]:0x%x, ret = %d\n", marker, head_ok ? 1 : 0);
    int rc;
    if (!head_ok || marker != kMarker || total > FPGA_MAX_TOTAL_POINT || total < 2) {
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "file data read error。char:0x%02x totalPoint: %u, RESULUTION: %d\n", marker,
                       total, int(FPGA_MAX_TOTAL_POINT));
        box.print_error = 1;
        rc = -1;
    } else {
        fpga_preview_begin();
        static const uint8_t f2[2] = {0xF2, 0x00};
        if (!fpga_send_data_enable(1)) {
            // Not selected, the FPGA would take none of the layer: it is not sent at all.
            log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] layer %d not sent: chip select low failed\n",
                           int(VXM_Main_Obj.CurrentLayerNumber));
            box.print_error = 2;
            rc = -2;
        } else if (!spi.Write(f2, sizeof f2, &spi)) {
            log_write_failed(2);
            box.print_error = 2;
            rc = -2;
        } else {
            rc = fpga_stream_records(src, total, spi_block_sink, nullptr);
            if (rc == -1) log_printf_lvl(LOG_LEVEL_ERROR, "[ error %d ] file error\n", 886);
            if (rc == -2) log_printf_lvl(LOG_LEVEL_ERROR, "[ error %d ] fpga error\n", 887);
            if (rc == 0) rc = finish_layer(src);
        }
    }
    src.give_back();
    return rc;
}

}  // namespace

uint32_t rle_decode(const uint8_t *p, size_t avail, uint8_t *gray, rle_record_t *rec) {
    if (avail < 1) return 0;
    const uint8_t lead = p[0];
    const uint32_t nib = lead & 0x0F;
    switch (lead >> 6) {
        case 2: {  // relative gray, length 1 or one length byte
            uint32_t size = (lead & 0x10) ? 2 : 1;
            if (avail < size) return 0;
            *gray = uint8_t((lead & 0x20) ? *gray - nib : *gray + nib);
            rec->length = size == 2 ? p[1] : 1;
            rec->size = size;
            rec->gray = *gray;
            return size;
        }
        case 1: {  // explicit gray byte
            uint32_t n = (lead >> 4) & 3;
            if (avail < 2 + n) return 0;
            *gray = p[1];
            rec->length = nib | be_n(p + 2, n) << 4;
            rec->size = 2 + n;
            rec->gray = *gray;
            return rec->size;
        }
        default: {  // 00 black, 11 white
            uint32_t n = (lead >> 4) & 3;
            if (avail < 1 + n) return 0;
            *gray = (lead >> 6) == 3 ? 255 : 0;
            rec->length = nib | be_n(p + 1, n) << 4;
            rec->size = 1 + n;
            rec->gray = *gray;
            return rec->size;
        }
    }
}

const uint8_t *RleByteSource::refill(size_t k) {
    if (!reader_) return nullptr;
    if (pos_ > 0 && rem_ > 0) memmove(buf_, buf_ + pos_, rem_);
    pos_ = 0;
    while (rem_ < k) {
        size_t got = reader_->Read(buf_ + rem_, cap_ - rem_, reader_);
        if (got == size_t(-1) || (got == 0 && reader_->file && ferror(reader_->file))) {
            read_error_ = true;
            return nullptr;
        }
        if (got == 0) return nullptr;
        rem_ += got;
    }
    return buf_;
}

bool RleByteSource::take(uint8_t *dst, size_t n) {
    const uint8_t *p = need(n);
    if (!p) return false;
    memcpy(dst, p, n);
    consume(n);
    return true;
}

void RleByteSource::give_back() {
    if (!reader_ || rem_ == 0 || !reader_->file) return;
    int64_t at = reader_->FTell(reader_);
    if (at >= 0) reader_->FSeek(at - int64_t(rem_), reader_);
    pos_ += rem_;
    rem_ = 0;
}

void fpga_block_clear() {
    memset(line_8, 0, sizeof line_8);
    count = -1;
}

int fpga_pack_record(const uint8_t *data, uint32_t len, fpga_block_sink_t sink, void *ctx) {
    if (count + int(len) > int(FPGA_BLOCK_SIZE) - 1) {
        if (sink(line_8, ctx) != 0) return -1;
        memset(line_8, 0, sizeof line_8);
        memcpy(line_8, data, len);
        count = int(len) - 1;
        return 0;
    }
    memcpy(line_8 + (count + 1), data, len);
    if (count + int(len) == int(FPGA_BLOCK_SIZE) - 1) {
        count = -1;
        if (sink(line_8, ctx) != 0) return -1;
        memset(line_8, 0, sizeof line_8);
        return 0;
    }
    count += int(len);
    return 0;
}

void FPGA_SPI_WRITE(const uint8_t *data, uint32_t len) {
    fpga_pack_record(data, len, spi_block_sink, nullptr);
}

void fpga_preview_begin() {
    memset(Line_Pixel, 0, sizeof Line_Pixel);
    VXM_Main_Obj.current_line = 0;
    last_output_line = -1;
    s_line = 0;
    s_line_pos = 0;
}

namespace {

// Bytes of the record that a lead byte opens, by its high nibble (the same as rle_record_size).
constexpr uint8_t kRecordSize[16] = {1, 2, 3, 4, 2, 3, 4, 5, 1, 2, 1, 2, 1, 2, 3, 4};

// One record decoded from `p` with its whole 5-byte reach at hand, without branches on the
// record class (noise images mix the classes at random, which defeats branch prediction).
// Same results as rle_decode.
inline uint32_t decode_at(const uint8_t *p, uint8_t *gray, uint32_t *length) {
    const uint32_t lead = p[0];
    const uint32_t cls = lead >> 6, nib = lead & 0x0F, n = (lead >> 4) & 3;
    const uint32_t size = kRecordSize[lead >> 4];
    const uint32_t after = uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
    // The n length bytes follow the lead (classes 00, 11) or the gray byte (class 01).
    const uint32_t bytes = cls == 1 ? after << 8 : after;
    const uint32_t counted = uint32_t(uint64_t(bytes) >> (32 - 8 * n)) << 4 | nib;
    const uint32_t relative_len = (lead & 0x10) ? p[1] : 1;
    const uint32_t relative_gray = uint8_t((lead & 0x20) ? *gray - nib : *gray + nib);
    // Masks rather than a table: the gray carries from record to record, and a table on the
    // stack would put a store and a load on that chain.
    const uint32_t explicit_mask = 0u - uint32_t(cls == 1), relative_mask = 0u - uint32_t(cls == 2);
    *gray =
        uint8_t((cls == 3 ? 255u : 0u) | (p[1] & explicit_mask) | (relative_gray & relative_mask));
    *length = cls == 2 ? relative_len : counted;
    return size;
}

}  // namespace

int fpga_stream_records(RleByteSource &src, uint32_t total_point, fpga_block_sink_t sink,
                        void *ctx) {
    const uint32_t goal = total_point - 2;
    uint32_t consumed = 0;
    uint8_t gray = 0;
    uint64_t lit = 0;
    int rc = 0;
    while (consumed < goal && rc == 0) {
        size_t avail = 0;
        const uint8_t *p = src.window(5, &avail);
        if (!p) {
            rc = -1;
            break;
        }
        // Whole records are copied into the block as spans of the window: `span` is where
        // the records not yet copied begin, `copied` how much of the block already holds
        // bytes, `fill` how much it will hold with the span.
        size_t i = 0, span = 0;
        uint32_t fill = uint32_t(count + 1), copied = fill;
        bool paint = line_sampled(s_line);
        const size_t fast_end = avail >= 5 ? avail - 4 : 0;
        while (i < fast_end && consumed < goal) {
            uint32_t len;
            const uint32_t size = decode_at(p + i, &gray, &len);
            // Most lines never reach the preview: for them only the position moves.
            if (!paint && s_line_pos + len < FPGA_LINE_PIXELS) {
                s_line_pos += len;
            } else {
                preview_run(gray, len);
                paint = line_sampled(s_line);
            }
            lit += gray != 0 ? len : 0;
            consumed += size;
            if (fill + size >= FPGA_BLOCK_SIZE) {
                // Does not fit: the block goes out as it is and the record opens the next
                // one. Fills it exactly: the block goes out with the record, and is empty.
                const bool exact = fill + size == FPGA_BLOCK_SIZE;
                const size_t upto = exact ? i + size : i;
                memcpy(line_8 + copied, p + span, upto - span);
                count = exact ? -1 : int(fill) - 1;
                if (sink(line_8, ctx) != 0) {
                    src.consume(i);
                    rc = -2;
                    break;
                }
                memset(line_8, 0, exact ? FPGA_BLOCK_SIZE : fill);
                span = upto;
                copied = 0;
                fill = exact ? 0 : size;
            } else {
                fill += size;
            }
            i += size;
        }
        if (rc != 0) break;
        memcpy(line_8 + copied, p + span, i - span);
        count = int(fill) - 1;
        src.consume(i);
        if (i > 0) continue;
        // Fewer than 5 bytes left in the file: the last records, one at a time.
        rle_record_t rec;
        if (rle_decode(p, avail, &gray, &rec) == 0) {
            rc = -1;
            break;
        }
        preview_run(rec.gray, rec.length);
        if (rec.gray != 0) lit += rec.length;
        consumed += rec.size;
        if (fpga_pack_record(p, rec.size, sink, ctx) != 0) {
            rc = -2;
            break;
        }
        src.consume(rec.size);
    }
    __atomic_store_n(&lengthh, int(std::min<uint64_t>(lit, INT_MAX)), __ATOMIC_RELAXED);
    return rc;
}

uint64_t fpga_busy_pause_us(uint64_t waited_us) {
    if (waited_us < 2000) return kBusyPauseShortUs;
    return waited_us < 20000 ? kBusyPauseMediumUs : kBusyPauseLongUs;
}

namespace {

// The kept BUSY file the wait last decided on, and whether poll() reports its edges.
int s_edge_fd = -1;
bool s_edge_on = false;

bool busy_edges(int fd) {
    if (fd != s_edge_fd) {
        s_edge_fd = fd;
        // Only where poll() reports edges: on a plain file every pause would last its whole length.
        s_edge_on =
            ss_gpio_fd_reports_edges(fd) && ss_gpio_set_edge(GPIO_FPGA_BUSY, "falling") == 0;
        if (fd >= 0)
            log_printf_lvl(LOG_LEVEL_INFO, "[ FPGA ] BUSY wait: %s\n",
                           s_edge_on ? "edges reported by the kernel" : "reading the line");
    }
    return s_edge_on;
}

// Sleeps until BUSY's next edge, a millisecond at most. Under a test clock the pause is taken in
// clock time; an edge already reported ends it at once.
void pause_for_edge(int fd) {
    const int r = ss_gpio_wait_edge(fd, clock_is_system() ? 1 : 0);
    if (r < 0 || (r == 0 && !clock_is_system())) sleep_ms(1);
}

}  // namespace

void fpga_busy_wait_forget() {
    s_edge_fd = -1;
    s_edge_on = false;
}

int wait_fpgabusy_sig() {
    const uint64_t start = mono_ns();
    for (uint32_t look = 1;; ++look) {
        // Decided before the read, so that a fall after the read is reported to the poll below.
        const bool edges = busy_edges(fpga_busy_fd);
        const uint64_t waited_us = (mono_ns() - start) / 1000;
        const bool quick = !edges && look <= kBusyQuickLooks && waited_us < kBusyQuickUs;
        int busy = 1, error = 1;
        bool read = fpga_line_read(GPIO_FPGA_BUSY, &fpga_busy_fd, &busy) == 0;
        // ERROR low ends the wait too (it is judged later); BUSY mostly falls before it is needed.
        if (read && busy != 0 && !quick && look > 1)
            read = fpga_line_read(GPIO_FPGA_ERROR, &fpga_error_fd, &error) == 0;
        if (!read) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ FPGA ] BUSY/ERROR unreadable during the layer stream\n");
            box.print_error = 2;
            return 0;
        }
        if (busy == 0 || error == 0) return 1;
        if (waited_us >= kBusyLimitMs * 1000) break;
        if (edges)
            pause_for_edge(fpga_busy_fd);
        else if (quick)
            std::this_thread::yield();  // whoever lowers BUSY may be waiting for this processor
        else
            sleep_us(fpga_busy_pause_us(waited_us));
    }
    log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] BUSY stayed high for %u ms\n",
                   unsigned(kBusyLimitMs));
    box.print_error = 2;
    return 0;
}

int Analysis_And_Transmit_Img_Data() {
    log_printf_lvl(LOG_LEVEL_INFO, "开始读下一层\n");
    __atomic_store_n(&lengthh, 0, __ATOMIC_RELAXED);
    int rc;
    {
        ReaderLock lock;
        int8_t def = Get_Layer_Definition();
        log_printf_lvl(LOG_LEVEL_INFO, "GetLayerDefinition = %d\n", def);
        rc = def < 0 ? -1 : Send_Original_Data_to_FPGA();
    }
    // A failed layer may leave records in the block: zeroed, so they never pad the next one.
    fpga_block_clear();
    // The FPGA takes the image when the chip select rises: a layer it never closed never
    // arrived, however well its blocks went.
    if (!fpga_send_data_enable(0) && rc >= 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] layer %d not taken: chip select high failed\n",
                       int(VXM_Main_Obj.CurrentLayerNumber));
        box.print_error = 2;
        rc = -2;
    }
    if (rc == -2)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "错误信号---------------------------------------------------------\n");
    else if (rc == -3)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "fpga忙信号超时---------------------------------------------------------\n");
    else if (rc == -1)
        log_printf_lvl(LOG_LEVEL_ERROR,
                       "文件数据错误---------------------------------------------------------\n");
    return rc;
}

void fpga_preview_copy(uint8_t (*out)[FPGA_PREVIEW_COLS], size_t rows) {
    if (!out) return;
    const size_t n = std::min(rows, sizeof compressed_img / sizeof compressed_img[0]);
    std::lock_guard preview(fpga_preview_lock);
    memcpy(out, compressed_img, n * sizeof compressed_img[0]);
}
