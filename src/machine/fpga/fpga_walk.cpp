// Walks of a layer image without sending it: the file check (through its read-ahead buffer)
// and the layer skip (straight from `G_Reader`). Both stop the print when the file is gone.
// Owns the read-ahead position; the buffer belongs to the file-check thread.
#include <unistd.h>

#include <cstring>

#include "base/dev_path.h"
#include "base/log.h"
#include "machine/board/board_commands.h"
#include "machine/board/board_replies.h"
#include "machine/fpga/fpga_image.h"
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
        size_t i = 0;
        // Whole records only: a record never runs past the bytes at hand.
        while (consumed < goal && i < avail) {
            uint32_t size = rle_record_size(p[i]);
            if (i + size > avail) break;
            i += size;
            consumed += size;
        }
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
