// Configuration-flash access of the writers: claim, device, the FPGA's hold, write loops.
#include "files/fpga_flash_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "base/dev_path.h"
#include "base/log.h"
#include "base/utils.h"  // G_ThreadExitFlag
#include "machine/fpga/fpga_link.h"
#include "platform/spi.h"
#include "platform/w25q.h"

namespace {

// One FPGA command frame under its chip select.
bool fpga_flash_command(uint8_t release) {
    // The last byte alone picks the command: 1 makes the FPGA let the flash go, 0 returns it.
    const uint8_t cmd[5] = {0xF3, 0x00, 0x01, 0x00, release};
    // The lock spans select, frame and deselect, so another holder of `fpga_lock` cannot put its
    // bytes inside this frame. When the select fails the write is skipped, but the deselect still
    // runs.
    std::lock_guard lock(fpga_lock);
    bool ok = fpga_send_data_enable(1) && spi.Write(cmd, sizeof cmd, &spi);
    // The FPGA takes the command when the chip select rises.
    if (!fpga_send_data_enable(0)) ok = false;
    if (!ok)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FLASH ] flash %s command not sent\n",
                       release ? "release" : "return");
    return ok;
}

}  // namespace

// A refused claim does not throw: the object exists with `claimed_` false, open_device() then
// fails, and close() and the destructor leave the other holder's device and claim alone.
FpgaFlashAccess::FpgaFlashAccess(const char *who) : claimed_(w25q_claim(who)) {}

FpgaFlashAccess::~FpgaFlashAccess() {
    // The claim goes last: freeing it earlier would let another writer in while the FPGA has not
    // got the flash back or the device is still open.
    close();
    if (claimed_) w25q_release();
}

bool FpgaFlashAccess::open_device() {
    return claimed_ && w25q_open() >= 0;
}

bool FpgaFlashAccess::release_fpga() {
    // Counted as let go even when the frame failed: handing back is always safe.
    released_ = true;
    return fpga_flash_command(1);
}

void FpgaFlashAccess::hand_back() {
    if (!released_) return;
    // Cleared before sending, so an explicit close() followed by the destructor's close() sends a
    // single return frame.
    released_ = false;
    fpga_flash_command(0);
}

void FpgaFlashAccess::close() {
    hand_back();
    if (claimed_) w25q_close();
}

bool FpgaFlashAccess::read_id(uint8_t id[2]) {
    if (w25q_read_jedec_id(id) != 1) return false;
    if ((id[0] == 0xFF && id[1] == 0xFF) || (id[0] == 0 && id[1] == 0)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FLASH ] no flash answers (id %02x %02x)\n", id[0],
                       id[1]);
        return false;
    }
    return true;
}

FlashWriteResult fpga_flash_erase(uint32_t base, uint64_t size, uint32_t unit,
                                  const std::function<void(uint64_t erased)> &after,
                                  uint32_t *fail_addr, const std::function<bool()> &stop) {
    // The erased range is rounded up to whole units: 100 KiB in 64 KiB units erases two, and
    // `after` gets 65536, then 102400 (capped at `size`, not 131072). A `size` of 0 erases nothing
    // and gives ok. `base` must lie on a unit boundary and whatever follows the data in its last
    // unit is lost.
    for (uint64_t off = 0; off < size; off += unit) {
        uint32_t addr = base + uint32_t(off);
        int rc = unit == W25Q_BLOCK_SIZE ? w25q_block_erase_64k(addr) : w25q_sector_erase(addr);
        if (rc != 1) {
            *fail_addr = addr;
            return FlashWriteResult::erase_failed;
        }
        if (after) after(std::min<uint64_t>(off + unit, size));
        // Not asked after the last unit: by then the erase is complete and ends as ok.
        if (stop && off + unit < size && stop()) {
            *fail_addr = addr + unit;
            return FlashWriteResult::stopped;
        }
    }
    return FlashWriteResult::ok;
}

FlashWriteResult fpga_flash_program(
    FILE *f, uint32_t base, uint64_t size, bool read_back,
    const std::function<void(uint64_t offset, bool last)> &before,
    const std::function<void(uint64_t offset, uint32_t len, bool last)> &after,
    uint64_t *fail_offset, const std::function<bool()> &stop) {
    uint8_t page[W25Q_PAGE_SIZE], back[W25Q_PAGE_SIZE];
    // The loop ends only on a page shorter than 256 bytes, so the callbacks see exactly one `last`
    // page. 600 bytes give pages at 0, 256 and 512, the last of 88 bytes; 512 bytes give full
    // pages at 0 and 256, then an empty one at 512 that calls `before` and `after` but programs
    // nothing. The area must have been erased before.
    for (uint64_t off = 0;; off += W25Q_PAGE_SIZE) {
        *fail_offset = off;
        // Offset 0 is left out, so a stop is noticed only between sectors, after at least one of
        // them was written.
        if (stop && off > 0 && off % W25Q_SECTOR_SIZE == 0 && stop())
            return FlashWriteResult::stopped;
        // Never more than the size that was checked, even when the file grows meanwhile.
        uint32_t want = uint32_t(std::min<uint64_t>(W25Q_PAGE_SIZE, size - off));
        bool last = want < W25Q_PAGE_SIZE;
        if (before) before(off, last);
        size_t n = want ? fread(page, 1, want, f) : 0;
        if (n < want) return FlashWriteResult::short_file;
        uint32_t addr = base + uint32_t(off);
        if (n > 0) {
            if (w25q_page_program(addr, page, uint32_t(n)) != 1)
                return FlashWriteResult::program_failed;
            if (read_back) {
                if (w25q_read_data(addr, back, uint32_t(n)) != 1)
                    return FlashWriteResult::read_failed;
                if (memcmp(page, back, n) != 0) return FlashWriteResult::mismatch;
            }
        }
        if (after) after(off, uint32_t(n), last);
        if (last) return FlashWriteResult::ok;
    }
}

// Reads on from the file's current position, so a caller that has just programmed from `f` must
// rewind it first; otherwise the first read comes back short and the result is short_file.
FlashWriteResult fpga_flash_verify(FILE *f, uint32_t base, uint64_t size, uint64_t *fail_offset) {
    uint8_t page[W25Q_PAGE_SIZE], back[W25Q_PAGE_SIZE];
    for (uint64_t off = 0; off < size; off += W25Q_PAGE_SIZE) {
        *fail_offset = off;
        uint32_t want = uint32_t(std::min<uint64_t>(W25Q_PAGE_SIZE, size - off));
        if (fread(page, 1, want, f) != want) return FlashWriteResult::short_file;
        if (w25q_read_data(base + uint32_t(off), back, want) != 1)
            return FlashWriteResult::read_failed;
        if (memcmp(page, back, want) != 0) return FlashWriteResult::mismatch;
    }
    return FlashWriteResult::ok;
}

int64_t fpga_flash_file_size(FILE *f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return -1;
    return int64_t(st.st_size);
}

namespace {
// Syncing a file does not by itself keep its directory entry over a power cut; syncing the folder
// makes the mark's creation or removal last. A folder that cannot be opened is passed over, as the
// callers have no other way to go on.
void sync_customer_folder() {
    int dir = open(dev_path("/customer").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    close(dir);
}
}  // namespace

bool fpga_mask_mark_begin(const char *path) {
    const std::string mark = dev_path(FPGA_MASK_MARK_PATH);
    // O_TRUNC also empties a mark left by an earlier write, dropping its "told" line, so the user
    // hears of the new write as well.
    int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] mark %s not made: %s\n", FPGA_MASK_MARK_PATH,
                       strerror(errno));
        return false;
    }
    // Its presence is what counts: the path only names the file in the next start's log.
    const size_t n = strlen(path);
    bool ok = write(fd, path, n) == ssize_t(n) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    sync_customer_folder();
    if (!ok)
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA MASK ] mark %s made without the file's name\n",
                       FPGA_MASK_MARK_PATH);
    return true;
}

void fpga_mask_mark_clear() {
    // A mark that is already gone counts as cleared. After any other error the mark stays, and the
    // mask goes on being reported as incomplete.
    if (unlink(dev_path(FPGA_MASK_MARK_PATH).c_str()) != 0 && errno != ENOENT) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA MASK ] mark %s not removed: %s\n",
                       FPGA_MASK_MARK_PATH, strerror(errno));
        return;
    }
    sync_customer_folder();
}

namespace {
constexpr char kToldLine[] = "told";

// The write a mark stands for: a new write makes the mark anew.
uint64_t mark_id(const struct stat &st) {
    // Truncating a mark that was left behind keeps its inode, so it is the modification time that
    // tells a new write from the old one.
    return (uint64_t(st.st_ino) << 32) ^ uint64_t(st.st_mtim.tv_sec) * 1'000'000'000ull ^
           uint64_t(st.st_mtim.tv_nsec);
}
}  // namespace

// With no readable mark the defaults come back: not incomplete, not told, empty path, id 0.
// Otherwise the first line is the mask's path, and a later line equal to "told" sets `told`; other
// lines are ignored.
fpga_mask_mark_t fpga_mask_mark_read() {
    fpga_mask_mark_t m;
    const std::string mark = dev_path(FPGA_MASK_MARK_PATH);
    struct stat st;
    std::ifstream in(mark);
    if (!in || stat(mark.c_str(), &st) != 0) return m;
    m.incomplete = true;
    m.id = mark_id(st);
    std::getline(in, m.path);
    for (std::string line; std::getline(in, line);)
        if (line == kToldLine) m.told = true;
    return m;
}

bool fpga_mask_left_incomplete(std::string *path) {
    const fpga_mask_mark_t mark = fpga_mask_mark_read();
    if (path) *path = mark.path;
    return mark.incomplete;
}

void fpga_mask_mark_told(uint64_t id) {
    const std::string mark = dev_path(FPGA_MASK_MARK_PATH);
    // Opened without O_CREAT, since creating the file here would declare a whole mask incomplete.
    int fd = open(mark.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;  // a whole mask was written meanwhile
    struct stat st;
    // The id is taken from the open descriptor rather than the path, so the file checked is the
    // very one the line is appended to.
    bool ok = fstat(fd, &st) == 0;
    if (ok && mark_id(st) != id) {
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[ FPGA MASK ] a later write made the mark anew: it is told on its own\n");
        close(fd);
        return;
    }
    // The path was written without a line end, so the leading newline keeps "told" off the path's
    // line.
    const std::string line = std::string("\n") + kToldLine + "\n";
    ok = ok && write(fd, line.data(), line.size()) == ssize_t(line.size()) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok)
        log_printf_lvl(LOG_LEVEL_WARN, "[ FPGA MASK ] mark %s: the user's reading not kept: %s\n",
                       FPGA_MASK_MARK_PATH, strerror(errno));
}

bool fpga_mask_write_stop_asked() {
    return G_ThreadExitFlag.load() != 0;
}
