// Walks of a layer image without sending it: the file check (through its read-ahead buffer)
// and the layer skip (straight from `G_Reader`). Both stop the print when the file is gone.
// Owns the read-ahead position; the buffer belongs to the file-check thread.
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>  // the 64-byte record walk
#endif
#if defined(__ARM_NEON)
#include <arm_neon.h>  // the 16-byte record walk
#endif

#include <cstring>

#include "base/dev_path.h"
#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
#include "machine/fpga/fpga_walk.h"
#include "machine/print/print_events.h"
#include "machine/print/print_file.h"
#include "machine/print/print_job.h"
#include "machine/print/print_layer_step.h"  // Cancel_flag
#include "machine/print/print_record.h"
#include "machine/print/print_status.h"

size_t buffer_pos;
size_t buffer_remaining;

namespace {

constexpr uint8_t kMarker = 0x55;

bool print_file_exists() {
    return G_Reader.filename[0] != '\0' && access(dev_path(G_Reader.filename).c_str(), F_OK) == 0;
}

#if defined(__x86_64__)
#define GLINT_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The record walk 64 bytes at a time. The walk through a chunk depends only on where it enters
// the chunk (0 to 4 bytes in, behind a record that began in the chunk before), so the exits of
// every entry are found at once by pointer doubling: next[i] = i + size of a record at i, then
// six rounds of next[i] = next[next[i]] (a chunk holds at most 64 records). Only the hop from
// one chunk's exit to the next is serial.
constexpr size_t kChunk = 64;

struct ChunkTables {
    __m512i sizes, iota, fixed, low_nibble;
};

GLINT_VBMI ChunkTables chunk_tables() {
    alignas(64) uint8_t size_of[kChunk], index[kChunk], beyond[kChunk];
    for (size_t k = 0; k < kChunk; ++k) {
        size_of[k] = uint8_t(rle_record_size(uint8_t(k << 4)));  // by high nibble, per lane
        index[k] = uint8_t(k);
        beyond[k] = uint8_t(kChunk + k);  // past the chunk a position stays where it is
    }
    return {_mm512_load_si512(size_of), _mm512_load_si512(index), _mm512_load_si512(beyond),
            _mm512_set1_epi8(0x0F)};
}

// The exit of every entry of the chunk at `q`, as a position from the chunk's start (64 to 68).
GLINT_VBMI inline void chunk_jumps(const ChunkTables &t, const uint8_t *q, uint8_t *out) {
    const __m512i bytes = _mm512_loadu_si512(q);
    const __m512i lead_class = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), t.low_nibble);
    __m512i next = _mm512_add_epi8(t.iota, _mm512_shuffle_epi8(t.sizes, lead_class));
    for (int round = 0; round < 6; ++round) next = _mm512_permutex2var_epi8(next, next, t.fixed);
    _mm512_store_si512(out, next);
}

// Entry of the next chunk for a walk entering this one at `entry`.
inline size_t chunk_exit(const uint8_t *jump, size_t entry) {
    return jump[entry] - kChunk;
}

// Chunks are taken while they lie wholly before `want` and their last record fits within
// `avail`; returns the record boundary reached.
GLINT_VBMI size_t walk_chunks_vbmi(const uint8_t *p, size_t avail, size_t want) {
    constexpr size_t kBatch = 16, kReach = 4;  // a record reaches 4 bytes past its chunk
    const ChunkTables t = chunk_tables();
    alignas(64) uint8_t jump[kBatch][kChunk];
    size_t base = 0, entry = 0;
    while (base + kBatch * kChunk <= want && base + kBatch * kChunk + kReach <= avail) {
        for (size_t b = 0; b < kBatch; ++b) chunk_jumps(t, p + base + b * kChunk, jump[b]);
        for (size_t b = 0; b < kBatch; ++b) entry = chunk_exit(jump[b], entry);
        base += kBatch * kChunk;
    }
    while (base + kChunk <= want && base + kChunk + kReach <= avail) {
        chunk_jumps(t, p + base, jump[0]);
        entry = chunk_exit(jump[0], entry);
        base += kChunk;
    }
    return base + entry;
}
#endif

// The same walk over 16-byte chunks, for the processors without VBMI (the printer's ARM core
// above all): 16 positions need four doubling rounds, a record entered in the chunk ends at most
// 4 bytes past it. The one primitive is a byte table lookup that leaves the lanes whose index
// is 16 or more as they were: one TBX on AArch64, two VTBX on ARMv7's NEON, and elsewhere
// (SSSE3's PSHUFB on x86) the compiler's vector shuffle and a select, the same results.
#if defined(__ARM_NEON)
#define GLINT_LANE_WALK 1
#define GLINT_LANES
using lanes_t = uint8x16_t;
inline lanes_t lanes_load(const uint8_t *q) {
    return vld1q_u8(q);
}
inline lanes_t lanes_high_nibbles(lanes_t v) {
    return vshrq_n_u8(v, 4);
}
#if defined(__aarch64__)
inline lanes_t lanes_lookup(lanes_t keep, lanes_t table, lanes_t index) {
    return vqtbx1q_u8(keep, table, index);
}
#else
inline lanes_t lanes_lookup(lanes_t keep, lanes_t table, lanes_t index) {
    const uint8x8x2_t t = {{vget_low_u8(table), vget_high_u8(table)}};
    return vcombine_u8(vtbx2_u8(vget_low_u8(keep), t, vget_low_u8(index)),
                       vtbx2_u8(vget_high_u8(keep), t, vget_high_u8(index)));
}
#endif
#elif defined(__GNUC__) && !defined(__clang__)
#define GLINT_LANE_WALK 1
#if defined(__x86_64__) || defined(__i386__)
#define GLINT_LANES __attribute__((target("ssse3")))
#else
#define GLINT_LANES
#endif
typedef uint8_t lanes_t __attribute__((vector_size(16)));
GLINT_LANES inline lanes_t lanes_load(const uint8_t *q) {
    lanes_t v;
    memcpy(&v, q, sizeof v);
    return v;
}
GLINT_LANES inline lanes_t lanes_high_nibbles(lanes_t v) {
    return v >> 4;
}
GLINT_LANES inline lanes_t lanes_lookup(lanes_t keep, lanes_t table, lanes_t index) {
    const lanes_t sixteen = index - index + 16;
    return index < sixteen ? __builtin_shuffle(table, index) : keep;
}
#endif

#if defined(GLINT_LANE_WALK)
constexpr size_t kLane = 16;

// The exit of every entry of the 16 bytes at `q`, as a position from their start (16 to 20).
GLINT_LANES inline lanes_t lane_jumps(const uint8_t *q, lanes_t sizes, lanes_t iota) {
    lanes_t next = iota + lanes_lookup(iota, sizes, lanes_high_nibbles(lanes_load(q)));
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) next = lanes_lookup(next, next, next);
    return next;
}
// As `walk_chunks_vbmi`, 16 bytes a chunk.
GLINT_LANES size_t walk_lanes(const uint8_t *p, size_t avail, size_t want) {
    constexpr size_t kBatch = 16, kReach = 4;
    alignas(16) uint8_t size_of[kLane], index[kLane];
    for (size_t k = 0; k < kLane; ++k) {
        size_of[k] = uint8_t(rle_record_size(uint8_t(k << 4)));
        index[k] = uint8_t(k);
    }
    const lanes_t sizes = lanes_load(size_of), iota = lanes_load(index);
    alignas(16) uint8_t jump[kBatch][kLane];
    size_t base = 0, entry = 0;
    while (base + kBatch * kLane <= want && base + kBatch * kLane + kReach <= avail) {
        for (size_t b = 0; b < kBatch; ++b) {
            const lanes_t exits = lane_jumps(p + base + b * kLane, sizes, iota);
            memcpy(jump[b], &exits, kLane);
        }
        for (size_t b = 0; b < kBatch; ++b) entry = jump[b][entry] - kLane;
        base += kBatch * kLane;
    }
    while (base + kLane <= want && base + kLane + kReach <= avail) {
        const lanes_t exits = lane_jumps(p + base, sizes, iota);
        memcpy(jump[0], &exits, kLane);
        entry = jump[0][entry] - kLane;
        base += kLane;
    }
    return base + entry;
}
#endif

size_t walk_one_by_one(const uint8_t *p, size_t avail, size_t want, size_t i) {
    while (i < want && i < avail) {
        const uint32_t size = rle_record_size(p[i]);
        if (i + size > avail) break;
        i += size;
    }
    return i;
}

RecordWalkForm fastest_walk() {
    if (rle_walk_form_available(RecordWalkForm::Chunks64)) return RecordWalkForm::Chunks64;
    if (rle_walk_form_available(RecordWalkForm::Lanes16)) return RecordWalkForm::Lanes16;
    return RecordWalkForm::OneByOne;
}

// The print file vanished (stick pulled, file deleted): the print ends as cancelled.
void stop_print_file_gone(const char *who) {
    log_printf_lvl(LOG_LEVEL_ERROR, "no file\n");
    G_Reader.Close(&G_Reader);
    log_printf_lvl(LOG_LEVEL_WARN, "[ %s: %d ]确认停止打印\n", who, __LINE__);
    his_file_set_state(ePRINT_CANCEL);
    Cancel_flag = 1;
    G_PrintingCancel.store(1);
    zvq_dlp_print_force_status(STOP_HAND);
    print_events.drel_ota_mark_cancel(0);
}

// Records and trailer of one layer image; nothing is sent. Only the record sizes matter
// here, so the walk steps from lead byte to lead byte through the buffer.
int walk_records(RleByteSource &src, uint32_t total, const char *who) {
    const uint32_t goal = total - 2;
    uint32_t consumed = 0;
    while (consumed < goal) {
        size_t avail = 0;
        const uint8_t *p = src.window(5, &avail);
        // Whole records only: a record never runs past the bytes at hand.
        const size_t i = p ? rle_walk_records(p, avail, goal - consumed) : 0;
        consumed += uint32_t(i);
        if (i == 0) {
            log_printf_lvl(LOG_LEVEL_ERROR,
                           "[ %s ] layer image cut short after %u of %u record bytes\n", who,
                           consumed, goal);
            return -1;
        }
        src.consume(i);
    }
    uint8_t trailer[3];
    if (!src.take(trailer, sizeof trailer)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] layer image trailer missing\n", who);
        return -1;
    }
    return 0;
}

int walk_layer(RleByteSource &src, const char *who) {
    if (!print_file_exists()) {
        stop_print_file_gone(who);
        return -1;
    }
    uint8_t head[5];
    if (!src.take(head, sizeof head)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] layer image header cut short\n", who);
        return -1;
    }
    uint32_t total = vxm_be32(head);
    if (total > FPGA_MAX_TOTAL_POINT) {
        log_printf_lvl(LOG_LEVEL_ERROR, "分辨率超了\n");
        return -1;
    }
    if (head[4] != kMarker) return -2;
    if (total < 2) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ %s ] run total %u below 2\n", who, total);
        return -1;
    }
    memset(Line_Pixel, 0, sizeof Line_Pixel);
    VXM_Main_Obj.current_line = 0;
    last_output_line = -1;
    return walk_records(src, total, who);
}

}  // namespace

bool rle_walk_form_available(RecordWalkForm form) {
    switch (form) {
        case RecordWalkForm::OneByOne:
            return true;
        case RecordWalkForm::Lanes16:
#if defined(GLINT_LANE_WALK) && !defined(__ARM_NEON) && (defined(__x86_64__) || defined(__i386__))
            return __builtin_cpu_supports("ssse3") != 0;
#elif defined(GLINT_LANE_WALK)
            return true;
#else
            return false;
#endif
        case RecordWalkForm::Chunks64:
#if defined(__x86_64__)
            return __builtin_cpu_supports("avx512vbmi") != 0 &&
                   __builtin_cpu_supports("avx512bw") != 0;
#else
            return false;
#endif
    }
    return false;
}

size_t rle_walk_records_in(RecordWalkForm form, const uint8_t *p, size_t avail, size_t want) {
    size_t i = 0;
#if defined(__x86_64__)
    if (form == RecordWalkForm::Chunks64) i = walk_chunks_vbmi(p, avail, want);
#endif
#if defined(GLINT_LANE_WALK)
    if (form == RecordWalkForm::Lanes16) i = walk_lanes(p, avail, want);
#endif
    return walk_one_by_one(p, avail, want, i);
}

size_t rle_walk_records(const uint8_t *p, size_t avail, size_t want) {
    static const RecordWalkForm form = fastest_walk();
    return rle_walk_records_in(form, p, avail, want);
}

size_t BufferedRead(void *dest, size_t size, Reader *reader, uint8_t *read_buffer) {
    uint8_t *out = static_cast<uint8_t *>(dest);
    size_t copied = 0;
    while (copied < size) {
        if (buffer_remaining == 0) {
            size_t got = reader->Read(read_buffer, FILE_CHECK_BUFFER_SIZE, reader);
            if (got == size_t(-1) || got == 0) break;
            buffer_pos = 0;
            buffer_remaining = got;
        }
        size_t n = std::min(size - copied, buffer_remaining);
        memcpy(out + copied, read_buffer + buffer_pos, n);
        buffer_pos += n;
        buffer_remaining -= n;
        copied += n;
    }
    return copied;
}

int File_Check(uint8_t *read_buffer) {
    RleByteSource src(read_buffer, FILE_CHECK_BUFFER_SIZE, buffer_pos, buffer_remaining, &G_Reader);
    return walk_layer(src, "File_Check");
}

int layer_skip_operate() {
    static uint8_t buf[64 * 1024];
    size_t pos = 0, rem = 0;
    RleByteSource src(buf, sizeof buf, pos, rem, &G_Reader);
    int rc = walk_layer(src, "layer_skip_operate");
    src.give_back();
    if (rc != 0) return rc;
    VXM_Main_Obj.bmp_layer_buf_read++;
    VXM_Main_Obj.CurrentLayerNumber++;
    box.Layers_Num++;
    return 0;
}
